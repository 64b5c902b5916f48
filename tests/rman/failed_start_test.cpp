// A registry start that a listed manager ends. The allocator reads its layout when it first opens,
// so this test has a binary of its own: nothing has opened the allocator before it runs.
#include <cstdlib>

#include "rman_test_support.h"
#include "start_order.h"

namespace rmantest {
namespace {

class FailedStartTest : public RmanTest {};

TEST_F(FailedStartTest, AManagerFailingToStartEndsTheStartAfterThoseBeforeIt)
{
    ASSERT_EQ(setenv("CMEM_LAYOUT", "heap=64M", 1), 0); // no block 1, so no pool buffer for MEMTCM
    EXPECT_EQ(RMAN_init(), IRES_ENOMEM) << "the start ends with MEMTCM's status";
    const int registered = 4; // the null manager, HDVICP, VICP2 and ADDRSPACE
    for (int slot = 0; slot < RMAN_PARAMS.numRegistries; ++slot) {
        EXPECT_EQ(RMAN_TABLE[slot], slot < registered ? kStartOrder[slot] : nullptr) << "slot " << slot;
    }
    EXPECT_EQ(RMAN_init(), IRES_OK) << "a nested init";
    IRESMAN_Params record = RmanTest::record();
    EXPECT_EQ(RMAN_register(&IRESMAN_VICP2, &record), IRES_ENOINIT);
    EXPECT_EQ(RMAN_register(&IRESMAN_EDMA3CHAN, &record), IRES_ENOINIT);
    EXPECT_EQ(RMAN_unregister(&IRESMAN_HDVICP), IRES_ENOINIT);
    unsetenv("CMEM_LAYOUT");
}

} // namespace
} // namespace rmantest
