// The registry of the process as the grant functions see it.
#ifndef KV_RMAN_REGISTRY_H
#define KV_RMAN_REGISTRY_H

#include <mutex>

#include "gt.h"
#include "rman.h"

namespace kv::rman {

// The registry's trace mask, "kv.fc.rman".
GT_Mask *rmanTrace();

// Holds the registry's locks (the process's and the board's) while it lives.
class RegistryAccess {
public:
    RegistryAccess();
    ~RegistryAccess();
    RegistryAccess(const RegistryAccess &) = delete;
    RegistryAccess &operator=(const RegistryAccess &) = delete;

    // True when the registry started and its board-wide lock is held.
    bool started() const { return boardLockHeld_; }
    // The manager registered for the protocol name and major revision, or null.
    IRESMAN_Fxns *find(const char *protocolName, Int major) const;

private:
    std::unique_lock<std::mutex> processLock_;
    bool boardLockHeld_ = false;
};

} // namespace kv::rman

#endif
