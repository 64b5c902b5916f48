/*
 * Implements the codec's IALG memory protocol. algAlloc checks the creation record and describes
 * two records: the persistent Instance and the scratch area. algInit checks that the caller
 * supplied both records and that the instance record is the handle itself. It then builds the
 * Instance in place and fills it from the creation record. algFree closes the encoder session and
 * gives back the same records, bases included, so the caller can release them.
 */
#include "alg_functions.h"

#include "create_params.h"
#include "dynamic_params.h"
#include "encoder_session.h"
#include "instance.h"

#include <cstddef>
#include <new>

namespace kv::h264enc {
namespace {

// Room for the rewritten sequence parameter set, scaling lists included.
constexpr Uns kScratchBytes = 4096;

// The creation record as the codec reads it; false when it is refused.
bool acceptedCreateParams(const IALG_Params *params, IH264VENC_Params &create, XDAS_Int32 &warnings)
{
    if (params == nullptr) {
        return false;
    }
    const auto *generic = reinterpret_cast<const IVIDENC1_Params *>(params);
    if (!completeCreateParams(*generic, create)) {
        return false;
    }
    warnings = checkCreateParams(create);
    // Only XDM_FATALERROR refuses. A warning such as XDM_UNSUPPORTEDPARAM alone passes, and
    // algInit keeps it as pendingWarnings.
    return (warnings & XDM_FATALERROR) == 0;
}

void describeMemory(IALG_MemRec *memTab)
{
    memTab[kInstanceRecord] = {sizeof(Instance), alignof(Instance), IALG_EXTERNAL, IALG_PERSIST, nullptr};
    memTab[kScratchRecord] = {kScratchBytes, alignof(std::max_align_t), IALG_EXTERNAL, IALG_SCRATCH, nullptr};
}

bool memoryGiven(const IALG_MemRec *memTab)
{
    IALG_MemRec wanted[kRecordCount];
    describeMemory(wanted);
    for (int i = 0; i < kRecordCount; ++i) {
        // Sizes are compared with a freshly built description, so larger blocks are accepted, but
        // a missing base is not.
        if (memTab[i].base == nullptr || memTab[i].size < wanted[i].size) {
            return false;
        }
    }
    return true;
}

} // namespace

Int algNumAlloc()
{
    return kRecordCount;
}

Int algAlloc(const IALG_Params *params, IALG_Fxns **parentFxns, IALG_MemRec *memTab)
{
    IH264VENC_Params create{};
    XDAS_Int32 warnings = 0;
    if (memTab == nullptr || !acceptedCreateParams(params, create, warnings)) {
        return IALG_EFAIL;
    }
    // The codec has no parent algorithm.
    if (parentFxns != nullptr) {
        *parentFxns = nullptr;
    }
    describeMemory(memTab);
    return kRecordCount;
}

Int algInit(IALG_Handle handle, const IALG_MemRec *memTab, IALG_Handle, const IALG_Params *params)
{
    IH264VENC_Params create{};
    XDAS_Int32 warnings = 0;
    if (handle == nullptr || memTab == nullptr || !acceptedCreateParams(params, create, warnings) ||
        !memoryGiven(memTab) || memTab[kInstanceRecord].base != handle) {
        return IALG_EFAIL;
    }
    // Read before the placement new, since Instance{} value-initializes the memory and would clear
    // the caller's table pointer.
    const IALG_Fxns *fxns = handle->fxns;
    auto *instance = new (handle) Instance{};
    instance->alg.fxns = fxns;
    instance->create = create;
    instance->dyn = initialDynamicParams(create);
    instance->pendingWarnings = warnings;
    instance->scratch = {static_cast<std::uint8_t *>(memTab[kScratchRecord].base), memTab[kScratchRecord].size};
    initCodecResources(instance->resources);
    return IALG_EOK;
}

Int algFree(IALG_Handle handle, IALG_MemRec *memTab)
{
    if (handle == nullptr || memTab == nullptr) {
        return IALG_EFAIL;
    }
    Instance *instance = instanceOf(handle);
    closeSession(instance->session);
    describeMemory(memTab);
    memTab[kInstanceRecord].base = handle;
    // The scratch base comes from the instance, because the memTab passed here is only filled in,
    // not read.
    memTab[kScratchRecord].base = instance->scratch.data;
    return kRecordCount;
}

} // namespace kv::h264enc
