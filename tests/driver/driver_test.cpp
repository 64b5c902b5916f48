// The driver's phases, console lines, platform calls and exit status on every path, against the
// recording fake platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "driver_records.h"
#include "driver_runner.h"
#include "ih264venc.h"
#include "iresman_addrspace.h"
#include "iresman_edma3chan.h"
#include "iresman_hdvicp.h"
#include "iresman_vicp2.h"
#include "videnc1.h"

namespace {

// NV12 takes 1.5 bytes per pixel: a full luma plane and an interleaved chroma plane of half its
// size. For example, 640x480 gives 307200 pixels and 460800 bytes.
constexpr unsigned kPixels = FRAME_WIDTH * FRAME_HEIGHT;
constexpr unsigned kFrameBytes = kPixels * 3 / 2;
const std::string kGeometry = std::to_string(FRAME_WIDTH) + "x" + std::to_string(FRAME_HEIGHT);

// Handles the fake gives out, in the order of the calls.
const std::string kJpeg0 = "0x12000", kJpeg1 = "0x13000", kH264 = "0x14000", kH2641 = "0x15000";

// Line endings are mixed, some "\r\n" and some "\n", exactly as the driver prints them.
const std::string kBringUp = "VICP or EDMA3 Protocols registered\r\n"
                             "ADDRSPACE Protocol Registration Success \n";
const std::string kJpegPhase = "JPEG Create 0 times\r\nSecond JPEG Create 1 times\r\n";
const std::string kH264Created = "Before VIDENC1_create(h264enc)\r\n"
                                 "Create 0 times hH264enc = " + kH264 + " and hH264Enc1 = " + kH2641 + " \r\n";
const std::string kH264Phase = kH264Created + "Before VIDENC1_control(h264enc)\r\nEnd VIDENC1_control(h264enc)\r\n";
const std::string kRelease = "Release resource!\r\n";

// Managers are unregistered in the reverse of their registration order (VICP2, EDMA3CHAN, HDVICP,
// ADDRSPACE).
const std::vector<std::string> kUnregisterAndExit = {
    "RMAN_unregister ADDRSPACE", "RMAN_unregister HDVICP", "RMAN_unregister EDMA3CHAN", "RMAN_unregister VICP2",
    "RMAN_exit"};

std::string frameLines(int frame, int size, char type = 'P')
{
    // The JPEG size is always 0. The H.264 size is the fake's 100 plus the frame index, so frame 2
    // prints 102.
    return "Encode frame " + std::to_string(frame) + "!\r\nJPEG Encode frame " + std::to_string(frame) +
           ": size = 0\r\nMPEG4/H264 Encode frame " + std::to_string(frame) + ": size = " + std::to_string(size) +
           ", frame type = " + type + "\r\n";
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The release calls after a run that got as far as the engine: the given deletes, the engine closed,
// the four managers unregistered, RMAN_exit, the given frees and CMEM_exit.
std::vector<std::string> releaseCalls(const std::vector<std::string> &deletes, bool engineOpen = true,
                                      int buffers = 0)
{
    // buffers is how many CMEM_alloc calls succeeded: 2 after a run that reached the encode loop,
    // 0 when the run stopped before it.
    std::vector<std::string> calls = deletes;
    if (engineOpen) {
        calls.push_back("Engine_close 0x11000");
    }
    calls = concat(calls, kUnregisterAndExit);
    for (int i = 0; i < buffers; i++) {
        calls.push_back("CMEM_free type=0x400");
    }
    calls.push_back("CMEM_exit");
    return calls;
}

bool endsWith(const std::vector<std::string> &calls, const std::vector<std::string> &tail)
{
    // The size check comes first, so the subtraction never moves the iterator before the start.
    return calls.size() >= tail.size() && std::equal(tail.begin(), tail.end(), calls.end() - (long)tail.size());
}

long countOf(const std::vector<std::string> &calls, const std::string &prefix)
{
    // rfind at position 0 is a starts-with test. The prefix "RMAN_register " with its space
    // matches only the first of the two lines each registration writes.
    return std::count_if(calls.begin(), calls.end(), [&](const std::string &c) { return c.rfind(prefix, 0) == 0; });
}

std::string ramp(size_t bytes, size_t offset = 0)
{
    // Byte k is (k + offset) mod 256, so with offset 0 byte 257 holds 1.
    std::string data(bytes, '\0');
    for (size_t k = 0; k < bytes; k++) {
        data[k] = (char)(unsigned char)(k + offset);
    }
    return data;
}

// A clip of whole frames, frame f filled with the byte f + 1.
std::string clip(int frames)
{
    std::string data;
    for (int f = 0; f < frames; f++) {
        // Frame 0 holds byte 1, frame 1 byte 2, and so on. The fake writes 100 + f copies of a
        // frame's first luma byte, so frame 0's output is 100 bytes of '\1'.
        data += std::string(kFrameBytes, (char)(f + 1));
    }
    return data;
}

unsigned fnv(const std::string &bytes)
{
    // This is the same loop as the fake's frameHash, so a hash computed here can be compared with
    // the "hash=" field of a process line.
    uint32_t hash = 2166136261u;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

std::vector<unsigned> processedHashes(const DriverRun &run)
{
    std::vector<unsigned> hashes;
    for (const auto &call : run.calls) {
        // The 8 hex digits start 5 characters after the match, the length of "hash=". Lines such
        // as "record differs: VIDENC1_process ..." do not start with VIDENC1_process and are
        // skipped.
        if (auto at = call.find("hash="); call.rfind("VIDENC1_process", 0) == 0 && at != std::string::npos) {
            hashes.push_back((unsigned)std::stoul(call.substr(at + 5, 8), nullptr, 16));
        }
    }
    return hashes;
}

// Each test gets a fresh temporary directory. Input and output paths live in it, and run passes
// "tarnwick" as argv[0].
class Driver : public ::testing::Test {
protected:
    TempDir dir;
    std::string in = dir.path("in.nv12");
    std::string out = dir.path("out.264");

    DriverRun run(const std::string &count, const std::map<std::string, std::string> &env = {})
    {
        return runDriver({"tarnwick", in, out, count}, env);
    }
};

TEST_F(Driver, WrongArgumentCountPrintsUsageAndCallsNothing)
{
    // Argument counts 1, 3 and 5 cover both sides of the required 4. The usage line names argv[0],
    // here "./prog".
    for (size_t count : {1u, 3u, 5u}) {
        std::vector<std::string> args = {"./prog", "a", "b", "c", "d"};
        args.resize(count);
        DriverRun r = runDriver(args);
        EXPECT_EQ(r.console, "Usage: ./prog input output framecount\r\n") << count;
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.calls.empty());
    }
}

TEST_F(Driver, NormalRunMakesEveryCallInOrderAndEncodesEachFrame)
{
    spit(in, clip(3));
    DriverRun r = run("3");

    EXPECT_EQ(r.console, kBringUp + kJpegPhase + kH264Phase + frameLines(0, 100) + frameLines(1, 101) +
                             frameLines(2, 102) + kRelease);
    EXPECT_EQ(r.status, 0);

    const std::string geometry = kGeometry;
    // The first JPEG instance is set up and deleted at once, while the second stays until release.
    // Each successful create is followed by the fake's "handle" line.
    std::vector<std::string> expected = {
        "CERuntime_init",
        "RMAN_init",
        "RMAN_register VICP2 size=" + std::to_string(sizeof(IRESMAN_VicpParams)),
        "RMAN_register:VICP2",
        "RMAN_register EDMA3CHAN size=" + std::to_string(sizeof(IRESMAN_Edma3ChanParams)),
        "RMAN_register:EDMA3CHAN",
        "RMAN_register HDVICP size=" + std::to_string(sizeof(IRESMAN_HdVicpParams)),
        "RMAN_register:HDVICP",
        "RMAN_register ADDRSPACE size=" + std::to_string(sizeof(IRESMAN_AddrSpaceParams)),
        "RMAN_register:ADDRSPACE",
        "CMEM_init",
        "Engine_open encode attrs=null",
        "IMGENC1_create jpegenc size=24 max=" + geometry,
        "handle " + kJpeg0,
        "IMGENC1_create jpegenc size=24 max=" + geometry,
        "handle " + kJpeg1,
        "IMGENC1_control " + kJpeg0 + " cmd=1 size=32 input=" + geometry + " capture=" +
            std::to_string(FRAME_WIDTH) + " status=" + std::to_string(sizeof(IIMGENC1_Status)),
        "IMGENC1_delete " + kJpeg0,
        "VIDENC1_create h264enc size=" + std::to_string(sizeof(IH264VENC_Params)) + " max=" + geometry,
        "handle " + kH264,
        "VIDENC1_create h264enc size=" + std::to_string(sizeof(IH264VENC_Params)) + " max=" + geometry,
        "handle " + kH2641,
        "VIDENC1_control " + kH264 + " cmd=1 size=" + std::to_string(sizeof(IH264VENC_DynamicParams)) +
            " input=" + geometry + " capture=" + std::to_string(FRAME_WIDTH) +
            " status=" + std::to_string(sizeof(IVIDENC1_Status)),
        "CMEM_alloc " + std::to_string(kFrameBytes) + " type=0x400 flags=0 align=256",
        "CMEM_alloc " + std::to_string(kPixels) + " type=0x400 flags=0 align=256",
    };
    for (int f = 0; f < 3; f++) {
        char hash[16];
        // Every frame is hashed whole, which shows the driver hands both planes at their full
        // size.
        snprintf(hash, sizeof hash, "%08x", fnv(std::string(kFrameBytes, (char)(f + 1))));
        expected.push_back("VIDENC1_process " + kH264 + " frame=" + std::to_string(f) + " hash=" + hash +
                           " input=1 bound=" + std::to_string(kPixels));
    }
    // The instances still alive are deleted in the reverse of their creation order, then both
    // buffers are freed.
    expected = concat(expected, releaseCalls({"VIDENC1_delete " + kH264, "VIDENC1_delete " + kH2641,
                                              "IMGENC1_delete " + kJpeg1},
                                             true, 2));
    EXPECT_EQ(r.calls, expected);

    // Each frame's bytes, in order, and nothing else.
    EXPECT_EQ(slurp(out), std::string(100, '\1') + std::string(101, '\2') + std::string(102, '\3'));
}

// The fake compares every record with the table of driver_records.h and adds a line for each one
// that differs; the bound is the output buffer's size, never the input buffer's.
TEST_F(Driver, HandsOverTheRecordsOfTheTable)
{
    spit(in, clip(2));
    DriverRun r = run("2");
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> differing;
    std::copy_if(r.calls.begin(), r.calls.end(), std::back_inserter(differing),
                 [](const std::string &c) { return c.rfind("record differs", 0) == 0; });
    EXPECT_EQ(differing, std::vector<std::string>{});
    // This is the same table the fake builds, so the size checked here is the one every bound was
    // compared with.
    const kv::test::DriverRecords table = kv::test::driverRecords(FRAME_WIDTH, FRAME_HEIGHT);
    EXPECT_EQ(table.outputBytes, (XDAS_Int32)kPixels);
    EXPECT_EQ(countOf(r.calls, "VIDENC1_process"), 2);
    for (const auto &call : r.calls) {
        if (call.rfind("VIDENC1_process", 0) == 0) {
            EXPECT_TRUE(call.ends_with(" bound=" + std::to_string(table.outputBytes))) << call;
        }
    }
}

TEST_F(Driver, FrameTypeLetterIsIOnlyForIntraFrames)
{
    spit(in, clip(1));
    // Only the value 0 prints I. 1, 2 and 3 all print P.
    EXPECT_EQ(run("1", {{"FAKE_FRAME_TYPE", "0"}}).console,
              kBringUp + kJpegPhase + kH264Phase + frameLines(0, 100, 'I') + kRelease);
    for (const char *type : {"1", "2", "3"}) {
        EXPECT_NE(run("1", {{"FAKE_FRAME_TYPE", type}}).console.find("frame type = P\r\n"), std::string::npos) << type;
    }
}

struct BringUpFailure {
    const char *fail;
    std::string console;
    int status;
};

TEST_F(Driver, FailedRegistryStepReturnsItsStatusAndReleasesNothing)
{
    // The driver exits with the failing step's status. HDVICP and ADDRSPACE failures come after
    // the "registered" line and end in "\n" only.
    const BringUpFailure cases[] = {
        {"RMAN_init=5", "RMAN_init failed = 0x5\r\n", 5},
        {"RMAN_register:VICP2=5", "VICP Protocol register failed = 0x5\r\n", 5},
        {"RMAN_register:EDMA3CHAN=7", "EDMA3 Protocol register failed = 0x7\r\n", 7},
        {"RMAN_register:HDVICP=3", "VICP or EDMA3 Protocols registered\r\nHDVICP Protocol Registration Failed \n", 3},
        {"RMAN_register:ADDRSPACE=6",
         "VICP or EDMA3 Protocols registered\r\nADDRSPACE Protocol Registration Failed \n", 6},
    };
    for (const auto &c : cases) {
        // No input file is written, because each of these cases stops before the file is opened.
        DriverRun r = run("1", {{"FAKE_FAIL", c.fail}});
        EXPECT_EQ(r.console, c.console) << c.fail;
        EXPECT_EQ(r.status, c.status) << c.fail;
        EXPECT_EQ(countOf(r.calls, "CMEM_init"), 0) << c.fail;
        EXPECT_EQ(countOf(r.calls, "Engine_open"), 0) << c.fail;
        // Registry failures happen before CMEM_init, so nothing is unregistered, closed or freed.
        EXPECT_EQ(countOf(r.calls, "RMAN_unregister") + countOf(r.calls, "RMAN_exit"), 0) << c.fail;
    }
}

TEST_F(Driver, RegistrationsStopAtTheFirstFailure)
{
    DriverRun r = run("1", {{"FAKE_FAIL", "RMAN_register:VICP2=5"}});
    // VICP2 is registered first, so one registration is attempted. HDVICP is the third, so three
    // are.
    EXPECT_EQ(countOf(r.calls, "RMAN_register "), 1);
    r = run("1", {{"FAKE_FAIL", "RMAN_register:HDVICP=3"}});
    EXPECT_EQ(countOf(r.calls, "RMAN_register "), 3);
}

struct PhaseFailure {
    const char *fail;
    std::string console;
    std::vector<std::string> deletes;
    bool engineOpen;
};

TEST_F(Driver, EveryFailureFromTheEngineOnGoesToTheReleasePointWithStatusOne)
{
    spit(in, clip(1));
    // The fake gives out handles one after another, so a failed create shifts the later ones. Only
    // Engine_open leaves the engine closed.
    const PhaseFailure cases[] = {
        {"Engine_open=1", "Engine_open failed = 0x1\r\n", {}, false},
        {"IMGENC1_create#1", "IMGENC1_create(jpegenc) failed @ 0 times\r\n", {}, true},
        {"IMGENC1_create#2", "JPEG Create 0 times\r\nIMGENC1_create(jpegenc) failed @ 1 times\r\n",
         {"IMGENC1_delete " + kJpeg0}, true},
        {"IMGENC1_control", kJpegPhase + "IMGENC1_control(XDM_SETPARAMS) failed = 0x8000\r\n",
         {"IMGENC1_delete " + kJpeg0, "IMGENC1_delete " + kJpeg1}, true},
        // The second create still runs and its instance is deleted; the handles shift by one.
        {"VIDENC1_create#1", kJpegPhase + "Before VIDENC1_create(h264enc)\r\nVIDENC1_create(h264enc) failed @ 0 times\r\n",
         {"VIDENC1_delete " + kH264, "IMGENC1_delete " + kJpeg1}, true},
        {"VIDENC1_create#2", kJpegPhase + "Before VIDENC1_create(h264enc)\r\nVIDENC1_create(h264enc1) failed @ 0 times\r\n",
         {"VIDENC1_delete " + kH264, "IMGENC1_delete " + kJpeg1}, true},
        {"VIDENC1_control",
         kJpegPhase + kH264Created + "Before VIDENC1_control(h264enc)\r\n"
                                     "VIDENC1_control(XDM_SETPARAMS, h264) failed = 0xc000\r\n",
         {"VIDENC1_delete " + kH264, "VIDENC1_delete " + kH2641, "IMGENC1_delete " + kJpeg1}, true},
    };
    for (const auto &c : cases) {
        DriverRun r = run("1", {{"FAKE_FAIL", c.fail}});
        // Every one of these paths prints the release line after its own error and exits with
        // status 1.
        EXPECT_EQ(r.console, kBringUp + c.console + kRelease) << c.fail;
        EXPECT_EQ(r.status, 1) << c.fail;
        EXPECT_TRUE(endsWith(r.calls, releaseCalls(c.deletes, c.engineOpen))) << c.fail;
        EXPECT_EQ(countOf(r.calls, "Engine_close"), c.engineOpen ? 1 : 0) << c.fail;
        // Every case fails before any buffer is allocated, so none is freed and no frame is
        // processed.
        EXPECT_EQ(countOf(r.calls, "CMEM_alloc"), 0) << c.fail;
        EXPECT_EQ(countOf(r.calls, "VIDENC1_process"), 0) << c.fail;
    }
}

TEST_F(Driver, InputThatDoesNotOpenLeavesTheOutputUntouched)
{
    // The input file was never written. Since the output is not created either, the input is
    // opened before the output.
    DriverRun r = run("1");
    EXPECT_EQ(r.console, kBringUp + kJpegPhase + kH264Phase + "Error open input file " + in + "\r\n" + kRelease);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(endsWith(r.calls, releaseCalls({"VIDENC1_delete " + kH264, "VIDENC1_delete " + kH2641,
                                                "IMGENC1_delete " + kJpeg1})));
}

TEST_F(Driver, OutputThatDoesNotOpenIsReported)
{
    spit(in, clip(1));
    // The parent directory does not exist, so the open fails.
    out = dir.path("missing/out.264");
    DriverRun r = run("1");
    EXPECT_EQ(r.console, kBringUp + kJpegPhase + kH264Phase + "Error open output file " + out + "\r\n" + kRelease);
    EXPECT_EQ(r.status, 1);
}

TEST_F(Driver, FailedBufferAllocationEndsAtOnceWithoutRelease)
{
    spit(in, clip(1));
    // The old content disappears even though allocation fails, so the output was truncated before
    // allocation.
    spit(out, "old content");
    for (const char *fail : {"CMEM_alloc#1", "CMEM_alloc#2"}) {
        DriverRun r = run("1", {{"FAKE_FAIL", fail}});
        EXPECT_EQ(r.console, kBringUp + kJpegPhase + kH264Phase + "Error allocate memory!\r\n") << fail;
        EXPECT_EQ(r.status, 1) << fail;
        // An allocation failure exits without unregistering, freeing, deleting or calling
        // CMEM_exit.
        EXPECT_EQ(countOf(r.calls, "RMAN_unregister") + countOf(r.calls, "CMEM_free") +
                      countOf(r.calls, "VIDENC1_delete") + countOf(r.calls, "CMEM_exit"),
                  0)
            << fail;
        EXPECT_EQ(slurp(out), "") << fail;
    }
}

TEST_F(Driver, FailedEncodeKeepsTheFramesBefore)
{
    spit(in, clip(3));
    // The second process call, frame 1, fails. Frame 0's 100 bytes stay in the output.
    DriverRun r = run("3", {{"FAKE_FAIL", "VIDENC1_process#2"}});
    EXPECT_EQ(r.console, kBringUp + kJpegPhase + kH264Phase + frameLines(0, 100) +
                             "Encode frame 1!\r\nVIDENC1_process failed, status = 0xffffffff, ext error = 0x8000\n" +
                             kRelease);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(out), std::string(100, '\1'));
    EXPECT_TRUE(endsWith(r.calls, releaseCalls({"VIDENC1_delete " + kH264, "VIDENC1_delete " + kH2641,
                                                "IMGENC1_delete " + kJpeg1},
                                               true, 2)));
}

TEST_F(Driver, FailingReleaseStepsChangeNothing)
{
    spit(in, clip(1));
    // Failing the first unregister (ADDRSPACE, status 8), the fourth (VICP2, status 3), RMAN_exit,
    // a free or CMEM_exit changes neither the console nor the status. Every release step still
    // runs.
    for (const char *fail : {"RMAN_unregister=8", "RMAN_unregister#4=3", "RMAN_exit", "CMEM_free", "CMEM_exit"}) {
        DriverRun r = run("1", {{"FAKE_FAIL", fail}});
        EXPECT_EQ(r.console, kBringUp + kJpegPhase + kH264Phase + frameLines(0, 100) + kRelease) << fail;
        EXPECT_EQ(r.status, 0) << fail;
        EXPECT_EQ(countOf(r.calls, "RMAN_unregister"), 4) << fail;
        EXPECT_EQ(countOf(r.calls, "CMEM_free"), 2) << fail;
    }
}

struct CountCase {
    const char *text;
    int frames; // frames encoded before the stop at frame 5
};

TEST_F(Driver, FrameCountReadsLikeAtoiAndSaturates)
{
    spit(in, clip(1));
    // The count is read like atoi: leading blanks and a sign are accepted, and reading stops at
    // the first non-digit, so "0x10" gives 0 and "2xyz" gives 2.
    const CountCase cases[] = {
        {"0", 0}, {"-3", 0}, {"abc", 0}, {"", 0}, {"2xyz", 2}, {"  +2", 2}, {"\t3", 3}, {"0x10", 0},
        {"-99999999999", 0},
        // Beyond the 32-bit range the count saturates instead of wrapping (2^32 + 2 would wrap to 2).
        {"4294967298", 5}, {"99999999999999999999", 5},
    };
    for (const auto &c : cases) {
        // The sixth process call (frame 5) fails, so a count of 5 or more shows as six process
        // calls and status 1. Smaller counts finish with status 0.
        DriverRun r = run(c.text, {{"FAKE_FAIL", "VIDENC1_process#6"}});
        EXPECT_EQ(countOf(r.calls, "VIDENC1_process"), c.frames < 5 ? c.frames : 6) << c.text;
        EXPECT_EQ(r.status, c.frames < 5 ? 0 : 1) << c.text;
        if (c.frames == 0) {
            // With no frames the loop prints nothing, yet the output file is still created empty.
            EXPECT_EQ(r.console, kBringUp + kJpegPhase + kH264Phase + kRelease) << c.text;
            EXPECT_TRUE(std::filesystem::exists(out));
            EXPECT_EQ(slurp(out), "") << c.text;
        }
    }
}

TEST_F(Driver, ShortInputEncodesWhatTheBufferHolds)
{
    // Two whole frames and 1000 bytes of a third; five passes.
    std::string data = clip(2) + std::string(1000, '\7');
    spit(in, data);
    DriverRun r = run("5");
    ASSERT_EQ(r.status, 0);
    std::string second(kFrameBytes, '\2');
    // The third pass reads 1000 bytes over a buffer that still holds frame 2, so its tail stays
    // '\2'. The fourth and fifth passes read nothing and encode the same buffer again.
    std::string third = std::string(1000, '\7') + second.substr(1000);
    EXPECT_EQ(processedHashes(r), (std::vector<unsigned>{fnv(std::string(kFrameBytes, '\1')), fnv(second), fnv(third),
                                                         fnv(third), fnv(third)}));
}

TEST_F(Driver, EmptyInputEncodesTheRampPattern)
{
    // No read changes the buffer, so every pass encodes the pattern the driver put there before
    // reading: byte k is k mod 256.
    spit(in, "");
    DriverRun r = run("2");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(processedHashes(r), (std::vector<unsigned>{fnv(ramp(kFrameBytes)), fnv(ramp(kFrameBytes))}));
}

TEST_F(Driver, WriteErrorIsReportedOnceWithStatusOne)
{
    spit(in, clip(2));
    // Writes to /dev/full fail on Linux. The error is printed once, although two frames were
    // encoded.
    out = "/dev/full";
    DriverRun r = run("2");
    const std::string line = "Error write output file /dev/full\r\n";
    size_t at = r.console.find(line);
    ASSERT_NE(at, std::string::npos) << r.console;
    EXPECT_EQ(r.console.find(line, at + 1), std::string::npos);
    // The release line is still printed last.
    EXPECT_EQ(r.console.substr(r.console.size() - kRelease.size()), kRelease);
    EXPECT_EQ(r.status, 1);
}

TEST_F(Driver, ReadErrorIsReportedAndStopsTheLoop)
{
    in = dir.path("a-directory");
    // A directory opens for reading, but reading it fails, so the loop stops at frame 0 before any
    // process call.
    std::filesystem::create_directory(in);
    DriverRun r = run("3");
    EXPECT_EQ(r.console,
              kBringUp + kJpegPhase + kH264Phase + "Encode frame 0!\r\nError read input file " + in + "\r\n" + kRelease);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(countOf(r.calls, "VIDENC1_process"), 0);
}

} // namespace
