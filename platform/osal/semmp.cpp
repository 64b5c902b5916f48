// Semaphores of every process of the board: a System V set under the key holding the count, the
// number of handles open on it (raised and lowered with SEM_UNDO, so processes that die drop out)
// and the repair generation of the count. The last handle deleted removes the set; handles still
// open when the process ends are deleted then.
#include <array>
#include <cerrno>
#include <mutex>
#include <new>

#include <sys/sem.h>
#include <unistd.h>

#include "osal_sem.h"
#include "handle_list.h"
#include "osal_trace.h"
#include "sysv_sem.h"

struct SemMP_Obj {
    int setId; // -1 once dropped at the end of the process
    Int key;
    bool binary; // created with a count of 1: a lock
    pid_t owner; // the process whose user count the handle holds (not a child that inherited it)
    SemMP_Obj *previous;
    SemMP_Obj *next;
};

namespace {

using kv::osal::countedSet;
using kv::osal::lockSem;
using kv::osal::usersSem;

constexpr Int maxCount = 32767;

constinit kv::gt::TraceMask semMPTrace{"kv.ce.osal.SemMP"};
kv::osal::TraceOnlyStart semMPStart{semMPTrace, "SemMP_init"};

// The handles of the process.
std::mutex handlesMutex;
constinit kv::osal::HandleList<SemMP_Obj> handles;

void traceFailure(const char *function, unsigned key, int err)
{
    kv::osal::reportIpcFailure(semMPTrace.get(), function, key, err);
}

unsigned keyOf(Int key)
{
    return static_cast<unsigned>(key);
}

// Inside the critical section: the set under key, created with count when absent. A set that exists
// but was never operated on lost its creator before the values were set, and is set up again.
int openSet(Int key, Int count)
{
    const kv::osal::IpcSite site{semMPTrace.get(), "SemMP_create", keyOf(key)};
    bool created = false;
    const int setId = kv::osal::openSemSet(site, countedSet, kv::osal::countedSetInUse, created);
    if (setId < 0) {
        return -1;
    }
    std::array<unsigned short, countedSet.semaphores> values{static_cast<unsigned short>(count), 0, 0};
    bool operated = false;
    if (!created && !kv::osal::semOperatedOn(setId, operated)) {
        return -1;
    }
    if (!operated && !kv::osal::semSetAll(setId, values.data())) {
        return -1;
    }
    return setId;
}

// The set, with this process counted as one of its users.
int joinSet(Int key, Int count)
{
    for (int attempt = 0; attempt < kv::osal::openAttempts; ++attempt) {
        const int setId = openSet(key, count);
        if (setId < 0) {
            return -1;
        }
        if (kv::osal::semAdjust(setId, usersSem, 1)) {
            return setId;
        }
        if (!kv::osal::vanished(errno)) {
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

// Inside the critical section: drops the handle's user count; the last user removes the set.
void leaveSet(const SemMP_Obj &sem)
{
    if (!kv::osal::semAdjust(sem.setId, usersSem, -1)) {
        if (!kv::osal::vanished(errno)) {
            traceFailure("SemMP_delete", keyOf(sem.key), errno);
        }
        return;
    }
    if (semctl(sem.setId, usersSem, GETVAL) == 0 && semctl(sem.setId, 0, IPC_RMID) != 0) {
        traceFailure("SemMP_delete", keyOf(sem.key), errno);
    }
}

// At the end of the process, inside the critical section: the handles still open leave their sets.
// The handle records stay, so a late call on one fails instead of reading freed memory.
void dropHandles()
{
    const std::lock_guard guard(handlesMutex);
    for (SemMP_Obj *sem = handles.first(); sem != nullptr; sem = sem->next) {
        if (sem->setId >= 0 && sem->owner == getpid()) {
            leaveSet(*sem);
        }
        sem->setId = -1;
    }
}

void dropHandlesAtExit()
{
    static std::once_flag registered;
    std::call_once(registered, [] { kv::osal::dropAtExit(semMPTrace.get(), dropHandles); });
}

} // namespace

extern "C" {

SemMP_Handle SemMP_create(Int key, Int count)
{
    GT_trace(semMPTrace.get(), GT_ENTER, "SemMP_create> enter (key 0x%x, count %d)\n", keyOf(key), count);
    if (count < 0 || count > maxCount) {
        GT_trace(semMPTrace.get(), GT_7CLASS, "SemMP_create> key 0x%x: count %d out of range\n", keyOf(key), count);
        return nullptr;
    }
    dropHandlesAtExit();
    kv::osal::CriticalSection section(semMPTrace.get(), "SemMP_create");
    if (!section.entered()) {
        traceFailure("SemMP_create", section.key(), section.error());
        return nullptr;
    }
    const int setId = joinSet(key, count);
    if (setId < 0) {
        traceFailure("SemMP_create", keyOf(key), errno);
        return nullptr;
    }
    auto *sem = new (std::nothrow) SemMP_Obj{setId, key, count == 1, getpid(), nullptr, nullptr};
    if (sem == nullptr) {
        SemMP_Obj unused{setId, key, false, getpid(), nullptr, nullptr};
        leaveSet(unused);
        traceFailure("SemMP_create", keyOf(key), ENOMEM);
        return nullptr;
    }
    {
        const std::lock_guard guard(handlesMutex);
        handles.add(sem);
    }
    GT_trace(semMPTrace.get(), GT_ENTER, "SemMP_create> return (%p)\n", static_cast<void *>(sem));
    return sem;
}

void SemMP_delete(SemMP_Handle sem)
{
    GT_trace(semMPTrace.get(), GT_ENTER, "SemMP_delete> enter (%p)\n", static_cast<void *>(sem));
    if (sem == nullptr) {
        return;
    }
    bool counted = false;
    {
        const std::lock_guard guard(handlesMutex);
        handles.remove(sem);
        counted = sem->setId >= 0 && sem->owner == getpid();
    }
    // A handle inherited over fork was never counted for this process: it only goes.
    if (counted) {
        kv::osal::CriticalSection section(semMPTrace.get(), "SemMP_delete");
        if (!section.entered()) {
            traceFailure("SemMP_delete", section.key(), section.error());
        } else {
            leaveSet(*sem);
        }
    }
    delete sem;
}

Int SemMP_pend(SemMP_Handle sem, UInt32 timeout)
{
    if (sem == nullptr || sem->setId < 0) {
        return Sem_EFAIL;
    }
    const kv::osal::IpcSite site{semMPTrace.get(), "SemMP_pend", keyOf(sem->key)};
    const Int status = kv::osal::lockTake(sem->setId, countedSet, sem->binary, timeout, site);
    if (status == Sem_EFAIL) {
        traceFailure("SemMP_pend", keyOf(sem->key), errno);
    }
    return status;
}

void SemMP_post(SemMP_Handle sem)
{
    if (sem != nullptr && sem->setId >= 0 && !kv::osal::semAdjust(sem->setId, lockSem, 1)) {
        traceFailure("SemMP_post", keyOf(sem->key), errno);
    }
}

void SemMP_init(void)
{
    semMPStart();
}

void SemMP_exit(void)
{
    GT_trace(semMPTrace.get(), GT_ENTER, "SemMP_exit> enter\n");
}

} // extern "C"
