// The JPEG encoder "jpegenc" through the image encoder class: which creation and run-time records it
// accepts, its status, and its refusal to encode.
#include <gtest/gtest.h>

#include "encoder_cases.h"

namespace {

using kv::test::sizedRecord;

constexpr XDAS_Int32 refusedBits = XDM_UNSUPPORTEDPARAM | XDM_FATALERROR;

// The records the driver hands over in its 720x480 build.
IMGENC1_Params driverParams()
{
    return kv::test::driverRecords(720, 480).jpegCreate;
}

IMGENC1_DynamicParams driverDynamicParams()
{
    return kv::test::driverRecords(720, 480).jpegDynamic;
}

using JpegEncTest = kv::test::EncodeEngineTest;
using CreationCase = kv::test::RecordCase<IMGENC1_Params>;

class JpegCreationTest : public JpegEncTest, public testing::WithParamInterface<CreationCase> {};

TEST_P(JpegCreationTest, AcceptsExactlyTheDocumentedRecords)
{
    IMGENC1_Params params = driverParams();
    GetParam().change(params);
    IMGENC1_Handle jpeg = IMGENC1_create(engine_, "jpegenc", &params);
    EXPECT_EQ(jpeg != nullptr, GetParam().accepted);
    IMGENC1_delete(jpeg);
}

INSTANTIATE_TEST_SUITE_P(
    Records, JpegCreationTest,
    testing::Values(
        CreationCase{"driver record", [](IMGENC1_Params &) {}, true},
        CreationCase{"1920x1088", [](IMGENC1_Params &p) { p.maxWidth = 1920; p.maxHeight = 1088; }, true},
        CreationCase{"size 23", [](IMGENC1_Params &p) { p.size = 23; }, false},
        CreationCase{"size 25", [](IMGENC1_Params &p) { p.size = 25; }, false},
        CreationCase{"size of a video record", [](IMGENC1_Params &p) { p.size = sizeof(VIDENC1_Params); }, false},
        CreationCase{"maxWidth 96", [](IMGENC1_Params &p) { p.maxWidth = 96; }, false},
        CreationCase{"maxWidth 97", [](IMGENC1_Params &p) { p.maxWidth = 97; }, true},
        CreationCase{"maxWidth 16384", [](IMGENC1_Params &p) { p.maxWidth = 16384; }, true},
        CreationCase{"maxWidth 16385", [](IMGENC1_Params &p) { p.maxWidth = 16385; }, false},
        CreationCase{"maxHeight 15", [](IMGENC1_Params &p) { p.maxHeight = 15; }, false},
        CreationCase{"maxHeight 16", [](IMGENC1_Params &p) { p.maxHeight = 16; }, true},
        CreationCase{"maxHeight 16384", [](IMGENC1_Params &p) { p.maxHeight = 16384; }, true},
        CreationCase{"maxHeight 16385", [](IMGENC1_Params &p) { p.maxHeight = 16385; }, false},
        CreationCase{"maxHeight negative", [](IMGENC1_Params &p) { p.maxHeight = -480; }, false},
        CreationCase{"little-endian 16-bit data", [](IMGENC1_Params &p) { p.dataEndianness = XDM_LE_16; }, false},
        CreationCase{"no byte order", [](IMGENC1_Params &p) { p.dataEndianness = 0; }, false},
        CreationCase{"forced chroma 0", [](IMGENC1_Params &p) { p.forceChromaFormat = 0; }, true},
        CreationCase{"forced 4:2:2 planar", [](IMGENC1_Params &p) { p.forceChromaFormat = XDM_YUV_422P; }, true},
        CreationCase{"forced 4:2:2 interleaved", [](IMGENC1_Params &p) { p.forceChromaFormat = XDM_YUV_422ILE; },
                     false},
        CreationCase{"forced 4:2:0 semi-planar", [](IMGENC1_Params &p) { p.forceChromaFormat = XDM_YUV_420SP; },
                     false},
        CreationCase{"forced chroma -1", [](IMGENC1_Params &p) { p.forceChromaFormat = XDM_CHROMA_NA; }, false}));

TEST_F(JpegEncTest, NoCreationRecordTakesTheDefaults)
{
    IMGENC1_Handle jpeg = IMGENC1_create(engine_, "jpegenc", nullptr);
    ASSERT_NE(jpeg, nullptr);
    IMGENC1_Status status = sizedRecord<IMGENC1_Status>();
    ASSERT_EQ(IMGENC1_control(jpeg, XDM_GETSTATUS, nullptr, &status), IMGENC1_EOK);
    EXPECT_EQ(status.totalAU, 68); // 1088 lines
    IMGENC1_delete(jpeg);
}

// An instance created with the driver's creation record, deleted after the test.
class JpegInstanceTest : public JpegEncTest {
protected:
    void SetUp() override
    {
        JpegEncTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        IMGENC1_Params params = driverParams();
        jpeg_ = IMGENC1_create(engine_, "jpegenc", &params);
        ASSERT_NE(jpeg_, nullptr);
    }
    void TearDown() override
    {
        IMGENC1_delete(jpeg_);
        JpegEncTest::TearDown();
    }

    IMGENC1_Handle jpeg_ = nullptr;
};

using SetParamsCase = kv::test::RecordCase<IMGENC1_DynamicParams, IMGENC1_Status>;

class JpegSetParamsTest : public JpegInstanceTest, public testing::WithParamInterface<SetParamsCase> {};

TEST_P(JpegSetParamsTest, AcceptsExactlyTheDocumentedRecords)
{
    IMGENC1_DynamicParams dyn = driverDynamicParams();
    IMGENC1_Status status = sizedRecord<IMGENC1_Status>();
    status.extendedError = 0x5a5a; // overwritten either way
    GetParam().change(dyn, status);

    XDAS_Int32 result = IMGENC1_control(jpeg_, XDM_SETPARAMS, &dyn, &status);
    if (GetParam().accepted) {
        EXPECT_EQ(result, IMGENC1_EOK);
        EXPECT_EQ(status.extendedError, 0);
        EXPECT_EQ(status.totalAU, (dyn.inputHeight + 15) / 16);
    } else {
        EXPECT_EQ(result, IMGENC1_EFAIL);
        EXPECT_EQ(status.extendedError, refusedBits);
    }
}

using Dyn = IMGENC1_DynamicParams;
using Status = IMGENC1_Status;

INSTANTIATE_TEST_SUITE_P(
    Records, JpegSetParamsTest,
    testing::Values(
        SetParamsCase{"driver record", [](Dyn &, Status &) {}, true},
        SetParamsCase{"size 31", [](Dyn &d, Status &) { d.size = 31; }, false},
        SetParamsCase{"size 33", [](Dyn &d, Status &) { d.size = 33; }, false},
        SetParamsCase{"status size 156", [](Dyn &, Status &s) { s.size = 156; }, false},
        SetParamsCase{"status size 164", [](Dyn &, Status &s) { s.size = 164; }, false},
        SetParamsCase{"inputWidth 96", [](Dyn &d, Status &) { d.inputWidth = 96; d.captureWidth = 0; }, false},
        SetParamsCase{"inputWidth 97", [](Dyn &d, Status &) { d.inputWidth = 97; d.captureWidth = 0; }, true},
        SetParamsCase{"inputWidth 721", [](Dyn &d, Status &) { d.inputWidth = 721; d.captureWidth = 0; }, false},
        SetParamsCase{"inputHeight 15", [](Dyn &d, Status &) { d.inputHeight = 15; }, false},
        SetParamsCase{"inputHeight 16", [](Dyn &d, Status &) { d.inputHeight = 16; }, true},
        SetParamsCase{"inputHeight 470", [](Dyn &d, Status &) { d.inputHeight = 470; }, true},
        SetParamsCase{"inputHeight 481", [](Dyn &d, Status &) { d.inputHeight = 481; }, false},
        SetParamsCase{"captureWidth 0", [](Dyn &d, Status &) { d.captureWidth = 0; }, true},
        SetParamsCase{"captureWidth below inputWidth",
                      [](Dyn &d, Status &) { d.inputWidth = 640; d.captureWidth = 639; }, false},
        SetParamsCase{"captureWidth up to maxWidth",
                      [](Dyn &d, Status &) { d.inputWidth = 640; d.captureWidth = 720; }, true},
        SetParamsCase{"captureWidth 721", [](Dyn &d, Status &) { d.captureWidth = 721; }, false},
        SetParamsCase{"header only", [](Dyn &d, Status &) { d.generateHeader = XDM_GENERATE_HEADER; }, true},
        SetParamsCase{"generateHeader 2", [](Dyn &d, Status &) { d.generateHeader = 2; }, true},
        SetParamsCase{"generateHeader 3", [](Dyn &d, Status &) { d.generateHeader = 3; }, false},
        SetParamsCase{"generateHeader -1", [](Dyn &d, Status &) { d.generateHeader = -1; }, false},
        SetParamsCase{"numAU 30 of 30", [](Dyn &d, Status &) { d.numAU = 30; }, true},
        SetParamsCase{"numAU 31 of 30", [](Dyn &d, Status &) { d.numAU = 31; }, false},
        SetParamsCase{"numAU 30 of 470 lines", [](Dyn &d, Status &) { d.inputHeight = 470; d.numAU = 30; }, true},
        SetParamsCase{"numAU 2 of 17 lines", [](Dyn &d, Status &) { d.inputHeight = 17; d.numAU = 2; }, true},
        SetParamsCase{"numAU 2 of 16 lines", [](Dyn &d, Status &) { d.inputHeight = 16; d.numAU = 2; }, false},
        SetParamsCase{"numAU -1", [](Dyn &d, Status &) { d.numAU = -1; }, false},
        SetParamsCase{"qValue 0", [](Dyn &d, Status &) { d.qValue = 0; }, true},
        SetParamsCase{"qValue 1", [](Dyn &d, Status &) { d.qValue = 1; }, false},
        SetParamsCase{"qValue 2", [](Dyn &d, Status &) { d.qValue = 2; }, true},
        SetParamsCase{"qValue 97", [](Dyn &d, Status &) { d.qValue = 97; }, true},
        SetParamsCase{"qValue 98", [](Dyn &d, Status &) { d.qValue = 98; }, false},
        SetParamsCase{"input chroma 0", [](Dyn &d, Status &) { d.inputChromaFormat = 0; }, true},
        SetParamsCase{"input 4:2:0 planar", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_YUV_420P; }, true},
        SetParamsCase{"input 4:2:2 planar", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_YUV_422P; }, true},
        SetParamsCase{"input 4:2:2 interleaved", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_YUV_422ILE; },
                      true},
        SetParamsCase{"input 4:2:2 big-endian", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_YUV_422IBE; },
                      false},
        SetParamsCase{"input 4:4:4", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_YUV_444P; }, false},
        SetParamsCase{"input grey", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_GRAY; }, false},
        SetParamsCase{"input RGB", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_RGB; }, false}));

TEST_F(JpegEncTest, HdDriverRecordsAtTheMaximaAreAccepted)
{
    IMGENC1_Params params = driverParams();
    params.maxWidth = 1920;
    params.maxHeight = 1088;
    IMGENC1_Handle first = IMGENC1_create(engine_, "jpegenc", &params);
    IMGENC1_Handle second = IMGENC1_create(engine_, "jpegenc", &params);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    IMGENC1_DynamicParams dyn = driverDynamicParams();
    dyn.inputWidth = dyn.captureWidth = 1920;
    dyn.inputHeight = 1088;
    IMGENC1_Status status = sizedRecord<IMGENC1_Status>();
    EXPECT_EQ(IMGENC1_control(first, XDM_SETPARAMS, &dyn, &status), IMGENC1_EOK);
    EXPECT_EQ(status.totalAU, 68);
    IMGENC1_delete(first);
    IMGENC1_delete(second);
}

TEST_F(JpegInstanceTest, StatusDescribesTheConfiguredImage)
{
    IMGENC1_DynamicParams dyn = driverDynamicParams();
    IMGENC1_Status status = sizedRecord<IMGENC1_Status>();
    ASSERT_EQ(IMGENC1_control(jpeg_, XDM_SETPARAMS, &dyn, &status), IMGENC1_EOK);

    status = sizedRecord<IMGENC1_Status>();
    ASSERT_EQ(IMGENC1_control(jpeg_, XDM_GETSTATUS, nullptr, &status), IMGENC1_EOK);
    EXPECT_EQ(status.totalAU, 30);
    EXPECT_EQ(status.bufInfo.minNumInBufs, 2); // luma, interleaved chroma
    EXPECT_EQ(status.bufInfo.minInBufSize[0], 720 * 480);
    EXPECT_EQ(status.bufInfo.minInBufSize[1], 720 * 480 / 2);
    EXPECT_EQ(status.bufInfo.minNumOutBufs, 1);
    EXPECT_GT(status.bufInfo.minOutBufSize[0], 0);

    // A refused record leaves the configuration as it was.
    dyn.inputWidth = 5000;
    EXPECT_EQ(IMGENC1_control(jpeg_, XDM_SETPARAMS, &dyn, &status), IMGENC1_EFAIL);
    status = sizedRecord<IMGENC1_Status>();
    ASSERT_EQ(IMGENC1_control(jpeg_, XDM_GETSTATUS, nullptr, &status), IMGENC1_EOK);
    EXPECT_EQ(status.bufInfo.minInBufSize[0], 720 * 480);
}

TEST_F(JpegInstanceTest, OtherCommandsAndEncodingAreRefused)
{
    for (IMGENC1_Cmd cmd : {IMGENC1_Cmd{XDM_RESET}, IMGENC1_Cmd{XDM_SETDEFAULT}, IMGENC1_Cmd{XDM_FLUSH},
                            IMGENC1_Cmd{XDM_GETBUFINFO}, IMGENC1_Cmd{77}}) {
        IMGENC1_DynamicParams dyn = driverDynamicParams();
        IMGENC1_Status status = sizedRecord<IMGENC1_Status>();
        EXPECT_EQ(IMGENC1_control(jpeg_, cmd, &dyn, &status), IMGENC1_EFAIL) << "command " << cmd;
        EXPECT_EQ(status.extendedError, XDM_UNSUPPORTEDPARAM) << "command " << cmd;
    }

    XDM1_BufDesc in{};
    XDM1_BufDesc out{};
    IMGENC1_InArgs inArgs{sizeof(IMGENC1_InArgs)};
    IMGENC1_OutArgs outArgs{};
    outArgs.size = sizeof(outArgs);
    EXPECT_EQ(IMGENC1_process(jpeg_, &in, &out, &inArgs, &outArgs), IMGENC1_EFAIL);
    EXPECT_EQ(outArgs.extendedError, XDM_UNSUPPORTEDPARAM);
}

TEST_F(JpegInstanceTest, ClassCallsRefuseInstancesOfTheOtherClass)
{
    // A status record the image encoder would fill, lent through the video class.
    IMGENC1_Status imageStatus = sizedRecord<IMGENC1_Status>();
    auto *status = reinterpret_cast<VIDENC1_Status *>(&imageStatus);
    VIDENC1_DynamicParams dyn{};
    dyn.size = sizeof(dyn);
    EXPECT_EQ(VIDENC1_control(jpeg_, XDM_GETSTATUS, &dyn, status), VIDENC1_EFAIL);
    EXPECT_EQ(imageStatus.totalAU, 0);
    EXPECT_EQ(IMGENC1_control(jpeg_, XDM_GETSTATUS, nullptr, &imageStatus), IMGENC1_EOK);
    EXPECT_EQ(imageStatus.totalAU, 30);
    EXPECT_EQ(VIDENC1_control(nullptr, XDM_GETSTATUS, &dyn, status), VIDENC1_EFAIL);
    EXPECT_EQ(IMGENC1_control(nullptr, XDM_GETSTATUS, nullptr, &imageStatus), IMGENC1_EFAIL);
}

} // namespace
