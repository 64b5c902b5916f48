// HDVICP: scratch sharing within a group, refusals, the unit count, and units of processes that die.
#include <csignal>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "iresman_hdvicp.h"
#include "rman_test_support.h"

namespace rmantest {
namespace {

class HdvicpTest : public RmanTest {
protected:
    // Calls exit only if init succeeded, so failing cases from the unit-count table skip it.
    void TearDown() override
    {
        if (started_) {
            EXPECT_EQ(IRESMAN_HDVICP.exit(), IRES_OK);
        }
        RmanTest::TearDown();
    }

    // The size field tells the manager which record it was given. The unit-count cases show
    // numResources is used only when size is the full HDVICP record; otherwise
    // _HDVICP_NUMRESOURCES gives the count.
    IRES_Status start(Int32 size, Int32 numResources)
    {
        params_ = IRESMAN_HdVicpParams{record(), numResources, nullptr};
        params_.baseConfig.size = size;
        const IRES_Status status = IRESMAN_HDVICP.init(&params_.baseConfig);
        started_ = status == IRES_OK;
        return status;
    }

    // Rebuilds args_ on each call, so release frees a handle with the arguments of the most recent
    // request.
    IRES_HDVICP_Obj *get(Int group, IRES_RequestMode mode, IRES_Status &status)
    {
        args_ = protocolArgs<IRES_HDVICP_ProtocolArgs>(mode);
        args_.id = IRES_HDVICP_ID_ANY;
        return reinterpret_cast<IRES_HDVICP_Obj *>(IRESMAN_HDVICP.getHandle(nullptr, &args_.base, group, &status));
    }
    IRES_HDVICP_Obj *get(Int group, IRES_RequestMode mode = IRES_SCRATCH)
    {
        IRES_Status status = IRES_EFAIL;
        IRES_HDVICP_Obj *handle = get(group, mode, status);
        EXPECT_EQ(status == IRES_OK, handle != nullptr);
        return handle;
    }
    void release(IRES_HDVICP_Obj *handle, Int group)
    {
        EXPECT_EQ(IRESMAN_HDVICP.freeHandle(nullptr, &handle->ires, &args_.base, group), IRES_OK);
    }

    static constexpr Int32 kBaseSize = static_cast<Int32>(sizeof(IRESMAN_Params));
    static constexpr Int32 kFullSize = static_cast<Int32>(sizeof(IRESMAN_HdVicpParams));

private:
    IRESMAN_HdVicpParams params_{};
    IRES_HDVICP_ProtocolArgs args_{};
    bool started_ = false;
};

TEST_F(HdvicpTest, ScratchHandlesOfOneGroupShareTheUnitUntilTheLastIsFreed)
{
    ASSERT_EQ(start(kBaseSize, 0), IRES_OK);
    IRES_HDVICP_Obj *first = get(1);
    IRES_HDVICP_Obj *second = get(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both handles report unit 0, the same unit shared within one scratch group.
    EXPECT_EQ(first->id, 0);
    EXPECT_EQ(second->id, 0);
    EXPECT_EQ(first->ires.persistent, 0);
    ASSERT_NE(first->registerBaseAddress, nullptr);
    // The memory base sits at the fixed offset _HDVICP_MEMBASEADDR - _HDVICP_REGBASEADDR from the
    // register base.
    EXPECT_EQ(static_cast<unsigned char *>(first->memoryBaseAddress),
              static_cast<unsigned char *>(first->registerBaseAddress) + (_HDVICP_MEMBASEADDR - _HDVICP_REGBASEADDR));

    IRES_Status status = IRES_OK;
    EXPECT_EQ(get(2, IRES_SCRATCH, status), nullptr);
    EXPECT_EQ(status, IRES_ENORESOURCE) << "another group";
    // A persistent request is refused even from the group that holds the unit.
    EXPECT_EQ(get(1, IRES_PERSISTENT, status), nullptr);
    EXPECT_EQ(status, IRES_ENORESOURCE) << "a persistent request";

    // Freeing one of two holders keeps the unit held; only freeing both lets group 2 have it.
    release(first, 1);
    EXPECT_EQ(get(2, IRES_SCRATCH, status), nullptr) << "one holder is left";
    release(second, 1);
    IRES_HDVICP_Obj *other = get(2);
    ASSERT_NE(other, nullptr) << "the count is back to zero";
    release(other, 2);
}

TEST_F(HdvicpTest, TheUnitOfAKilledChildIsReclaimed)
{
    ASSERT_EQ(start(kBaseSize, 0), IRES_OK);
    // The child holds its unit until it is killed, or until the test lets go of it.
    ChildProcess child([&](const Channel &channel) {
        // The child reports whether it got the unit, then blocks on receive so it keeps holding
        // the unit until it is killed.
        channel.send(get(1) != nullptr ? 'y' : 'n');
        channel.receive();
        return 0;
    });
    ASSERT_EQ(child.channel().receive(), 'y');

    IRES_Status status = IRES_OK;
    EXPECT_EQ(get(2, IRES_SCRATCH, status), nullptr) << "the child holds the unit";
    child.kill(SIGKILL);
    // wait reports death by a signal as 128 plus the signal number.
    ASSERT_EQ(child.wait(), 128 + SIGKILL);
    // The killed child freed nothing itself, yet group 2 now gets the unit.
    IRES_HDVICP_Obj *handle = get(2);
    ASSERT_NE(handle, nullptr);
    release(handle, 2);
}

// fullRecord picks kFullSize, so numResources is read; otherwise configured is written to
// _HDVICP_NUMRESOURCES and used. units is the number of groups expected to get their own unit.
struct UnitCountCase {
    const char *name;
    bool fullRecord;
    Int32 numResources;
    UInt32 configured; // _HDVICP_NUMRESOURCES
    IRES_Status init;
    int units;
};

class HdvicpUnitCountTest : public HdvicpTest, public ::testing::WithParamInterface<UnitCountCase> {
protected:
    void SetUp() override
    {
        HdvicpTest::SetUp();
        // _HDVICP_NUMRESOURCES is global, so it is restored after each case.
        saved_ = _HDVICP_NUMRESOURCES;
    }
    void TearDown() override
    {
        _HDVICP_NUMRESOURCES = saved_;
        HdvicpTest::TearDown();
    }

private:
    UInt32 saved_ = 0;
};

TEST_P(HdvicpUnitCountTest, CountsTheUnitsTheRecordOrTheConfigurationGives)
{
    const UnitCountCase &c = GetParam();
    _HDVICP_NUMRESOURCES = c.configured;
    ASSERT_EQ(start(c.fullRecord ? kFullSize : kBaseSize, c.numResources), c.init);
    if (c.init != IRES_OK) {
        return;
    }
    std::vector<IRES_HDVICP_Obj *> handles;
    // Each group gets a separate unit numbered group - 1; for example, 3 units give ids 0, 1 and
    // 2, and group 4 is refused.
    for (Int group = 1; group <= c.units; ++group) {
        handles.push_back(get(group));
        ASSERT_NE(handles.back(), nullptr) << "group " << group;
        EXPECT_EQ(handles.back()->id, group - 1);
    }
    IRES_Status status = IRES_OK;
    EXPECT_EQ(get(c.units + 1, IRES_SCRATCH, status), nullptr);
    EXPECT_EQ(status, IRES_ENORESOURCE);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        release(handles[i], static_cast<Int>(i) + 1);
    }
}

// Ten units is the highest count that works, from either source. For example,
// ShortRecordWithTwoConfigured ignores its numResources of 5 and grants 2 units. Eleven units,
// zero units or a negative count make init fail.
const UnitCountCase kUnitCountCases[] = {
    {"FullRecordGivesNumResources", true, 3, 1, IRES_OK, 3},
    {"ShortRecordGivesTheConfiguredCount", false, 3, 1, IRES_OK, 1},
    {"ShortRecordWithTwoConfigured", false, 5, 2, IRES_OK, 2},
    {"TenUnitsAreTheMost", true, 10, 1, IRES_OK, 10},
    {"ElevenUnitsFail", true, 11, 1, IRES_EFAIL, 0},
    {"ElevenConfiguredFail", false, 1, 11, IRES_EFAIL, 0},
    {"NoUnitsFail", true, 0, 1, IRES_EFAIL, 0},
    {"NegativeCountFails", true, -1, 1, IRES_EFAIL, 0},
};

INSTANTIATE_TEST_SUITE_P(Records, HdvicpUnitCountTest, ::testing::ValuesIn(kUnitCountCases), CaseName());

} // namespace
} // namespace rmantest
