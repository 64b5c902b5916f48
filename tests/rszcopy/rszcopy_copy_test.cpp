// Copies through Rszcopy on the emulated device: where the bytes land, refusals, the device
// descriptor's life, allocation failure and copies from two threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "board_memory.h"
#include "case_name.h"
#include "copy_device.h"
#include "failing_calloc.h"
#include "free_descriptor.h"
#include "request_recorder.h"
#include "rszcopy.h"

namespace {

constexpr unsigned char kUntouched = 0xEE;

struct CopyCase {
    const char *name;
    Int32 height, srcPitch, dstPitch;
    size_t dstOffset;
};

const CopyCase kCopyCases[] = {
    {"WiderDestinationLines", 3, 5, 8, 3},
    {"OneLine", 1, 16, 16, 0},
    {"ContiguousLines", 4, 7, 7, 1},
    {"NarrowerDestinationLinesOverlap", 3, 6, 2, 0},
    {"AllLinesOntoOne", 3, 4, 0, 5},
};

// What the destination must hold: source lines back to back, line i at offset + i x dstPitch,
// later lines over earlier ones, every other byte untouched.
std::vector<unsigned char> expectedDestination(const CopyCase &c, const std::vector<unsigned char> &src, size_t size)
{
    std::vector<unsigned char> dst(size, kUntouched);
    for (size_t line = 0; line < static_cast<size_t>(c.height); ++line) {
        for (size_t col = 0; col < static_cast<size_t>(c.srcPitch); ++col) {
            dst.at(c.dstOffset + line * static_cast<size_t>(c.dstPitch) + col) =
                src.at(line * static_cast<size_t>(c.srcPitch) + col);
        }
    }
    return dst;
}

class RszcopyCopyTest : public BoardMemoryTest, public testing::WithParamInterface<CopyCase> {};

TEST_P(RszcopyCopyTest, LinesLandWhereTheGeometrySaysAndNowhereElse)
{
    const CopyCase &c = GetParam();
    ContiguousBuffer src(64, 0);
    fillPattern(src);
    const std::vector<unsigned char> srcBefore = src.contents();
    ContiguousBuffer dst(64, kUntouched);
    Rszcopy_Handle hRszcopy = Rszcopy_create();
    ASSERT_NE(nullptr, hRszcopy);
    Rszcopy_config(hRszcopy, 99, c.height, c.srcPitch, c.dstPitch);

    EXPECT_EQ(1, Rszcopy_execute(hRszcopy, src.phys(), dst.phys(c.dstOffset)));

    EXPECT_EQ(expectedDestination(c, srcBefore, dst.size()), dst.contents());
    EXPECT_EQ(srcBefore, src.contents());
    Rszcopy_delete(hRszcopy);
}

void PrintTo(const CopyCase &c, std::ostream *os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Geometries, RszcopyCopyTest, testing::ValuesIn(kCopyCases),
                         CaseName());

using RszcopyTest = BoardMemoryTest;

TEST_F(RszcopyTest, RefusedCopyReportsAndLeavesTheObjectUsable)
{
    ContiguousBuffer src(32, 0);
    fillPattern(src);
    ContiguousBuffer dst(128, kUntouched);
    Rszcopy_Handle hRszcopy = Rszcopy_create();
    ASSERT_NE(nullptr, hRszcopy);
    Rszcopy_config(hRszcopy, 16, 2, 16, 64);
    const Rszcopy_Obj before = *hRszcopy;

    testing::internal::CaptureStderr();
    EXPECT_EQ(0, Rszcopy_execute(hRszcopy, BOARD_BLOCK0_PHYS - 4096, dst.phys()));
    EXPECT_EQ("Rszcopy: Failed to do memcpy\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(std::vector<unsigned char>(dst.size(), kUntouched), dst.contents());
    EXPECT_EQ(0, std::memcmp(&before, hRszcopy, sizeof before));

    EXPECT_EQ(1, Rszcopy_execute(hRszcopy, src.phys(), dst.phys()));
    EXPECT_EQ(0, std::memcmp(src.bytes(), dst.bytes(), 16));
    EXPECT_EQ(0, std::memcmp(src.bytes() + 16, dst.bytes() + 64, 16));
    Rszcopy_delete(hRszcopy);
}

TEST_F(RszcopyTest, CreateOpensTheDeviceForReadingAndWritingSynchronously)
{
    Rszcopy_Handle hRszcopy = Rszcopy_create();
    ASSERT_NE(nullptr, hRszcopy);
    EXPECT_EQ(O_RDWR | O_SYNC, CopyDevice_openFlags(hRszcopy->fd));
    Rszcopy_delete(hRszcopy);
}

TEST_F(RszcopyTest, DeleteClosesTheDevice)
{
    Rszcopy_Handle hRszcopy = Rszcopy_create();
    ASSERT_NE(nullptr, hRszcopy);
    const int fd = hRszcopy->fd;
    ASSERT_NE(-1, fcntl(fd, F_GETFD));

    Rszcopy_delete(hRszcopy);

    EXPECT_EQ(-1, fcntl(fd, F_GETFD));
    EXPECT_EQ(EBADF, errno);
}

// With standard input closed the device opens as descriptor 0, which delete must close too.
TEST_F(RszcopyTest, DeviceOpenedAsDescriptorZeroIsClosed)
{
    const int savedInput = dup(STDIN_FILENO);
    ASSERT_NE(-1, savedInput);
    ASSERT_EQ(0, close(STDIN_FILENO));

    Rszcopy_Handle hRszcopy = Rszcopy_create();
    ASSERT_NE(nullptr, hRszcopy);
    EXPECT_EQ(0, hRszcopy->fd);
    EXPECT_EQ(1, Rszcopy_execute(hRszcopy, 0, 0));
    Rszcopy_delete(hRszcopy);
    EXPECT_EQ(-1, fcntl(STDIN_FILENO, F_GETFD));

    ASSERT_EQ(STDIN_FILENO, dup2(savedInput, STDIN_FILENO));
    close(savedInput);
}

TEST_F(RszcopyTest, DeleteOfNullDoesNothing)
{
    const int freeBefore = lowestFreeDescriptor();
    testing::internal::CaptureStderr();
    Rszcopy_delete(nullptr);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(freeBefore, lowestFreeDescriptor());
}

TEST_F(RszcopyTest, CreateWithoutMemoryFailsQuietlyWithoutOpeningTheDevice)
{
    const int freeBefore = lowestFreeDescriptor();
    testing::internal::CaptureStderr();
    failNextCalloc();
    EXPECT_EQ(nullptr, Rszcopy_create());
    EXPECT_FALSE(callocFailurePending());
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(freeBefore, lowestFreeDescriptor());
}

// Each request stays a while inside the device, which refuses a request arriving while another is
// inside; every copy of both threads must still be accepted.
TEST_F(RszcopyTest, TwoObjectsInTwoThreadsNeverOverlapInTheDevice)
{
    constexpr int kCopiesPerThread = 40;
    constexpr int kLines = 4, kPitch = 8;
    ContiguousBuffer src(kLines * kPitch, 0);
    fillPattern(src);
    ContiguousBuffer dst[2] = {{kLines * kPitch, kUntouched}, {kLines * kPitch, kUntouched}};
    const RequestRecorder recorder(std::chrono::microseconds{200});
    std::atomic<int> accepted{0};

    auto copyLoop = [&](const ContiguousBuffer &to) {
        Rszcopy_Handle hRszcopy = Rszcopy_create();
        if (hRszcopy == nullptr) {
            return;
        }
        Rszcopy_config(hRszcopy, kPitch, kLines, kPitch, kPitch);
        for (int i = 0; i < kCopiesPerThread; ++i) {
            accepted += Rszcopy_execute(hRszcopy, src.phys(), to.phys());
        }
        Rszcopy_delete(hRszcopy);
    };
    std::thread first(copyLoop, std::cref(dst[0]));
    std::thread second(copyLoop, std::cref(dst[1]));
    first.join();
    second.join();

    EXPECT_EQ(2 * kCopiesPerThread, accepted.load());
    EXPECT_EQ(static_cast<size_t>(2 * kCopiesPerThread), recorder.requests().size());
    EXPECT_EQ(src.contents(), dst[0].contents());
    EXPECT_EQ(src.contents(), dst[1].contents());
}

} // namespace
