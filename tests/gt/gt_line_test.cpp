// Trace lines: what GT_prefix and GT_time put in front, the message, the level filter, and the
// assertion report.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "case_name.h"
#include "gt.h"
#include "trace_capture.h"

namespace {

// One case: mask is applied after the test's defaults, timeStamp and withProcessId go to
// TraceCapture, and line is the whole text one trace call must produce.
struct LineCase {
    const char *name;
    const char *mask;
    UInt32 timeStamp;
    bool withProcessId;
    const char *line;
};

// Test listings name a case by its name.
void PrintTo(const LineCase &printed, std::ostream *os)
{
    *os << printed.name;
}

// Worked readings of the stamp 1234567: GT_time=0 gives @1234567us, 1 gives @1234ms, 3 gives
// @1.234567s, and 3456789 with GT_time=2 gives @3s; with withProcessId false, digit 4 adds nothing
// even when named, as NoProcessIdFunction shows.
const LineCase lineCases[] = {
    {"RuntimeDefault", "GT_prefix=1235,GT_time=0", 1234567, false, "@1234567us [+4 T:0x1f2e] T.line - hello 42\n"},
    {"EveryElement", "GT_prefix=12345,GT_time=1", 1234567, true, "@1234ms [+4 P:0x2a T:0x1f2e] T.line - hello 42\n"},
    {"NoProcessIdFunction", "GT_prefix=12345,GT_time=0", 7, false, "@7us [+4 T:0x1f2e] T.line - hello 42\n"},
    {"ModuleOnly", "GT_prefix=2", 1234567, false, "T.line - hello 42\n"},
    {"BareLine", "GT_prefix=0", 1234567, true, "hello 42\n"},
    {"EmptyPrefix", "GT_prefix=", 1234567, true, "hello 42\n"},
    {"ThreadInSeconds", "GT_prefix=51,GT_time=2", 3456789, false, "@3s [T:0x1f2e] hello 42\n"},
    {"DigitOrderDoesNotMatter", "GT_prefix=31,GT_time=3", 1234567, false, "@1.234567s [+4] hello 42\n"},
    {"FractionKeepsLeadingZeros", "GT_prefix=1,GT_time=3", 5, false, "@0.000005s hello 42\n"},
    {"ProcessOnly", "GT_prefix=4", 1, true, "[P:0x2a] hello 42\n"},
    {"BadItemsKeepTheFormat", "GT_prefix=2,GT_prefix=6,GT_time=9", 1, false, "T.line - hello 42\n"},
};

class LineTest : public testing::TestWithParam<LineCase> {};

TEST_P(LineTest, BeginsWithTheChosenElements)
{
    const LineCase &lineCase = GetParam();
    TraceCapture capture(lineCase.timeStamp, lineCase.withProcessId);
    GT_Mask mask{};
    GT_create(&mask, "T.line");
    // Turns level 4 on and sets microsecond stamps before the case's mask, because the format is
    // kept by the whole process and would otherwise carry over from the previous case; ModuleOnly
    // and BareLine rely on it.
    _GT_set("T.line=4,GT_time=0");
    _GT_set(lineCase.mask);
    // Level 4 is what prefix digit 3 shows as +4 in the expected lines.
    GT_trace(&mask, GT_4CLASS, "hello %d", 42);
    EXPECT_EQ(capture.text(), lineCase.line);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTest, testing::ValuesIn(lineCases),
                         CaseName());

TEST(TraceTest, WritesOnlyTheLevelsThatAreOn)
{
    TraceCapture capture;
    GT_Mask mask{};
    GT_create(&mask, "T.filter");
    // Levels 0 and 6 only; prefix 3 tags each line with its level as [+n], so the text tells which
    // of the eight calls got through.
    _GT_set("T.filter=06,GT_prefix=3");
    for (Int level = GT_ENTER; level <= GT_7CLASS; ++level) {
        GT_trace(&mask, level, "level %d\n", level);
    }
    EXPECT_EQ(capture.text(), "[+0] level 0\n[+6] level 6\n");
}

TEST(TraceTest, KeepsTheLineFeedOfTheMessageAndAddsOneWhenMissing)
{
    TraceCapture capture;
    GT_Mask mask{};
    GT_create(&mask, "T.feed");
    _GT_set("T.feed=1,GT_prefix=0");
    GT_trace(&mask, GT_1CLASS, "ends in a line feed\n");
    GT_trace(&mask, GT_1CLASS, "does not");
    // An empty message still yields a line of its own, the final line feed of the expected text.
    GT_trace(&mask, GT_1CLASS, "%s", "");
    EXPECT_EQ(capture.text(), "ends in a line feed\ndoes not\n\n");
}

TEST(TraceTest, ModuleNeverCreatedWritesNothing)
{
    TraceCapture capture;
    GT_Mask mask{};
    // Levels are set for the name, but this zeroed mask was never given to GT_create, so it stays
    // off just like the null mask below.
    _GT_set("T.never=01234567");
    GT_trace(&mask, GT_7CLASS, "nothing");
    GT_trace(nullptr, GT_7CLASS, "nothing");
    EXPECT_EQ(capture.text(), "");
}

TEST(TraceTest, AssertionViolationGoesToTheErrorFunction)
{
    TraceCapture capture;
    GT_assertFailed("registry.cpp", 212);
    EXPECT_EQ(capture.text(), "assertion violation: registry.cpp, line 212\n");
}

TEST(TraceTest, AssertMacroReportsOnlyAFalseExpression)
{
    TraceCapture capture;
    const int slots = 11;
    GT_assert(nullptr, slots > 6);
    EXPECT_EQ(capture.text(), "");
    GT_assert(nullptr, slots < 6);
    // __LINE__ - 1 is the GT_assert call just above, so the report carries the macro's own file
    // and line; the two lines must stay adjacent.
    const std::string expected = std::string("assertion violation: ") + __FILE__ + ", line " + std::to_string(__LINE__ - 1) + "\n";
    EXPECT_EQ(capture.text(), expected);
}

} // namespace
