// Units that managers hand out, and the grants that hold them, in a fixed-width record that every
// process of the board shares. A scratch grant of a group lends the units that group already holds;
// a unit held by one group, or by a persistent grant, is refused to everyone else. Every grant
// records the process that holds it, so the grants of a process that is gone can be reclaimed.
// Callers pass copies of the shared tables, taken under the lock of every table, that the validity
// check has accepted: a shared table may hold anything. The functions stay inside a table whatever it
// holds.
#ifndef KV_RMAN_GRANT_TABLE_H
#define KV_RMAN_GRANT_TABLE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "ires.h"

namespace kv::rman {

inline constexpr UInt32 kGrantMaxKinds = 3;     // kinds of units one grant may cover
inline constexpr UInt32 kGrantMaxUnits = 256;   // units of one kind
inline constexpr UInt32 kGrantMaxRecords = 256; // grants one table can hold
inline constexpr Int32 kAnyUnit = -1;
inline constexpr Int32 kGrantMaxPid = 1 << 22; // no process id of the system is larger

struct GrantRange {
    UInt32 first;
    UInt32 count;
};

struct GrantRecord {
    Int32 pid; // 0: the record is free
    Int32 groupId;
    Int32 persistent;
    GrantRange ranges[kGrantMaxKinds];
};

struct GrantTable {
    UInt32 numKinds; // 0 until the first process configures the table
    UInt32 units[kGrantMaxKinds];
    UInt32 capacity;
    GrantRecord records[kGrantMaxRecords];
};
static_assert(std::is_standard_layout_v<GrantTable> && std::is_trivially_copyable_v<GrantTable>);

struct UnitRequest {
    Int32 first; // a unit, or kAnyUnit
    UInt32 count;
};

struct GrantRequest {
    Int32 pid;
    Int32 groupId;
    bool persistent;
    UnitRequest units[kGrantMaxKinds];
};

// Where a grant's record lies: the table (0 for persistent grants, the last one for scratch grants)
// and the record in it.
struct GrantTicket {
    Int32 table;
    Int32 record;
};

// The shape of a table: units of each kind and the number of grants it can hold.
struct GrantShape {
    std::span<const UInt32> units;
    UInt32 capacity;
};

// Which grants a table holds: of one table, both kinds; of two, the first the persistent grants and the
// second the scratch grants.
enum class GrantHome : std::uint8_t { Any, Persistent, Scratch };
GrantHome grantHome(std::size_t table, std::size_t tableCount);

bool grantShapeValid(const GrantShape &shape);
// Names the layout and the shape, so processes configured differently never share a table.
UInt32 grantShapeTag(const GrantShape &shape);

// Creation function for the shared record: a cleared table.
void grantTableClear(void *table);
// Gives a cleared table its shape; a configured one keeps its own.
void grantTableConfigure(GrantTable &table, const GrantShape &shape);

// Whether the table holds a state this program makes for the shape: its shape, unused records
// cleared, and every grant of a possible process id, of the table's home, inside the units of each
// kind, and taking no unit that another grant holds against the rules.
bool grantTableValid(const GrantTable &table, const GrantShape &shape, GrantHome home);
// The same for the tables a manager uses together, the rules applying across them.
bool grantTablesValid(std::span<GrantTable *const> tables, const GrantShape &shape);

// On IRES_OK the request is recorded and out holds the range of each kind.
IRES_Status grantAcquire(std::span<GrantTable *const> tables, const GrantRequest &request, GrantTicket &ticket,
                         GrantRange (&out)[kGrantMaxKinds]);
// IRES_ENOTFOUND unless the ticket names a grant of process pid.
IRES_Status grantRelease(std::span<GrantTable *const> tables, const GrantTicket &ticket, Int32 pid);
// Frees the grants of every process for which alive says no; returns how many.
UInt32 grantReclaim(std::span<GrantTable *const> tables, Bool (*alive)(Int32 pid));

} // namespace kv::rman

#endif
