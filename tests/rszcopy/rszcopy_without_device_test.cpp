// Rszcopy in a program linked without the emulated copy device: the host has no kv2mmap device,
// so creation fails with its message and leaves nothing open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "free_descriptor.h"
#include "rszcopy.h"

namespace {

TEST(RszcopyWithoutDeviceTest, CreateReportsTheMissingDevice)
{
    struct stat status {};
    if (stat("/dev/kv2mmap", &status) == 0) {
        GTEST_SKIP() << "this host has a kv2mmap device, which the test must not open";
    }
    const int freeBefore = lowestFreeDescriptor();
    testing::internal::CaptureStderr();

    EXPECT_EQ(nullptr, Rszcopy_create());

    EXPECT_EQ("Rszcopy: failed to open device\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(freeBefore, lowestFreeDescriptor());
}

} // namespace
