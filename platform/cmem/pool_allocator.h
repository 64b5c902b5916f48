// The pool buffers of one block: fixed-size buffers laid out one after the other, each starting on
// a board page; a request takes the smallest free buffer that is large enough.
#ifndef KV_CMEM_POOL_ALLOCATOR_H
#define KV_CMEM_POOL_ALLOCATOR_H

#include "board.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace kv::cmem {

class PoolAllocator {
public:
    // The block's pools, their buffers placed from firstOffset on.
    PoolAllocator(const Board_BlockLayout &layout, size_t firstOffset);

    // The offset of the smallest free buffer of at least size bytes (the first of equal ones);
    // nullopt when there is none.
    std::optional<size_t> allocate(size_t size);
    // Whether a buffer in use starts at offset.
    bool holds(size_t offset) const;
    // Returns the buffer in use at offset; false when there is none.
    bool release(size_t offset);

private:
    struct Buffer {
        size_t offset;
        size_t size;
        bool inUse;
    };
    std::vector<Buffer>::const_iterator inUseAt(size_t offset) const;

    std::vector<Buffer> buffers_; // in offset order
};

} // namespace kv::cmem

#endif
