// VICP2: the coprocessor with units of its buffer memory, whose number the layout selects.
#include "iresman_vicp2.h"
#include "rman_test_support.h"

namespace rmantest {
namespace {

class Vicp2Test : public DirectManagerTest<IRES_VICP2_ProtocolArgs, IRES_VICP2_Obj> {
protected:
    Vicp2Test() : DirectManagerTest(IRESMAN_VICP2) {}

    void SetUp() override
    {
        DirectManagerTest::SetUp();
        savedKv3_ = _VICP2_kv3;
        savedKv2_ = _VICP2_kv2;
    }
    void TearDown() override
    {
        stop();
        _VICP2_kv3 = savedKv3_;
        _VICP2_kv2 = savedKv2_;
        DirectManagerTest::TearDown();
    }

    IRES_VICP2_Obj *get(Int group, IRES_RequestMode mode, UInt32 bufferUnits, IRES_Status *status = nullptr)
    {
        newRequest(mode).numBufferUnits = bufferUnits;
        return grant(group, status);
    }

private:
    Bool savedKv3_ = 0;
    Bool savedKv2_ = 0;
};

struct LayoutCase {
    Bool kv3;
    Bool kv2;
    UInt32 bufferUnits;
};

class Vicp2LayoutTest : public Vicp2Test, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Vicp2LayoutTest, TheLayoutSelectsTheNumberOfBufferUnits)
{
    _VICP2_kv3 = GetParam().kv3;
    _VICP2_kv2 = GetParam().kv2;
    ASSERT_EQ(start(), IRES_OK);
    IRES_Status status = IRES_OK;
    EXPECT_EQ(get(1, IRES_PERSISTENT, GetParam().bufferUnits + 1, &status), nullptr);
    EXPECT_EQ(status, IRES_ENORESOURCE);
    IRES_VICP2_Obj *all = get(1, IRES_PERSISTENT, GetParam().bufferUnits);
    ASSERT_NE(all, nullptr);
    EXPECT_NE(all->configBaseAddress, nullptr);
    EXPECT_EQ(all->firstBufferUnit, 0U);
    EXPECT_EQ(all->numBufferUnits, GetParam().bufferUnits);
    release(all, 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Vicp2LayoutTest,
                         ::testing::Values(LayoutCase{1, 0, 250}, LayoutCase{0, 1, 68}, LayoutCase{1, 1, 68},
                                           LayoutCase{0, 0, 68}));

TEST_F(Vicp2Test, AGroupSharesTheCoprocessorAndItsScratchBuffers)
{
    ASSERT_EQ(start(), IRES_OK);
    IRES_VICP2_Obj *first = get(1, IRES_SCRATCH, 10);
    IRES_VICP2_Obj *second = get(1, IRES_SCRATCH, 20);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->firstBufferUnit, 0U);
    EXPECT_EQ(second->firstBufferUnit, 0U);
    EXPECT_EQ(second->numBufferUnits, 20U);
    IRES_Status status = IRES_OK;
    EXPECT_EQ(get(2, IRES_SCRATCH, 1, &status), nullptr);
    EXPECT_EQ(status, IRES_ENORESOURCE) << "group 1 holds the coprocessor";
    EXPECT_EQ(get(1, IRES_PERSISTENT, 0, &status), nullptr);
    EXPECT_EQ(status, IRES_ENORESOURCE);
    release(first, 1);
    release(second, 1);
    IRES_VICP2_Obj *other = get(2, IRES_SCRATCH, 1);
    ASSERT_NE(other, nullptr);
    release(other, 2);
}

} // namespace
} // namespace rmantest
