// The managers' shared grant tables as a killed run or a hostile user leaves them: every word set to
// each hostile value, and random fills. With nobody attached, the manager starts on a table that holds
// no grant, as a new one; with another attachment it starts on a table that holds a valid state of
// its shape, or it is refused with a trace line naming the key and leaves every table as it was.
#include <gtest/gtest.h>

#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "grant_table.h"
#include "iresman_edma3chan.h"
#include "iresman_hdvicp.h"
#include "iresman_memtcm.h"
#include "ipc_keys.h"
#include "iresman_vicp2.h"
#include "osal_shared.h"
#include "rman_test_support.h"
#include "shared_grants.h"
#include "shared_segments.h"
#include "trace_capture.h"

namespace rmantest {
namespace {

using kv::rman::GrantRecord;
using kv::rman::GrantRequest;
using kv::rman::GrantShape;
using kv::rman::GrantTable;
using kv::rman::GrantTicket;
using kv::rman::kAnyUnit;
using kv::rman::kGrantMaxKinds;
using kv::rman::kGrantMaxPid;
using kv::rman::kGrantMaxUnits;

struct Segment {
    const char *name;
    IRESMAN_Fxns *manager;
    const char *trace; // the manager's trace module
    std::vector<UInt32> keys; // every key of the manager, the persistent table's first
    std::size_t index;        // the table under test
};

void PrintTo(const Segment &segment, std::ostream *os)
{
    *os << segment.name;
}

std::vector<Segment> segments()
{
    const auto vicp = static_cast<UInt32>(_VICP2_ipcKeyBase);
    const std::vector<UInt32> vicpKeys = {vicp + 2, vicp + 3};
    const std::vector<UInt32> memtcmKeys = {MEMTCM_ipcKeyBase + 2, MEMTCM_ipcKeyBase + 3};
    return {
        {"Hdvicp", &IRESMAN_HDVICP, "kv.fc.ires.hdvicp", {_HDVICP_ipcKeyBase + 2}, 0},
        {"Vicp2Persistent", &IRESMAN_VICP2, "kv.fc.ires.vicp2", vicpKeys, 0},
        {"Vicp2Scratch", &IRESMAN_VICP2, "kv.fc.ires.vicp2", vicpKeys, 1},
        {"MemtcmPersistent", &IRESMAN_MEMTCM, "kv.fc.ires.memtcm", memtcmKeys, 0},
        {"MemtcmScratch", &IRESMAN_MEMTCM, "kv.fc.ires.memtcm", memtcmKeys, 1},
        {"Edma3chan", &IRESMAN_EDMA3CHAN, "kv.fc.ires.edma3chan", {_EDMA3_ipcKeyBase + 2}, 0},
    };
}

constexpr std::size_t kHeaderBytes = 16;

GrantTable tableOf(const SegmentBytes &bytes)
{
    GrantTable table;
    std::memcpy(&table, bytes.data() + kHeaderBytes, sizeof table);
    return table;
}

void putTable(SegmentBytes &bytes, const GrantTable &table)
{
    std::memcpy(bytes.data() + kHeaderBytes, &table, sizeof table);
}

pid_t goneProcess()
{
    ChildProcess child([](const Channel &) { return 0; });
    const pid_t pid = child.pid();
    child.wait();
    return pid;
}

class SharedTableTest : public RmanTest, public ::testing::WithParamInterface<Segment> {
protected:
    void SetUp() override
    {
        RmanTest::SetUp();
        for (UInt32 key : keys()) {
            removeSegment(key);
        }
        ASSERT_EQ(start(), IRES_OK);
        for (UInt32 key : keys()) {
            fresh_.push_back(readSegment(key).value_or(SegmentBytes{}));
            ASSERT_EQ(fresh_.back().size(), kHeaderBytes + sizeof(GrantTable));
        }
        stop();
        ASSERT_TRUE(nothingLeft());
        freshTable_ = tableOf(fresh_[0]);
        makeLeftover();
    }
    void TearDown() override
    {
        for (UInt32 key : keys()) {
            removeSegment(key);
            semctl(semget(static_cast<key_t>(key), 0, 0), 0, IPC_RMID);
        }
        RmanTest::TearDown();
    }

    const std::vector<UInt32> &keys() const { return GetParam().keys; }
    IRES_Status start()
    {
        params_ = record();
        return GetParam().manager->init(&params_);
    }
    void stop() { EXPECT_EQ(GetParam().manager->exit(), IRES_OK); }
    bool nothingLeft() const
    {
        for (UInt32 key : keys()) {
            if (readSegment(key)) {
                return false;
            }
        }
        return true;
    }

    // The tables as a run that is gone left them: scratch grants of one group and a persistent grant.
    void makeLeftover()
    {
        std::vector<GrantTable> tables;
        std::vector<GrantTable *> pointers;
        for (const SegmentBytes &bytes : fresh_) {
            tables.push_back(tableOf(bytes));
        }
        for (GrantTable &table : tables) {
            pointers.push_back(&table);
        }
        const Int32 gone = static_cast<Int32>(goneProcess());
        const UInt32 persistentUnits = tables[0].units[0] > 1 ? 1 : 0;
        const GrantRequest requests[] = {
            {gone, 1, false, {{kAnyUnit, 1}, {kAnyUnit, 2}, {kAnyUnit, 1}}},
            {gone, 1, false, {{kAnyUnit, 1}, {kAnyUnit, 1}, {kAnyUnit, 1}}},
            {gone, 2, true, {{kAnyUnit, persistentUnits}, {kAnyUnit, 1}, {kAnyUnit, 1}}},
        };
        for (const GrantRequest &request : requests) {
            GrantTicket ticket{};
            kv::rman::GrantRange out[kGrantMaxKinds]{};
            ASSERT_EQ(kv::rman::grantAcquire(pointers, request, ticket, out), IRES_OK);
        }
        for (std::size_t i = 0; i < tables.size(); ++i) {
            leftover_.push_back(fresh_[i]);
            putTable(leftover_.back(), tables[i]);
        }
    }

    // Hands `visit` every word of the table under test set to each hostile value, then random fills of
    // the segment, of everything behind the header, and of the records; one variant at a time.
    template <typename Visit>
    void forEachDamagedSegment(Visit visit) const
    {
        const SegmentBytes &original = leftover_[GetParam().index];
        const GrantTable table = tableOf(original);
        const auto values = hostileWords({table.capacity + 1, table.units[0] + 1, kGrantMaxUnits + 1,
                                          static_cast<std::uint32_t>(kGrantMaxPid) + 1,
                                          static_cast<std::uint32_t>(getpid())});
        SegmentBytes damaged = original;
        for (std::size_t word = 0; word < wordCount(original); ++word) {
            const std::uint32_t kept = wordAt(original, word);
            for (std::uint32_t value : values) {
                if (value != kept) {
                    char name[48];
                    std::snprintf(name, sizeof name, "word %zu = 0x%x", word, value);
                    setWord(damaged, word, value);
                    visit(std::string(name), std::as_const(damaged));
                }
            }
            setWord(damaged, word, kept);
        }
        const std::size_t recordsAt = kHeaderBytes + offsetof(GrantTable, records);
        for (unsigned seed = 1; seed <= 16; ++seed) {
            for (std::size_t from : {std::size_t{0}, kHeaderBytes, recordsAt}) {
                visit("random from byte " + std::to_string(from) + ", seed " + std::to_string(seed),
                      withRandomFill(original, from, seed));
            }
        }
    }

    // Writes the leftover with the table under test replaced by bytes.
    void leave(const SegmentBytes &bytes) const
    {
        for (std::size_t i = 0; i < keys().size(); ++i) {
            writeSegment(keys()[i], leftoverWith(bytes, i));
        }
    }

    // As leave, through `others`, one attachment per key held as another run holds it; where a key has
    // no attachment or names another segment by now, the segment is written anew and attached.
    void leaveAttached(const SegmentBytes &bytes, std::vector<std::unique_ptr<SegmentAttachment>> &others) const
    {
        for (std::size_t i = 0; i < keys().size(); ++i) {
            const SegmentBytes &table = leftoverWith(bytes, i);
            if (others[i] == nullptr || !others[i]->write(table)) {
                others[i].reset();
                writeSegment(keys()[i], table);
                others[i] = std::make_unique<SegmentAttachment>(keys()[i]);
            }
        }
    }

    const SegmentBytes &leftoverWith(const SegmentBytes &bytes, std::size_t table) const
    {
        return table == GetParam().index ? bytes : leftover_[table];
    }

    // The shape the manager configured, as its new table holds it.
    GrantShape shape() const
    {
        return {std::span<const UInt32>(freshTable_.units, freshTable_.numKinds), freshTable_.capacity};
    }

    std::vector<SegmentBytes> fresh_;
    std::vector<SegmentBytes> leftover_;

private:
    IRESMAN_Params params_{};
    GrantTable freshTable_{};
};

// Records what fails, so a sweep reports its first failures rather than thousands.
class Failures {
public:
    void add(const std::string &what)
    {
        if (++count_ <= 10) {
            text_ += what + "\n";
        }
    }
    ::testing::AssertionResult none() const
    {
        if (count_ == 0) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << count_ << " failures, the first:\n" << text_;
    }

private:
    std::size_t count_ = 0;
    std::string text_;
};

TEST_P(SharedTableTest, ALeftoverOfAnyContentStartsAsANewTable)
{
    Failures failures;
    forEachDamagedSegment([&](const std::string &name, const SegmentBytes &bytes) {
        leave(bytes);
        if (start() != IRES_OK) {
            failures.add(name + ": refused");
            return;
        }
        for (std::size_t i = 0; i < keys().size(); ++i) {
            if (readSegment(keys()[i]) != fresh_[i]) {
                failures.add(name + ": table " + std::to_string(i) + " is not a new table");
            }
        }
        stop();
        if (!nothingLeft()) {
            failures.add(name + ": a segment remained");
        }
    });
    EXPECT_TRUE(failures.none());
}

TEST_P(SharedTableTest, ATableInUseIsRefusedUnchangedOrUsedInAValidState)
{
    TraceCapture capture;
    _GT_set((std::string("kv.ce.osal.SharedState=7,") + GetParam().trace + "=7,GT_prefix=0").c_str());
    std::size_t refused = 0;
    Failures failures;
    // Held for the whole sweep: the manager never removes or replaces a segment another process holds.
    std::vector<std::unique_ptr<SegmentAttachment>> others(keys().size());
    forEachDamagedSegment([&](const std::string &name, const SegmentBytes &bytes) {
        leaveAttached(bytes, others);
        capture.clear();
        if (start() != IRES_OK) {
            ++refused;
            bool named = false;
            for (std::size_t i = 0; i < keys().size(); ++i) {
                char keyText[16];
                std::snprintf(keyText, sizeof keyText, "0x%x", keys()[i]);
                named = named || capture.text().find(keyText) != std::string::npos;
                if (others[i]->read() != leftoverWith(bytes, i)) {
                    failures.add(name + ": refused, but table " + std::to_string(i) + " changed");
                }
            }
            if (!named) {
                failures.add(name + ": refused without naming a key: " + capture.text());
            }
            return;
        }
        std::vector<GrantTable> tables;
        std::vector<GrantTable *> pointers;
        for (const auto &other : others) {
            tables.push_back(tableOf(other->read().value_or(SegmentBytes(kHeaderBytes + sizeof(GrantTable)))));
        }
        for (GrantTable &table : tables) {
            pointers.push_back(&table);
        }
        if (!kv::rman::grantTablesValid(pointers, shape())) {
            failures.add(name + ": used in an invalid state");
        }
        for (const GrantTable &table : tables) {
            for (const GrantRecord &record : table.records) {
                if (record.pid != 0 && !SharedState_pidAlive(record.pid)) {
                    failures.add(name + ": a grant of a process that is gone was kept");
                }
            }
        }
        stop();
    });
    _GT_set("kv.ce.osal.SharedState=");
    _GT_set((std::string(GetParam().trace) + "=").c_str());
    EXPECT_TRUE(failures.none());
    EXPECT_GT(refused, 0U);
}

INSTANTIATE_TEST_SUITE_P(Segments, SharedTableTest, ::testing::ValuesIn(segments()),
                         CaseName());

// A process that ignores the locks writes random words into both tables while this one takes and
// gives back grants: every request is granted or refused, none reads or writes outside a table.
TEST(SharedGrantsTest, TablesAnotherProcessWritesWithoutTheLockAreReadOnceAndChecked)
{
    const UInt32 keys[] = {testKey(40), testKey(41)};
    const UInt32 units[] = {2, 64};
    kv::rman::SharedGrants grants;
    ASSERT_EQ(grants.attach(keys, GrantShape{units, 16}, nullptr), IRES_OK);
    ChildProcess writer([&keys](const Channel &channel) {
        std::vector<std::uint32_t *> words;
        for (UInt32 key : keys) {
            void *base = shmat(shmget(static_cast<key_t>(key), 0, 0), nullptr, 0);
            if (base == reinterpret_cast<void *>(-1)) {
                return 1;
            }
            words.push_back(static_cast<std::uint32_t *>(base));
        }
        std::mt19937 random(7);
        const std::size_t count = (kHeaderBytes + sizeof(GrantTable)) / sizeof(std::uint32_t);
        const auto values = hostileWords({3, 65, 17});
        channel.send('W');
        // Each word is damaged for a moment and then put back, so the tables are now valid, now not.
        for (;;) {
            const auto draw = static_cast<std::uint32_t>(random());
            const std::uint32_t value = draw % 4 == 0 ? static_cast<std::uint32_t>(random())
                                                      : values[draw / 4 % values.size()];
            volatile std::uint32_t &word = words[draw / 1024 % words.size()][(draw >> 8) % count];
            const std::uint32_t kept = word;
            word = value;
            word = kept;
        }
    });
    ASSERT_EQ(writer.channel().receive(), 'W');
    std::size_t granted = 0;
    for (int round = 0; round < 20000; ++round) {
        const kv::rman::UnitRequest wanted[] = {{kAnyUnit, 1}, {kAnyUnit, static_cast<UInt32>(round % 5)}};
        GrantTicket ticket{};
        kv::rman::GrantRange out[kGrantMaxKinds]{};
        const IRES_Status status = grants.acquire(round % 3, round % 2 == 0, wanted, ticket, out);
        ASSERT_TRUE(status == IRES_OK || status == IRES_ENORESOURCE || status == IRES_EFAIL) << status;
        if (status == IRES_OK) {
            ++granted;
            ASSERT_LT(out[0].first, units[0]);
            ASSERT_LE(out[1].first + out[1].count, units[1]);
            const IRES_Status released = grants.release(ticket);
            ASSERT_TRUE(released == IRES_OK || released == IRES_EFAIL || released == IRES_ENOTFOUND) << released;
        }
    }
    writer.kill(SIGKILL);
    EXPECT_EQ(writer.wait(), 128 + SIGKILL);
    grants.detach();
    for (UInt32 key : keys) {
        removeSegment(key);
        semctl(semget(static_cast<key_t>(key), 0, 0), 0, IPC_RMID);
    }
    EXPECT_GT(granted, 0U);
}

} // namespace
} // namespace rmantest
