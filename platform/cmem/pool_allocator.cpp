/*
 * Hands out the pool buffers of one block by their offsets. The constructor places every buffer of
 * every pool end to end from firstOffset, so buffers_ is in ascending offset order. inUseAt's
 * binary search relies on that order. allocate finds the best fit by a linear scan. holds and
 * release both go through inUseAt, which matches only a buffer that starts exactly at the offset
 * and is in use.
 */
#include "pool_allocator.h"

#include <algorithm>

namespace kv::cmem {

PoolAllocator::PoolAllocator(const Board_BlockLayout &layout, size_t firstOffset)
{
    size_t offset = firstOffset;
    // Pools past BOARD_MAX_POOLS are skipped even when numPools counts more.
    for (Int pool = 0; pool < layout.numPools && pool < BOARD_MAX_POOLS; ++pool) {
        const size_t size = layout.pools[pool].size;
        // Rounds each buffer up to whole board pages: with a 4096-byte page, a size of 5000 gives
        // a stride of 8192.
        const size_t stride = (size + BOARD_PAGE_SIZE - 1) / BOARD_PAGE_SIZE * BOARD_PAGE_SIZE;
        for (UInt32 i = 0; i < layout.pools[pool].count; ++i) {
            buffers_.push_back(Buffer{offset, size, false});
            offset += stride;
        }
    }
}

std::optional<size_t> PoolAllocator::allocate(size_t size)
{
    Buffer *best = nullptr;
    for (Buffer &buffer : buffers_) {
        // The strict comparison keeps the earliest buffer among equal sizes.
        if (!buffer.inUse && buffer.size >= size && (best == nullptr || buffer.size < best->size)) {
            best = &buffer;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    best->inUse = true;
    return best->offset;
}

std::vector<PoolAllocator::Buffer>::const_iterator PoolAllocator::inUseAt(size_t offset) const
{
    const auto buffer = std::lower_bound(buffers_.begin(), buffers_.end(), offset,
                                         [](const Buffer &b, size_t value) { return b.offset < value; });
    return buffer != buffers_.end() && buffer->offset == offset && buffer->inUse ? buffer : buffers_.end();
}

bool PoolAllocator::holds(size_t offset) const
{
    return inUseAt(offset) != buffers_.end();
}

bool PoolAllocator::release(size_t offset)
{
    const auto buffer = inUseAt(offset);
    if (buffer == buffers_.end()) {
        return false;
    }
    // Turns the const iterator into an index so the flag can be written through the non-const
    // vector.
    buffers_[static_cast<size_t>(buffer - buffers_.begin())].inUse = false;
    return true;
}

} // namespace kv::cmem
