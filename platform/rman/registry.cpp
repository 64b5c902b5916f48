// The registry of resource managers: counted start and end, registration and unregistration.
// Slots live in the configuration's RMAN_TABLE; RMAN_FREE_ENTRIES stacks the slots that
// unregistration vacated, which later registrations take first.
#include <algorithm>
#include <cstring>

#include "osal_sem.h"
#include "registry.h"
#include "trace_mask.h"

namespace kv::rman {
namespace {

constexpr Int kRegistryLockKey = 0x524D414E; // "RMAN"

constinit kv::gt::TraceMask trace("kv.fc.rman");

// mutex serialises the threads of this process. boardLock is a semaphore under a fixed key that
// serialises processes. Both are held while the table is read or changed.
struct Registry {
    std::mutex mutex;
    // Counts RMAN_init calls minus RMAN_exit calls. The registry starts on the first call and ends
    // when the count returns to 0.
    Int32 initCount = 0;
    // True only after the null manager and every listed manager have registered.
    bool started = false;
    SemMP_Handle boardLock = nullptr;
    Int16 numSlots = 0;
    Int16 usedSlots = 0; // slots [0, usedSlots) have been handed out at least once
    Int16 numFree = 0;   // vacated slots stacked in RMAN_FREE_ENTRIES
};
constinit Registry registry;

// The null resource manager's record, kept for as long as the registry may read it.
IRESMAN_Params nullResourceParams;

bool lockBoard()
{
    // Waits without a time limit. A failed pend is traced and returns false, so callers know not
    // to post.
    if (SemMP_pend(registry.boardLock, Sem_FOREVER) != Sem_EOK) {
        GT_trace(trace.get(), GT_7CLASS, "RMAN> cannot take the registry lock\n");
        return false;
    }
    return true;
}

bool sameProtocol(IRESMAN_Fxns *fxns, const char *protocolName, Int major)
{
    const char *name = fxns->getProtocolName();
    // A manager matches on an equal protocol name and an equal major revision; the other revision
    // fields are ignored.
    return name != nullptr && std::strcmp(name, protocolName) == 0 && fxns->getProtocolRevision()->Major == major;
}

Int findSlot(const char *protocolName, Int major)
{
    // Scans only the slots handed out so far, skipping vacated slots, which hold null.
    for (Int slot = 0; slot < registry.usedSlots; ++slot) {
        if (RMAN_TABLE[slot] != nullptr && sameProtocol(RMAN_TABLE[slot], protocolName, major)) {
            return slot;
        }
    }
    return -1;
}

Int findSlotOf(const IRESMAN_Fxns *fxns)
{
    if (fxns == nullptr) {
        return -1;
    }
    // Matches by pointer identity, not by protocol.
    for (Int slot = 0; slot < registry.usedSlots; ++slot) {
        if (RMAN_TABLE[slot] == fxns) {
            return slot;
        }
    }
    return -1;
}

Int takeSlot()
{
    // Vacated slots are reused last in, first out. If slot 1 and then slot 3 are vacated, the next
    // registration takes 3 and the one after takes 1.
    if (registry.numFree > 0) {
        return RMAN_FREE_ENTRIES[--registry.numFree];
    }
    // Otherwise hands out the next never-used slot, or returns -1 once all numSlots are taken.
    return registry.usedSlots < registry.numSlots ? registry.usedSlots++ : -1;
}

void vacateSlot(Int slot)
{
    RMAN_TABLE[slot] = nullptr;
    RMAN_FREE_ENTRIES[registry.numFree++] = static_cast<Int16>(slot);
}

// Caller holds both locks.
IRES_Status registerLocked(IRESMAN_Fxns *fxns, IRESMAN_Params *initArgs)
{
    const char *name = fxns->getProtocolName();
    const Int major = fxns->getProtocolRevision()->Major;
    const Int existing = findSlot(name, major);
    if (existing >= 0) {
        // Registering the same function table again succeeds without rerunning init.
        if (RMAN_TABLE[existing] == fxns) {
            return IRES_OK;
        }
        GT_trace(trace.get(), GT_7CLASS, "RMAN_register> another manager holds protocol %s, revision %d\n", name,
                 major);
        return IRES_EEXISTS;
    }
    // The slot is taken before init but stays null until init succeeds, so lookups never find a
    // manager that has not finished initialising.
    const Int slot = takeSlot();
    if (slot < 0) {
        GT_trace(trace.get(), GT_7CLASS, "RMAN_register> the registry is full, %s not registered\n", name);
        return IRES_ENORESOURCE;
    }
    const IRES_Status status = fxns->init(initArgs);
    if (status != IRES_OK) {
        // A failed init puts the slot back on the free stack.
        vacateSlot(slot);
        GT_trace(trace.get(), GT_7CLASS, "RMAN_register> %s failed to initialise, status %d\n", name,
                 static_cast<int>(status));
        return status;
    }
    RMAN_TABLE[slot] = fxns;
    GT_trace(trace.get(), GT_2CLASS, "RMAN_register> %s registered in slot %d\n", name, slot);
    return IRES_OK;
}

// The configuration's list, in its order; the first manager that fails ends the start.
IRES_Status registerListed()
{
    // RMAN_autoRegister runs first; if it fails, the start ends before any listed manager is
    // registered.
    const IRES_Status status = RMAN_autoRegister();
    if (status != IRES_OK) {
        return status;
    }
    // The null manager already holds one slot, so the list must be shorter than numSlots: with 8
    // slots, at most 7 entries fit.
    if (RMAN_numRegistryEntries >= registry.numSlots) {
        GT_assertFailed(__FILE__, __LINE__);
        return IRES_EFAIL;
    }
    // Managers registered before a failing entry stay registered.
    for (Int i = 0; i < RMAN_numRegistryEntries; ++i) {
        const IRES_Status entry = registerLocked(RMAN_registryEntries[i], RMAN_registryResmanArgs[i]);
        if (entry != IRES_OK) {
            return entry;
        }
    }
    return IRES_OK;
}

// Caller holds the process lock.
IRES_Status startRegistry()
{
    // These same functions go into the null manager's record built below.
    if (RMAN_PARAMS.allocFxn == nullptr || RMAN_PARAMS.freeFxn == nullptr) {
        GT_trace(trace.get(), GT_7CLASS, "RMAN_init> RMAN_PARAMS lacks its allocation or free function\n");
        return IRES_ENOMEM;
    }
    // An initial count of 1 makes this semaphore a mutual-exclusion lock for every process that
    // uses the key.
    registry.boardLock = SemMP_create(kRegistryLockKey, 1);
    if (registry.boardLock == nullptr) {
        GT_trace(trace.get(), GT_7CLASS, "RMAN_init> cannot create the registry lock\n");
        return IRES_EFAIL;
    }
    if (!lockBoard()) {
        return IRES_EFAIL;
    }
    // A negative configured count is treated as 0, which leaves no slot even for the null manager.
    registry.numSlots = std::max<Int16>(RMAN_PARAMS.numRegistries, 0);
    // Both arrays are cleared over the configured count before any registration.
    std::fill_n(RMAN_TABLE, registry.numSlots, nullptr);
    std::fill_n(RMAN_FREE_ENTRIES, registry.numSlots, Int16{0});
    nullResourceParams = IRESMAN_Params{static_cast<Int32>(sizeof(IRESMAN_Params)), RMAN_PARAMS.allocFxn,
                                        RMAN_PARAMS.freeFxn};
    // The null manager registers first, so it takes slot 0.
    IRES_Status status = registerLocked(&IRESMAN_NULLRES, &nullResourceParams);
    if (status == IRES_OK) {
        status = registerListed();
    }
    // On any failure started stays false, so RMAN_register and RMAN_unregister refuse with
    // IRES_ENOINIT.
    registry.started = status == IRES_OK;
    SemMP_post(registry.boardLock);
    return status;
}

// Caller holds the process lock. Every manager still registered exits, the last registered first.
void endRegistry()
{
    if (registry.boardLock != nullptr) {
        // Managers are exited even when the board lock cannot be taken; the lock is posted only if
        // it was taken.
        const bool locked = lockBoard();
        // Walks from the highest slot handed out down to slot 0, clearing each slot whether or not
        // its exit succeeded.
        for (Int slot = registry.usedSlots - 1; slot >= 0; --slot) {
            IRESMAN_Fxns *fxns = RMAN_TABLE[slot];
            if (fxns != nullptr && fxns->exit() != IRES_OK) {
                GT_trace(trace.get(), GT_7CLASS, "RMAN_exit> %s failed to exit\n", fxns->getProtocolName());
            }
            RMAN_TABLE[slot] = nullptr;
        }
        if (locked) {
            SemMP_post(registry.boardLock);
        }
        // The semaphore is deleted only after it has been posted.
        SemMP_delete(registry.boardLock);
    }
    registry.boardLock = nullptr;
    registry.started = false;
    // The counters are reset, so the next start hands out slots from 0 again.
    registry.numSlots = registry.usedSlots = registry.numFree = 0;
}

} // namespace

GT_Mask *rmanTrace()
{
    return trace.get();
}

// The process mutex is taken first and held for the object's lifetime. The board lock is tried
// only once the registry has started, which is the same order RMAN_init and startRegistry use.
RegistryAccess::RegistryAccess() : processLock_(registry.mutex)
{
    boardLockHeld_ = registry.started && lockBoard();
}

RegistryAccess::~RegistryAccess()
{
    // Posts only the lock the constructor took; unique_lock then releases the mutex.
    if (boardLockHeld_) {
        SemMP_post(registry.boardLock);
    }
}

IRESMAN_Fxns *RegistryAccess::find(const char *protocolName, Int major) const
{
    const Int slot = findSlot(protocolName, major);
    return slot < 0 ? nullptr : RMAN_TABLE[slot];
}

} // namespace kv::rman

using kv::rman::registry;
using kv::rman::RegistryAccess;
using kv::rman::trace;

IRES_Status RMAN_init(void)
{
    GT_trace(trace.get(), GT_ENTER, "RMAN_init> Enter\n");
    const std::lock_guard<std::mutex> guard(registry.mutex);
    // Only the first of nested calls starts the registry; later calls return IRES_OK at once.
    if (++registry.initCount > 1) {
        return IRES_OK;
    }
    const IRES_Status status = kv::rman::startRegistry();
    GT_trace(trace.get(), status == IRES_OK ? GT_2CLASS : GT_7CLASS, "RMAN_init> registry start: status %d\n",
             static_cast<int>(status));
    return status;
}

IRES_Status RMAN_exit(void)
{
    GT_trace(trace.get(), GT_ENTER, "RMAN_exit> Enter\n");
    const std::lock_guard<std::mutex> guard(registry.mutex);
    // An exit without a matching init is refused, and the count stays at 0.
    if (registry.initCount == 0) {
        return IRES_ENOINIT;
    }
    // Only the call that brings the count to 0 ends the registry.
    if (--registry.initCount == 0) {
        kv::rman::endRegistry();
    }
    return IRES_OK;
}

IRES_Status RMAN_register(IRESMAN_Fxns *resmanFxns, IRESMAN_Params *initArgs)
{
    GT_trace(trace.get(), GT_ENTER, "RMAN_register> Enter (resmanFxns=%p, initArgs=%p)\n",
             static_cast<const void *>(resmanFxns), static_cast<const void *>(initArgs));
    const RegistryAccess access;
    // False both before the registry has started and when the board lock could not be taken.
    if (!access.started()) {
        GT_trace(trace.get(), GT_7CLASS, "RMAN_register> the registry has not started\n");
        return IRES_ENOINIT;
    }
    return resmanFxns == nullptr ? IRES_EFAIL : kv::rman::registerLocked(resmanFxns, initArgs);
}

IRES_Status RMAN_unregister(IRESMAN_Fxns *resmanFxns)
{
    GT_trace(trace.get(), GT_ENTER, "RMAN_unregister> Enter (resmanFxns=%p)\n", static_cast<const void *>(resmanFxns));
    const RegistryAccess access;
    if (!access.started()) {
        GT_trace(trace.get(), GT_7CLASS, "RMAN_unregister> the registry has not started\n");
        return IRES_ENOINIT;
    }
    // Looks up by identity, so a different function table for the same protocol is not found.
    const Int slot = kv::rman::findSlotOf(resmanFxns);
    if (slot < 0) {
        return IRES_ENOTFOUND;
    }
    // A manager whose exit fails keeps its slot.
    if (resmanFxns->exit() != IRES_OK) {
        GT_trace(trace.get(), GT_7CLASS, "RMAN_unregister> %s failed to exit and stays registered\n",
                 resmanFxns->getProtocolName());
        return IRES_EFAIL;
    }
    // The slot goes on the free stack and is reused by the next registration.
    kv::rman::vacateSlot(slot);
    GT_trace(trace.get(), GT_2CLASS, "RMAN_unregister> %s unregistered from slot %d\n",
             resmanFxns->getProtocolName(), slot);
    return IRES_OK;
}
