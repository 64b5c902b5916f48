/*
 * Gives each FakeId its own IRESMAN_Fxns table by instantiating one template per id, so the tables
 * and their function addresses differ while the code is shared. Each function records its call in
 * the states slot of its id and returns the status a test put there. fakeManager hands out the
 * tables, fakeState exposes the slots, and resetFakes restores their defaults between tests.
 */
#include "fake_manager.h"

#include <array>
#include <utility>

namespace rmantest {
namespace {

std::array<FakeManagerState, kFakeCount> states;

// Indexed by FakeId; the kTwin and kSuccessor entries repeat fake 0's name.
constexpr const char *kNames[kFakeCount] = {"test.fake.0", "test.fake.1", "test.fake.2", "test.fake.3",
                                            "test.fake.4", "test.fake.0", "test.fake.0"};

template <int Id> struct Fake {
    static String name() { return kNames[Id]; }
    static IRES_ProtocolRevision *revision()
    {
        // A function-local static, so the pointer stays valid after return; only kSuccessor
        // reports major revision 2.
        static IRES_ProtocolRevision value = {Id == kSuccessor ? 2 : 1, 0, 0};
        return &value;
    }
    static IRES_Status init(IRESMAN_Params *initArgs)
    {
        ++states[Id].inits;
        states[Id].lastInitArgs = initArgs;
        return states[Id].initStatus;
    }
    static IRES_Status exit()
    {
        ++states[Id].exits;
        return states[Id].exitStatus;
    }
    static IRES_Handle getHandle(IALG_Handle, IRES_ProtocolArgs *, Int, IRES_Status *status)
    {
        *status = IRES_ENORESOURCE;
        return nullptr;
    }
    static IRES_Status freeHandle(IALG_Handle, IRES_Handle, IRES_ProtocolArgs *, Int) { return IRES_ENOTFOUND; }
    static inline IRESMAN_Fxns fxns = {name, revision, init, exit, getHandle, freeHandle};
};

template <std::size_t... Ids> std::array<IRESMAN_Fxns *, kFakeCount> tables(std::index_sequence<Ids...>)
{
    // Expands to one pointer per id in FakeId order, so entry id is Fake<id>'s table.
    return {&Fake<Ids>::fxns...};
}

} // namespace

IRESMAN_Fxns *fakeManager(FakeId id)
{
    // Built once, on the first call.
    static const std::array<IRESMAN_Fxns *, kFakeCount> all = tables(std::make_index_sequence<kFakeCount>());
    return all[id];
}

FakeManagerState &fakeState(FakeId id)
{
    return states[id];
}

void resetFakes()
{
    states.fill(FakeManagerState{});
}

} // namespace rmantest
