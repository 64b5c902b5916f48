// ADDRSPACE manager: makes physical address ranges reachable for a codec. Each range is mapped
// page-aligned and the codec gets the address of its first byte in the window; with
// ADDRSPACE_noTranslation the codec gets the physical address itself.
#include <cstdint>

#include "board.h"
#include "handle_memory.h"
#include "iresman_addrspace.h"
#include "manager_support.h"
#include "trace_mask.h"

namespace {

using namespace kv::rman;

constexpr std::uint64_t kPageSize = 4096;

constinit kv::gt::TraceMask trace("kv.fc.ires.addrspace");

struct AddrSpaceHandle {
    IRES_ADDRSPACE_Obj obj;
    void *window; // null when the range is not mapped
    UInt32 windowSize;
};

constinit HandleMemory memory;

IRESMAN_AddrSpaceParams defaultParams = {{static_cast<Int32>(sizeof(IRESMAN_Params)), nullptr, nullptr}};
IRES_ProtocolRevision revision = {IRES_ADDRSPACE_PROTOCOLREVISION_MAJOR, IRES_ADDRSPACE_PROTOCOLREVISION_SOURCE,
                                  IRES_ADDRSPACE_PROTOCOLREVISION_RADIUS};

// The whole range lies inside the 32-bit physical address space and is not empty.
bool rangeValid(const IRES_ADDRSPACE_ProtocolArgs &args)
{
    // Adds in 64 bits so the end cannot wrap. For example, addr 0xFFFFF000 with len 0x1000 ends
    // exactly at 2^32 and is accepted, while len 0x1001 is refused.
    return args.len != 0 && std::uint64_t{args.addr} + args.len <= std::uint64_t{UINT32_MAX} + 1;
}

IRES_Status mapRange(const IRES_ADDRSPACE_ProtocolArgs &args, AddrSpaceHandle &handle)
{
    if (ADDRSPACE_noTranslation) {
        handle.obj.addr = reinterpret_cast<void *>(static_cast<std::uintptr_t>(args.addr));
        return IRES_OK;
    }
    // Rounds the start down and the end up to whole pages; the mask works only because kPageSize
    // is a power of two. For example, addr 0x12345 with len 0x10 gives pageBase 0x12000 and end
    // 0x13000, a one-page window.
    const std::uint64_t pageBase = args.addr & ~(kPageSize - 1);
    const std::uint64_t end = (std::uint64_t{args.addr} + args.len + kPageSize - 1) & ~(kPageSize - 1);
    // A range covering the whole 32-bit space gives a window of 2^32 bytes, which a UInt32 size
    // cannot hold.
    if (end - pageBase > UINT32_MAX) {
        return IRES_ENORESOURCE;
    }
    handle.windowSize = static_cast<UInt32>(end - pageBase);
    handle.window = Board_mapRegisters(static_cast<UInt32>(pageBase), handle.windowSize);
    if (handle.window == nullptr) {
        return IRES_ENORESOURCE;
    }
    // Adds back the offset that rounding down removed; in the example that is 0x345 bytes into the
    // window.
    handle.obj.addr = static_cast<unsigned char *>(handle.window) + (args.addr - pageBase);
    return IRES_OK;
}

String protocolName()
{
    return IRES_ADDRSPACE_PROTOCOLNAME;
}

IRES_ProtocolRevision *protocolRevision()
{
    return &revision;
}

IRES_Status managerInit(IRESMAN_Params *initArgs)
{
    GT_trace(trace.get(), GT_ENTER, "ADDRSPACE_init> Enter (initArgs=%p)\n", static_cast<const void *>(initArgs));
    return memory.configure(initArgs);
}

IRES_Status managerExit()
{
    GT_trace(trace.get(), GT_ENTER, "ADDRSPACE_exit> Enter\n");
    memory.reset();
    return IRES_OK;
}

IRES_Handle managerGetHandle(IALG_Handle alg, IRES_ProtocolArgs *protocolArgs, Int scratchGroupId,
                             IRES_Status *status)
{
    GT_trace(trace.get(), GT_ENTER, "ADDRSPACE_getHandle> Enter (alg=%p, group=%d)\n", static_cast<const void *>(alg),
             scratchGroupId);
    const auto *args = protocolArgsAs<IRES_ADDRSPACE_ProtocolArgs>(protocolArgs);
    // The request is checked before any handle memory is taken, so a bad request allocates
    // nothing.
    if (args == nullptr || !rangeValid(*args)) {
        *status = IRES_EFAIL;
        return nullptr;
    }
    AddrSpaceHandle *handle = memory.create<AddrSpaceHandle>();
    if (handle == nullptr) {
        *status = IRES_ENOMEM;
        return nullptr;
    }
    *status = mapRange(*args, *handle);
    if (*status != IRES_OK) {
        GT_trace(trace.get(), GT_7CLASS, "ADDRSPACE_getHandle> cannot map 0x%x, %u bytes\n",
                 static_cast<unsigned>(args->addr), static_cast<unsigned>(args->len));
        // No unmap is needed here: mapRange fails either before mapping or because the mapping
        // itself returned null.
        memory.destroy(handle);
        return nullptr;
    }
    // Persistence and length are filled in only after a successful map; mapRange has already set
    // the codec's address.
    handle->obj.ires.persistent = isPersistent(args->base) ? 1 : 0;
    handle->obj.len = args->len;
    GT_trace(trace.get(), GT_2CLASS, "ADDRSPACE_getHandle> 0x%x, %u bytes at %p\n", static_cast<unsigned>(args->addr),
             static_cast<unsigned>(args->len), handle->obj.addr);
    return iresHandleOf(handle);
}

IRES_Status managerFreeHandle(IALG_Handle alg, IRES_Handle resource, IRES_ProtocolArgs *, Int scratchGroupId)
{
    GT_trace(trace.get(), GT_ENTER, "ADDRSPACE_freeHandle> Enter (alg=%p, group=%d)\n",
             static_cast<const void *>(alg), scratchGroupId);
    if (resource == nullptr) {
        return IRES_ENOTFOUND;
    }
    AddrSpaceHandle *handle = handleOf<AddrSpaceHandle>(resource);
    // Releases the page-aligned window and size that mapRange recorded, not obj.addr, which may
    // point past the window's start. A handle made with ADDRSPACE_noTranslation has no window of
    // its own to release.
    if (handle->window != nullptr) {
        Board_unmapRegisters(handle->window, handle->windowSize);
    }
    memory.destroy(handle);
    return IRES_OK;
}

} // namespace

// Aggregate initialisation: the functions must appear in the same order as the fields of
// IRESMAN_Fxns.
IRESMAN_Fxns IRESMAN_ADDRSPACE = {protocolName, protocolRevision, managerInit, managerExit, managerGetHandle,
                                  managerFreeHandle};

IRESMAN_Fxns *ADDRSPACE_getIresmanFxns(void)
{
    return &IRESMAN_ADDRSPACE;
}

IRESMAN_Params *ADDRSPACE_getDefaultParams(void)
{
    // Hands out the baseConfig member of the single static defaultParams, so every caller gets the
    // same object.
    return &defaultParams.baseConfig;
}
