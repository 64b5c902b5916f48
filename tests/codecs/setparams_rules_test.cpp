// XDM_SETPARAMS and the other control commands of "h264enc": the rules of the run-time record,
// the warnings of the driver's records, the status record.
#include "case_name.h"
#include "h264enc_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using h264test::driverCreateParams;
using h264test::driverDynamicParams;
using h264test::Encoder;
using h264test::keep;
using h264test::keepDyn;

namespace {

// These are the exact bits of a refusal. An accepted record is checked only for the absence of the
// fatal bit.
constexpr XDAS_Int32 kRefused = XDM_FATALERROR | XDM_UNSUPPORTEDPARAM;

// A data callback that does nothing. Slice mode is accepted only when one is set.
XDAS_Int32 dataSink(IH264VENC_KV_DataSyncHandle, IH264VENC_KV_DataSyncDesc *)
{
    return 0;
}

// create edits the creation record and dyn edits the run-time record, each before the call that
// uses it.
struct SetParamsCase {
    std::string name;
    std::function<void(IH264VENC_Params &)> create;
    std::function<void(IH264VENC_DynamicParams &)> dyn;
    bool accepted;
};

void PrintTo(const SetParamsCase &c, std::ostream *os)
{
    *os << c.name;
}

class SetParamsRules : public testing::TestWithParam<SetParamsCase> {};

// A creation record without warnings, so the call's own bits stand alone.
TEST_P(SetParamsRules, AcceptsOrRefusesTheRecord)
{
    const SetParamsCase &c = GetParam();
    IH264VENC_Params params = h264test::quietCreateParams();
    c.create(params);
    auto encoder = Encoder::create(params.videncParams);
    ASSERT_TRUE(encoder);
    IH264VENC_DynamicParams dyn = driverDynamicParams(720, 480);
    c.dyn(dyn);
    XDAS_Int32 bits = -1;
    const XDAS_Int32 result = encoder->setParams(dyn, &bits);
    // A refusal must give kRefused exactly. An acceptance may still carry warning bits, such as a
    // raised level, so only its fatal bit is tested.
    if (c.accepted) {
        EXPECT_EQ(result, XDM_EOK);
        EXPECT_EQ(bits & XDM_FATALERROR, 0);
    } else {
        EXPECT_EQ(result, XDM_EFAIL);
        EXPECT_EQ(bits, kRefused);
    }
}

auto preset(XDAS_Int32 value)
{
    return [=](IH264VENC_Params &p) { p.videncParams.encodingPreset = value; };
}

// set and setH264 take a pointer to a member of the base or the extended run-time record, so one
// helper serves every XDAS_Int32 field of each.
auto set(XDAS_Int32 IVIDENC1_DynamicParams::*field, XDAS_Int32 value)
{
    return [=](IH264VENC_DynamicParams &d) { d.videncDynamicParams.*field = value; };
}

auto setH264(XDAS_Int32 IH264VENC_DynamicParams::*field, XDAS_Int32 value)
{
    return [=](IH264VENC_DynamicParams &d) { d.*field = value; };
}

auto frameRate(XDAS_Int32 rate)
{
    // Both rates move together, because a reference rate that differs from the target is refused.
    return [=](IH264VENC_DynamicParams &d) {
        d.videncDynamicParams.refFrameRate = rate;
        d.videncDynamicParams.targetFrameRate = rate;
    };
}

auto size(XDAS_Int32 width, XDAS_Int32 height)
{
    return [=](IH264VENC_DynamicParams &d) {
        d.videncDynamicParams.inputWidth = width;
        d.videncDynamicParams.inputHeight = height;
        // size clears captureWidth because 0 is accepted, while a capture width below the new
        // rounded width is refused.
        d.videncDynamicParams.captureWidth = 0;
    };
}

auto rate(XDAS_Int32 algo, XDAS_Int32 bitRate)
{
    return [=](IH264VENC_DynamicParams &d) {
        d.rcAlgo = algo;
        d.videncDynamicParams.targetBitRate = bitRate;
    };
}

// Frame rates are in thousandths of a frame per second. 1000 and 15500 pass, but 500, 30500 and
// the non-multiple 29900 fail. Each preset has its own smallest picture, as the pairs of passing
// and failing sizes show. Odd sizes are refused. Constant rate control allows up to 12000000 bits
// per second, and rcAlgo 2 lets any bit rate pass.
const SetParamsCase kSetParamsCases[] = {
    {"record_as_given", keep, keepDyn, true},
    {"fast_preset_width_320", keep, size(320, 240), true},
    {"fast_preset_width_318", keep, size(318, 240), false},
    {"quality_preset_width_320", preset(XDM_HIGH_QUALITY), size(320, 240), true},
    {"quality_preset_width_316", preset(XDM_HIGH_QUALITY), size(316, 240), false},
    {"default_preset_width_128", preset(XDM_DEFAULT), size(128, 240), true},
    {"default_preset_width_126", preset(XDM_DEFAULT), size(126, 240), false},
    {"width_odd", keep, size(721, 480), false},
    {"width_768_within_rounded_maximum", keep, size(768, 480), true},
    {"width_770", keep, size(770, 480), false},
    {"fast_preset_height_128", keep, size(720, 128), true},
    {"fast_preset_height_126", keep, size(720, 126), false},
    {"user_preset_height_96", preset(XDM_USER_DEFINED), size(720, 96), true},
    {"user_preset_height_94", preset(XDM_USER_DEFINED), size(720, 94), false},
    {"height_odd", keep, size(720, 479), false},
    {"height_482", keep, size(720, 482), false},
    {"height_within_rounded_maximum",
     [](IH264VENC_Params &p) { p.videncParams.maxHeight = 470; }, size(720, 480), true},
    {"ref_rate_differs", keep, set(&IVIDENC1_DynamicParams::refFrameRate, 25000), false},
    {"rate_1000", keep, frameRate(1000), true},
    {"rate_500", keep, frameRate(500), false},
    {"rate_15500", keep, frameRate(15500), true},
    {"rate_not_multiple_of_500", keep, frameRate(29900), false},
    {"rate_above_maximum", keep, frameRate(30500), false},
    {"time_scale_30", [](IH264VENC_Params &p) { p.timeScale = 30; }, keepDyn, true},
    {"time_scale_29", [](IH264VENC_Params &p) { p.timeScale = 29; }, keepDyn, false},
    {"capture_width_0", keep, set(&IVIDENC1_DynamicParams::captureWidth, 0), true},
    {"capture_width_719", keep, set(&IVIDENC1_DynamicParams::captureWidth, 719), false},
    {"capture_width_1024", keep, set(&IVIDENC1_DynamicParams::captureWidth, 1024), true},
    {"capture_width_below_rounded_width",
     keep,
     [](IH264VENC_DynamicParams &d) {
         // With input width 712, a capture width of 712 is refused while 720, the rounded width by
         // the case names, is accepted.
         d.videncDynamicParams.inputWidth = 712;
         d.videncDynamicParams.captureWidth = 712;
     },
     false},
    {"capture_width_rounded_width",
     keep,
     [](IH264VENC_DynamicParams &d) {
         d.videncDynamicParams.inputWidth = 712;
         d.videncDynamicParams.captureWidth = 720;
     },
     true},
    {"slice_mode_without_function", [](IH264VENC_Params &p) { p.outputDataMode = IH264VENC_KV_SLICEMODE; },
     keepDyn, false},
    {"slice_mode_with_function", [](IH264VENC_Params &p) { p.outputDataMode = IH264VENC_KV_SLICEMODE; },
     [](IH264VENC_DynamicParams &d) { d.putDataGetSpaceFxn = dataSink; }, true},
    {"mb_data_flag", keep, set(&IVIDENC1_DynamicParams::mbDataFlag, 1), false},
    {"rate_control_off_ignores_bit_rate", keep, rate(2, 20000000), true},
    {"constant_rate_above_maximum", keep, rate(1, 12000001), false},
    {"constant_rate_at_maximum", keep, rate(1, 12000000), true},
    {"variable_rate_above_maximum", keep, rate(0, 20000000), false},
    // rcAlgo 7 names no rate control: preset 4 has none, so the bit rate is not checked.
    {"unknown_rc_algo_takes_the_preset", keep, rate(7, 20000000), true},
    {"unknown_rc_algo_low_delay_preset",
     [](IH264VENC_Params &p) { p.videncParams.rateControlPreset = 1; }, rate(7, 20000000), false},
    {"generic_size", keep, set(&IVIDENC1_DynamicParams::size, sizeof(IVIDENC1_DynamicParams)), true},
    {"size_between", keep, set(&IVIDENC1_DynamicParams::size, sizeof(IVIDENC1_DynamicParams) + 4), false},
    {"size_zero", keep, set(&IVIDENC1_DynamicParams::size, 0), false},
    {"idr_interval_0", keep, setH264(&IH264VENC_DynamicParams::idrFrameInterval, 0), true},
};

INSTANTIATE_TEST_SUITE_P(Table, SetParamsRules, testing::ValuesIn(kSetParamsCases), CaseName());

// The driver's records: the creation warning, plus the raised level in the 1920x1088 build.
TEST(SetParamsWarnings, DriverRecordsGiveTheirWarnings)
{
    // first and again are the extendedError bits of the first and the second setParams with the
    // same record.
    struct Build {
        XDAS_Int32 width, height, first, again;
    };
    // 0x4000 appears only on the first call. 1920x1088 adds 0x2000 on both calls, the same bit the
    // level test pairs with a raised level.
    for (const Build b : {Build{720, 480, 0x4000, 0}, Build{1920, 1088, 0x6000, 0x2000}}) {
        auto encoder = Encoder::create(driverCreateParams(b.width, b.height).videncParams);
        ASSERT_TRUE(encoder);
        XDAS_Int32 bits = -1;
        EXPECT_EQ(encoder->setParams(driverDynamicParams(b.width, b.height), &bits), XDM_EOK);
        EXPECT_EQ(bits, b.first) << b.width << "x" << b.height;
        EXPECT_EQ(encoder->setParams(driverDynamicParams(b.width, b.height), &bits), XDM_EOK);
        EXPECT_EQ(bits, b.again) << b.width << "x" << b.height << ", second call";
    }
}

TEST(ControlCommands, StatusRecordMustHaveItsSize)
{
    auto encoder = Encoder::create(driverCreateParams(720, 480).videncParams);
    ASSERT_TRUE(encoder);
    IH264VENC_DynamicParams dyn = driverDynamicParams(720, 480);
    const auto full = static_cast<XDAS_Int32>(sizeof(IVIDENC1_Status));
    // A status record of 8 bytes, 4 bytes short or 4 bytes over its real size is refused in each
    // case.
    for (const XDAS_Int32 statusSize : {8, full - 4, full + 4}) {
        IVIDENC1_Status status = h264test::emptyStatus();
        status.size = statusSize;
        EXPECT_EQ(encoder->control(XDM_SETPARAMS, &dyn.videncDynamicParams, status), XDM_EFAIL) << statusSize;
        EXPECT_NE(status.extendedError & XDM_FATALERROR, 0) << statusSize;
    }
    IVIDENC1_Status status = h264test::emptyStatus();
    EXPECT_EQ(encoder->control(XDM_SETPARAMS, nullptr, status), XDM_EFAIL) << "no run-time record";
    // Here the status pointer is null, which the wrapper's reference parameter cannot express, so
    // the codec's control is called directly.
    EXPECT_EQ(H264VENC_KV_IH264VENC.control(encoder->handle(), XDM_SETPARAMS, &dyn.videncDynamicParams, nullptr),
              XDM_EFAIL);
}

TEST(ControlCommands, OnlySetParamsAndGetStatusAreServed)
{
    auto encoder = Encoder::create(driverCreateParams(720, 480).videncParams);
    ASSERT_TRUE(encoder);
    IH264VENC_DynamicParams dyn = driverDynamicParams(720, 480);
    // 77 is an id outside the named commands, and it is refused like the four named ones.
    for (const IVIDENC1_Cmd id : std::initializer_list<IVIDENC1_Cmd>{XDM_RESET, XDM_SETDEFAULT, XDM_FLUSH, XDM_GETBUFINFO, 77}) {
        IVIDENC1_Status status = h264test::emptyStatus();
        EXPECT_EQ(encoder->control(id, &dyn.videncDynamicParams, status), XDM_EFAIL) << id;
        EXPECT_NE(status.extendedError & XDM_FATALERROR, 0) << id;
    }
}

TEST(ControlCommands, GetStatusGivesTheBufferSizesOfTheAppliedRecord)
{
    struct Geometry {
        XDAS_Int32 width, height, captureWidth, pitch;
    };
    // Pitch follows the capture width when one is set. With captureWidth 0, width 712 gives pitch
    // 720, and 640 with 704 gives 704. Example: 720x480 needs 345600 luma bytes and 172800 chroma
    // bytes.
    for (const Geometry g : {Geometry{720, 480, 720, 720}, Geometry{712, 480, 0, 720}, Geometry{640, 360, 704, 704}}) {
        // Each geometry gets a new instance created for 720x480; only the run-time record differs.
        auto encoder = Encoder::create(driverCreateParams(720, 480).videncParams);
        ASSERT_TRUE(encoder);
        IH264VENC_DynamicParams dyn = driverDynamicParams(g.width, g.height);
        dyn.videncDynamicParams.captureWidth = g.captureWidth;
        ASSERT_EQ(encoder->setParams(dyn), XDM_EOK);
        IVIDENC1_Status status = h264test::emptyStatus();
        ASSERT_EQ(encoder->control(XDM_GETSTATUS, nullptr, status), XDM_EOK);
        EXPECT_EQ(status.bufInfo.minNumInBufs, 2);
        EXPECT_EQ(status.bufInfo.minNumOutBufs, 1);
        EXPECT_EQ(status.bufInfo.minInBufSize[0], g.pitch * g.height) << g.width << "x" << g.height;
        EXPECT_EQ(status.bufInfo.minInBufSize[1], g.pitch * g.height / 2) << g.width << "x" << g.height;
        EXPECT_GE(status.bufInfo.minOutBufSize[0], g.width * g.height);
    }
}

// A refused record leaves the instance encoding with the one applied before.
TEST(SetParamsRefusal, PreviousRecordStaysApplied)
{
    auto encoder = Encoder::create(driverCreateParams(720, 480).videncParams);
    ASSERT_TRUE(encoder);
    ASSERT_EQ(encoder->setParams(driverDynamicParams(320, 240)), XDM_EOK);
    IH264VENC_DynamicParams refused = driverDynamicParams(720, 480);
    // refFrameRate 15000 alone, differing from the target rate left in the record, makes this call
    // fail.
    refused.videncDynamicParams.refFrameRate = 15000;
    ASSERT_EQ(encoder->setParams(refused), XDM_EFAIL);

    IVIDENC1_Status status = h264test::emptyStatus();
    ASSERT_EQ(encoder->control(XDM_GETSTATUS, nullptr, status), XDM_EOK);
    // 76800 is 320*240, so the status still describes the applied 320x240 record, not the refused
    // 720x480 one.
    EXPECT_EQ(status.bufInfo.minInBufSize[0], 320 * 240);
    // 320x240 frames still encode, passing encodeFrames' own per-frame checks.
    auto stream = h264test::encodeFrames(*encoder, 320, 240, 320, 2);
    EXPECT_EQ(stream.results.size(), 2u);
}

} // namespace
