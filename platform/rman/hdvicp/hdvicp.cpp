// HDVICP manager: lends the video coprocessor units; a unit held as scratch by one group is lent to
// every further scratch request of that group and refused to everyone else until all let it go.
#include <cstddef>

#include "board.h"
#include "iresman_hdvicp.h"
#include "trace_mask.h"
#include "unit_manager.h"

namespace {

using namespace kv::rman;

// Number of bytes mapped from the register base; the coprocessor memory must fall inside this
// span.
constexpr UInt32 kRegisterWindowSize = 0x200000;
// Number of grant slots the shared table is shaped with, passed to UnitManager::start.
constexpr UInt32 kGrantCapacity = 64;

constinit kv::gt::TraceMask trace("kv.fc.ires.hdvicp");

// obj comes first, so the record's address is also its IRES handle. ticket holds what release
// needs to give the unit back.
struct HdvicpHandle {
    IRES_HDVICP_Obj obj;
    GrantTicket ticket;
};

struct Manager {
    UnitManager units;
    void *registerWindow = nullptr; // mapped when the first handle is built
};
constinit Manager manager;

// The size covers only the base record, so unitCount uses the configured unit count instead of
// reading numResources.
IRESMAN_HdVicpParams defaultParams = {{static_cast<Int32>(sizeof(IRESMAN_Params)), nullptr, nullptr}, 0, nullptr};
IRES_ProtocolRevision revision = {IRES_HDVICP_PROTOCOLREVISION_MAJOR, IRES_HDVICP_PROTOCOLREVISION_SOURCE,
                                  IRES_HDVICP_PROTOCOLREVISION_RADIUS};

// numResources counts only when the record is long enough to hold it; 0 for a count out of range.
UInt32 unitCount(const IRESMAN_Params &initArgs)
{
    // Number of bytes needed to reach the end of numResources; a shorter record cannot hold the
    // field.
    constexpr std::size_t covering = offsetof(IRESMAN_HdVicpParams, numResources) + sizeof(Int32);
    if (initArgs.size < static_cast<Int32>(covering)) {
        // Falls back to the configured count, kept only when it does not exceed
        // IRES_HDVICP_MAXRESOURCES.
        return _HDVICP_NUMRESOURCES <= IRES_HDVICP_MAXRESOURCES ? _HDVICP_NUMRESOURCES : 0;
    }
    const Int32 numResources = reinterpret_cast<const IRESMAN_HdVicpParams &>(initArgs).numResources;
    // Values from 1 to IRES_HDVICP_MAXRESOURCES pass through. Zero, negative values and larger
    // values give 0, which managerInit refuses.
    return numResources > 0 && numResources <= IRES_HDVICP_MAXRESOURCES ? static_cast<UInt32>(numResources) : 0;
}

bool memoryInsideWindow()
{
    // The difference is taken only after the memory base is known not to be below the register
    // base. A memory base 0x80000 above the register base gives an offset below 0x200000 and is
    // accepted; an offset of 0x200000 or more is refused. getHandle places memoryBaseAddress
    // inside the mapped window.
    return _HDVICP_MEMBASEADDR >= _HDVICP_REGBASEADDR && _HDVICP_MEMBASEADDR - _HDVICP_REGBASEADDR < kRegisterWindowSize;
}

String protocolName()
{
    return IRES_HDVICP_PROTOCOLNAME;
}

IRES_ProtocolRevision *protocolRevision()
{
    return &revision;
}

IRES_Status managerInit(IRESMAN_Params *initArgs)
{
    GT_trace(trace.get(), GT_ENTER, "HDVICP_init> Enter (initArgs=%p)\n", static_cast<const void *>(initArgs));
    // Checked here because unitCount reads through the record.
    if (initArgs == nullptr) {
        return IRES_EFAIL;
    }
    const UInt32 count = unitCount(*initArgs);
    if (count == 0 || !memoryInsideWindow()) {
        GT_trace(trace.get(), GT_7CLASS, "HDVICP_init> %u units or this coprocessor memory base cannot be served\n",
                 static_cast<unsigned>(count));
        return IRES_EFAIL;
    }
    // One shared table under a single key offset from the IPC key base, holding count units of one
    // kind.
    const UInt32 key = _HDVICP_ipcKeyBase + 2;
    const UInt32 units[] = {count};
    const IRES_Status status = manager.units.start(initArgs, {&key, 1}, GrantShape{units, kGrantCapacity}, trace.get());
    GT_trace(trace.get(), GT_2CLASS, "HDVICP_init> %u units, status %d\n", static_cast<unsigned>(count),
             static_cast<int>(status));
    return status;
}

IRES_Status managerExit()
{
    GT_trace(trace.get(), GT_ENTER, "HDVICP_exit> Enter\n");
    // The register window is unmapped before the unit tables stop. It is set to null so a later
    // getHandle maps it again.
    if (manager.registerWindow != nullptr) {
        Board_unmapRegisters(manager.registerWindow, kRegisterWindowSize);
        manager.registerWindow = nullptr;
    }
    manager.units.stop();
    return IRES_OK;
}

IRES_Handle managerGetHandle(IALG_Handle alg, IRES_ProtocolArgs *protocolArgs, Int scratchGroupId, IRES_Status *status)
{
    GT_trace(trace.get(), GT_ENTER, "HDVICP_getHandle> Enter (alg=%p, group=%d)\n", static_cast<const void *>(alg),
             scratchGroupId);
    const auto *args = protocolArgsAs<IRES_HDVICP_ProtocolArgs>(protocolArgs);
    if (args == nullptr) {
        *status = IRES_EFAIL;
        return nullptr;
    }
    if (manager.registerWindow == nullptr) {
        // Mapped on the first handle request rather than at init, and kept for every later handle
        // until exit.
        manager.registerWindow = Board_mapRegisters(_HDVICP_REGBASEADDR, kRegisterWindowSize);
        // A failed mapping leaves registerWindow null, so the next request tries the mapping
        // again.
        if (manager.registerWindow == nullptr) {
            GT_trace(trace.get(), GT_7CLASS, "HDVICP_getHandle> cannot map the registers at 0x%x\n",
                     static_cast<unsigned>(_HDVICP_REGBASEADDR));
            *status = IRES_EFAIL;
            return nullptr;
        }
    }
    // IRES_HDVICP_ID_ANY becomes kAnyUnit so UnitManager picks the unit; any other id asks for
    // that unit. Each request is for one unit.
    const UnitRequest unit = {args->id == IRES_HDVICP_ID_ANY ? kAnyUnit : args->id, 1};
    GrantRange granted[kGrantMaxKinds];
    // The grant depends on the request's base arguments and the scratch group. On null, the trace
    // reports the status that grant left.
    HdvicpHandle *handle = manager.units.grant<HdvicpHandle>(args->base, scratchGroupId, {&unit, 1}, granted, status);
    if (handle == nullptr) {
        GT_trace(trace.get(), GT_7CLASS, "HDVICP_getHandle> group %d refused, status %d\n", scratchGroupId,
                 static_cast<int>(*status));
        return nullptr;
    }
    auto *window = static_cast<unsigned char *>(manager.registerWindow);
    // granted[0].first is the granted unit's index, and it becomes the id the codec sees.
    handle->obj.id = static_cast<Int32>(granted[0].first);
    handle->obj.registerBaseAddress = window;
    // Both addresses point into the one shared mapping. The memory address is the window start
    // plus the offset that memoryInsideWindow checked at init.
    handle->obj.memoryBaseAddress = window + (_HDVICP_MEMBASEADDR - _HDVICP_REGBASEADDR);
    GT_trace(trace.get(), GT_2CLASS, "HDVICP_getHandle> unit %d to group %d\n", handle->obj.id, scratchGroupId);
    return iresHandleOf(handle);
}

IRES_Status managerFreeHandle(IALG_Handle alg, IRES_Handle handle, IRES_ProtocolArgs *, Int scratchGroupId)
{
    GT_trace(trace.get(), GT_ENTER, "HDVICP_freeHandle> Enter (alg=%p, group=%d)\n", static_cast<const void *>(alg),
             scratchGroupId);
    // UnitManager recovers the HdvicpHandle from the IRES handle and gives back the unit named by
    // its ticket.
    return manager.units.release<HdvicpHandle>(handle);
}

} // namespace

IRESMAN_Fxns IRESMAN_HDVICP = {protocolName, protocolRevision, managerInit, managerExit, managerGetHandle,
                                 managerFreeHandle};

IRESMAN_Fxns *HDVICP_getIresmanFxns(void)
{
    return &IRESMAN_HDVICP;
}

IRESMAN_Params *HDVICP_getDefaultParams(void)
{
    return &defaultParams.baseConfig;
}
