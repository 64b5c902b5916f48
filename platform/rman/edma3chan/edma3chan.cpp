// EDMA3CHAN manager: channels, PaRAM sets and transfer completion codes of one EDMA3 channel
// controller, recorded in an allocation table under the key base + 2 with room for
// kv_fc_edma3_EDMA3_MAXEDMAREQUESTS requests. A group's scratch requests share what it holds.
#include "iresman_edma3chan.h"
#include "trace_mask.h"
#include "unit_manager.h"

namespace {

using namespace kv::rman;

// Indexes of the three kinds of units. The order must match the units array in managerInit and the
// wanted array in managerGetHandle, since granted is read back by these values.
enum Kind : UInt32 { kChannel, kPaRam, kTcc };

constinit kv::gt::TraceMask trace("kv.fc.ires.edma3chan");

// What a grant hands out: the protocol object, filled from the granted ranges, together with the
// ticket that records where the grant's record lies in the allocation table.
struct Edma3ChanHandle {
    IRES_EDMA3CHAN_Obj obj;
    GrantTicket ticket;
};

constinit UnitManager manager;

// The size field carries sizeof(IRESMAN_Params), and the two other fields start null.
IRESMAN_Edma3ChanParams defaultParams = {{static_cast<Int32>(sizeof(IRESMAN_Params)), nullptr, nullptr}};
IRES_ProtocolRevision revision = {IRES_EDMA3CHAN_PROTOCOLREVISION_MAJOR, IRES_EDMA3CHAN_PROTOCOLREVISION_SOURCE,
                                  IRES_EDMA3CHAN_PROTOCOLREVISION_RADIUS};

String protocolName()
{
    return IRES_EDMA3CHAN_PROTOCOLNAME;
}

IRES_ProtocolRevision *protocolRevision()
{
    return &revision;
}

IRES_Status managerInit(IRESMAN_Params *initArgs)
{
    GT_trace(trace.get(), GT_ENTER, "EDMA3CHAN_init> Enter (initArgs=%p)\n", static_cast<const void *>(initArgs));
    // A table needs room for at least one request, so a zero or negative setting fails before
    // anything is started.
    if (kv_fc_edma3_EDMA3_MAXEDMAREQUESTS <= 0) {
        GT_trace(trace.get(), GT_7CLASS, "EDMA3CHAN_init> no room for requests configured\n");
        return IRES_EFAIL;
    }
    const UInt32 key = _EDMA3_ipcKeyBase + 2;
    const UInt32 units[] = {IRES_EDMA3CHAN_NUMCHANNELS, IRES_EDMA3CHAN_NUMPARAMS, IRES_EDMA3CHAN_NUMTCCS};
    // There is one kind per entry of units, in Kind order (channels, PaRAM sets, then TCCs), and
    // the configured request count becomes the table's capacity.
    const GrantShape shape{units, static_cast<UInt32>(kv_fc_edma3_EDMA3_MAXEDMAREQUESTS)};
    const IRES_Status status = manager.start(initArgs, {&key, 1}, shape, trace.get());
    GT_trace(trace.get(), GT_2CLASS, "EDMA3CHAN_init> controller %u, room for %d requests, status %d\n",
             kv_fc_edma3_EDMA3_physicalId, kv_fc_edma3_EDMA3_MAXEDMAREQUESTS, static_cast<int>(status));
    return status;
}

IRES_Status managerExit()
{
    GT_trace(trace.get(), GT_ENTER, "EDMA3CHAN_exit> Enter\n");
    manager.stop();
    return IRES_OK;
}

IRES_Handle managerGetHandle(IALG_Handle alg, IRES_ProtocolArgs *protocolArgs, Int scratchGroupId,
                             IRES_Status *status)
{
    GT_trace(trace.get(), GT_ENTER, "EDMA3CHAN_getHandle> Enter (alg=%p, group=%d)\n", static_cast<const void *>(alg),
             scratchGroupId);
    const auto *args = protocolArgsAs<IRES_EDMA3CHAN_ProtocolArgs>(protocolArgs);
    // The arguments are read as EDMA3CHAN protocol arguments; when they cannot be, the call fails
    // with IRES_EFAIL and no grant is attempted.
    if (args == nullptr) {
        *status = IRES_EFAIL;
        return nullptr;
    }
    // Every kind asks for kAnyUnit, so the table chooses each first unit and only the counts come
    // from the codec's arguments.
    const UnitRequest wanted[] = {{kAnyUnit, args->numChannels}, {kAnyUnit, args->numPaRams}, {kAnyUnit, args->numTccs}};
    GrantRange granted[kGrantMaxKinds];
    Edma3ChanHandle *handle = manager.grant<Edma3ChanHandle>(args->base, scratchGroupId, wanted, granted, status);
    // On refusal the trace reports the status that grant left in *status, which is also what the
    // caller gets back.
    if (handle == nullptr) {
        GT_trace(trace.get(), GT_7CLASS, "EDMA3CHAN_getHandle> group %d refused, status %d\n", scratchGroupId,
                 static_cast<int>(*status));
        return nullptr;
    }
    IRES_EDMA3CHAN_Obj &obj = handle->obj;
    obj.controllerId = kv_fc_edma3_EDMA3_physicalId;
    // granted is indexed by Kind, so each first and count pair comes from the range found for that
    // kind.
    obj.firstChannel = granted[kChannel].first;
    obj.numChannels = granted[kChannel].count;
    obj.firstPaRam = granted[kPaRam].first;
    obj.numPaRams = granted[kPaRam].count;
    obj.firstTcc = granted[kTcc].first;
    obj.numTccs = granted[kTcc].count;
    GT_trace(trace.get(), GT_2CLASS, "EDMA3CHAN_getHandle> channels %u+%u, PaRAM sets %u+%u, TCCs %u+%u to group %d\n",
             static_cast<unsigned>(obj.firstChannel), static_cast<unsigned>(obj.numChannels),
             static_cast<unsigned>(obj.firstPaRam), static_cast<unsigned>(obj.numPaRams),
             static_cast<unsigned>(obj.firstTcc), static_cast<unsigned>(obj.numTccs), scratchGroupId);
    return iresHandleOf(handle);
}

IRES_Status managerFreeHandle(IALG_Handle alg, IRES_Handle handle, IRES_ProtocolArgs *, Int scratchGroupId)
{
    GT_trace(trace.get(), GT_ENTER, "EDMA3CHAN_freeHandle> Enter (alg=%p, group=%d)\n",
             static_cast<const void *>(alg), scratchGroupId);
    // Release goes by the handle alone; the protocol arguments play no part.
    return manager.release<Edma3ChanHandle>(handle);
}

} // namespace

// The entries are positional, so their order must follow the field order of IRESMAN_Fxns.
IRESMAN_Fxns IRESMAN_EDMA3CHAN = {protocolName, protocolRevision, managerInit, managerExit, managerGetHandle,
                                  managerFreeHandle};

IRESMAN_Fxns *EDMA3CHAN_getIresmanFxns(void)
{
    return &IRESMAN_EDMA3CHAN;
}

IRESMAN_Params *EDMA3CHAN_getDefaultParams(void)
{
    // Callers receive the base part of the defaults, whose size field was set above.
    return &defaultParams.baseConfig;
}
