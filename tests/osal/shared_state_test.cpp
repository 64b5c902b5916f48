// State shared between processes: a new record is initialised once, a record of another layout is
// replaced when nobody uses it and refused while somebody does, the last process to detach removes
// it, and its lock serialises processes and survives a holder that is killed.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "gt.h"
#include "ipc_keys.h"
#include "osal_shared.h"
#include "shared_segments.h"
#include "trace_capture.h"

namespace {

// The record kept in the shared state. initRecord sets initialised to the mark 0xA5A5A5A5, and
// owner to the pid of the process that ran the init.
struct Record {
    UInt32 initialised;
    UInt32 counter;
    Int32 owner;
};

// Layout tag passed on every attach; LayoutCase varies it to make a record of another layout.
constexpr UInt32 recordTag = 0x52454331;
// How often initRecord ran in this process; SetUp resets it for every test.
int initCalls = 0;

// A replaced record is recognised by this init's traces: a counter of 0 and the attaching
// process's own pid as owner.
void initRecord(void *state)
{
    ++initCalls;
    auto *record = static_cast<Record *>(state);
    record->initialised = 0xA5A5A5A5u;
    record->counter = 0;
    record->owner = SharedState_selfPid();
}

Record &recordOf(SharedState_Handle state)
{
    return *static_cast<Record *>(SharedState_data(state));
}

class SharedStateTest : public testing::Test {
protected:
    void SetUp() override { initCalls = 0; }
};

// Only the first attach initialises. A second handle, and a child's attach, share the same record:
// the child reads the 7 and its 8 appears through the first handle.
TEST_F(SharedStateTest, NewRecordIsInitialisedOnceAndSharedByLaterAttachments)
{
    const UInt32 key = testKey(20);
    SharedState_Handle first = SharedState_attach(key, recordTag, sizeof(Record), initRecord);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(recordOf(first).initialised, 0xA5A5A5A5u);
    recordOf(first).counter = 7;
    SharedState_Handle second = SharedState_attach(key, recordTag, sizeof(Record), initRecord);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(initCalls, 1);
    EXPECT_EQ(recordOf(second).counter, 7u);
    const int status = runInChild([key](const Channel &) {
        SharedState_Handle own = SharedState_attach(key, recordTag, sizeof(Record), initRecord);
        // The child's count of 1 is the one it started with, so an init run by its own attach
        // would show up as 2.
        if (own == nullptr || recordOf(own).counter != 7u || initCalls != 1) {
            return 1;
        }
        recordOf(own).counter = 8;
        SharedState_detach(own);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(recordOf(first).counter, 8u);
    SharedState_detach(second);
    SharedState_detach(first);
}

// An attach with this tag and size, against a record made with recordTag and sizeof(Record), and
// the expected outcome.
struct LayoutCase {
    const char *name;
    UInt32 tag;
    UInt32 size;
    bool holderAlive; // the process that made the record is still attached
    enum { Shared, Replaced, Refused } outcome;
};

// Test listings name a case by its name.
void PrintTo(const LayoutCase &printed, std::ostream *os)
{
    *os << printed.name;
}

// A different tag or size is refused while the holder is attached and replaced once it is gone, as
// in OtherTagInUse and OtherTagLeftBehind. The same layout is shared either way.
const LayoutCase layoutCases[] = {
    {"SameLayoutInUse", recordTag, sizeof(Record), true, LayoutCase::Shared},
    {"SameLayoutLeftBehind", recordTag, sizeof(Record), false, LayoutCase::Shared},
    {"OtherTagInUse", recordTag + 1, sizeof(Record), true, LayoutCase::Refused},
    {"OtherTagLeftBehind", recordTag + 1, sizeof(Record), false, LayoutCase::Replaced},
    {"LargerInUse", recordTag, 2 * sizeof(Record), true, LayoutCase::Refused},
    {"LargerLeftBehind", recordTag, 2 * sizeof(Record), false, LayoutCase::Replaced},
    {"SmallerInUse", recordTag, sizeof(Record) - 4, true, LayoutCase::Refused},
};

class LayoutTest : public SharedStateTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, RecordOfAnotherLayoutIsReplacedOnlyWhenNobodyUsesIt)
{
    const LayoutCase &layout = GetParam();
    const UInt32 key = testKey(21);
    // The holder makes the record, marks it and stays attached or ends without detaching.
    ChildProcess holder([&](const Channel &channel) {
        // The holder writes 99, so a shared record (99) can be told apart from a replaced one (0).
        SharedState_Handle own = SharedState_attach(key, recordTag, sizeof(Record), initRecord);
        if (own == nullptr) {
            return 1;
        }
        recordOf(own).counter = 99;
        channel.send('M');
        if (layout.holderAlive) {
            channel.receive();
            SharedState_detach(own);
        }
        return 0;
    });
    ASSERT_EQ(holder.channel().receive(), 'M');
    // Waiting for the holder to exit leaves the record with nobody attached.
    if (!layout.holderAlive) {
        ASSERT_EQ(holder.wait(), 0);
    }

    TraceCapture capture;
    // Turns on tracing for the shared state, so that a refusal message is captured.
    _GT_set("kv.ce.osal.SharedState=7,GT_prefix=0");
    SharedState_Handle state = SharedState_attach(key, layout.tag, layout.size, initRecord);
    switch (layout.outcome) {
    case LayoutCase::Shared:
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(recordOf(state).counter, 99u);
        EXPECT_EQ(initCalls, 0);
        break;
    case LayoutCase::Replaced:
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(recordOf(state).counter, 0u);
        EXPECT_EQ(recordOf(state).owner, SharedState_selfPid());
        EXPECT_EQ(initCalls, 1);
        break;
    // A refusal names the key in hex ("0x..."), and the holder's segment stays in place.
    case LayoutCase::Refused: {
        EXPECT_EQ(state, nullptr);
        char keyText[16];
        // Formats the key as the hex text the refusal message is searched for.
        std::snprintf(keyText, sizeof keyText, "0x%x", key);
        EXPECT_NE(capture.text().find(keyText), std::string::npos) << capture.text();
        EXPECT_TRUE(segmentExists(key));
        break;
    }
    }
    _GT_set("kv.ce.osal.SharedState=");
    // The holder is released only after the attach, so it stayed attached throughout.
    if (layout.holderAlive) {
        holder.channel().send('G');
    }
    EXPECT_EQ(holder.wait(), 0);
    SharedState_detach(state);
    // Once the holder and this process are done, neither the segment nor the semaphore set under
    // the key remains.
    EXPECT_FALSE(segmentExists(key));
    EXPECT_FALSE(semaphoreSetExists(key));
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, testing::ValuesIn(layoutCases),
                         CaseName());

TEST_F(SharedStateTest, ForeignSegmentNobodyUsesIsReplaced)
{
    const UInt32 key = testKey(22);
    // Creates an 8-byte segment directly, with nobody attached, to stand for a foreign segment.
    const int foreign = shmget(static_cast<key_t>(key), 8, 0600 | IPC_CREAT | IPC_EXCL);
    ASSERT_GE(foreign, 0);
    SharedState_Handle state = SharedState_attach(key, recordTag, sizeof(Record), initRecord);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(initCalls, 1);
    EXPECT_EQ(recordOf(state).initialised, 0xA5A5A5A5u);
    SharedState_detach(state);
    EXPECT_FALSE(segmentExists(key));
}

// The child starts before this process attaches, so it holds no inherited attachment.
TEST_F(SharedStateTest, LastProcessToDetachRemovesSegmentAndLock)
{
    const UInt32 key = testKey(23);
    // The child attaches first and reports 'A'. It detaches only on 'G', then reports 'D' and
    // waits for 'E', so removal follows its detach rather than its exit.
    ChildProcess child([key](const Channel &channel) {
        SharedState_Handle own = SharedState_attach(key, recordTag, sizeof(Record), initRecord);
        if (own == nullptr) {
            return 1;
        }
        channel.send('A');
        channel.receive();
        SharedState_detach(own);
        channel.send('D');
        channel.receive();
        return 0;
    });
    ASSERT_EQ(child.channel().receive(), 'A');
    SharedState_Handle mine = SharedState_attach(key, recordTag, sizeof(Record), initRecord);
    ASSERT_NE(mine, nullptr);
    // The record already exists, so this attach runs no init.
    EXPECT_EQ(initCalls, 0);
    SharedState_detach(mine);
    // This process detached, but the child is still attached, so both the segment and the
    // semaphore set stay.
    EXPECT_TRUE(segmentExists(key));
    EXPECT_TRUE(semaphoreSetExists(key));
    child.channel().send('G');
    EXPECT_EQ(child.channel().receive(), 'D');
    // The child's detach was the last one, and it removed both.
    EXPECT_FALSE(segmentExists(key));
    EXPECT_FALSE(semaphoreSetExists(key));
    child.channel().send('E');
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(SharedStateTest, LockSerialisesProcesses)
{
    const UInt32 key = testKey(24);
    // Each process adds 400, so 800 is expected.
    constexpr int rounds = 400;
    SharedState_Handle mine = SharedState_attach(key, recordTag, sizeof(Record), initRecord);
    ASSERT_NE(mine, nullptr);
    const auto increment = [](SharedState_Handle state) {
        for (int i = 0; i < rounds; ++i) {
            SharedState_lock(state);
            // volatile keeps the read and the write as separate accesses around sched_yield.
            // Without the lock, the two processes would overwrite each other's increments and the
            // total would fall short of 800.
            volatile UInt32 &counter = recordOf(state).counter;
            const UInt32 seen = counter;
            sched_yield();
            counter = seen + 1;
            SharedState_unlock(state);
        }
    };
    ChildProcess child([&](const Channel &) {
        SharedState_Handle own = SharedState_attach(key, recordTag, sizeof(Record), initRecord);
        if (own == nullptr) {
            return 1;
        }
        increment(own);
        SharedState_detach(own);
        return 0;
    });
    increment(mine);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(recordOf(mine).counter, 2u * rounds);
    SharedState_detach(mine);
}

TEST_F(SharedStateTest, HolderKilledWhileLockingGivesTheLockBack)
{
    const UInt32 key = testKey(25);
    SharedState_Handle mine = SharedState_attach(key, recordTag, sizeof(Record), initRecord);
    ASSERT_NE(mine, nullptr);
    // The holder attaches, takes the lock, reports 'L' and blocks until it is killed.
    ChildProcess holder([key](const Channel &channel) {
        SharedState_Handle own = SharedState_attach(key, recordTag, sizeof(Record), initRecord);
        if (own == nullptr) {
            return 1;
        }
        SharedState_lock(own);
        channel.send('L');
        channel.receive(); // until killed
        return 0;
    });
    ASSERT_EQ(holder.channel().receive(), 'L');
    holder.kill(SIGKILL);
    // The holder was killed while it held the lock: 128 + 9.
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    // A lock that stayed taken would block the probe until the alarm ends it.
    const int probe = runInChild([mine](const Channel &) {
        // A lock left taken would block the probe until the alarm after 30 seconds ends it, and
        // the nonzero status would fail the check.
        alarm(30);
        // The probe uses the parent's handle.
        SharedState_lock(mine);
        SharedState_unlock(mine);
        return 0;
    });
    EXPECT_EQ(probe, 0);
    SharedState_detach(mine);
    // The killed holder no longer counts as attached, so this detach removes the segment.
    EXPECT_FALSE(segmentExists(key));
}

TEST_F(SharedStateTest, RefusesSizesItCannotHold)
{
    // A size of 0 and a size of 0x80000000 are both refused. No segment is created and no init
    // runs.
    EXPECT_EQ(SharedState_attach(testKey(26), recordTag, 0, initRecord), nullptr);
    EXPECT_EQ(SharedState_attach(testKey(26), recordTag, 0x80000000u, initRecord), nullptr);
    EXPECT_FALSE(segmentExists(testKey(26)));
    EXPECT_EQ(initCalls, 0);
}

// Content checked on attach: the record's first word must hold the mark its creation writes.
int adoptCalls = 0;

// Content check run on attach. It copies the record out of the segment and accepts it only when
// the mark that initRecord writes is present; adoptCalls counts each run.
Bool adoptMarked(void *state, void *)
{
    ++adoptCalls;
    Record record;
    std::memcpy(&record, state, sizeof record);
    return record.initialised == 0xA5A5A5A5u ? TRUE : FALSE;
}

// Adapts initRecord to the two-argument form the layout expects.
void initMarked(void *state, void *)
{
    initRecord(state);
}

SharedState_Handle attachMarked(UInt32 key)
{
    // The layout carries the same tag and size as the other tests, plus the init and content-check
    // functions.
    const SharedState_Layout layout{recordTag, sizeof(Record), initMarked, adoptMarked, nullptr};
    return SharedState_attachLayout(key, &layout);
}

// Bytes of header in front of the record. SetUp checks the segment is exactly this plus
// sizeof(Record), and the fields below take words 0 to 3 as the header.
constexpr std::size_t kHeaderBytes = 16;

// How the attach treats a segment found under the key: as a record to share, or, when its size or a
// header field does not match, as one to replace when nobody else is attached and to refuse otherwise.
// The content is checked when nobody else is attached; a record in use is its users' to check.
class CheckedContentTest : public SharedStateTest {
protected:
    void SetUp() override
    {
        SharedStateTest::SetUp();
        // Creates a correctly marked record with counter 99 and copies its raw bytes while still
        // attached. Every check writes these bytes, or a changed copy, back under the key.
        SharedState_Handle state = attachMarked(key_);
        ASSERT_NE(state, nullptr);
        recordOf(state).counter = 99;
        leftover_ = readSegment(key_).value_or(SegmentBytes{});
        SharedState_detach(state);
        ASSERT_EQ(leftover_.size(), kHeaderBytes + sizeof(Record));
        _GT_set("kv.ce.osal.SharedState=7,GT_prefix=0");
    }
    void TearDown() override
    {
        // Removes the segment and the semaphore set under the key, so every test starts with
        // neither.
        _GT_set("kv.ce.osal.SharedState=");
        removeSegment(key_);
        semctl(semget(static_cast<key_t>(key_), 0, 0), 0, IPC_RMID);
    }

    enum class Outcome { Shared, Replaced, Refused };

    // Leaves bytes under the key, attaches with or without another attachment held, and tells what
    // became of them.
    ::testing::AssertionResult attachesAs(const SegmentBytes &bytes, bool othersAttached, Outcome expected)
    {
        // Leaves the bytes under the key and resets the counters, so each attempt is judged only
        // by its own init and check calls.
        writeSegment(key_, bytes);
        initCalls = 0;
        adoptCalls = 0;
        capture_.clear();
        SharedState_Handle state = nullptr;
        std::optional<SegmentBytes> after;
        {
            // The other attachment lasts only for this scope, so it is held during the attach and
            // the read, and is gone before the detach below.
            std::optional<SegmentAttachment> other;
            if (othersAttached) {
                other.emplace(key_);
            }
            state = attachMarked(key_);
            after = readSegment(key_);
        }
        Outcome outcome = Outcome::Refused;
        if (state != nullptr) {
            // A null handle means Refused. A handle whose init ran once and whose counter is 0
            // means Replaced; the leftover's counter is 99. Anything else means Shared.
            outcome = initCalls == 1 && recordOf(state).counter == 0 ? Outcome::Replaced : Outcome::Shared;
        }
        // A shared record must be left byte for byte, and checked exactly once when alone and
        // never while in use.
        const bool sharedAsItWas =
            outcome != Outcome::Shared || (after == bytes && adoptCalls == (othersAttached ? 0 : 1));
        char keyText[16];
        std::snprintf(keyText, sizeof keyText, "0x%x", key_);
        // A refusal must name the key and leave the bytes as they were.
        const bool refusalNamed = outcome != Outcome::Refused || (capture_.text().find(keyText) != std::string::npos &&
                                                                  after == bytes);
        SharedState_detach(state);
        if (outcome != expected || !sharedAsItWas || !refusalNamed) {
            return ::testing::AssertionFailure()
                   << "outcome " << static_cast<int>(outcome) << ", expected " << static_cast<int>(expected)
                   << (sharedAsItWas ? "" : ", the shared record changed, or was checked while in use, or not alone")
                   << (refusalNamed ? "" : ", the refusal named no key or changed the record") << "\n"
                   << capture_.text();
        }
        return ::testing::AssertionSuccess();
    }

    UInt32 key_ = testKey(27);
    SegmentBytes leftover_;
    TraceCapture capture_;
};

TEST_F(CheckedContentTest, EveryHostileWordIsReplacedRefusedOrSharedByTheCheckOfItsField)
{
    enum Check { Header, Content, None };
    struct Field {
        const char *name;
        std::size_t word;
        Check check;
    };
    // Each entry is a word index into the segment: 0 to 3 are the header, 4 is Record.initialised
    // (the mark), and 5 and 6 are the counter and owner.
    const Field fields[] = {
        {"magic", 0, Header}, {"tag", 1, Header},    {"size", 2, Header}, {"reserved", 3, Header},
        {"mark", 4, Content}, {"counter", 5, None}, {"owner", 6, None},
    };
    // Values are built by hostileWords from the tag, the record size, one more than that size, and
    // this process's pid.
    const auto values = hostileWords({recordTag, sizeof(Record), sizeof(Record) + 1,
                                      static_cast<std::uint32_t>(getpid())});
    for (const Field &field : fields) {
        for (std::uint32_t value : values) {
            // Skips a value the word already holds, since that would leave the bytes unchanged.
            if (value == wordAt(leftover_, field.word)) {
                continue;
            }
            const SegmentBytes bytes = withWord(leftover_, field.word, value);
            for (bool othersAttached : {false, true}) {
                // A header word decides regardless of users: replaced when alone, refused while in
                // use. The mark is checked only when alone, so in use it is shared. The counter
                // and owner are never checked.
                Outcome expected = Outcome::Shared;
                if (field.check == Header) {
                    expected = othersAttached ? Outcome::Refused : Outcome::Replaced;
                } else if (field.check == Content && !othersAttached) {
                    expected = Outcome::Replaced;
                }
                EXPECT_TRUE(attachesAs(bytes, othersAttached, expected))
                    << field.name << " = 0x" << std::hex << value << (othersAttached ? ", in use" : ", left over");
            }
        }
    }
}

TEST_F(CheckedContentTest, SegmentsOfAnotherSizeOrRandomContentAreNotShared)
{
    std::vector<std::pair<std::string, SegmentBytes>> damaged;
    // Sizes of 4 bytes, 16 bytes (the header alone), the full segment minus 4, and plus 4.
    for (std::size_t size : {std::size_t{4}, kHeaderBytes, leftover_.size() - 4, leftover_.size() + 4}) {
        SegmentBytes resized = leftover_;
        resized.resize(size, 0);
        damaged.emplace_back("size " + std::to_string(size), resized);
    }
    // Sixteen segments filled with random bytes from offset 0, header included.
    for (unsigned seed = 1; seed <= 16; ++seed) {
        damaged.emplace_back("random segment " + std::to_string(seed), withRandomFill(leftover_, 0, seed));
    }
    for (const auto &[name, bytes] : damaged) {
        EXPECT_TRUE(attachesAs(bytes, false, Outcome::Replaced)) << name << ", left over";
        EXPECT_TRUE(attachesAs(bytes, true, Outcome::Refused)) << name << ", in use";
    }
    // Random fill from offset 16 keeps the header intact, so only the content check can turn these
    // away, when nobody else is attached.
    for (unsigned seed = 1; seed <= 16; ++seed) {
        EXPECT_TRUE(attachesAs(withRandomFill(leftover_, kHeaderBytes, seed), false, Outcome::Replaced))
            << "random record " << seed;
    }
    // The bytes exactly as left are shared.
    EXPECT_TRUE(attachesAs(leftover_, false, Outcome::Shared)) << "the record as it was left";
}

TEST(PidAliveTest, TellsLiveProcessesFromGoneOnes)
{
    pid_t gone = 0;
    {
        // The child exits at once and is waited for in this scope, so its pid belongs to a process
        // that is gone.
        ChildProcess child([](const Channel &) { return 0; });
        gone = child.pid();
        child.wait();
    }
    EXPECT_TRUE(SharedState_pidAlive(SharedState_selfPid()));
    EXPECT_EQ(SharedState_selfPid(), static_cast<Int32>(getpid()));
    EXPECT_FALSE(SharedState_pidAlive(static_cast<Int32>(gone)));
    // Pids 0 and -1 are reported as not alive.
    EXPECT_FALSE(SharedState_pidAlive(0));
    EXPECT_FALSE(SharedState_pidAlive(-1));
}

} // namespace
