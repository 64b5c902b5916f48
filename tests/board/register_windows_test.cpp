// Emulated register windows: fresh zeroed pages per mapping, returned to the host on unmapping.
#include "board.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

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

} // namespace
