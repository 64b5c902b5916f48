// Two processes calling instances of scratch group 1 take turns: never two callers inside a call.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <new>

#include "ce_runtime.h"
#include "child_process.h"
#include "spy_codec.h"
#include "videnc1.h"

namespace {

constexpr int callsPerProcess = 400;

// Creates its own instance, configures it callsPerProcess times, deletes it; 0 when all went well.
int hammer()
{
    Engine_Handle engine = Engine_open("spy", nullptr, nullptr);
    if (engine == nullptr) {
        return 1;
    }
    IMGENC1_Params params{sizeof(IMGENC1_Params), 480, 720, 0, XDM_BYTE, XDM_YUV_420P};
    IMGENC1_Handle jpeg = IMGENC1_create(engine, "spyjpeg", &params);
    if (jpeg == nullptr) {
        return 2;
    }
    int failures = 0;
    for (int i = 0; i < callsPerProcess; i++) {
        IMGENC1_DynamicParams dyn{sizeof(IMGENC1_DynamicParams), 0, XDM_YUV_420SP, 480, 720, 720, 0, 50};
        IMGENC1_Status status{};
        status.size = sizeof(status);
        if (IMGENC1_control(jpeg, XDM_SETPARAMS, &dyn, &status) != IMGENC1_EOK) {
            failures++;
        }
    }
    IMGENC1_delete(jpeg);
    Engine_close(engine);
    return failures == 0 ? 0 : 3;
}

TEST(ScratchLockTest, TwoProcessesNeverCallAtOnce)
{
    // The runtime is started and the spy tables are built before the child exists, so both
    // processes begin from the same set-up.
    kv::test::startRuntime();
    kv::test::resetSpies();
    kv::test::ScopedEngineTable table(kv::test::spyEngineTable());

    // The marker sits in an anonymous MAP_SHARED page, so the counters the child increments after
    // a fork are the ones the parent reads.
    void *page = mmap(nullptr, sizeof(kv::test::InCallMarker), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    // Placement new zeroes the three atomics in the shared page; the memory did not come from new,
    // so the destructor is called by hand at the end before munmap.
    auto *marker = new (page) kv::test::InCallMarker{};
    // With a marker set, every spy codec call counts itself and yields inside, and no events are
    // logged.
    kv::test::spies().marker = marker;

    // The child is started before the parent's own hammer, so both loops run at the same time.
    ChildProcess child([](const Channel &) { return hammer(); });
    const int own = hammer();

    EXPECT_EQ(own, 0);
    EXPECT_EQ(child.wait(), 0);
    // Each process makes 400 control calls, so 800 counted entries means no call went around the
    // spy.
    EXPECT_EQ(marker->calls.load(), 2 * callsPerProcess);
    // A peak of 1 means no second caller entered while another sat in its yields; 2 would mean two
    // callers were inside at once.
    EXPECT_EQ(marker->mostInside.load(), 1);

    // The pointer is cleared before the page goes, so no later spy call touches memory that is no
    // longer mapped.
    kv::test::spies().marker = nullptr;
    marker->~InCallMarker();
    munmap(page, sizeof(kv::test::InCallMarker));
}

} // namespace
