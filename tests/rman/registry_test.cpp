// The registry: its start from the configuration, counting, registration and unregistration.
#include <cstdarg>
#include <cstdio>
#include <string>

#include <sys/mman.h>

#include "fake_manager.h"
#include "gt.h"
#include "iresman_hdvicp.h"
#include "iresman_vicp2.h"
#include "osal_shared.h"
#include "rman_test_support.h"
#include "start_order.h"

namespace rmantest {
namespace {


// A record that cannot be read: any read of it ends the test process.
class UnreadableRecord {
public:
    // One private anonymous page mapped with PROT_NONE; its 4096 bytes match the length that the
    // destructor passes to munmap.
    UnreadableRecord() : page_(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~UnreadableRecord() { munmap(page_, 4096); }
    // Gives the page as a registration record, so any call that dereferences it cannot pass
    // unnoticed.
    IRESMAN_Params *get() const { return static_cast<IRESMAN_Params *>(page_); }

private:
    void *page_;
};

// Linear search over all RMAN_PARAMS.numRegistries slots; returns the first slot holding exactly
// this function table, or -1 when none does, as after unregistration.
int slotOf(const IRESMAN_Fxns *fxns)
{
    for (int slot = 0; slot < RMAN_PARAMS.numRegistries; ++slot) {
        if (RMAN_TABLE[slot] == fxns) {
            return slot;
        }
    }
    return -1;
}

// SetUp runs the base SetUp first, which installs the counting functions in RMAN_PARAMS, and then
// calls resetFakes.
class RegistryTest : public RmanTest {
protected:
    void SetUp() override
    {
        RmanTest::SetUp();
        resetFakes();
    }
    // One record shared by every register call in a test; tests compare its address with what a
    // fake manager's init received.
    IRESMAN_Params record_ = record();
};

TEST_F(RegistryTest, StartRegistersTheNullManagerThenTheListInOrder)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    for (int slot = 0; slot < RMAN_PARAMS.numRegistries; ++slot) {
        EXPECT_EQ(RMAN_TABLE[slot], slot < kStartedSlots ? kStartOrder[slot] : nullptr) << "slot " << slot;
    }
    // One less than the started slots: the null manager in slot 0 is not counted among the
    // registry entries.
    ASSERT_EQ(RMAN_numRegistryEntries, kStartedSlots - 1);
    for (int i = 0; i < RMAN_numRegistryEntries; ++i) {
        EXPECT_EQ(RMAN_registryResmanArgs[i]->allocFxn, countingAlloc);
        EXPECT_EQ(RMAN_registryResmanArgs[i]->freeFxn, countingFree);
        EXPECT_EQ(RMAN_registryResmanArgs[i]->size, static_cast<Int32>(sizeof(IRESMAN_Params)));
    }
}

// Two inits need two exits: the first exit leaves the registry open for registration, and the
// second runs each registered manager's exit once and clears every slot.
TEST_F(RegistryTest, NestedInitIsCountedAndOnlyTheLastExitEndsTheRegistry)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    ASSERT_EQ(RMAN_init(), IRES_OK);
    ASSERT_EQ(RMAN_register(fakeManager(kFake0), &record_), IRES_OK);
    EXPECT_EQ(RMAN_exit(), IRES_OK);
    EXPECT_EQ(fakeState(kFake0).exits, 0);
    EXPECT_EQ(RMAN_register(fakeManager(kFake1), &record_), IRES_OK) << "one exit must not end the registry";

    EXPECT_EQ(RMAN_exit(), IRES_OK);
    EXPECT_EQ(fakeState(kFake0).exits, 1);
    EXPECT_EQ(fakeState(kFake1).exits, 1);
    for (int slot = 0; slot < RMAN_PARAMS.numRegistries; ++slot) {
        EXPECT_EQ(RMAN_TABLE[slot], nullptr) << "slot " << slot;
    }
    // Once the count is back at zero, both register and exit report IRES_ENOINIT instead of
    // acting.
    EXPECT_EQ(RMAN_register(fakeManager(kFake2), &record_), IRES_ENOINIT);
    EXPECT_EQ(RMAN_exit(), IRES_ENOINIT);

    // A new init puts the null manager back in slot 0 and holds none of the managers registered
    // before.
    ASSERT_EQ(RMAN_init(), IRES_OK) << "a later start begins afresh";
    EXPECT_EQ(RMAN_TABLE[0], &IRESMAN_NULLRES);
    EXPECT_EQ(slotOf(fakeManager(kFake0)), -1);
}

// kFake1 exits once through unregister, so the final RMAN_exit must not call its exit again, while
// kFake0, still registered, exits there.
TEST_F(RegistryTest, FinalExitRunsTheExitOfManagersStillRegisteredOnly)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    ASSERT_EQ(RMAN_register(fakeManager(kFake0), &record_), IRES_OK);
    ASSERT_EQ(RMAN_register(fakeManager(kFake1), &record_), IRES_OK);
    ASSERT_EQ(RMAN_unregister(fakeManager(kFake1)), IRES_OK);
    ASSERT_EQ(RMAN_exit(), IRES_OK);
    EXPECT_EQ(fakeState(kFake0).exits, 1);
    EXPECT_EQ(fakeState(kFake1).exits, 1) << "an unregistered manager exits only once";
}

// Managers the start already placed are registered again with a PROT_NONE record, so a read of the
// record would end the process; each call returns IRES_OK and the table stays as the start left
// it.
TEST_F(RegistryTest, ARegisteredTableIsFoundWithoutReadingTheRecord)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    const UnreadableRecord unreadable;
    for (IRESMAN_Fxns *manager : {&IRESMAN_VICP2, &IRESMAN_EDMA3CHAN, &IRESMAN_HDVICP, &IRESMAN_ADDRSPACE}) {
        EXPECT_EQ(RMAN_register(manager, unreadable.get()), IRES_OK);
    }
    for (int slot = 0; slot < RMAN_PARAMS.numRegistries; ++slot) {
        EXPECT_EQ(RMAN_TABLE[slot], slot < kStartedSlots ? kStartOrder[slot] : nullptr) << "slot " << slot;
    }
}

// For each status the fake's init returns, register passes it through, calls init exactly once
// with record_, and keeps the manager only on IRES_OK; the last round, IRES_OK, leaves it
// registered.
TEST_F(RegistryTest, RegisterReturnsTheStatusOfTheManagersInit)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    for (IRES_Status status : {IRES_EFAIL, IRES_ENOMEM, IRES_OK}) {
        fakeState(kFake0).initStatus = status;
        const int initsBefore = fakeState(kFake0).inits;
        EXPECT_EQ(RMAN_register(fakeManager(kFake0), &record_), status);
        EXPECT_EQ(fakeState(kFake0).inits, initsBefore + 1);
        EXPECT_EQ(fakeState(kFake0).lastInitArgs, &record_);
        EXPECT_EQ(slotOf(fakeManager(kFake0)) >= 0, status == IRES_OK) << "status " << status;
    }
}

// kTwin is refused with IRES_EEXISTS before its init runs, while kSuccessor is accepted.
TEST_F(RegistryTest, AnotherTableOfTheSameProtocolIsRefused)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    ASSERT_EQ(RMAN_register(fakeManager(kFake0), &record_), IRES_OK);
    EXPECT_EQ(RMAN_register(fakeManager(kTwin), &record_), IRES_EEXISTS);
    EXPECT_EQ(fakeState(kTwin).inits, 0);
    EXPECT_EQ(RMAN_register(fakeManager(kSuccessor), &record_), IRES_OK) << "another major revision is another protocol";
}

TEST_F(RegistryTest, AFullRegistryRefusesWithoutInitAndReusesAVacatedSlot)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    const FakeId fill[] = {kFake0, kFake1, kFake2, kFake3};
    // Keeps the test's arithmetic true: exactly four slots must be free after the start, or the
    // four fakes would not fill the table.
    ASSERT_EQ(kStartedSlots + 4, RMAN_PARAMS.numRegistries);
    for (FakeId id : fill) {
        ASSERT_EQ(RMAN_register(fakeManager(id), &record_), IRES_OK);
    }
    // A fifth manager gets IRES_ENORESOURCE and its init is never called; after kFake2 leaves,
    // kFake4 takes exactly kFake2's old slot.
    EXPECT_EQ(RMAN_register(fakeManager(kFake4), &record_), IRES_ENORESOURCE);
    EXPECT_EQ(fakeState(kFake4).inits, 0);

    const int vacated = slotOf(fakeManager(kFake2));
    ASSERT_EQ(RMAN_unregister(fakeManager(kFake2)), IRES_OK);
    EXPECT_EQ(RMAN_register(fakeManager(kFake4), &record_), IRES_OK);
    EXPECT_EQ(slotOf(fakeManager(kFake4)), vacated);
}

// Unregister runs exit once and frees the slot; a second unregister, or one of a manager never
// registered, gets IRES_ENOTFOUND without calling exit.
TEST_F(RegistryTest, UnregisterRunsExitAndRemovesTheManager)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    ASSERT_EQ(RMAN_register(fakeManager(kFake0), &record_), IRES_OK);
    EXPECT_EQ(RMAN_unregister(fakeManager(kFake0)), IRES_OK);
    EXPECT_EQ(fakeState(kFake0).exits, 1);
    EXPECT_EQ(slotOf(fakeManager(kFake0)), -1);
    EXPECT_EQ(RMAN_unregister(fakeManager(kFake0)), IRES_ENOTFOUND);
    EXPECT_EQ(RMAN_unregister(fakeManager(kFake1)), IRES_ENOTFOUND);
    EXPECT_EQ(fakeState(kFake1).exits, 0);
}

// A failed exit is reported as IRES_EFAIL even though the manager returned IRES_ENOMEM, and the
// manager keeps its slot, so registering it again succeeds without a second init.
TEST_F(RegistryTest, AManagerWhoseExitFailsStaysRegistered)
{
    ASSERT_EQ(RMAN_init(), IRES_OK);
    ASSERT_EQ(RMAN_register(fakeManager(kFake0), &record_), IRES_OK);
    fakeState(kFake0).exitStatus = IRES_ENOMEM;
    EXPECT_EQ(RMAN_unregister(fakeManager(kFake0)), IRES_EFAIL);
    EXPECT_GE(slotOf(fakeManager(kFake0)), 0);
    EXPECT_EQ(RMAN_register(fakeManager(kFake0), &record_), IRES_OK);
    EXPECT_EQ(fakeState(kFake0).inits, 1) << "still registered: no second init";
}

// Runs once with allocFxn null and once with freeFxn null: init fails with IRES_ENOMEM yet is
// counted, so a second init returns IRES_OK while the table stays empty, and it takes a third exit
// to reach IRES_ENOINIT.
TEST_F(RegistryTest, NoStartWithoutAllocationOrFreeFunction)
{
    for (bool nullAlloc : {true, false}) {
        SCOPED_TRACE(nullAlloc ? "allocFxn null" : "freeFxn null");
        RMAN_PARAMS.allocFxn = nullAlloc ? nullptr : countingAlloc;
        RMAN_PARAMS.freeFxn = nullAlloc ? countingFree : nullptr;
        EXPECT_EQ(RMAN_init(), IRES_ENOMEM);
        EXPECT_EQ(RMAN_init(), IRES_OK) << "the failed start still counts";
        EXPECT_EQ(RMAN_TABLE[0], nullptr);
        EXPECT_EQ(RMAN_register(fakeManager(kFake0), &record_), IRES_ENOINIT);
        EXPECT_EQ(RMAN_unregister(&IRESMAN_NULLRES), IRES_ENOINIT);
        EXPECT_EQ(fakeState(kFake0).inits, 0);
        EXPECT_EQ(RMAN_exit(), IRES_OK);
        EXPECT_EQ(RMAN_exit(), IRES_OK);
        EXPECT_EQ(RMAN_exit(), IRES_ENOINIT);
    }
}

// Collects every line the error function receives in one test; it is cleared before use.
std::string errorLines;

// Formats one message into a 256-byte buffer and appends it; vsnprintf cuts off a longer message
// rather than writing past the buffer.
void captureError(const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    errorLines += line;
}

TEST_F(RegistryTest, ARegistryTooSmallForTheListIsAnAssertionAndNoStart)
{
    // GT errors go to captureError only around RMAN_init, and the saved function is restored
    // before any expectation, so a failing check is reported as usual.
    const GT_ErrorFxn savedError = GT->ERRORFXN;
    GT->ERRORFXN = captureError;
    errorLines.clear();
    RMAN_PARAMS.numRegistries = 6; // the list has 6 entries
    const IRES_Status status = RMAN_init();
    GT->ERRORFXN = savedError;

    EXPECT_NE(status, IRES_OK);
    // rfind with position 0 checks that the captured text begins with the assertion prefix.
    EXPECT_EQ(errorLines.rfind("assertion violation: ", 0), 0U) << errorLines;
    EXPECT_NE(errorLines.find(", line "), std::string::npos) << errorLines;
    EXPECT_EQ(RMAN_TABLE[1], nullptr) << "no listed manager is registered";
    EXPECT_EQ(RMAN_register(&IRESMAN_HDVICP, &record_), IRES_ENOINIT);
}

TEST_F(RegistryTest, AStateHeldInAnotherLayoutFailsTheStart)
{
    // Holds a shared state at HDVICP's key in another layout before the start, so HDVICP's own
    // attach cannot use it.
    SharedState_Handle foreign = SharedState_attach(_HDVICP_ipcKeyBase + 2, 0x0BADF00D, 64, nullptr);
    ASSERT_NE(foreign, nullptr);
    // The start fails, yet the null manager stays in slot 0 and HDVICP is not registered; the
    // failed init still counts, so the next init returns IRES_OK while register reports
    // IRES_ENOINIT.
    EXPECT_NE(RMAN_init(), IRES_OK);
    EXPECT_EQ(RMAN_TABLE[0], &IRESMAN_NULLRES);
    EXPECT_EQ(RMAN_TABLE[1], nullptr) << "HDVICP, first in the list, cannot start";
    EXPECT_EQ(RMAN_init(), IRES_OK);
    EXPECT_EQ(RMAN_register(&IRESMAN_VICP2, &record_), IRES_ENOINIT);
    SharedState_detach(foreign);
}

} // namespace
} // namespace rmantest
