// First-fit allocator over the heap range of one block, in byte offsets from the block's start;
// alignments are of physical addresses. Freed ranges merge with free neighbours.
#ifndef KV_CMEM_HEAP_ALLOCATOR_H
#define KV_CMEM_HEAP_ALLOCATOR_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace kv::cmem {

class HeapAllocator {
public:
    // Every allocation starts at a multiple of this many bytes and is rounded up to it.
    static constexpr size_t kGranule = 32;

    // The heap holds the offsets [0, size) of a block whose first byte has physical address physBase.
    HeapAllocator(uint64_t physBase, size_t size);

    // The offset of size bytes whose physical address is a multiple of alignment (a power of two;
    // 0 for the granule); nullopt when no free range fits.
    std::optional<size_t> allocate(size_t size, size_t alignment);
    // Whether an allocation starts at offset.
    bool holds(size_t offset) const;
    // Frees the allocation at offset; false when none starts there.
    bool release(size_t offset);

private:
    uint64_t physBase_;
    std::map<size_t, size_t> free_; // offset -> length, no two adjacent
    std::map<size_t, size_t> used_; // offset -> length
};

} // namespace kv::cmem

#endif
