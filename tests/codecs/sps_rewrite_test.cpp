// The sequence parameter set rewrite: x264's SPS read into its fields and written back without
// VUI. ffmpeg must read the same fields from both and decode the same pictures.
#include "case_name.h"
#include "ffmpeg_decode.h"
#include "h264enc_harness.h"
#include "header_trace.h"
#include "sps_rewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using h264test::driverCreateParams;
using h264test::driverDynamicParams;
using h264test::Encoder;
using kv::h264enc::SpsFields;

namespace {

using Bytes = std::vector<std::uint8_t>;

// NAL units of a byte stream, each without its start code.
std::vector<Bytes> splitUnits(const Bytes &stream)
{
    const auto codes = h264test::findStartCodes(stream);
    std::vector<Bytes> units;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::size_t begin = codes[i].offset + 3;
        const std::size_t end = i + 1 < codes.size() ? codes[i + 1].offset - (codes[i + 1].fourBytes ? 1 : 0)
                                                     : stream.size();
        units.emplace_back(stream.begin() + static_cast<long>(begin), stream.begin() + static_cast<long>(end));
    }
    return units;
}

Bytes joinUnits(const std::vector<Bytes> &units)
{
    Bytes stream;
    for (const Bytes &unit : units) {
        stream.insert(stream.end(), {0, 0, 0, 1});
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    return stream;
}

Bytes rewritten(const Bytes &sps, std::int32_t level)
{
    SpsFields fields;
    EXPECT_TRUE(kv::h264enc::parseSps(sps.data(), sps.size(), fields));
    kv::h264enc::setSpsLevel(fields, level);
    Bytes out(512);
    out.resize(kv::h264enc::writeSps(fields, out.data(), out.size()));
    EXPECT_FALSE(out.empty());
    return out;
}

bool isVuiElement(const std::string &name)
{
    static const std::vector<std::string> vui{"aspect_ratio", "overscan", "video_", "colour", "matrix", "transfer",
                                              "chroma_loc", "timing", "num_units", "time_scale", "fixed_frame",
                                              "hrd", "pic_struct", "bitstream_restriction", "motion_vectors",
                                              "max_bytes", "max_bits", "log2_max_mv", "max_num_reorder",
                                              "max_dec_frame", "rbsp_", "video_signal", "vui_parameters"};
    for (const auto &prefix : vui) {
        if (name.find(prefix) != std::string::npos) {
            return true;
        }
    }
    return false;
}

struct RewriteCase {
    std::string name;
    XDAS_Int32 width, height;
    std::function<void(IH264VENC_Params &)> create;
};

void PrintTo(const RewriteCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpsRewrite : public testing::TestWithParam<RewriteCase> {};

// Streams with x264's SPS (VUI included) and with the rewritten one decode to the same pictures.
TEST_P(SpsRewrite, FfmpegReadsTheSameFieldsAndDecodesTheSamePictures)
{
    const RewriteCase &c = GetParam();
    IH264VENC_Params params = driverCreateParams(c.width, c.height);
    params.videncParams.encodingPreset = XDM_USER_DEFINED;
    params.enableVUIparams = 1;
    c.create(params);
    auto encoder = Encoder::create(params.videncParams);
    ASSERT_TRUE(encoder);
    IH264VENC_DynamicParams dyn = driverDynamicParams(c.width, c.height);
    dyn.videncDynamicParams.captureWidth = 0;
    ASSERT_EQ(encoder->setParams(dyn), XDM_EOK);
    const XDAS_Int32 pitch = (c.width + 15) / 16 * 16;
    const Bytes original = h264test::encodeFrames(*encoder, c.width, c.height, pitch, 4).bytes;

    std::vector<Bytes> units = splitUnits(original);
    ASSERT_GE(units.size(), 3u);
    ASSERT_EQ(units[0][0] & 0x1f, 7);
    SpsFields before;
    ASSERT_TRUE(kv::h264enc::parseSps(units[0].data(), units[0].size(), before));
    EXPECT_TRUE(before.vuiPresent) << "x264 writes a VUI";
    units[0] = rewritten(units[0], static_cast<std::int32_t>(before.levelIdc));

    SpsFields after;
    ASSERT_TRUE(kv::h264enc::parseSps(units[0].data(), units[0].size(), after));
    EXPECT_FALSE(after.vuiPresent);
    after.vuiPresent = true;
    EXPECT_TRUE(before == after) << "every other field read back unchanged";

    const Bytes rewrittenStream = joinUnits(units);
    const auto tracedOriginal = traceStream(original);
    const auto tracedRewritten = traceStream(rewrittenStream);
    ASSERT_FALSE(tracedOriginal.packets.empty());
    ASSERT_FALSE(tracedRewritten.packets.empty());
    const auto &spsOriginal = tracedOriginal.packets[0].nals[0];
    const auto &spsRewritten = tracedRewritten.packets[0].nals[0];
    EXPECT_EQ(spsRewritten.field("vui_parameters_present_flag"), 0);
    for (const auto &[name, value] : spsOriginal.fields) {
        if (!isVuiElement(name)) {
            EXPECT_EQ(spsRewritten.field(name), value) << name;
        }
    }

    const auto decodedOriginal = decodeStream(original);
    const auto decodedRewritten = decodeStream(rewrittenStream);
    EXPECT_EQ(decodedRewritten.errors, "");
    EXPECT_EQ(decodedRewritten.status, 0);
    EXPECT_EQ(decodedRewritten.frames.size(), static_cast<std::size_t>(c.width) * c.height * 3 / 2 * 4);
    EXPECT_TRUE(decodedOriginal.frames == decodedRewritten.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpsRewrite,
    testing::Values(RewriteCase{"baseline", 320, 240, [](IH264VENC_Params &) {}},
                    RewriteCase{"baseline_cropped", 200, 120, [](IH264VENC_Params &) {}},
                    RewriteCase{"main_cabac", 320, 240,
                                [](IH264VENC_Params &p) {
                                    p.profileIdc = 77;
                                    p.entropyMode = 1;
                                }},
                    RewriteCase{"high_scaling_lists", 320, 240,
                                [](IH264VENC_Params &p) {
                                    p.profileIdc = 100;
                                    p.transform8x8FlagInterFrame = 1;
                                    p.seqScalingFlag = 1;
                                }}),
    CaseName());

struct LevelCase {
    std::int32_t profile, level;
    long long levelIdc, constraintSet3;
};

// The level as ffmpeg reads it, 1b included: Baseline and Main signal it with constraint_set3_flag.
// x264 signals the lowest profile its tools need, so Main takes CABAC and High the 8x8 transform.
TEST(SpsLevel, LevelIsWrittenAsTheProfileSignalsIt)
{
    for (const LevelCase c : {LevelCase{66, 40, 40, 0}, LevelCase{66, 9, 11, 1}, LevelCase{66, 11, 11, 0},
                              LevelCase{77, 9, 11, 1}, LevelCase{100, 9, 9, 0}, LevelCase{100, 50, 50, 0}}) {
        IH264VENC_Params params = driverCreateParams(320, 240);
        params.profileIdc = c.profile;
        params.entropyMode = c.profile == 66 ? 0 : 1;
        params.transform8x8FlagInterFrame = c.profile == 100 ? 1 : 0;
        auto encoder = Encoder::create(params.videncParams);
        ASSERT_TRUE(encoder);
        ASSERT_EQ(encoder->setParams(driverDynamicParams(320, 240)), XDM_EOK);
        std::vector<Bytes> units = splitUnits(h264test::encodeFrames(*encoder, 320, 240, 320, 1).bytes);
        ASSERT_EQ(units[0][0] & 0x1f, 7);
        units[0] = rewritten(units[0], c.level);
        const auto traced = traceStream(joinUnits(units));
        ASSERT_FALSE(traced.packets.empty()) << traced.log;
        const auto &sps = traced.packets[0].nals[0];
        EXPECT_EQ(sps.field("profile_idc"), c.profile);
        EXPECT_EQ(sps.field("level_idc"), c.levelIdc) << "level " << c.level;
        EXPECT_EQ(sps.field("constraint_set3_flag"), c.constraintSet3) << "level " << c.level;
    }
}

TEST(SpsParse, RefusesWhatIsNoSequenceParameterSet)
{
    SpsFields fields;
    const Bytes pps{0x68, 0xCE, 0x38, 0x80};
    EXPECT_FALSE(kv::h264enc::parseSps(pps.data(), pps.size(), fields));
    const Bytes truncated{0x67, 0x42, 0xC0};
    EXPECT_FALSE(kv::h264enc::parseSps(truncated.data(), truncated.size(), fields));
}

TEST(SpsWrite, ReportsNoRoomAndStaysInsideTheBuffer)
{
    auto encoder = Encoder::create(driverCreateParams(320, 240).videncParams);
    ASSERT_TRUE(encoder);
    ASSERT_EQ(encoder->setParams(driverDynamicParams(320, 240)), XDM_EOK);
    const std::vector<Bytes> units = splitUnits(h264test::encodeFrames(*encoder, 320, 240, 320, 1).bytes);
    SpsFields fields;
    ASSERT_TRUE(kv::h264enc::parseSps(units[0].data(), units[0].size(), fields));
    Bytes out(units[0].size() + 8, 0xA5);
    const std::size_t needed = kv::h264enc::writeSps(fields, out.data(), out.size());
    ASSERT_EQ(needed, units[0].size()) << "the codec's own SPS is already without VUI";
    std::fill(out.begin(), out.end(), 0xA5);
    EXPECT_EQ(kv::h264enc::writeSps(fields, out.data(), needed - 1), 0u);
    EXPECT_EQ(out[needed - 1], 0xA5);
}

} // namespace
