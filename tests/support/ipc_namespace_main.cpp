// Test entry point: moves the test process into a System V IPC namespace of its own when it has
// the right to (as root), so shared state left or used by other runs cannot disturb it.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (geteuid() == 0) {
        (void)unshare(CLONE_NEWIPC);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
