// ADDRSPACE: physical ranges made reachable, mapped page-aligned or given as they are.
#include <cstdint>
#include <cstring>

#include "iresman_addrspace.h"
#include "rman_test_support.h"

namespace rmantest {
namespace {

class AddrSpaceTest : public DirectManagerTest<IRES_ADDRSPACE_ProtocolArgs, IRES_ADDRSPACE_Obj>,
                      public ::testing::WithParamInterface<Bool> {
protected:
    AddrSpaceTest() : DirectManagerTest(IRESMAN_ADDRSPACE) {}

    void SetUp() override
    {
        DirectManagerTest::SetUp();
        // ADDRSPACE_noTranslation is global; TearDown restores the value saved here, so a test
        // that changes it does not carry the change into the next.
        saved_ = ADDRSPACE_noTranslation;
        ASSERT_EQ(start(), IRES_OK);
    }
    void TearDown() override
    {
        ADDRSPACE_noTranslation = saved_;
        DirectManagerTest::TearDown();
    }

    // Each call makes a persistent request for one range and grants it in group 1; status, when
    // given, receives the grant's status.
    IRES_ADDRSPACE_Obj *get(UInt32 addr, UInt32 len, IRES_Status *status = nullptr)
    {
        IRES_ADDRSPACE_ProtocolArgs &args = newRequest(IRES_PERSISTENT);
        args.addr = addr;
        args.len = len;
        return grant(1, status);
    }
    void release(IRES_ADDRSPACE_Obj *handle) { DirectManagerTest::release(handle, 1); }

private:
    Bool saved_ = 0;
};

TEST_F(AddrSpaceTest, ARangeIsMappedFromItsPageAndReachableToItsEnd)
{
    ADDRSPACE_noTranslation = 0;
    // 0x01C40FF0 + 0x20 ends at 0x01C41010, past the page that starts at 0x01C41000, so two pages
    // must be mapped.
    constexpr UInt32 kAddr = 0x01C40FF0; // the range crosses a page boundary
    IRES_ADDRSPACE_Obj *handle = get(kAddr, 0x20);
    ASSERT_NE(handle, nullptr);
    // The mapping starts at the page, so the returned address keeps the range's offset within it,
    // here 0xFF0.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(handle->addr) & 0xFFF, kAddr & 0xFFF);
    EXPECT_EQ(handle->len, 0x20U);
    // Writing every byte of the range shows that both pages are reachable.
    std::memset(handle->addr, 0x5A, handle->len);
    release(handle);
}

TEST_F(AddrSpaceTest, WithoutTranslationTheCodecGetsThePhysicalAddress)
{
    ADDRSPACE_noTranslation = 1;
    IRES_ADDRSPACE_Obj *handle = get(0x01C40123, 0x10);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(handle->addr), 0x01C40123U);
    release(handle);
}

TEST_F(AddrSpaceTest, EmptyRangesAndRangesPastFourGigabytesAreRefused)
{
    const struct {
        UInt32 addr;
        UInt32 len;
    } refused[] = {{0x01C40000, 0}, {0xFFFFFFF0, 0x20}, {0x1000, 0xFFFFFFFF}};
    for (const auto &range : refused) {
        IRES_Status status = IRES_OK;
        EXPECT_EQ(get(range.addr, range.len, &status), nullptr) << std::hex << range.addr << "+" << range.len;
        EXPECT_EQ(status, IRES_EFAIL);
    }
    // 0xFFFFF000 + 0x1000 is exactly 2^32: the range ends at four gigabytes, not past it, so it is
    // granted.
    IRES_ADDRSPACE_Obj *last = get(0xFFFFF000, 0x1000);
    ASSERT_NE(last, nullptr) << "the last page is the end of the address space";
    release(last);
}

} // namespace
} // namespace rmantest
