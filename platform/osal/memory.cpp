// Memory module: opens the contiguous-memory allocator for the runtime, hands out contiguous
// buffers and translates buffer addresses, remembering the most recent buffers.
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>

#include "cmem.h"
#include "osal_memory.h"
#include "trace_mask.h"
#include "runtime.h"

namespace {

// A virtual range [start, start + size) and the physical address of start.
struct ContigBuf {
    std::uintptr_t start;
    UInt32 size;
    UInt32 phys;

    // Half-open ranges: with start 0x1000 and size 0x100, from 0x10FF with length 1 overlaps, from
    // 0x1100 does not.
    bool overlaps(std::uintptr_t from, UInt32 length) const { return from < start + size && start < from + length; }
    // Unsigned subtraction: an address below start wraps to a huge value and fails, so one compare
    // tests both ends.
    bool holds(std::uintptr_t address) const { return address - start < size; }
};

constinit kv::gt::TraceMask memoryTrace{"OM"};
std::mutex listLock;
// Kept at most Memory_maxCbListSize long; the oldest entries are dropped first.
std::deque<ContigBuf> remembered; // oldest first

CMEM_AllocParams contigParams(UInt32 align)
{
    return CMEM_AllocParams{CMEM_HEAP, CMEM_NONCACHED, align};
}

std::uintptr_t address(const void *addr)
{
    return reinterpret_cast<std::uintptr_t>(addr);
}

// The caller holds listLock.
void forgetLocked(std::uintptr_t start, UInt32 size)
{
    std::erase_if(remembered, [start, size](const ContigBuf &buf) { return buf.overlaps(start, size); });
}

bool remember(const ContigBuf &buf)
{
    std::lock_guard guard(listLock);
    // Overlapping entries go first, so a range is never remembered twice with different physical
    // addresses; this happens even when the limit then refuses the new entry.
    forgetLocked(buf.start, buf.size);
    const Int32 limit = Memory_maxCbListSize;
    if (limit <= 0) {
        return false;
    }
    try {
        remembered.push_back(buf);
    } catch (const std::bad_alloc &) {
        GT_trace(memoryTrace.get(), GT_6CLASS, "Memory> out of memory: buffer at 0x%lx not remembered\n",
                 static_cast<unsigned long>(buf.start));
        return false;
    }
    // With a limit of 2 and a third entry pushed, the oldest one is dropped.
    while (remembered.size() > static_cast<size_t>(limit)) {
        remembered.pop_front();
    }
    return true;
}

bool lookUp(std::uintptr_t start, UInt32 size, UInt32 &phys, Bool &contiguous)
{
    std::lock_guard guard(listLock);
    // Newest first, so the most recent entry holding the address decides.
    for (auto buf = remembered.rbegin(); buf != remembered.rend(); ++buf) {
        if (buf->holds(start)) {
            const auto offset = static_cast<UInt32>(start - buf->start);
            phys = buf->phys + offset;
            // holds() keeps offset below buf->size, so the subtraction cannot wrap: with size
            // 0x100, offset 0xF0 and a request of 0x20 bytes, 0x20 > 0x10 and the range is not
            // contiguous.
            contiguous = size <= buf->size - offset ? TRUE : FALSE;
            return true;
        }
    }
    return false;
}

void closeAllocator()
{
    GT_trace(memoryTrace.get(), GT_ENTER, "Memory_exit> enter\n");
    CMEM_exit();
}

} // namespace

extern "C" {

void Memory_init(void)
{
    static std::once_flag started;
    std::call_once(started, [] {
        GT_trace(memoryTrace.get(), GT_ENTER, "Memory_init> enter\n");
        // A failed open is only traced; later calls still go to the allocator.
        if (CMEM_init() != 0) {
            GT_trace(memoryTrace.get(), GT_7CLASS, "Memory_init> the contiguous-memory allocator does not open\n");
        } else if (!Global_atexit(closeAllocator)) {
            GT_trace(memoryTrace.get(), GT_6CLASS, "Memory_init> no exit handler: the allocator stays open\n");
        }
        GT_trace(memoryTrace.get(), GT_ENTER, "Memory_init> return\n");
    });
}

void *Memory_contigAlloc(UInt32 size, UInt32 align)
{
    GT_trace(memoryTrace.get(), GT_ENTER, "Memory_contigAlloc> enter (size %u, align %u)\n", size, align);
    CMEM_AllocParams params = contigParams(align);
    void *addr = CMEM_alloc(size, &params);
    if (addr == nullptr) {
        GT_trace(memoryTrace.get(), GT_7CLASS, "Memory_contigAlloc> no room for %u bytes\n", size);
    } else {
        // The result of remember is not checked: a buffer that is not remembered is still
        // returned.
        remember(ContigBuf{address(addr), size, CMEM_getPhys(addr)});
    }
    GT_trace(memoryTrace.get(), GT_ENTER, "Memory_contigAlloc> return (%p)\n", addr);
    return addr;
}

Bool Memory_contigFree(void *addr, UInt32 size)
{
    GT_trace(memoryTrace.get(), GT_ENTER, "Memory_contigFree> enter (%p, size %u)\n", addr, size);
    // Forgotten before the free, so a later lookup of a reused address cannot find the old
    // physical address.
    Memory_unregisterContigBuf(addr, size);
    CMEM_AllocParams params = contigParams(0);
    return CMEM_free(addr, &params) == 0 ? TRUE : FALSE;
}

Bool Memory_registerContigBuf(const void *addr, UInt32 size, UInt32 physicalAddress)
{
    if (addr == nullptr || size == 0) {
        return FALSE;
    }
    return remember(ContigBuf{address(addr), size, physicalAddress}) ? TRUE : FALSE;
}

void Memory_unregisterContigBuf(const void *addr, UInt32 size)
{
    std::lock_guard guard(listLock);
    // A size of 0 counts as one byte, so the range still overlaps the entry that holds addr.
    forgetLocked(address(addr), size == 0 ? 1 : size);
}

UInt32 Memory_getBufferPhysicalAddress(const void *addr, UInt32 size, Bool *isContiguous)
{
    const UInt32 length = size == 0 ? 1 : size;
    UInt32 phys = 0;
    Bool contiguous = FALSE;
    // Otherwise the physical addresses of the first and last byte are compared: length 0x2000 at
    // 0x80000000 counts as contiguous when the last byte maps to 0x80001FFF. A physical address of
    // 0 counts as unknown.
    if (!lookUp(address(addr), length, phys, contiguous)) {
        auto *bytes = static_cast<unsigned char *>(const_cast<void *>(addr));
        phys = CMEM_getPhys(bytes);
        if (phys != 0) {
            const UInt32 last = CMEM_getPhys(bytes + (length - 1));
            contiguous = last == phys + (length - 1) ? TRUE : FALSE;
        }
        // Only contiguous ranges are remembered; 0 is returned for an unknown address.
        if (contiguous) {
            remember(ContigBuf{address(addr), length, phys});
        }
    }
    if (isContiguous != nullptr) {
        *isContiguous = contiguous;
    }
    GT_trace(memoryTrace.get(), GT_1CLASS, "Memory_getBufferPhysicalAddress> %p: 0x%x%s\n", addr, phys,
             contiguous ? "" : " (not contiguous)");
    return phys;
}

} // extern "C"
