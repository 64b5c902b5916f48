// EDMA3CHAN: ranges of channels, PaRAM sets and TCCs, and the room of its allocation table.
#include <algorithm>
#include <iterator>
#include <vector>

#include "iresman_edma3chan.h"
#include "rman_test_support.h"

namespace rmantest {
namespace {

class Edma3ChanTest : public DirectManagerTest<IRES_EDMA3CHAN_ProtocolArgs, IRES_EDMA3CHAN_Obj> {
protected:
    Edma3ChanTest() : DirectManagerTest(IRESMAN_EDMA3CHAN) {}

    void SetUp() override
    {
        DirectManagerTest::SetUp();
        ASSERT_EQ(start(), IRES_OK);
    }

    // Fills one request in the given mode with counts of channels, PaRAM sets and TCCs and grants
    // it in group; status, when given, receives the grant's status.
    IRES_EDMA3CHAN_Obj *get(Int group, IRES_RequestMode mode, UInt32 channels, UInt32 paRams, UInt32 tccs,
                            IRES_Status *status = nullptr)
    {
        IRES_EDMA3CHAN_ProtocolArgs &args = newRequest(mode);
        args.numChannels = channels;
        args.numPaRams = paRams;
        args.numTccs = tccs;
        return grant(group, status);
    }
};

TEST_F(Edma3ChanTest, PersistentRequestsGetConsecutiveRangesOfTheirOwn)
{
    // Two persistent requests of 1 channel, 2 PaRAM sets and 1 TCC: the first gets channel 0,
    // PaRAM sets 0 and 1 and TCC 0; the second starts right after, at channel 1, PaRAM set 2 and
    // TCC 1.
    IRES_EDMA3CHAN_Obj *first = get(1, IRES_PERSISTENT, 1, 2, 1);
    IRES_EDMA3CHAN_Obj *second = get(1, IRES_PERSISTENT, 1, 2, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->controllerId, kv_fc_edma3_EDMA3_physicalId);
    EXPECT_EQ(first->ires.persistent, 1);
    const UInt32 got[] = {first->firstChannel, first->numChannels, first->firstPaRam, first->numPaRams,
                          first->firstTcc,     first->numTccs,     second->firstChannel, second->firstPaRam,
                          second->firstTcc};
    const UInt32 want[] = {0, 1, 0, 2, 0, 1, 1, 2, 1};
    // std::equal compares all nine values in order against the expected layout.
    EXPECT_TRUE(std::equal(std::begin(got), std::end(got), std::begin(want)));

    IRES_Status status = IRES_OK;
    // Persistent ranges are lent to no scratch request, so asking group 2 for every channel fails
    // while channels 0 and 1 are held.
    EXPECT_EQ(get(2, IRES_SCRATCH, IRES_EDMA3CHAN_NUMCHANNELS, 0, 0, &status), nullptr);
    EXPECT_EQ(status, IRES_ENORESOURCE) << "two channels are taken";
    release(first, 1);
    release(second, 1);
    // With both released every unit is free again, so one scratch grant can take all channels,
    // PaRAM sets and TCCs at once.
    IRES_EDMA3CHAN_Obj *all =
        get(2, IRES_SCRATCH, IRES_EDMA3CHAN_NUMCHANNELS, IRES_EDMA3CHAN_NUMPARAMS, IRES_EDMA3CHAN_NUMTCCS);
    ASSERT_NE(all, nullptr);
    release(all, 2);
}

TEST_F(Edma3ChanTest, TheTableHoldsTheConfiguredNumberOfRequests)
{
    std::vector<IRES_EDMA3CHAN_Obj *> handles;
    // Scratch requests of group 1 share PaRAM set 0, so units never run out; each request still
    // takes a record of the allocation table, and kv_fc_edma3_EDMA3_MAXEDMAREQUESTS of them fill
    // it.
    for (Int i = 0; i < kv_fc_edma3_EDMA3_MAXEDMAREQUESTS; ++i) {
        handles.push_back(get(1, IRES_SCRATCH, 0, 1, 0));
        ASSERT_NE(handles.back(), nullptr) << "request " << i;
        EXPECT_EQ(handles.back()->firstPaRam, 0U) << "group 1 shares its PaRAM set";
    }
    IRES_Status status = IRES_OK;
    // One more request is refused for want of a record, not of a unit.
    EXPECT_EQ(get(1, IRES_SCRATCH, 0, 1, 0, &status), nullptr);
    EXPECT_EQ(status, IRES_ENORESOURCE);

    release(handles.back(), 1);
    handles.pop_back();
    // Releasing one request's record makes room for a new request.
    handles.push_back(get(1, IRES_SCRATCH, 0, 1, 0));
    EXPECT_NE(handles.back(), nullptr) << "a freed record is used again";
    for (IRES_EDMA3CHAN_Obj *handle : handles) {
        release(handle, 1);
    }
}

} // namespace
} // namespace rmantest
