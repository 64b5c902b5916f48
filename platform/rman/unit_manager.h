// What the managers of counted units share: handle memory from the registration record, grant
// tables in the board's shared state, and handles that remember their grant.
#ifndef KV_RMAN_UNIT_MANAGER_H
#define KV_RMAN_UNIT_MANAGER_H

#include "handle_memory.h"
#include "manager_support.h"
#include "shared_grants.h"

namespace kv::rman {

class UnitManager {
public:
    constexpr UnitManager() = default;

    IRES_Status start(const IRESMAN_Params *initArgs, std::span<const UInt32> keys, const GrantShape &shape,
                      GT_Mask *trace);
    void stop();

    // Handle is a record that begins with the protocol's object (member obj) and has a member ticket.
    // Null with *status set when the memory or the units are refused.
    template <class Handle>
    Handle *grant(const IRES_ProtocolArgs &args, Int scratchGroupId, std::span<const UnitRequest> units,
                  GrantRange (&out)[kGrantMaxKinds], IRES_Status *status)
    {
        Handle *handle = memory_.create<Handle>();
        if (handle == nullptr) {
            *status = IRES_ENOMEM;
            return nullptr;
        }
        const bool persistent = isPersistent(args);
        *status = grants_.acquire(scratchGroupId, persistent, units, handle->ticket, out);
        if (*status != IRES_OK) {
            memory_.destroy(handle);
            return nullptr;
        }
        handle->obj.ires.persistent = persistent ? 1 : 0;
        return handle;
    }

    // IRES_ENOTFOUND for a handle that holds no grant of this process.
    template <class Handle> IRES_Status release(IRES_Handle resource)
    {
        if (resource == nullptr) {
            return IRES_ENOTFOUND;
        }
        Handle *handle = handleOf<Handle>(resource);
        const IRES_Status status = grants_.release(handle->ticket);
        if (status == IRES_OK) {
            memory_.destroy(handle);
        }
        return status;
    }

private:
    HandleMemory memory_;
    SharedGrants grants_;
};

} // namespace kv::rman

#endif
