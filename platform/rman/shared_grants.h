// A manager's grant tables in the state that every process shares: one table under one key, or a
// table of persistent grants under one key and the scratch resource manager's table under another.
// A shared table is outside input: every use works on a copy taken under the locks and checked
// against the shape this process configured, and only a checked copy is written back.
#ifndef KV_RMAN_SHARED_GRANTS_H
#define KV_RMAN_SHARED_GRANTS_H

#include <array>
#include <cstddef>
#include <span>

#include "grant_table.h"
#include "gt.h"
#include "osal_shared.h"

namespace kv::rman {

class SharedGrants {
public:
    static constexpr std::size_t kMaxKeys = 2;

    constexpr SharedGrants() = default;
    SharedGrants(const SharedGrants &) = delete;
    SharedGrants &operator=(const SharedGrants &) = delete;

    // Attaches (creating where no process has them) and reclaims the grants of processes that are gone;
    // a table no process is attached to holds no grant any more. A table whose content is not a valid
    // state of the shape is replaced when no process is attached to it, and refused otherwise.
    // IRES_EFAIL for an invalid shape or when a table cannot be attached or is refused.
    IRES_Status attach(std::span<const UInt32> keys, const GrantShape &shape, GT_Mask *trace);
    void detach();
    bool attached() const { return count_ != 0; }

    // Grants for the calling process; a request that would be refused is retried once after the grants
    // of processes that are gone have been reclaimed. IRES_EFAIL while a table holds no valid state.
    IRES_Status acquire(Int32 groupId, bool persistent, std::span<const UnitRequest> units, GrantTicket &ticket,
                        GrantRange (&out)[kGrantMaxKinds]);
    IRES_Status release(const GrantTicket &ticket);

private:
    class Locked;

    GrantShape shape() const { return {std::span<const UInt32>(units_.data(), kinds_), capacity_}; }

    std::array<SharedState_Handle, kMaxKeys> states_{};
    std::array<UInt32, kMaxKeys> keys_{};
    std::size_t count_ = 0;
    std::array<UInt32, kGrantMaxKinds> units_{};
    std::size_t kinds_ = 0;
    UInt32 capacity_ = 0;
    GT_Mask *trace_ = nullptr;
};

} // namespace kv::rman

#endif
