/*
 * Starts a unit manager by taking the registration record's memory functions, then attaching the
 * shared grant tables; stop undoes both in reverse. A failed attach resets memory, leaving nothing
 * configured.
 */
#include "unit_manager.h"

namespace kv::rman {

IRES_Status UnitManager::start(const IRESMAN_Params *initArgs, std::span<const UInt32> keys, const GrantShape &shape,
                               GT_Mask *trace)
{
    IRES_Status status = memory_.configure(initArgs);
    if (status != IRES_OK) {
        GT_trace(trace, GT_7CLASS, "UnitManager_start> the registration record lacks its functions\n");
        return status;
    }
    status = grants_.attach(keys, shape, trace);
    if (status != IRES_OK) {
        memory_.reset();
    }
    return status;
}

void UnitManager::stop()
{
    grants_.detach();
    memory_.reset();
}

} // namespace kv::rman
