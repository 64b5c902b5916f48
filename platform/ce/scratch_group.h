// The locks of the scratch groups: one System V semaphore per used group, shared by every process.
#ifndef KV_CE_SCRATCH_GROUP_H
#define KV_CE_SCRATCH_GROUP_H

#include "kv_std.h"
#include "osal_sem.h"

namespace kv::ce {

// The lock of a scratch group that Algorithm_init created; null for any other group.
SemMP_Handle scratchGroupLock(Int groupId);

// Holds a scratch group's lock for its lifetime; held() tells whether taking it succeeded.
class ScratchGroupHold {
public:
    explicit ScratchGroupHold(SemMP_Handle lock);
    ~ScratchGroupHold();
    ScratchGroupHold(const ScratchGroupHold &) = delete;
    ScratchGroupHold &operator=(const ScratchGroupHold &) = delete;
    bool held() const { return held_; }

private:
    SemMP_Handle lock_;
    bool held_;
};

} // namespace kv::ce

#endif
