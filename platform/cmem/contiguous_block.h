// One block of board memory as the allocator sees it: its reserved memory, the heap at its start
// and the pool buffers behind the heap.
#ifndef KV_CMEM_CONTIGUOUS_BLOCK_H
#define KV_CMEM_CONTIGUOUS_BLOCK_H

#include "board.h"
#include "heap_allocator.h"
#include "pool_allocator.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace kv::cmem {

class ContiguousBlock {
public:
    // Reserves the memory of a block of this layout; null when the board refuses it.
    static std::unique_ptr<ContiguousBlock> reserve(int blockid, const Board_BlockLayout &layout);
    ~ContiguousBlock();
    ContiguousBlock(const ContiguousBlock &) = delete;
    ContiguousBlock &operator=(const ContiguousBlock &) = delete;

    HeapAllocator &heap() { return heap_; }
    PoolAllocator &pools() { return pools_; }

    unsigned char *address(size_t offset) const { return memory_.virt + offset; }
    // The offset of an address inside the block; nullopt outside.
    std::optional<size_t> offsetOf(const void *address) const;
    UInt32 physAt(size_t offset) const { return memory_.phys + static_cast<UInt32>(offset); }

private:
    ContiguousBlock(const Board_Memory &memory, const Board_BlockLayout &layout);

    Board_Memory memory_;
    HeapAllocator heap_;
    PoolAllocator pools_;
};

} // namespace kv::cmem

#endif
