#include "shared_grants.h"

namespace kv::rman {

// Holds the lock of every table, always in key order, and gives the tables.
class SharedGrants::Locked {
public:
    explicit Locked(const SharedGrants &grants) : grants_(grants)
    {
        for (std::size_t i = 0; i < grants_.count_; ++i) {
            SharedState_lock(grants_.states_[i]);
            tables_[i] = static_cast<GrantTable *>(SharedState_data(grants_.states_[i]));
        }
    }
    ~Locked()
    {
        for (std::size_t i = grants_.count_; i > 0; --i) {
            SharedState_unlock(grants_.states_[i - 1]);
        }
    }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

    std::span<GrantTable *const> tables() const { return {tables_.data(), grants_.count_}; }

private:
    const SharedGrants &grants_;
    std::array<GrantTable *, kMaxKeys> tables_{};
};

IRES_Status SharedGrants::attach(std::span<const UInt32> keys, const GrantShape &shape, GT_Mask *trace)
{
    trace_ = trace;
    if (keys.empty() || keys.size() > kMaxKeys || !grantShapeValid(shape)) {
        GT_trace(trace_, GT_7CLASS, "SharedGrants_attach> invalid shape of the shared grant tables\n");
        return IRES_EFAIL;
    }
    const UInt32 tag = grantShapeTag(shape);
    for (UInt32 key : keys) {
        SharedState_Handle state = SharedState_attach(key, tag, sizeof(GrantTable), grantTableClear);
        if (state == nullptr) {
            GT_trace(trace_, GT_7CLASS, "SharedGrants_attach> cannot attach the shared state under key 0x%x\n",
                     static_cast<unsigned>(key));
            detach();
            return IRES_EFAIL;
        }
        states_[count_++] = state;
    }
    const Locked locked(*this);
    for (GrantTable *table : locked.tables()) {
        grantTableConfigure(*table, shape);
    }
    const UInt32 reclaimed = grantReclaim(locked.tables(), SharedState_pidAlive);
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
    if (count_ == 0 || units.size() > kGrantMaxKinds) {
        return IRES_EFAIL;
    }
    GrantRequest request{SharedState_selfPid(), groupId, persistent, {}};
    for (std::size_t kind = 0; kind < units.size(); ++kind) {
        request.units[kind] = units[kind];
    }
    const Locked locked(*this);
    IRES_Status status = grantAcquire(locked.tables(), request, ticket, out);
    if (status == IRES_ENORESOURCE && grantReclaim(locked.tables(), SharedState_pidAlive) != 0) {
        GT_trace(trace_, GT_2CLASS, "SharedGrants_acquire> reclaimed the grants of processes that are gone\n");
        status = grantAcquire(locked.tables(), request, ticket, out);
    }
    return status;
}

IRES_Status SharedGrants::release(const GrantTicket &ticket)
{
    if (count_ == 0) {
        return IRES_EFAIL;
    }
    const Locked locked(*this);
    return grantRelease(locked.tables(), ticket, SharedState_selfPid());
}

} // namespace kv::rman
