// The trace stream of the configuration's trace record: CE_TRACEFILE and CE_TRACEFILEFLAGS, the
// fall-back to standard output, its buffering, closing at exit, time stamps and thread ids. Each
// case starts the trace module in a child of its own with standard output sent to a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "case_name.h"
#include "child_process.h"
#include "gt.h"
#include "process_runner.h"
#include "runtime.h"

namespace {

struct StreamCase {
    const char *name;
    bool traceFileSet;      // CE_TRACEFILE names the file "trace" of the scratch directory
    const char *badPath;    // or this path, which does not open
    const char *flags;      // CE_TRACEFILEFLAGS; null: unset
    const char *fileBefore; // the trace file's content before; null: absent
    std::optional<std::string> fileAfter;
    const char *standardOutput;
    bool outputLineBuffered;
};

// Test listings name a case by its name.
void PrintTo(const StreamCase &printed, std::ostream *os)
{
    *os << printed.name;
}

const char *const traced = "traced\nERROR: broken 7\n";

// "late" is traced after the exit handling: a closed trace file drops it, standard output keeps it.
const StreamCase streamCases[] = {
    {"NoTraceFile", false, nullptr, nullptr, nullptr, std::nullopt, "traced\nERROR: broken 7\nlate\n", true},
    {"AppendsByDefault", true, nullptr, nullptr, "old\n", std::string("old\n") + traced, "", false},
    {"CreatesTheFile", true, nullptr, nullptr, nullptr, std::string(traced), "", false},
    {"WriteModeTruncates", true, nullptr, "w", "old\n", std::string(traced), "", false},
    {"EmptyFlagsAppend", true, nullptr, "", "old\n", std::string("old\n") + traced, "", false},
    {"ModeThatDoesNotOpenFallsBack", true, nullptr, "q", "old\n", std::string("old\n"),
     "traced\nERROR: broken 7\nlate\n", true},
    {"ReadModeKeepsTheFile", true, nullptr, "r", "old\n", std::string("old\n"), "", false},
    {"PathThatDoesNotOpenFallsBack", false, "/nonexistent-directory/trace", nullptr, nullptr, std::nullopt,
     "traced\nERROR: broken 7\nlate\n", true},
};

void setOrUnset(const char *name, const char *value)
{
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

class StreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, TraceGoesWhereTheEnvironmentSays)
{
    const StreamCase &streamCase = GetParam();
    TempDir dir;
    const std::string tracePath = dir.path("trace");
    const std::string outputPath = dir.path("stdout");
    if (streamCase.fileBefore != nullptr) {
        spit(tracePath, streamCase.fileBefore);
    }
    const int status = runInChild([&](const Channel &) {
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(output, STDOUT_FILENO);
        close(output);
        setOrUnset("CE_TRACEFILE", streamCase.traceFileSet ? tracePath.c_str() : streamCase.badPath);
        setOrUnset("CE_TRACEFILEFLAGS", streamCase.flags);
        GT_init();
        GT_init();
        GT_Mask mask{};
        GT_create(&mask, "T.stream");
        _GT_set("T.stream+4,GT_prefix=0");
        GT_trace(&mask, GT_4CLASS, "traced");
        GTConfig_error("broken %d\n", 7);
        const bool lineBuffered = __flbf(stdout) != 0;
        Global_exit();
        GT_trace(&mask, GT_4CLASS, "late");
        return lineBuffered ? 1 : 0;
    });
    EXPECT_EQ(status, streamCase.outputLineBuffered ? 1 : 0);
    EXPECT_EQ(slurp(outputPath), streamCase.standardOutput);
    if (streamCase.fileAfter) {
        EXPECT_EQ(slurp(tracePath), *streamCase.fileAfter);
    } else {
        EXPECT_NE(access(tracePath.c_str(), F_OK), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamTest, testing::ValuesIn(streamCases),
                         CaseName());

TEST(StreamLockTest, TraceMutexIsRecursive)
{
    const int status = runInChild([](const Channel &) {
        GTConfig_pthreadLock();
        GTConfig_pthreadLock();
        const int printed = GTConfig_tracePrintf("%s", "");
        GTConfig_pthreadUnlock();
        GTConfig_pthreadUnlock();
        return printed == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// Microseconds from the start of second base to the clock reading.
long long microsSince(long long base, const timeval &reading)
{
    return (static_cast<long long>(reading.tv_sec) - base) * 1000000 + reading.tv_usec;
}

// Each stamp lies between the system clock's readings taken around it, counted from the start of the
// second of the first stamp: below one million at first, past it once the clock is in a later second.
TEST(TimeStampTest, CountsFromTheStartOfTheSecondOfTheFirstStamp)
{
    const int status = runInChild([](const Channel &) {
        timeval before{};
        timeval after{};
        gettimeofday(&before, nullptr);
        const long long first = GTConfig_gettimeofday();
        gettimeofday(&after, nullptr);
        // The first stamp's second is the one before it or, when a second began in between, the one after.
        long long base = -1;
        for (const long long candidate : {static_cast<long long>(before.tv_sec), static_cast<long long>(after.tv_sec)}) {
            if (microsSince(candidate, before) <= first && first <= microsSince(candidate, after) && first < 1000000) {
                base = candidate;
            }
        }
        if (base < 0) {
            return 1;
        }
        timeval now{};
        for (gettimeofday(&now, nullptr); now.tv_sec <= base; gettimeofday(&now, nullptr)) {
            usleep(static_cast<useconds_t>(1000000 - now.tv_usec));
        }
        gettimeofday(&before, nullptr);
        const long long later = GTConfig_gettimeofday();
        gettimeofday(&after, nullptr);
        return microsSince(base, before) <= later && later <= microsSince(base, after) ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << (status == 1 ? "first stamp" : "later stamp") << " outside the clock readings";
}

TEST(ThreadIdTest, TellsThreadsApart)
{
    const UInt32 mine = GTConfig_threadId();
    EXPECT_EQ(mine, static_cast<UInt32>(gettid()));
    UInt32 other = mine;
    pthread_t thread{};
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void *result) -> void * {
                      *static_cast<UInt32 *>(result) = GTConfig_threadId();
                      return nullptr;
                  },
                  &other),
              0);
    pthread_join(thread, nullptr);
    EXPECT_NE(other, mine);
}

} // namespace
