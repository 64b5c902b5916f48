// Threads allocating and freeing at once never share a buffer or lose heap space.
#include "cmem_test_support.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using kv::test::heapParams;
using kv::test::OpenAllocator;
using kv::test::poolParams;

TEST(CmemThreads, ConcurrentCallsKeepBuffersApart)
{
    // Each thread holds at most one pool page at a time, so eight threads never need more than the
    // sixteen pages. Their heap buffers stay far below 16M.
    const OpenAllocator cmem("heap=16M pools=16x4096");
    ASSERT_EQ(cmem.result(), 0);
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &faults] {
            // The alignments cycle through 32, 64, 128 and 256 across the threads.
            CMEM_AllocParams heap = heapParams(static_cast<UInt32>(32u << (t % 4)));
            CMEM_AllocParams pool = poolParams();
            const auto mark = static_cast<unsigned char>(t + 1);
            for (int round = 0; round < kRounds; ++round) {
                // Sizes range from 1000 to 60999. For example, round 1 of thread 0 gives 7919 %
                // 60000 + 1000 = 8919.
                const size_t size = 1000 + static_cast<size_t>((round * 7919 + t * 104729) % 60000);
                auto *buffer = static_cast<unsigned char *>(CMEM_alloc(size, &heap));
                auto *page = static_cast<unsigned char *>(CMEM_alloc(4096, &pool));
                // A refused request counts as a fault and ends this thread's rounds.
                if (buffer == nullptr || page == nullptr) {
                    ++faults;
                    return;
                }
                std::memset(buffer, mark, size);
                std::memset(page, mark, 4096);
                // Yielding while holding both buffers lets other threads write in between, so a
                // shared buffer would show another thread's mark.
                std::this_thread::yield();
                if (buffer[0] != mark || buffer[size - 1] != mark || page[0] != mark || page[4095] != mark) {
                    ++faults;
                }
                if (CMEM_free(buffer, &heap) != 0 || CMEM_free(page, &pool) != 0) {
                    ++faults;
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(faults.load(), 0);
    CMEM_AllocParams heap = heapParams();
    // The whole 16M fits only if every thread freed everything and all freed ranges merged.
    EXPECT_NE(CMEM_alloc(16u * 1024 * 1024, &heap), nullptr) << "every freed range merged back";
}

} // namespace
