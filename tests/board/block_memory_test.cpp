// Reserving the board's memory blocks and translating between host and physical addresses.
#include "board.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kMebibyte = 1024 * 1024;

// A block reserved for the length of a test.
class ReservedBlock {
public:
    // The result is stored rather than asserted, so each test checks it with ASSERT_EQ; the
    // destructor releases even after a failed reservation, which is fine because release ignores a
    // zeroed record.
    ReservedBlock(int blockid, size_t size) { result_ = Board_reserveBlock(blockid, size, &memory_); }
    ~ReservedBlock() { Board_releaseBlock(&memory_); }
    // Not copyable: a copy would release the same block twice.
    ReservedBlock(const ReservedBlock &) = delete;
    ReservedBlock &operator=(const ReservedBlock &) = delete;

    int result() const { return result_; }
    const Board_Memory &memory() const { return memory_; }

private:
    // Value-initialised, so a failed reservation leaves a zeroed record for the destructor.
    Board_Memory memory_{};
    int result_;
};

TEST(BlockMemory, ReservesZeroedMemoryAtTheBlockBases)
{
    const ReservedBlock block0(0, 3 * kMebibyte);
    const ReservedBlock block1(1, 5000);
    ASSERT_EQ(block0.result(), 0);
    ASSERT_EQ(block1.result(), 0);

    EXPECT_EQ(block0.memory().phys, BOARD_BLOCK0_PHYS);
    EXPECT_EQ(block0.memory().size, 3 * kMebibyte);
    EXPECT_EQ(block1.memory().phys, BOARD_BLOCK1_PHYS);
    // 5000 bytes needs two 4096-byte pages, which is 8192.
    EXPECT_EQ(block1.memory().size, 8192u) << "sizes are rounded up to whole pages";

    for (const Board_Memory *memory : {&block0.memory(), &block1.memory()}) {
        // Each block's host address is aligned to 1 MiB.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory->virt) % kMebibyte, 0u);
        EXPECT_EQ(memory->virt[0], 0);
        EXPECT_EQ(memory->virt[memory->size - 1], 0);
        // Filling the whole reported size shows that every byte up to size - 1 is writable.
        std::memset(memory->virt, 0x6B, memory->size);
        EXPECT_EQ(memory->virt[memory->size / 2], 0x6B);
    }
}

TEST(BlockMemory, TranslatesEveryAddressOfABlockBothWays)
{
    const ReservedBlock block(0, 2 * kMebibyte);
    ASSERT_EQ(block.result(), 0);
    const Board_Memory &memory = block.memory();
    // The offsets are the first byte, both sides of a page boundary, a point past the first
    // mebibyte, and the last byte.
    for (const size_t offset : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, kMebibyte + 17, memory.size - 1}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        const UInt32 phys = memory.phys + static_cast<UInt32>(offset);
        EXPECT_EQ(Board_virtToPhys(memory.virt + offset), phys);
        EXPECT_EQ(Board_physToVirt(phys, 1), memory.virt + offset);
        // This is the longest range that still fits: it runs from the offset to the block's end.
        EXPECT_EQ(Board_physToVirt(phys, static_cast<UInt32>(memory.size - offset)), memory.virt + offset);
    }
}

TEST(BlockMemory, RefusesAddressesOutsideEveryBlock)
{
    const ReservedBlock block0(0, kMebibyte);
    const ReservedBlock block1(1, kMebibyte);
    ASSERT_EQ(block0.result(), 0);
    ASSERT_EQ(block1.result(), 0);
    const Board_Memory &memory = block0.memory();
    const UInt32 size = static_cast<UInt32>(memory.size);
    int onStack = 0;

    // One past the end and one before the start both give 0, the result for an address outside
    // every block.
    EXPECT_EQ(Board_virtToPhys(memory.virt + memory.size), 0u);
    EXPECT_EQ(Board_virtToPhys(memory.virt - 1), 0u);
    EXPECT_EQ(Board_virtToPhys(&onStack), 0u);
    EXPECT_EQ(Board_virtToPhys(nullptr), 0u);

    struct Range {
        UInt32 phys;
        UInt32 size;
    };
    // The last two ranges overflow 32 bits: 0xFFFFFFF0 + 0x20 wraps to 0x10, and phys + 16 +
    // UINT32_MAX wraps to phys + 15, back inside the block. Both must still be refused.
    const Range refused[] = {
        {memory.phys - 1, 2},                          // starts before the block
        {memory.phys + size - 16, 17},                 // runs past its end
        {memory.phys + size, 1},                       // just behind it
        {memory.phys, BOARD_BLOCK1_PHYS - memory.phys + 1}, // spans into block 1
        {0, 1},
        {0x01E00000, 0x1000},                          // a register window, not memory
        {0xFFFFFFF0, 0x20},                            // wraps around the 32-bit space
        {memory.phys + 16, UINT32_MAX},                // wraps back into the block
    };
    for (const Range &range : refused) {
        SCOPED_TRACE("phys " + std::to_string(range.phys) + " size " + std::to_string(range.size));
        EXPECT_EQ(Board_physToVirt(range.phys, range.size), nullptr);
    }
}

TEST(BlockMemory, Block1ReachesTheTopOfThe32BitSpace)
{
    // Reserves block 1's whole window, so its last byte sits at physical 0xFFFFFFFF.
    const ReservedBlock block(1, static_cast<size_t>(Board_blockWindow(1)));
    ASSERT_EQ(block.result(), 0);
    const Board_Memory &memory = block.memory();
    // The top page fits exactly; one more byte would need address 2^32.
    EXPECT_EQ(Board_physToVirt(0xFFFFF000u, 0x1000), memory.virt + (memory.size - 0x1000));
    EXPECT_EQ(Board_physToVirt(0xFFFFF000u, 0x1001), nullptr);
    EXPECT_EQ(Board_physToVirt(0xFFFFFFFFu, 1), memory.virt + (memory.size - 1));
    EXPECT_EQ(Board_virtToPhys(memory.virt + (memory.size - 1)), 0xFFFFFFFFu);
}

TEST(BlockMemory, ReleaseForgetsTheBlock)
{
    Board_Memory memory{};
    ASSERT_EQ(Board_reserveBlock(0, kMebibyte, &memory), 0);
    unsigned char *virt = memory.virt;
    Board_releaseBlock(&memory);
    EXPECT_EQ(memory.virt, nullptr);
    EXPECT_EQ(memory.size, 0u);
    // After release, the old host address and the block's base both translate to nothing.
    EXPECT_EQ(Board_virtToPhys(virt), 0u);
    EXPECT_EQ(Board_physToVirt(BOARD_BLOCK0_PHYS, 1), nullptr);
    Board_releaseBlock(&memory); // a cleared record is ignored
    Board_releaseBlock(nullptr);

    // The block can be reserved again, and starts zeroed again.
    ASSERT_EQ(Board_reserveBlock(0, kMebibyte, &memory), 0);
    EXPECT_EQ(memory.virt[0], 0);
    Board_releaseBlock(&memory);
}

TEST(BlockMemory, ReleaseIgnoresARecordItDidNotHandOut)
{
    const ReservedBlock block(0, kMebibyte);
    ASSERT_EQ(block.result(), 0);
    unsigned char local[16];
    // This record names block 0's base but points at stack memory; release must match the whole
    // record, so both this record and the real block are left alone.
    Board_Memory foreign{local, BOARD_BLOCK0_PHYS, sizeof local};
    Board_releaseBlock(&foreign);
    EXPECT_EQ(foreign.virt, local);
    EXPECT_EQ(Board_virtToPhys(block.memory().virt), BOARD_BLOCK0_PHYS);
}

TEST(BlockMemory, RefusesBadReservations)
{
    const ReservedBlock held(0, kMebibyte);
    ASSERT_EQ(held.result(), 0);
    struct Request {
        int blockid;
        size_t size;
    };
    const Request refused[] = {
        {-1, kMebibyte},
        {BOARD_MAX_BLOCKS, kMebibyte},
        {1, 0},
        {1, static_cast<size_t>(Board_blockWindow(1)) + 1},
        {0, kMebibyte}, // already reserved
    };
    for (const Request &request : refused) {
        SCOPED_TRACE("block " + std::to_string(request.blockid) + " size " + std::to_string(request.size));
        Board_Memory memory{};
        EXPECT_EQ(Board_reserveBlock(request.blockid, request.size, &memory), -1);
        EXPECT_EQ(memory.virt, nullptr);
    }
    // A null output record is refused, even for a free block and a valid size.
    EXPECT_EQ(Board_reserveBlock(1, kMebibyte, nullptr), -1);
}

} // namespace
