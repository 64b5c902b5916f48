// VICP2 manager: the imaging coprocessor and units of its buffer memory. Persistent grants are kept
// under the key base + 2 with the manager's lock, scratch grants by the scratch resource manager
// under + 3, where a group's scratch units are lent to its further scratch requests.
#include "board.h"
#include "iresman_vicp2.h"
#include "trace_mask.h"
#include "unit_manager.h"

namespace {

using namespace kv::rman;

// Passed as the grant shape's capacity, next to the unit count of each kind.
constexpr UInt32 kGrantCapacity = 64;
// Buffer units offered for each board variant; bufferUnits picks one of the two.
constexpr UInt32 kBufferUnitsKv3 = 250;
constexpr UInt32 kBufferUnitsOther = 68;
// Indexes of the two unit kinds; the order must match units in managerInit, wanted in
// managerGetHandle and the granted array read after a grant.
enum Kind : UInt32 { kCoprocessor, kBuffer };

constinit kv::gt::TraceMask trace("kv.fc.ires.vicp2");

// obj comes first because UnitManager::grant needs a handle record that begins with the protocol
// object; ticket is what release hands back to the grant tables.
struct Vicp2Handle {
    IRES_VICP2_Obj obj;
    GrantTicket ticket;
};

struct Manager {
    UnitManager units;
    // Mapped once in managerInit and copied into every handle; null while the manager is not
    // started.
    void *configRegisters = nullptr;
};
constinit Manager manager;

// Only the size of the base record is set, and both allocation functions are null, so a caller
// must supply them before registering.
IRESMAN_VicpParams defaultParams = {{static_cast<Int32>(sizeof(IRESMAN_Params)), nullptr, nullptr}};
IRES_ProtocolRevision revision = {IRES_VICP2_PROTOCOLREVISION_MAJOR, IRES_VICP2_PROTOCOLREVISION_SOURCE,
                                  IRES_VICP2_PROTOCOLREVISION_RADIUS};

UInt32 bufferUnits()
{
    // 250 units only when _VICP2_kv3 is 1 and _VICP2_kv2 is 0; every other combination gets 68.
    return _VICP2_kv3 == 1 && _VICP2_kv2 == 0 ? kBufferUnitsKv3 : kBufferUnitsOther;
}

String protocolName()
{
    return IRES_VICP2_PROTOCOLNAME;
}

IRES_ProtocolRevision *protocolRevision()
{
    return &revision;
}

IRES_Status managerInit(IRESMAN_Params *initArgs)
{
    GT_trace(trace.get(), GT_ENTER, "VICP2_init> Enter (initArgs=%p)\n", static_cast<const void *>(initArgs));
    const UInt32 keyBase = static_cast<UInt32>(_VICP2_ipcKeyBase);
    // Two keys in the shared state: persistent grants at base + 2, the scratch resource manager's
    // table at base + 3.
    const UInt32 keys[] = {keyBase + 2, keyBase + 3};
    // One coprocessor unit and the variant's buffer units, in Kind order.
    const UInt32 units[] = {1, bufferUnits()};
    IRES_Status status = manager.units.start(initArgs, keys, GrantShape{units, kGrantCapacity}, trace.get());
    if (status != IRES_OK) {
        return status;
    }
    // The registers are mapped after the grant tables are attached; if mapping fails, stop
    // detaches them again, so a failed init leaves nothing attached.
    manager.configRegisters = Board_mapRegisters(_VICP2_imcopConfigBase, IRES_VICP2_CONFIGSIZE);
    if (manager.configRegisters == nullptr) {
        GT_trace(trace.get(), GT_7CLASS, "VICP2_init> cannot map the configuration registers at 0x%x\n",
                 static_cast<unsigned>(_VICP2_imcopConfigBase));
        manager.units.stop();
        return IRES_EFAIL;
    }
    GT_trace(trace.get(), GT_2CLASS, "VICP2_init> %u buffer units\n", static_cast<unsigned>(bufferUnits()));
    return IRES_OK;
}

IRES_Status managerExit()
{
    GT_trace(trace.get(), GT_ENTER, "VICP2_exit> Enter\n");
    // Unmaps first, then detaches and resets the handle memory; always reports IRES_OK.
    Board_unmapRegisters(manager.configRegisters, IRES_VICP2_CONFIGSIZE);
    manager.configRegisters = nullptr;
    manager.units.stop();
    return IRES_OK;
}

IRES_Handle managerGetHandle(IALG_Handle alg, IRES_ProtocolArgs *protocolArgs, Int scratchGroupId,
                             IRES_Status *status)
{
    GT_trace(trace.get(), GT_ENTER, "VICP2_getHandle> Enter (alg=%p, group=%d)\n", static_cast<const void *>(alg),
             scratchGroupId);
    // Args that are not this protocol's come back null and are refused with IRES_EFAIL before any
    // handle memory is taken.
    const auto *args = protocolArgsAs<IRES_VICP2_ProtocolArgs>(protocolArgs);
    if (args == nullptr) {
        *status = IRES_EFAIL;
        return nullptr;
    }
    // Asks for one coprocessor and the requested number of buffer units, each at any position; on
    // success granted holds the range given for each kind.
    const UnitRequest wanted[] = {{kAnyUnit, 1}, {kAnyUnit, args->numBufferUnits}};
    GrantRange granted[kGrantMaxKinds];
    // On refusal grant has already freed the handle memory and set status to IRES_ENOMEM or to the
    // grant tables' status.
    Vicp2Handle *handle = manager.units.grant<Vicp2Handle>(args->base, scratchGroupId, wanted, granted, status);
    if (handle == nullptr) {
        GT_trace(trace.get(), GT_7CLASS, "VICP2_getHandle> group %d refused, status %d\n", scratchGroupId,
                 static_cast<int>(*status));
        return nullptr;
    }
    // Every handle shares the one mapping of the configuration registers.
    handle->obj.configBaseAddress = manager.configRegisters;
    handle->obj.firstBufferUnit = granted[kBuffer].first;
    handle->obj.numBufferUnits = granted[kBuffer].count;
    GT_trace(trace.get(), GT_2CLASS, "VICP2_getHandle> coprocessor and buffer units %u+%u to group %d\n",
             static_cast<unsigned>(granted[kBuffer].first), static_cast<unsigned>(granted[kBuffer].count),
             scratchGroupId);
    return iresHandleOf(handle);
}

IRES_Status managerFreeHandle(IALG_Handle alg, IRES_Handle handle, IRES_ProtocolArgs *, Int scratchGroupId)
{
    GT_trace(trace.get(), GT_ENTER, "VICP2_freeHandle> Enter (alg=%p, group=%d)\n", static_cast<const void *>(alg),
             scratchGroupId);
    // The algorithm and group are only traced; a null handle returns IRES_ENOTFOUND.
    return manager.units.release<Vicp2Handle>(handle);
}

} // namespace

// Order: name, revision, init, exit, get handle, free handle.
IRESMAN_Fxns IRESMAN_VICP2 = {protocolName, protocolRevision, managerInit, managerExit, managerGetHandle,
                              managerFreeHandle};

IRESMAN_Fxns *VICP2_getIresmanFxns(void)
{
    return &IRESMAN_VICP2;
}

IRESMAN_Params *VICP2_getDefaultParams(void)
{
    // Hands out the base record inside defaultParams, whose size field covers only the base.
    return &defaultParams.baseConfig;
}
