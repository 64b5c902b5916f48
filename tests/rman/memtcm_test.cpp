// MEMTCM: the TCM buffer handed out in 512-byte units.
#include <cstring>

#include "cmem.h"
#include "iresman_memtcm.h"
#include "rman_test_support.h"

namespace rmantest {
namespace {

// The TCM buffer size in units; SetUp checks that MEMTCM_size is exactly this many units before
// each test.
constexpr UInt32 kUnits = 56;

class MemTcmTest : public DirectManagerTest<IRES_MEMTCM_ProtocolArgs, IRES_MEMTCM_Obj> {
protected:
    MemTcmTest() : DirectManagerTest(IRESMAN_MEMTCM) {}

    void SetUp() override
    {
        DirectManagerTest::SetUp();
        ASSERT_EQ(MEMTCM_size, kUnits * IRES_MEMTCM_UNITSIZE);
        // Every test starts with a running manager and an empty buffer.
        ASSERT_EQ(start(), IRES_OK);
    }

    IRES_MEMTCM_Obj *get(Int group, IRES_RequestMode mode, UInt32 bytes, IRES_Status *status = nullptr)
    {
        // newRequest gives fresh arguments with the mode set, and only the byte size is added.
        newRequest(mode).size = bytes;
        return grant(group, status);
    }
};

TEST_F(MemTcmTest, RequestsAreRoundedToUnitsAndLaidSideBySide)
{
    // 1000 bytes round up to two units, 1024 bytes, so the second grant starts 1024 bytes after
    // the first.
    IRES_MEMTCM_Obj *first = get(1, IRES_PERSISTENT, 1000);
    IRES_MEMTCM_Obj *second = get(1, IRES_PERSISTENT, 512);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->size, 1024U);
    EXPECT_EQ(second->size, 512U);
    EXPECT_EQ(static_cast<unsigned char *>(second->memAddr), static_cast<unsigned char *>(first->memAddr) + 1024);
    EXPECT_EQ(first->physAddr, CMEM_getPhys(first->memAddr));
    // The physical addresses are contiguous as well, 1024 bytes apart.
    EXPECT_EQ(second->physAddr, first->physAddr + 1024);
    // Writing every byte checks that the whole granted size is mapped and writable.
    std::memset(first->memAddr, 0x5A, first->size);
    std::memset(second->memAddr, 0x5A, second->size);
    release(first, 1);
    release(second, 1);
}

TEST_F(MemTcmTest, TheWholeBufferIsFiftySixUnits)
{
    IRES_Status status = IRES_OK;
    // One byte more than the whole buffer is refused; exactly the whole buffer is granted.
    EXPECT_EQ(get(1, IRES_PERSISTENT, kUnits * IRES_MEMTCM_UNITSIZE + 1, &status), nullptr);
    EXPECT_EQ(status, IRES_ENORESOURCE);
    IRES_MEMTCM_Obj *all = get(1, IRES_PERSISTENT, kUnits * IRES_MEMTCM_UNITSIZE);
    ASSERT_NE(all, nullptr);
    std::memset(all->memAddr, 0x5A, all->size);
    // With every unit taken, even a 1-byte request from another group is refused.
    EXPECT_EQ(get(2, IRES_PERSISTENT, 1, &status), nullptr);
    EXPECT_EQ(status, IRES_ENORESOURCE);
    release(all, 1);
}

TEST_F(MemTcmTest, ScratchMemoryIsSharedWithinAGroupOnly)
{
    IRES_MEMTCM_Obj *first = get(1, IRES_SCRATCH, 2048);
    IRES_MEMTCM_Obj *second = get(1, IRES_SCRATCH, 2048);
    IRES_MEMTCM_Obj *other = get(2, IRES_SCRATCH, 2048);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(other, nullptr);
    // Scratch grants in one group share an address, while group 2's grant is placed right after
    // them, 2048 bytes on.
    EXPECT_EQ(first->memAddr, second->memAddr);
    EXPECT_EQ(static_cast<unsigned char *>(other->memAddr), static_cast<unsigned char *>(first->memAddr) + 2048);
    release(first, 1);
    release(second, 1);
    release(other, 2);
}

} // namespace
} // namespace rmantest
