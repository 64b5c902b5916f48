// Exit handling: order, once only, capacity, the C library's exit, and the build information that
// Global_init prints when module OG has level 4 on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "case_name.h"
#include "child_process.h"
#include "gt.h"
#include "runtime.h"
#include "trace_capture.h"

namespace {

// Letters of the handlers in the order they ran; SetUp empties it.
std::string ran;

// Each letter gives a distinct function, so the exit list can hold several handlers and the string
// shows which ran.
template <char Name>
void record()
{
    ran += Name;
}

void registerFromHandler()
{
    ran += 'R';
    // Registered while Global_exit is running; HandlerAddedByAHandlerRunsInTheSameExit expects it
    // to run at once, before the handlers registered earlier.
    Global_atexit(record<'N'>);
}

class GlobalExitTest : public testing::Test {
protected:
    // Handlers of an earlier test of this process are not ours.
    void SetUp() override
    {
        // Runs and drops the handlers an earlier test left before ran is cleared, so their letters
        // never reach this test.
        Global_exit();
        ran.clear();
    }
};

TEST_F(GlobalExitTest, RunsHandlersLastRegisteredFirstAndEachOnce)
{
    ASSERT_TRUE(Global_atexit(record<'A'>));
    ASSERT_TRUE(Global_atexit(record<'B'>));
    ASSERT_TRUE(Global_atexit(record<'C'>));
    Global_exit();
    EXPECT_EQ(ran, "CBA");
    // A second exit with nothing registered runs nothing again, and a handler added after an exit
    // runs at the next one.
    Global_exit();
    EXPECT_EQ(ran, "CBA");
    ASSERT_TRUE(Global_atexit(record<'D'>));
    Global_exit();
    EXPECT_EQ(ran, "CBAD");
}

TEST_F(GlobalExitTest, HandlerAddedByAHandlerRunsInTheSameExit)
{
    ASSERT_TRUE(Global_atexit(record<'A'>));
    ASSERT_TRUE(Global_atexit(registerFromHandler));
    Global_exit();
    EXPECT_EQ(ran, "RNA");
}

TEST_F(GlobalExitTest, RefusesANullHandlerAndHandlersBeyondItsCapacity)
{
    EXPECT_FALSE(Global_atexit(nullptr));
    int accepted = 0;
    // The 1000 bound stops the loop should the list never refuse; 32 handlers are accepted, and
    // once they have run there is room again.
    while (accepted < 1000 && Global_atexit(record<'x'>)) {
        ++accepted;
    }
    EXPECT_EQ(accepted, 32);
    Global_exit();
    EXPECT_EQ(ran, std::string(32, 'x'));
    EXPECT_TRUE(Global_atexit(record<'y'>));
}

TEST(GlobalInitTest, ProcessEndRunsTheHandlersOnce)
{
    ChildProcess child([](const Channel &channel) {
        // Static so that the captureless lambdas below, which Global_atexit takes as plain
        // functions, can reach the channel.
        static const Channel *reportTo = &channel;
        Global_init();
        Global_init();
        Global_atexit([] { reportTo->send('1'); });
        Global_atexit([] { reportTo->send('2'); });
        // The C library's exit runs the handlers, last registered first, once each although
        // Global_init was called twice.
        std::exit(0);
        return 1;
    });
    EXPECT_EQ(child.channel().receive(), '2');
    EXPECT_EQ(child.channel().receive(), '1');
    EXPECT_EQ(child.channel().receive(), '\0');
    EXPECT_EQ(child.wait(), 0);
}

std::string buildInfoReport()
{
    // Header line followed by each Global_buildInfo entry up to the null one, each on its own line
    // and without any trace prefix.
    std::string report = "Global_init> This program was built with the following packages:\n";
    for (String *line = Global_buildInfo; *line != nullptr; ++line) {
        report += std::string(*line) + "\n";
    }
    return report;
}

struct BuildInfoCase {
    const char *name;
    const char *mask;
    bool printed;
};

// Test listings name a case by its name.
void PrintTo(const BuildInfoCase &printed, std::ostream *os)
{
    *os << printed.name;
}

const BuildInfoCase buildInfoCases[] = {
    {"LevelFourOn", "OG+4", true},
    {"DebugMaskOfTheRuntime", "*+01234567,CE-3,OG=467", true},
    {"OtherLevelsOnly", "OG=67", false},
    {"NoMask", "", false},
};

class BuildInfoTest : public testing::TestWithParam<BuildInfoCase> {};

TEST_P(BuildInfoTest, PrintedAsPlainLinesWhenOGHasLevelFour)
{
    const BuildInfoCase &infoCase = GetParam();
    ChildProcess child([&](const Channel &channel) {
        TraceCapture capture;
        _GT_set(infoCase.mask);
        // Prefix set after the case's mask, so a printed report shows the build lines come out
        // plain although prefix elements are on.
        _GT_set("GT_prefix=1235");
        Global_init();
        channel.sendText(capture.text());
        return 0;
    });
    const std::string text = child.channel().receiveText();
    EXPECT_EQ(child.wait(), 0);
    // Guards against an empty list, where a printed report would be only the header line.
    ASSERT_NE(Global_buildInfo[0], nullptr);
    EXPECT_EQ(text, infoCase.printed ? buildInfoReport() : "");
}

INSTANTIATE_TEST_SUITE_P(BuildInfo, BuildInfoTest, testing::ValuesIn(buildInfoCases),
                         CaseName());

} // namespace
