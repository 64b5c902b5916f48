// Semaphores shared between processes: counts and timeouts, turns between two processes, a holder
// killed while it holds, and removal when the last user is gone.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <new>

#include "child_process.h"
#include "ipc_keys.h"
#include "osal_sem.h"

namespace {

// Large enough that a working run never reaches it, and small enough to stop a stuck pend
// eventually.
constexpr UInt32 generousTimeout = 20'000'000; // a bound against hanging, not a measure

TEST(SemMPTest, PendTakesTheCountAndTimesOut)
{
    // Every test uses its own testKey number, so the semaphore sets of different tests never share
    // a key.
    SemMP_Handle sem = SemMP_create(static_cast<Int>(testKey(1)), 2);
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(SemMP_pend(sem, 0), Sem_EOK);
    EXPECT_EQ(SemMP_pend(sem, 1000), Sem_EOK);
    EXPECT_EQ(SemMP_pend(sem, 0), Sem_ETIMEOUT);
    // Both counts are taken, so neither an immediate pend nor a 2000 timeout succeeds. One post
    // then lets a forever pend through.
    EXPECT_EQ(SemMP_pend(sem, 2000), Sem_ETIMEOUT);
    SemMP_post(sem);
    EXPECT_EQ(SemMP_pend(sem, Sem_FOREVER), Sem_EOK);
    SemMP_delete(sem);
}

TEST(SemMPTest, LaterCreatorsFindTheCountOfTheFirst)
{
    const Int key = static_cast<Int>(testKey(2));
    SemMP_Handle first = SemMP_create(key, 1);
    ASSERT_NE(first, nullptr);
    const int status = runInChild([key](const Channel &) {
        // The set already exists with count 1, so the 5 asked for here is ignored: one pend
        // succeeds and the next times out.
        SemMP_Handle second = SemMP_create(key, 5);
        if (second == nullptr) {
            return 2;
        }
        const bool one = SemMP_pend(second, 0) == Sem_EOK && SemMP_pend(second, 0) == Sem_ETIMEOUT;
        // The count is posted back before deleting, so the first creator's set ends as it started.
        SemMP_post(second);
        SemMP_delete(second);
        return one ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    SemMP_delete(first);
}

TEST(SemMPTest, RefusesCountsOutOfRangeAndNullHandles)
{
    EXPECT_EQ(SemMP_create(static_cast<Int>(testKey(3)), -1), nullptr);
    // Both counts are refused, and the check that follows requires that no set was left under the
    // key.
    EXPECT_EQ(SemMP_create(static_cast<Int>(testKey(3)), 40000), nullptr);
    EXPECT_FALSE(semaphoreSetExists(testKey(3)));
    EXPECT_EQ(SemMP_pend(nullptr, 0), Sem_EFAIL);
}

// Inside the semaphore each process checks that nobody else is inside, and counts its visits.
struct Turns {
    std::atomic<int> inside;
    std::atomic<int> overlaps;
    std::atomic<int> visits;
};

// Each round enters the semaphore and marks itself inside. Finding someone already inside counts
// as an overlap; sched_yield widens the window in which a second process could get in. A timed-out
// pend ends the loop early, leaving visits short.
void takeTurns(SemMP_Handle sem, Turns &turns, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        if (SemMP_pend(sem, generousTimeout) != Sem_EOK) {
            return;
        }
        if (turns.inside.fetch_add(1) != 0) {
            turns.overlaps.fetch_add(1);
        }
        sched_yield();
        turns.visits.fetch_add(1);
        turns.inside.fetch_sub(1);
        SemMP_post(sem);
    }
}

TEST(SemMPTest, TwoProcessesTakeTurns)
{
    const Int key = static_cast<Int>(testKey(4));
    // The shared anonymous mapping is made before the child starts, so both processes see the same
    // Turns.
    void *shared = mmap(nullptr, sizeof(Turns), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    // Constructs Turns in the mapping with all counters at 0.
    auto *turns = new (shared) Turns{};
    constexpr int rounds = 300;
    SemMP_Handle sem = SemMP_create(key, 1);
    ASSERT_NE(sem, nullptr);
    ChildProcess child([&](const Channel &) {
        // The child opens its own handle under the same key instead of relying on the parent's.
        SemMP_Handle own = SemMP_create(key, 1);
        if (own == nullptr) {
            return 1;
        }
        takeTurns(own, *turns, rounds);
        SemMP_delete(own);
        return 0;
    });
    takeTurns(sem, *turns, rounds);
    EXPECT_EQ(child.wait(), 0);
    // 300 rounds in each of the two processes give 600 visits, none of them overlapping.
    EXPECT_EQ(turns->visits.load(), 2 * rounds);
    EXPECT_EQ(turns->overlaps.load(), 0);
    SemMP_delete(sem);
    munmap(shared, sizeof(Turns));
}

TEST(SemMPTest, HolderKilledWhileHoldingGivesItBack)
{
    const Int key = static_cast<Int>(testKey(5));
    SemMP_Handle sem = SemMP_create(key, 1);
    ASSERT_NE(sem, nullptr);
    ChildProcess child([key](const Channel &channel) {
        SemMP_Handle own = SemMP_create(key, 1);
        // The child takes the only count and signals 'H' once it holds it.
        if (own == nullptr || SemMP_pend(own, generousTimeout) != Sem_EOK) {
            return 1;
        }
        channel.send('H');
        channel.receive(); // until killed
        return 0;
    });
    ASSERT_EQ(child.channel().receive(), 'H');
    // While the child holds the count, an immediate pend times out.
    EXPECT_EQ(SemMP_pend(sem, 0), Sem_ETIMEOUT);
    child.kill(SIGKILL);
    // A child killed by SIGKILL reports 128 + 9 = 137.
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
    // The count the dead holder took must come back, so this pend succeeds.
    EXPECT_EQ(SemMP_pend(sem, generousTimeout), Sem_EOK);
    SemMP_post(sem);
    SemMP_delete(sem);
}

TEST(SemMPTest, LastUserRemovesTheSet)
{
    const Int key = static_cast<Int>(testKey(6));
    // Two handles on one set within one process; each counts as a separate user.
    SemMP_Handle first = SemMP_create(key, 1);
    SemMP_Handle second = SemMP_create(key, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    SemMP_delete(first);
    // After one delete the set remains and the other handle still works.
    EXPECT_TRUE(semaphoreSetExists(static_cast<UInt32>(key)));
    EXPECT_EQ(SemMP_pend(second, 0), Sem_EOK);
    SemMP_post(second);
    SemMP_delete(second);
    // Deleting the last handle removes the set.
    EXPECT_FALSE(semaphoreSetExists(static_cast<UInt32>(key)));
}

TEST(SemMPTest, NotRemovedWhileAnotherProcessUsesIt)
{
    const Int key = static_cast<Int>(testKey(7));
    SemMP_Handle mine = SemMP_create(key, 1);
    ASSERT_NE(mine, nullptr);
    // The handshake orders the steps: the child opens ('C'), the parent deletes its handle, and
    // the child deletes only after 'G' and confirms with 'D'.
    ChildProcess child([key](const Channel &channel) {
        SemMP_Handle own = SemMP_create(key, 1);
        if (own == nullptr) {
            return 1;
        }
        channel.send('C');
        channel.receive();
        SemMP_delete(own);
        channel.send('D');
        return 0;
    });
    ASSERT_EQ(child.channel().receive(), 'C');
    SemMP_delete(mine);
    // The child still holds a handle, so the parent's delete must leave the set in place.
    EXPECT_TRUE(semaphoreSetExists(static_cast<UInt32>(key)));
    child.channel().send('G');
    EXPECT_EQ(child.channel().receive(), 'D');
    EXPECT_EQ(child.wait(), 0);
    // Once the child has deleted its handle, the set is gone.
    EXPECT_FALSE(semaphoreSetExists(static_cast<UInt32>(key)));
}

TEST(SemMPTest, UserThatDiedWithoutDeletingDropsOut)
{
    const Int key = static_cast<Int>(testKey(8));
    SemMP_Handle mine = SemMP_create(key, 1);
    ASSERT_NE(mine, nullptr);
    // The child opens the set and exits without deleting its handle.
    const int status = runInChild([key](const Channel &) { return SemMP_create(key, 1) != nullptr ? 0 : 1; });
    EXPECT_EQ(status, 0);
    SemMP_delete(mine);
    // The dead child no longer counts as a user, so the parent's delete removes the set.
    EXPECT_FALSE(semaphoreSetExists(static_cast<UInt32>(key)));
}

} // namespace
