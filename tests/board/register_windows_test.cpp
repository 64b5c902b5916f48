// Emulated register windows: fresh zeroed pages per mapping, returned to the host on unmapping.
#include "board.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "failing_allocations.h"

namespace {

// Whether every page of [virt, virt + size) is mapped in this process.
bool isMapped(void *virt, size_t size)
{
    std::vector<unsigned char> pages((size + 4095) / 4096 + 1);
    return mincore(virt, size, pages.data()) == 0;
}

TEST(RegisterWindows, MappingGivesZeroedWritablePages)
{
    const UInt32 sizes[] = {1, 4096, 4097, 0x200000};
    for (const UInt32 size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        auto *window = static_cast<unsigned char *>(Board_mapRegisters(0x01E00000, size));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(window) % BOARD_PAGE_SIZE, 0u);
        EXPECT_EQ(window[0], 0);
        EXPECT_EQ(window[size - 1], 0);
        std::memset(window, 0xFF, size);
        EXPECT_EQ(window[size - 1], 0xFF);
        Board_unmapRegisters(window, size);
        EXPECT_FALSE(isMapped(window, size));
    }
}

TEST(RegisterWindows, EveryMappingIsItsOwnZeroedWindow)
{
    auto *first = static_cast<unsigned char *>(Board_mapRegisters(0x01CA0000, 0x1000));
    ASSERT_NE(first, nullptr);
    first[8] = 0x42;
    auto *second = static_cast<unsigned char *>(Board_mapRegisters(0x01CA0000, 0x1000));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(second[8], 0);
    Board_unmapRegisters(first, 0x1000);
    Board_unmapRegisters(second, 0x1000);
}

TEST(RegisterWindows, SizeZeroMapsNothing)
{
    EXPECT_EQ(Board_mapRegisters(0x01E00000, 0), nullptr);
}

TEST(RegisterWindows, UnmapLeavesWhatItDidNotMap)
{
    auto *window = static_cast<unsigned char *>(Board_mapRegisters(0x01C00000, 0x2000));
    ASSERT_NE(window, nullptr);
    Board_unmapRegisters(window, 0x4000);        // not the size it was mapped with
    Board_unmapRegisters(window + 0x1000, 0x1000); // not a window's start
    Board_unmapRegisters(nullptr, 0x2000);
    int onStack = 0;
    Board_unmapRegisters(&onStack, 4);
    ASSERT_TRUE(isMapped(window, 0x2000));
    window[0x1FFF] = 1;
    Board_unmapRegisters(window, 0x2000);
    EXPECT_FALSE(isMapped(window, 0x2000));
}

// Bytes of address space this process has mapped, read without allocating.
long long mappedBytes()
{
    char text[128] = {};
    const int fd = open("/proc/self/statm", O_RDONLY);
    if (fd < 0 || read(fd, text, sizeof text - 1) <= 0) {
        ADD_FAILURE() << "/proc/self/statm: " << std::strerror(errno);
    }
    if (fd >= 0) {
        close(fd);
    }
    return std::atoll(text) * sysconf(_SC_PAGESIZE);
}

TEST(RegisterWindows, WindowThatCannotBeRecordedIsReturnedToTheHost)
{
    // Large windows, so that one left behind shows in the process's mapped size above any noise.
    constexpr UInt32 windowSize = 256u << 20;
    constexpr int mostWindows = 64;
    const long long before = mappedBytes();
    std::vector<void *> mapped;
    mapped.reserve(mostWindows); // no allocation of the test's own while allocations fail
    {
        FailingAllocations failing;
        // The record of windows grows now and then: within a few windows one needs memory.
        for (int k = 0; k < mostWindows; ++k) {
            void *window = Board_mapRegisters(0x01E00000, windowSize);
            if (window == nullptr) {
                break;
            }
            mapped.push_back(window);
        }
        ASSERT_GT(failing.refused(), 0) << "no mapping needed memory";
    }
    const long long grown = mappedBytes() - before;
    EXPECT_LT(grown, static_cast<long long>(mapped.size()) * windowSize + windowSize / 2)
        << "the window that could not be recorded stayed mapped";
    for (void *window : mapped) {
        Board_unmapRegisters(window, windowSize);
    }
}

} // namespace
