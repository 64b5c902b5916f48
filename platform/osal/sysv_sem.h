// System V helpers shared by SemMP and SharedState: opening sets by key with the ownership checks,
// locks that repair what a fault left behind, the critical section under kv_ce_osal_linux_SemMP_ipcKey
// with the count of the processes that use the program's objects, and error texts.
#ifndef KV_OSAL_SYSV_SEM_H
#define KV_OSAL_SYSV_SEM_H

#include <functional>

#include <sys/ipc.h>
#include <sys/types.h>

#include "gt.h"

#include "kv_std.h"

namespace kv::osal {

// Every set of the program holds its lock (or count) as semaphore 0 and a repair generation as its
// last semaphore; a set that counts its users (raised and lowered with SEM_UNDO) holds the count as
// semaphore 1.
struct SetLayout {
    unsigned short semaphores;
    unsigned short generationSem;
};
inline constexpr unsigned short lockSem = 0;
inline constexpr unsigned short usersSem = 1;
inline constexpr SetLayout countedSet{3, 2}; // lock or count, users, generation
inline constexpr SetLayout plainLockSet{2, 1}; // lock, generation

// Where an operation on a key runs, for trace lines.
struct IpcSite {
    GT_Mask *mask;
    const char *function;
    unsigned key;
};

// How many times an open by key starts again when the object vanished under it.
inline constexpr int openAttempts = 8;

// EIDRM, EINVAL, ENOENT: the object was removed between finding it and using it.
bool vanished(int err);

// False only when the process surely does not exist; pid 0 (a process of another pid namespace)
// counts as alive.
bool processMayBeAlive(pid_t pid);

// Takes one count of the set's semaphore 0 with SEM_UNDO, waiting at most timeoutUs microseconds
// (Sem_FOREVER: without limit). A binary lock is taken only when it stands at exactly 1. The wait
// polls: a lock at 0 whose last operator is gone, or a binary lock above 1, can only be a fault's
// leftover; it is set back to 1 once, whatever the number of waiters that see it, traced as a
// warning, and the wait goes on. Sem_EOK, Sem_ETIMEOUT, or Sem_EFAIL with errno set.
Int lockTake(int setId, const SetLayout &layout, bool binary, UInt32 timeoutUs, const IpcSite &site);

// Adds delta to semaphore num with SEM_UNDO, without waiting. False with errno set.
bool semAdjust(int setId, unsigned short num, short delta);

// Sets every semaphore of the set; values has one entry per semaphore. Only for sets that no process
// has operated on, since it clears the undo adjustments. False with errno set.
bool semSetAll(int setId, unsigned short *values);

// Whether any semop has run on the set yet (its sem_otime is stamped). False with errno set when the
// set cannot be read.
bool semOperatedOn(int setId, bool &operated);

// Whether the caller's effective user both owns and created the object.
bool ownedByCaller(const ipc_perm &perm);
// Whether the caller may remove the object: its owner, its creator, or root.
bool callerMayRemove(const ipc_perm &perm);

// Whether a counted set has users, or processes waiting on it.
bool countedSetInUse(int setId);

// Opens the set under the site's key, creating it (values not yet set) when there is none. A set of
// another user, or of another shape, is removed and made anew when inUse says no live process uses it
// and the caller may remove it; otherwise it is refused with EACCES. Starts again, a bounded number of
// times, when the set vanishes meanwhile. -1 with errno set on failure.
int openSemSet(const IpcSite &site, const SetLayout &layout, const std::function<bool(int setId)> &inUse,
               bool &created);

// Held for its lifetime: the system-wide critical section around the creation and deletion of shared
// semaphores and state; a thread may nest it. Entering it first counts the process as a user of the
// program's objects until it ends. Check entered(); on failure error() is the errno and key() the key
// of the set that failed.
class CriticalSection {
public:
    CriticalSection(GT_Mask *mask, const char *function);
    ~CriticalSection();
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    bool entered() const { return setId_ >= 0; }
    int error() const { return error_; }
    unsigned key() const;

private:
    friend void leaveProgram();
    int setId_ = -1;
    int error_ = 0;
};

// Registers a function that, when the process ends, drops the handles of one kind that it still
// holds; it runs inside the critical section. The process then stops counting as a user, and the last
// one removes the critical section's set. The trace of that last entry goes to mask.
void dropAtExit(GT_Mask *mask, void (*drop)());

// The C library's description of err, from static storage: reporting a failure never allocates.
const char *errorText(int err);

// Traces a failed System V call on a key as an error of the module. A key refused for lack of
// permission (another user's object) is also reported through the configuration's ERRORFXN, whatever
// the masks, so the refused key is always named.
void reportIpcFailure(GT_Mask *mask, const char *function, unsigned key, int err);

} // namespace kv::osal

#endif
