// Codec instances: the algorithm-standard creation and deletion, DMA-manager and resource grants,
// and activation around every call.
#include <cstdlib>

#include "alg_instance.h"
#include "algorithm.h"
#include "rman.h"
#include "ce_trace.h"

namespace kv::ce {

namespace {

// Records a codec without algNumAlloc describes.
constexpr Int defaultMemRecs = 4;

// A codec without IDMA3 functions needs no channels; the grant takes the instance handle, so it
// must follow initialise, and zero from DMAN3 counts as success.
bool grantDma(AlgInstance *alg)
{
    if (alg->idma3Fxns == nullptr) {
        return true;
    }
    return DMAN3_grantDmaChannels(alg->groupId, &alg->handle, &alg->idma3Fxns, 1) == 0;
}

void releaseDma(AlgInstance *alg)
{
    if (alg->idma3Fxns != nullptr) {
        (void)DMAN3_releaseDmaChannels(&alg->handle, &alg->idma3Fxns, 1);
    }
}

// Sizes the instance and takes its memory; the memory table stays with the instance.
bool allocateMemory(const IALG_Params *params, AlgInstance *alg)
{
    alg->numAlloc = alg->fxns->algNumAlloc != nullptr ? alg->fxns->algNumAlloc() : defaultMemRecs;
    // A codec that can describe no record, or has no algAlloc, cannot be created.
    if (alg->numAlloc <= 0 || alg->fxns->algAlloc == nullptr) {
        return false;
    }
    // calloc zeroes the table, so records the codec leaves undescribed carry null bases and zero
    // sizes.
    alg->memTab = static_cast<IALG_MemRec *>(std::calloc(static_cast<size_t>(alg->numAlloc), sizeof(IALG_MemRec)));
    if (alg->memTab == nullptr) {
        GT_trace(algTrace.get(), GT_7CLASS, "createAlg> out of memory for %d memory records\n", alg->numAlloc);
        return false;
    }
    IALG_Fxns *parentFxns = nullptr;
    Int numRecs = alg->fxns->algAlloc(params, &parentFxns, alg->memTab);
    // A count above numAlloc is more than the table holds, so it is refused before any memory is
    // taken.
    if (numRecs <= 0 || numRecs > alg->numAlloc) {
        GT_trace(algTrace.get(), GT_6CLASS, "createAlg> the codec refused its creation record (%d records)\n", numRecs);
        return false;
    }
    if (!_ALG_allocMemory(alg->memTab, numRecs)) {
        return false;
    }
    // Set only after the allocation succeeds, so createAlg's cleanup after any earlier failure
    // hands _ALG_freeMemory zero records.
    alg->numRecs = numRecs;
    return true;
}

// Frees the described records and the table, then clears both fields so the instance no longer
// refers to them.
void freeMemory(AlgInstance *alg)
{
    _ALG_freeMemory(alg->memTab, alg->numRecs);
    alg->numRecs = 0;
    std::free(alg->memTab);
    alg->memTab = nullptr;
}

bool initialise(const IALG_Params *params, AlgInstance *alg)
{
    // Record 0's memory holds the instance object, whose fxns field is set before algInit runs.
    auto *handle = static_cast<IALG_Handle>(alg->memTab[0].base);
    if (handle == nullptr || alg->fxns->algInit == nullptr) {
        return false;
    }
    handle->fxns = alg->fxns;
    if (alg->fxns->algInit(handle, alg->memTab, nullptr, params) != IALG_EOK) {
        GT_trace(algTrace.get(), GT_6CLASS, "createAlg> the codec's initialisation failed\n");
        return false;
    }
    // Stored only after algInit succeeds, so a failed instance keeps the null handle createAlg
    // reset it to.
    alg->handle = handle;
    return true;
}

bool grantResources(AlgInstance *alg)
{
    if (alg->iresFxns == nullptr) {
        return true;
    }
    IRES_Status status = RMAN_assignResources(alg->handle, alg->iresFxns, alg->groupId);
    if (status != IRES_OK) {
        GT_trace(algTrace.get(), GT_7CLASS, "createAlg> resources refused for scratch group %d (status %d)\n",
                 alg->groupId, static_cast<int>(status));
        return false;
    }
    return true;
}

} // namespace

bool createAlg(const Engine_AlgDesc &desc, const IALG_Params *params, AlgInstance *alg)
{
    *alg = AlgInstance{};
    alg->fxns = desc.fxns;
    alg->idma3Fxns = desc.idma3Fxns;
    alg->iresFxns = desc.iresFxns;
    alg->groupId = desc.groupId;
    alg->groupLock = scratchGroupLock(desc.groupId);
    if (alg->fxns == nullptr || alg->groupLock == nullptr) {
        GT_trace(algTrace.get(), GT_7CLASS, "createAlg> codec '%s': no functions, or scratch group %d has no lock\n",
                 desc.name, static_cast<int>(desc.groupId));
        return false;
    }
    if (!allocateMemory(params, alg)) {
        freeMemory(alg);
        return false;
    }
    if (!initialise(params, alg)) {
        freeMemory(alg);
        return false;
    }
    // A failed DMA grant has nothing to release, so only memory is freed; after refused resources
    // the channels go back too, undoing steps in reverse.
    if (!grantDma(alg)) {
        freeMemory(alg);
        return false;
    }
    if (!grantResources(alg)) {
        releaseDma(alg);
        freeMemory(alg);
        return false;
    }
    return true;
}

// Undoes createAlg in reverse: resources, DMA channels, the codec's algFree, then the memory.
void deleteAlg(AlgInstance *alg)
{
    if (alg->iresFxns != nullptr) {
        IRES_Status status = RMAN_freeResources(alg->handle, alg->iresFxns, alg->groupId);
        if (status != IRES_OK) {
            GT_trace(algTrace.get(), GT_7CLASS, "deleteAlg> resources of %p not returned (status %d)\n",
                     static_cast<void *>(alg->handle), static_cast<int>(status));
        }
    }
    releaseDma(alg);
    if (alg->fxns->algFree != nullptr) {
        // The codec tells its records again; the table's bases are the ones it was given.
        Int described = alg->fxns->algFree(alg->handle, alg->memTab);
        // A count outside 1..numAlloc is ignored and the count from creation is kept.
        if (described > 0 && described <= alg->numAlloc) {
            alg->numRecs = described;
        }
    }
    freeMemory(alg);
    alg->handle = nullptr;
}

bool activateAlg(const AlgInstance &alg)
{
    // The codec is activated before its resources; if they fail it is deactivated again, so a
    // failed activation leaves it as before.
    if (alg.fxns->algActivate != nullptr) {
        alg.fxns->algActivate(alg.handle);
    }
    if (alg.iresFxns != nullptr && RMAN_activateAllResources(alg.handle, alg.iresFxns, alg.groupId) != IRES_OK) {
        GT_trace(algTrace.get(), GT_7CLASS, "activateAlg> resources of %p not activated\n",
                 static_cast<void *>(alg.handle));
        if (alg.fxns->algDeactivate != nullptr) {
            alg.fxns->algDeactivate(alg.handle);
        }
        return false;
    }
    return true;
}

void deactivateAlg(const AlgInstance &alg)
{
    // Reverse of activateAlg: resources first, then the codec.
    if (alg.iresFxns != nullptr) {
        (void)RMAN_deactivateAllResources(alg.handle, alg.iresFxns, alg.groupId);
    }
    if (alg.fxns->algDeactivate != nullptr) {
        alg.fxns->algDeactivate(alg.handle);
    }
}

} // namespace kv::ce
