// Grants to a codec instance through the registry: every descriptor granted or none, and the
// calls that free, activate and deactivate them.
#include <string>
#include <vector>

#include "iresman_edma3chan.h"
#include "iresman_grouputils.h"
#include "iresman_hdvicp.h"
#include "iresman_memtcm.h"
#include "rman_test_support.h"

namespace rmantest {
namespace {

// One resource the fake codec asks for. getDescriptors points each descriptor's revision at the
// copy stored here, so the requests vector must stay unchanged while RMAN works with those
// descriptors.
struct Request {
    const char *name;
    IRES_ProtocolRevision revision;
    IRES_ProtocolArgs *args;
};

// A codec instance that asks for its requests and keeps what initResources gives it.
struct FakeCodec {
    // Its address is the IALG_Handle passed to every RMAN call, and codecOf checks that each
    // callback receives that same address.
    IALG_Obj alg{};
    std::vector<Request> requests;
    // Filled by initResources in descriptor order; getDescriptors reports these handles back at
    // the same index, and null past the end.
    std::vector<IRES_Handle> held;
    // Returned by initResources; any value other than IRES_OK makes it keep none of the handles it
    // was given.
    IRES_Status initStatus = IRES_OK;
    // Returned by every activation and deactivation callback, since all of them route through
    // activateOne.
    IRES_Status activationStatus = IRES_OK;
    int inits = 0;
    int deinits = 0;
    int activations = 0;
    // The resource passed to the latest activation callback; the all-resources entries pass null
    // through activateAll.
    IRES_Handle lastActivated = nullptr;
    IRES_YieldFxn yieldFxn = nullptr;
    IRES_YieldArgs yieldArgs = nullptr;
};

// The callbacks receive only an IALG_Handle, so they reach the fixture through this global, which
// SetUp sets and TearDown clears.
FakeCodec *codec = nullptr;

// Every callback goes through here; a wrong handle only records a test failure and still returns
// the current fake.
FakeCodec &codecOf(IALG_Handle handle)
{
    EXPECT_EQ(handle, &codec->alg);
    return *codec;
}

// The count is the number of requests, and getDescriptors and initResources index the descriptor
// array up to exactly that count.
Int32 numDescriptors(IALG_Handle handle)
{
    return static_cast<Int32>(codecOf(handle).requests.size());
}

IRES_Status getDescriptors(IALG_Handle handle, IRES_ResourceDescriptor *descriptors)
{
    FakeCodec &c = codecOf(handle);
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
        descriptors[i].resourceName = c.requests[i].name;
        descriptors[i].revision = &c.requests[i].revision;
        descriptors[i].protocolArgs = c.requests[i].args;
        descriptors[i].handle = i < c.held.size() ? c.held[i] : nullptr;
    }
    return IRES_OK;
}

// Counts the call and records the yield function and arguments even when it is set to refuse, so a
// failing init still shows as one call.
IRES_Status initResources(IALG_Handle handle, IRES_ResourceDescriptor *descriptors, IRES_YieldFxn yieldFxn,
                          IRES_YieldArgs yieldArgs)
{
    FakeCodec &c = codecOf(handle);
    ++c.inits;
    c.yieldFxn = yieldFxn;
    c.yieldArgs = yieldArgs;
    // On refusal nothing is stored, so held stays empty and RMAN alone must give back the grants.
    if (c.initStatus == IRES_OK) {
        for (std::size_t i = 0; i < c.requests.size(); ++i) {
            c.held.push_back(descriptors[i].handle);
        }
    }
    return c.initStatus;
}

IRES_Status deinitResources(IALG_Handle handle, IRES_ResourceDescriptor *)
{
    ++codecOf(handle).deinits;
    return IRES_OK;
}

IRES_Status activateOne(IALG_Handle handle, IRES_Handle resource)
{
    FakeCodec &c = codecOf(handle);
    ++c.activations;
    c.lastActivated = resource;
    return c.activationStatus;
}

// Passing null lets the tests tell an all-resources call from a single one by lastActivated.
IRES_Status activateAll(IALG_Handle handle)
{
    return activateOne(handle, nullptr);
}

// The table is positional, with the first and fifth entries null. The activation and deactivation
// entries reuse activateOne and activateAll, so both kinds of call land in the same counters.
IRES_Fxns codecFxns = {nullptr,     getDescriptors, numDescriptors, initResources, nullptr,    deinitResources,
                       activateOne, activateAll,    activateOne,    activateAll};

class GrantsTest : public RmanTest {
protected:
    // Points the global at this fixture's fake before any RMAN call can reach the callbacks. The
    // "all" arguments ask for every EDMA3 channel and the whole MEMTCM_size buffer, so a later
    // probe for them succeeds only if nothing else still holds them. The "some" arguments are
    // small requests that fit beside other grants.
    void SetUp() override
    {
        RmanTest::SetUp();
        codec = &codec_;
        hdvicp_.id = IRES_HDVICP_ID_ANY;
        allChannels_.numChannels = IRES_EDMA3CHAN_NUMCHANNELS;
        allTcm_.size = MEMTCM_size;
        someTcm_.size = 1024;
        someChannels_.numChannels = 1;
        someChannels_.numPaRams = 2;
        someChannels_.numTccs = 1;
    }
    void TearDown() override
    {
        // codec_ is destroyed with the fixture, so the global is cleared first.
        codec = nullptr;
        RmanTest::TearDown();
    }

    // The request points at the fixture's argument object, so edits made to that object after
    // building the request still reach RMAN. Minor and patch revisions are 0.
    static Request hdvicp(IRES_HDVICP_ProtocolArgs &args)
    {
        return {IRES_HDVICP_PROTOCOLNAME, {IRES_HDVICP_PROTOCOLREVISION_MAJOR, 0, 0}, &args.base};
    }
    static Request edma3(IRES_EDMA3CHAN_ProtocolArgs &args)
    {
        return {IRES_EDMA3CHAN_PROTOCOLNAME, {IRES_EDMA3CHAN_PROTOCOLREVISION_MAJOR, 0, 0}, &args.base};
    }
    static Request memtcm(IRES_MEMTCM_ProtocolArgs &args)
    {
        return {IRES_MEMTCM_PROTOCOLNAME, {IRES_MEMTCM_PROTOCOLREVISION_MAJOR, 0, 0}, &args.base};
    }

    // A request of another scratch group made straight to a manager, as another instance would.
    template <class Args> IRES_Handle direct(IRESMAN_Fxns &fxns, Args &args, Int group)
    {
        IRES_Status status = IRES_EFAIL;
        IRES_Handle handle = fxns.getHandle(nullptr, &args.base, group, &status);
        EXPECT_EQ(status == IRES_OK, handle != nullptr);
        return handle;
    }
    // True only if the grant succeeds and is freed again, so a probe leaves nothing held.
    template <class Args> bool grantable(IRESMAN_Fxns &fxns, Args &args, Int group)
    {
        IRES_Handle handle = direct(fxns, args, group);
        return handle != nullptr && fxns.freeHandle(nullptr, handle, &args.base, group) == IRES_OK;
    }

    FakeCodec codec_;
    IRES_HDVICP_ProtocolArgs hdvicp_ = protocolArgs<IRES_HDVICP_ProtocolArgs>(IRES_SCRATCH);
    IRES_EDMA3CHAN_ProtocolArgs someChannels_ = protocolArgs<IRES_EDMA3CHAN_ProtocolArgs>(IRES_PERSISTENT);
    IRES_EDMA3CHAN_ProtocolArgs allChannels_ = protocolArgs<IRES_EDMA3CHAN_ProtocolArgs>(IRES_PERSISTENT);
    IRES_MEMTCM_ProtocolArgs someTcm_ = protocolArgs<IRES_MEMTCM_ProtocolArgs>(IRES_SCRATCH);
    IRES_MEMTCM_ProtocolArgs allTcm_ = protocolArgs<IRES_MEMTCM_ProtocolArgs>(IRES_PERSISTENT);
};

TEST_F(GrantsTest, EveryDescriptorIsGrantedAndFreeingReturnsThemAll)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    codec_.requests = {hdvicp(hdvicp_), edma3(someChannels_), memtcm(someTcm_)};
    // Assigns to scratch group 1; the probes below use other groups to see what group 1 holds.
    ASSERT_EQ(RMAN_assignResources(&codec_.alg, &codecFxns, 1), IRES_OK);
    EXPECT_EQ(codec_.inits, 1);
    ASSERT_EQ(codec_.held.size(), 3U);
    for (IRES_Handle handle : codec_.held) {
        EXPECT_NE(handle, nullptr);
    }
    EXPECT_EQ(codec_.yieldFxn, RMAN_PARAMS.yieldFxn);
    EXPECT_EQ(codec_.yieldArgs, nullptr);
    // Three live allocations, one per granted handle.
    EXPECT_EQ(liveAllocations(), 3) << "handle memory comes from the registration's functions";
    // The HDVICP request is scratch, so another group is refused while group 1 holds the unit.
    EXPECT_FALSE(grantable(IRESMAN_HDVICP, hdvicp_, 2)) << "group 1 holds the unit";

    EXPECT_EQ(RMAN_freeResources(&codec_.alg, &codecFxns, 1), IRES_OK);
    EXPECT_EQ(codec_.deinits, 1);
    EXPECT_EQ(liveAllocations(), 0);
    EXPECT_TRUE(grantable(IRESMAN_HDVICP, hdvicp_, 2));
}

TEST_F(GrantsTest, ARefusalMidwayLeavesNothingGranted)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    // Group 2 takes the only HDVICP unit first, so the codec's third request is refused after the
    // first two have been granted.
    IRES_Handle other = direct(IRESMAN_HDVICP, hdvicp_, 2);
    ASSERT_NE(other, nullptr);
    codec_.requests = {edma3(allChannels_), memtcm(allTcm_), hdvicp(hdvicp_), edma3(someChannels_)};

    EXPECT_EQ(RMAN_assignResources(&codec_.alg, &codecFxns, 1), IRES_ENORESOURCE);
    // The codec is never told about the partial grant.
    EXPECT_EQ(codec_.inits, 0);
    EXPECT_EQ(liveAllocations(), 1) << "only the other group's handle is left";
    // These requests take the whole channel set and the whole TCM buffer, so they succeed only if
    // the earlier grants were undone.
    EXPECT_TRUE(grantable(IRESMAN_EDMA3CHAN, allChannels_, 3));
    EXPECT_TRUE(grantable(IRESMAN_MEMTCM, allTcm_, 3));
    // Frees the other group's unit so the test ends with no allocations.
    EXPECT_EQ(IRESMAN_HDVICP.freeHandle(nullptr, other, &hdvicp_.base, 2), IRES_OK);
}

TEST_F(GrantsTest, AProtocolNoManagerServesIsNotFound)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    // An unknown name and a known name with a higher major revision both count as not found.
    const Request unknown[] = {{"kv.fc.ires.nosuch", {1, 0, 0}, &hdvicp_.base},
                               {IRES_HDVICP_PROTOCOLNAME, {IRES_HDVICP_PROTOCOLREVISION_MAJOR + 1, 0, 0}, &hdvicp_.base}};
    for (const Request &request : unknown) {
        // The whole-channel request comes first, so the probe shows its grant was rolled back.
        codec_.requests = {edma3(allChannels_), request};
        EXPECT_EQ(RMAN_assignResources(&codec_.alg, &codecFxns, 1), IRES_ENOTFOUND) << request.name;
        EXPECT_EQ(liveAllocations(), 0);
        EXPECT_TRUE(grantable(IRESMAN_EDMA3CHAN, allChannels_, 3));
    }
    EXPECT_EQ(codec_.inits, 0);
}

TEST_F(GrantsTest, ACodecRefusingItsResourcesGetsThemFreed)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    codec_.requests = {hdvicp(hdvicp_), edma3(allChannels_)};
    codec_.initStatus = IRES_EALG;
    // The codec's refusal status is passed back unchanged, after its grants are freed.
    EXPECT_EQ(RMAN_assignResources(&codec_.alg, &codecFxns, 1), IRES_EALG);
    EXPECT_EQ(codec_.inits, 1);
    EXPECT_EQ(liveAllocations(), 0);
    EXPECT_TRUE(grantable(IRESMAN_HDVICP, hdvicp_, 2));
    EXPECT_TRUE(grantable(IRESMAN_EDMA3CHAN, allChannels_, 2));
}

TEST_F(GrantsTest, NothingIsGrantedWithoutAStartedRegistry)
{
    codec_.requests = {hdvicp(hdvicp_)};
    // RMAN_init was not called, and the codec is never asked to init.
    EXPECT_EQ(RMAN_assignResources(&codec_.alg, &codecFxns, 1), IRES_ENOINIT);
    EXPECT_EQ(codec_.inits, 0);
}

TEST_F(GrantsTest, ActivationCallsReachTheCodecAndReturnItsStatus)
{
    // A handle that was never granted; the activation calls hand it to the codec without checking
    // it.
    IRES_Obj resource{};
    using Call = IRES_Status (*)(IRES_Handle resource);
    // These lambdas capture nothing, so they convert to plain function pointers and reach the fake
    // through the global.
    const Call calls[] = {
        [](IRES_Handle r) { return RMAN_activateResource(&codec->alg, r, &codecFxns, 1); },
        [](IRES_Handle r) { return RMAN_deactivateResource(&codec->alg, r, &codecFxns, 1); },
        [](IRES_Handle) { return RMAN_activateAllResources(&codec->alg, &codecFxns, 1); },
        [](IRES_Handle) { return RMAN_deactivateAllResources(&codec->alg, &codecFxns, 1); },
    };
    // Only the first two calls pass the resource on; the all-resources calls arrive with null.
    const bool single[] = {true, true, false, false};
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        for (IRES_Status status : {IRES_OK, IRES_EFAIL}) {
            codec_.activationStatus = status;
            // A marker value that no call passes, so a call that skipped setting lastActivated
            // would fail the check.
            codec_.lastActivated = reinterpret_cast<IRES_Handle>(&codec_);
            const int before = codec_.activations;
            EXPECT_EQ(calls[i](&resource), status) << "call " << i;
            EXPECT_EQ(codec_.activations, before + 1);
            EXPECT_EQ(codec_.lastActivated, single[i] ? &resource : nullptr);
        }
    }
}

TEST_F(GrantsTest, ACodecWithoutResourceFunctionsIsAnAlgorithmError)
{
    IRES_Fxns none{};
    IRES_Obj resource{};
    // RMAN_init is not called, yet this returns IRES_EALG rather than IRES_ENOINIT, so the missing
    // functions are reported before the registry state.
    EXPECT_EQ(RMAN_assignResources(&codec_.alg, &none, 1), IRES_EALG);
    EXPECT_EQ(RMAN_freeResources(&codec_.alg, &none, 1), IRES_EALG);
    EXPECT_EQ(RMAN_activateResource(&codec_.alg, &resource, &none, 1), IRES_EALG);
    EXPECT_EQ(RMAN_deactivateResource(&codec_.alg, &resource, &none, 1), IRES_EALG);
    EXPECT_EQ(RMAN_activateAllResources(&codec_.alg, &none, 1), IRES_EALG);
    EXPECT_EQ(RMAN_deactivateAllResources(&codec_.alg, &none, 1), IRES_EALG);
}

} // namespace
} // namespace rmantest
