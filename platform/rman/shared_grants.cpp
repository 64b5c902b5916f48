/*
 * Keeps one or more grant tables in shared state under IPC keys, so grants can be made and
 * released across processes. attach() joins each key, giving SharedState_attachLayout initTable to
 * fill a new table and adoptTable to check one found with no process attached. It then takes every
 * lock and reclaims the grants of processes no longer alive. acquire() and release() work through
 * Locked: it locks all tables and validates copies of them, the grant functions edit those copies,
 * and commit() writes them back. Until attach() succeeds, acquire() and release() return
 * IRES_EFAIL.
 */
#include "shared_grants.h"

#include <algorithm>
#include <cstring>

namespace kv::rman {
namespace {

// What the creation and adoption of one shared table need.
struct TableLayout {
    // shape configures a new table and checks a found one; home is what this key's table is
    // checked against.
    const GrantShape *shape;
    GrantHome home;
    UInt32 dropped; // grants dropped from a table no process was attached to
};

// The liveness test used on adoption. With no process attached, every grant owner counts as gone,
// so grantReclaim drops every grant.
Bool neverAlive(Int32)
{
    return FALSE;
}

void initTable(void *state, void *arg)
{
    const auto &layout = *static_cast<const TableLayout *>(arg);
    // The table is built locally and copied into the raw shared bytes, whose size the layout in
    // attach declares as sizeof(GrantTable).
    GrantTable table;
    grantTableClear(&table);
    grantTableConfigure(table, *layout.shape);
    std::memcpy(state, &table, sizeof table);
}

// Checks a copy of a table found under the key that no process is attached to. No process can hold a
// grant in it, so what it holds was left by processes that are gone.
Bool adoptTable(void *state, void *arg)
{
    auto &layout = *static_cast<TableLayout *>(arg);
    GrantTable table;
    std::memcpy(&table, state, sizeof table);
    // Returns FALSE for a table that does not match this shape and home, and leaves it unchanged.
    if (!grantTableValid(table, *layout.shape, layout.home)) {
        return FALSE;
    }
    GrantTable *const tables[] = {&table};
    layout.dropped = grantReclaim(tables, neverAlive);
    // The table is written back only when something was dropped.
    if (layout.dropped != 0) {
        std::memcpy(state, &table, sizeof table);
    }
    return TRUE;
}

} // namespace

// Holds the lock of every table, always in key order, and gives checked copies of the tables, which
// commit() writes back.
class SharedGrants::Locked {
public:
    // count_ is capped at kMaxKeys, so the loops stay inside the fixed arrays.
    explicit Locked(const SharedGrants &grants) : grants_(grants), count_(std::min(grants.count_, kMaxKeys))
    {
        for (std::size_t i = 0; i < count_; ++i) {
            // Each lock is taken before its table is copied, and all locks stay held until the
            // destructor, so the copies form one consistent view.
            SharedState_lock(grants_.states_[i]);
            copies_[i] = *static_cast<const GrantTable *>(SharedState_data(grants_.states_[i]));
            tables_[i] = &copies_[i];
        }
        // Validity is judged over all the tables together, not only over each table on its own.
        valid_ = grantTablesValid(tables(), grants_.shape());
        if (!valid_) {
            GT_trace(grants_.trace_, GT_7CLASS,
                     "SharedGrants> the shared grant table under key 0x%x holds no valid state, refused\n",
                     static_cast<unsigned>(grants_.keys_[invalidTable()]));
        }
    }
    ~Locked()
    {
        // Unlocks in the reverse of the locking order.
        for (std::size_t i = count_; i > 0; --i) {
            SharedState_unlock(grants_.states_[i - 1]);
        }
    }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

    bool valid() const { return valid_; }
    std::span<GrantTable *const> tables() const { return {tables_.data(), count_}; }
    // Writes back every copy, unchanged ones included, while Locked's lifetime keeps all locks
    // held.
    void commit() const
    {
        for (std::size_t i = 0; i < count_; ++i) {
            *static_cast<GrantTable *>(SharedState_data(grants_.states_[i])) = copies_[i];
        }
    }

private:
    // The first table that is invalid on its own, or the last when only the tables together are.
    std::size_t invalidTable() const
    {
        const GrantShape shape = grants_.shape();
        for (std::size_t i = 0; i < count_; ++i) {
            if (!grantTableValid(copies_[i], shape, grantHome(i, count_))) {
                return i;
            }
        }
        // count_ - 1 needs at least one table, which attach ensures before it builds Locked.
        return count_ - 1;
    }

    const SharedGrants &grants_;
    const std::size_t count_; // never above kMaxKeys, which attach() ensures and the arrays below hold
    std::array<GrantTable, kMaxKeys> copies_;
    std::array<GrantTable *, kMaxKeys> tables_{};
    bool valid_ = false;
};

IRES_Status SharedGrants::attach(std::span<const UInt32> keys, const GrantShape &shape, GT_Mask *trace)
{
    trace_ = trace;
    // Accepts 1 to kMaxKeys keys and a valid shape; on failure no key has been attached.
    if (keys.empty() || keys.size() > kMaxKeys || !grantShapeValid(shape)) {
        GT_trace(trace_, GT_7CLASS, "SharedGrants_attach> invalid shape of the shared grant tables\n");
        return IRES_EFAIL;
    }
    std::copy(shape.units.begin(), shape.units.end(), units_.begin());
    kinds_ = shape.units.size();
    capacity_ = shape.capacity;
    // The tag derived from the shape goes into each key's layout together with the table size.
    const UInt32 tag = grantShapeTag(shape);
    UInt32 reclaimed = 0;
    for (UInt32 key : keys) {
        // count_ before the increment is this key's index, so the first of n keys gets
        // grantHome(0, n) and the second gets grantHome(1, n).
        TableLayout table{&shape, grantHome(count_, keys.size()), 0};
        const SharedState_Layout layout{tag, static_cast<UInt32>(sizeof(GrantTable)), initTable, adoptTable, &table};
        SharedState_Handle state = SharedState_attachLayout(key, &layout);
        if (state == nullptr) {
            GT_trace(trace_, GT_7CLASS, "SharedGrants_attach> cannot attach the shared state under key 0x%x\n",
                     static_cast<unsigned>(key));
            // Detaches the keys attached so far, so a failed attach leaves count_ at 0.
            detach();
            return IRES_EFAIL;
        }
        reclaimed += table.dropped;
        keys_[count_] = key;
        states_[count_++] = state;
    }
    bool valid = false;
    {
        // A second pass under all locks reclaims the grants of dead processes, now that other
        // processes may also be attached.
        const Locked locked(*this);
        valid = locked.valid();
        const UInt32 gone = valid ? grantReclaim(locked.tables(), SharedState_pidAlive) : 0;
        if (gone != 0) {
            locked.commit();
        }
        reclaimed += gone;
    }
    if (!valid) {
        // If the tables are invalid together, the whole attach is undone.
        detach();
        return IRES_EFAIL;
    }
    if (reclaimed != 0) {
        GT_trace(trace_, GT_2CLASS, "SharedGrants_attach> reclaimed %u grants of processes that are gone\n",
                 static_cast<unsigned>(reclaimed));
    }
    return IRES_OK;
}

void SharedGrants::detach()
{
    for (std::size_t i = count_; i > 0; --i) {
        SharedState_detach(states_[i - 1]);
        states_[i - 1] = nullptr;
    }
    count_ = 0;
}

IRES_Status SharedGrants::acquire(Int32 groupId, bool persistent, std::span<const UnitRequest> units,
                                  GrantTicket &ticket, GrantRange (&out)[kGrantMaxKinds])
{
    // Fails when nothing is attached or when more unit kinds are asked for than a request can
    // hold.
    if (count_ == 0 || units.size() > kGrantMaxKinds) {
        return IRES_EFAIL;
    }
    GrantRequest request{SharedState_selfPid(), groupId, persistent, {}};
    for (std::size_t kind = 0; kind < units.size(); ++kind) {
        request.units[kind] = units[kind];
    }
    // All tables stay locked from here through the commit and the return.
    const Locked locked(*this);
    if (!locked.valid()) {
        return IRES_EFAIL;
    }
    IRES_Status status = grantAcquire(locked.tables(), request, ticket, out);
    // Only a success changes the copies in a way worth keeping; after a plain failure the copies
    // are discarded.
    bool changed = status == IRES_OK;
    // When units are lacking, the grants of dead processes are reclaimed and the acquire is
    // retried once. The reclaim is committed even if the retry fails.
    if (status == IRES_ENORESOURCE && grantReclaim(locked.tables(), SharedState_pidAlive) != 0) {
        GT_trace(trace_, GT_2CLASS, "SharedGrants_acquire> reclaimed the grants of processes that are gone\n");
        status = grantAcquire(locked.tables(), request, ticket, out);
        changed = true;
    }
    if (changed) {
        locked.commit();
    }
    return status;
}

IRES_Status SharedGrants::release(const GrantTicket &ticket)
{
    if (count_ == 0) {
        return IRES_EFAIL;
    }
    const Locked locked(*this);
    if (!locked.valid()) {
        return IRES_EFAIL;
    }
    // The ticket is released together with this process's id; the copies are committed only on
    // IRES_OK.
    const IRES_Status status = grantRelease(locked.tables(), ticket, SharedState_selfPid());
    if (status == IRES_OK) {
        locked.commit();
    }
    return status;
}

} // namespace kv::rman
