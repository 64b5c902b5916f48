// Pool buffers: the smallest free buffer that fits, exhaustion, and buffers that do not overlap.
#include "board.h"
#include "cmem_test_support.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kv::test::isOneErrorLine;
using kv::test::OpenAllocator;
using kv::test::poolParams;
using kv::test::withStderr;

// The sizes are listed out of order, so a search in listing order would not pass the smallest-fit
// sequences.
constexpr const char *kPools = "pools=2x4096,1x16384,1x8192";

// A Step is one request size and whether the sequence expects it to be granted.
struct Step {
    size_t size;
    bool granted;
};

struct Sequence {
    const char *name;
    std::vector<Step> steps;
};

// With two 4K, one 8K and one 16K buffer, each sequence succeeds only when every request took the
// smallest free buffer that fits.
const Sequence kSequences[] = {
    {"small requests fill the small buffers first", {{4096, true}, {1, true}, {4096, true}, {4096, true}, {1, false}}},
    {"5000 takes 8K, leaving 16K for 9000", {{5000, true}, {9000, true}, {1, true}, {1, true}, {1, false}}},
    {"9000 takes 16K, leaving 8K for 5000", {{9000, true}, {5000, true}, {5000, false}}},
    {"8192 fits 8K exactly", {{8192, true}, {8193, true}, {4097, false}}},
    {"nothing exceeds the largest buffer", {{16385, false}, {16384, true}, {8193, false}}},
};

TEST(CmemPool, TakesTheSmallestFreeBufferThatFits)
{
    // The sequences encode smallest fit. For example, in the second one 5000 takes the 8K buffer
    // and 9000 the 16K one, the two 1-byte requests take both 4K buffers, and the fifth request
    // finds nothing free.
    for (const Sequence &sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        // A fresh allocator per sequence starts each one with all four buffers free.
        const OpenAllocator cmem(kPools);
        ASSERT_EQ(cmem.result(), 0);
        CMEM_AllocParams params = poolParams();
        for (size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step &step = sequence.steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + ": " + std::to_string(step.size) + " bytes");
            // A granted request must write nothing to standard error, and a refused one exactly
            // one error line.
            const auto [buffer, errors] = withStderr([&] { return CMEM_alloc(step.size, &params); });
            if (step.granted) {
                EXPECT_NE(buffer, nullptr);
                EXPECT_EQ(errors, "");
            } else {
                EXPECT_EQ(buffer, nullptr);
                EXPECT_TRUE(isOneErrorLine(errors));
            }
        }
    }
}

TEST(CmemPool, BuffersArePageAlignedAndDisjoint)
{
    const OpenAllocator cmem(kPools);
    ASSERT_EQ(cmem.result(), 0);
    CMEM_AllocParams params = poolParams();
    // Largest first, these four sizes take each of the four buffers exactly once.
    const size_t sizes[] = {16384, 8192, 4096, 4096};
    std::vector<unsigned char *> buffers;
    for (const size_t size : sizes) {
        auto *buffer = static_cast<unsigned char *>(CMEM_alloc(size, &params));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(CMEM_getPhys(buffer) % BOARD_PAGE_SIZE, 0u);
        // The fill values 1 to 4 mark each buffer, so an overlap changes a neighbour's first or
        // last byte.
        std::memset(buffer, static_cast<int>(buffers.size() + 1), size);
        buffers.push_back(buffer);
    }
    for (size_t i = 0; i < buffers.size(); ++i) {
        EXPECT_EQ(buffers[i][0], i + 1);
        EXPECT_EQ(buffers[i][sizes[i] - 1], i + 1) << "pool buffers overlap";
    }
}

TEST(CmemPool, AFreedBufferCanBeTakenAgain)
{
    const OpenAllocator cmem("pools=1x4096");
    ASSERT_EQ(cmem.result(), 0);
    CMEM_AllocParams params = poolParams();
    void *buffer = CMEM_alloc(4096, &params);
    ASSERT_NE(buffer, nullptr);
    // The only pool buffer is taken, so a second request fails.
    const auto [none, errors] = withStderr([&] { return CMEM_alloc(4096, &params); });
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(isOneErrorLine(errors));
    EXPECT_EQ(CMEM_free(buffer, &params), 0);
    // The freed buffer is handed out again at the same address.
    EXPECT_EQ(CMEM_alloc(4096, &params), buffer);
}

TEST(CmemPool, NullParamsMeanTheDefaultParams)
{
    const OpenAllocator cmem("heap=64K pools=1x4096");
    ASSERT_EQ(cmem.result(), 0);
    // Null params mean the pool, so the 100 bytes come from the 4K pool buffer even though the
    // heap could hold them.
    void *buffer = CMEM_alloc(100, nullptr);
    ASSERT_NE(buffer, nullptr);
    // The 64K heap starts at the block 0 base and the pool follows it, at base + 64K.
    EXPECT_EQ(CMEM_getPhys(buffer), BOARD_BLOCK0_PHYS + 64 * 1024) << "the pools lie behind the heap";
    EXPECT_EQ(CMEM_free(buffer, nullptr), 0);
}

TEST(CmemPool, PoolsOfBlock1AreApartFromBlock0)
{
    const OpenAllocator cmem("pools=1x4096 pools_1=1x4096");
    ASSERT_EQ(cmem.result(), 0);
    CMEM_AllocParams params = poolParams();
    // CMEM_alloc2 names the block, so each request goes to that block's own pool.
    void *block0 = CMEM_alloc2(0, 4096, &params);
    void *block1 = CMEM_alloc2(1, 4096, &params);
    ASSERT_NE(block0, nullptr);
    ASSERT_NE(block1, nullptr);
    EXPECT_EQ(CMEM_getPhys(block0), BOARD_BLOCK0_PHYS);
    EXPECT_EQ(CMEM_getPhys(block1), BOARD_BLOCK1_PHYS);
    EXPECT_EQ(CMEM_free(block1, &params), 0);
    EXPECT_EQ(CMEM_free(block0, &params), 0);
}

TEST(CmemPool, RefusesBadBlocksTypesAndSizes)
{
    const OpenAllocator cmem("heap=64K pools=1x4096 pools_1=1x4096");
    ASSERT_EQ(cmem.result(), 0);
    struct Request {
        int blockid;
        size_t size;
        Int32 type;
    };
    // Each request is invalid in exactly one way. Block ids must lie below BOARD_MAX_BLOCKS, and
    // the type must be a plain heap or pool value.
    const Request refused[] = {
        {-1, 64, CMEM_POOL}, {BOARD_MAX_BLOCKS, 64, CMEM_POOL}, {100, 64, CMEM_HEAP},
        {0, 64, 0x1234},     {0, 64, 0x0C00}, // a cache flag in the type  {0, 0, CMEM_POOL},
        {1, 64, CMEM_HEAP}, // block 1 has no heap
    };
    for (const Request &request : refused) {
        SCOPED_TRACE("block " + std::to_string(request.blockid) + " size " + std::to_string(request.size) +
                     " type " + std::to_string(request.type));
        // The flags and the alignment stay fixed, so only the block, the size and the type can
        // cause the refusal.
        CMEM_AllocParams params{request.type, CMEM_NONCACHED, 0};
        const auto [buffer, errors] = withStderr([&] { return CMEM_alloc2(request.blockid, request.size, &params); });
        EXPECT_EQ(buffer, nullptr);
        EXPECT_TRUE(isOneErrorLine(errors));
    }
}

} // namespace
