// The leak checker and the allocator's buffers: heap memory that a live buffer points to is in use;
// once the buffer is freed or its allocator closed, or when the pointer lies in block memory that no
// buffer holds, the memory is reported as leaked.
#include "cmem_test_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using kv::test::heapParams;
using kv::test::OpenAllocator;
using kv::test::poolParams;
using kv::test::withStderr;

constexpr size_t kLeakBytes = 4321; // a size the report names
constexpr uintptr_t kDisguise = 0x5a5a5a5a5a5a5a5aull & UINTPTR_MAX;

// Heap memory whose one pointer is stored at where (null: nowhere). A thread that has ended makes
// it, so no stack or register of the test holds the pointer; the test keeps the address disguised
// to free the memory at the end.
class StrayHeapMemory {
public:
    explicit StrayHeapMemory(void *where)
    {
        std::thread([this, where] {
            void *memory = std::malloc(kLeakBytes);
            if (where != nullptr) {
                std::memcpy(where, &memory, sizeof memory);
            }
            disguised_ = reinterpret_cast<uintptr_t>(memory) ^ kDisguise;
        }).join();
    }
    ~StrayHeapMemory() { std::free(reinterpret_cast<void *>(disguised_ ^ kDisguise)); }
    StrayHeapMemory(const StrayHeapMemory &) = delete;
    StrayHeapMemory &operator=(const StrayHeapMemory &) = delete;

private:
    uintptr_t disguised_ = 0;
};

// A leak check now: nonzero when it found leaks, which it reports on standard error.
int checkForLeaks()
{
#if defined(__SANITIZE_ADDRESS__)
    return __lsan_do_recoverable_leak_check();
#else
    return 0; // no leak checker in this build
#endif
}

// Whether a leak check now reports the stray memory; anything else it reports fails the test.
bool strayMemoryReported()
{
    const auto [found, report] = withStderr(checkForLeaks);
    if (found == 0) {
        EXPECT_EQ(report, "");
        return false;
    }
    EXPECT_NE(report.find("Direct leak of " + std::to_string(kLeakBytes) + " byte(s) in 1 object(s)"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("leak of", report.find("leak of") + 1), std::string::npos) << "more than one leak:\n"
                                                                                   << report;
    return true;
}

// Each test starts in a process without leaks whose leak checker reports memory that nothing points to.
class CmemLeakCheck : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(strayMemoryReported()) << "the process leaks before the test";
        const StrayHeapMemory control(nullptr);
        if (!strayMemoryReported()) {
            GTEST_SKIP() << "no leak checker: a build without TARNWICK_SANITIZE, or detect_leaks=0";
        }
    }
};

TEST_F(CmemLeakCheck, HeapMemoryThatALiveBufferPointsToIsInUseUntilTheBufferIsFreed)
{
    const OpenAllocator allocator("heap=64K pools=1x4096");
    ASSERT_EQ(allocator.result(), 0);
    for (CMEM_AllocParams params : {heapParams(), poolParams()}) {
        SCOPED_TRACE(params.type == CMEM_HEAP ? "heap buffer" : "pool buffer");
        void *buffer = CMEM_alloc(256, &params);
        ASSERT_NE(buffer, nullptr);
        const StrayHeapMemory memory(static_cast<unsigned char *>(buffer) + 64);
        EXPECT_FALSE(strayMemoryReported());
        ASSERT_EQ(CMEM_free(buffer, &params), 0);
        EXPECT_TRUE(strayMemoryReported());
    }
}

TEST_F(CmemLeakCheck, HeapMemoryThatOnlyUnallocatedBlockMemoryPointsToIsLeaked)
{
    const OpenAllocator allocator("heap=64K");
    ASSERT_EQ(allocator.result(), 0);
    CMEM_AllocParams params = heapParams();
    void *buffer = CMEM_alloc(256, &params);
    ASSERT_NE(buffer, nullptr);
    const StrayHeapMemory memory(static_cast<unsigned char *>(buffer) + 4096); // inside the heap, behind the buffer
    EXPECT_TRUE(strayMemoryReported());
    EXPECT_EQ(CMEM_free(buffer, &params), 0);
}

TEST_F(CmemLeakCheck, HeapMemoryThatALiveBufferPointsToIsLeakedWhenTheAllocatorCloses)
{
    const kv::test::ScopedLayout layout("heap=64K");
    ASSERT_EQ(CMEM_init(), 0);
    CMEM_AllocParams params = heapParams();
    void *buffer = CMEM_alloc(256, &params);
    ASSERT_NE(buffer, nullptr);
    const StrayHeapMemory memory(buffer);
    EXPECT_FALSE(strayMemoryReported());
    ASSERT_EQ(CMEM_exit(), 0); // the buffer goes with its block
    EXPECT_TRUE(strayMemoryReported());
}

} // namespace
