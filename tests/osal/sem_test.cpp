// Semaphores of one process: counts, timeouts, waiting without limit.
#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <vector>

#include "case_name.h"
#include "osal_sem.h"

namespace {

// One step of a case: a Post, or a Pend with its timeout and expected result. Timeout and result
// are ignored for a Post.
struct PendStep {
    enum { Pend, Post } what;
    UInt32 timeout;
    Int result; // of a pend
};

struct SemCase {
    const char *name;
    Int count;
    std::vector<PendStep> steps;
};

// Test listings name a case by its name.
void PrintTo(const SemCase &printed, std::ostream *os)
{
    *os << printed.name;
}

// PostThenPend starts from 0 and posts twice. The forever pend and the 500 pend each take one
// count, and the third pend, with timeout 0, times out.
const SemCase semCases[] = {
    {"EmptyTimesOut", 0, {{PendStep::Pend, 0, Sem_ETIMEOUT}, {PendStep::Pend, 2000, Sem_ETIMEOUT}}},
    {"OneThenEmpty", 1, {{PendStep::Pend, 0, Sem_EOK}, {PendStep::Pend, 1000, Sem_ETIMEOUT}}},
    {"CountOfTwo", 2, {{PendStep::Pend, 0, Sem_EOK}, {PendStep::Pend, 0, Sem_EOK}, {PendStep::Pend, 0, Sem_ETIMEOUT}}},
    {"PostThenPend",
     0,
     {{PendStep::Post, 0, 0}, {PendStep::Post, 0, 0}, {PendStep::Pend, Sem_FOREVER, Sem_EOK},
      {PendStep::Pend, 500, Sem_EOK}, {PendStep::Pend, 0, Sem_ETIMEOUT}}},
};

class SemTest : public testing::TestWithParam<SemCase> {};

TEST_P(SemTest, PendTakesWhatIsThereOrTimesOut)
{
    const SemCase &semCase = GetParam();
    // The count is the semaphore's starting value.
    Sem_Handle sem = Sem_create(0, semCase.count);
    ASSERT_NE(sem, nullptr);
    for (size_t i = 0; i < semCase.steps.size(); ++i) {
        const PendStep &step = semCase.steps[i];
        if (step.what == PendStep::Post) {
            Sem_post(sem);
        } else {
            EXPECT_EQ(Sem_pend(sem, step.timeout), step.result) << "step " << i;
        }
    }
    Sem_delete(sem);
}

INSTANTIATE_TEST_SUITE_P(Sem, SemTest, testing::ValuesIn(semCases),
                         CaseName());

// request and reply form a handshake: the thread waits on request, then posts reply. The main
// thread's forever pend on reply can only return once the thread has run.
TEST(SemWaitTest, ForeverWaitsForAPostOfAnotherThread)
{
    Sem_Handle request = Sem_create(0, 0);
    Sem_Handle reply = Sem_create(0, 0);
    ASSERT_NE(request, nullptr);
    ASSERT_NE(reply, nullptr);
    std::thread poster([&] {
        Sem_pend(request, Sem_FOREVER);
        Sem_post(reply);
    });
    Sem_post(request);
    EXPECT_EQ(Sem_pend(reply, Sem_FOREVER), Sem_EOK);
    poster.join();
    // The thread took the only post on request, so the count is back to 0.
    EXPECT_EQ(Sem_pend(request, 0), Sem_ETIMEOUT);
    Sem_delete(request);
    Sem_delete(reply);
}

TEST(SemWaitTest, CountsGuardAgainstLostWakeUps)
{
    Sem_Handle sem = Sem_create(0, 0);
    ASSERT_NE(sem, nullptr);
    // Four threads each post 2000 times, 8000 posts in all.
    constexpr int perThread = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([sem] {
            for (int i = 0; i < perThread; ++i) {
                Sem_post(sem);
            }
        });
    }
    int taken = 0;
    // Each forever pend takes one post. A lost post would leave the last pend blocked, and an
    // error stops the loop early so that the count check fails.
    while (taken < 4 * perThread && Sem_pend(sem, Sem_FOREVER) == Sem_EOK) {
        ++taken;
    }
    for (auto &poster : posters) {
        poster.join();
    }
    EXPECT_EQ(taken, 4 * perThread);
    // Exactly 8000 counts were taken, so none may remain.
    EXPECT_EQ(Sem_pend(sem, 0), Sem_ETIMEOUT);
    Sem_delete(sem);
}

TEST(SemCreateTest, RefusesANegativeCountAndNullHandlesFail)
{
    // A negative starting count gives no handle, and pending on a null handle fails rather than
    // timing out.
    EXPECT_EQ(Sem_create(0, -1), nullptr);
    EXPECT_EQ(Sem_pend(nullptr, 0), Sem_EFAIL);
}

} // namespace
