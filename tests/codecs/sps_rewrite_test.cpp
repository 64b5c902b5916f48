// The sequence parameter set rewrite: x264's SPS read into its fields and written back without
// VUI. ffmpeg must read the same fields from both and decode the same pictures.
#include "case_name.h"
#include "ffmpeg_decode.h"
#include "h264enc_harness.h"
#include "header_trace.h"
#include "sps_rewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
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
    void (*create)(IH264VENC_Params &);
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

struct SpsLevelCase {
    std::int32_t profile, level;
    long long levelIdc, constraintSet3;
};

// The level as ffmpeg reads it, 1b included: Baseline and Main signal it with constraint_set3_flag.
// x264 signals the lowest profile its tools need, so Main takes CABAC and High the 8x8 transform.
TEST(SpsLevel, LevelIsWrittenAsTheProfileSignalsIt)
{
    for (const SpsLevelCase c : {SpsLevelCase{66, 40, 40, 0}, SpsLevelCase{66, 9, 11, 1}, SpsLevelCase{66, 11, 11, 0},
                                 SpsLevelCase{77, 9, 11, 1}, SpsLevelCase{100, 9, 9, 0},
                                 SpsLevelCase{100, 50, 50, 0}}) {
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

// Writes syntax elements bit by bit, independently of the codec's bit writer, and makes a NAL unit
// of them: header byte, the elements, the stop bit, emulation prevention.
class SyntaxWriter {
public:
    SyntaxWriter &u(int count, std::uint32_t value)
    {
        for (int i = count - 1; i >= 0; --i) {
            bits_.push_back(((value >> i) & 1u) != 0);
        }
        return *this;
    }
    SyntaxWriter &flag(bool value) { return u(1, value ? 1u : 0u); }
    // codeNum + 1 in binary, behind as many zeros as it has bits after its leading one.
    SyntaxWriter &ue(std::uint32_t value)
    {
        const std::uint64_t code = std::uint64_t{value} + 1;
        int width = 1;
        while ((code >> width) != 0) {
            ++width;
        }
        for (int i = 0; i < width - 1; ++i) {
            bits_.push_back(false);
        }
        for (int i = width - 1; i >= 0; --i) {
            bits_.push_back(((code >> i) & 1u) != 0);
        }
        return *this;
    }
    // Positive v as 2v - 1, the rest as -2v.
    SyntaxWriter &se(std::int32_t value)
    {
        const std::int64_t v = value;
        return ue(static_cast<std::uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
    }
    SyntaxWriter &deltas(const std::vector<int> &values)
    {
        for (const int delta : values) {
            se(delta);
        }
        return *this;
    }

    Bytes nal(std::uint8_t header) const
    {
        std::vector<bool> bits = bits_;
        bits.push_back(true);
        while (bits.size() % 8 != 0) {
            bits.push_back(false);
        }
        Bytes out{header};
        int zeros = 0;
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            std::uint8_t byte = 0;
            for (std::size_t b = 0; b < 8; ++b) {
                byte = static_cast<std::uint8_t>(byte << 1 | (bits[i + b] ? 1 : 0));
            }
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<bool> bits_;
};

constexpr std::uint8_t kSpsHeader = 0x67;

SpsFields::ScalingList scalingList(const std::vector<int> &deltas)
{
    SpsFields::ScalingList list;
    list.present = true;
    for (const int delta : deltas) {
        list.deltas[list.count++] = static_cast<std::int8_t>(delta);
    }
    return list;
}

// Deltas that keep every scale above zero: -2, -1, 0, 1, 2, ... from the start value 8.
std::vector<int> steadyDeltas(int count)
{
    std::vector<int> deltas;
    for (int j = 0; j < count; ++j) {
        deltas.push_back(j % 5 - 2);
    }
    return deltas;
}

// A 4x4 list written whole, the default-matrix list (a first delta to scale 0) and an 8x8 list that
// ends at its eleventh delta, where the scale reaches 0.
const std::vector<int> kWholeList = {2, -1, 0, 3, 1, 1, -2, 0, 4, -3, 2, 1, 0, 0, 1, 5};
const std::vector<int> kDefaultList = {-8};
const std::vector<int> kEndsAtEleven = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -18};

// A VUI with an aspect ratio and timing, which the rewrite drops.
void writeVui(SyntaxWriter &w)
{
    w.flag(true).flag(true).u(8, 1);           // vui present, aspect_ratio_info_present, aspect_ratio_idc
    w.flag(false).flag(false).flag(false);     // overscan, video signal type, chroma location
    w.flag(true).u(32, 1).u(32, 50).flag(true); // timing: num_units_in_tick, time_scale, fixed rate
    w.flag(false).flag(false).flag(false).flag(false); // NAL HRD, VCL HRD, pic_struct, restrictions
}

// A High profile SPS up to the VUI flag with the given chroma format, scaling matrix present: list 0
// as given, list 2 the default matrix, list 6 ending early, POC type 0, 20x15 macroblocks.
void highProfileElements(SyntaxWriter &w, std::uint32_t chromaFormat, const std::vector<int> &list0)
{
    w.u(8, 100).u(8, 0).u(8, 30).ue(0);      // profile, constraints, level, sps id
    w.ue(chromaFormat).ue(0).ue(0).flag(false); // bit depths 8, no bypass
    w.flag(true);                             // seq_scaling_matrix_present_flag
    w.flag(true).deltas(list0).flag(false).flag(true).deltas(kDefaultList);
    w.flag(false).flag(false).flag(false).flag(true).deltas(kEndsAtEleven).flag(false);
    w.ue(0).ue(0).ue(2);                      // log2_max_frame_num - 4, POC type 0, log2 lsb - 4
    w.ue(1).flag(false).ue(19).ue(14);        // references, gaps, 20x15 macroblocks
    w.flag(true).flag(true).flag(false);      // frames only, direct 8x8, no cropping
}

// A Baseline SPS up to the VUI flag with the given POC type; type 1 with the given cycle of
// offsets. Field pictures with MBAFF, and cropping.
void baselineElements(SyntaxWriter &w, std::uint32_t pocType, const std::vector<int> &cycle)
{
    w.u(8, 66).u(8, 0xC0).u(8, 30).ue(0);
    w.ue(0).ue(pocType);
    if (pocType == 1) {
        w.flag(false).se(-3).se(2); // offsets for non-reference pictures and bottom fields
        w.ue(static_cast<std::uint32_t>(cycle.size())).deltas(cycle);
    }
    w.ue(1).flag(false).ue(19).ue(14);
    w.flag(false).flag(true).flag(true).flag(true); // fields, MBAFF, direct 8x8, cropping
    w.ue(0).ue(4).ue(0).ue(2);
}

struct HandBuiltCase {
    const char *name;
    void (*elements)(SyntaxWriter &); // up to the VUI flag
    SpsFields (*fields)();            // what parseSps must read; null: a refusal
};

void PrintTo(const HandBuiltCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<int> withZeros(int first, int count)
{
    std::vector<int> deltas(static_cast<std::size_t>(count), 0);
    deltas[0] = first;
    return deltas;
}

// The last offset of the POC cycle is coded behind 29 zero bits: the unit needs emulation prevention
// (00 00 03 00 twice).
const std::vector<int> kPocCycle = {1, -2, 5, -268435456};

const HandBuiltCase kHandBuiltCases[] = {
    {"HighProfileScalingLists", [](SyntaxWriter &w) { highProfileElements(w, 1, kWholeList); },
     [] {
         SpsFields f;
         f.nalHeader = kSpsHeader;
         f.profileIdc = 100;
         f.levelIdc = 30;
         f.scalingMatrixPresent = true;
         f.scalingLists[0] = scalingList(kWholeList);
         f.scalingLists[2] = scalingList(kDefaultList);
         f.scalingLists[6] = scalingList(kEndsAtEleven);
         f.log2MaxPocLsbMinus4 = 2;
         f.maxNumRefFrames = 1;
         f.picWidthInMbsMinus1 = 19;
         f.picHeightInMapUnitsMinus1 = 14;
         f.direct8x8Inference = true;
         return f;
     }},
    {"High444TwelveLists",
     [](SyntaxWriter &w) {
         w.u(8, 244).u(8, 0).u(8, 40).ue(0);
         w.ue(3).flag(false).ue(2).ue(2).flag(true); // 4:4:4 in one plane, bit depths 10, bypass
         w.flag(true);
         w.flag(false).flag(true).deltas(steadyDeltas(16));
         for (int i = 2; i < 9; ++i) {
             w.flag(false);
         }
         w.flag(true).deltas(steadyDeltas(64)).flag(false).flag(true).deltas(kDefaultList);
         w.ue(2).ue(2);                   // log2_max_frame_num - 4, POC type 2
         w.ue(1).flag(true).ue(10).ue(8); // references, gaps allowed, 11x9 macroblocks
         w.flag(true).flag(false).flag(false);
     },
     [] {
         SpsFields f;
         f.nalHeader = kSpsHeader;
         f.profileIdc = 244;
         f.levelIdc = 40;
         f.chromaFormatIdc = 3;
         f.bitDepthLumaMinus8 = 2;
         f.bitDepthChromaMinus8 = 2;
         f.qpprimeYZeroTransformBypass = true;
         f.scalingMatrixPresent = true;
         f.scalingLists[1] = scalingList(steadyDeltas(16));
         f.scalingLists[9] = scalingList(steadyDeltas(64));
         f.scalingLists[11] = scalingList(kDefaultList);
         f.log2MaxFrameNumMinus4 = 2;
         f.picOrderCntType = 2;
         f.maxNumRefFrames = 1;
         f.gapsInFrameNumAllowed = true;
         f.picWidthInMbsMinus1 = 10;
         f.picHeightInMapUnitsMinus1 = 8;
         return f;
     }},
    {"PictureOrderCountType1", [](SyntaxWriter &w) { baselineElements(w, 1, kPocCycle); },
     [] {
         SpsFields f;
         f.nalHeader = kSpsHeader;
         f.profileIdc = 66;
         f.constraintFlags = 0xC0;
         f.levelIdc = 30;
         f.picOrderCntType = 1;
         f.offsetForNonRefPic = -3;
         f.offsetForTopToBottomField = 2;
         f.refFramesInPocCycle = 4;
         f.offsetForRefFrame[0] = 1;
         f.offsetForRefFrame[1] = -2;
         f.offsetForRefFrame[2] = 5;
         f.offsetForRefFrame[3] = -268435456;
         f.maxNumRefFrames = 1;
         f.picWidthInMbsMinus1 = 19;
         f.picHeightInMapUnitsMinus1 = 14;
         f.frameMbsOnly = false;
         f.mbAdaptiveFrameField = true;
         f.direct8x8Inference = true;
         f.frameCropping = true;
         f.cropOffsets = {0, 4, 0, 2};
         return f;
     }},
    // Whole parameter sets that differ from the ones above in one element each.
    {"DeltaScaleBelowRange", [](SyntaxWriter &w) { highProfileElements(w, 1, withZeros(-129, 16)); }, nullptr},
    {"DeltaScaleAboveRange", [](SyntaxWriter &w) { highProfileElements(w, 1, withZeros(128, 16)); }, nullptr},
    {"ChromaFormat4", [](SyntaxWriter &w) { highProfileElements(w, 4, kWholeList); }, nullptr},
    {"PocCycleOf256", [](SyntaxWriter &w) { baselineElements(w, 1, std::vector<int>(256, 1)); }, nullptr},
    {"PocType3", [](SyntaxWriter &w) { baselineElements(w, 3, {}); }, nullptr},
};

Bytes handBuilt(const HandBuiltCase &c, bool vui)
{
    SyntaxWriter w;
    c.elements(w);
    if (vui) {
        writeVui(w);
    } else {
        w.flag(false);
    }
    return w.nal(kSpsHeader);
}

// ffmpeg's elements of a unit behind a start code, with a picture parameter set so it takes the
// stream for H.264; the VUI, its flag and the stop bit left out.
std::vector<TracedElement> elementsOutsideTheVui(const Bytes &sps)
{
    std::vector<TracedElement> elements = traceFirstUnit(joinUnits({sps, {0x68, 0xCE, 0x38, 0x80}}));
    std::erase_if(elements, [](const TracedElement &e) { return isVuiElement(e.name); });
    return elements;
}

class HandBuiltSps : public testing::TestWithParam<HandBuiltCase> {};

// Read into the hand-set fields and written back without the VUI: the very bits of the same SPS
// built without one, and what ffmpeg reads in it is what it reads in the original.
TEST_P(HandBuiltSps, IsReadIntoItsFieldsAndWrittenBackWithoutTheVui)
{
    const HandBuiltCase &c = GetParam();
    const Bytes original = handBuilt(c, true);
    SpsFields parsed;
    if (!c.fields) {
        EXPECT_FALSE(kv::h264enc::parseSps(original.data(), original.size(), parsed));
        return;
    }
    ASSERT_TRUE(kv::h264enc::parseSps(original.data(), original.size(), parsed));
    SpsFields expected = c.fields();
    expected.vuiPresent = true;
    EXPECT_TRUE(parsed == expected) << "fields read";

    Bytes rewritten(512);
    rewritten.resize(kv::h264enc::writeSps(parsed, rewritten.data(), rewritten.size()));
    EXPECT_EQ(rewritten, handBuilt(c, false));

    const auto originalElements = elementsOutsideTheVui(original);
    ASSERT_GT(originalElements.size(), 15u) << "ffmpeg did not read the hand-built SPS";
    EXPECT_TRUE(originalElements == elementsOutsideTheVui(rewritten));
}

INSTANTIATE_TEST_SUITE_P(Table, HandBuiltSps, testing::ValuesIn(kHandBuiltCases), CaseName());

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
