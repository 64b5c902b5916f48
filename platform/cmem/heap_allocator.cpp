/*
 * Hands out granule-multiple ranges of a heap by first fit in offset order. free_ and used_ map a
 * range's start offset to its length. allocate splits the first free range that fits, and release
 * merges a range back with the free neighbours touching it. Alignment applies to the physical
 * address physBase_ + offset, and map nodes move between the two maps.
 */
#include "heap_allocator.h"

#include <iterator>
#include <utility>

namespace kv::cmem {

namespace {

uint64_t alignUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

HeapAllocator::HeapAllocator(uint64_t physBase, size_t size) : physBase_(physBase)
{
    // Rounds down to whole granules; a heap smaller than one granule gets no free range, so every
    // allocate fails.
    const size_t usable = size / kGranule * kGranule;
    if (usable > 0) {
        free_.emplace(0, usable);
    }
}

std::optional<size_t> HeapAllocator::allocate(size_t size, size_t alignment)
{
    // Rejecting sizes within kGranule of SIZE_MAX keeps the round-up from overflowing. Alignment 0
    // passes the power-of-two test.
    if (size == 0 || size > SIZE_MAX - kGranule || (alignment & (alignment - 1)) != 0) {
        return std::nullopt;
    }
    // Alignments below the granule, 0 included, use the granule, so every start lies at least on a
    // granule boundary.
    const uint64_t step = alignment < kGranule ? kGranule : alignment;
    const uint64_t length = alignUp(size, kGranule);
    for (auto range = free_.begin(); range != free_.end(); ++range) {
        const uint64_t rangeStart = range->first;
        const uint64_t rangeEnd = rangeStart + range->second;
        // With physBase_ 0x100, a free range at 0x40 and step 0x200, alignUp(0x140, 0x200) is
        // 0x200. Start is then offset 0x100, leaving 0xC0 bytes free before it.
        const uint64_t start = alignUp(physBase_ + rangeStart, step) - physBase_;
        // Tests start >= rangeEnd first, so rangeEnd - start cannot underflow.
        if (start >= rangeEnd || rangeEnd - start < length) {
            continue;
        }
        const size_t offset = static_cast<size_t>(start);
        const size_t end = static_cast<size_t>(start + length);
        const size_t before = offset - static_cast<size_t>(rangeStart);
        const size_t after = static_cast<size_t>(rangeEnd) - end;
        // The range's own node becomes the allocation, so only the fragments can fail to allocate.
        auto node = free_.extract(range);
        bool beforeKept = false;
        try {
            if (before > 0) {
                free_.emplace(static_cast<size_t>(rangeStart), before);
                beforeKept = true;
            }
            if (after > 0) {
                free_.emplace(end, after);
            }
        } catch (...) {
            if (beforeKept) {
                free_.erase(static_cast<size_t>(rangeStart));
            }
            free_.insert(std::move(node));
            throw;
        }
        // The used entry records the aligned start, so freeing needs exactly the returned offset.
        node.key() = offset;
        node.mapped() = end - offset;
        used_.insert(std::move(node));
        return offset;
    }
    return std::nullopt;
}

bool HeapAllocator::holds(size_t offset) const
{
    // True only for an allocation's start offset.
    return used_.contains(offset);
}

// Returns false, changing nothing, for an offset that is not an allocation's start.
bool HeapAllocator::release(size_t offset)
{
    const auto allocation = used_.find(offset);
    if (allocation == used_.end()) {
        return false;
    }
    // The allocation's node becomes the free range, so freeing never needs memory.
    auto node = used_.extract(allocation);
    size_t start = node.key();
    size_t length = node.mapped();

    // Example: with free {0:64, 128:64}, releasing 64 of length 64 absorbs 128:64 because 64+64 is
    // 128. It then absorbs 0:64 because 0+64 is 64, leaving one range 0:192.
    auto next = free_.lower_bound(start);
    if (next != free_.end() && next->first == start + length) {
        length += next->second;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        const auto previous = std::prev(next);
        if (previous->first + previous->second == start) {
            start = previous->first;
            length += previous->second;
            free_.erase(previous);
        }
    }
    node.key() = start;
    node.mapped() = length;
    free_.insert(std::move(node));
    return true;
}

} // namespace kv::cmem
