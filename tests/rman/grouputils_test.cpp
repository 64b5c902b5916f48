// GROUPUTILS: the manager's lock and the scratch-group lock functions of its handles.
#include "iresman_grouputils.h"
#include "rman_test_support.h"

namespace rmantest {
namespace {

// Records the latest arguments given to the semaphore hook and how many times it was called.
struct SemCreateCall {
    Int key = 0;
    Int count = 0;
    int calls = 0;
} semCreateCall;

Sem_Handle recordingSemCreate(Int key, Int count)
{
    // Delegates to Sem_create so init still gets a working lock.
    semCreateCall = SemCreateCall{key, count, semCreateCall.calls + 1};
    return Sem_create(key, count);
}

// Returning null makes the manager's init fail.
Sem_Handle refusingSemCreate(Int, Int)
{
    return nullptr;
}

// -1 means no group hook has been called since the last reset.
Int lastGroup = -1;
IRES_Status lockStatus = IRES_OK;

// Serves as both the lock and the unlock hook, and returns lockStatus unchanged.
IRES_Status recordingGroupFxn(Int scratchGroupId)
{
    lastGroup = scratchGroupId;
    return lockStatus;
}

class GroupUtilsTest : public RmanTest {
protected:
    void SetUp() override
    {
        RmanTest::SetUp();
        // Saves the three global hooks; TearDown restores them so replacements made by one test do
        // not leak into the next.
        savedCreate_ = kv_fc_ires_grouputils_GROUPUTILS_semCreateFxn;
        savedLock_ = kv_fc_ires_grouputils_lockGroup;
        savedUnlock_ = kv_fc_ires_grouputils_unlockGroup;
        semCreateCall = SemCreateCall{};
        lastGroup = -1;
    }
    void TearDown() override
    {
        // The manager is stopped before the hooks it may still use are restored.
        manager_.stop();
        kv_fc_ires_grouputils_GROUPUTILS_semCreateFxn = savedCreate_;
        kv_fc_ires_grouputils_lockGroup = savedLock_;
        kv_fc_ires_grouputils_unlockGroup = savedUnlock_;
        RmanTest::TearDown();
    }

    IRESMAN_Params params_ = record();
    IRES_GROUPUTILS_ProtocolArgs args_ = protocolArgs<IRES_GROUPUTILS_ProtocolArgs>(IRES_PERSISTENT);
    DirectManager manager_{IRESMAN_GROUPUTILS};

private:
    GROUPUTILS_SemCreateFxn savedCreate_ = nullptr;
    GROUPUTILS_GroupLockFxn savedLock_ = nullptr;
    GROUPUTILS_GroupLockFxn savedUnlock_ = nullptr;
};

TEST_F(GroupUtilsTest, InitCreatesAProcessLockFromTheConfiguredFunction)
{
    kv_fc_ires_grouputils_GROUPUTILS_semCreateFxn = recordingSemCreate;
    ASSERT_EQ(manager_.start(&params_), IRES_OK);
    EXPECT_EQ(semCreateCall.calls, 1);
    // The lock key is _GROUPUTILS_ipcKeyBase + 3, with an initial count of 1.
    EXPECT_EQ(semCreateCall.key, static_cast<Int>(_GROUPUTILS_ipcKeyBase + 3));
    EXPECT_EQ(semCreateCall.count, 1);
}

TEST_F(GroupUtilsTest, InitFailsWithoutItsLock)
{
    kv_fc_ires_grouputils_GROUPUTILS_semCreateFxn = refusingSemCreate;
    EXPECT_EQ(manager_.start(&params_), IRES_EFAIL);
}

TEST_F(GroupUtilsTest, LockingFailsWithoutGroupFunctionsAndCallsThemOtherwise)
{
    ASSERT_EQ(manager_.start(&params_), IRES_OK);
    IRES_GROUPUTILS_Obj *handle = manager_.get<IRES_GROUPUTILS_Obj>(args_, 3);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->scratchGroupId, 3);

    // With both hooks null, both calls fail with IRES_EFAIL and no hook runs, so lastGroup stays
    // -1.
    kv_fc_ires_grouputils_lockGroup = nullptr;
    kv_fc_ires_grouputils_unlockGroup = nullptr;
    EXPECT_EQ(handle->lockScratchGroup(handle), IRES_EFAIL);
    EXPECT_EQ(handle->unlockScratchGroup(handle), IRES_EFAIL);
    EXPECT_EQ(lastGroup, -1);

    kv_fc_ires_grouputils_lockGroup = recordingGroupFxn;
    kv_fc_ires_grouputils_unlockGroup = recordingGroupFxn;
    // Each hook gets the handle's group, 3, and its status is passed back as is.
    for (IRES_Status status : {IRES_OK, IRES_EFAIL}) {
        lockStatus = status;
        lastGroup = -1;
        EXPECT_EQ(handle->lockScratchGroup(handle), status);
        EXPECT_EQ(lastGroup, 3);
        lastGroup = -1;
        EXPECT_EQ(handle->unlockScratchGroup(handle), status);
        EXPECT_EQ(lastGroup, 3);
    }
    EXPECT_EQ(manager_.release(handle, args_, 3), IRES_OK);
}

} // namespace
} // namespace rmantest
