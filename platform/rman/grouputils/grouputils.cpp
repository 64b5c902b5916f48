// GROUPUTILS manager: handles through which a codec locks and unlocks its scratch group with the
// functions the configuration names. The manager's own lock is a semaphore of the process.
#include "handle_memory.h"
#include "iresman_grouputils.h"
#include "manager_support.h"
#include "trace_mask.h"

namespace {

using namespace kv::rman;

// Every GT_trace call in this manager writes through this mask.
constinit kv::gt::TraceMask trace("kv.fc.ires.grouputils");

// State for the whole process: the memory configured from the init record, and the semaphore that
// serialises handle creation and release. managerInit sets both and managerExit clears both.
struct Manager {
    HandleMemory memory;
    Sem_Handle lock = nullptr;
};
constinit Manager manager;

// The size covers only the base record, and the allocation and free functions are null.
// HandleMemory::configure returns IRES_ENOMEM until both functions are filled in.
IRESMAN_GroupUtilsParams defaultParams = {{static_cast<Int32>(sizeof(IRESMAN_Params)), nullptr, nullptr}};
IRES_ProtocolRevision revision = {IRES_GROUPUTILS_PROTOCOLREVISION_MAJOR, IRES_GROUPUTILS_PROTOCOLREVISION_SOURCE,
                                  IRES_GROUPUTILS_PROTOCOLREVISION_RADIUS};

// Holds the manager's semaphore for one scope. The constructor waits without a time limit and the
// destructor posts, so an early return still releases it. Copying is deleted so the post happens
// only once.
class ManagerLock {
public:
    ManagerLock() { kv_fc_ires_grouputils_GROUPUTILS_semPendFxn(manager.lock, Sem_FOREVER); }
    ~ManagerLock() { kv_fc_ires_grouputils_GROUPUTILS_semPostFxn(manager.lock); }
    ManagerLock(const ManagerLock &) = delete;
    ManagerLock &operator=(const ManagerLock &) = delete;
};

// All four semaphore functions must be set; if any is missing, managerInit leaves the lock null
// and fails.
bool semaphoreFunctionsSet()
{
    return kv_fc_ires_grouputils_GROUPUTILS_semCreateFxn != nullptr &&
           kv_fc_ires_grouputils_GROUPUTILS_semDeleteFxn != nullptr &&
           kv_fc_ires_grouputils_GROUPUTILS_semPendFxn != nullptr &&
           kv_fc_ires_grouputils_GROUPUTILS_semPostFxn != nullptr;
}

// Both handle functions share this body. It returns IRES_EFAIL when the configuration names no
// function or the handle is null. Otherwise it passes the group id stored at grant time to the
// configured function and returns that function's status.
IRES_Status callGroupFxn(GROUPUTILS_GroupLockFxn fxn, const IRES_GROUPUTILS_Obj *handle)
{
    if (fxn == nullptr || handle == nullptr) {
        GT_trace(trace.get(), GT_7CLASS, "GROUPUTILS> no scratch-group lock function is configured\n");
        return IRES_EFAIL;
    }
    return fxn(handle->scratchGroupId);
}

IRES_Status lockScratchGroup(IRES_GROUPUTILS_Obj *handle)
{
    return callGroupFxn(kv_fc_ires_grouputils_lockGroup, handle);
}

IRES_Status unlockScratchGroup(IRES_GROUPUTILS_Obj *handle)
{
    return callGroupFxn(kv_fc_ires_grouputils_unlockGroup, handle);
}

String protocolName()
{
    return IRES_GROUPUTILS_PROTOCOLNAME;
}

IRES_ProtocolRevision *protocolRevision()
{
    return &revision;
}

IRES_Status managerInit(IRESMAN_Params *initArgs)
{
    GT_trace(trace.get(), GT_ENTER, "GROUPUTILS_init> Enter (initArgs=%p)\n", static_cast<const void *>(initArgs));
    // Memory is configured first, so a missing record or function ends init before any semaphore
    // exists.
    const IRES_Status status = manager.memory.configure(initArgs);
    if (status != IRES_OK) {
        return status;
    }
    if (semaphoreFunctionsSet()) {
        // An initial count of 1 makes the semaphore a mutual-exclusion lock. Its key is offset
        // from the configured IPC key base.
        manager.lock = kv_fc_ires_grouputils_GROUPUTILS_semCreateFxn(static_cast<Int>(_GROUPUTILS_ipcKeyBase + 3), 1);
    }
    // Reached both when a semaphore function is missing and when creation fails. Resetting the
    // memory leaves the manager unconfigured, as before init.
    if (manager.lock == nullptr) {
        GT_trace(trace.get(), GT_7CLASS, "GROUPUTILS_init> cannot create the manager's lock\n");
        manager.memory.reset();
        return IRES_EFAIL;
    }
    return IRES_OK;
}

IRES_Status managerExit()
{
    GT_trace(trace.get(), GT_ENTER, "GROUPUTILS_exit> Enter\n");
    kv_fc_ires_grouputils_GROUPUTILS_semDeleteFxn(manager.lock);
    manager.lock = nullptr;
    manager.memory.reset();
    return IRES_OK;
}

IRES_Handle managerGetHandle(IALG_Handle alg, IRES_ProtocolArgs *protocolArgs, Int scratchGroupId,
                             IRES_Status *status)
{
    GT_trace(trace.get(), GT_ENTER, "GROUPUTILS_getHandle> Enter (alg=%p, group=%d)\n",
             static_cast<const void *>(alg), scratchGroupId);
    // Null when protocolArgs is null or its size field is smaller than the GROUPUTILS request
    // record.
    const auto *args = protocolArgsAs<IRES_GROUPUTILS_ProtocolArgs>(protocolArgs);
    if (args == nullptr) {
        *status = IRES_EFAIL;
        return nullptr;
    }
    IRES_GROUPUTILS_Obj *handle = nullptr;
    {
        const ManagerLock locked;
        handle = manager.memory.create<IRES_GROUPUTILS_Obj>();
    }
    if (handle == nullptr) {
        *status = IRES_ENOMEM;
        return nullptr;
    }
    // Any mode other than IRES_SCRATCH marks the handle persistent.
    handle->ires.persistent = isPersistent(args->base) ? 1 : 0;
    handle->scratchGroupId = scratchGroupId;
    // The codec locks and unlocks its group through these pointers, which call the configured
    // functions with scratchGroupId.
    handle->lockScratchGroup = lockScratchGroup;
    handle->unlockScratchGroup = unlockScratchGroup;
    *status = IRES_OK;
    GT_trace(trace.get(), GT_2CLASS, "GROUPUTILS_getHandle> handle for group %d\n", scratchGroupId);
    // The IRES_Obj starts the handle record, so managerFreeHandle can turn this pointer back into
    // the record with handleOf.
    return &handle->ires;
}

IRES_Status managerFreeHandle(IALG_Handle alg, IRES_Handle handle, IRES_ProtocolArgs *, Int scratchGroupId)
{
    GT_trace(trace.get(), GT_ENTER, "GROUPUTILS_freeHandle> Enter (alg=%p, group=%d)\n",
             static_cast<const void *>(alg), scratchGroupId);
    // A null handle is reported as not found, and no lock is taken.
    if (handle == nullptr) {
        return IRES_ENOTFOUND;
    }
    const ManagerLock locked;
    // Returns the record's bytes through the configured free function, under the lock, as creation
    // was done.
    manager.memory.destroy(handleOf<IRES_GROUPUTILS_Obj>(handle));
    return IRES_OK;
}

} // namespace

// Entries follow the IRESMAN_Fxns order: name, revision, init, exit, get handle, free handle.
IRESMAN_Fxns IRESMAN_GROUPUTILS = {protocolName, protocolRevision, managerInit, managerExit, managerGetHandle,
                                   managerFreeHandle};

IRESMAN_Fxns *GROUPUTILS_getIresmanFxns(void)
{
    return &IRESMAN_GROUPUTILS;
}

IRESMAN_Params *GROUPUTILS_getDefaultParams(void)
{
    // Returns a pointer into the default record itself, not a copy.
    return &defaultParams.baseConfig;
}
