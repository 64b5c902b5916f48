// Heap allocations: alignment, exhaustion, merging of freed neighbours, large frame buffers.
#include "board.h"
#include "cmem_test_support.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kv::test::heapParams;
using kv::test::isOneErrorLine;
using kv::test::OpenAllocator;
using kv::test::withStderr;

constexpr size_t kKiB = 1024;

// Allocates from the heap of block 0; fails the test when nothing comes back.
void *heapAlloc(size_t size, UInt32 alignment = 0)
{
    // The request goes to the heap with the given alignment, where 0 means no alignment
    // constraint. EXPECT_NE only records a failure and returns null anyway, so callers that
    // dereference the result still ASSERT_NE it themselves.
    CMEM_AllocParams params = heapParams(alignment);
    void *buffer = CMEM_alloc(size, &params);
    EXPECT_NE(buffer, nullptr) << size << " bytes at alignment " << alignment;
    return buffer;
}

int heapFree(void *buffer)
{
    // The params must name the heap, the pool the buffer came from. Success is 0, and every test
    // checks for that.
    CMEM_AllocParams params = heapParams();
    return CMEM_free(buffer, &params);
}

TEST(CmemHeap, HonoursEveryPowerOfTwoAlignment)
{
    const OpenAllocator cmem("heap=8M");
    ASSERT_EQ(cmem.result(), 0);
    // Both 0 and 1 impose no constraint. The largest value, 1M, still leaves room in the 8M heap
    // behind the spacer for an aligned 1000-byte buffer.
    const UInt32 alignments[] = {0, 1, 2, 8, 32, 64, 256, 4096, 64 * 1024, 1024 * 1024};
    for (const UInt32 alignment : alignments) {
        SCOPED_TRACE("alignment " + std::to_string(alignment));
        // A small allocation first, so the aligned one does not start at the heap's start by chance.
        void *spacer = heapAlloc(40);
        auto *buffer = static_cast<unsigned char *>(heapAlloc(1000, alignment));
        ASSERT_NE(buffer, nullptr);
        const UInt32 phys = CMEM_getPhys(buffer);
        // An alignment of 0 becomes a step of 1, so the modulo never divides by zero and any
        // address passes. For example, alignment 4096 with phys 0x...3000 gives 0.
        const UInt32 step = std::max<UInt32>(alignment, 1);
        EXPECT_EQ(phys % step, 0u);
        // The virtual address must be aligned as well as the physical one. The board mapping
        // therefore has to keep the low bits the same on both sides.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % step, 0u);
        EXPECT_EQ(Board_virtToPhys(buffer), phys);
        // Writing all 1000 bytes means a buffer shorter than requested would write past its end.
        std::memset(buffer, 0x3C, 1000);
        // Both buffers are freed each round, so the next alignment starts from an empty heap
        // again.
        EXPECT_EQ(heapFree(spacer), 0);
        EXPECT_EQ(heapFree(buffer), 0);
    }
}

TEST(CmemHeap, RefusesImpossibleRequestsWithOneLine)
{
    const OpenAllocator cmem("heap=64K");
    ASSERT_EQ(cmem.result(), 0);
    struct Request {
        size_t size;
        UInt32 alignment;
    };
    // Each request must fail with exactly one error line. The whole-heap allocation at the end
    // proves that none of the refusals kept any heap space.
    const Request refused[] = {
        {0, 0},                  // nothing to allocate
        {64 * kKiB + 1, 0},      // more than the heap
        {SIZE_MAX, 0},           // would wrap when rounded
        {SIZE_MAX - 31, 0},
        {64, 3},                 // not powers of two
        {64, 100},
        {64, 0x80000001u},
        {64, 0x80000000u},       // no such aligned address in the heap
    };
    for (const Request &request : refused) {
        SCOPED_TRACE("size " + std::to_string(request.size) + " alignment " + std::to_string(request.alignment));
        CMEM_AllocParams params = heapParams(request.alignment);
        const auto [buffer, errors] = withStderr([&] { return CMEM_alloc(request.size, &params); });
        EXPECT_EQ(buffer, nullptr);
        EXPECT_TRUE(isOneErrorLine(errors));
    }
    // Exactly 64K succeeds only if the whole heap is free in one range.
    EXPECT_NE(heapAlloc(64 * kKiB), nullptr) << "the refusals took nothing";
}

TEST(CmemHeap, ExhaustsAndRefills)
{
    const OpenAllocator cmem("heap=64K");
    ASSERT_EQ(cmem.result(), 0);
    std::vector<unsigned char *> buffers;
    // Sixteen buffers of 4K each fill the 64K heap exactly.
    for (int i = 0; i < 16; ++i) {
        buffers.push_back(static_cast<unsigned char *>(heapAlloc(4 * kKiB)));
        ASSERT_NE(buffers.back(), nullptr);
        // Each buffer holds its own index. If two buffers shared bytes, the later memset would
        // change the first or last byte of the earlier one.
        std::memset(buffers.back(), i, 4 * kKiB);
    }
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(buffers[i][0], i) << "buffers overlap";
        EXPECT_EQ(buffers[i][4 * kKiB - 1], i) << "buffers overlap";
    }
    CMEM_AllocParams params = heapParams();
    // Once the heap is full, even a 1-byte request is refused.
    const auto [extra, errors] = withStderr([&] { return CMEM_alloc(1, &params); });
    EXPECT_EQ(extra, nullptr);
    EXPECT_TRUE(isOneErrorLine(errors));

    // Every other buffer freed: 32K free, but in 4K pieces.
    for (size_t i = 0; i < buffers.size(); i += 2) {
        EXPECT_EQ(heapFree(buffers[i]), 0);
    }
    // The test relies on the buffers lying in allocation order. Each freed 4K piece is then held
    // apart by live odd-numbered buffers, and no 8K range exists.
    const auto [merged, mergedErrors] = withStderr([&] { return CMEM_alloc(8 * kKiB, &params); });
    EXPECT_EQ(merged, nullptr) << "free pieces are not adjacent";
    // Freeing the odd buffers joins each one with the free pieces on both of its sides, until one
    // 64K range remains.
    for (size_t i = 1; i < buffers.size(); i += 2) {
        EXPECT_EQ(heapFree(buffers[i]), 0);
    }
    EXPECT_NE(heapAlloc(64 * kKiB), nullptr) << "all pieces merged again";
}

TEST(CmemHeap, MergesFreedNeighboursInEveryOrder)
{
    // The 12K heap holds exactly three 4K buffers.
    const OpenAllocator cmem("heap=12K");
    ASSERT_EQ(cmem.result(), 0);
    // The array starts sorted, so next_permutation visits all six orders before it returns false.
    std::array<int, 3> order = {0, 1, 2};
    do {
        SCOPED_TRACE("free order " + std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        void *buffers[3];
        for (void *&buffer : buffers) {
            buffer = heapAlloc(4 * kKiB);
        }
        for (const int i : order) {
            EXPECT_EQ(heapFree(buffers[i]), 0);
        }
        // The full 12K fits only if every free order merged the three pieces. For example, order
        // 0,2,1 frees the middle buffer last, and it must join free neighbours on both sides at
        // once.
        void *whole = heapAlloc(12 * kKiB);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(heapFree(whole), 0);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(CmemHeap, TakesTheFirstFreeRangeThatFits)
{
    const OpenAllocator cmem("heap=64K");
    ASSERT_EQ(cmem.result(), 0);
    void *first = heapAlloc(8 * kKiB);
    void *second = heapAlloc(8 * kKiB);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(heapFree(first), 0);
    // The freed front range fits, so it is taken again; its bytes are as they were left.
    std::memset(first, 0x77, 8 * kKiB); // still board memory, only not allocated
    // First fit puts the 4K request at the start of the 8K hole left by first, not behind second.
    auto *again = static_cast<unsigned char *>(heapAlloc(4 * kKiB));
    EXPECT_EQ(again, first);
    // The byte still holds the value written while the range was free, so allocation does not
    // clear memory.
    EXPECT_EQ(again[100], 0x77) << "the allocator does not clear buffers";
}

TEST(CmemHeap, GivesBothHdFrameBuffersFromTheDefaultHeap)
{
    // A null layout unsets CMEM_LAYOUT, so the default layout applies.
    const OpenAllocator cmem(nullptr);
    ASSERT_EQ(cmem.result(), 0);
    constexpr size_t kInputSize = 3133440;
    constexpr size_t kOutputSize = 2088960;
    // Both large buffers come from the default heap at 256-byte alignment, about 5M in all.
    auto *input = static_cast<unsigned char *>(heapAlloc(kInputSize, 256));
    auto *output = static_cast<unsigned char *>(heapAlloc(kOutputSize, 256));
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    std::memset(input, 0x11, kInputSize);
    std::memset(output, 0x22, kOutputSize);
    EXPECT_EQ(input[kInputSize - 1], 0x11);
    EXPECT_EQ(output[0], 0x22);

    const UInt32 inputPhys = CMEM_getPhys(input);
    const UInt32 outputPhys = CMEM_getPhys(output);
    EXPECT_EQ(inputPhys % 256, 0u);
    EXPECT_EQ(outputPhys % 256, 0u);
    // A buffer between the two block bases lies in block 0, where the heap is.
    for (const UInt32 phys : {inputPhys, outputPhys}) {
        EXPECT_GE(phys, BOARD_BLOCK0_PHYS);
        EXPECT_LT(phys, BOARD_BLOCK1_PHYS);
    }
    // The two ranges must be disjoint: one of them has to end before the other starts.
    EXPECT_TRUE(inputPhys + kInputSize <= outputPhys || outputPhys + kOutputSize <= inputPhys);
    // The last byte maps back to the buffer's last virtual byte, so the whole range is mapped as
    // one linear piece.
    EXPECT_EQ(Board_physToVirt(inputPhys + kInputSize - 1, 1), input + kInputSize - 1);
    EXPECT_EQ(heapFree(input), 0);
    EXPECT_EQ(heapFree(output), 0);
}

TEST(CmemHeap, PhysicalAddressesFollowTheBuffer)
{
    const OpenAllocator cmem("heap=64K");
    ASSERT_EQ(cmem.result(), 0);
    auto *buffer = static_cast<unsigned char *>(heapAlloc(1024));
    ASSERT_NE(buffer, nullptr);
    const UInt32 phys = CMEM_getPhys(buffer);
    EXPECT_EQ(phys, Board_virtToPhys(buffer));
    // An address inside a buffer maps to the same offset: buffer + 100 gives phys + 100.
    EXPECT_EQ(CMEM_getPhys(buffer + 100), phys + 100);
    int onStack = 0;
    // An address that no buffer holds gives 0, and so does null.
    EXPECT_EQ(CMEM_getPhys(&onStack), 0u);
    EXPECT_EQ(CMEM_getPhys(nullptr), 0u);
}

} // namespace
