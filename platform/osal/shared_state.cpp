// State shared by every process of the board: a System V shared-memory segment that begins with a
// fixed-width header naming the record's layout, and a set under the same key holding its lock and
// the lock's repair generation. Attaching and detaching run inside the critical section, so a segment
// is never removed or replaced while another process attaches to it; shm_nattch counts the processes
// attached. Segments still attached when the process ends are detached then.
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include <signal.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include "osal_sem.h"
#include "handle_list.h"
#include "osal_shared.h"
#include "trace_mask.h"
#include "sysv_sem.h"

namespace {

// Fixed width, so 32-bit and 64-bit builds agree.
struct StateHeader {
    UInt32 magic;
    UInt32 tag;
    UInt32 size;
    UInt32 reserved;
};
static_assert(sizeof(StateHeader) == 16);

constexpr UInt32 stateMagic = 0x5353564B; // "KVSS"; written last, so a half-made record never matches
constexpr UInt32 maxStateSize = 0x40000000;

constinit kv::gt::TraceMask sharedTrace{"kv.ce.osal.SharedState"};

void traceFailure(const char *function, UInt32 key, int err)
{
    kv::osal::reportIpcFailure(sharedTrace.get(), function, static_cast<unsigned>(key), err);
}

key_t ipcKey(UInt32 key)
{
    return static_cast<key_t>(key);
}

} // namespace

struct SharedState_Obj {
    UInt32 key;
    int shmId; // -1, with base null, once dropped at the end of the process
    int lockId;
    unsigned char *base;
    SharedState_Obj *previous = nullptr; // the process's attachments
    SharedState_Obj *next = nullptr;

    StateHeader &header() { return *reinterpret_cast<StateHeader *>(base); }
};

namespace {

using kv::osal::lockSem;
using kv::osal::plainLockSet;

std::mutex attachmentsMutex;
constinit kv::osal::HandleList<SharedState_Obj> attachments;

bool setUpLock(int setId)
{
    std::array<unsigned short, plainLockSet.semaphores> unlocked{1, 0};
    if (kv::osal::semSetAll(setId, unlocked.data())) {
        return true;
    }
    const int err = errno;
    semctl(setId, 0, IPC_RMID);
    errno = err;
    return false;
}

// A new lock, free: any set left under the key belonged to a record no process uses any more. One
// that the caller may not remove (another user's) is refused.
int freshLock(UInt32 key)
{
    const int oldId = semget(ipcKey(key), 0, 0);
    if (oldId >= 0) {
        if (semctl(oldId, 0, IPC_RMID) != 0 && !kv::osal::vanished(errno)) {
            errno = errno == EPERM ? EACCES : errno;
            return -1;
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    const int setId = semget(ipcKey(key), plainLockSet.semaphores, 0600 | IPC_CREAT | IPC_EXCL);
    return setId >= 0 && setUpLock(setId) ? setId : -1;
}

// The lock of a record this process has just attached; another user's set, or one of another shape,
// is replaced when no other process is attached.
int existingLock(UInt32 key, int shmId)
{
    const kv::osal::IpcSite site{sharedTrace.get(), "SharedState_attach", key};
    const auto othersAttached = [shmId](int) {
        shmid_ds status{};
        return shmctl(shmId, IPC_STAT, &status) != 0 || status.shm_nattch > 1;
    };
    bool created = false;
    const int setId = kv::osal::openSemSet(site, plainLockSet, othersAttached, created);
    return setId >= 0 && created && !setUpLock(setId) ? -1 : setId;
}

enum class Owner { Caller, Reclaimed, Refused };

// Another user's segment is never used: it is removed when no process is attached and the caller may
// remove it, and refused (err set) otherwise.
Owner segmentOwner(UInt32 key, int shmId, int &err)
{
    shmid_ds status{};
    if (shmctl(shmId, IPC_STAT, &status) != 0) {
        err = errno;
        return Owner::Refused;
    }
    if (kv::osal::ownedByCaller(status.shm_perm)) {
        return Owner::Caller;
    }
    if (status.shm_nattch != 0 || !kv::osal::callerMayRemove(status.shm_perm)) {
        err = EACCES;
        return Owner::Refused;
    }
    if (shmctl(shmId, IPC_RMID, nullptr) != 0) {
        err = errno;
        return Owner::Refused;
    }
    GT_trace(sharedTrace.get(), GT_2CLASS, "SharedState_attach> key 0x%x: removed an unused record of user %u\n", key,
             static_cast<unsigned>(status.shm_perm.uid));
    return Owner::Reclaimed;
}

// Inside the critical section: detaches; the last process attached removes the segment and its lock.
void leaveState(SharedState_Obj &state)
{
    shmdt(state.base);
    shmid_ds status{};
    if (shmctl(state.shmId, IPC_STAT, &status) == 0 && status.shm_nattch == 0) {
        shmctl(state.shmId, IPC_RMID, nullptr);
        semctl(state.lockId, 0, IPC_RMID);
    }
}

// At the end of the process, inside the critical section: the records still attached are detached.
// The handle records stay, so a late call on one fails instead of reading freed memory.
void dropAttachments()
{
    const std::lock_guard guard(attachmentsMutex);
    for (SharedState_Obj *state = attachments.first(); state != nullptr; state = state->next) {
        if (state->base != nullptr) {
            leaveState(*state);
        }
        state->base = nullptr;
        state->shmId = state->lockId = -1;
    }
}

// A handle on the attached segment with its lock; on failure detaches and sets err.
SharedState_Handle join(UInt32 key, int shmId, int lockId, void *base, int &err)
{
    if (lockId < 0) {
        err = errno;
        shmdt(base);
        return nullptr;
    }
    auto *state = new (std::nothrow) SharedState_Obj{key, shmId, lockId, static_cast<unsigned char *>(base)};
    if (state == nullptr) {
        err = ENOMEM;
        shmdt(base);
        return nullptr;
    }
    const std::lock_guard guard(attachmentsMutex);
    attachments.add(state);
    return state;
}

SharedState_Handle createState(UInt32 key, const SharedState_Layout &layout, int &err)
{
    const int shmId = shmget(ipcKey(key), sizeof(StateHeader) + layout.size, 0600 | IPC_CREAT | IPC_EXCL);
    if (shmId < 0) {
        err = errno;
        return nullptr;
    }
    void *base = shmat(shmId, nullptr, 0);
    SharedState_Handle state = nullptr;
    if (base == reinterpret_cast<void *>(-1)) {
        err = errno;
    } else {
        state = join(key, shmId, freshLock(key), base, err);
    }
    if (state == nullptr) {
        shmctl(shmId, IPC_RMID, nullptr);
        return nullptr;
    }
    state->header().tag = layout.tag;
    state->header().size = layout.size;
    if (layout.initFxn != nullptr) {
        SharedState_lock(state);
        layout.initFxn(SharedState_data(state), layout.arg);
        SharedState_unlock(state);
    }
    state->header().magic = stateMagic;
    GT_trace(sharedTrace.get(), GT_2CLASS, "SharedState_attach> key 0x%x: new record, tag 0x%x, %u bytes\n", key,
             layout.tag, layout.size);
    return state;
}

enum class Found { Match, Stale, OtherLayoutInUse, Error };

// Attaches base when the segment's size and header match the layout; sets err on Error. The header is
// read once, so a writer that ignores the lock cannot change it between the check and the use.
Found examine(int shmId, const SharedState_Layout &layout, void *&base, int &err)
{
    shmid_ds status{};
    if (shmctl(shmId, IPC_STAT, &status) != 0) {
        err = errno;
        return Found::Error;
    }
    if (status.shm_segsz == sizeof(StateHeader) + layout.size) {
        base = shmat(shmId, nullptr, 0);
        if (base == reinterpret_cast<void *>(-1)) {
            err = errno;
            return Found::Error;
        }
        StateHeader header;
        std::memcpy(&header, base, sizeof header);
        if (header.magic == stateMagic && header.tag == layout.tag && header.size == layout.size &&
            header.reserved == 0) {
            return Found::Match;
        }
        shmdt(base);
    }
    return status.shm_nattch == 0 ? Found::Stale : Found::OtherLayoutInUse;
}

// Whether the attached record's content is one this process can use. Only a record no other process
// is attached to is checked: no process that keeps to the locks can change it while the critical
// section is held.
bool adopted(SharedState_Handle state, const SharedState_Layout &layout)
{
    shmid_ds status{};
    if (layout.adoptFxn == nullptr || shmctl(state->shmId, IPC_STAT, &status) != 0 || status.shm_nattch != 1) {
        return true;
    }
    return layout.adoptFxn(SharedState_data(state), layout.arg) != FALSE;
}

// A record no other process is attached to, whose content the layout refuses.
SharedState_Handle replaceRefused(SharedState_Handle state, const SharedState_Layout &layout, int &err)
{
    const UInt32 key = state->key;
    const int shmId = state->shmId;
    {
        const std::lock_guard guard(attachmentsMutex);
        attachments.remove(state);
    }
    shmdt(state->base);
    delete state;
    GT_trace(sharedTrace.get(), GT_6CLASS, "SharedState_attach> key 0x%x: replacing an unused record of invalid content\n",
             key);
    shmctl(shmId, IPC_RMID, nullptr);
    return createState(key, layout, err);
}

// Inside the critical section. Null with err set, or with err 0 after tracing a refused layout.
SharedState_Handle attachInSection(UInt32 key, const SharedState_Layout &layout, int &err)
{
    const int shmId = shmget(ipcKey(key), 0, 0600);
    if (shmId < 0) {
        if (errno != ENOENT) {
            err = errno;
            return nullptr;
        }
        return createState(key, layout, err);
    }
    switch (segmentOwner(key, shmId, err)) {
    case Owner::Caller:
        break;
    case Owner::Reclaimed:
        return createState(key, layout, err);
    case Owner::Refused:
        return nullptr;
    }
    void *base = nullptr;
    switch (examine(shmId, layout, base, err)) {
    case Found::Match: {
        SharedState_Handle state = join(key, shmId, existingLock(key, shmId), base, err);
        return state == nullptr || adopted(state, layout) ? state : replaceRefused(state, layout, err);
    }
    case Found::Stale:
        GT_trace(sharedTrace.get(), GT_6CLASS, "SharedState_attach> key 0x%x: replacing an unused record of another layout\n",
                 key);
        shmctl(shmId, IPC_RMID, nullptr);
        return createState(key, layout, err);
    case Found::OtherLayoutInUse:
        GT_trace(sharedTrace.get(), GT_7CLASS, "SharedState_attach> key 0x%x: a record of another layout is in use, tag 0x%x refused\n",
                 key, layout.tag);
        err = 0;
        return nullptr;
    case Found::Error:
        break;
    }
    return nullptr;
}

// SharedState_attach's creation function, which takes no argument.
struct PlainInit {
    void (*fxn)(void *state);
};

void initPlain(void *state, void *arg)
{
    const auto *init = static_cast<const PlainInit *>(arg);
    if (init->fxn != nullptr) {
        init->fxn(state);
    }
}

} // namespace

extern "C" {

SharedState_Handle SharedState_attach(UInt32 key, UInt32 tag, UInt32 size, void (*initFxn)(void *state))
{
    PlainInit init{initFxn};
    const SharedState_Layout layout{tag, size, initPlain, nullptr, &init};
    return SharedState_attachLayout(key, &layout);
}

SharedState_Handle SharedState_attachLayout(UInt32 key, const SharedState_Layout *layout)
{
    if (layout == nullptr) {
        traceFailure("SharedState_attach", key, EINVAL);
        return nullptr;
    }
    const UInt32 size = layout->size;
    GT_trace(sharedTrace.get(), GT_ENTER, "SharedState_attach> enter (key 0x%x, tag 0x%x, size %u)\n", key, layout->tag,
             size);
    if (size == 0 || size > maxStateSize) {
        traceFailure("SharedState_attach", key, EINVAL);
        return nullptr;
    }
    static std::once_flag dropRegistered;
    std::call_once(dropRegistered, [] { kv::osal::dropAtExit(sharedTrace.get(), dropAttachments); });
    kv::osal::CriticalSection section(sharedTrace.get(), "SharedState_attach");
    if (!section.entered()) {
        traceFailure("SharedState_attach", section.key(), section.error());
        return nullptr;
    }
    int err = 0;
    SharedState_Handle state = nullptr;
    // A segment or set that vanishes under the attach (removed by hand) is looked up again.
    for (int attempt = 0; attempt < kv::osal::openAttempts; ++attempt) {
        err = 0;
        state = attachInSection(key, *layout, err);
        if (state != nullptr || !(kv::osal::vanished(err) || err == EEXIST)) {
            break;
        }
    }
    if (state == nullptr && err != 0) {
        traceFailure("SharedState_attach", key, err);
    }
    return state;
}

void SharedState_detach(SharedState_Handle state)
{
    GT_trace(sharedTrace.get(), GT_ENTER, "SharedState_detach> enter (%p)\n", static_cast<void *>(state));
    if (state == nullptr) {
        return;
    }
    {
        const std::lock_guard guard(attachmentsMutex);
        attachments.remove(state);
    }
    if (state->base != nullptr) {
        kv::osal::CriticalSection section(sharedTrace.get(), "SharedState_detach");
        if (section.entered()) {
            leaveState(*state);
        } else {
            shmdt(state->base);
            GT_trace(sharedTrace.get(), GT_6CLASS, "SharedState_detach> key 0x%x: left in place, %s\n", state->key,
                     kv::osal::errorText(section.error()));
        }
    }
    delete state;
}

void *SharedState_data(SharedState_Handle state)
{
    return state != nullptr && state->base != nullptr ? state->base + sizeof(StateHeader) : nullptr;
}

void SharedState_lock(SharedState_Handle state)
{
    if (state == nullptr || state->lockId < 0) {
        return;
    }
    const kv::osal::IpcSite site{sharedTrace.get(), "SharedState_lock", state->key};
    if (kv::osal::lockTake(state->lockId, plainLockSet, true, Sem_FOREVER, site) != Sem_EOK) {
        traceFailure("SharedState_lock", state->key, errno);
    }
}

void SharedState_unlock(SharedState_Handle state)
{
    if (state != nullptr && state->lockId >= 0 && !kv::osal::semAdjust(state->lockId, lockSem, 1)) {
        traceFailure("SharedState_unlock", state->key, errno);
    }
}

Int32 SharedState_selfPid(void)
{
    return static_cast<Int32>(getpid());
}

Bool SharedState_pidAlive(Int32 pid)
{
    if (pid <= 0) {
        return FALSE;
    }
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM ? TRUE : FALSE;
}

} // extern "C"
