// System V semaphore helpers.
#include "sysv_sem.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <cstring>

#include <signal.h>
#include <sys/sem.h>
#include <time.h>
#include <unistd.h>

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

// A wait looks for a fault's leftover this often.
constexpr std::chrono::milliseconds pollInterval{100};
constexpr int maxSemValue = 32767;

bool statSet(int setId, semid_ds &status)
{
    SemArg arg{};
    arg.buf = &status;
    return semctl(setId, 0, IPC_STAT, arg) == 0;
}

timespec timespecOf(std::chrono::nanoseconds span)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

// Sets the lock back to 1 and advances the generation, provided both still stand at the values read:
// one semop, so of several waiters that saw the same fault only the first repairs it. Without
// SEM_UNDO and without SETVAL, so the undo adjustments of live processes stay as they are.
bool setBackToOne(int setId, const SetLayout &layout, int value, int generation)
{
    std::array<sembuf, 6> ops{};
    std::size_t count = 0;
    const auto add = [&](unsigned short num, int delta) {
        ops[count++] = sembuf{num, static_cast<short>(delta), IPC_NOWAIT};
    };
    if (value > 0) {
        add(lockSem, -value);
    }
    add(lockSem, 0);
    add(lockSem, 1);
    if (generation > 0) {
        add(layout.generationSem, -generation);
    }
    add(layout.generationSem, 0);
    const int next = generation >= maxSemValue ? 0 : generation + 1;
    if (next > 0) {
        add(layout.generationSem, next);
    }
    return semop(setId, ops.data(), count) == 0;
}

// Repairs the lock when it shows a fault's leftover; true when this call repaired it.
bool repairLock(int setId, const SetLayout &layout, bool binary, const IpcSite &site)
{
    // The generation first: a repair that another waiter makes after this read fails the compare.
    const int generation = semctl(setId, layout.generationSem, GETVAL);
    const int value = semctl(setId, lockSem, GETVAL);
    const int lastPid = semctl(setId, lockSem, GETPID);
    if (generation < 0 || value < 0 || lastPid < 0) {
        return false;
    }
    const bool abandoned = value == 0 && !processMayBeAlive(static_cast<pid_t>(lastPid));
    const bool overfull = binary && value > 1;
    if ((!abandoned && !overfull) || !setBackToOne(setId, layout, value, generation)) {
        return false;
    }
    if (abandoned) {
        GT_trace(site.mask, GT_6CLASS, "%s> key 0x%x: lock left taken by process %d, which is gone; released\n",
                 site.function, site.key, lastPid);
    } else {
        GT_trace(site.mask, GT_6CLASS, "%s> key 0x%x: lock at %d, above 1; set back to 1\n", site.function,
                 site.key, value);
    }
    return true;
}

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
    errno = ETIMEDOUT;
    return false;
}

unsigned sectionKey()
{
    return static_cast<unsigned>(kv_ce_osal_linux_SemMP_ipcKey);
}

// The creator clears the new set and raises its lock to 1 with semop, which stamps sem_otime: other
// processes use the set only once that stamp is there.
int openCriticalSection(const IpcSite &site)
{
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        bool created = false;
        const int setId = openSemSet(site, countedSet, countedSetInUse, created);
        if (setId < 0) {
            return -1;
        }
        if (created) {
            std::array<unsigned short, countedSet.semaphores> zeros{};
            sembuf release{lockSem, 1, 0};
            if (semSetAll(setId, zeros.data()) && semop(setId, &release, 1) == 0) {
                return setId;
            }
        } else if (waitUntilInitialised(setId)) {
            return setId;
        } else if (errno == ETIMEDOUT) {
            semctl(setId, 0, IPC_RMID);
            continue;
        }
        if (!vanished(errno)) {
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

// The process's standing in the critical section's set.
std::mutex sectionMutex;
int joinedSetId = -1; // the set this process counts itself a user of
pid_t joinedPid = 0;  // the process that joined it (a forked child has not)

// The critical section is entered once per thread; nested sections of the same thread pass through,
// so code run inside one (an initialisation function) may create shared objects too.
thread_local int sectionDepth = 0;
thread_local int sectionSetId = -1;

// The critical section's set, with this process counted as a user of it; the count is raised
// before the lock is waited for, so the last process to leave never removes a set somebody is about
// to enter.
int joinSection(const IpcSite &site)
{
    const std::lock_guard guard(sectionMutex);
    if (joinedPid == getpid() && joinedSetId >= 0) {
        return joinedSetId;
    }
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        const int setId = openCriticalSection(site);
        if (setId < 0) {
            return -1;
        }
        if (semAdjust(setId, usersSem, 1)) {
            joinedSetId = setId;
            joinedPid = getpid();
            return setId;
        }
        if (!vanished(errno)) {
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

void forgetSection(int setId)
{
    const std::lock_guard guard(sectionMutex);
    if (joinedSetId == setId) {
        joinedSetId = -1;
    }
}

struct ExitDrop {
    GT_Mask *mask;
    void (*drop)();
};
constexpr std::size_t maxExitDrops = 4;
std::mutex exitDropsMutex;
std::array<ExitDrop, maxExitDrops> exitDrops{};
std::size_t exitDropCount = 0;

} // namespace

bool vanished(int err)
{
    return err == EIDRM || err == EINVAL || err == ENOENT;
}

bool processMayBeAlive(pid_t pid)
{
    if (pid == 0) {
        return true;
    }
    return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH);
}

Int lockTake(int setId, const SetLayout &layout, bool binary, UInt32 timeoutUs, const IpcSite &site)
{
    // A binary lock lowered by one must then stand at 0, so a value above 1 is never taken.
    sembuf take[2] = {{lockSem, -1, SEM_UNDO}, {lockSem, 0, 0}};
    const std::size_t ops = binary ? 2 : 1;
    using Clock = std::chrono::steady_clock;
    const bool forever = timeoutUs == Sem_FOREVER;
    const auto deadline = Clock::now() + std::chrono::microseconds(forever ? 0 : timeoutUs);
    for (;;) {
        std::chrono::nanoseconds slice = pollInterval;
        if (!forever) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
            slice = std::clamp(left, std::chrono::nanoseconds::zero(), slice);
        }
        const timespec wait = timespecOf(slice);
        if (semtimedop(setId, take, ops, &wait) == 0) {
            return Sem_EOK;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            return Sem_EFAIL;
        }
        if (repairLock(setId, layout, binary, site)) {
            continue;
        }
        if (!forever && Clock::now() >= deadline) {
            return Sem_ETIMEOUT;
        }
    }
}

bool semAdjust(int setId, unsigned short num, short delta)
{
    sembuf op{num, delta, static_cast<short>(SEM_UNDO | IPC_NOWAIT)};
    while (semop(setId, &op, 1) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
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
    if (!statSet(setId, status)) {
        return false;
    }
    operated = status.sem_otime != 0;
    return true;
}

bool ownedByCaller(const ipc_perm &perm)
{
    const uid_t self = geteuid();
    return perm.uid == self && perm.cuid == self;
}

bool callerMayRemove(const ipc_perm &perm)
{
    const uid_t self = geteuid();
    return self == 0 || perm.uid == self || perm.cuid == self;
}

bool countedSetInUse(int setId)
{
    // A count that cannot be read counts as a user.
    return semctl(setId, usersSem, GETVAL) != 0 || semctl(setId, lockSem, GETNCNT) != 0;
}

int openSemSet(const IpcSite &site, const SetLayout &layout, const std::function<bool(int setId)> &inUse,
               bool &created)
{
    const auto key = static_cast<key_t>(site.key);
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        int setId = semget(key, layout.semaphores, 0600 | IPC_CREAT | IPC_EXCL);
        if (setId >= 0) {
            created = true;
            return setId;
        }
        if (errno != EEXIST) {
            return -1;
        }
        setId = semget(key, 0, 0);
        semid_ds status{};
        if (setId < 0 || !statSet(setId, status)) {
            if (vanished(errno)) {
                continue;
            }
            return -1;
        }
        const bool otherShape = status.sem_nsems != layout.semaphores;
        if (ownedByCaller(status.sem_perm) && !otherShape) {
            created = false;
            return setId;
        }
        // Another user's set, or one of another layout: the set of a run that is over is reclaimed.
        if (!callerMayRemove(status.sem_perm) || (!otherShape && inUse(setId))) {
            errno = EACCES;
            return -1;
        }
        if (semctl(setId, 0, IPC_RMID) != 0) {
            if (vanished(errno)) {
                continue;
            }
            return -1;
        }
        GT_trace(site.mask, GT_2CLASS, "%s> key 0x%x: removed an unused set of user %u with %u semaphores\n",
                 site.function, site.key, static_cast<unsigned>(status.sem_perm.uid),
                 static_cast<unsigned>(status.sem_nsems));
    }
    errno = EAGAIN;
    return -1;
}

CriticalSection::CriticalSection(GT_Mask *mask, const char *function)
{
    if (sectionDepth > 0) {
        ++sectionDepth;
        setId_ = sectionSetId;
        return;
    }
    const IpcSite site{mask, function, sectionKey()};
    error_ = EAGAIN;
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        const int setId = joinSection(site);
        if (setId < 0) {
            error_ = errno;
            return;
        }
        if (lockTake(setId, countedSet, true, Sem_FOREVER, site) == Sem_EOK) {
            setId_ = setId;
            sectionSetId = setId;
            sectionDepth = 1;
            return;
        }
        error_ = errno;
        if (!vanished(error_)) {
            return;
        }
        forgetSection(setId);
    }
}

CriticalSection::~CriticalSection()
{
    if (entered() && --sectionDepth == 0) {
        sectionSetId = -1;
        semAdjust(setId_, lockSem, 1);
    }
}

unsigned CriticalSection::key() const
{
    return sectionKey();
}

void dropAtExit(GT_Mask *mask, void (*drop)())
{
    const std::lock_guard guard(exitDropsMutex);
    if (exitDropCount < maxExitDrops) {
        exitDrops[exitDropCount++] = ExitDrop{mask, drop};
    }
}

// At the end of the process: drops what it still holds, then stops counting as a user of the
// critical section's set; the last user removes the set, which releases its lock with it.
void leaveProgram()
{
    std::array<ExitDrop, maxExitDrops> drops{};
    std::size_t dropCount = 0;
    {
        const std::lock_guard guard(exitDropsMutex);
        drops = exitDrops;
        dropCount = exitDropCount;
    }
    {
        const std::lock_guard guard(sectionMutex);
        if (joinedPid != getpid() || joinedSetId < 0) {
            return;
        }
    }
    CriticalSection section(dropCount > 0 ? drops[0].mask : nullptr, "exit");
    if (!section.entered() || sectionDepth != 1) {
        return; // what stays behind is reclaimed by the next run
    }
    for (std::size_t i = 0; i < dropCount; ++i) {
        drops[i].drop();
    }
    const std::lock_guard guard(sectionMutex);
    if (joinedSetId != section.setId_ || !semAdjust(section.setId_, usersSem, -1)) {
        return;
    }
    joinedSetId = -1;
    if (semctl(section.setId_, usersSem, GETVAL) == 0 && semctl(section.setId_, 0, IPC_RMID) == 0) {
        sectionDepth = 0;
        sectionSetId = -1;
        section.setId_ = -1;
    }
}

namespace {

// Constructed before main, so destroyed after every handler that the program registers with atexit
// once it runs (the runtime's exit handling among them): what they leave open is dropped here.
struct ProgramExit {
    ProgramExit() = default;
    ProgramExit(const ProgramExit &) = delete;
    ProgramExit &operator=(const ProgramExit &) = delete;
    ~ProgramExit() { leaveProgram(); }
};
ProgramExit programExit;

} // namespace

const char *errorText(int err)
{
    const char *text = strerrordesc_np(err);
    return text != nullptr ? text : "Unknown error";
}

void reportIpcFailure(GT_Mask *mask, const char *function, unsigned key, int err)
{
    const char *text = errorText(err);
    GT_trace(mask, GT_7CLASS, "%s> key 0x%x: %s\n", function, key, text);
    if ((err == EACCES || err == EPERM) && GT != nullptr && GT->ERRORFXN != nullptr) {
        GT->ERRORFXN("%s> key 0x%x: %s\n", function, key, text);
    }
}

} // namespace kv::osal
