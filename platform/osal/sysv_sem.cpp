// System V semaphore helpers.
#include "sysv_sem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <sys/sem.h>
#include <time.h>

#include "osal_sem.h"

namespace kv::osal {
namespace {

// The fourth argument of semctl, which the caller defines.
union SemArg {
    int val;
    semid_ds *buf;
    unsigned short *array;
};

// A creator that dies between creating the critical section's set and its first operation leaves
// it unusable; waiters give it this long before they remove it.
constexpr int initialisePolls = 1000;
constexpr long initialisePollNanoseconds = 2'000'000;
constexpr int openAttempts = 8;

bool waitUntilInitialised(int setId)
{
    for (int poll = 0; poll < initialisePolls; ++poll) {
        bool operated = false;
        if (!semOperatedOn(setId, operated)) {
            return false;
        }
        if (operated) {
            return true;
        }
        const timespec pause{0, initialisePollNanoseconds};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// The creator clears the new set and raises it to 1 with semop, which stamps sem_otime: other
// processes use the set only once that stamp is there.
int openCriticalSection()
{
    const auto key = static_cast<key_t>(kv_ce_osal_linux_SemMP_ipcKey);
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        int setId = semget(key, 1, 0600 | IPC_CREAT | IPC_EXCL);
        if (setId >= 0) {
            unsigned short zero = 0;
            sembuf release{0, 1, 0};
            if (semSetAll(setId, &zero) && semop(setId, &release, 1) == 0) {
                return setId;
            }
            if (errno != EIDRM && errno != EINVAL) {
                return -1;
            }
            continue;
        }
        if (errno != EEXIST) {
            return -1;
        }
        setId = semget(key, 1, 0600);
        if (setId < 0) {
            if (errno == ENOENT) {
                continue;
            }
            return -1;
        }
        if (waitUntilInitialised(setId)) {
            return setId;
        }
        semctl(setId, 0, IPC_RMID);
    }
    errno = EAGAIN;
    return -1;
}

} // namespace

Int semStep(int setId, unsigned short num, short delta, UInt32 timeoutUs)
{
    sembuf op{num, delta, SEM_UNDO};
    if (timeoutUs == Sem_FOREVER) {
        while (semop(setId, &op, 1) != 0) {
            if (errno != EINTR) {
                return Sem_EFAIL;
            }
        }
        return Sem_EOK;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::microseconds(timeoutUs);
    for (;;) {
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{static_cast<time_t>(seconds.count()),
                            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
        if (semtimedop(setId, &op, 1, &wait) == 0) {
            return Sem_EOK;
        }
        if (errno == EAGAIN) {
            return Sem_ETIMEOUT;
        }
        if (errno != EINTR) {
            return Sem_EFAIL;
        }
    }
}

bool semSetAll(int setId, unsigned short *values)
{
    SemArg arg{};
    arg.array = values;
    return semctl(setId, 0, SETALL, arg) == 0;
}

bool semOperatedOn(int setId, bool &operated)
{
    semid_ds status{};
    SemArg arg{};
    arg.buf = &status;
    if (semctl(setId, 0, IPC_STAT, arg) != 0) {
        return false;
    }
    operated = status.sem_otime != 0;
    return true;
}

// The critical section is entered once per thread; nested sections of the same thread pass through,
// so code run inside one (an initialisation function) may create shared objects too.
thread_local int sectionDepth = 0;
thread_local int sectionSetId = -1;

CriticalSection::CriticalSection()
{
    if (sectionDepth > 0) {
        ++sectionDepth;
        setId_ = sectionSetId;
        return;
    }
    const int setId = openCriticalSection();
    if (setId < 0 || semStep(setId, 0, -1, Sem_FOREVER) != Sem_EOK) {
        error_ = errno;
        return;
    }
    setId_ = setId;
    sectionSetId = setId;
    sectionDepth = 1;
}

CriticalSection::~CriticalSection()
{
    if (entered() && --sectionDepth == 0) {
        semStep(setId_, 0, 1, Sem_FOREVER);
    }
}

std::string errorText(int err)
{
    return std::generic_category().message(err);
}

void reportIpcFailure(GT_Mask *mask, const char *function, unsigned key, int err)
{
    const std::string text = errorText(err);
    GT_trace(mask, GT_7CLASS, "%s> key 0x%x: %s\n", function, key, text.c_str());
    if ((err == EACCES || err == EPERM) && GT != nullptr && GT->ERRORFXN != nullptr) {
        GT->ERRORFXN("%s> key 0x%x: %s\n", function, key, text.c_str());
    }
}

} // namespace kv::osal
