// What the classes do around every control and process call: the argument checks, the scratch
// group's lock, activation of the instance and its resources, and the codec's result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "algorithm.h"
#include "ce_runtime.h"
#include "spy_calls.h"
#include "spy_codec.h"

namespace {

using kv::test::CallKind;
using kv::test::makeCall;
using kv::test::missingRecord;
using kv::test::Record;
using kv::test::spies;

class SpyCallTest : public testing::Test {
protected:
    void SetUp() override
    {
        kv::test::startRuntime();
        kv::test::resetSpies();
        engine_ = Engine_open("spy", nullptr, nullptr);
        ASSERT_NE(engine_, nullptr);
        // Fields are positional in IMGENC1_Params order, so 480 is maxHeight and comes before
        // maxWidth 720; the video record likewise gives maxHeight 144 before maxWidth 176, then
        // 30000 and 384000 for the maximum frame and bit rates.
        IMGENC1_Params imageParams{sizeof(IMGENC1_Params), 480, 720, 0, XDM_BYTE, XDM_YUV_420P};
        VIDENC1_Params videoParams{sizeof(VIDENC1_Params), XDM_DEFAULT, IVIDEO_LOW_DELAY, 144, 176, 30000, 384000,
                                   XDM_BYTE, 1, XDM_YUV_420SP, IVIDEO_PROGRESSIVE, XDM_YUV_420SP};
        instances_.image = IMGENC1_create(engine_, "spyjpeg", &imageParams);
        instances_.video = VIDENC1_create(engine_, "spympeg4", &videoParams);
        ASSERT_NE(instances_.image, nullptr);
        ASSERT_NE(instances_.video, nullptr);
        // Creating the two instances already logs spy events; clearing them leaves each test only
        // the events of its own call.
        spies().events.clear();
    }

    // Deletes both instances before closing the engine they were created from.
    void TearDown() override
    {
        IMGENC1_delete(instances_.image);
        VIDENC1_delete(instances_.video);
        Engine_close(engine_);
    }

    // Returns true when any spy event starts with the call's name; rfind at position 0 is a prefix
    // test, so an event such as the name followed by " (group held)" also counts.
    bool codecReached(CallKind kind) const
    {
        const std::vector<std::string> &events = spies().events;
        return std::any_of(events.begin(), events.end(),
                           [&](const std::string &e) { return e.rfind(kv::test::callName(kind), 0) == 0; });
    }

    // Declared first so that, during construction and before SetUp runs, the spy engine table is
    // in place for Engine_open("spy") to find.
    kv::test::ScopedEngineTable table_{kv::test::spyEngineTable()};
    Engine_Handle engine_ = nullptr;
    kv::test::SpyInstances instances_{};
};

// size is the value put in the record's size field, or missingRecord when no record is passed;
// passesChecks says whether that size is at least four bytes.
struct CheckCase {
    CallKind kind;
    Record record;
    XDAS_Int32 size;
    bool passesChecks;
};

// Lets gtest name each parameter readably, for example the call kind and record followed by "of
// size 3" or "missing".
void PrintTo(const CheckCase &c, std::ostream *os)
{
    kv::test::PrintTo(c.kind, os);
    *os << ", ";
    kv::test::PrintTo(c.record, os);
    if (c.size == missingRecord) {
        *os << " missing";
    } else {
        *os << " of size " << c.size;
    }
}

// Each case runs twice, with argument checks on and off.
class ArgumentCheckTest : public SpyCallTest, public testing::WithParamInterface<std::tuple<CheckCase, bool>> {};

TEST_P(ArgumentCheckTest, RecordsBelowFourBytesStopCheckedCalls)
{
    const auto &[c, checked] = GetParam();
    kv::test::ScopedChecks checks(checked ? 1 : 0);
    XDAS_Int32 result = makeCall(instances_, c.kind, c.record, c.size);
    bool reached = codecReached(c.kind);
    // With checks off every call reaches the codec, even with a 2-byte record; with checks on only
    // sizes of 4 or more do. For example, a status of size 3 with checks on is refused, returns -1
    // and logs nothing.
    EXPECT_EQ(reached, !checked || c.passesChecks);
    if (!reached) {
        EXPECT_EQ(result, -1);
        // An empty log also means the refusal came before "alg on", so neither the instance nor
        // its resources were activated.
        EXPECT_TRUE(spies().events.empty()) << "nothing is activated for a refused call";
    }
}

// Sizes 2 and 3 sit just below the four-byte minimum and 4 sits on it; 0, -1 and a missing record
// are all refused.
const CheckCase kCheckCases[] = {
    {CallKind::imageControl, Record::status, 2, false},
    {CallKind::imageControl, Record::status, 3, false},
    {CallKind::imageControl, Record::status, 4, true},
    {CallKind::imageControl, Record::params, 0, false},
    {CallKind::imageControl, Record::params, missingRecord, false},
    {CallKind::imageProcess, Record::inArgs, 2, false},
    {CallKind::imageProcess, Record::outArgs, -1, false},
    {CallKind::imageProcess, Record::outArgs, 4, true},
    {CallKind::videoControl, Record::status, 2, false},
    {CallKind::videoControl, Record::params, 3, false},
    {CallKind::videoControl, Record::status, missingRecord, false},
    {CallKind::videoProcess, Record::inArgs, 2, false},
    {CallKind::videoProcess, Record::outArgs, 2, false},
    {CallKind::videoProcess, Record::inArgs, 4, true},
};

// 14 cases times two check settings give 28 instances.
INSTANTIATE_TEST_SUITE_P(Records, ArgumentCheckTest,
                         testing::Combine(testing::ValuesIn(kCheckCases), testing::Bool()));

class CallFrameTest : public SpyCallTest, public testing::WithParamInterface<CallKind> {};

TEST_P(CallFrameTest, CodecRunsActiveInsideTheGroupLock)
{
    // The probe is a second handle on the scratch group's lock key with count 1; it is given to
    // the spy so the codec call's event can report whether that lock was held.
    SemMP_Handle probe = SemMP_create(static_cast<Int>(kv_ce_alg_ipcKey + 1), 1);
    ASSERT_NE(probe, nullptr);
    spies().groupProbe = probe;
    makeCall(instances_, GetParam());
    spies().groupProbe = nullptr;

    std::string call = std::string(kv::test::callName(GetParam())) + " (group held)";
    // The frame is nested: the instance is activated, then its resources, and after the codec call
    // they are deactivated in reverse order.
    std::vector<std::string> expected = {"alg on", "resources on", call, "resources off", "alg off"};
    EXPECT_EQ(spies().events, expected);

    // Released afterwards.
    EXPECT_EQ(SemMP_pend(probe, 0), Sem_EOK);
    SemMP_post(probe);
    SemMP_delete(probe);
}

TEST_P(CallFrameTest, CodecResultComesBackUnchanged)
{
    // The values include -1, which is also the refusal result, and the positive 7; each must come
    // back unchanged.
    for (XDAS_Int32 codecResult : {0, 7, -2, -1}) {
        spies().result = codecResult;
        EXPECT_EQ(makeCall(instances_, GetParam()), codecResult);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, CallFrameTest,
                         testing::Values(CallKind::imageControl, CallKind::imageProcess, CallKind::videoControl,
                                         CallKind::videoProcess));

} // namespace
