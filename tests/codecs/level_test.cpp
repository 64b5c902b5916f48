// The level test of XDM_SETPARAMS, on its own and as the level_idc of the stream.
#include "case_name.h"
#include "h264enc_harness.h"
#include "header_trace.h"
#include "level_limits.h"

#include <gtest/gtest.h>

#include <string>

using h264test::Encoder;

namespace {

// Describes one call of chooseLevel. requested is the level_idc asked for, and frameRate is in
// thousandths of a frame per second. bitRate, in bits per second, counts only when rateControl is
// set. level and raised are the expected result.
struct LevelCase {
    std::string name;
    XDAS_Int32 requested;
    XDAS_Int32 width, height, frameRate;
    bool rateControl;
    XDAS_Int32 bitRate, maxDelay;
    XDAS_Int32 level;
    bool raised;
};

// gtest finds PrintTo by argument-dependent lookup and prints the parameter with it, so failure
// messages show just the case name.
void PrintTo(const LevelCase &c, std::ostream *os)
{
    *os << c.name;
}

class LevelChoice : public testing::TestWithParam<LevelCase> {};

TEST_P(LevelChoice, PicksTheLowestLevelThatHolds)
{
    const LevelCase &c = GetParam();
    // Only the geometry, both frame rates and the bit rate are filled in; the rest of the record
    // stays zero.
    IVIDENC1_DynamicParams dyn{};
    dyn.inputWidth = c.width;
    dyn.inputHeight = c.height;
    dyn.refFrameRate = c.frameRate;
    dyn.targetFrameRate = c.frameRate;
    dyn.targetBitRate = c.bitRate;
    const kv::h264enc::LevelChoice choice = kv::h264enc::chooseLevel(c.requested, dyn, c.maxDelay, c.rateControl);
    EXPECT_EQ(choice.levelIdc, c.level);
    EXPECT_EQ(choice.raised, c.raised);
}

// Macroblocks are 16x16 pixels. 176x144 is 99 of them, which is 1485 per second at 15 frames/s
// (within 1.0) and 2970 at 30 (which needs 1.1). A requested level that holds is kept even when a
// lower one would do. Requesting 0 gives the lowest level with raised set. chooseLevel writes
// level 1b as 9.
const LevelCase kLevelCases[] = {
    // 1350 macroblocks at 30 frames/s: within 3.1's 3600 and 108000.
    {"sd_30_stays_31", 31, 720, 480, 30000, false, 10000000, 1000, 31, false},
    // 8160 macroblocks: above 3.1 and 3.2 (5120); 4.0 has 8192 and 245760 for 244800.
    {"hd_30_becomes_40", 31, 1920, 1088, 30000, false, 10000000, 1000, 40, true},
    {"hd_60_becomes_42", 31, 1920, 1088, 60000, false, 0, 1000, 42, true},
    {"small_frame_keeps_a_high_level", 31, 128, 96, 30000, false, 0, 1000, 31, false},
    {"small_frame_level_10_holds", 10, 128, 96, 30000, false, 0, 1000, 10, false},
    {"unknown_level_takes_the_lowest", 0, 128, 96, 30000, false, 0, 1000, 10, true},
    {"qcif_15_holds_10", 10, 176, 144, 15000, false, 0, 1000, 10, false},
    {"qcif_30_needs_11", 10, 176, 144, 30000, false, 0, 1000, 11, true},
    // 48 macroblocks at 30 frames/s fit 1.0; 100 kbit/s is above its 64 but within 1b's 128.
    {"bit_rate_needs_1b", 10, 128, 96, 30000, true, 100000, 1000, 9, true},
    {"bit_rate_ignored_without_rate_control", 10, 128, 96, 30000, false, 100000, 1000, 10, false},
    {"cif_30_needs_13", 10, 352, 288, 30000, false, 0, 1000, 13, true},
    {"cif_1_mbit_needs_20", 10, 352, 288, 30000, true, 1000000, 1000, 20, true},
    // 720p at 30.5 frames/s counts as 31: 111600 macroblocks/s, above 3.1.
    {"frame_rate_rounds_up", 31, 1280, 720, 30500, false, 0, 1000, 32, true},
    {"hd720_30_holds_31", 31, 1280, 720, 30000, false, 0, 1000, 31, false},
    {"bit_rate_raises_to_41", 31, 720, 480, 30000, true, 50000000, 1000, 41, true},
    {"buffer_raises_to_32", 31, 720, 480, 30000, true, 10000000, 2000, 32, true},
    {"beyond_every_level_gives_50", 31, 2048, 2048, 60000, false, 0, 1000, 50, true},
};

INSTANTIATE_TEST_SUITE_P(Table, LevelChoice, testing::ValuesIn(kLevelCases), CaseName());

// Checks the same level choice end to end. extendedError holds the bits of the first setParams,
// and levelIdc and constraintSet3 are the values expected in each sequence parameter set.
struct StreamLevelCase {
    std::string name;
    XDAS_Int32 requested, width, height;
    XDAS_Int32 rcAlgo, bitRate;
    XDAS_Int32 extendedError; // of the first control call
    long long levelIdc;
    long long constraintSet3;
};

void PrintTo(const StreamLevelCase &c, std::ostream *os)
{
    *os << c.name;
}

class StreamLevel : public testing::TestWithParam<StreamLevelCase> {};

// The level reaches every sequence parameter set, as ffmpeg reads it.
TEST_P(StreamLevel, SequenceParameterSetsCarryTheLevel)
{
    const StreamLevelCase &c = GetParam();
    IH264VENC_Params params = h264test::driverCreateParams(c.width, c.height);
    // The default preset allows widths down to 128, as the setparams table shows, and the 128x96
    // rows need that.
    params.videncParams.encodingPreset = XDM_DEFAULT;
    params.levelIdc = c.requested;
    auto encoder = Encoder::create(params.videncParams);
    ASSERT_TRUE(encoder);
    IH264VENC_DynamicParams dyn = h264test::driverDynamicParams(c.width, c.height);
    dyn.rcAlgo = c.rcAlgo;
    dyn.videncDynamicParams.targetBitRate = c.bitRate;
    dyn.idrFrameInterval = 2;
    XDAS_Int32 bits = -1;
    ASSERT_EQ(encoder->setParams(dyn, &bits), XDM_EOK);
    EXPECT_EQ(bits, c.extendedError);

    // Pitch equals width, so the input lines carry no padding.
    const auto stream = h264test::encodeFrames(*encoder, c.width, c.height, c.width, 3);
    const auto traced = traceStream(stream.bytes);
    ASSERT_TRUE(traced.ok) << traced.error;
    int parameterSets = 0;
    for (const auto &packet : traced.packets) {
        for (const auto &nal : packet.nals) {
            // nal_unit_type 7 is a sequence parameter set in H.264.
            if (nal.type() == 7) {
                ++parameterSets;
                EXPECT_EQ(nal.field("level_idc"), c.levelIdc);
                EXPECT_EQ(nal.field("constraint_set3_flag"), c.constraintSet3);
            }
        }
    }
    EXPECT_EQ(parameterSets, 2) << "frames 0 and 2 are IDR pictures";
}

// The stream writes level 1b as level_idc 11 with constraint_set3_flag 1. 0x6000 is the 0x4000 of
// the unraised rows plus 0x2000, and that extra bit appears only where the level was raised:
// requesting 9 reaches 1b without it.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamLevel,
    testing::Values(StreamLevelCase{"sd_31", 31, 720, 480, 2, 10000000, 0x4000, 31, 0},
                    StreamLevelCase{"hd_40", 31, 1920, 1088, 2, 10000000, 0x6000, 40, 0},
                    StreamLevelCase{"small_10", 10, 128, 96, 2, 0, 0x4000, 10, 0},
                    StreamLevelCase{"small_raised_to_1b", 10, 128, 96, 1, 100000, 0x6000, 11, 1},
                    StreamLevelCase{"small_requested_1b", 9, 128, 96, 1, 100000, 0x4000, 11, 1}),
    CaseName());

} // namespace
