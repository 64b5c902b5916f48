// The rules by which units are granted, lent within a scratch group, refused, released and reclaimed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "case_name.h"
#include "grant_table.h"
#include "shared_segments.h"

namespace kv::rman {
namespace {

// The process id the tests act as; the one-kind acquire overload and most releases use it.
constexpr Int32 kSelf = 100;

// A grant made, and required to succeed, before a case's own request.
struct Prior {
    Int32 group;
    bool persistent;
    Int32 first;
    UInt32 count;
};

struct AllocationCase {
    const char *name;
    std::vector<Prior> prior;
    Int32 group;
    bool persistent;
    Int32 first;
    UInt32 count;
    IRES_Status status;
    // Compared only when status is IRES_OK.
    UInt32 grantedFirst;
};

// One table, or a persistent and a scratch table, of one shape.
class Tables {
public:
    // Each table is cleared, then configured with the same shape; with count 2, table 0 takes
    // persistent grants and table 1 scratch ones, as the split-table test checks. pointers_ lets
    // all() hand out a span of raw pointers while storage_ owns the tables.
    Tables(std::vector<UInt32> units, UInt32 capacity, std::size_t count = 1) : units_(std::move(units))
    {
        for (std::size_t i = 0; i < count; ++i) {
            storage_.push_back(std::make_unique<GrantTable>());
            grantTableClear(storage_.back().get());
            grantTableConfigure(*storage_.back(), GrantShape{units_, capacity});
            pointers_.push_back(storage_.back().get());
        }
    }
    std::span<GrantTable *const> all() const { return pointers_; }

    IRES_Status acquire(Int32 pid, Int32 group, bool persistent, std::vector<UnitRequest> wanted, GrantTicket &ticket,
                        GrantRange (&out)[kGrantMaxKinds]) const
    {
        GrantRequest request{pid, group, persistent, {}};
        // Kinds past wanted.size() keep the value-initialised entries of request.units.
        for (std::size_t kind = 0; kind < wanted.size(); ++kind) {
            request.units[kind] = wanted[kind];
        }
        return grantAcquire(all(), request, ticket, out);
    }
    // A one-kind request made as kSelf; without a ticket argument the grant's ticket goes to a
    // local and is dropped. grantedFirst is written even on failure, and callers compare it only
    // on IRES_OK.
    IRES_Status acquire(Int32 group, bool persistent, Int32 first, UInt32 count, UInt32 *grantedFirst = nullptr,
                        GrantTicket *ticket = nullptr) const
    {
        GrantTicket unused{};
        GrantRange out[kGrantMaxKinds]{};
        const IRES_Status status =
            acquire(kSelf, group, persistent, {{first, count}}, ticket != nullptr ? *ticket : unused, out);
        if (grantedFirst != nullptr) {
            *grantedFirst = out[0].first;
        }
        return status;
    }

private:
    std::vector<UInt32> units_;
    std::vector<std::unique_ptr<GrantTable>> storage_;
    std::vector<GrantTable *> pointers_;
};

// Each case runs on one table of 4 units and 8 records. For example, with group 1 holding scratch
// unit 2, its next request gets unit 2 though unit 0 is free; with scratch units 1 and 3 held, the
// free units 0 and 2 are not adjacent, so a persistent range of 2 is refused; a named range of 2
// at unit 3 would end at unit 5, past the 4.
const AllocationCase kAllocationCases[] = {
    {"a free table gives the lowest unit", {}, 1, false, kAnyUnit, 1, IRES_OK, 0},
    {"a group's scratch unit is lent to its next scratch request", {{1, false, kAnyUnit, 1}}, 1, false, kAnyUnit, 1,
     IRES_OK, 0},
    {"another group gets a unit of its own", {{1, false, kAnyUnit, 1}}, 2, false, kAnyUnit, 1, IRES_OK, 1},
    {"a persistent request takes no unit a scratch grant holds", {{1, false, kAnyUnit, 1}}, 1, true, kAnyUnit, 1,
     IRES_OK, 1},
    {"a persistent unit is not lent to its group", {{1, true, kAnyUnit, 1}}, 1, false, kAnyUnit, 1, IRES_OK, 1},
    {"a group's held unit comes before a lower free one", {{1, false, 2, 1}}, 1, false, kAnyUnit, 1, IRES_OK, 2},
    {"a range may join held and free units", {{1, false, 0, 1}}, 1, false, kAnyUnit, 2, IRES_OK, 0},
    {"a named unit the group holds is lent", {{1, false, 1, 1}}, 1, false, 1, 1, IRES_OK, 1},
    {"zero units always fit", {{1, true, kAnyUnit, 4}}, 2, false, kAnyUnit, 0, IRES_OK, 0},
    {"more units than the table has", {}, 1, false, kAnyUnit, 5, IRES_ENORESOURCE, 0},
    {"every unit held persistently", {{1, true, kAnyUnit, 4}}, 1, false, kAnyUnit, 1, IRES_ENORESOURCE, 0},
    {"every unit held by other groups", {{1, false, 0, 2}, {2, false, 2, 2}}, 3, false, kAnyUnit, 1,
     IRES_ENORESOURCE, 0},
    {"a named unit another group holds", {{1, false, 0, 1}}, 2, false, 0, 1, IRES_ENORESOURCE, 0},
    {"a named range past the end", {}, 1, false, 3, 2, IRES_ENORESOURCE, 0},
    {"a negative unit", {}, 1, false, -2, 1, IRES_ENORESOURCE, 0},
    {"no room for a persistent range between scratch grants", {{1, false, 1, 1}, {2, false, 3, 1}}, 1, true,
     kAnyUnit, 2, IRES_ENORESOURCE, 0},
};

class AllocationTest : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(AllocationTest, GrantsOrRefuses)
{
    const AllocationCase &c = GetParam();
    const Tables tables({4}, 8);
    for (const Prior &prior : c.prior) {
        ASSERT_EQ(tables.acquire(prior.group, prior.persistent, prior.first, prior.count), IRES_OK);
    }
    // 99 matches no expected first, so a first left unwritten fails the comparison.
    UInt32 first = 99;
    EXPECT_EQ(tables.acquire(c.group, c.persistent, c.first, c.count, &first), c.status);
    if (c.status == IRES_OK) {
        EXPECT_EQ(first, c.grantedFirst);
    }
}

// CaseName names each instance after its case's name.
INSTANTIATE_TEST_SUITE_P(Rules, AllocationTest, ::testing::ValuesIn(kAllocationCases),
                         CaseName());

TEST(GrantTableTest, EveryGrantTakesARecordEvenWhenItShares)
{
    // Only 2 records: the third request could share unit 0 but has no record to hold its grant.
    const Tables tables({4}, 2);
    EXPECT_EQ(tables.acquire(1, false, kAnyUnit, 1), IRES_OK);
    EXPECT_EQ(tables.acquire(1, false, kAnyUnit, 1), IRES_OK);
    EXPECT_EQ(tables.acquire(1, false, kAnyUnit, 1), IRES_ENORESOURCE);
}

TEST(GrantTableTest, AUnitIsFreeOnlyWhenItsLastHolderReleasesIt)
{
    // One unit shared by two scratch grants of group 1: after the first release group 2 is still
    // refused, after the second it gets the unit.
    const Tables tables({1}, 8);
    GrantTicket first{};
    GrantTicket second{};
    ASSERT_EQ(tables.acquire(1, false, kAnyUnit, 1, nullptr, &first), IRES_OK);
    ASSERT_EQ(tables.acquire(1, false, kAnyUnit, 1, nullptr, &second), IRES_OK);
    EXPECT_EQ(grantRelease(tables.all(), first, kSelf), IRES_OK);
    EXPECT_EQ(tables.acquire(2, false, kAnyUnit, 1), IRES_ENORESOURCE);
    EXPECT_EQ(grantRelease(tables.all(), second, kSelf), IRES_OK);
    EXPECT_EQ(tables.acquire(2, false, kAnyUnit, 1), IRES_OK);
}

TEST(GrantTableTest, ReleaseRefusesTicketsThatNameNoGrantOfTheProcess)
{
    const Tables tables({2}, 4);
    GrantTicket ticket{};
    ASSERT_EQ(tables.acquire(1, false, kAnyUnit, 1, nullptr, &ticket), IRES_OK);
    // None of these names a live grant: table 1 where only table 0 exists, table -1, record -1,
    // record 4 at the capacity, and the record after the grant.
    const GrantTicket wrong[] = {{1, ticket.record}, {-1, ticket.record}, {0, -1}, {0, 4}, {0, ticket.record + 1}};
    for (const GrantTicket &bad : wrong) {
        EXPECT_EQ(grantRelease(tables.all(), bad, kSelf), IRES_ENOTFOUND) << bad.table << "/" << bad.record;
    }
    // The right ticket from the wrong process.
    EXPECT_EQ(grantRelease(tables.all(), ticket, kSelf + 1), IRES_ENOTFOUND) << "another process's grant";
    EXPECT_EQ(grantRelease(tables.all(), ticket, kSelf), IRES_OK);
    EXPECT_EQ(grantRelease(tables.all(), ticket, kSelf), IRES_ENOTFOUND) << "released twice";
}

// Liveness callback for grantReclaim: only kSelf counts as alive.
Bool onlySelfAlive(Int32 pid)
{
    return pid == kSelf ? TRUE : FALSE;
}

TEST(GrantTableTest, ReclaimFreesTheGrantsOfProcessesThatAreGone)
{
    const Tables tables({2}, 4);
    GrantTicket ticket{};
    GrantRange out[kGrantMaxKinds]{};
    // Unit 0 goes persistently to kSelf + 1 and unit 1 to kSelf, so the next request finds no
    // unit; reclaim frees only kSelf + 1's grant and returns 1, after which unit 0 is granted, and
    // a second reclaim finds nothing.
    ASSERT_EQ(tables.acquire(kSelf + 1, 1, true, {{0, 1}}, ticket, out), IRES_OK);
    ASSERT_EQ(tables.acquire(kSelf, 1, true, {{1, 1}}, ticket, out), IRES_OK);
    EXPECT_EQ(tables.acquire(2, false, kAnyUnit, 1), IRES_ENORESOURCE);
    EXPECT_EQ(grantReclaim(tables.all(), onlySelfAlive), 1U);
    UInt32 first = 99;
    EXPECT_EQ(tables.acquire(2, false, kAnyUnit, 1, &first), IRES_OK);
    EXPECT_EQ(first, 0U);
    EXPECT_EQ(grantReclaim(tables.all(), onlySelfAlive), 0U);
}

TEST(GrantTableTest, PersistentAndScratchGrantsLiveInTheirOwnTablesAndStillExcludeEachOther)
{
    // Two units. Group 1's persistent grant takes unit 0 and its scratch grant unit 1, each
    // recorded in its own table; group 2's scratch request and a further persistent request are
    // both refused, so each table's grants count against the other's.
    const Tables tables({2}, 4, 2);
    GrantTicket persistent{};
    GrantTicket scratch{};
    ASSERT_EQ(tables.acquire(1, true, kAnyUnit, 1, nullptr, &persistent), IRES_OK);
    ASSERT_EQ(tables.acquire(1, false, kAnyUnit, 1, nullptr, &scratch), IRES_OK);
    EXPECT_EQ(persistent.table, 0);
    EXPECT_EQ(scratch.table, 1);
    EXPECT_EQ(tables.acquire(2, false, kAnyUnit, 1), IRES_ENORESOURCE);
    EXPECT_EQ(tables.acquire(1, true, kAnyUnit, 1), IRES_ENORESOURCE);
}

TEST(GrantTableTest, AGrantCoversEveryKindOrNone)
{
    // Kinds of 2 and 3 units. The first grant takes unit 0 of kind 0 and units 0 and 1 of kind 1;
    // the second needs 2 more of kind 1 where only unit 2 is free, so it is refused whole and
    // takes no unit of kind 0 either, as the third grant getting unit 1 of kind 0 shows.
    const Tables tables({2, 3}, 4);
    GrantTicket ticket{};
    GrantRange out[kGrantMaxKinds]{};
    ASSERT_EQ(tables.acquire(kSelf, 1, true, {{kAnyUnit, 1}, {kAnyUnit, 2}}, ticket, out), IRES_OK);
    EXPECT_EQ(out[0].first, 0U);
    EXPECT_EQ(out[0].count, 1U);
    EXPECT_EQ(out[1].first, 0U);
    EXPECT_EQ(out[1].count, 2U);
    // Units of the first kind remain, but only one of the second.
    EXPECT_EQ(tables.acquire(kSelf, 2, true, {{kAnyUnit, 1}, {kAnyUnit, 2}}, ticket, out), IRES_ENORESOURCE);
    ASSERT_EQ(tables.acquire(kSelf, 2, true, {{kAnyUnit, 1}, {kAnyUnit, 1}}, ticket, out), IRES_OK);
    EXPECT_EQ(out[0].first, 1U);
    EXPECT_EQ(out[1].first, 2U);
}

TEST(GrantTableTest, ShapesOutsideTheLayoutAreInvalid)
{
    // Valid: one kind of one unit with one record, and three kinds at the unit limit with the
    // record limit. Invalid: no kinds, a kind of zero units, a kind past kGrantMaxUnits, four
    // kinds, no records, and records past kGrantMaxRecords.
    const UInt32 one[] = {1};
    const UInt32 zero[] = {0};
    const UInt32 tooMany[] = {kGrantMaxUnits + 1};
    const UInt32 fourKinds[] = {1, 1, 1, 1};
    const UInt32 widest[] = {kGrantMaxUnits, 1, kGrantMaxUnits};
    EXPECT_TRUE(grantShapeValid({one, 1}));
    EXPECT_TRUE(grantShapeValid({widest, kGrantMaxRecords}));
    EXPECT_FALSE(grantShapeValid({{}, 1}));
    EXPECT_FALSE(grantShapeValid({zero, 1}));
    EXPECT_FALSE(grantShapeValid({tooMany, 1}));
    EXPECT_FALSE(grantShapeValid({fourKinds, 1}));
    EXPECT_FALSE(grantShapeValid({one, 0}));
    EXPECT_FALSE(grantShapeValid({one, kGrantMaxRecords + 1}));
}

TEST(GrantTableTest, TheTagTellsShapesApart)
{
    const UInt32 one[] = {1};
    const UInt32 two[] = {2};
    const UInt32 oneOne[] = {1, 1};
    // The tag changes with a kind's unit count, with the capacity and with the number of kinds.
    EXPECT_EQ(grantShapeTag({one, 8}), grantShapeTag({one, 8}));
    EXPECT_NE(grantShapeTag({one, 8}), grantShapeTag({two, 8}));
    EXPECT_NE(grantShapeTag({one, 8}), grantShapeTag({one, 9}));
    EXPECT_NE(grantShapeTag({one, 8}), grantShapeTag({oneOne, 8}));
}

TEST(GrantTableTest, AConfiguredTableKeepsItsShape)
{
    const UInt32 four[] = {4};
    const UInt32 two[] = {2, 2};
    GrantTable table{};
    grantTableConfigure(table, {four, 8});
    // This second configure leaves the table as the first shaped it: one kind of 4 units with 8
    // records.
    grantTableConfigure(table, {two, 3});
    EXPECT_EQ(table.numKinds, 1U);
    EXPECT_EQ(table.units[0], 4U);
    EXPECT_EQ(table.capacity, 8U);
}

// Liveness callback that treats every process as gone, so reclaim frees every grant.
Bool noneAlive(Int32)
{
    return FALSE;
}

// Tables as a shared segment may hold them: anything. Grant functions handed such a table stay
// inside it; these are the values that once sent them past its arrays.
TEST(GrantTableTest, FunctionsStayInsideATableWhateverItHolds)
{
    struct Damage {
        const char *name;
        void (*apply)(GrantTable &);
    };
    // Each damage is applied to a table holding one grant of unit 0; record 7, the last within
    // capacity 8, then gets a grant of kSelf + 1 on unit 0 in group 1. The check must refuse the
    // table, the acquire calls may return anything but must run, the owner's release of record 7
    // must still succeed, and reclaim may free at most kGrantMaxRecords.
    const Damage damages[] = {
        {"capacity 0xFFFFFFFF", [](GrantTable &t) { t.capacity = 0xFFFFFFFFu; }},
        {"100 kinds", [](GrantTable &t) { t.numKinds = 100; }},
        {"100000 units", [](GrantTable &t) { t.units[0] = 100000; }},
        {"a range that wraps", [](GrantTable &t) { t.records[0].ranges[0] = {0xFFFFFFF0u, 0x20}; }},
        {"a range past every unit", [](GrantTable &t) { t.records[0].ranges[0] = {kGrantMaxUnits - 1, 0x7FFFFFFF}; }},
    };
    for (const Damage &damage : damages) {
        // New tables for each damage, so damages do not add up.
        const Tables tables({4}, 8);
        ASSERT_EQ(tables.acquire(1, false, kAnyUnit, 1), IRES_OK);
        for (GrantTable *table : tables.all()) {
            damage.apply(*table);
            table->records[7] = GrantRecord{kSelf + 1, 1, 0, {{0, 1}, {0, 0}, {0, 0}}};
        }
        EXPECT_FALSE(grantTablesValid(tables.all(), GrantShape{std::vector<UInt32>{4}, 8})) << damage.name;
        tables.acquire(2, false, kAnyUnit, 2);
        tables.acquire(2, true, 3, 1);
        EXPECT_EQ(grantRelease(tables.all(), {0, 7}, kSelf + 1), IRES_OK) << damage.name;
        EXPECT_LE(grantReclaim(tables.all(), noneAlive), kGrantMaxRecords) << damage.name;
    }
}

// A persistent table and a scratch table of two kinds, with the grants the rules below change.
class ValidityTest : public ::testing::Test {
protected:
    // Persistent table: kSelf in group 1 holds one unit of each kind. Scratch table: kSelf in
    // group 2 holds two units of kind 0 and none of kind 1, then kSelf + 1 in group 2 holds one of
    // each. The rules below edit these records.
    void SetUp() override
    {
        GrantTicket ticket{};
        GrantRange out[kGrantMaxKinds]{};
        ASSERT_EQ(tables_.acquire(kSelf, 1, true, {{kAnyUnit, 1}, {kAnyUnit, 1}}, ticket, out), IRES_OK);
        ASSERT_EQ(tables_.acquire(kSelf, 2, false, {{kAnyUnit, 2}, {kAnyUnit, 0}}, ticket, out), IRES_OK);
        ASSERT_EQ(tables_.acquire(kSelf + 1, 2, false, {{kAnyUnit, 1}, {kAnyUnit, 1}}, ticket, out), IRES_OK);
    }

    GrantTable &persistent() const { return *tables_.all()[0]; }
    GrantTable &scratch() const { return *tables_.all()[1]; }
    GrantShape shape() const { return {units_, 8}; }

    // Declared before tables_, which is built from it, so it is initialised first.
    const std::vector<UInt32> units_{4, 2};
    const Tables tables_{units_, 8, 2};
};

TEST_F(ValidityTest, OnlyStatesTheProgramMakesAreValid)
{
    struct Rule {
        const char *name;
        void (*apply)(GrantTable &persistent, GrantTable &scratch);
        bool valid;
    };
    const Rule rules[] = {
        {"as the grants left them", [](GrantTable &, GrantTable &) {}, true},
        {"a grant of the largest process id", [](GrantTable &p, GrantTable &) { p.records[0].pid = kGrantMaxPid; },
         true},
        {"a scratch unit shared within its group",
         [](GrantTable &, GrantTable &s) { s.records[1].ranges[0] = {1, 1}; }, true},
        {"another number of kinds", [](GrantTable &p, GrantTable &) { p.numKinds = 3; }, false},
        {"another unit count", [](GrantTable &, GrantTable &s) { s.units[1] = 3; }, false},
        {"units of a kind the shape lacks", [](GrantTable &p, GrantTable &) { p.units[2] = 1; }, false},
        {"another capacity", [](GrantTable &, GrantTable &s) { s.capacity = 9; }, false},
        {"a free record with a range", [](GrantTable &p, GrantTable &) { p.records[3].ranges[1].count = 1; }, false},
        {"a free record with a group", [](GrantTable &p, GrantTable &) { p.records[3].groupId = 1; }, false},
        {"a record past the capacity", [](GrantTable &, GrantTable &s) { s.records[8] = s.records[0]; }, false},
        {"a negative process id", [](GrantTable &p, GrantTable &) { p.records[0].pid = -5; }, false},
        {"a process id past any", [](GrantTable &p, GrantTable &) { p.records[0].pid = kGrantMaxPid + 1; }, false},
        {"persistent neither 0 nor 1", [](GrantTable &p, GrantTable &) { p.records[0].persistent = 2; }, false},
        {"a scratch grant in the persistent table", [](GrantTable &p, GrantTable &) { p.records[0].persistent = 0; },
         false},
        {"a persistent grant in the scratch table", [](GrantTable &, GrantTable &s) { s.records[0].persistent = 1; },
         false},
        {"a range past the units", [](GrantTable &, GrantTable &s) { s.records[0].ranges[1] = {2, 1}; }, false},
        {"a range that wraps", [](GrantTable &, GrantTable &s) { s.records[0].ranges[0] = {0xFFFFFFFFu, 2}; }, false},
        {"a range of a kind the shape lacks", [](GrantTable &, GrantTable &s) { s.records[0].ranges[2] = {0, 1}; },
         false},
        {"scratch units of two groups", [](GrantTable &, GrantTable &s) { s.records[1].groupId = 3; }, false},
        {"a scratch unit that a persistent grant holds",
         [](GrantTable &, GrantTable &s) { s.records[0].ranges[0] = {0, 2}; }, false},
        {"two persistent grants on a unit", [](GrantTable &p, GrantTable &) { p.records[1] = p.records[0]; }, false},
    };
    for (const Rule &rule : rules) {
        // Both tables are copied and restored around each rule, so each rule is judged alone
        // against the SetUp state.
        const std::vector<GrantTable> saved = {persistent(), scratch()};
        rule.apply(persistent(), scratch());
        EXPECT_EQ(grantTablesValid(tables_.all(), shape()), rule.valid) << rule.name;
        persistent() = saved[0];
        scratch() = saved[1];
    }
}

TEST_F(ValidityTest, UnitsHeldAgainstTheRulesShowOnlyAcrossTheTables)
{
    // The scratch grant's kind-0 range now covers unit 0, which the persistent grant holds; each
    // table passes its own check, and only the check over both tables sees the clash.
    scratch().records[0].ranges[0] = {0, 2}; // unit 0 is the persistent grant's
    EXPECT_TRUE(grantTableValid(persistent(), shape(), GrantHome::Persistent));
    EXPECT_TRUE(grantTableValid(scratch(), shape(), GrantHome::Scratch));
    EXPECT_FALSE(grantTablesValid(tables_.all(), shape()));
    GrantTable one = scratch();
    // Copying the persistent grant into record 5 puts both grants in one table; GrantHome::Any
    // allows both kinds of grant there but still finds the shared unit, until the scratch range
    // moves to unit 1.
    one.records[5] = persistent().records[0];
    EXPECT_FALSE(grantTableValid(one, shape(), GrantHome::Any)) << "both grants in one table";
    one.records[0].ranges[0] = {1, 1};
    EXPECT_TRUE(grantTableValid(one, shape(), GrantHome::Any));
}

struct SweepShape {
    const char *name;
    std::vector<UInt32> units;
    UInt32 capacity;
    std::size_t tables;
};

// Lets gtest print a SweepShape by its name rather than its bytes.
void PrintTo(const SweepShape &shape, std::ostream *os)
{
    *os << shape.name;
}

class HostileWordTest : public ::testing::TestWithParam<SweepShape> {};

// Every word of every table set to each hostile value: the check runs inside the table, the grant
// functions too whatever it decided, and what it accepts differs from a new table in grants only.
TEST_P(HostileWordTest, EveryWordOfATableIsCheckedWithoutLeavingIt)
{
    const SweepShape &sweep = GetParam();
    const GrantShape shape{sweep.units, sweep.capacity};
    // fresh is never granted from; it is what a table must equal once every grant is gone.
    const Tables fresh(sweep.units, sweep.capacity, sweep.tables);
    const Tables used(sweep.units, sweep.capacity, sweep.tables);
    GrantTicket ticket{};
    GrantRange out[kGrantMaxKinds]{};
    // Scratch grants of two other processes in group 2, which share one unit of kind 0.
    ASSERT_EQ(used.acquire(kSelf + 1, 2, false, {{kAnyUnit, 1}}, ticket, out), IRES_OK);
    ASSERT_EQ(used.acquire(kSelf + 2, 2, false, {{kAnyUnit, 1}}, ticket, out), IRES_OK);
    // With a single unit of kind 0, group 2's scratch grants hold it, so the persistent grant is
    // made only when a second unit exists.
    if (sweep.units[0] > 1) {
        ASSERT_EQ(used.acquire(kSelf, 1, true, {{kAnyUnit, 1}}, ticket, out), IRES_OK);
    }
    ASSERT_TRUE(grantTablesValid(used.all(), shape));

    // Bounds just past the capacity, the first kind's unit count, kGrantMaxUnits and kGrantMaxPid,
    // plus kSelf so a record may look like the releasing process's own; hostileWords makes the
    // value list from them.
    const auto values = hostileWords({sweep.capacity + 1, sweep.units[0] + 1, kGrantMaxUnits + 1,
                                      static_cast<UInt32>(kGrantMaxPid) + 1, static_cast<UInt32>(kSelf)});
    std::vector<GrantTable> originals;
    for (const GrantTable *table : used.all()) {
        originals.push_back(*table);
    }
    std::size_t accepted = 0;
    std::size_t refused = 0;
    for (std::size_t t = 0; t < sweep.tables; ++t) {
        SegmentBytes original(sizeof(GrantTable));
        std::memcpy(original.data(), &originals[t], sizeof(GrantTable));
        for (std::size_t word = 0; word < wordCount(original); ++word) {
            for (UInt32 value : values) {
                // Every table goes back to its original before each change, so exactly one word
                // differs at a time.
                for (std::size_t other = 0; other < sweep.tables; ++other) {
                    *used.all()[other] = originals[other];
                }
                const SegmentBytes bytes = withWord(original, word, value);
                // The table's bytes with this word set to value replace table t.
                std::memcpy(used.all()[t], bytes.data(), bytes.size());
                const bool valid = grantTablesValid(used.all(), shape);
                // Results are ignored: these calls only have to run inside the table, whatever the
                // check decided.
                used.acquire(3, false, kAnyUnit, 1);
                used.acquire(3, true, kAnyUnit, 1);
                // Releases every record index as kSelf; reclaim with noneAlive then frees whatever
                // other processes hold, so no grant should remain.
                for (Int32 record = 0; record < static_cast<Int32>(kGrantMaxRecords); ++record) {
                    grantRelease(used.all(), {static_cast<Int32>(t), record}, kSelf);
                }
                grantReclaim(used.all(), noneAlive);
                // A table the check accepted must, once emptied, match a fresh one byte for byte,
                // so the change it allowed touched grants only.
                if (valid) {
                    ++accepted;
                    EXPECT_EQ(std::memcmp(used.all()[t], fresh.all()[t], sizeof(GrantTable)), 0)
                        << "table " << t << " word " << word << " = 0x" << std::hex << value;
                } else {
                    ++refused;
                }
            }
        }
    }
    // Both outcomes must occur, or the sweep exercised only one path.
    EXPECT_GT(accepted, 0U);
    EXPECT_GT(refused, 0U);
}

// Shapes as the managers configure them.
INSTANTIATE_TEST_SUITE_P(Shapes, HostileWordTest,
                         ::testing::Values(SweepShape{"OneKindOneTable", {1}, 64, 1},
                                           SweepShape{"TwoKindsTwoTables", {1, 250}, 64, 2},
                                           SweepShape{"OneKindTwoTables", {56}, 64, 2},
                                           SweepShape{"ThreeKindsOneTable", {64, 256, 64}, 128, 1}),
                         CaseName());

} // namespace
} // namespace kv::rman
