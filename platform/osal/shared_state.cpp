// State shared by every process of the board: a System V shared-memory segment that begins with a
// fixed-width header naming the record's layout, and a one-semaphore set under the same key as its
// lock. Attaching and detaching run inside the critical section, so a segment is never removed or
// replaced while another process attaches to it; shm_nattch counts the processes attached.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include <signal.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include "osal_sem.h"
#include "osal_shared.h"
#include "osal_trace.h"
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

kv::osal::TraceModule sharedTrace{"kv.ce.osal.SharedState"};

void traceFailure(const char *function, UInt32 key, int err)
{
    kv::osal::reportIpcFailure(sharedTrace(), function, static_cast<unsigned>(key), err);
}

key_t ipcKey(UInt32 key)
{
    return static_cast<key_t>(key);
}

} // namespace

struct SharedState_Obj {
    UInt32 key;
    int shmId;
    int lockId;
    unsigned char *base;

    StateHeader &header() { return *reinterpret_cast<StateHeader *>(base); }
};

namespace {

// A new lock, free: any set left under the key belonged to a record no process uses any more.
int freshLock(UInt32 key)
{
    const int oldId = semget(ipcKey(key), 1, 0600);
    if (oldId >= 0) {
        semctl(oldId, 0, IPC_RMID);
    } else if (errno != ENOENT) {
        return -1;
    }
    const int setId = semget(ipcKey(key), 1, 0600 | IPC_CREAT | IPC_EXCL);
    unsigned short unlocked = 1;
    if (setId >= 0 && !kv::osal::semSetAll(setId, &unlocked)) {
        const int err = errno;
        semctl(setId, 0, IPC_RMID);
        errno = err;
        return -1;
    }
    return setId;
}

int existingLock(UInt32 key)
{
    const int setId = semget(ipcKey(key), 1, 0600);
    return setId < 0 && errno == ENOENT ? freshLock(key) : setId;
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
    }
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
    GT_trace(sharedTrace(), GT_2CLASS, "SharedState_attach> key 0x%x: new record, tag 0x%x, %u bytes\n", key,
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
    shmdt(state->base);
    delete state;
    GT_trace(sharedTrace(), GT_6CLASS, "SharedState_attach> key 0x%x: replacing an unused record of invalid content\n",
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
    void *base = nullptr;
    switch (examine(shmId, layout, base, err)) {
    case Found::Match: {
        SharedState_Handle state = join(key, shmId, existingLock(key), base, err);
        return state == nullptr || adopted(state, layout) ? state : replaceRefused(state, layout, err);
    }
    case Found::Stale:
        GT_trace(sharedTrace(), GT_6CLASS, "SharedState_attach> key 0x%x: replacing an unused record of another layout\n",
                 key);
        shmctl(shmId, IPC_RMID, nullptr);
        return createState(key, layout, err);
    case Found::OtherLayoutInUse:
        GT_trace(sharedTrace(), GT_7CLASS, "SharedState_attach> key 0x%x: a record of another layout is in use, tag 0x%x refused\n",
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
    GT_trace(sharedTrace(), GT_ENTER, "SharedState_attach> enter (key 0x%x, tag 0x%x, size %u)\n", key, layout->tag,
             size);
    if (size == 0 || size > maxStateSize) {
        traceFailure("SharedState_attach", key, EINVAL);
        return nullptr;
    }
    kv::osal::CriticalSection section;
    if (!section.entered()) {
        traceFailure("SharedState_attach", key, section.error());
        return nullptr;
    }
    int err = 0;
    SharedState_Handle state = attachInSection(key, *layout, err);
    if (state == nullptr && err != 0) {
        traceFailure("SharedState_attach", key, err);
    }
    return state;
}

void SharedState_detach(SharedState_Handle state)
{
    GT_trace(sharedTrace(), GT_ENTER, "SharedState_detach> enter (%p)\n", static_cast<void *>(state));
    if (state == nullptr) {
        return;
    }
    kv::osal::CriticalSection section;
    shmdt(state->base);
    shmid_ds status{};
    if (!section.entered()) {
        GT_trace(sharedTrace(), GT_6CLASS, "SharedState_detach> key 0x%x: left in place, %s\n", state->key,
                 kv::osal::errorText(section.error()).c_str());
    } else if (shmctl(state->shmId, IPC_STAT, &status) == 0 && status.shm_nattch == 0) {
        shmctl(state->shmId, IPC_RMID, nullptr);
        semctl(state->lockId, 0, IPC_RMID);
    }
    delete state;
}

void *SharedState_data(SharedState_Handle state)
{
    return state != nullptr ? state->base + sizeof(StateHeader) : nullptr;
}

void SharedState_lock(SharedState_Handle state)
{
    if (state != nullptr && kv::osal::semStep(state->lockId, 0, -1, Sem_FOREVER) != Sem_EOK) {
        traceFailure("SharedState_lock", state->key, errno);
    }
}

void SharedState_unlock(SharedState_Handle state)
{
    if (state != nullptr && kv::osal::semStep(state->lockId, 0, 1, Sem_FOREVER) != Sem_EOK) {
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
