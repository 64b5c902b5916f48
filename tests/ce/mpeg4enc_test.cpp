// The MPEG-4 encoder "mpeg4enc" through the video encoder class: creation, configuration, status,
// and its refusal to encode.
#include <gtest/gtest.h>

#include "encoder_cases.h"

namespace {

using kv::test::sizedRecord;

// QCIF creation record, 176 wide and 144 high.
VIDENC1_Params qcifParams()
{
    return kv::test::videoParams(176, 144);
}

VIDENC1_DynamicParams qcifDynamicParams()
{
    // Starts from a record that has only its size set, then fills in QCIF geometry, 30 fps for
    // both reference and target, and 384 kbit/s.
    VIDENC1_DynamicParams d = sizedRecord<VIDENC1_DynamicParams>();
    d.inputHeight = 144;
    d.inputWidth = 176;
    d.refFrameRate = 30000;
    d.targetFrameRate = 30000;
    d.targetBitRate = 384000;
    d.intraFrameInterval = 30;
    d.generateHeader = XDM_ENCODE_AU;
    // An interval of 1 means no B frames; the cases set it to 2 to request them.
    d.interFrameInterval = 1;
    return d;
}

using Mpeg4EncTest = kv::test::EncodeEngineTest;
using Mpeg4CreationCase = kv::test::RecordCase<VIDENC1_Params>;

class Mpeg4CreationTest : public Mpeg4EncTest, public testing::WithParamInterface<Mpeg4CreationCase> {};

// Each case changes one or two fields of the QCIF record; deletion is called whether or not
// creation succeeded.
TEST_P(Mpeg4CreationTest, AcceptsGenericRecordsOfValidGeometry)
{
    VIDENC1_Params params = qcifParams();
    GetParam().change(params);
    VIDENC1_Handle mpeg4 = VIDENC1_create(engine_, "mpeg4enc", &params);
    EXPECT_EQ(mpeg4 != nullptr, GetParam().accepted);
    VIDENC1_delete(mpeg4);
}

// Width 16..1920 and height 16..1088 are accepted; the size must be exact; data must be bytes;
// input may be 4:2:2 interleaved but not 4:2:0 planar; progressive only; maxInterFrameInterval 2,
// preset 4 and rate control 6 are refused.
const Mpeg4CreationCase kMpeg4CreationCases[] = {
    {"QCIF", [](VIDENC1_Params &) {}, true},
    {"1920x1088", [](VIDENC1_Params &p) { p.maxWidth = 1920; p.maxHeight = 1088; }, true},
    {"16x16", [](VIDENC1_Params &p) { p.maxWidth = 16; p.maxHeight = 16; }, true},
    {"maxWidth 15", [](VIDENC1_Params &p) { p.maxWidth = 15; }, false},
    {"maxWidth 1921", [](VIDENC1_Params &p) { p.maxWidth = 1921; }, false},
    {"maxHeight 15", [](VIDENC1_Params &p) { p.maxHeight = 15; }, false},
    {"maxHeight 1089", [](VIDENC1_Params &p) { p.maxHeight = 1089; }, false},
    {"size 44", [](VIDENC1_Params &p) { p.size = 44; }, false},
    {"size 52", [](VIDENC1_Params &p) { p.size = 52; }, false},
    {"16-bit data", [](VIDENC1_Params &p) { p.dataEndianness = XDM_LE_16; }, false},
    {"4:2:2 interleaved input", [](VIDENC1_Params &p) { p.inputChromaFormat = XDM_YUV_422ILE; }, true},
    {"4:2:0 planar input", [](VIDENC1_Params &p) { p.inputChromaFormat = XDM_YUV_420P; }, false},
    {"interlaced input", [](VIDENC1_Params &p) { p.inputContentType = IVIDEO_INTERLACED; }, false},
    {"B frames", [](VIDENC1_Params &p) { p.maxInterFrameInterval = 2; }, false},
    {"preset 4", [](VIDENC1_Params &p) { p.encodingPreset = 4; }, false},
    {"rate control 6", [](VIDENC1_Params &p) { p.rateControlPreset = 6; }, false},
};

INSTANTIATE_TEST_SUITE_P(Records, Mpeg4CreationTest, testing::ValuesIn(kMpeg4CreationCases));

TEST_F(Mpeg4EncTest, NoCreationRecordTakesTheDefaults)
{
    VIDENC1_Handle mpeg4 = VIDENC1_create(engine_, "mpeg4enc", nullptr);
    ASSERT_NE(mpeg4, nullptr);
    VIDENC1_Status status = sizedRecord<VIDENC1_Status>();
    ASSERT_EQ(VIDENC1_control(mpeg4, XDM_GETSTATUS, nullptr, &status), VIDENC1_EOK);
    // Without a creation record the luma buffer is 720*480 bytes.
    EXPECT_EQ(status.bufInfo.minInBufSize[0], 720 * 480);
    VIDENC1_delete(mpeg4);
}

using Mpeg4SetParamsCase = kv::test::RecordCase<VIDENC1_DynamicParams>;

class Mpeg4SetParamsTest : public Mpeg4EncTest, public testing::WithParamInterface<Mpeg4SetParamsCase> {};

// Each case gets a fresh QCIF instance, so earlier settings cannot leak into it.
TEST_P(Mpeg4SetParamsTest, AcceptsRecordsThatFitTheInstance)
{
    VIDENC1_Params params = qcifParams();
    VIDENC1_Handle mpeg4 = VIDENC1_create(engine_, "mpeg4enc", &params);
    ASSERT_NE(mpeg4, nullptr);
    VIDENC1_DynamicParams dyn = qcifDynamicParams();
    GetParam().change(dyn);
    VIDENC1_Status status = sizedRecord<VIDENC1_Status>();
    XDAS_Int32 result = VIDENC1_control(mpeg4, XDM_SETPARAMS, &dyn, &status);
    EXPECT_EQ(result, GetParam().accepted ? VIDENC1_EOK : VIDENC1_EFAIL);
    // A refusal sets both bits, as the JPEG encoder does for SETPARAMS.
    EXPECT_EQ(status.extendedError, GetParam().accepted ? 0 : XDM_UNSUPPORTEDPARAM | XDM_FATALERROR);
    VIDENC1_delete(mpeg4);
}

using Mpeg4Dyn = VIDENC1_DynamicParams;

// The run-time record must fit the 176x144 instance: 177 wide or 145 high fails, and so does a
// width of 15, while 128x96 fits.
const Mpeg4SetParamsCase kMpeg4SetParamsCases[] = {
    {"QCIF", [](Mpeg4Dyn &) {}, true},
    {"size 44", [](Mpeg4Dyn &d) { d.size = 44; }, false},
    {"size of the H.264 record", [](Mpeg4Dyn &d) { d.size = 152; }, false},
    {"inputWidth 177", [](Mpeg4Dyn &d) { d.inputWidth = 177; }, false},
    {"inputHeight 145", [](Mpeg4Dyn &d) { d.inputHeight = 145; }, false},
    {"inputWidth 15", [](Mpeg4Dyn &d) { d.inputWidth = 15; }, false},
    {"128x96", [](Mpeg4Dyn &d) { d.inputWidth = 128; d.inputHeight = 96; }, true},
    {"captureWidth 176", [](Mpeg4Dyn &d) { d.captureWidth = 176; }, true},
    {"captureWidth 175", [](Mpeg4Dyn &d) { d.captureWidth = 175; }, false},
    {"target above reference rate", [](Mpeg4Dyn &d) { d.targetFrameRate = 30001; }, false},
    {"target 15 fps", [](Mpeg4Dyn &d) { d.targetFrameRate = 15000; }, true},
    {"reference rate 0", [](Mpeg4Dyn &d) { d.refFrameRate = 0; }, false},
    {"negative bit rate", [](Mpeg4Dyn &d) { d.targetBitRate = -1; }, false},
    {"header only", [](Mpeg4Dyn &d) { d.generateHeader = XDM_GENERATE_HEADER; }, true},
    {"generateHeader 2", [](Mpeg4Dyn &d) { d.generateHeader = 2; }, false},
    {"B frames", [](Mpeg4Dyn &d) { d.interFrameInterval = 2; }, false},
};

INSTANTIATE_TEST_SUITE_P(Records, Mpeg4SetParamsTest, testing::ValuesIn(kMpeg4SetParamsCases));

// Encoding is refused with XDM_UNSUPPORTEDPARAM, and bytesGenerated stays at 0.
TEST_F(Mpeg4EncTest, DoesNotEncode)
{
    VIDENC1_Params params = qcifParams();
    VIDENC1_Handle mpeg4 = VIDENC1_create(engine_, "mpeg4enc", &params);
    ASSERT_NE(mpeg4, nullptr);
    IVIDEO1_BufDescIn in{};
    XDM_BufDesc out{};
    VIDENC1_InArgs inArgs{sizeof(VIDENC1_InArgs), 0, 0};
    VIDENC1_OutArgs outArgs{};
    outArgs.size = sizeof(outArgs);
    EXPECT_EQ(VIDENC1_process(mpeg4, &in, &out, &inArgs, &outArgs), VIDENC1_EFAIL);
    EXPECT_EQ(outArgs.extendedError, XDM_UNSUPPORTEDPARAM);
    EXPECT_EQ(outArgs.bytesGenerated, 0);
    VIDENC1_delete(mpeg4);
}

} // namespace
