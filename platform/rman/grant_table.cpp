/*
 * Keeps the grant records that managers share and decides which units a new grant may take. To
 * acquire, it maps for each kind how every unit of every table stands towards the request,
 * searches that map for a range, and writes a record only once every kind has one. Validation
 * checks a table's shape, then each record's fields, home and ranges, then across all tables that
 * no unit is held against the sharing rules. Release and reclaim return records to all zeros, the
 * only form validation accepts for a free record.
 */
#include "grant_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace kv::rman {
namespace {

constexpr UInt32 kLayoutVersion = 0x47524E31; // "GRN1"

// Free means nobody holds the unit, SharedByGroup means it is held only by scratch grants the
// request may share, and Blocked means a grant it may not share holds it.
enum class UnitUse : std::uint8_t { Free, SharedByGroup, Blocked };
using UnitUses = std::array<UnitUse, kGrantMaxUnits>;

// A table's counts, bounded by its arrays whatever it holds.
UInt32 recordsOf(const GrantTable &table)
{
    return std::min(table.capacity, kGrantMaxRecords);
}
UInt32 kindsOf(const GrantTable &table)
{
    return std::min(table.numKinds, kGrantMaxKinds);
}
UInt32 unitsOf(const GrantTable &table, UInt32 kind)
{
    return std::min(table.units[kind], kGrantMaxUnits);
}

// The units a range covers, bounded by the units one kind can have.
struct UnitSpan {
    UInt32 begin;
    UInt32 end;
};
UnitSpan unitSpan(const GrantRange &range)
{
    // The sum is taken in 64 bits so a huge first plus count cannot wrap. First 250 with count 20
    // gives 250..256, and first 300 gives the empty span 256..256.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{range.first} + range.count, kGrantMaxUnits);
    return {std::min(range.first, kGrantMaxUnits), static_cast<UInt32>(end)};
}

// How every unit of one kind stands towards the request.
UnitUses unitUses(std::span<GrantTable *const> tables, const GrantRequest &request, UInt32 kind)
{
    UnitUses uses{};
    uses.fill(UnitUse::Free);
    for (const GrantTable *table : tables) {
        for (UInt32 r = 0; r < recordsOf(*table); ++r) {
            const GrantRecord &record = table->records[r];
            if (record.pid == 0) {
                continue;
            }
            // A held unit can be shared only by a scratch request with a scratch grant of the same
            // group, so a persistent request sees every held unit as Blocked.
            const bool lendable = !request.persistent && record.persistent == 0 && record.groupId == request.groupId;
            const UnitSpan span = unitSpan(record.ranges[kind]);
            for (UInt32 u = span.begin; u < span.end; ++u) {
                if (!lendable) {
                    uses[u] = UnitUse::Blocked;
                } else if (uses[u] == UnitUse::Free) {
                    uses[u] = UnitUse::SharedByGroup;
                }
            }
        }
    }
    return uses;
}

bool rangeFits(const UnitUses &uses, UInt32 first, UInt32 count, bool sharedOnly)
{
    // Callers keep first + count within the unit count, at most kGrantMaxUnits, so the indexes
    // stay inside uses; a count of zero fits anywhere.
    for (UInt32 u = first; u < first + count; ++u) {
        if (uses[u] == UnitUse::Blocked || (sharedOnly && uses[u] != UnitUse::SharedByGroup)) {
            return false;
        }
    }
    return true;
}

// A scratch request prefers units its group already holds, then the lowest that fit.
std::optional<UInt32> findRange(const UnitUses &uses, UInt32 units, const UnitRequest &want, bool persistent)
{
    if (want.count > units) {
        return std::nullopt;
    }
    if (want.first != kAnyUnit) {
        // A fixed first unit is taken as is or refused. It must be non-negative, the range must
        // end within units, and no unit in it may be Blocked, though shared units are allowed. Any
        // negative value other than kAnyUnit fails here.
        const bool inside = want.first >= 0 && static_cast<UInt32>(want.first) <= units - want.count;
        return inside && rangeFits(uses, static_cast<UInt32>(want.first), want.count, false)
                   ? std::optional<UInt32>(static_cast<UInt32>(want.first))
                   : std::nullopt;
    }
    if (want.count == 0) {
        return 0U;
    }
    // For a scratch want of 2 over Free, Free, Blocked, SharedByGroup, SharedByGroup, the first
    // pass returns 3. Were unit 4 Free, that pass would fail and the second would return 0. A
    // persistent request runs the unrestricted search twice.
    for (bool sharedOnly : {!persistent, false}) {
        for (UInt32 first = 0; first + want.count <= units; ++first) {
            if (rangeFits(uses, first, want.count, sharedOnly)) {
                return first;
            }
        }
    }
    return std::nullopt;
}

// Who holds each unit of one kind: nobody, one persistent grant, or scratch grants of one group.
struct Holder {
    enum : std::uint8_t { Nobody, Persistent, Group } kind;
    Int32 group;
};

// Only scratch grants of one group share a unit.
bool mayShare(const Holder &holder, const Holder &joining)
{
    return holder.kind == Holder::Nobody ||
           (holder.kind == Holder::Group && joining.kind == Holder::Group && holder.group == joining.group);
}

bool rangeInside(const GrantRange &range, UInt32 units)
{
    // Written as first <= units - count so first + count cannot overflow; count is checked first
    // so the subtraction cannot wrap.
    return range.count <= units && range.first <= units - range.count;
}

bool recordCleared(const GrantRecord &record)
{
    if (record.pid != 0 || record.groupId != 0 || record.persistent != 0) {
        return false;
    }
    return std::all_of(std::begin(record.ranges), std::end(record.ranges),
                       [](const GrantRange &range) { return range.first == 0 && range.count == 0; });
}

bool recordValid(const GrantRecord &record, const GrantTable &table, GrantHome home)
{
    if (record.pid == 0) {
        return recordCleared(record);
    }
    if (record.pid < 0 || record.pid > kGrantMaxPid || (record.persistent != 0 && record.persistent != 1)) {
        return false;
    }
    // The record must belong in its table: a Persistent table takes only persistent grants, a
    // Scratch table only scratch ones, and an Any table both.
    if ((home == GrantHome::Persistent && record.persistent == 0) ||
        (home == GrantHome::Scratch && record.persistent != 0)) {
        return false;
    }
    for (UInt32 kind = 0; kind < kGrantMaxKinds; ++kind) {
        const GrantRange &range = record.ranges[kind];
        // Kinds the table uses must lie within their unit counts, and ranges of unused kinds must
        // be 0+0, as grantAcquire leaves them.
        const bool inside = kind < table.numKinds ? rangeInside(range, table.units[kind])
                                                  : range.first == 0 && range.count == 0;
        if (!inside) {
            return false;
        }
    }
    return true;
}

bool shapeMatches(const GrantTable &table, const GrantShape &shape)
{
    // The kind count is compared first, so reading shape.units[kind] below stays within it; unit
    // counts past numKinds must be zero.
    if (table.numKinds != shape.units.size() || table.capacity != shape.capacity) {
        return false;
    }
    for (UInt32 kind = 0; kind < kGrantMaxKinds; ++kind) {
        if (table.units[kind] != (kind < table.numKinds ? shape.units[kind] : 0U)) {
            return false;
        }
    }
    return true;
}

// No unit is held by a persistent grant and another grant, or by scratch grants of two groups. The
// tables have passed tableValid.
bool holdersValid(std::span<const GrantTable *const> tables, UInt32 numKinds)
{
    for (UInt32 kind = 0; kind < std::min(numKinds, kGrantMaxKinds); ++kind) {
        std::array<Holder, kGrantMaxUnits> holders{};
        for (const GrantTable *table : tables) {
            for (UInt32 r = 0; r < recordsOf(*table); ++r) {
                const GrantRecord &record = table->records[r];
                if (record.pid == 0) {
                    continue;
                }
                const UnitSpan span = unitSpan(record.ranges[kind]);
                // Each held record joins every unit of its span. With a persistent grant on units
                // 4..5 and a group 1 grant on 5..6, unit 5 fails.
                const Holder joining = record.persistent != 0 ? Holder{Holder::Persistent, 0}
                                                              : Holder{Holder::Group, record.groupId};
                for (UInt32 u = span.begin; u < span.end; ++u) {
                    if (!mayShare(holders[u], joining)) {
                        return false;
                    }
                    holders[u] = joining;
                }
            }
        }
    }
    return true;
}

bool tableValid(const GrantTable &table, const GrantShape &shape, GrantHome home)
{
    // The shape is checked before any record, so numKinds is at most kGrantMaxKinds before
    // recordValid indexes table.units by it.
    if (!grantShapeValid(shape) || !shapeMatches(table, shape)) {
        return false;
    }
    for (UInt32 r = 0; r < kGrantMaxRecords; ++r) {
        const GrantRecord &record = table.records[r];
        if (!(r < table.capacity ? recordValid(record, table, home) : recordCleared(record))) {
            return false;
        }
    }
    return true;
}

UInt32 fnv1a(UInt32 hash, UInt32 word)
{
    for (int shift = 0; shift < 32; shift += 8) {
        hash = (hash ^ ((word >> shift) & 0xFFU)) * 16777619U;
    }
    return hash;
}

} // namespace

GrantHome grantHome(std::size_t table, std::size_t tableCount)
{
    if (tableCount < 2) {
        return GrantHome::Any;
    }
    return table == 0 ? GrantHome::Persistent : GrantHome::Scratch;
}

bool grantTableValid(const GrantTable &table, const GrantShape &shape, GrantHome home)
{
    const GrantTable *const one[] = {&table};
    return tableValid(table, shape, home) && holdersValid(one, table.numKinds);
}

bool grantTablesValid(std::span<GrantTable *const> tables, const GrantShape &shape)
{
    if (tables.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (!tableValid(*tables[i], shape, grantHome(i, tables.size()))) {
            return false;
        }
    }
    // Holders are checked across all tables together, so a unit taken by a persistent grant in one
    // table and a scratch grant in another fails. By now every table has the shape's kind count.
    return holdersValid({tables.data(), tables.size()}, tables[0]->numKinds);
}

bool grantShapeValid(const GrantShape &shape)
{
    if (shape.units.empty() || shape.units.size() > kGrantMaxKinds || shape.capacity == 0 ||
        shape.capacity > kGrantMaxRecords) {
        return false;
    }
    for (UInt32 units : shape.units) {
        if (units == 0 || units > kGrantMaxUnits) {
            return false;
        }
    }
    return true;
}

UInt32 grantShapeTag(const GrantShape &shape)
{
    // The tag covers the layout version, the number of kinds, each unit count in order and the
    // capacity, so a change to any of them alters the hash input.
    UInt32 hash = fnv1a(2166136261U, kLayoutVersion);
    hash = fnv1a(hash, static_cast<UInt32>(shape.units.size()));
    for (UInt32 units : shape.units) {
        hash = fnv1a(hash, units);
    }
    return fnv1a(hash, shape.capacity);
}

void grantTableClear(void *table)
{
    *static_cast<GrantTable *>(table) = GrantTable{};
}

void grantTableConfigure(GrantTable &table, const GrantShape &shape)
{
    if (table.numKinds != 0) {
        return;
    }
    table.numKinds = static_cast<UInt32>(shape.units.size());
    for (UInt32 kind = 0; kind < table.numKinds && kind < kGrantMaxKinds; ++kind) {
        table.units[kind] = shape.units[kind];
    }
    table.capacity = shape.capacity;
}

IRES_Status grantAcquire(std::span<GrantTable *const> tables, const GrantRequest &request, GrantTicket &ticket,
                         GrantRange (&out)[kGrantMaxKinds])
{
    if (tables.empty()) {
        return IRES_EFAIL;
    }
    // Persistent requests go to the first table and scratch ones to the last; with one table, both
    // use it.
    const std::size_t home = request.persistent ? 0 : tables.size() - 1;
    GrantTable &table = *tables[home];
    GrantRecord *free = nullptr;
    // The first free record of the home table is taken, and a full table fails before any unit
    // search.
    for (UInt32 r = 0; r < recordsOf(table) && free == nullptr; ++r) {
        free = table.records[r].pid == 0 ? &table.records[r] : nullptr;
    }
    if (free == nullptr) {
        return IRES_ENORESOURCE;
    }
    GrantRange ranges[kGrantMaxKinds]{};
    // Each kind is searched over the uses of all tables, so units held in another table count too.
    // Kinds past the home table's count keep the range 0+0.
    for (UInt32 kind = 0; kind < kindsOf(table); ++kind) {
        const UnitUses uses = unitUses(tables, request, kind);
        const std::optional<UInt32> first =
            findRange(uses, unitsOf(table, kind), request.units[kind], request.persistent);
        if (!first) {
            return IRES_ENORESOURCE;
        }
        ranges[kind] = GrantRange{*first, request.units[kind].count};
    }
    *free = GrantRecord{request.pid, request.groupId, request.persistent ? 1 : 0, {}};
    for (UInt32 kind = 0; kind < kGrantMaxKinds; ++kind) {
        free->ranges[kind] = ranges[kind];
        out[kind] = ranges[kind];
    }
    ticket = GrantTicket{static_cast<Int32>(home), static_cast<Int32>(free - table.records)};
    return IRES_OK;
}

IRES_Status grantRelease(std::span<GrantTable *const> tables, const GrantTicket &ticket, Int32 pid)
{
    if (ticket.table < 0 || static_cast<std::size_t>(ticket.table) >= tables.size() || ticket.record < 0) {
        return IRES_ENOTFOUND;
    }
    GrantTable &table = *tables[static_cast<std::size_t>(ticket.table)];
    // The record must be held by pid. A free record has pid 0, so only a pid of 0 matches it, and
    // clearing it then changes nothing.
    if (static_cast<UInt32>(ticket.record) >= recordsOf(table) || table.records[ticket.record].pid != pid) {
        return IRES_ENOTFOUND;
    }
    table.records[ticket.record] = GrantRecord{};
    return IRES_OK;
}

UInt32 grantReclaim(std::span<GrantTable *const> tables, Bool (*alive)(Int32 pid))
{
    UInt32 reclaimed = 0;
    for (GrantTable *table : tables) {
        for (UInt32 r = 0; r < recordsOf(*table); ++r) {
            GrantRecord &record = table->records[r];
            if (record.pid != 0 && !alive(record.pid)) {
                record = GrantRecord{};
                ++reclaimed;
            }
        }
    }
    return reclaimed;
}

} // namespace kv::rman
