// MEMTCM manager: a buffer of TCM memory, taken from a pool of the contiguous-memory allocator when
// the manager starts, handed out in 512-byte units. Persistent grants are kept under the key base
// + 2 with the manager's lock, scratch grants by the scratch resource manager under + 3.
#include "cmem.h"
#include "iresman_memtcm.h"
#include "trace_mask.h"
#include "unit_manager.h"

namespace {

using namespace kv::rman;

// Number of grant slots each of the two shared tables is shaped with.
constexpr UInt32 kGrantCapacity = 64;

constinit kv::gt::TraceMask trace("kv.fc.ires.memtcm");

// obj comes first, so the record's address is also its IRES handle. ticket is what release returns
// to the unit tables.
struct MemTcmHandle {
    IRES_MEMTCM_Obj obj;
    GrantTicket ticket;
};

struct Manager {
    UnitManager units;
    // Start of the pool buffer; every grant is an offset into it. Null before init and after exit.
    unsigned char *buffer = nullptr;
    // The allocator stays open for the life of the process once the manager has opened it.
    bool cmemReferenceHeld = false;
};
constinit Manager manager;

// A pool allocation of non-cached memory. The same parameters are passed again when the buffer is
// freed.
CMEM_AllocParams poolParams = {CMEM_POOL, CMEM_NONCACHED, 0};

// Holds only the base record, with the allocation and free functions left null.
IRESMAN_MemTcmParams defaultParams = {{static_cast<Int32>(sizeof(IRESMAN_Params)), nullptr, nullptr}};
IRES_ProtocolRevision revision = {IRES_MEMTCM_PROTOCOLREVISION_MAJOR, IRES_MEMTCM_PROTOCOLREVISION_SOURCE,
                                  IRES_MEMTCM_PROTOCOLREVISION_RADIUS};

UInt32 unitsFor(UInt32 bytes)
{
    // Rounds up to whole units. With 512-byte units, 1000 bytes give 1 + 1 = 2 units, and 1024
    // bytes give exactly 2.
    return bytes / IRES_MEMTCM_UNITSIZE + (bytes % IRES_MEMTCM_UNITSIZE != 0 ? 1 : 0);
}

IRES_Status takeBuffer()
{
    // CMEM_init runs only on the first call; later inits reuse the allocator that is already open.
    if (!manager.cmemReferenceHeld) {
        if (CMEM_init() != 0) {
            GT_trace(trace.get(), GT_7CLASS, "MEMTCM_init> cannot open the contiguous-memory allocator\n");
            return IRES_EFAIL;
        }
        manager.cmemReferenceHeld = true;
    }
    // The block id and the byte size come from the configuration.
    manager.buffer = static_cast<unsigned char *>(CMEM_alloc2(static_cast<int>(MEMTCM_blockId), MEMTCM_size, &poolParams));
    if (manager.buffer == nullptr) {
        GT_trace(trace.get(), GT_7CLASS, "MEMTCM_init> no pool buffer of %u bytes in block %u\n",
                 static_cast<unsigned>(MEMTCM_size), static_cast<unsigned>(MEMTCM_blockId));
        // The allocator stays open even though the buffer could not be taken.
        return IRES_ENOMEM;
    }
    return IRES_OK;
}

void releaseBuffer()
{
    CMEM_free(manager.buffer, &poolParams);
    manager.buffer = nullptr;
}

String protocolName()
{
    return IRES_MEMTCM_PROTOCOLNAME;
}

IRES_ProtocolRevision *protocolRevision()
{
    return &revision;
}

IRES_Status managerInit(IRESMAN_Params *initArgs)
{
    GT_trace(trace.get(), GT_ENTER, "MEMTCM_init> Enter (initArgs=%p)\n", static_cast<const void *>(initArgs));
    // The buffer must be a non-zero whole number of units. With 512-byte units, 4096 bytes are 8
    // units and accepted, while 4000 bytes are refused.
    if (MEMTCM_size == 0 || MEMTCM_size % IRES_MEMTCM_UNITSIZE != 0) {
        GT_trace(trace.get(), GT_7CLASS, "MEMTCM_init> %u bytes are not whole units\n",
                 static_cast<unsigned>(MEMTCM_size));
        return IRES_EFAIL;
    }
    IRES_Status status = takeBuffer();
    if (status != IRES_OK) {
        return status;
    }
    // Two keys share one unit kind, whose count is the whole buffer in units.
    const UInt32 keys[] = {MEMTCM_ipcKeyBase + 2, MEMTCM_ipcKeyBase + 3};
    const UInt32 units[] = {MEMTCM_size / IRES_MEMTCM_UNITSIZE};
    status = manager.units.start(initArgs, keys, GrantShape{units, kGrantCapacity}, trace.get());
    if (status != IRES_OK) {
        // After a failed start the buffer is freed, so a later init can take it again.
        releaseBuffer();
        return status;
    }
    GT_trace(trace.get(), GT_2CLASS, "MEMTCM_init> %u units of %d bytes\n", static_cast<unsigned>(units[0]),
             IRES_MEMTCM_UNITSIZE);
    return IRES_OK;
}

IRES_Status managerExit()
{
    GT_trace(trace.get(), GT_ENTER, "MEMTCM_exit> Enter\n");
    // The unit tables stop before the buffer they describe is freed.
    manager.units.stop();
    releaseBuffer();
    return IRES_OK;
}

IRES_Handle managerGetHandle(IALG_Handle alg, IRES_ProtocolArgs *protocolArgs, Int scratchGroupId,
                             IRES_Status *status)
{
    GT_trace(trace.get(), GT_ENTER, "MEMTCM_getHandle> Enter (alg=%p, group=%d)\n", static_cast<const void *>(alg),
             scratchGroupId);
    const auto *args = protocolArgsAs<IRES_MEMTCM_ProtocolArgs>(protocolArgs);
    // A request for zero bytes is refused as a failure rather than granted zero units.
    if (args == nullptr || args->size == 0) {
        *status = IRES_EFAIL;
        return nullptr;
    }
    // The units may come from any position in the buffer; the byte count is rounded up to whole
    // units.
    const UnitRequest wanted = {kAnyUnit, unitsFor(args->size)};
    GrantRange granted[kGrantMaxKinds];
    MemTcmHandle *handle = manager.units.grant<MemTcmHandle>(args->base, scratchGroupId, {&wanted, 1}, granted, status);
    if (handle == nullptr) {
        GT_trace(trace.get(), GT_7CLASS, "MEMTCM_getHandle> %u bytes refused to group %d, status %d\n",
                 static_cast<unsigned>(args->size), scratchGroupId, static_cast<int>(*status));
        return nullptr;
    }
    // A grant is a range of units. With 512-byte units, first 3 and count 2 give an offset of 1536
    // and a size of 1024 bytes.
    const UInt32 offset = granted[0].first * IRES_MEMTCM_UNITSIZE;
    handle->obj.memAddr = manager.buffer + offset;
    // The buffer's physical start plus the same offset, so memAddr and physAddr name the same
    // bytes.
    handle->obj.physAddr = CMEM_getPhys(manager.buffer) + offset;
    // The granted size is in whole units and can exceed the bytes asked for: a request for 1000
    // bytes gets 1024 with 512-byte units.
    handle->obj.size = granted[0].count * IRES_MEMTCM_UNITSIZE;
    GT_trace(trace.get(), GT_2CLASS, "MEMTCM_getHandle> units %u+%u to group %d\n",
             static_cast<unsigned>(granted[0].first), static_cast<unsigned>(granted[0].count), scratchGroupId);
    return iresHandleOf(handle);
}

IRES_Status managerFreeHandle(IALG_Handle alg, IRES_Handle handle, IRES_ProtocolArgs *, Int scratchGroupId)
{
    GT_trace(trace.get(), GT_ENTER, "MEMTCM_freeHandle> Enter (alg=%p, group=%d)\n", static_cast<const void *>(alg),
             scratchGroupId);
    // UnitManager recovers the MemTcmHandle and gives back its units.
    return manager.units.release<MemTcmHandle>(handle);
}

} // namespace

IRESMAN_Fxns IRESMAN_MEMTCM = {protocolName, protocolRevision, managerInit, managerExit, managerGetHandle,
                               managerFreeHandle};

IRESMAN_Fxns *MEMTCM_getIresmanFxns(void)
{
    return &IRESMAN_MEMTCM;
}

IRESMAN_Params *MEMTCM_getDefaultParams(void)
{
    return &defaultParams.baseConfig;
}
