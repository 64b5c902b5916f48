// The contiguous-memory allocator: opened by the first CMEM_init of the process from the layout in
// CMEM_LAYOUT, closed by the CMEM_exit that brings the count back to zero. One lock guards it all.
#include "cmem.h"

#include "board.h"
#include "cmem_error.h"
#include "contiguous_block.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

using kv::cmem::ContiguousBlock;
using kv::cmem::reportError;

extern "C" {
// Used whenever a caller passes null params: a non-cached pool buffer with alignment 0.
CMEM_AllocParams CMEM_DEFAULTPARAMS = {CMEM_POOL, CMEM_NONCACHED, 0};
}

namespace {

struct Allocator {
    // One slot per board block, indexed by block id.
    std::array<std::unique_ptr<ContiguousBlock>, BOARD_MAX_BLOCKS> blocks; // null: the layout has no such block
};

constinit std::mutex cmemLock;
constinit int openCount = 0;
// Owned raw pointer: created by the first successful CMEM_init and deleted by the CMEM_exit that
// drops openCount to zero.
constinit Allocator *allocator = nullptr; // set while openCount > 0

const CMEM_AllocParams &paramsOrDefault(const CMEM_AllocParams *params)
{
    return params != nullptr ? *params : CMEM_DEFAULTPARAMS;
}

bool knownType(Int32 type)
{
    return type == CMEM_HEAP || type == CMEM_POOL;
}

// Called with cmemLock held. It refuses any operation between the last CMEM_exit and the next
// CMEM_init.
bool requireOpen(const char *operation)
{
    if (allocator == nullptr) {
        reportError("%s: the allocator is not open; call CMEM_init first", operation);
        return false;
    }
    return true;
}

// The last layout value refused: several parts of the platform open the allocator in turn, and one bad
// value is reported once.
std::string refusedLayout;

// Parses the layout, then reserves each block that has bytes. Any failure returns null, and the
// unique_ptr's destruction releases the blocks already reserved.
std::unique_ptr<Allocator> openAllocator()
{
    const char *text = std::getenv("CMEM_LAYOUT");
    if (text != nullptr && *text == '\0') {
        text = nullptr; // set but empty counts as unset
    }
    Board_Layout layout;
    char reason[160];
    if (Board_parseLayout(text, &layout, reason, sizeof reason) != 0) {
        if (refusedLayout != text) {
            reportError("bad CMEM_LAYOUT: %s", reason);
            refusedLayout = text;
        }
        return nullptr;
    }
    auto opened = std::make_unique<Allocator>();
    for (int blockid = 0; blockid < BOARD_MAX_BLOCKS; ++blockid) {
        const Board_BlockLayout &block = layout.blocks[blockid];
        // Blocks of zero bytes stay null; allocations in them fail with the no-space report.
        if (Board_blockBytes(&block) == 0) {
            continue;
        }
        opened->blocks[blockid] = ContiguousBlock::reserve(blockid, block);
        if (opened->blocks[blockid] == nullptr) {
            reportError("cannot reserve %llu bytes of board memory for block %d",
                        static_cast<unsigned long long>(Board_blockBytes(&block)), blockid);
            return nullptr;
        }
    }
    return opened;
}

struct Located {
    ContiguousBlock *block;
    size_t offset;
};

// Finds the block whose reserved range holds ptr, and ptr's offset in it; nullopt for an address
// in no block. Needs the lock and an open allocator.
std::optional<Located> locate(const void *ptr)
{
    for (const auto &block : allocator->blocks) {
        if (block == nullptr) {
            continue;
        }
        if (const std::optional<size_t> offset = block->offsetOf(ptr)) {
            return Located{block.get(), *offset};
        }
    }
    return std::nullopt;
}

// A buffer on its way to the caller: the leak checker reads it from now until it is freed.
void *handOut(unsigned char *buffer, size_t size)
{
    // Registered with the board before the caller sees the pointer; freeLocked unregisters it.
    Board_bufferLive(buffer, size);
    return buffer;
}

void *allocateLocked(int blockid, size_t size, const CMEM_AllocParams &params)
{
    // Checks run in order, block id, type, then size, so only the first wrong argument is
    // reported.
    if (blockid < 0 || blockid >= BOARD_MAX_BLOCKS) {
        reportError("CMEM_alloc: there is no block %d", blockid);
        return nullptr;
    }
    if (!knownType(params.type)) {
        reportError("CMEM_alloc: unknown allocation type 0x%x", static_cast<unsigned>(params.type));
        return nullptr;
    }
    if (size == 0) {
        reportError("CMEM_alloc: a buffer of 0 bytes was requested");
        return nullptr;
    }
    ContiguousBlock *block = allocator->blocks[blockid].get();
    if (params.type == CMEM_HEAP) {
        // An alignment of 0 passes this test; HeapAllocator then aligns to its granule.
        if ((params.alignment & (params.alignment - 1)) != 0) {
            reportError("CMEM_alloc: alignment %u is not a power of two", params.alignment);
            return nullptr;
        }
        // A block missing from the layout reports the same as a full heap.
        const std::optional<size_t> offset = block != nullptr ? block->heap().allocate(size, params.alignment)
                                                              : std::nullopt;
        if (!offset) {
            reportError("CMEM_alloc: the heap of block %d has no %zu bytes free at alignment %u", blockid, size,
                        params.alignment);
            return nullptr;
        }
        return handOut(block->address(*offset), size);
    }
    // Pool requests ignore params.alignment.
    const std::optional<size_t> offset = block != nullptr ? block->pools().allocate(size) : std::nullopt;
    if (!offset) {
        reportError("CMEM_alloc: block %d has no free pool buffer of %zu bytes", blockid, size);
        return nullptr;
    }
    return handOut(block->address(*offset), size);
}

// Rejects with -1, changing nothing, an address outside every block or not recognized as a live
// buffer; the heap recognizes only an allocation's start offset.
int freeLocked(void *ptr, const CMEM_AllocParams &params)
{
    if (!knownType(params.type)) {
        reportError("CMEM_free: unknown allocation type 0x%x", static_cast<unsigned>(params.type));
        return -1;
    }
    const std::optional<Located> found = locate(ptr);
    const bool inHeap = found && found->block->heap().holds(found->offset);
    const bool inPool = found && found->block->pools().holds(found->offset);
    if (!inHeap && !inPool) {
        reportError("CMEM_free: %p is not a buffer that the allocator handed out", ptr);
        return -1;
    }
    // The caller's type must match where the buffer lives. A mismatch returns -1 and leaves the
    // buffer allocated.
    if (inHeap && params.type != CMEM_HEAP) {
        reportError("CMEM_free: %p was allocated from the heap, not from a pool", ptr);
        return -1;
    }
    if (inPool && params.type != CMEM_POOL) {
        reportError("CMEM_free: %p is a pool buffer, not a heap buffer", ptr);
        return -1;
    }
    if (inHeap) {
        found->block->heap().release(found->offset);
    } else {
        found->block->pools().release(found->offset);
    }
    // Unregisters with the board only after the block has taken the buffer back.
    Board_bufferFreed(ptr);
    return 0;
}

} // namespace

// Reference-counted open: only the first call reads CMEM_LAYOUT and reserves memory, and later
// calls just count. A failed first open leaves openCount at 0, so the next call tries again.
extern "C" int CMEM_init(void)
{
    std::lock_guard guard(cmemLock);
    if (openCount == 0) {
        try {
            // bad_alloc from host allocations while opening is reported and treated as a failed
            // open.
            allocator = openAllocator().release();
        } catch (const std::bad_alloc &) {
            reportError("CMEM_init: out of host memory");
        }
        if (allocator == nullptr) {
            return -1;
        }
    }
    ++openCount;
    return 0;
}

// Each successful CMEM_init needs one CMEM_exit. The last one deletes the allocator and releases
// every block's board memory, so pointers still held become invalid.
extern "C" int CMEM_exit(void)
{
    std::lock_guard guard(cmemLock);
    if (openCount == 0) {
        reportError("CMEM_exit: called more often than CMEM_init");
        return -1;
    }
    if (--openCount == 0) {
        delete allocator;
        allocator = nullptr;
    }
    return 0;
}

// Always allocates from block 0.
extern "C" void *CMEM_alloc(size_t size, CMEM_AllocParams *params)
{
    return CMEM_alloc2(0, size, params);
}

// The lock serializes every allocator call across threads. bad_alloc from host bookkeeping becomes
// a null return.
extern "C" void *CMEM_alloc2(int blockid, size_t size, CMEM_AllocParams *params)
{
    std::lock_guard guard(cmemLock);
    if (!requireOpen("CMEM_alloc")) {
        return nullptr;
    }
    try {
        return allocateLocked(blockid, size, paramsOrDefault(params));
    } catch (const std::bad_alloc &) {
        reportError("CMEM_alloc: out of host memory");
        return nullptr;
    }
}

// Returns 0 on success and -1 with a report otherwise. Null params mean the pool type, so freeing
// a heap buffer needs params with CMEM_HEAP.
extern "C" int CMEM_free(void *ptr, CMEM_AllocParams *params)
{
    std::lock_guard guard(cmemLock);
    if (!requireOpen("CMEM_free")) {
        return -1;
    }
    try {
        return freeLocked(ptr, paramsOrDefault(params));
    } catch (const std::bad_alloc &) {
        reportError("CMEM_free: out of host memory");
        return -1;
    }
}

// Translates any address inside a reserved block, not only buffer starts. A block at physical
// 0x80000000 maps virt + 0x100 to 0x80000100. Returns 0 outside every block or when the allocator
// is closed.
extern "C" UInt32 CMEM_getPhys(void *ptr)
{
    std::lock_guard guard(cmemLock);
    if (!requireOpen("CMEM_getPhys")) {
        return 0;
    }
    const std::optional<Located> found = locate(ptr);
    return found ? found->block->physAt(found->offset) : 0;
}
