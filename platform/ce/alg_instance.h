// One codec instance in the process: created through the codec's algorithm functions, its memory
// from _ALG_allocMemory, its resources granted by the resource manager for its scratch group.
#ifndef KV_CE_ALG_INSTANCE_H
#define KV_CE_ALG_INSTANCE_H

#include "engine.h"
#include "scratch_group.h"
#include "xdas.h"

namespace kv::ce {

struct AlgInstance {
    IALG_Handle handle;
    IALG_Fxns *fxns;
    void *idma3Fxns;
    IRES_Fxns *iresFxns;
    Int groupId;
    SemMP_Handle groupLock;
    Int numAlloc;        // records the codec may describe
    Int numRecs;         // records it described and that were allocated
    IALG_MemRec *memTab; // numAlloc records
};

// Creates an instance of the codec entry with params (a codec's own creation record, led by its
// size); false on any failure, with nothing of the instance left allocated or granted.
bool createAlg(const Engine_AlgDesc &desc, const IALG_Params *params, AlgInstance *alg);
// Returns the instance's resources and memory.
void deleteAlg(AlgInstance *alg);

// Activation of the instance and of its resources, inside its scratch group's lock.
bool activateAlg(const AlgInstance &alg);
void deactivateAlg(const AlgInstance &alg);

// Runs call() with the scratch group's lock held for the whole call and the instance active, and
// returns its result unchanged; -1 when the lock cannot be taken or the resources not activated.
template <typename Call>
XDAS_Int32 runActive(const AlgInstance &alg, Call &&call)
{
    ScratchGroupHold hold(alg.groupLock);
    if (!hold.held() || !activateAlg(alg)) {
        return XDM_EFAIL;
    }
    XDAS_Int32 result = call();
    deactivateAlg(alg);
    return result;
}

} // namespace kv::ce

#endif
