// What every manager does with requests it cannot read and handles it never granted.
#include "case_name.h"
#include "iresman_addrspace.h"
#include "iresman_edma3chan.h"
#include "iresman_grouputils.h"
#include "iresman_hdvicp.h"
#include "iresman_memtcm.h"
#include "iresman_vicp2.h"
#include "rman_test_support.h"

namespace rmantest {
namespace {

// One manager under test: its function table, the getters expected to return that table and its
// default record, and the size of its protocol's request record.
struct ManagerCase {
    const char *name;
    IRESMAN_Fxns *fxns;
    IRESMAN_Fxns *(*table)();
    IRESMAN_Params *(*record)();
    std::size_t argsSize; // of the protocol's request record
};

// Each case starts its manager directly with a counting record before the test and stops it after,
// so calls reach the manager without the registry.
class RequestsTest : public RmanTest, public ::testing::WithParamInterface<ManagerCase> {
protected:
    void SetUp() override
    {
        RmanTest::SetUp();
        ASSERT_EQ(manager_.start(&params_), IRES_OK);
    }
    void TearDown() override
    {
        // Stops the manager before the base TearDown, so the check of outstanding allocations
        // comes after the manager's exit.
        manager_.stop();
        RmanTest::TearDown();
    }

    IRESMAN_Fxns &fxns() const { return *GetParam().fxns; }

private:
    IRESMAN_Params params_ = record();
    // Built after params_, in declaration order; GetParam can be used here because gtest sets the
    // parameter before it constructs the fixture.
    DirectManager manager_{*GetParam().fxns};
};

TEST_P(RequestsTest, ARequestShorterThanTheProtocolsRecordIsRefused)
{
    // One byte short of the protocol's record, for example 23 for a 24-byte record; a null args
    // pointer is also tried, and both must give no handle and IRES_EFAIL.
    IRES_ProtocolArgs shortArgs = {static_cast<Int32>(GetParam().argsSize) - 1, IRES_SCRATCH};
    for (IRES_ProtocolArgs *args : {&shortArgs, static_cast<IRES_ProtocolArgs *>(nullptr)}) {
        IRES_Status status = IRES_OK;
        EXPECT_EQ(fxns().getHandle(nullptr, args, 1, &status), nullptr);
        EXPECT_EQ(status, IRES_EFAIL);
    }
}

TEST_P(RequestsTest, ANullHandleIsNotFound)
{
    IRES_ProtocolArgs args = {static_cast<Int32>(sizeof(IRES_ProtocolArgs)), IRES_SCRATCH};
    // Freeing a null handle with a request of the base size must report IRES_ENOTFOUND.
    EXPECT_EQ(fxns().freeHandle(nullptr, nullptr, &args, 1), IRES_ENOTFOUND);
}

TEST_P(RequestsTest, TheGettersGiveTheTableAndItsDefaultRecordOfTheBaseSize)
{
    EXPECT_EQ(GetParam().table(), GetParam().fxns);
    // The default record has the size of the base IRESMAN_Params, not the size of any larger
    // record.
    EXPECT_EQ(GetParam().record()->size, static_cast<Int32>(sizeof(IRESMAN_Params)));
}

// Six cases, one per manager, each paired with its own protocol's request size.
INSTANTIATE_TEST_SUITE_P(Managers, RequestsTest,
                         ::testing::Values(
                             ManagerCase{"HDVICP", &IRESMAN_HDVICP, HDVICP_getIresmanFxns, HDVICP_getDefaultParams,
                                         sizeof(IRES_HDVICP_ProtocolArgs)},
                             ManagerCase{"VICP2", &IRESMAN_VICP2, VICP2_getIresmanFxns, VICP2_getDefaultParams,
                                         sizeof(IRES_VICP2_ProtocolArgs)},
                             ManagerCase{"ADDRSPACE", &IRESMAN_ADDRSPACE, ADDRSPACE_getIresmanFxns,
                                         ADDRSPACE_getDefaultParams, sizeof(IRES_ADDRSPACE_ProtocolArgs)},
                             ManagerCase{"MEMTCM", &IRESMAN_MEMTCM, MEMTCM_getIresmanFxns, MEMTCM_getDefaultParams,
                                         sizeof(IRES_MEMTCM_ProtocolArgs)},
                             ManagerCase{"EDMA3CHAN", &IRESMAN_EDMA3CHAN, EDMA3CHAN_getIresmanFxns,
                                         EDMA3CHAN_getDefaultParams, sizeof(IRES_EDMA3CHAN_ProtocolArgs)},
                             ManagerCase{"GROUPUTILS", &IRESMAN_GROUPUTILS, GROUPUTILS_getIresmanFxns,
                                         GROUPUTILS_getDefaultParams, sizeof(IRES_GROUPUTILS_ProtocolArgs)}),
                         CaseName());

} // namespace
} // namespace rmantest
