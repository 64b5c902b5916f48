// The memory module: the bounded list of remembered buffers, address translation, contiguous
// buffers from the allocator, and the allocator closed by the exit handling.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "cmem.h"
#include "failing_allocations.h"
#include "osal_memory.h"
#include "runtime.h"

namespace {

// Every remembered buffer spans these 256 bytes, so the translation checks below can ask for
// ranges that stay inside a buffer or run past its end.
constexpr UInt32 bufferSize = 256;

// Each buffer index gets its own made-up physical base, 0x1000 apart: index 0 gives 0x90000000 and
// index 2 gives 0x90002000. The test only registers these values and compares them on the way
// back.
UInt32 fakePhys(size_t index)
{
    return 0x90000000u + static_cast<UInt32>(index) * 0x1000u;
}

// Memory_maxCbListSize set for one test.
class ListLimit {
public:
    // Saves the current limit before overwriting it and restores it in the destructor. Copying is
    // deleted so the restore happens exactly once, even when an assertion leaves the test early.
    explicit ListLimit(Int32 limit) : saved_(Memory_maxCbListSize) { Memory_maxCbListSize = limit; }
    ~ListLimit() { Memory_maxCbListSize = saved_; }
    ListLimit(const ListLimit &) = delete;
    ListLimit &operator=(const ListLimit &) = delete;

private:
    Int32 saved_;
};

// One bound: the list limit in force, and how many distinct buffers are registered under it.
struct BoundCase {
    const char *name;
    Int32 limit;
    size_t registered;
};

// Test listings name a case by its name.
void PrintTo(const BoundCase &printed, std::ostream *os)
{
    *os << printed.name;
}

// Which buffers survive follows from the two numbers. For OverTheLimit (limit 3, 5 registered),
// buffers 2, 3 and 4 are kept. NothingRemembered (limit 0) keeps none.
const BoundCase boundCases[] = {
    {"BelowTheLimit", 3, 2},
    {"AtTheLimit", 3, 3},
    {"OverTheLimit", 3, 5},
    {"LimitOfOne", 1, 4},
    {"NothingRemembered", 0, 2},
    {"ConfiguredLimit", 100, 103},
};

class MemoryListTest : public testing::TestWithParam<BoundCase> {};

TEST_P(MemoryListTest, RemembersOnlyTheNewestBuffers)
{
    const BoundCase &bound = GetParam();
    ListLimit limit(bound.limit);
    // Each buffer is its own vector, so every registration covers a different address range.
    std::vector<std::vector<unsigned char>> buffers(bound.registered, std::vector<unsigned char>(bufferSize));
    for (size_t i = 0; i < buffers.size(); ++i) {
        // Registration reports success whenever the limit is positive, even after the list is
        // full. Only a limit of 0 makes it report FALSE.
        EXPECT_EQ(Memory_registerContigBuf(buffers[i].data(), bufferSize, fakePhys(i)), bound.limit > 0 ? TRUE : FALSE);
    }
    // Number of buffers expected to stay remembered, with a negative limit counted as 0.
    // LimitOfOne gives min(4, 1) = 1 and NothingRemembered gives min(2, 0) = 0.
    const size_t kept = std::min(buffers.size(), static_cast<size_t>(std::max(bound.limit, 0)));
    for (size_t i = 0; i < buffers.size(); ++i) {
        // The newest `kept` buffers are the remembered ones. With 5 registered and 3 kept, indices
        // 5 - 3 = 2 and up.
        const bool remembered = i >= buffers.size() - kept;
        // Starts as the opposite of the expected answer, so the check below only passes if the
        // call actually wrote the flag.
        Bool contiguous = !remembered;
        // Asks about 32 bytes at offset 16 inside the buffer. A remembered buffer yields its base
        // plus 16, and a forgotten one yields 0.
        EXPECT_EQ(Memory_getBufferPhysicalAddress(buffers[i].data() + 16, 32, &contiguous),
                  remembered ? fakePhys(i) + 16 : 0u)
            << "buffer " << i;
        EXPECT_EQ(contiguous, remembered ? TRUE : FALSE) << "buffer " << i;
    }
    // Every buffer is unregistered, forgotten ones included.
    for (const auto &buffer : buffers) {
        Memory_unregisterContigBuf(buffer.data(), bufferSize);
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, MemoryListTest, testing::ValuesIn(boundCases),
                         CaseName());

TEST(MemoryTranslationTest, RangesPastTheEndAreNotContiguousAndForgottenBuffersNotTranslated)
{
    std::vector<unsigned char> buffer(bufferSize);
    // The 256 bytes are given the base 0x80001000; the queries below check offsets against it.
    ASSERT_TRUE(Memory_registerContigBuf(buffer.data(), bufferSize, 0x80001000u));
    Bool contiguous = FALSE;
    EXPECT_EQ(Memory_getBufferPhysicalAddress(buffer.data(), bufferSize, &contiguous), 0x80001000u);
    EXPECT_TRUE(contiguous);
    // The last byte translates to 0x80001000 + 255 = 0x800010FF. The range ends exactly at the
    // buffer's end, so it still counts as contiguous.
    EXPECT_EQ(Memory_getBufferPhysicalAddress(buffer.data() + 255, 1, &contiguous), 0x800010FFu);
    EXPECT_TRUE(contiguous);
    // Bytes 200..299 run 44 bytes past the end. The start still translates to 0x80001000 + 200 =
    // 0x800010C8, but the range is reported as not contiguous.
    EXPECT_EQ(Memory_getBufferPhysicalAddress(buffer.data() + 200, 100, &contiguous), 0x800010C8u);
    EXPECT_FALSE(contiguous);
    // Unregistering a single byte at offset 10 forgets the whole buffer, so even its first bytes
    // then translate to 0.
    Memory_unregisterContigBuf(buffer.data() + 10, 1);
    EXPECT_EQ(Memory_getBufferPhysicalAddress(buffer.data(), 4, &contiguous), 0u);
    EXPECT_FALSE(contiguous);
    // A null address or a zero size is refused.
    EXPECT_FALSE(Memory_registerContigBuf(nullptr, bufferSize, 0x80001000u));
    EXPECT_FALSE(Memory_registerContigBuf(buffer.data(), 0, 0x80001000u));
}

TEST(MemoryTranslationTest, ReRegisteringABufferReplacesItsAddress)
{
    std::vector<unsigned char> buffer(bufferSize);
    ASSERT_TRUE(Memory_registerContigBuf(buffer.data(), bufferSize, 0x80001000u));
    // Registers a range inside the first buffer with a new base. Afterwards, only the new range
    // translates (offset 130 gives 0x80200000 + 2), and the start of the old buffer gives 0.
    ASSERT_TRUE(Memory_registerContigBuf(buffer.data() + 128, 64, 0x80200000u));
    EXPECT_EQ(Memory_getBufferPhysicalAddress(buffer.data() + 130, 2, nullptr), 0x80200002u);
    EXPECT_EQ(Memory_getBufferPhysicalAddress(buffer.data(), 2, nullptr), 0u);
    Memory_unregisterContigBuf(buffer.data(), bufferSize);
}

// In a child: the memory module opens the allocator once, and its exit handler closes it.
TEST(MemoryModuleTest, ContiguousBuffersUntilTheExitHandlingClosesTheAllocator)
{
    // Runs in a child so that the allocator opened here, and the exit handling, stay out of the
    // test process. The return codes 1 to 4 tell which step failed.
    const int status = runInChild([](const Channel &) {
        Memory_init();
        // The second init must be harmless; the rest of the run depends on the allocator being
        // open only once.
        Memory_init();
        // Asks for 4096 bytes aligned to 256; the address is checked for that alignment.
        void *buffer = Memory_contigAlloc(4096, 256);
        if (buffer == nullptr || reinterpret_cast<std::uintptr_t>(buffer) % 256 != 0) {
            return 1;
        }
        Bool contiguous = FALSE;
        // An allocator buffer is translated without any registration. The result must match what
        // the allocator itself reports, and cover all 4096 bytes contiguously.
        const UInt32 phys = Memory_getBufferPhysicalAddress(buffer, 4096, &contiguous);
        if (phys == 0 || phys != CMEM_getPhys(buffer) || !contiguous) {
            return 2;
        }
        if (!Memory_contigFree(buffer, 4096)) {
            return 3;
        }
        // The exit handling closes the allocator, so a later allocation must return null.
        Global_exit();
        return Memory_contigAlloc(4096, 256) == nullptr ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

TEST(MemoryModuleTest, AllocatorBuffersAreTranslatedWithoutRegistration)
{
    const int status = runInChild([](const Channel &) {
        // Opens the allocator directly, without Memory_init, and allocates from its heap.
        if (CMEM_init() != 0) {
            return 1;
        }
        CMEM_AllocParams params = CMEM_DEFAULTPARAMS;
        params.type = CMEM_HEAP;
        auto *buffer = static_cast<unsigned char *>(CMEM_alloc(8192, &params));
        if (buffer == nullptr) {
            return 2;
        }
        Bool contiguous = FALSE;
        const UInt32 phys = Memory_getBufferPhysicalAddress(buffer + 100, 1000, &contiguous);
        // An offset of 100 must carry into the physical address, and the 1000 bytes must count as
        // contiguous.
        return phys == CMEM_getPhys(buffer) + 100 && contiguous ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
}

TEST(MemoryOutOfMemory, BufferThatCannotBeRememberedIsRefused)
{
    // A limit far above 64 ensures that only the failing allocations, never the limit, can stop a
    // registration.
    const ListLimit limit(1000);
    // Static, so the 64 buffers of 256 bytes are not on the stack and all have distinct addresses.
    static unsigned char buffers[64][bufferSize];
    size_t remembered = 0;
    bool refused = false;
    {
        // While this object is in scope allocations may be refused; its refused() count must show
        // at least one refusal.
        FailingAllocations failing;
        // The list takes memory now and then: within a few buffers one needs it.
        for (; remembered < 64; ++remembered) {
            if (!Memory_registerContigBuf(buffers[remembered], bufferSize, fakePhys(remembered))) {
                refused = true;
                break;
            }
        }
        EXPECT_GT(failing.refused(), 0);
    }
    ASSERT_TRUE(refused) << "no buffer needed memory";
    // The buffer that was refused must not be translated.
    EXPECT_EQ(Memory_getBufferPhysicalAddress(buffers[remembered], bufferSize, nullptr), 0u);
    // Every buffer registered before the refusal still translates to its own base, and each is
    // unregistered.
    for (size_t k = 0; k < remembered; ++k) {
        EXPECT_EQ(Memory_getBufferPhysicalAddress(buffers[k], bufferSize, nullptr), fakePhys(k));
        Memory_unregisterContigBuf(buffers[k], bufferSize);
    }
}

} // namespace
