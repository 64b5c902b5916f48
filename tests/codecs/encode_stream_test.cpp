// Streams of "h264enc" as ffmpeg reads and decodes them: picture types and IDR period, parameter
// sets before IDR pictures only, no SEI, four-byte start codes, QPs, profile and level, pictures
// close to the input.
#include "case_name.h"
#include "ffmpeg_decode.h"
#include "h264enc_harness.h"
#include "header_trace.h"
#include "raw_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

using h264test::driverCreateParams;
using h264test::driverDynamicParams;
using h264test::Encoder;
using h264test::keep;
using h264test::keepDyn;

namespace {

// One encode scenario: the geometry and frame count, edits applied to the driver's creation and
// dynamic records, and the header values the traced stream must show.
struct StreamCase {
    std::string name;
    XDAS_Int32 width, height;
    // Number of pictures encoded, traced and decoded; every check expects exactly one access unit
    // per frame.
    int frames;
    std::function<void(IH264VENC_Params &)> create;
    std::function<void(IH264VENC_DynamicParams &)> dyn;
    // What the stream must show.
    int idrInterval;
    std::optional<long long> intraQp, interQp; // unset: a rate control chooses
    long long profile, level;
    long long entropy;     // entropy_coding_mode_flag
    long long deblockIdc;  // disable_deblocking_filter_idc
    bool vui;
};

void PrintTo(const StreamCase &c, std::ostream *os)
{
    *os << c.name;
}

// The slice's QP: 26 + pic_init_qp_minus26 of the picture parameter set + slice_qp_delta.
std::optional<long long> sliceQp(const TracedNal &pps, const TracedNal &slice)
{
    // Both values come from the trace. If either is missing, there is no QP and the caller's
    // comparison fails. For example, pic_init_qp_minus26 = 1 and slice_qp_delta = -4 give a QP of
    // 23.
    const auto initial = pps.field("pic_init_qp_minus26");
    const auto delta = slice.field("slice_qp_delta");
    if (!initial || !delta) {
        return std::nullopt;
    }
    return 26 + *initial + *delta;
}

XDAS_Int32 pitchOf(const IH264VENC_DynamicParams &dyn)
{
    const IVIDENC1_DynamicParams &v = dyn.videncDynamicParams;
    // The input line stride is the capture width, or the input width rounded up to a multiple of
    // 16 if that is larger; for example, width 200 with captureWidth 0 gives 208, and captureWidth
    // 400 at width 320 gives 400.
    return std::max(v.captureWidth, (v.inputWidth + 15) / 16 * 16);
}

class EncodedStreams : public testing::TestWithParam<StreamCase> {};

TEST_P(EncodedStreams, FfmpegReadsWhatTheRecordsAskFor)
{
    const StreamCase &c = GetParam();
    IH264VENC_Params params = driverCreateParams(c.width, c.height);
    c.create(params);
    // Creation uses the edited record, but encoding uses the dynamic record set next; both edits
    // must be applied before their own call.
    auto encoder = Encoder::create(params.videncParams);
    ASSERT_TRUE(encoder);
    IH264VENC_DynamicParams dyn = driverDynamicParams(c.width, c.height);
    c.dyn(dyn);
    ASSERT_EQ(encoder->setParams(dyn), XDM_EOK);
    // The same stride is used for the synthetic input and for the PSNR comparison, so the two read
    // the same pixels.
    const XDAS_Int32 pitch = pitchOf(dyn);
    const auto stream = h264test::encodeFrames(*encoder, c.width, c.height, pitch, c.frames);
    ASSERT_EQ(static_cast<int>(stream.results.size()), c.frames);

    // Reported types and sizes.
    std::size_t total = 0;
    for (int i = 0; i < c.frames; ++i) {
        const bool idr = i % c.idrInterval == 0;
        EXPECT_EQ(stream.results[i].encodedFrameType, idr ? IVIDEO_IDR_FRAME : IVIDEO_P_FRAME) << "frame " << i;
        total += static_cast<std::size_t>(stream.results[i].bytesGenerated);
    }
    // The per-frame byte counts must add up to the concatenated stream, so no frame's output is
    // lost or counted twice.
    EXPECT_EQ(total, stream.bytes.size());

    // Start codes: all four bytes long, the first at the start of the stream.
    const auto codes = h264test::findStartCodes(stream.bytes);
    ASSERT_FALSE(codes.empty());
    // An offset indexes the 00 00 01 part of a start code, and a four-byte code has one more zero
    // before it; a stream opening with 00 00 00 01 therefore has its first code at 1, with the NAL
    // header at offset + 3.
    EXPECT_EQ(codes.front().offset, 1u);
    for (const auto &code : codes) {
        EXPECT_TRUE(code.fourBytes) << "start code at " << code.offset;
    }

    // Syntax, per access unit.
    const auto traced = traceStream(stream.bytes);
    ASSERT_TRUE(traced.ok) << traced.error;
    ASSERT_EQ(static_cast<int>(traced.packets.size()), c.frames) << traced.log;
    std::size_t units = 0;
    // Kept across access units, because P access units carry no picture parameter set and their
    // slices use the one sent with the last IDR.
    std::optional<TracedNal> pps;
    for (int i = 0; i < c.frames; ++i) {
        const auto &au = traced.packets[i].nals;
        units += au.size();
        const bool idr = i % c.idrInterval == 0;
        std::vector<long long> types;
        for (const auto &nal : au) {
            types.push_back(nal.type());
        }
        // Type 7 is the sequence parameter set, 8 the picture parameter set, 5 an IDR slice and 1
        // a non-IDR slice; these exact lists mean one slice per picture and no other units.
        const std::vector<long long> expected = idr ? std::vector<long long>{7, 8, 5} : std::vector<long long>{1};
        EXPECT_EQ(types, expected) << "access unit " << i;
        for (const auto &nal : au) {
            if (nal.type() == 7) {
                EXPECT_EQ(nal.field("profile_idc"), c.profile);
                EXPECT_EQ(nal.field("level_idc"), c.level);
                EXPECT_EQ(nal.field("vui_parameters_present_flag"), c.vui ? 1 : 0);
                // Rounds up to whole macroblocks; for example, width 200 gives (215 / 16) - 1 =
                // 12, that is 13 macroblocks covering 208 columns.
                EXPECT_EQ(nal.field("pic_width_in_mbs_minus1"), (c.width + 15) / 16 - 1);
            } else if (nal.type() == 8) {
                pps = nal;
                EXPECT_EQ(nal.field("entropy_coding_mode_flag"), c.entropy);
            } else {
                // A slice before any picture parameter set would leave no initial QP to add its
                // delta to.
                ASSERT_TRUE(pps.has_value());
                EXPECT_EQ(nal.field("first_mb_in_slice"), 0);
                EXPECT_EQ(nal.field("disable_deblocking_filter_idc"), c.deblockIdc) << "access unit " << i;
                // IDR slices are checked against the intra QP and the rest against the inter QP;
                // an unset value skips the check, because the rate control picks the QP.
                const auto &qp = idr ? c.intraQp : c.interQp;
                if (qp.has_value()) {
                    EXPECT_EQ(sliceQp(*pps, nal), *qp) << "access unit " << i;
                }
            }
        }
    }
    // The trace drops units without a NAL header, such as SEI message names, so any SEI or a unit
    // without its own start code makes these counts differ.
    EXPECT_EQ(units, codes.size()) << "every NAL unit behind its own start code, no SEI";

    // Decoded pictures.
    const auto decoded = decodeStream(stream.bytes);
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.errors, "");
    // NV12 size: a full-size luma plane plus half as many bytes of interleaved chroma; 320x240
    // gives 115200 bytes.
    const std::size_t frameBytes = static_cast<std::size_t>(c.width) * c.height * 3 / 2;
    ASSERT_EQ(decoded.frames.size(), frameBytes * static_cast<std::size_t>(c.frames));
    for (int i = 0; i < c.frames; ++i) {
        // The source is read with the encode stride, while decoded frames are packed at the
        // picture width.
        const double psnr = nv12Psnr(stream.inputs[i].bytes.data(), pitch,
                                     decoded.frames.data() + frameBytes * static_cast<std::size_t>(i), c.width,
                                     c.height);
        EXPECT_GT(psnr, 30.0) << "frame " << i;
    }
}

auto idrEvery(XDAS_Int32 n)
{
    // Returns an edit of the dynamic record that sets only the IDR period.
    return [=](IH264VENC_DynamicParams &d) { d.idrFrameInterval = n; };
}

// Fields in order: name, width, height, frames, creation edit, dynamic edit, IDR interval, intra
// and inter QP, profile_idc, level_idc, entropy flag, deblocking idc, and whether VUI is present.
const StreamCase kStreamCases[] = {
    {"driver_sd", 720, 480, 61, keep, keepDyn, 30, 27, 27, 66, 31, 0, 0, false},
    // Two 1920x1088 frames: an IDR and a P frame. The IDR 30 frames on is checked for this geometry
    // end to end, on the programs' 31-frame clip; 31 frames here took minutes on the emulated board.
    {"driver_hd", 1920, 1088, 2, keep, keepDyn, 30, 27, 27, 66, 40, 0, 0, false},
    {"idr_every_5_distinct_qps", 320, 240, 12, keep,
     [](IH264VENC_DynamicParams &d) {
         d.idrFrameInterval = 5;
         d.intraFrameQP = 22;
         d.interPFrameQP = 32;
     },
     5, 22, 32, 66, 31, 0, 0, false},
    {"idr_every_frame", 320, 240, 4, keep, idrEvery(1), 1, 27, 27, 66, 31, 0, 0, false},
    {"loop_filter_off", 320, 240, 3, keep, [](IH264VENC_DynamicParams &d) { d.lfDisableIdc = 1; }, 30, 27,
     27, 66, 31, 0, 1, false},
    {"smallest_frame_medium_preset", 128, 96, 5,
     [](IH264VENC_Params &p) {
         p.videncParams.encodingPreset = XDM_DEFAULT;
         p.levelIdc = 10;
     },
     idrEvery(4), 4, 27, 27, 66, 10, 0, 0, false},
    {"width_not_multiple_of_16", 200, 120, 4,
     [](IH264VENC_Params &p) { p.videncParams.encodingPreset = XDM_USER_DEFINED; },
     [](IH264VENC_DynamicParams &d) { d.videncDynamicParams.captureWidth = 0; }, 30, 27, 27, 66, 31, 0, 0, false},
    {"wide_capture_pitch", 320, 240, 3, keep,
     [](IH264VENC_DynamicParams &d) { d.videncDynamicParams.captureWidth = 400; }, 30, 27, 27, 66, 31, 0, 0, false},
    {"with_vui", 320, 240, 3, [](IH264VENC_Params &p) { p.enableVUIparams = 1; }, keepDyn, 30, 27, 27, 66,
     31, 0, 0, true},
    {"main_cabac", 320, 240, 3,
     [](IH264VENC_Params &p) {
         p.profileIdc = 77;
         p.entropyMode = 1;
     },
     keepDyn, 30, 27, 27, 77, 31, 1, 0, false},
    {"high_8x8_scaling", 320, 240, 3,
     [](IH264VENC_Params &p) {
         p.profileIdc = 100;
         p.transform8x8FlagIntraFrame = 1;
         p.seqScalingFlag = 1;
     },
     keepDyn, 30, 27, 27, 100, 31, 0, 0, false},
    {"constant_rate", 320, 240, 8, keep,
     [](IH264VENC_DynamicParams &d) {
         d.rcAlgo = 1;
         d.videncDynamicParams.targetBitRate = 2000000;
         d.idrFrameInterval = 4;
     },
     4, std::nullopt, std::nullopt, 66, 31, 0, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Table, EncodedStreams, testing::ValuesIn(kStreamCases), CaseName());

// The generic records alone: the codec's own H.264 values, fixed QP 28 under preset 4.
TEST(GenericRecords, CreateConfigureAndEncodeWithTheCodecDefaults)
{
    // Starts from the driver's record but declares only the generic size, so every H.264 field is
    // taken from the codec instead.
    IVIDENC1_Params params = driverCreateParams(320, 240).videncParams;
    params.size = sizeof(IVIDENC1_Params);
    params.rateControlPreset = 4;
    auto encoder = Encoder::create(params);
    ASSERT_TRUE(encoder);
    IH264VENC_DynamicParams dyn = driverDynamicParams(320, 240);
    dyn.videncDynamicParams.size = sizeof(IVIDENC1_DynamicParams);
    IVIDENC1_Status status = h264test::emptyStatus();
    // The generic dynamic record is passed straight to control, because setParams takes the full
    // H.264 record.
    ASSERT_EQ(encoder->control(XDM_SETPARAMS, &dyn.videncDynamicParams, status), XDM_EOK);
    EXPECT_EQ(status.extendedError, 0);

    const auto stream = h264test::encodeFrames(*encoder, 320, 240, 320, 31);
    const auto traced = traceStream(stream.bytes);
    ASSERT_EQ(traced.packets.size(), 31u) << traced.log;
    std::optional<TracedNal> pps;
    for (std::size_t i = 0; i < traced.packets.size(); ++i) {
        for (const auto &nal : traced.packets[i].nals) {
            if (nal.type() == 7) {
                EXPECT_EQ(nal.field("profile_idc"), 66);
                EXPECT_EQ(nal.field("level_idc"), 31);
                EXPECT_EQ(nal.field("vui_parameters_present_flag"), 0);
            } else if (nal.type() == 8) {
                pps = nal;
                EXPECT_EQ(nal.field("entropy_coding_mode_flag"), 0);
            } else {
                ASSERT_TRUE(pps.has_value());
                // With the codec's own IDR period of 30, the 31 frames give IDR slices at 0 and
                // 30.
                EXPECT_EQ(nal.type(), i % 30 == 0 ? 5 : 1) << "access unit " << i;
                EXPECT_EQ(sliceQp(*pps, nal), 28);
            }
        }
    }
    EXPECT_EQ(decodeStream(stream.bytes).errors, "");
}

TEST(Determinism, SameInputGivesTheSameBytesInEveryInstance)
{
    const IH264VENC_Params params = driverCreateParams(720, 480);
    auto first = Encoder::create(params.videncParams);
    auto second = Encoder::create(params.videncParams);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->setParams(driverDynamicParams(720, 480)), XDM_EOK);
    ASSERT_EQ(second->setParams(driverDynamicParams(720, 480)), XDM_EOK);
    // Interleaved, as two instances of one scratch group take turns.
    std::vector<std::uint8_t> a(720 * 480), b(720 * 480);
    for (int i = 0; i < 35; ++i) {
        // The same synthetic frame i is fed to both instances, so any difference in bytes comes
        // from the instances and not from the input.
        auto frame = h264test::syntheticFrame(720, 480, 720, i);
        IVIDENC1_OutArgs outA = h264test::emptyOutArgs();
        IVIDENC1_OutArgs outB = h264test::emptyOutArgs();
        ASSERT_EQ(first->encode(frame, a.data(), static_cast<XDAS_Int32>(a.size()), outA), XDM_EOK);
        ASSERT_EQ(second->encode(frame, b.data(), static_cast<XDAS_Int32>(b.size()), outB), XDM_EOK);
        ASSERT_EQ(outA.bytesGenerated, outB.bytesGenerated) << "frame " << i;
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + outA.bytesGenerated, b.begin())) << "frame " << i;
    }
}

// A later XDM_SETPARAMS reconfigures the encoder; its first frame is an IDR picture of the new size.
TEST(Reconfiguration, NewRecordStartsWithAnIdrPictureOfItsSize)
{
    auto encoder = Encoder::create(driverCreateParams(720, 480).videncParams);
    ASSERT_TRUE(encoder);
    ASSERT_EQ(encoder->setParams(driverDynamicParams(720, 480)), XDM_EOK);
    auto stream = h264test::encodeFrames(*encoder, 720, 480, 720, 3);
    // Same instance, new geometry: the first frame after this call must start again at an IDR
    // picture.
    ASSERT_EQ(encoder->setParams(driverDynamicParams(352, 288)), XDM_EOK);
    const auto second = h264test::encodeFrames(*encoder, 352, 288, 352, 3);
    EXPECT_EQ(second.results[0].encodedFrameType, IVIDEO_IDR_FRAME);
    EXPECT_EQ(second.results[1].encodedFrameType, IVIDEO_P_FRAME);
    stream.bytes.insert(stream.bytes.end(), second.bytes.begin(), second.bytes.end());

    const auto traced = traceStream(stream.bytes);
    std::vector<long long> widths;
    for (const auto &packet : traced.packets) {
        for (const auto &nal : packet.nals) {
            if (nal.type() == 7) {
                // A missing width reads as -1 + 1 = 0 and fails the comparison.
                widths.push_back(nal.field("pic_width_in_mbs_minus1").value_or(-1) + 1);
            }
        }
    }
    // Widths in macroblocks: 720 / 16 = 45 and 352 / 16 = 22, one sequence parameter set for each
    // configuration, in order.
    EXPECT_EQ(widths, (std::vector<long long>{45, 22}));
    const auto decoded = decodeStream(stream.bytes);
    EXPECT_EQ(decoded.status, 0) << decoded.errors;
}

// Without XDM_SETPARAMS the instance encodes with its creation maxima.
TEST(InitialRecord, EncodesWithTheCreationMaxima)
{
    IH264VENC_Params params = driverCreateParams(320, 240);
    auto encoder = Encoder::create(params.videncParams);
    ASSERT_TRUE(encoder);
    const auto stream = h264test::encodeFrames(*encoder, 320, 240, 320, 2);
    const auto traced = traceStream(stream.bytes);
    ASSERT_EQ(traced.packets.size(), 2u) << traced.log;
    // The first unit of the first access unit is the sequence parameter set; 320 / 16 - 1 = 19
    // shows the creation maxima were used.
    EXPECT_EQ(traced.packets[0].nals.front().field("pic_width_in_mbs_minus1"), 19);
    EXPECT_EQ(decodeStream(stream.bytes).errors, "");
}

TEST(HeaderMode, GenerateHeaderGivesTheParameterSetsAlone)
{
    auto encoder = Encoder::create(driverCreateParams(320, 240).videncParams);
    ASSERT_TRUE(encoder);
    IH264VENC_DynamicParams dyn = driverDynamicParams(320, 240);
    dyn.videncDynamicParams.generateHeader = XDM_GENERATE_HEADER;
    ASSERT_EQ(encoder->setParams(dyn), XDM_EOK);
    std::vector<std::uint8_t> out(320 * 240);
    auto *outBuffer = reinterpret_cast<XDAS_Int8 *>(out.data());
    XDAS_Int32 outSize = static_cast<XDAS_Int32>(out.size());
    XDM_BufDesc outDesc{&outBuffer, 1, &outSize};
    // An empty input description: the header-only call must succeed without a picture to read.
    IVIDEO1_BufDescIn noPicture{};
    IVIDENC1_InArgs inArgs{sizeof(IVIDENC1_InArgs), 1, 0};
    IVIDENC1_OutArgs outArgs = h264test::emptyOutArgs();
    ASSERT_EQ(encoder->process(noPicture, outDesc, inArgs, outArgs), XDM_EOK) << "no picture is read";
    EXPECT_EQ(outArgs.encodedFrameType, IVIDEO_NA_FRAME);
    out.resize(static_cast<std::size_t>(outArgs.bytesGenerated));
    const auto codes = h264test::findStartCodes(out);
    ASSERT_EQ(codes.size(), 2u);
    // The low five bits of the byte after 00 00 01 are nal_unit_type, so the two units must be the
    // sequence parameter set, then the picture parameter set.
    EXPECT_EQ(out[codes[0].offset + 3] & 0x1f, 7);
    EXPECT_EQ(out[codes[1].offset + 3] & 0x1f, 8);
}

TEST(NalStreamFormat, UnitsFollowEachOtherWithoutStartCodes)
{
    IH264VENC_Params params = driverCreateParams(320, 240);
    params.sliceFormat = IH264VENC_KV_NALSTREAM;
    auto withoutCodes = Encoder::create(params.videncParams);
    auto withCodes = Encoder::create(driverCreateParams(320, 240).videncParams);
    ASSERT_TRUE(withoutCodes && withCodes);
    ASSERT_EQ(withoutCodes->setParams(driverDynamicParams(320, 240)), XDM_EOK);
    ASSERT_EQ(withCodes->setParams(driverDynamicParams(320, 240)), XDM_EOK);
    const auto bare = h264test::encodeFrames(*withoutCodes, 320, 240, 320, 1);
    const auto coded = h264test::encodeFrames(*withCodes, 320, 240, 320, 1);

    // The byte stream with its start codes removed is the NAL stream.
    std::vector<std::uint8_t> stripped;
    const auto codes = h264test::findStartCodes(coded.bytes);
    // One frame from the start-code encoder: a sequence parameter set, a picture parameter set and
    // an IDR slice.
    ASSERT_EQ(codes.size(), 3u);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::size_t begin = codes[i].offset + 3;
        // Each unit runs from its header to one byte before the next code's 00 00 01 part,
        // dropping that code's leading zero; the last unit runs to the end of the stream.
        const std::size_t end = i + 1 < codes.size() ? codes[i + 1].offset - 1 : coded.bytes.size();
        stripped.insert(stripped.end(), coded.bytes.begin() + static_cast<long>(begin),
                        coded.bytes.begin() + static_cast<long>(end));
    }
    EXPECT_EQ(bare.bytes, stripped);
    // The NAL stream begins directly with a NAL header byte, not with a start code's zero.
    EXPECT_EQ(bare.bytes.front(), 0x67);
}

struct SliceSink {
    int calls = 0;
    const void *base = nullptr;
    XDAS_Int32 bytes = 0;
};

// Callback handed to the codec in slice mode: the handle is the SliceSink given as dataSyncHandle,
// and each call records the single block it was handed.
XDAS_Int32 collect(IH264VENC_KV_DataSyncHandle handle, IH264VENC_KV_DataSyncDesc *desc)
{
    auto *sink = static_cast<SliceSink *>(handle);
    ++sink->calls;
    EXPECT_EQ(desc->numBlocks, 1);
    sink->base = desc->baseAddr;
    sink->bytes = desc->blockSizes[0];
    return 0;
}

TEST(SliceMode, OutputIsHandedToTheCallersFunction)
{
    IH264VENC_Params params = driverCreateParams(320, 240);
    params.outputDataMode = IH264VENC_KV_SLICEMODE;
    auto encoder = Encoder::create(params.videncParams);
    ASSERT_TRUE(encoder);
    SliceSink sink;
    IH264VENC_DynamicParams dyn = driverDynamicParams(320, 240);
    dyn.putDataGetSpaceFxn = collect;
    dyn.dataSyncHandle = &sink;
    ASSERT_EQ(encoder->setParams(dyn), XDM_EOK);
    auto frame = h264test::syntheticFrame(320, 240, 320, 0);
    std::vector<std::uint8_t> out(320 * 240);
    IVIDENC1_OutArgs outArgs = h264test::emptyOutArgs();
    ASSERT_EQ(encoder->encode(frame, out.data(), static_cast<XDAS_Int32>(out.size()), outArgs), XDM_EOK);
    // One callback per frame, pointing at the caller's own output buffer and covering exactly the
    // bytes reported in outArgs.
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.base, out.data());
    EXPECT_EQ(sink.bytes, outArgs.bytesGenerated);
}

} // namespace
