// Encoding on the built programs: raw NV12 clips in, H.264 Annex B streams out, read back with
// independent decoders and compared with the source and with x264's own command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include "annexb_splitter.h"
#include "case_name.h"
#include "decoders.h"
#include "encode_run.h"
#include "header_trace.h"
#include "test_clip.h"

namespace {

// Matches x264's --keyint 30: frames 0 and 30 of the 31-frame clip are IDR, so the stream holds
// two sequence parameter sets.
constexpr int kIdrPeriod = 30;
constexpr double kSourcePsnrFloor = 40.0; // dB of luma against testsrc2 at QP 27
// Largest dB gap allowed between this encoder's PSNR and x264's on the same clip and settings.
constexpr double kX264PsnrTolerance = 0.05;
constexpr double kResemblesFloor = 38.0; // a decoded picture is the expected one (other pictures: < 30 dB)

// Index 0, 30, 60 and so on.
bool isIdrFrame(size_t index) { return index % kIdrPeriod == 0; }

// level_idc is ten times the level: 31 for the 720-wide program, 40 for the other.
int expectedLevel(const Program &program) { return program.width == 720 ? 31 : 40; }

// The 31-frame encode of the clip, made once per program (test_clip.h); ffmpeg's decoding of it is made
// on first use in the process.
struct ClipEncode {
    EncodeRun run;
    std::string stream;
    std::string decoded;
    std::optional<ProcessResult> ffmpeg;

    // Runs ffmpeg on the first call only; later calls return the stored result, so asserting on
    // the status and printing err cost one decode.
    const ProcessResult &decodeWithFfmpeg()
    {
        if (!ffmpeg) {
            ffmpeg = kFfmpegDecoder.decode(stream, decoded);
        }
        return *ffmpeg;
    }
};

ClipEncode &clipEncode(const Program &program)
{
    // Static, so the decoded files live until the process ends and every test sees the same ones.
    static TempDir dir;
    static std::map<int, std::unique_ptr<ClipEncode>> done;
    // Keyed by width, which tells the two programs apart; the first test of a program fills the
    // slot, later tests reuse it.
    std::unique_ptr<ClipEncode> &slot = done[program.width];
    if (!slot) {
        slot = std::make_unique<ClipEncode>();
        const ClipRun &made = clipRun(program);
        slot->stream = made.stream;
        slot->decoded = dir.path(std::to_string(program.width) + ".yuv");
        // The clip run's console is parsed here, once per program.
        slot->run = readEncodeRun(made.process);
    }
    return *slot;
}

// Luma PSNR of every decoded picture against the NV12 clip it came from.
double psnrAgainstClip(const Geometry &geometry, const std::string &decoded)
{
    // Adds each decoded picture with its source picture to one LumaPsnr and returns its single
    // figure; decoded must hold kClipFrames pictures.
    LumaPsnr psnr(geometry);
    for (size_t k = 0; k < (size_t)kClipFrames; k++) {
        psnr.add(readFrame(decoded, geometry, k), readFrame(testClip(geometry), geometry, k));
    }
    return psnr.decibels();
}

class ClipStream : public ::testing::TestWithParam<Program> {
protected:
    const Program &program = GetParam();
    const Geometry geometry = geometryOf(program);
    // All tests of a program share one encode and its stream instead of encoding again.
    ClipEncode &encoded = clipEncode(program);
};

TEST_P(ClipStream, ConsoleReportsEveryFrameWithItsBytes)
{
    const EncodeRun &run = encoded.run;
    ASSERT_TRUE(run.setUp);
    EXPECT_EQ(run.process.status, 0);
    EXPECT_EQ(run.process.err, "");
    ASSERT_EQ(run.frames.size(), (size_t)kClipFrames) << run.afterFrames;
    for (const FrameReport &frame : run.frames) {
        // The program reports P for every frame, so IDR frames are not told apart here.
        EXPECT_EQ(frame.type, 'P') << "frame " << frame.index; // IDR pictures too
        EXPECT_EQ(frame.jpegSize, 0) << "frame " << frame.index;
        EXPECT_GT(frame.size, 0) << "frame " << frame.index;
    }
    EXPECT_EQ(run.afterFrames, kReleaseLine);
    // The reported sizes must add up to the stream file's size, which ties each report to its
    // bytes.
    EXPECT_EQ(run.reportedBytes(), (long long)fileSize(encoded.stream));
}

TEST_P(ClipStream, EachFrameIsItsOwnUnitsBehindFourByteStartCodes)
{
    const std::string stream = slurp(encoded.stream);
    ASSERT_EQ(encoded.run.frames.size(), (size_t)kClipFrames);
    // These two assertions make the frames' byte ranges tile the stream exactly, which the
    // per-frame split below relies on.
    ASSERT_EQ(encoded.run.reportedBytes(), (long long)stream.size());
    size_t offset = 0;
    for (const FrameReport &frame : encoded.run.frames) {
        // Reports give each frame's range: with sizes 5000 and 800, frame 0 is bytes 0 to 4999 and
        // frame 1 starts at 5000.
        std::vector<AnnexBUnit> units = splitAnnexB(std::string_view(stream).substr(offset, (size_t)frame.size));
        std::vector<int> types;
        for (const AnnexBUnit &unit : units) {
            // offset plus unit.offset places a short start code within the whole file.
            EXPECT_EQ(unit.startCodeLength, 4u) << "frame " << frame.index << " at byte " << offset + unit.offset;
            types.push_back(unit.type);
        }
        // An IDR frame is SPS, PPS and IDR slice (7, 8, 5); any other frame is a single non-IDR
        // slice (1).
        const std::vector<int> expected = isIdrFrame((size_t)frame.index) ? std::vector<int>{7, 8, 5} : std::vector<int>{1};
        EXPECT_EQ(types, expected) << "frame " << frame.index;
        offset += (size_t)frame.size;
    }
}

// The sequence set must show Baseline (66), the expected level, no VUI, no cropping and the frame
// size in macroblocks; the picture set must use CAVLC; and each slice must land on QP 27.
TEST_P(ClipStream, HeadersCarryTheConfiguredValues)
{
    const HeaderTrace trace = traceHeaders(encoded.stream);
    ASSERT_TRUE(trace.ok) << trace.error;
    ASSERT_EQ(trace.packets.size(), (size_t)kClipFrames);
    // Slices name their picture set by id, so the initial QP is kept per id for the slices that
    // follow.
    std::map<long long, long long> initialQp; // by pic_parameter_set_id
    int sequenceSets = 0;
    for (size_t k = 0; k < trace.packets.size(); k++) {
        SCOPED_TRACE("packet " + std::to_string(k));
        std::vector<int> types;
        for (const TracedNal &nal : trace.packets[k].nals) {
            types.push_back(nal.type());
            switch (nal.type()) {
            case 7:
                sequenceSets++;
                EXPECT_EQ(nal.field("profile_idc"), 66);
                EXPECT_EQ(nal.field("level_idc"), expectedLevel(program));
                EXPECT_EQ(nal.field("vui_parameters_present_flag"), 0);
                // Stored minus one: 720 wide is 45 macroblocks, written as 44.
                EXPECT_EQ(nal.field("pic_width_in_mbs_minus1"), program.width / 16 - 1);
                EXPECT_EQ(nal.field("pic_height_in_map_units_minus1"), program.height / 16 - 1);
                EXPECT_EQ(nal.field("frame_cropping_flag"), 0);
                break;
            case 8:
                EXPECT_EQ(nal.field("entropy_coding_mode_flag"), 0);
                // ASSERT stops the test before either field is dereferenced when one is absent.
                ASSERT_TRUE(nal.field("pic_parameter_set_id") && nal.field("pic_init_qp_minus26"));
                initialQp[*nal.field("pic_parameter_set_id")] = 26 + *nal.field("pic_init_qp_minus26");
                break;
            case 1:
            case 5: {
                ASSERT_TRUE(nal.field("pic_parameter_set_id") && nal.field("slice_qp_delta"));
                // A slice whose picture set has not appeared yet fails here.
                ASSERT_EQ(initialQp.count(*nal.field("pic_parameter_set_id")), 1u);
                // The slice QP is 26 + pic_init_qp_minus26 + slice_qp_delta; for example 0 and 1
                // give 27.
                EXPECT_EQ(initialQp[*nal.field("pic_parameter_set_id")] + *nal.field("slice_qp_delta"), 27);
                break;
            }
            default:
                // Any other unit type, such as SEI, fails the packet.
                ADD_FAILURE() << "unexpected NAL unit type " << nal.type();
            }
        }
        const std::vector<int> expected = isIdrFrame(k) ? std::vector<int>{7, 8, 5} : std::vector<int>{1};
        EXPECT_EQ(types, expected);
    }
    // One sequence set for each IDR frame, 0 and 30.
    EXPECT_EQ(sequenceSets, 2);
}

TEST_P(ClipStream, FfmpegDecodesEveryFrameWithoutError)
{
    const ProcessResult &ffmpeg = encoded.decodeWithFfmpeg();
    EXPECT_EQ(ffmpeg.status, 0) << ffmpeg.err;
    EXPECT_EQ(ffmpeg.err, "");
    // A full-size output file means ffmpeg wrote all 31 pictures.
    EXPECT_EQ(fileSize(encoded.decoded), geometry.frameBytes() * kClipFrames);
}

TEST_P(ClipStream, QualityMatchesX264WithTheSameSettings)
{
    ASSERT_EQ(encoded.decodeWithFfmpeg().status, 0) << encoded.decodeWithFfmpeg().err;
    ASSERT_EQ(fileSize(encoded.decoded), geometry.frameBytes() * kClipFrames);
    const double ours = psnrAgainstClip(geometry, encoded.decoded);
    EXPECT_GE(ours, kSourcePsnrFloor);

    TempDir dir;
    // x264 encodes the same NV12 clip and ffmpeg decodes both streams, so the decoder plays no
    // part in the gap.
    const ProcessResult x264 = encodeWithX264(testClip(geometry), geometry, dir.path("x264.264"));
    ASSERT_EQ(x264.status, 0) << x264.err;
    const ProcessResult decoded = kFfmpegDecoder.decode(dir.path("x264.264"), dir.path("x264.yuv"));
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    ASSERT_EQ(fileSize(dir.path("x264.yuv")), geometry.frameBytes() * kClipFrames);
    const double reference = psnrAgainstClip(geometry, dir.path("x264.yuv"));
    EXPECT_NEAR(ours, reference, kX264PsnrTolerance) << "tarnwick " << ours << " dB, x264 " << reference << " dB";
}

TEST_P(ClipStream, SameClipGivesSameBytesAloneAndBesideAnotherRun)
{
    const std::string first = slurp(encoded.stream);
    ASSERT_FALSE(first.empty());
    // The clip's run and its twin ran side by side (test_clip.h).
    const ClipRun &made = clipRun(program);
    EXPECT_EQ(made.twinStatus, 0);
    // EXPECT_TRUE on the comparison keeps two whole streams out of the failure message.
    EXPECT_TRUE(slurp(made.twinStream) == first) << "a run beside another differs";

    TempDir dir;
    // A third run, made alone, must match as well.
    EncodeRun again = runEncode(program, testClip(geometry), dir.path("again.264"), std::to_string(kClipFrames));
    EXPECT_EQ(again.process.status, 0) << again.process.out;
    EXPECT_TRUE(slurp(dir.path("again.264")) == first) << "a run alone differs";
}

INSTANTIATE_TEST_SUITE_P(Programs, ClipStream, ::testing::Values(kTarnwick, kTarnwickHd), CaseName());

// Another decoder gives the very pictures that ffmpeg gives.
class DecoderAgreement : public ::testing::TestWithParam<std::tuple<Program, const Decoder *>> {};

TEST_P(DecoderAgreement, DecodesTheSamePicturesAsFfmpeg)
{
    // Parameters pair each program with each decoder other than ffmpeg.
    const auto &[program, decoder] = GetParam();
    // In these cases only the GStreamer decoder can be missing; the other one always reports
    // available.
    if (!decoder->available()) {
        GTEST_SKIP() << decoder->name << " is not installed (gstreamer1.0-tools, gstreamer1.0-plugins-bad)";
    }
    const Geometry geometry = geometryOf(program);
    ClipEncode &encoded = clipEncode(program);
    // ffmpeg's pictures are the reference, so its decode must succeed and be complete before
    // comparing.
    ASSERT_EQ(encoded.decodeWithFfmpeg().status, 0) << encoded.decodeWithFfmpeg().err;
    ASSERT_EQ(fileSize(encoded.decoded), geometry.frameBytes() * kClipFrames);

    TempDir dir;
    const ProcessResult decoded = decoder->decode(encoded.stream, dir.path("pictures.yuv"));
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    ASSERT_EQ(fileSize(dir.path("pictures.yuv")), fileSize(encoded.decoded));
    for (size_t k = 0; k < (size_t)kClipFrames; k++) {
        // Byte-for-byte equality: H.264 decoding is exact, so conforming decoders give identical
        // pictures.
        EXPECT_TRUE(readFrame(dir.path("pictures.yuv"), geometry, k) == readFrame(encoded.decoded, geometry, k))
            << "picture " << k << " differs";
    }
}

INSTANTIATE_TEST_SUITE_P(Decoders, DecoderAgreement,
                         ::testing::Combine(::testing::Values(kTarnwick, kTarnwickHd),
                                            ::testing::Values(&kOpenH264Decoder, &kGStreamerDecoder)),
                         CaseName());

// Runs on inputs and arguments other than the plain clip.
class EncodeRuns : public ::testing::TestWithParam<Program> {
protected:
    const Program &program = GetParam();
    const Geometry geometry = geometryOf(program);
    TempDir dir;
    const std::string out = dir.path("out.264");

    // The console behind the set-up is the frame reports of as many frames as pictures are expected,
    // then the release line; the output holds those pictures.
    void expectEncoded(const EncodeRun &run, const std::vector<std::string> &expectedPictures)
    {
        ASSERT_TRUE(run.setUp);
        EXPECT_EQ(run.process.status, 0);
        EXPECT_EQ(run.frames.size(), expectedPictures.size());
        for (const FrameReport &frame : run.frames) {
            EXPECT_EQ(frame.type, 'P');
            EXPECT_EQ(frame.jpegSize, 0);
        }
        EXPECT_EQ(run.afterFrames, kReleaseLine);
        expectPictures(run, expectedPictures);
    }

    // The output holds the frames the console reported, each the expected picture.
    void expectPictures(const EncodeRun &run, const std::vector<std::string> &expectedPictures)
    {
        ASSERT_TRUE(std::filesystem::is_regular_file(out));
        EXPECT_EQ((long long)fileSize(out), run.reportedBytes());
        // With no pictures expected, only the file's existence and size are checked, and ffmpeg is
        // not run.
        if (expectedPictures.empty()) {
            return;
        }
        const ProcessResult decoded = kFfmpegDecoder.decode(out, dir.path("decoded.yuv"));
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        // The decoded file must hold exactly as many pictures as expected before they are compared
        // by index.
        ASSERT_EQ(fileSize(dir.path("decoded.yuv")), geometry.frameBytes() * expectedPictures.size());
        for (size_t k = 0; k < expectedPictures.size(); k++) {
            // Similarity rather than equality, since the expected pictures are the uncompressed
            // sources.
            EXPECT_GE(lumaPsnr(geometry, readFrame(dir.path("decoded.yuv"), geometry, k), expectedPictures[k]),
                      kResemblesFloor)
                << "picture " << k;
        }
    }
};

// The count is parsed as atoi does: leading blanks and a sign are taken, digits stop at the first
// other character, and a negative or non-numeric count encodes no frame.
TEST_P(EncodeRuns, FrameCountReadsLikeAtoi)
{
    struct Case {
        const char *argument;
        size_t frames;
    };
    const Case cases[] = {{"0", 0},  {"-1", 0},   {"-99999999999", 0}, {"abc", 0}, {"", 0},
                          {"2x", 2}, {"1frames", 1}, {"  2", 2},       {"+2", 2},  {" \t+1z", 1}};
    const std::string &clip = testClip(geometry);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("frame count \"") + c.argument + "\"");
        // Old content would break the size check against the reported bytes unless the run
        // replaces it.
        spit(out, "left from an earlier run");
        std::vector<std::string> pictures;
        for (size_t k = 0; k < c.frames; k++) {
            // Frame k of the clip is the picture expected at pass k.
            pictures.push_back(readFrame(clip, geometry, k));
        }
        expectEncoded(runEncode(program, clip, out, c.argument), pictures);
    }
}

// Each pass reads up to one frame into a buffer that keeps what earlier passes left; the test
// rebuilds that buffer to know each expected picture.
TEST_P(EncodeRuns, InputShorterThanTheCountEncodesWhatTheBufferHolds)
{
    struct Case {
        const char *label;
        size_t wholeFrames;
        size_t extraEighths; // of a frame, behind the whole frames
        size_t count;
    };
    const Case cases[] = {
        {"more frames asked than the file holds", 3, 0, 5},
        {"whole frames and a quarter of one more", 2, 2, 4},
        {"less than one frame", 0, 3, 2},
        {"empty input", 0, 0, 2},
    };
    const std::string &clip = testClip(geometry);
    const size_t frameBytes = geometry.frameBytes();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string input;
        for (size_t k = 0; k < c.wholeFrames; k++) {
            input += readFrame(clip, geometry, k);
        }
        // A quarter frame is 2 eighths: frameBytes * 2 / 8 bytes of the next clip frame; 0 eighths
        // adds nothing.
        input += readFrame(clip, geometry, c.wholeFrames).substr(0, frameBytes * c.extraEighths / 8);
        spit(dir.path("in.nv12"), input);

        // The input buffer starts as the ramp 0, 1, ..., 255, 0, ...; each pass reads over its front.
        std::string buffer(frameBytes, '\0');
        for (size_t k = 0; k < frameBytes; k++) {
            buffer[k] = (char)(k % 256);
        }
        std::vector<std::string> pictures;
        size_t consumed = 0;
        for (size_t pass = 0; pass < c.count; pass++) {
            // With 2 whole frames and a quarter, pass 2 lays a quarter frame over the tail of
            // frame 1, and pass 3 delivers nothing and repeats pass 2's picture.
            const size_t delivered = std::min(frameBytes, input.size() - consumed);
            buffer.replace(0, delivered, input, consumed, delivered);
            consumed += delivered;
            pictures.push_back(buffer);
        }
        expectEncoded(runEncode(program, dir.path("in.nv12"), out, std::to_string(c.count)), pictures);
    }
}

// A missing input must leave no output at all, while a directory input, which fails only on
// reading, must leave an empty output file.
TEST_P(EncodeRuns, FilesThatCannotBeOpenedOrReadEndTheRunWithStatusOne)
{
    enum class Failure { OpenInput, ReadInput, OpenOutput };
    enum class Output { Absent, Empty, Directory };
    struct Case {
        const char *label;
        const char *input;  // in the scratch directory; null for the clip
        const char *output; // in the scratch directory
        Failure failure;
        Output left;
    };
    const Case cases[] = {
        {"missing input", "absent.nv12", "out.264", Failure::OpenInput, Output::Absent},
        {"input is a directory", "folder", "out.264", Failure::ReadInput, Output::Empty},
        {"output in a missing directory", nullptr, "absent/out.264", Failure::OpenOutput, Output::Absent},
        {"output is a directory", nullptr, "folder", Failure::OpenOutput, Output::Directory},
    };
    // folder serves both as the directory input and as the directory output.
    std::filesystem::create_directory(dir.path("folder"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string input = c.input != nullptr ? dir.path(c.input) : testClip(geometry);
        const std::string output = dir.path(c.output);
        // Removed before each case so an Absent check cannot see a file from the case before.
        std::filesystem::remove(dir.path("out.264"));
        EncodeRun run = runEncode(program, input, output, "3");
        ASSERT_TRUE(run.setUp);
        EXPECT_EQ(run.process.status, 1);
        EXPECT_TRUE(run.frames.empty());
        switch (c.failure) {
        case Failure::OpenInput:
            EXPECT_EQ(run.afterFrames, "Error open input file " + input + "\r\n" + kReleaseLine);
            break;
        case Failure::ReadInput:
            // A directory opens as input but fails on the first read, after the first frame's
            // line.
            EXPECT_EQ(run.afterFrames, "Encode frame 0!\r\nError read input file " + input + "\r\n" + kReleaseLine);
            break;
        case Failure::OpenOutput:
            EXPECT_EQ(run.afterFrames, "Error open output file " + output + "\r\n" + kReleaseLine);
            break;
        }
        switch (c.left) {
        case Output::Absent:
            EXPECT_FALSE(std::filesystem::exists(output));
            break;
        case Output::Empty:
            EXPECT_TRUE(std::filesystem::is_regular_file(output));
            EXPECT_EQ(fileSize(output), 0u);
            break;
        case Output::Directory:
            EXPECT_TRUE(std::filesystem::is_directory(output));
            break;
        }
    }
}

// /dev/full fails every write, so the run must report the failure once and exit with 1.
TEST_P(EncodeRuns, OutputThatCannotBeWrittenIsReportedOnceWithStatusOne)
{
    const std::string failure = "Error write output file /dev/full\r\n";
    EncodeRun run = runEncode(program, testClip(geometry), "/dev/full", "3");
    ASSERT_TRUE(run.setUp);
    EXPECT_EQ(run.process.status, 1);
    // The failure shows in the pass whose bytes did not go out, or when the file is closed after the last.
    ASSERT_LE(run.frames.size(), 3u);
    // With fewer than 3 reports the failing pass printed its frame line: after 2 reports,
    // afterFrames is Encode frame 2! and then the failure line.
    const std::string pass = run.frames.size() < 3 ? "Encode frame " + std::to_string(run.frames.size()) + "!\r\n" : "";
    EXPECT_EQ(run.afterFrames, pass + failure + kReleaseLine);
    size_t seen = 0;
    // Counts every occurrence of the failure line in the whole console.
    for (size_t at = run.process.out.find(failure); at != std::string::npos; at = run.process.out.find(failure, at + 1)) {
        seen++;
    }
    EXPECT_EQ(seen, 1u);
}

// Every path that reaches the input file, by spelling, symbolic link or hard link, must be refused
// as output.
TEST_P(EncodeRuns, OutputNamingTheInputIsRefusedAndTheInputKept)
{
    struct Case {
        const char *label;
        const char *input;  // in the scratch directory
        const char *output; // in the scratch directory
    };
    const Case cases[] = {
        {"the same path", "in.nv12", "in.nv12"},
        {"a ./ spelling", "in.nv12", "./in.nv12"},
        {"a dir/../ spelling", "in.nv12", "folder/../in.nv12"},
        {"a symbolic link to the input", "in.nv12", "link.nv12"},
        {"the input through a symbolic link", "link.nv12", "in.nv12"},
        {"a hard link to the input", "in.nv12", "hard.nv12"},
    };
    const std::string &clip = testClip(geometry);
    const std::string input = readFrame(clip, geometry, 0) + readFrame(clip, geometry, 1) + readFrame(clip, geometry, 2);
    std::filesystem::create_directory(dir.path("folder"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Files and links are rebuilt for each case, so a case that damaged the input cannot leak
        // into the next.
        std::filesystem::remove(dir.path("in.nv12"));
        std::filesystem::remove(dir.path("link.nv12"));
        std::filesystem::remove(dir.path("hard.nv12"));
        spit(dir.path("in.nv12"), input);
        // The symbolic link's target is relative to the scratch directory it lives in.
        std::filesystem::create_symlink("in.nv12", dir.path("link.nv12"));
        std::filesystem::create_hard_link(dir.path("in.nv12"), dir.path("hard.nv12"));
        const std::string output = dir.path(c.output);
        EncodeRun run = runEncode(program, dir.path(c.input), output, "3");
        ASSERT_TRUE(run.setUp);
        EXPECT_EQ(run.process.status, 1);
        EXPECT_TRUE(run.frames.empty());
        EXPECT_EQ(run.afterFrames, "Error open output file " + output + "\r\n" + kReleaseLine);
        // The message, not the contents, reports a changed input.
        EXPECT_TRUE(slurp(dir.path("in.nv12")) == input) << "the input was changed";
    }
}

TEST_P(EncodeRuns, NullDeviceServesAsInputAndOutputAtOnce)
{
    // Though both arguments name one path, the run is not refused: two frames are reported and the
    // status is 0.
    EncodeRun run = runEncode(program, "/dev/null", "/dev/null", "2");
    ASSERT_TRUE(run.setUp);
    EXPECT_EQ(run.process.status, 0);
    EXPECT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.afterFrames, kReleaseLine);
}

// Random 0 and 255 bytes: about 1.2 bytes of code per pixel at QP 27, more than the output buffer of
// one byte per pixel holds (uniform random bytes still fit).
std::string saltAndPepper(size_t bytes)
{
    // Fixed seed, so every run feeds the encoder the same noise.
    std::mt19937 bits(20240611u);
    std::string frame(bytes, '\0');
    for (char &byte : frame) {
        // The lowest bit of each draw chooses 255 or 0.
        byte = (bits() & 1u) != 0 ? '\xff' : '\0';
    }
    return frame;
}

TEST_P(EncodeRuns, FrameWhoseCodeOverrunsTheOutputBufferEndsTheRunWithStatusOne)
{
    struct Case {
        const char *label;
        size_t clipFramesBefore;
    };
    // Noise as the first frame, or as the second after a clip frame that fits.
    const Case cases[] = {{"first frame", 0}, {"after a frame that fits", 1}};
    const std::string &clip = testClip(geometry);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string input;
        std::vector<std::string> pictures;
        for (size_t k = 0; k < c.clipFramesBefore; k++) {
            pictures.push_back(readFrame(clip, geometry, k));
            input += pictures.back();
        }
        input += saltAndPepper(geometry.frameBytes());
        spit(dir.path("in.nv12"), input);
        const EncodeRun run = runEncode(program, dir.path("in.nv12"), out, std::to_string(c.clipFramesBefore + 1));
        ASSERT_TRUE(run.setUp);
        EXPECT_EQ(run.process.status, 1);
        EXPECT_EQ(run.frames.size(), c.clipFramesBefore);
        // The failing pass prints its frame line, then the process error, which ends in a bare
        // newline.
        EXPECT_EQ(run.afterFrames, "Encode frame " + std::to_string(c.clipFramesBefore) +
                                       "!\r\nVIDENC1_process failed, status = 0xffffffff, ext error = 0x8400\n" +
                                       kReleaseLine);
        // The frames before are in the output, and nothing of the one that did not fit.
        expectPictures(run, pictures);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, EncodeRuns, ::testing::Values(kTarnwick, kTarnwickHd), CaseName());

} // namespace
