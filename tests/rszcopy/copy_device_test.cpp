// The emulated copy device on its own, through the system calls a program makes: every way of opening
// it, its transfers and refusals, overlap detection, and the paths it leaves to the system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "board_memory.h"
#include "case_name.h"
#include "copy_device.h"
#include "process_runner.h"
#include "request_recorder.h"

extern "C" {
// The fortified entry points of the C library, which a program calls when built with fortification.
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
}

namespace {

constexpr unsigned char kUntouched = 0xEE;

// A transfer of cCnt blocks of bCnt lines of aCnt bytes with the given steps.
struct Transfer {
    UInt32 aCnt, bCnt, cCnt, srcBIdx, srcCIdx, dstBIdx, dstCIdx;
};

RequestWords requestWords(UInt32 src, UInt32 dst, const Transfer &t)
{
    RequestWords words{};
    words[COPYDEVICE_SRC_ADDR] = src;
    words[COPYDEVICE_DST_ADDR] = dst;
    words[COPYDEVICE_SRC_BIDX] = t.srcBIdx;
    words[COPYDEVICE_SRC_CIDX] = t.srcCIdx;
    words[COPYDEVICE_DST_BIDX] = t.dstBIdx;
    words[COPYDEVICE_DST_CIDX] = t.dstCIdx;
    words[COPYDEVICE_ACNT] = t.aCnt;
    words[COPYDEVICE_BCNT] = t.bCnt;
    words[COPYDEVICE_CCNT] = t.cCnt;
    words[COPYDEVICE_BCNT_RELOAD] = t.bCnt;
    words[COPYDEVICE_SYNC_MODE] = 1;
    return words;
}

// An open descriptor of the device, closed with the object.
class Device {
public:
    Device() : fd_(open(COPYDEVICE_PATH, O_RDWR | O_SYNC)) {}
    ~Device()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
    int fd() const { return fd_; }
    int command(unsigned long command, const void *arg) const { return ioctl(fd_, command, arg); }

private:
    int fd_;
};

struct Opener {
    const char *name;
    int (*openFxn)(const char *path, int flags);
    int flags;
};

const Opener kOpeners[] = {
    {"Open", [](const char *path, int flags) { return open(path, flags); }, O_RDWR | O_SYNC},
    {"OpenCloseOnExec", [](const char *path, int flags) { return open(path, flags); }, O_RDWR | O_CLOEXEC},
    {"OpenReadOnly", [](const char *path, int flags) { return open(path, flags); }, O_RDONLY},
    {"Open64", [](const char *path, int flags) { return open64(path, flags); }, O_RDWR | O_SYNC},
    {"FortifiedOpen", __open_2, O_RDWR | O_SYNC},
    {"FortifiedOpen64", __open64_2, O_RDWR},
};

class CopyDeviceOpenTest : public testing::TestWithParam<Opener> {};

TEST_P(CopyDeviceOpenTest, DevicePathGivesTheDeviceUntilClosed)
{
    const Opener &opener = GetParam();
    const int fd = opener.openFxn(COPYDEVICE_PATH, opener.flags);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(opener.flags, CopyDevice_openFlags(fd));
    EXPECT_EQ((opener.flags & O_CLOEXEC) != 0, (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    const RequestWords nullTransfer{};
    EXPECT_EQ(0, ioctl(fd, COPYDEVICE_CMD_MEMCPY, nullTransfer.data()));
    EXPECT_EQ(-1, ioctl(fd, COPYDEVICE_CMD_MEMCPY + 1, nullTransfer.data()));
    EXPECT_EQ(EINVAL, errno);

    // Closed, the number is the system's again: the device would have accepted the null transfer.
    ASSERT_EQ(0, close(fd));
    EXPECT_EQ(-1, ioctl(fd, COPYDEVICE_CMD_MEMCPY, nullTransfer.data()));
    EXPECT_EQ(-1, CopyDevice_openFlags(fd));
}

void PrintTo(const Opener &c, std::ostream *os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Openers, CopyDeviceOpenTest, testing::ValuesIn(kOpeners),
                         CaseName());

// What the destination holds after a transfer from a pattern source, by the transfer's definition.
std::vector<unsigned char> expectedDestination(const Transfer &t, const std::vector<unsigned char> &src,
                                               std::vector<unsigned char> dst)
{
    for (size_t c = 0; c < t.cCnt; ++c) {
        for (size_t b = 0; b < t.bCnt; ++b) {
            for (size_t a = 0; a < t.aCnt; ++a) {
                dst.at(c * t.dstCIdx + b * t.dstBIdx + a) = src.at(c * t.srcCIdx + b * t.srcBIdx + a);
            }
        }
    }
    return dst;
}

struct TransferCase {
    const char *name;
    Transfer transfer;
};

const TransferCase kTransferCases[] = {
    {"OneBlockOfLines", {5, 3, 1, 5, 15, 8, 24}},
    {"TwoBlocks", {4, 3, 2, 4, 32, 6, 40}},
    {"GatheringLines", {2, 4, 1, 6, 0, 2, 0}},
    {"ZeroLineCount", {4, 0, 1, 4, 0, 4, 0}},
    {"ZeroByteCount", {0, 4, 1, 4, 0, 4, 0}},
    {"ZeroBlockCount", {4, 4, 0, 4, 0, 4, 0}},
};

class CopyDeviceTransferTest : public BoardMemoryTest, public testing::WithParamInterface<TransferCase> {};

TEST_P(CopyDeviceTransferTest, CopiesEveryLineOfEveryBlock)
{
    const Transfer &t = GetParam().transfer;
    ContiguousBuffer src(128, 0);
    fillPattern(src);
    ContiguousBuffer dst(128, kUntouched);
    const std::vector<unsigned char> srcBefore = src.contents();
    const Device device;
    const RequestWords words = requestWords(src.phys(), dst.phys(), t);

    EXPECT_EQ(0, device.command(COPYDEVICE_CMD_MEMCPY, words.data()));

    EXPECT_EQ(expectedDestination(t, srcBefore, std::vector<unsigned char>(dst.size(), kUntouched)), dst.contents());
    EXPECT_EQ(srcBefore, src.contents());
}

void PrintTo(const TransferCase &c, std::ostream *os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Transfers, CopyDeviceTransferTest, testing::ValuesIn(kTransferCases),
                         CaseName());

// A request derived from a good two-line copy between the test's buffers.
struct RefusalCase {
    const char *name;
    void (*spoil)(RequestWords &words);
    unsigned long command;
    int error;
};

constexpr UInt32 kBelowMemory = BOARD_BLOCK0_PHYS - 4096;

const RefusalCase kRefusalCases[] = {
    {"UnknownCommand", [](RequestWords &) {}, COPYDEVICE_CMD_MEMCPY + 1, EINVAL},
    {"SourceFifoMode", [](RequestWords &w) { w[COPYDEVICE_SRC_MODE] = 1; }, COPYDEVICE_CMD_MEMCPY, EINVAL},
    {"DestinationFifoMode", [](RequestWords &w) { w[COPYDEVICE_DST_MODE] = 1; }, COPYDEVICE_CMD_MEMCPY, EINVAL},
    {"SourceOutsideMemory", [](RequestWords &w) { w[COPYDEVICE_SRC_ADDR] = kBelowMemory; }, COPYDEVICE_CMD_MEMCPY,
     EFAULT},
    {"DestinationOutsideMemory", [](RequestWords &w) { w[COPYDEVICE_DST_ADDR] = kBelowMemory; },
     COPYDEVICE_CMD_MEMCPY, EFAULT},
    {"LastSourceLineOutsideMemory", [](RequestWords &w) { w[COPYDEVICE_SRC_BIDX] = 0x80000000u; },
     COPYDEVICE_CMD_MEMCPY, EFAULT},
    {"LastDestinationLineOutsideMemory", [](RequestWords &w) { w[COPYDEVICE_DST_BIDX] = 0x80000000u; },
     COPYDEVICE_CMD_MEMCPY, EFAULT},
    {"SecondBlockOutsideMemory",
     [](RequestWords &w) {
         w[COPYDEVICE_CCNT] = 2;
         w[COPYDEVICE_DST_CIDX] = 0x80000000u;
     },
     COPYDEVICE_CMD_MEMCPY, EFAULT},
};

class CopyDeviceRefusalTest : public BoardMemoryTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(CopyDeviceRefusalTest, RefusesAndCopiesNothing)
{
    const RefusalCase &refusal = GetParam();
    ContiguousBuffer src(64, 0);
    fillPattern(src);
    ContiguousBuffer dst(64, kUntouched);
    const Device device;
    RequestWords words = requestWords(src.phys(), dst.phys(), {8, 2, 1, 8, 16, 16, 32});
    refusal.spoil(words);

    EXPECT_EQ(-1, device.command(refusal.command, words.data()));
    EXPECT_EQ(refusal.error, errno);
    EXPECT_EQ(std::vector<unsigned char>(dst.size(), kUntouched), dst.contents());
}

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Refusals, CopyDeviceRefusalTest, testing::ValuesIn(kRefusalCases),
                         CaseName());

TEST(CopyDeviceTest, NullRequestIsAFault)
{
    const Device device;
    ASSERT_GE(device.fd(), 0);
    EXPECT_EQ(-1, device.command(COPYDEVICE_CMD_MEMCPY, nullptr));
    EXPECT_EQ(EFAULT, errno);
}

// The first request waits inside the device until a second one, from another thread, has come and
// gone: the second is refused, and the device takes requests again once the first has left.
TEST(CopyDeviceTest, RefusesARequestWhileAnotherIsInside)
{
    struct Meeting {
        std::mutex lock;
        std::condition_variable changed;
        bool firstInside = false;
        bool secondDone = false;
    } meeting;
    CopyDevice_setObserver(
        [](const UInt32 *, void *arg) {
            auto *m = static_cast<Meeting *>(arg);
            std::unique_lock guard(m->lock);
            if (m->firstInside) {
                return;
            }
            m->firstInside = true;
            m->changed.notify_all();
            m->changed.wait(guard, [m] { return m->secondDone; });
        },
        &meeting);
    const Device device;
    const RequestWords nullTransfer{};

    std::thread first([&] { EXPECT_EQ(0, device.command(COPYDEVICE_CMD_MEMCPY, nullTransfer.data())); });
    {
        std::unique_lock guard(meeting.lock);
        meeting.changed.wait(guard, [&] { return meeting.firstInside; });
    }
    EXPECT_EQ(-1, device.command(COPYDEVICE_CMD_MEMCPY, nullTransfer.data()));
    EXPECT_EQ(EBUSY, errno);
    {
        const std::lock_guard guard(meeting.lock);
        meeting.secondDone = true;
    }
    meeting.changed.notify_all();
    first.join();
    CopyDevice_setObserver(nullptr, nullptr);

    EXPECT_EQ(0, device.command(COPYDEVICE_CMD_MEMCPY, nullTransfer.data()));
}

struct CreatingOpener {
    const char *name;
    int (*openFxn)(const char *path, int flags, mode_t mode);
};

const CreatingOpener kCreatingOpeners[] = {
    {"Open", [](const char *path, int flags, mode_t mode) { return open(path, flags, mode); }},
    {"Open64", [](const char *path, int flags, mode_t mode) { return open64(path, flags, mode); }},
};

class CopyDeviceOtherPathTest : public testing::TestWithParam<CreatingOpener> {};

// Other paths reach the system with their mode; their descriptors reach the system's ioctl and close.
TEST_P(CopyDeviceOtherPathTest, OtherPathsAndDescriptorsReachTheSystem)
{
    const TempDir dir;
    const std::string file = dir.path("file");
    const mode_t oldMask = umask(022);
    const int fd = GetParam().openFxn(file.c_str(), O_CREAT | O_EXCL | O_RDWR, 0640);
    umask(oldMask);
    ASSERT_GE(fd, 0);
    struct stat status {};
    ASSERT_EQ(0, fstat(fd, &status));
    EXPECT_EQ(0640u, status.st_mode & 0777u);
    EXPECT_EQ(3, write(fd, "abc", 3));
    EXPECT_EQ(1, lseek(fd, 1, SEEK_SET));
    int unread = -1;
    EXPECT_EQ(0, ioctl(fd, FIONREAD, &unread));
    EXPECT_EQ(2, unread);
    const RequestWords nullTransfer{};
    EXPECT_EQ(-1, ioctl(fd, COPYDEVICE_CMD_MEMCPY, nullTransfer.data()));
    EXPECT_EQ(0, close(fd));
    EXPECT_EQ(-1, close(fd));
    EXPECT_EQ(EBADF, errno);
}

void PrintTo(const CreatingOpener &c, std::ostream *os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Openers, CopyDeviceOtherPathTest, testing::ValuesIn(kCreatingOpeners),
                         CaseName());

} // namespace
