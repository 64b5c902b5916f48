// Opening and closing the allocator: the count, the layout it reads, and calls made while closed.
#include "board.h"
#include "cmem_test_support.h"

#include <functional>
#include <string>

namespace {

using kv::test::heapParams;
using kv::test::isOneErrorLine;
using kv::test::OpenAllocator;
using kv::test::poolParams;
using kv::test::ScopedLayout;
using kv::test::withStderr;

TEST(CmemLifecycle, DefaultParamsAskForANonCachedPoolBuffer)
{
    // CMEM_DEFAULTPARAMS stands in when the params pointer is null, as the pool test's null-params
    // case shows.
    EXPECT_EQ(CMEM_DEFAULTPARAMS.type, CMEM_POOL);
    EXPECT_EQ(CMEM_DEFAULTPARAMS.flags, CMEM_NONCACHED);
    EXPECT_EQ(CMEM_DEFAULTPARAMS.alignment, 0u);
}

// Each entry pairs a call's name with a closure. The closure returns true when the call failed the
// way it must while the allocator is closed.
struct ClosedCall {
    const char *name;
    std::function<bool()> failed;
};

TEST(CmemLifecycle, EveryCallFailsWhileTheAllocatorIsClosed)
{
    int onStack = 0;
    // No allocator is opened here, so every call runs closed. Each must return its failure value
    // (null, -1 or 0) and write one error line. CMEM_exit without a matching init counts as such a
    // call.
    const ClosedCall calls[] = {
        {"CMEM_alloc", [] { CMEM_AllocParams p = heapParams(); return CMEM_alloc(64, &p) == nullptr; }},
        {"CMEM_alloc2", [] { CMEM_AllocParams p = poolParams(); return CMEM_alloc2(1, 64, &p) == nullptr; }},
        {"CMEM_free", [&] { CMEM_AllocParams p = heapParams(); return CMEM_free(&onStack, &p) == -1; }},
        {"CMEM_getPhys", [&] { return CMEM_getPhys(&onStack) == 0; }},
        {"CMEM_exit", [] { return CMEM_exit() == -1; }},
    };
    for (const ClosedCall &call : calls) {
        SCOPED_TRACE(call.name);
        const auto [failed, errors] = withStderr(call.failed);
        EXPECT_TRUE(failed);
        EXPECT_TRUE(isOneErrorLine(errors));
    }
}

TEST(CmemLifecycle, OnlyTheExitThatBalancesTheFirstInitCloses)
{
    const ScopedLayout layout("heap=64K");
    ASSERT_EQ(CMEM_init(), 0);
    // The second init only raises the open count, and it reads no layout.
    ASSERT_EQ(CMEM_init(), 0);
    CMEM_AllocParams params = heapParams();
    void *buffer = CMEM_alloc(4096, &params);
    ASSERT_NE(buffer, nullptr);

    ASSERT_EQ(CMEM_exit(), 0);
    // The first heap buffer starts at the block 0 base. CMEM_getPhys answering proves that the
    // first exit left the allocator open.
    EXPECT_EQ(CMEM_getPhys(buffer), BOARD_BLOCK0_PHYS) << "still open after the nested exit";
    EXPECT_EQ(CMEM_free(buffer, &params), 0);

    // This exit balances the first init and closes the allocator. A further exit is unbalanced and
    // fails.
    ASSERT_EQ(CMEM_exit(), 0);
    const auto [result, errors] = withStderr([] { return CMEM_exit(); });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(isOneErrorLine(errors));

    // A balanced pair opens it afresh.
    ASSERT_EQ(CMEM_init(), 0);
    // This buffer is never freed, and the exit that follows takes it with the block.
    EXPECT_NE(CMEM_alloc(4096, &params), nullptr);
    EXPECT_EQ(CMEM_exit(), 0);
}

TEST(CmemLifecycle, ClosingReturnsTheBoardMemory)
{
    {
        // This layout reserves both blocks, block 1 for the pools_1 buffer.
        const OpenAllocator cmem("heap=1M pools_1=1x4096");
        ASSERT_EQ(cmem.result(), 0);
        EXPECT_NE(Board_physToVirt(BOARD_BLOCK0_PHYS, 1), nullptr);
        EXPECT_NE(Board_physToVirt(BOARD_BLOCK1_PHYS, 1), nullptr);
    }
    // The destructor closed the allocator, so neither block base is mapped any more.
    EXPECT_EQ(Board_physToVirt(BOARD_BLOCK0_PHYS, 1), nullptr);
    EXPECT_EQ(Board_physToVirt(BOARD_BLOCK1_PHYS, 1), nullptr);
}

TEST(CmemLifecycle, RefusesAMalformedLayoutWithOneLine)
{
    // Each string is broken in one way: an unknown key, a repeated key, a bad unit suffix, a zero
    // count, or one of two sizes the allocator refuses.
    const char *const malformed[] = {"heap=1M bogus=2", "heap=1M heap=1M", "heap=12Q", "pools=0x4096",
                                     "heap=4294967296", "heap=2000M"};
    for (const char *text : malformed) {
        SCOPED_TRACE(text);
        const ScopedLayout layout(text);
        const auto [result, errors] = withStderr([] { return CMEM_init(); });
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(isOneErrorLine(errors));
        // A failed init must release anything it reserved before it found the error.
        EXPECT_EQ(Board_physToVirt(BOARD_BLOCK0_PHYS, 1), nullptr) << "nothing stays reserved";
        const auto [exitResult, exitErrors] = withStderr([] { return CMEM_exit(); });
        EXPECT_EQ(exitResult, -1) << "a failed init is not counted";
        // Repeating the init with the unchanged layout still fails, but it writes nothing because
        // that value was already reported.
        const auto [again, repeated] = withStderr([] { return CMEM_init(); });
        EXPECT_EQ(again, -1);
        EXPECT_EQ(repeated, "") << "the same value is reported once";
    }
}

TEST(CmemLifecycle, ReadsTheLayoutOnlyWhenItOpens)
{
    const ScopedLayout layout("heap=64K");
    ASSERT_EQ(CMEM_init(), 0);
    // The layout changes between the two inits, but the nested init does not read it.
    ScopedLayout::set("heap=1M");
    ASSERT_EQ(CMEM_init(), 0);
    CMEM_AllocParams params = heapParams();
    const auto [tooLarge, errors] = withStderr([&] { return CMEM_alloc(128 * 1024, &params); });
    EXPECT_EQ(tooLarge, nullptr) << "the nested init kept the 64K heap";
    EXPECT_TRUE(isOneErrorLine(errors));
    // Two exits balance the two inits and close the allocator, so the next init reads the 1M
    // layout.
    CMEM_exit();
    CMEM_exit();

    ASSERT_EQ(CMEM_init(), 0);
    void *buffer = CMEM_alloc(128 * 1024, &params);
    EXPECT_NE(buffer, nullptr) << "reopening read the 1M heap";
    CMEM_exit();
}

TEST(CmemLifecycle, AnEmptyLayoutIsTheDefault)
{
    // An empty layout string acts like an unset one. The default holds a 28672-byte pool buffer at
    // the block 1 base and a heap of at least 64M.
    const OpenAllocator cmem("");
    ASSERT_EQ(cmem.result(), 0);
    CMEM_AllocParams pool = poolParams();
    void *tcm = CMEM_alloc2(1, 28672, &pool);
    ASSERT_NE(tcm, nullptr);
    EXPECT_EQ(CMEM_getPhys(tcm), BOARD_BLOCK1_PHYS);
    CMEM_AllocParams heap = heapParams();
    void *large = CMEM_alloc(64u * 1024u * 1024u, &heap);
    EXPECT_NE(large, nullptr);
    CMEM_free(large, &heap);
    CMEM_free(tcm, &pool);
}

TEST(CmemLifecycle, DefaultLayoutHasTheTcmPoolBufferInBlock1)
{
    const OpenAllocator cmem(nullptr);
    ASSERT_EQ(cmem.result(), 0);
    CMEM_AllocParams pool = poolParams();
    void *tcm = CMEM_alloc2(1, 28672, &pool);
    ASSERT_NE(tcm, nullptr);
    EXPECT_EQ(CMEM_getPhys(tcm), BOARD_BLOCK1_PHYS);

    // Block 1 has only the one pool buffer, so even 512 bytes is refused while it is taken.
    const auto [second, errors] = withStderr([&] { return CMEM_alloc2(1, 512, &pool); });
    EXPECT_EQ(second, nullptr) << "block 1 has only the one pool buffer";
    EXPECT_TRUE(isOneErrorLine(errors));
    EXPECT_EQ(CMEM_free(tcm, &pool), 0);
    EXPECT_NE(CMEM_alloc2(1, 28672, &pool), nullptr);
}

TEST(CmemLifecycle, A64MHeapLayoutHasNoBlock1PoolBuffer)
{
    // A given layout replaces the default rather than adding to it, so block 1 gets no pool buffer
    // here.
    const OpenAllocator cmem("heap=64M");
    ASSERT_EQ(cmem.result(), 0);
    CMEM_AllocParams pool = poolParams();
    const auto [tcm, errors] = withStderr([&] { return CMEM_alloc2(1, 28672, &pool); });
    EXPECT_EQ(tcm, nullptr);
    EXPECT_TRUE(isOneErrorLine(errors));
    CMEM_AllocParams heap = heapParams(256);
    // Exactly 64M fits at 256-byte alignment, so the heap starts at a 256-byte boundary.
    EXPECT_NE(CMEM_alloc(64u * 1024 * 1024, &heap), nullptr) << "the whole heap is there";
}

TEST(CmemLifecycle, FailedReservationLeavesNothingReserved)
{
    // Block 1 held elsewhere: the allocator reserves block 0, fails on block 1 and gives block 0 back.
    Board_Memory held{};
    // Block 1 is reserved directly from the board, so the allocator's own reservation of it must
    // fail.
    ASSERT_EQ(Board_reserveBlock(1, 4096, &held), 0);
    {
        const ScopedLayout layout(nullptr);
        const auto [result, errors] = withStderr([] { return CMEM_init(); });
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(isOneErrorLine(errors));
        EXPECT_EQ(Board_physToVirt(BOARD_BLOCK0_PHYS, 1), nullptr);
    }
    // Once block 1 is released, the same default init succeeds, which shows the earlier failure
    // came only from the held block.
    Board_releaseBlock(&held);
    const OpenAllocator cmem(nullptr);
    EXPECT_EQ(cmem.result(), 0);
}

} // namespace
