// A manager's grant tables in the state that every process shares: one table under one key, or a
// table of persistent grants under one key and the scratch resource manager's table under another.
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

    // Attaches (creating where no process has them) and reclaims the grants of processes that are gone.
    // IRES_EFAIL for an invalid shape or when a table cannot be attached.
    IRES_Status attach(std::span<const UInt32> keys, const GrantShape &shape, GT_Mask *trace);
    void detach();
    bool attached() const { return count_ != 0; }

    // Grants for the calling process; a request that would be refused is retried once after the grants
    // of processes that are gone have been reclaimed.
    IRES_Status acquire(Int32 groupId, bool persistent, std::span<const UnitRequest> units, GrantTicket &ticket,
                        GrantRange (&out)[kGrantMaxKinds]);
    IRES_Status release(const GrantTicket &ticket);

private:
    class Locked;

    std::array<SharedState_Handle, kMaxKeys> states_{};
    std::size_t count_ = 0;
    GT_Mask *trace_ = nullptr;
};

} // namespace kv::rman

#endif
