// The starts that only trace: each traces its entry and return once, however often it is called.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "case_name.h"
#include "child_process.h"
#include "gt.h"
#include "osal_sem.h"
#include "runtime.h"
#include "trace_capture.h"

namespace {

// One start function, and the trace module it traces under.
struct StartCase {
    const char *name; // of the start function
    const char *module;
    void (*start)();
};

// Test listings name a case by its function.
void PrintTo(const StartCase &printed, std::ostream *os)
{
    *os << printed.name;
}

// The module strings are what the expected trace text begins with, such as "OC - Comm_init>
// enter".
const StartCase startCases[] = {
    {"Comm_init", "OC", Comm_init},
    {"Thread_init", "OT", Thread_init},
    {"Processor_init", "OP", Processor_init},
    {"LockMP_init", "kv.ce.osal.LockMP", LockMP_init},
    {"Lock_init", "OL", Lock_init},
    {"Sem_init", "kv.ce.osal.Sem", Sem_init},
    {"SemMP_init", "kv.ce.osal.SemMP", SemMP_init},
};

class StartTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartTest, TracesEntryAndReturnOnce)
{
    const StartCase &startCase = GetParam();
    // Runs in a child so the trace settings and the starts' once-only state do not reach other
    // tests; the trace text comes back over the channel.
    ChildProcess child([&](const Channel &channel) {
        TraceCapture capture;
        // Sets the trace mask for this case's module, along with GT_prefix=2, before the start
        // runs.
        _GT_set((std::string(startCase.module) + "=0,GT_prefix=2").c_str());
        startCase.start();
        // The second call must add nothing: the expected text holds exactly one enter line and one
        // return line.
        startCase.start();
        channel.sendText(capture.text());
        return 0;
    });
    const std::string text = child.channel().receiveText();
    EXPECT_EQ(child.wait(), 0);
    const std::string prefix = std::string(startCase.module) + " - " + startCase.name;
    EXPECT_EQ(text, prefix + "> enter\n" + prefix + "> return\n");
}

INSTANTIATE_TEST_SUITE_P(Starts, StartTest, testing::ValuesIn(startCases),
                         CaseName());

} // namespace
