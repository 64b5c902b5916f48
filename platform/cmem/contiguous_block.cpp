/*
 * Reserves one block's board memory and places the heap at offset 0, heapSize bytes long, with the
 * pools behind it at the next page boundary. The block owns the reservation, releases it in its
 * destructor, and converts between addresses in it, offsets and physical addresses.
 */
#include "contiguous_block.h"

#include <cstdint>

namespace kv::cmem {

namespace {

size_t heapBytes(const Board_BlockLayout &layout)
{
    // For example, with a 4096-byte page a heapSize of 5000 gives 8192, so the pools start on a
    // page boundary.
    return (size_t{layout.heapSize} + BOARD_PAGE_SIZE - 1) / BOARD_PAGE_SIZE * BOARD_PAGE_SIZE;
}

} // namespace

std::unique_ptr<ContiguousBlock> ContiguousBlock::reserve(int blockid, const Board_BlockLayout &layout)
{
    const uint64_t bytes = Board_blockBytes(&layout);
    Board_Memory memory{};
    // Zero bytes or more than size_t can hold are refused before the board is asked.
    if (bytes == 0 || bytes > SIZE_MAX || Board_reserveBlock(blockid, static_cast<size_t>(bytes), &memory) != 0) {
        return nullptr;
    }
    // If new or the constructor throws, no destructor releases the reservation, so it is released
    // here before rethrowing.
    try {
        return std::unique_ptr<ContiguousBlock>(new ContiguousBlock(memory, layout));
    } catch (...) {
        Board_releaseBlock(&memory);
        throw;
    }
}

ContiguousBlock::ContiguousBlock(const Board_Memory &memory, const Board_BlockLayout &layout)
    : memory_(memory), heap_(memory.phys, layout.heapSize), pools_(layout, heapBytes(layout))
{
}

ContiguousBlock::~ContiguousBlock()
{
    Board_releaseBlock(&memory_);
}

std::optional<size_t> ContiguousBlock::offsetOf(const void *address) const
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(address);
    const uintptr_t base = reinterpret_cast<uintptr_t>(memory_.virt);
    // Subtracting before comparing avoids overflow. The block's end address itself counts as
    // outside.
    if (value < base || value - base >= memory_.size) {
        return std::nullopt;
    }
    return value - base;
}

} // namespace kv::cmem
