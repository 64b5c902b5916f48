// Locks shared between processes that a fault left behind: a lock left taken by a process that is
// gone, or above 1, is repaired once and the wait goes on, for the semaphores, the shared state's
// locks and the critical section alike; several waiters that see the fault together repair it once
// and still take turns; a holder that lives, stopped or out of sight in another pid namespace, is
// still waited for; a set whose creator died before giving it its values is set up again.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "gt.h"
#include "ipc_keys.h"
#include "osal_sem.h"
#include "osal_shared.h"
#include "trace_capture.h"

namespace {

// A bound against hanging, not a measure: a probe that is still waiting then ends with SIGALRM.
constexpr unsigned hangGuardSeconds = 60;
constexpr UInt32 lockRecordTag = 0x4C4F434B;

size_t count(const std::string &text, const std::string &part)
{
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++found;
    }
    return found;
}

size_t repairLines(const std::string &text)
{
    return count(text, ", which is gone; released") + count(text, ", above 1; set back to 1");
}

// Moves the lock (semaphore 0 of the set under key) by delta without undo, from a process that is
// gone by the time this returns. Its process id, or -1.
pid_t leaveLockMoved(UInt32 key, short delta)
{
    ChildProcess tamperer([key, delta](const Channel &) {
        sembuf move{0, delta, IPC_NOWAIT};
        const int setId = semget(static_cast<key_t>(key), 0, 0);
        return setId >= 0 && semop(setId, &move, 1) == 0 ? 0 : 1;
    });
    return tamperer.wait() == 0 ? tamperer.pid() : -1;
}

int lockValue(UInt32 key)
{
    return semctl(semget(static_cast<key_t>(key), 0, 0), 0, GETVAL);
}

void noLockInit(void *) {}

enum class Kind { SemMP, SharedState, Section };

// A lock of one kind under key: the critical section is entered by creating a semaphore under key.
struct Lock {
    Kind kind;
    UInt32 key;
    SemMP_Handle sem = nullptr;
    SharedState_Handle state = nullptr;

    bool open()
    {
        if (kind == Kind::SharedState) {
            state = SharedState_attach(key, lockRecordTag, 16, noLockInit);
            return state != nullptr;
        }
        sem = SemMP_create(static_cast<Int>(key), 1);
        return sem != nullptr;
    }
    // Takes and gives back twice, the second time without waiting when it is a semaphore.
    bool takeTwice()
    {
        if (kind == Kind::SharedState) {
            for (int round = 0; round < 2; ++round) {
                SharedState_lock(state);
                SharedState_unlock(state);
            }
            return true;
        }
        const bool taken = SemMP_pend(sem, Sem_FOREVER) == Sem_EOK;
        SemMP_post(sem);
        const bool again = SemMP_pend(sem, 0) == Sem_EOK;
        SemMP_post(sem);
        return taken && again;
    }
    void close()
    {
        SharedState_detach(state);
        SemMP_delete(sem);
        state = nullptr;
        sem = nullptr;
    }
    // The key of the set that holds the lock.
    UInt32 lockKey() const { return kind == Kind::Section ? kv_ce_osal_linux_SemMP_ipcKey : key; }
};

struct FaultCase {
    const char *name;
    Kind kind;
    short move; // -1: left taken by a process that is gone; +1: left at 2
};

void PrintTo(const FaultCase &printed, std::ostream *os)
{
    *os << printed.name;
}

const FaultCase faultCases[] = {
    {"SemMPLeftTaken", Kind::SemMP, -1},       {"SemMPAtTwo", Kind::SemMP, 1},
    {"SharedStateLeftTaken", Kind::SharedState, -1}, {"SharedStateAtTwo", Kind::SharedState, 1},
    {"SectionLeftTaken", Kind::Section, -1},   {"SectionAtTwo", Kind::Section, 1},
};

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, NextWaiterRepairsTheLockOnceAndGoesOn)
{
    const FaultCase &fault = GetParam();
    Lock mine{fault.kind, testKey(60)};
    ASSERT_TRUE(mine.open());
    const pid_t tamperer = leaveLockMoved(mine.lockKey(), fault.move);
    ASSERT_GT(tamperer, 0);

    ChildProcess probe([&](const Channel &channel) {
        alarm(hangGuardSeconds);
        TraceCapture capture;
        _GT_set("kv.ce.osal+6,GT_prefix=0");
        Lock own{fault.kind, fault.kind == Kind::Section ? testKey(61) : mine.key};
        const bool ok = own.open() && own.takeTwice();
        own.close();
        channel.sendText(capture.text());
        return ok ? 0 : 1;
    });
    const std::string text = probe.channel().receiveText();
    EXPECT_EQ(probe.wait(), 0) << text;
    EXPECT_EQ(repairLines(text), 1u) << text;
    const std::string expected = fault.move < 0 ? "lock left taken by process " + std::to_string(tamperer)
                                                : std::string("lock at 2, above 1");
    EXPECT_NE(text.find("key " + hexKey(mine.lockKey()) + ": " + expected), std::string::npos) << text;
    EXPECT_EQ(lockValue(mine.lockKey()), 1);
    mine.close();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(faultCases), CaseName());

// Inside the lock each process checks that nobody else is inside, and counts its visits.
struct LockTurns {
    std::atomic<int> ready;
    std::atomic<int> inside;
    std::atomic<int> overlaps;
    std::atomic<int> visits;
};

class SharedTurns {
public:
    SharedTurns()
        : page_(mmap(nullptr, sizeof(LockTurns), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))
    {
        if (page_ != MAP_FAILED) {
            turns_ = new (page_) LockTurns{};
        }
    }
    ~SharedTurns()
    {
        if (turns_ != nullptr) {
            turns_->~LockTurns();
            munmap(page_, sizeof(LockTurns));
        }
    }
    SharedTurns(const SharedTurns &) = delete;
    SharedTurns &operator=(const SharedTurns &) = delete;
    LockTurns *get() const { return turns_; }

private:
    void *page_;
    LockTurns *turns_ = nullptr;
};

TEST(RepairRaceTest, SeveralWaitersRepairOnceAndStillTakeTurns)
{
    constexpr int waiters = 8;
    constexpr int rounds = 200;
    const UInt32 key = testKey(62);
    SharedTurns shared;
    ASSERT_NE(shared.get(), nullptr);
    LockTurns &turns = *shared.get();
    SemMP_Handle mine = SemMP_create(static_cast<Int>(key), 1);
    ASSERT_NE(mine, nullptr);
    ASSERT_GT(leaveLockMoved(key, -1), 0);

    // All waiters find the lock taken at once and poll it alongside each other.
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < waiters; ++i) {
        children.push_back(std::make_unique<ChildProcess>([&](const Channel &channel) {
            alarm(hangGuardSeconds);
            TraceCapture capture;
            _GT_set("kv.ce.osal+6,GT_prefix=0");
            SemMP_Handle own = SemMP_create(static_cast<Int>(key), 1);
            int failures = own == nullptr ? 1 : 0;
            // Starting together, the waiters' polls come due together.
            turns.ready.fetch_add(1);
            while (turns.ready.load() < waiters) {
            }
            for (int round = 0; own != nullptr && round < rounds; ++round) {
                if (SemMP_pend(own, Sem_FOREVER) != Sem_EOK) {
                    ++failures;
                    continue;
                }
                if (turns.inside.fetch_add(1) != 0) {
                    turns.overlaps.fetch_add(1);
                }
                sched_yield();
                turns.visits.fetch_add(1);
                turns.inside.fetch_sub(1);
                SemMP_post(own);
            }
            SemMP_delete(own);
            channel.sendText(capture.text());
            return failures;
        }));
    }
    size_t repairs = 0;
    for (auto &child : children) {
        const std::string text = child->channel().receiveText();
        repairs += repairLines(text);
        EXPECT_EQ(child->wait(), 0) << text;
    }
    EXPECT_EQ(repairs, 1u);
    EXPECT_EQ(turns.overlaps.load(), 0);
    EXPECT_EQ(turns.visits.load(), waiters * rounds);
    EXPECT_EQ(lockValue(key), 1);
    SemMP_delete(mine);
}

struct HolderCase {
    const char *name;
    bool otherPidNamespace; // else the holder is stopped
};

void PrintTo(const HolderCase &printed, std::ostream *os)
{
    *os << printed.name;
}

const HolderCase holderCases[] = {
    {"StoppedHolder", false},
    {"HolderOutOfSight", true},
};

class LiveHolderTest : public testing::TestWithParam<HolderCase> {};

// Out of sight: the waiter runs in a pid namespace of its own, where the last operator's process id
// reads 0 whether that process lives or not.
TEST_P(LiveHolderTest, IsWaitedForAndNotRepairedAway)
{
    const HolderCase &holderCase = GetParam();
    if (holderCase.otherPidNamespace && geteuid() != 0) {
        GTEST_SKIP() << "needs root for a pid namespace";
    }
    const UInt32 key = testKey(63);
    SemMP_Handle mine = SemMP_create(static_cast<Int>(key), 1);
    ASSERT_NE(mine, nullptr);
    ChildProcess holder([key](const Channel &channel) {
        SemMP_Handle own = SemMP_create(static_cast<Int>(key), 1);
        if (own == nullptr || SemMP_pend(own, Sem_FOREVER) != Sem_EOK) {
            return 1;
        }
        channel.send('H');
        channel.receive(); // until killed
        return 0;
    });
    ASSERT_EQ(holder.channel().receive(), 'H');
    holder.kill(SIGSTOP);

    const auto waitOnce = [mine](const Channel &channel) {
        TraceCapture capture;
        _GT_set("kv.ce.osal+6,GT_prefix=0");
        const Int status = SemMP_pend(mine, 1'000'000);
        channel.sendText(capture.text());
        return status == Sem_ETIMEOUT ? 0 : 1;
    };
    ChildProcess waiter([&](const Channel &channel) {
        if (!holderCase.otherPidNamespace) {
            return waitOnce(channel);
        }
        if (unshare(CLONE_NEWPID) != 0) {
            return 2;
        }
        ChildProcess inNamespace(waitOnce);
        channel.sendText(inNamespace.channel().receiveText());
        return inNamespace.wait();
    });
    const std::string text = waiter.channel().receiveText();
    EXPECT_EQ(waiter.wait(), 0) << text;
    EXPECT_EQ(repairLines(text), 0u) << text;
    EXPECT_EQ(lockValue(key), 0);

    holder.kill(SIGKILL);
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    EXPECT_EQ(SemMP_pend(mine, 0), Sem_EOK);
    SemMP_post(mine);
    SemMP_delete(mine);
}

INSTANTIATE_TEST_SUITE_P(Holders, LiveHolderTest, testing::ValuesIn(holderCases), CaseName());

struct UnsetCase {
    const char *name;
    bool section; // else a semaphore's set
};

void PrintTo(const UnsetCase &printed, std::ostream *os)
{
    *os << printed.name;
}

const UnsetCase unsetCases[] = {
    {"Semaphore", false},
    {"Section", true},
};

class UnsetSetTest : public testing::TestWithParam<UnsetCase> {};

// A set of the program's shape (count or lock, users, repair generation) that no semop ever touched:
// its creator died before giving it its values.
TEST_P(UnsetSetTest, SetWhoseCreatorDiedBeforeGivingItsValuesIsSetUpAgain)
{
    constexpr int programSetSemaphores = 3;
    const UnsetCase &unset = GetParam();
    const UInt32 key = testKey(64);
    const UInt32 bareKey = unset.section ? kv_ce_osal_linux_SemMP_ipcKey : key;
    // Any section of this process is taken away first; the process finds one again when it needs it.
    semctl(semget(static_cast<key_t>(bareKey), 0, 0), 0, IPC_RMID);
    ASSERT_GE(semget(static_cast<key_t>(bareKey), programSetSemaphores, 0600 | IPC_CREAT | IPC_EXCL), 0);

    const int status = runInChild([key](const Channel &) {
        alarm(hangGuardSeconds);
        SemMP_Handle sem = SemMP_create(static_cast<Int>(key), 1);
        const bool ok = sem != nullptr && SemMP_pend(sem, 0) == Sem_EOK && SemMP_pend(sem, 0) == Sem_ETIMEOUT;
        SemMP_post(sem);
        SemMP_delete(sem);
        return ok ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(semaphoreSetExists(key));
}

INSTANTIATE_TEST_SUITE_P(Unset, UnsetSetTest, testing::ValuesIn(unsetCases), CaseName());

} // namespace
