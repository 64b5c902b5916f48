// Bring-up, release and the runtime's environment, on the built programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "programs.h"

namespace {

// Variables that change what a program prints or how its memory is laid out; cleanEnvironment
// unsets each one, so the caller's environment cannot change the consoles the tests compare.
const char *const kNoDebug[] = {"CE_DEBUG", "CE_TRACE", "CE_TRACEFILE", "CE_TRACEFILEFLAGS", "CE_CHECK", "CMEM_LAYOUT"};

ProcessOptions cleanEnvironment()
{
    ProcessOptions options;
    for (const char *name : kNoDebug) {
        options.env[name] = std::nullopt;
    }
    return options;
}

// Each test gets its own scratch directory holding an empty in.nv12 and the out.264 path, and runs
// the program given as the parameter.
class BringUp : public ::testing::TestWithParam<Program> {
protected:
    TempDir dir;
    std::string in = dir.path("in.nv12");
    std::string out = dir.path("out.264");

    void SetUp() override { spit(in, ""); }

    // Runs the program with the input, output and frame-count arguments, under the cleaned
    // environment unless options are passed.
    ProcessResult run(const std::string &count, ProcessOptions options = cleanEnvironment())
    {
        return runProcess({GetParam().path, in, out, count}, options);
    }
};

// Argument vectors of 1, 3 and 5 entries, around the 4 the program needs, each get the usage line
// on standard output and status 1.
TEST_P(BringUp, WrongArgumentCountPrintsUsage)
{
    const std::string path = GetParam().path;
    for (std::vector<std::string> argv : {std::vector<std::string>{path}, {path, "a", "b"}, {path, "a", "b", "c", "d"}}) {
        ProcessResult r = runProcess(argv, cleanEnvironment());
        EXPECT_EQ(r.out, "Usage: " + path + " input output framecount\r\n") << argv.size();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
    }
}

// A frame count of 0 still sets up and releases, and the output file comes out empty.
TEST_P(BringUp, RunWithoutFramesBringsUpAndReleases)
{
    ProcessResult r = run("0");
    std::string rest;
    EXPECT_TRUE(startsWithNormalSetUp(r.out, &rest));
    EXPECT_EQ(rest, kReleaseLine);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(out), "");
}

// A heap without pools_1 fails the first registration with code 0x5, which is also the exit
// status.
TEST_P(BringUp, LayoutWithoutTheTcmPoolFailsTheFirstRegistration)
{
    ProcessOptions options = cleanEnvironment();
    options.env["CMEM_LAYOUT"] = "heap=64M";
    ProcessResult r = run("0", options);
    EXPECT_EQ(r.out, "VICP Protocol register failed = 0x5\r\n");
    EXPECT_EQ(r.status, 5);
}

// Each malformed layout gets a CMEM error on standard error, then fails exactly like the layout
// without pools.
TEST_P(BringUp, MalformedLayoutIsRefusedWithoutACrash)
{
    for (const char *layout : {"heap=banana", "pools_1=1x", "heap=64M bogus=1", "heap=99999999999"}) {
        ProcessOptions options = cleanEnvironment();
        options.env["CMEM_LAYOUT"] = layout;
        ProcessResult r = run("0", options);
        EXPECT_NE(r.err.find("CMEM Error: "), std::string::npos) << layout;
        EXPECT_EQ(r.out, "VICP Protocol register failed = 0x5\r\n") << layout;
        EXPECT_EQ(r.status, 5) << layout;
    }
}

TEST_P(BringUp, FrameBufferThatDoesNotFitEndsTheRunAtOnce)
{
    // The 1920-wide program needs larger heaps to reach the same two failure points.
    const bool hd = GetParam().width == 1920;
    // Heaps that hold the encoder instances but not the input buffer, or not the output buffer too.
    for (const char *heap : {hd ? "2M" : "400K", hd ? "4M" : "700K"}) {
        // Filled first, so the empty-output check shows the run left none of the old bytes behind.
        spit(out, "old content");
        ProcessOptions options = cleanEnvironment();
        // The 28672-byte pool lets registration pass, so only the heap size decides where the run
        // fails.
        options.env["CMEM_LAYOUT"] = std::string("heap=") + heap + " pools_1=1x28672";
        ProcessResult r = run("1", options);
        std::string rest;
        EXPECT_TRUE(startsWithNormalSetUp(r.out, &rest)) << heap;
        EXPECT_EQ(rest, "Error allocate memory!\r\n") << heap;
        EXPECT_EQ(r.status, 1) << heap;
        EXPECT_NE(r.err.find("CMEM Error: "), std::string::npos) << heap;
        EXPECT_EQ(slurp(out), "") << heap;
    }
}

const std::string kBuildInfoHeader = "Global_init> This program was built with the following packages:\n";

// The build information block: the header and the 47 package lines behind it.
std::vector<std::string> buildInfoLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = text.find(kBuildInfoHeader);
    if (at == std::string::npos) {
        return lines;
    }
    size_t pos = at + kBuildInfoHeader.size();
    // Stops at 47 lines or at the last newline, so a block cut short gives fewer lines and a
    // missing header gives none.
    while (lines.size() < 47) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

TEST_P(BringUp, DebugVariableSelectsTheBuildInformation)
{
    struct Case {
        std::optional<std::string> value;
        bool buildInfo;
    };
    // Unset and 1 print no build block; 2, 3 and an empty value print it.
    for (const Case &c : {Case{std::nullopt, false}, Case{"1", false}, Case{"2", true}, Case{"3", true}, Case{"", true}}) {
        ProcessOptions options = cleanEnvironment();
        options.env["CE_DEBUG"] = c.value;
        ProcessResult r = run("0", options);
        const std::string label = c.value ? "CE_DEBUG=" + *c.value : "CE_DEBUG unset";
        EXPECT_EQ(r.status, 0) << label;
        std::vector<std::string> lines = buildInfoLines(r.out);
        if (!c.buildInfo) {
            EXPECT_TRUE(lines.empty()) << label;
            continue;
        }
        // ASSERT leaves the whole test, so a short block also ends the remaining cases.
        ASSERT_EQ(lines.size(), 47u) << label;
        for (const auto &line : lines) {
            EXPECT_EQ(line.rfind("    package ", 0), 0u) << line;
        }
        // The last package line pins where the block ends.
        EXPECT_EQ(lines.back(), "    package tarnwick_config (tarnwick/tarnwick_config/) []");
    }
    // Without CE_DEBUG nothing but the program's own lines reaches the console.
    ProcessResult quiet = run("0");
    std::string rest;
    EXPECT_TRUE(startsWithNormalSetUp(quiet.out, &rest));
}

TEST_P(BringUp, TraceFileTakesTheTraceWithItsOpenMode)
{
    const std::string trace = dir.path("trace.log");
    struct Case {
        std::optional<std::string> flags;
        bool keepsOldContent;
    };
    // Without flags the trace file is appended to, as with a; with w it is truncated.
    for (const Case &c : {Case{std::nullopt, true}, Case{"a", true}, Case{"w", false}}) {
        spit(trace, "old line\n");
        ProcessOptions options = cleanEnvironment();
        options.env["CE_DEBUG"] = "2";
        options.env["CE_TRACEFILE"] = trace;
        options.env["CE_TRACEFILEFLAGS"] = c.flags;
        ProcessResult r = run("0", options);
        const std::string label = c.flags ? *c.flags : "default";
        EXPECT_EQ(r.status, 0) << label;
        std::string rest;
        // The console keeps only the set-up and release lines, which shows the trace went to the
        // file.
        EXPECT_TRUE(startsWithNormalSetUp(r.out, &rest)) << label;
        EXPECT_EQ(rest, kReleaseLine) << label;
        std::string written = slurp(trace);
        EXPECT_EQ(written.rfind("old line\n", 0) == 0, c.keepsOldContent) << label;
        EXPECT_EQ(buildInfoLines(written).size(), 47u) << label;
    }
}

TEST_P(BringUp, TraceFileThatCannotOpenLeavesTraceOnStandardOutput)
{
    ProcessOptions options = cleanEnvironment();
    options.env["CE_DEBUG"] = "2";
    options.env["CE_TRACEFILE"] = dir.path("no/such/dir/trace.log");
    ProcessResult r = run("0", options);
    EXPECT_EQ(r.status, 0);
    // The build block and the release line share standard output, so the release line is searched
    // for rather than compared.
    EXPECT_EQ(buildInfoLines(r.out).size(), 47u);
    EXPECT_NE(r.out.find(kReleaseLine), std::string::npos);
}

TEST_P(BringUp, TwoCopiesStartedTogetherBothComplete)
{
    TempDir capture;
    // Both copies start before either is waited for, each with its own console files, which are
    // shown when a status differs.
    pid_t first = startProcess({GetParam().path, in, dir.path("a.264"), "0"}, cleanEnvironment(), capture.path("1"),
                               capture.path("1e"));
    pid_t second = startProcess({GetParam().path, in, dir.path("b.264"), "0"}, cleanEnvironment(), capture.path("2"),
                                capture.path("2e"));
    EXPECT_EQ(waitProcess(first), 0) << slurp(capture.path("1")) << slurp(capture.path("1e"));
    EXPECT_EQ(waitProcess(second), 0) << slurp(capture.path("2")) << slurp(capture.path("2e"));
    for (const char *name : {"1", "2"}) {
        std::string rest;
        EXPECT_TRUE(startsWithNormalSetUp(slurp(capture.path(name)), &rest));
        EXPECT_EQ(rest, kReleaseLine);
    }
}

TEST_P(BringUp, CopyKilledAtAnyPointLeavesNothingThatBlocksTheNext)
{
    // Points from early set-up to the second frame; each copy is killed with SIGKILL, which allows
    // it no release, and a fresh run must still set up and finish.
    for (const char *point : {"VICP or EDMA3", "Second JPEG Create", "Create 0 times", "Encode frame 1!"}) {
        const std::string console = dir.path("killed.out");
        pid_t victim = startUntil(GetParam(), in, dir.path("k.264"), console, point, cleanEnvironment());
        kill(victim, SIGKILL);
        waitProcess(victim);
        ProcessResult r = run("0");
        std::string rest;
        EXPECT_TRUE(startsWithNormalSetUp(r.out, &rest)) << point;
        EXPECT_EQ(r.status, 0) << point;
    }
}

TEST_P(BringUp, AnotherUsersRunCannotUseTheSharedState)
{
    // Running under another uid needs root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a second user";
    }
    const std::string console = dir.path("owner.out");
    pid_t owner = startUntil(GetParam(), in, dir.path("o.264"), console, "Encode frame 0!", cleanEnvironment());
    // The owner is held with SIGSTOP once it reached its first frame, so its shared state stays in
    // use while the other user's run tries to register.
    kill(owner, SIGSTOP);

    ProcessOptions other = cleanEnvironment();
    other.user = 65534;
    ProcessResult r = runProcess({GetParam().path, in, dir.path("other.264"), "0"}, other);

    // Killed only after the other run has ended, so that run met the owner still holding its
    // state.
    kill(owner, SIGKILL);
    waitProcess(owner);
    EXPECT_EQ(r.status, 5) << r.out << r.err;
    EXPECT_NE(r.out.find("VICP Protocol register failed = 0x5\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0x"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Programs, BringUp, ::testing::Values(kTarnwick, kTarnwickHd),
                         [](const auto &p) { return std::string(p.param.width == 720 ? "sd" : "hd"); });

} // namespace
