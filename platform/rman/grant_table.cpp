#include "grant_table.h"

#include <array>
#include <cstdint>
#include <optional>

namespace kv::rman {
namespace {

constexpr UInt32 kLayoutVersion = 0x47524E31; // "GRN1"

enum class UnitUse : std::uint8_t { Free, SharedByGroup, Blocked };
using UnitUses = std::array<UnitUse, kGrantMaxUnits>;

// How every unit of one kind stands towards the request.
UnitUses unitUses(std::span<GrantTable *const> tables, const GrantRequest &request, UInt32 kind)
{
    UnitUses uses{};
    uses.fill(UnitUse::Free);
    for (const GrantTable *table : tables) {
        for (UInt32 r = 0; r < table->capacity; ++r) {
            const GrantRecord &record = table->records[r];
            if (record.pid == 0) {
                continue;
            }
            const bool lendable = !request.persistent && record.persistent == 0 && record.groupId == request.groupId;
            const GrantRange &range = record.ranges[kind];
            for (UInt32 u = range.first; u < range.first + range.count && u < kGrantMaxUnits; ++u) {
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
        const bool inside = want.first >= 0 && static_cast<UInt32>(want.first) <= units - want.count;
        return inside && rangeFits(uses, static_cast<UInt32>(want.first), want.count, false)
                   ? std::optional<UInt32>(static_cast<UInt32>(want.first))
                   : std::nullopt;
    }
    if (want.count == 0) {
        return 0U;
    }
    for (bool sharedOnly : {!persistent, false}) {
        for (UInt32 first = 0; first + want.count <= units; ++first) {
            if (rangeFits(uses, first, want.count, sharedOnly)) {
                return first;
            }
        }
    }
    return std::nullopt;
}

UInt32 fnv1a(UInt32 hash, UInt32 word)
{
    for (int shift = 0; shift < 32; shift += 8) {
        hash = (hash ^ ((word >> shift) & 0xFFU)) * 16777619U;
    }
    return hash;
}

} // namespace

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
    for (UInt32 kind = 0; kind < table.numKinds; ++kind) {
        table.units[kind] = shape.units[kind];
    }
    table.capacity = shape.capacity;
}

IRES_Status grantAcquire(std::span<GrantTable *const> tables, const GrantRequest &request, GrantTicket &ticket,
                         GrantRange (&out)[kGrantMaxKinds])
{
    const std::size_t home = request.persistent ? 0 : tables.size() - 1;
    GrantTable &table = *tables[home];
    GrantRecord *free = nullptr;
    for (UInt32 r = 0; r < table.capacity && free == nullptr; ++r) {
        free = table.records[r].pid == 0 ? &table.records[r] : nullptr;
    }
    if (free == nullptr) {
        return IRES_ENORESOURCE;
    }
    GrantRange ranges[kGrantMaxKinds]{};
    for (UInt32 kind = 0; kind < table.numKinds; ++kind) {
        const UnitUses uses = unitUses(tables, request, kind);
        const std::optional<UInt32> first = findRange(uses, table.units[kind], request.units[kind], request.persistent);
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
    if (static_cast<UInt32>(ticket.record) >= table.capacity || table.records[ticket.record].pid != pid) {
        return IRES_ENOTFOUND;
    }
    table.records[ticket.record] = GrantRecord{};
    return IRES_OK;
}

UInt32 grantReclaim(std::span<GrantTable *const> tables, Bool (*alive)(Int32 pid))
{
    UInt32 reclaimed = 0;
    for (GrantTable *table : tables) {
        for (UInt32 r = 0; r < table->capacity; ++r) {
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
