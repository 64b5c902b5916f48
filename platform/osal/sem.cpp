// Semaphores of one process: a count under a mutex, waited on with a condition variable.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "osal_sem.h"
#include "osal_trace.h"

// count never goes below zero: Sem_pend lowers it only after seeing it above zero, under lock.
struct Sem_Obj {
    std::mutex lock;
    std::condition_variable posted;
    Int count;
};

namespace {

constinit kv::gt::TraceMask semTrace{"kv.ce.osal.Sem"};
kv::osal::TraceOnlyStart semStart{semTrace, "Sem_init"};

} // namespace

extern "C" {

// key is only traced: these semaphores belong to the process and are not looked up by key.
Sem_Handle Sem_create(Int key, Int count)
{
    GT_trace(semTrace.get(), GT_ENTER, "Sem_create> enter (key 0x%x, count %d)\n", static_cast<unsigned>(key), count);
    // A negative count is refused with a null handle.
    if (count < 0) {
        GT_trace(semTrace.get(), GT_7CLASS, "Sem_create> negative count %d\n", count);
        return nullptr;
    }
    auto *sem = new (std::nothrow) Sem_Obj{{}, {}, count};
    if (sem == nullptr) {
        GT_trace(semTrace.get(), GT_7CLASS, "Sem_create> out of memory\n");
    }
    GT_trace(semTrace.get(), GT_ENTER, "Sem_create> return (%p)\n", static_cast<void *>(sem));
    return sem;
}

void Sem_delete(Sem_Handle sem)
{
    GT_trace(semTrace.get(), GT_ENTER, "Sem_delete> enter (%p)\n", static_cast<void *>(sem));
    delete sem;
}

Int Sem_pend(Sem_Handle sem, UInt32 timeout)
{
    if (sem == nullptr) {
        return Sem_EFAIL;
    }
    std::unique_lock guard(sem->lock);
    const auto available = [sem] { return sem->count > 0; };
    // Sem_FOREVER waits with no deadline; any other timeout is in microseconds on the steady
    // clock, and 0 only tests the count. The predicate covers spurious wakeups.
    if (timeout == Sem_FOREVER) {
        sem->posted.wait(guard, available);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout);
        if (!sem->posted.wait_until(guard, deadline, available)) {
            return Sem_ETIMEOUT;
        }
    }
    --sem->count;
    return Sem_EOK;
}

void Sem_post(Sem_Handle sem)
{
    if (sem == nullptr) {
        return;
    }
    {
        std::lock_guard guard(sem->lock);
        ++sem->count;
    }
    // Notified after the lock is released; each post wakes at most one waiter.
    sem->posted.notify_one();
}

void Sem_init(void)
{
    semStart();
}

// Only traces: there is nothing to release at exit.
void Sem_exit(void)
{
    GT_trace(semTrace.get(), GT_ENTER, "Sem_exit> enter\n");
}

} // extern "C"
