// Start and end of the algorithm layer: the resource registry, the DMA-manager hooks and the
// scratch-group locks.
#include <mutex>

#include "algorithm.h"
#include "rman.h"
#include "runtime.h"
#include "scratch_group.h"
#include "ce_trace.h"

using kv::ce::algTrace;

namespace {

// One multi-process semaphore per scratch group. It is null for groups _ALG_groupUsed marks unused
// and for groups whose creation failed.
SemMP_Handle groupLocks[ALG_MAXGROUPS];

void deleteGroupLocks()
{
    for (SemMP_Handle &lock : groupLocks) {
        if (lock != nullptr) {
            SemMP_delete(lock);
            lock = nullptr;
        }
    }
}

// Runs at process exit through Global_atexit: the DMA manager first, then the resource registry,
// then the group locks.
void algorithmExit()
{
    DMAN3_CE_exit();
    (void)RMAN_exit();
    deleteGroupLocks();
}

} // namespace

void Algorithm_init(void)
{
    static std::once_flag started;
    // call_once makes repeated or concurrent Algorithm_init calls start the layer and register the
    // exit handler a single time.
    std::call_once(started, [] {
        // A registry that does not start leaves the codecs without resources; their creation reports it.
        (void)RMAN_init();
        DMAN3_CE_init();
        for (Int group = 0; group < ALG_MAXGROUPS; group++) {
            if (_ALG_groupUsed[group] == 0) {
                continue;
            }
            // Each group's key is the configured IPC key plus the group number; group 3 uses
            // kv_ce_alg_ipcKey + 3. Every process using group 3 therefore names the same
            // semaphore.
            Int key = static_cast<Int>(kv_ce_alg_ipcKey + static_cast<UInt32>(group));
            groupLocks[group] = SemMP_create(key, 1);
            if (groupLocks[group] == nullptr) {
                GT_trace(algTrace.get(), GT_7CLASS,
                         "Algorithm_init> cannot create the lock of scratch group %d (key 0x%x)\n", group,
                         static_cast<unsigned>(key));
            }
        }
        if (!Global_atexit(algorithmExit)) {
            GT_trace(algTrace.get(), GT_7CLASS, "Algorithm_init> cannot register the exit handler\n");
        }
    });
}

namespace kv::ce {

// Out-of-range ids return null instead of reading past groupLocks.
SemMP_Handle scratchGroupLock(Int groupId)
{
    if (groupId < 0 || groupId >= ALG_MAXGROUPS) {
        return nullptr;
    }
    return groupLocks[groupId];
}

// held_ is true only for a non-null lock whose pend succeeded. Otherwise the hold is empty and the
// destructor posts nothing.
ScratchGroupHold::ScratchGroupHold(SemMP_Handle lock)
    : lock_(lock), held_(lock != nullptr && SemMP_pend(lock, Sem_FOREVER) == Sem_EOK)
{
}

ScratchGroupHold::~ScratchGroupHold()
{
    if (held_) {
        SemMP_post(lock_);
    }
}

} // namespace kv::ce
