// System V semaphore helpers shared by SemMP and SharedState: timed operations, race-safe creation
// of the critical section under kv_ce_osal_linux_SemMP_ipcKey, and error texts.
#ifndef KV_OSAL_SYSV_SEM_H
#define KV_OSAL_SYSV_SEM_H

#include <string>

#include "gt.h"

#include "kv_std.h"

namespace kv::osal {

// Adds delta to semaphore num of the set, with SEM_UNDO, waiting at most timeoutUs microseconds
// (Sem_FOREVER: without limit). Sem_EOK, Sem_ETIMEOUT, or Sem_EFAIL with errno set.
Int semStep(int setId, unsigned short num, short delta, UInt32 timeoutUs);

// Sets every semaphore of the set; values has one entry per semaphore. False with errno set.
bool semSetAll(int setId, unsigned short *values);

// Whether any semop has run on the set yet (its sem_otime is stamped). False with errno set when the
// set cannot be read.
bool semOperatedOn(int setId, bool &operated);

// Held for its lifetime: the system-wide critical section around the creation and deletion of
// shared semaphores and state; a thread may nest it. Check entered(); on failure error() is the errno.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    bool entered() const { return setId_ >= 0; }
    int error() const { return error_; }

private:
    int setId_ = -1;
    int error_ = 0;
};

std::string errorText(int err);

// Traces a failed System V call on a key as an error of the module. A key refused for lack of
// permission (another user's object) is also reported through the configuration's ERRORFXN, whatever
// the masks, so the refused key is always named.
void reportIpcFailure(GT_Mask *mask, const char *function, unsigned key, int err);

} // namespace kv::osal

#endif
