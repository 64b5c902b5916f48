// Semaphores of every process of the board: a System V set of two semaphores under the key, the
// first the count, the second the number of handles open on it (raised and lowered with SEM_UNDO,
// so processes that die drop out). The last handle deleted removes the set.
#include <cerrno>
#include <new>

#include <sys/sem.h>

#include "osal_sem.h"
#include "osal_trace.h"
#include "sysv_sem.h"

struct SemMP_Obj {
    int setId;
    Int key;
};

namespace {

enum : unsigned short { countSem = 0, usersSem = 1, semsInSet = 2 };
constexpr Int maxCount = 32767;

kv::osal::TraceModule semMPTrace{"kv.ce.osal.SemMP"};
kv::osal::TraceOnlyStart semMPStart{semMPTrace, "SemMP_init"};

void traceFailure(const char *function, Int key, int err)
{
    kv::osal::reportIpcFailure(semMPTrace(), function, static_cast<unsigned>(key), err);
}

// Inside the critical section: the set under key, created with count when absent. A set that exists
// but was never operated on lost its creator before the values were set, and is set up again.
int openSet(Int key, Int count)
{
    unsigned short values[semsInSet] = {static_cast<unsigned short>(count), 0};
    int setId = semget(static_cast<key_t>(key), semsInSet, 0600 | IPC_CREAT | IPC_EXCL);
    if (setId >= 0) {
        return kv::osal::semSetAll(setId, values) ? setId : -1;
    }
    if (errno != EEXIST) {
        return -1;
    }
    setId = semget(static_cast<key_t>(key), semsInSet, 0600);
    if (setId < 0) {
        return -1;
    }
    bool operated = false;
    if (!kv::osal::semOperatedOn(setId, operated) || (!operated && !kv::osal::semSetAll(setId, values))) {
        return -1;
    }
    return setId;
}

} // namespace

extern "C" {

SemMP_Handle SemMP_create(Int key, Int count)
{
    GT_trace(semMPTrace(), GT_ENTER, "SemMP_create> enter (key 0x%x, count %d)\n", static_cast<unsigned>(key), count);
    if (count < 0 || count > maxCount) {
        GT_trace(semMPTrace(), GT_7CLASS, "SemMP_create> key 0x%x: count %d out of range\n",
                 static_cast<unsigned>(key), count);
        return nullptr;
    }
    kv::osal::CriticalSection section;
    if (!section.entered()) {
        traceFailure("SemMP_create", key, section.error());
        return nullptr;
    }
    const int setId = openSet(key, count);
    if (setId < 0 || kv::osal::semStep(setId, usersSem, 1, Sem_FOREVER) != Sem_EOK) {
        traceFailure("SemMP_create", key, errno);
        return nullptr;
    }
    auto *sem = new (std::nothrow) SemMP_Obj{setId, key};
    if (sem == nullptr) {
        kv::osal::semStep(setId, usersSem, -1, Sem_FOREVER);
        traceFailure("SemMP_create", key, ENOMEM);
        return nullptr;
    }
    GT_trace(semMPTrace(), GT_ENTER, "SemMP_create> return (%p)\n", static_cast<void *>(sem));
    return sem;
}

void SemMP_delete(SemMP_Handle sem)
{
    GT_trace(semMPTrace(), GT_ENTER, "SemMP_delete> enter (%p)\n", static_cast<void *>(sem));
    if (sem == nullptr) {
        return;
    }
    kv::osal::CriticalSection section;
    if (!section.entered()) {
        traceFailure("SemMP_delete", sem->key, section.error());
    } else {
        // A handle inherited over fork was never counted for this process: lower only what is there.
        sembuf leave{usersSem, -1, SEM_UNDO | IPC_NOWAIT};
        semop(sem->setId, &leave, 1);
        if (semctl(sem->setId, usersSem, GETVAL) == 0 && semctl(sem->setId, 0, IPC_RMID) != 0) {
            traceFailure("SemMP_delete", sem->key, errno);
        }
    }
    delete sem;
}

Int SemMP_pend(SemMP_Handle sem, UInt32 timeout)
{
    if (sem == nullptr) {
        return Sem_EFAIL;
    }
    const Int status = kv::osal::semStep(sem->setId, countSem, -1, timeout);
    if (status == Sem_EFAIL) {
        traceFailure("SemMP_pend", sem->key, errno);
    }
    return status;
}

void SemMP_post(SemMP_Handle sem)
{
    if (sem != nullptr && kv::osal::semStep(sem->setId, countSem, 1, Sem_FOREVER) != Sem_EOK) {
        traceFailure("SemMP_post", sem->key, errno);
    }
}

void SemMP_init(void)
{
    semMPStart();
}

void SemMP_exit(void)
{
    GT_trace(semMPTrace(), GT_ENTER, "SemMP_exit> enter\n");
}

} // extern "C"
