// The CMEM_LAYOUT parser: accepted layouts, refused ones, the default, and the block sizes.
#include "board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Expected contents of one block: its heap size and its pools in order.
struct BlockSpec {
    UInt32 heapSize;
    std::vector<Board_Pool> pools;
};

struct GoodCase {
    const char *text;
    BlockSpec block0;
    BlockSpec block1;
};

// The ASSERT on numPools returns from this function before the loop, so a short pool list is never
// read past its end.
void expectBlock(const Board_BlockLayout &actual, const BlockSpec &expected)
{
    EXPECT_EQ(actual.heapSize, expected.heapSize);
    ASSERT_EQ(actual.numPools, static_cast<Int>(expected.pools.size()));
    for (size_t i = 0; i < expected.pools.size(); ++i) {
        SCOPED_TRACE("pool " + std::to_string(i));
        EXPECT_EQ(actual.pools[i].count, expected.pools[i].count);
        EXPECT_EQ(actual.pools[i].size, expected.pools[i].size);
    }
}

constexpr UInt32 kMiB = 1024u * 1024u;

// A size takes an optional K (× 1024) or M (× 1048576): "8K" is 8192 and "16K" is 16384. Keys
// without a suffix set block 0 and keys with _1 set block 1, in any order. A block whose keys are
// absent stays at 0 with no pools, and leading zeros are plain decimal, so "007" is 7.
const GoodCase kGoodCases[] = {
    {"", {0, {}}, {0, {}}},
    {"  \t ", {0, {}}, {0, {}}},
    {"heap=64M", {64 * kMiB, {}}, {0, {}}},
    {"heap=1000", {1000, {}}, {0, {}}},
    {"heap=8K", {8192, {}}, {0, {}}},
    {"heap=0", {0, {}}, {0, {}}},
    {"heap=007", {7, {}}, {0, {}}},
    {"pools=2x4096,1x16K", {0, {{2, 4096}, {1, 16384}}}, {0, {}}},
    {"heap_1=1M pools_1=1x28672", {0, {}}, {kMiB, {{1, 28672}}}},
    {"pools_1=1x28672 heap=2M", {2 * kMiB, {}}, {0, {{1, 28672}}}},
    {" heap=1M\tpools=3x1 \n heap_1=4K ", {kMiB, {{3, 1}}}, {4096, {}}},
    {"pools=1x1,1x2,1x3,1x4,1x5,1x6,1x7,1x8",
     {0, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}}},
     {0, {}}},
    // Each block filling its physical window exactly.
    {"heap=960M heap_1=1024M", {960 * kMiB, {}}, {1024 * kMiB, {}}},
    {"heap=480M pools=120x4M", {480 * kMiB, {{120, 4 * kMiB}}}, {0, {}}},
};

// The record is filled with 0xA5 first, so every field checked must have been written by the
// parser; the reason buffer starts non-empty to show that success clears it.
TEST(LayoutParser, AcceptsWellFormedLayouts)
{
    for (const GoodCase &testCase : kGoodCases) {
        SCOPED_TRACE(std::string("layout \"") + testCase.text + "\"");
        Board_Layout layout;
        std::memset(&layout, 0xA5, sizeof layout);
        char err[128] = "untouched";
        ASSERT_EQ(Board_parseLayout(testCase.text, &layout, err, sizeof err), 0) << err;
        EXPECT_STREQ(err, "");
        expectBlock(layout.blocks[0], testCase.block0);
        expectBlock(layout.blocks[1], testCase.block1);
    }
}

// "heap=4194304K" is 4194304 × 1024 = 2^32 and "heap=4096M" is 4096 × 2^20 = 2^32, each one past
// UInt32's range; "heap=960M" is accepted above, so "heap=961M" is refused by exactly one
// mebibyte.
const char *const kBadLayouts[] = {
    "heap",                       // no value
    "=1M",                        // no key
    "size=1M",                    // unknown key
    "Heap=1M",                    // keys are case-sensitive
    "heap_2=1M",                  // no third block
    "heap=",                      // empty number
    "heap=-1",
    "heap=+1",
    "heap=1G",                    // unknown multiplier
    "heap=1KB",
    "heap=K",
    "heap=0x100",                 // decimal only
    "heap=1 M",                   // a multiplier is part of its number
    "heap=4294967296",            // overflows 32 bits
    "heap=4194304K",
    "heap=4096M",
    "heap=99999999999999999999999",
    "heap=1M heap=2M",            // duplicate key
    "pools_1=1x28672 pools_1=1x28672",
    "pools=",                     // no pool
    "pools=4096",                 // no count
    "pools=x4096",
    "pools=1x",
    "pools=0x4096",               // zero count
    "pools=1x0",                  // zero size
    "pools=1Kx4096",              // a count takes no multiplier
    "pools=1x4096,",              // empty item
    "pools=,1x4096",
    "pools=1x4096,,1x4096",
    "pools=1x4096x2",
    "pools=4294967296x1",         // count overflows 32 bits
    "pools=1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1", // nine pools
    "heap=961M",                  // beyond block 0's physical window
    "heap_1=1025M",               // beyond block 1's
    "heap=1M pools=2x480M",
    "pools=4294967295x4294967295,4294967295x4294967295,4294967295x4294967295,4294967295x4294967295,"
    "4294967295x4294967295,4294967295x4294967295,4294967295x4294967295,4294967295x4294967295",
    "pools_1=1x4294967295",
    "heap=1M\x01",                // a control character in a number
};

// A refusal must leave the whole record byte for byte as it was, and its reason must be non-empty
// and contain no control characters, so that it prints on one line.
TEST(LayoutParser, RefusesMalformedLayoutsWithOneLineReason)
{
    for (const char *text : kBadLayouts) {
        SCOPED_TRACE(std::string("layout \"") + text + "\"");
        Board_Layout layout;
        std::memset(&layout, 0x5A, sizeof layout);
        Board_Layout before;
        std::memcpy(&before, &layout, sizeof layout);
        char err[128] = "";
        ASSERT_EQ(Board_parseLayout(text, &layout, err, sizeof err), -1);
        EXPECT_GT(std::strlen(err), 0u);
        for (const char *c = err; *c != '\0'; ++c) {
            EXPECT_GE(static_cast<unsigned char>(*c), 0x20) << "reason: " << err;
        }
        EXPECT_EQ(std::memcmp(&layout, &before, sizeof layout), 0) << "a refused layout changed the record";
    }
}

// An 8-byte buffer holds 7 characters and the terminator. A null buffer or a null layout record
// still gives -1, without a crash.
TEST(LayoutParser, ReasonIsCutToTheBufferAndMayBeOmitted)
{
    char err[8];
    std::memset(err, 'x', sizeof err);
    Board_Layout layout;
    EXPECT_EQ(Board_parseLayout("unknownkey=1", &layout, err, sizeof err), -1);
    EXPECT_EQ(std::strlen(err), sizeof err - 1);
    EXPECT_EQ(Board_parseLayout("unknownkey=1", &layout, nullptr, 0), -1);
    EXPECT_EQ(Board_parseLayout("heap=1M", nullptr, nullptr, 0), -1);
}

// A null text, unlike the empty one accepted above, gives the default: a 192 MiB heap in block 0
// and one 28672-byte pool in block 1.
TEST(LayoutParser, NoTextGivesTheDefaultLayout)
{
    Board_Layout layout;
    std::memset(&layout, 0xA5, sizeof layout);
    ASSERT_EQ(Board_parseLayout(nullptr, &layout, nullptr, 0), 0);
    expectBlock(layout.blocks[0], {192 * kMiB, {}});
    expectBlock(layout.blocks[1], {0, {{1, 28672}}});
}

struct BytesCase {
    Board_BlockLayout block;
    uint64_t bytes;
};

// Each heap and each pool buffer is rounded up to 4096 separately: 4097 takes 8192, and {3, 5000}
// takes 3 × 8192. In the sixth case, 100 becomes 4096, 28672 is already whole pages, and each of
// the two 1-byte buffers takes 4096.
TEST(BlockBytes, RoundsHeapAndEveryPoolBufferToPages)
{
    const BytesCase cases[] = {
        {{0, 0, {}}, 0},
        {{1, 0, {}}, 4096},
        {{4096, 0, {}}, 4096},
        {{4097, 0, {}}, 8192},
        {{0, 1, {{3, 5000}}}, 3 * 8192},
        {{100, 2, {{1, 28672}, {2, 1}}}, 4096 + 28672 + 2 * 4096},
        {{UINT32_MAX, 1, {{UINT32_MAX, UINT32_MAX}}}, UINT64_MAX}, // one past 2^64 - 1 saturates
    };
    for (const BytesCase &testCase : cases) {
        SCOPED_TRACE("heap " + std::to_string(testCase.block.heapSize));
        EXPECT_EQ(Board_blockBytes(&testCase.block), testCase.bytes);
    }
    EXPECT_EQ(Board_blockBytes(nullptr), 0u);
}

// Each pool is (2^32 - 1) × 2^32 bytes after rounding, just under 2^64, so eight of them exceed
// it, and the sum must stop at UINT64_MAX instead of wrapping.
TEST(BlockBytes, EightLargestPoolsSaturate)
{
    Board_BlockLayout block{};
    block.numPools = BOARD_MAX_POOLS;
    for (Board_Pool &pool : block.pools) {
        pool = Board_Pool{UINT32_MAX, UINT32_MAX};
    }
    EXPECT_EQ(Board_blockBytes(&block), UINT64_MAX);
}

// Block 0's window ends where block 1 begins, and block 1's window runs to 2^32; an out-of-range
// id gives 0.
TEST(BlockWindow, CoversTheRestOfThe32BitSpace)
{
    EXPECT_EQ(Board_blockWindow(0), uint64_t{BOARD_BLOCK1_PHYS} - BOARD_BLOCK0_PHYS);
    EXPECT_EQ(Board_blockWindow(1), (uint64_t{1} << 32) - BOARD_BLOCK1_PHYS);
    EXPECT_EQ(Board_blockWindow(-1), 0u);
    EXPECT_EQ(Board_blockWindow(BOARD_MAX_BLOCKS), 0u);
}

} // namespace
