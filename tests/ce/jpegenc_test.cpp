// The JPEG encoder "jpegenc" through the image encoder class: which creation and run-time records it
// accepts, its status, and its refusal to encode.
#include <gtest/gtest.h>

#include "encoder_cases.h"

namespace {

using kv::test::sizedRecord;

// A refused SETPARAMS reports both bits; an unsupported command or process reports only
// XDM_UNSUPPORTEDPARAM.
constexpr XDAS_Int32 refusedBits = XDM_UNSUPPORTEDPARAM | XDM_FATALERROR;

// The records the driver hands over in its 720x480 build.
IMGENC1_Params driverParams()
{
    // Both helpers take their records from driverRecords(720, 480), so maxWidth 720 and 480 lines
    // are the limits the run-time cases test against.
    return kv::test::driverRecords(720, 480).jpegCreate;
}

IMGENC1_DynamicParams driverDynamicParams()
{
    return kv::test::driverRecords(720, 480).jpegDynamic;
}

using JpegEncTest = kv::test::EncodeEngineTest;
using CreationCase = kv::test::RecordCase<IMGENC1_Params>;

class JpegCreationTest : public JpegEncTest, public testing::WithParamInterface<CreationCase> {};

// Each case changes one or two fields of the driver record; deletion is called whether or not
// creation succeeded.
TEST_P(JpegCreationTest, AcceptsExactlyTheDocumentedRecords)
{
    IMGENC1_Params params = driverParams();
    GetParam().change(params);
    IMGENC1_Handle jpeg = IMGENC1_create(engine_, "jpegenc", &params);
    EXPECT_EQ(jpeg != nullptr, GetParam().accepted);
    IMGENC1_delete(jpeg);
}

// Sizes one below and one above the record's size are refused, as is a video record's size;
// maxWidth must lie in 97..16384 and maxHeight in 16..16384, so negative heights fail; only
// XDM_BYTE data is accepted; forced chroma may be 0 or 4:2:2 planar, but not interleaved,
// semi-planar or XDM_CHROMA_NA.
const CreationCase kJpegCreationCases[] = {
    {"driver record", [](IMGENC1_Params &) {}, true},
    {"1920x1088", [](IMGENC1_Params &p) { p.maxWidth = 1920; p.maxHeight = 1088; }, true},
    {"size 23", [](IMGENC1_Params &p) { p.size = 23; }, false},
    {"size 25", [](IMGENC1_Params &p) { p.size = 25; }, false},
    {"size of a video record", [](IMGENC1_Params &p) { p.size = sizeof(VIDENC1_Params); }, false},
    {"maxWidth 96", [](IMGENC1_Params &p) { p.maxWidth = 96; }, false},
    {"maxWidth 97", [](IMGENC1_Params &p) { p.maxWidth = 97; }, true},
    {"maxWidth 16384", [](IMGENC1_Params &p) { p.maxWidth = 16384; }, true},
    {"maxWidth 16385", [](IMGENC1_Params &p) { p.maxWidth = 16385; }, false},
    {"maxHeight 15", [](IMGENC1_Params &p) { p.maxHeight = 15; }, false},
    {"maxHeight 16", [](IMGENC1_Params &p) { p.maxHeight = 16; }, true},
    {"maxHeight 16384", [](IMGENC1_Params &p) { p.maxHeight = 16384; }, true},
    {"maxHeight 16385", [](IMGENC1_Params &p) { p.maxHeight = 16385; }, false},
    {"maxHeight negative", [](IMGENC1_Params &p) { p.maxHeight = -480; }, false},
    {"little-endian 16-bit data", [](IMGENC1_Params &p) { p.dataEndianness = XDM_LE_16; }, false},
    {"no byte order", [](IMGENC1_Params &p) { p.dataEndianness = 0; }, false},
    {"forced chroma 0", [](IMGENC1_Params &p) { p.forceChromaFormat = 0; }, true},
    {"forced 4:2:2 planar", [](IMGENC1_Params &p) { p.forceChromaFormat = XDM_YUV_422P; }, true},
    {"forced 4:2:2 interleaved", [](IMGENC1_Params &p) { p.forceChromaFormat = XDM_YUV_422ILE; }, false},
    {"forced 4:2:0 semi-planar", [](IMGENC1_Params &p) { p.forceChromaFormat = XDM_YUV_420SP; }, false},
    {"forced chroma -1", [](IMGENC1_Params &p) { p.forceChromaFormat = XDM_CHROMA_NA; }, false},
};

INSTANTIATE_TEST_SUITE_P(Records, JpegCreationTest, testing::ValuesIn(kJpegCreationCases));

// Without a creation record the instance takes default maxima; totalAU 68 is 1088 lines divided by
// 16.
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
    // Returns early if the base fixture's setup already failed fatally, so no instance is created
    // without a usable engine.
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
    // The instance is deleted before the base fixture tears down its engine.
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
    // Seeded with a value neither outcome uses, so the test sees that the call wrote
    // extendedError: 0 on acceptance, refusedBits on refusal.
    status.extendedError = 0x5a5a; // overwritten either way
    GetParam().change(dyn, status);

    XDAS_Int32 result = IMGENC1_control(jpeg_, XDM_SETPARAMS, &dyn, &status);
    if (GetParam().accepted) {
        EXPECT_EQ(result, IMGENC1_EOK);
        EXPECT_EQ(status.extendedError, 0);
        // totalAU is the height rounded up to 16-line units: 470 gives (470+15)/16 = 30, 16 gives
        // 1, 17 gives 2.
        EXPECT_EQ(status.totalAU, (dyn.inputHeight + 15) / 16);
    } else {
        EXPECT_EQ(result, IMGENC1_EFAIL);
        EXPECT_EQ(status.extendedError, refusedBits);
    }
}

using Dyn = IMGENC1_DynamicParams;
using Status = IMGENC1_Status;

// The dynamic record and the status record must carry their exact sizes; inputWidth 97..720 and
// inputHeight 16..480 fit the 720x480 instance.
const SetParamsCase kJpegSetParamsCases[] = {
    {"driver record", [](Dyn &, Status &) {}, true},
    {"size 31", [](Dyn &d, Status &) { d.size = 31; }, false},
    {"size 33", [](Dyn &d, Status &) { d.size = 33; }, false},
    {"status size 156", [](Dyn &, Status &s) { s.size = 156; }, false},
    {"status size 164", [](Dyn &, Status &s) { s.size = 164; }, false},
    {"inputWidth 96", [](Dyn &d, Status &) { d.inputWidth = 96; d.captureWidth = 0; }, false},
    {"inputWidth 97", [](Dyn &d, Status &) { d.inputWidth = 97; d.captureWidth = 0; }, true},
    {"inputWidth 721", [](Dyn &d, Status &) { d.inputWidth = 721; d.captureWidth = 0; }, false},
    {"inputHeight 15", [](Dyn &d, Status &) { d.inputHeight = 15; }, false},
    {"inputHeight 16", [](Dyn &d, Status &) { d.inputHeight = 16; }, true},
    {"inputHeight 470", [](Dyn &d, Status &) { d.inputHeight = 470; }, true},
    {"inputHeight 481", [](Dyn &d, Status &) { d.inputHeight = 481; }, false},
    {"captureWidth 0", [](Dyn &d, Status &) { d.captureWidth = 0; }, true},
    {"captureWidth below inputWidth", [](Dyn &d, Status &) { d.inputWidth = 640; d.captureWidth = 639; }, false},
    {"captureWidth up to maxWidth", [](Dyn &d, Status &) { d.inputWidth = 640; d.captureWidth = 720; }, true},
    {"captureWidth 721", [](Dyn &d, Status &) { d.captureWidth = 721; }, false},
    {"header only", [](Dyn &d, Status &) { d.generateHeader = XDM_GENERATE_HEADER; }, true},
    {"generateHeader 2", [](Dyn &d, Status &) { d.generateHeader = 2; }, true},
    {"generateHeader 3", [](Dyn &d, Status &) { d.generateHeader = 3; }, false},
    {"generateHeader -1", [](Dyn &d, Status &) { d.generateHeader = -1; }, false},
    {"numAU 30 of 30", [](Dyn &d, Status &) { d.numAU = 30; }, true},
    {"numAU 31 of 30", [](Dyn &d, Status &) { d.numAU = 31; }, false},
    {"numAU 30 of 470 lines", [](Dyn &d, Status &) { d.inputHeight = 470; d.numAU = 30; }, true},
    {"numAU 2 of 17 lines", [](Dyn &d, Status &) { d.inputHeight = 17; d.numAU = 2; }, true},
    {"numAU 2 of 16 lines", [](Dyn &d, Status &) { d.inputHeight = 16; d.numAU = 2; }, false},
    {"numAU -1", [](Dyn &d, Status &) { d.numAU = -1; }, false},
    {"qValue 0", [](Dyn &d, Status &) { d.qValue = 0; }, true},
    {"qValue 1", [](Dyn &d, Status &) { d.qValue = 1; }, false},
    {"qValue 2", [](Dyn &d, Status &) { d.qValue = 2; }, true},
    {"qValue 97", [](Dyn &d, Status &) { d.qValue = 97; }, true},
    {"qValue 98", [](Dyn &d, Status &) { d.qValue = 98; }, false},
    {"input chroma 0", [](Dyn &d, Status &) { d.inputChromaFormat = 0; }, true},
    {"input 4:2:0 planar", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_YUV_420P; }, true},
    {"input 4:2:2 planar", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_YUV_422P; }, true},
    {"input 4:2:2 interleaved", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_YUV_422ILE; }, true},
    {"input 4:2:2 big-endian", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_YUV_422IBE; }, false},
    {"input 4:4:4", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_YUV_444P; }, false},
    {"input grey", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_GRAY; }, false},
    {"input RGB", [](Dyn &d, Status &) { d.inputChromaFormat = XDM_RGB; }, false},
};

INSTANTIATE_TEST_SUITE_P(Records, JpegSetParamsTest, testing::ValuesIn(kJpegSetParamsCases));

// Two 1920x1088 instances are created side by side, and a run-time record at those maxima is
// accepted with 68 units.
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

    // Reset before GETSTATUS, so every value checked comes from that call rather than from the
    // SETPARAMS before it.
    status = sizedRecord<IMGENC1_Status>();
    ASSERT_EQ(IMGENC1_control(jpeg_, XDM_GETSTATUS, nullptr, &status), IMGENC1_EOK);
    EXPECT_EQ(status.totalAU, 30);
    EXPECT_EQ(status.bufInfo.minNumInBufs, 2); // luma, interleaved chroma
    // 720*480 = 345600 luma bytes; the chroma plane holds half of that, 172800, for 4:2:0.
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
    // Every command except SETPARAMS and GETSTATUS, including the unknown 77, fails with
    // XDM_UNSUPPORTEDPARAM alone, without XDM_FATALERROR.
    for (IMGENC1_Cmd cmd : {IMGENC1_Cmd{XDM_RESET}, IMGENC1_Cmd{XDM_SETDEFAULT}, IMGENC1_Cmd{XDM_FLUSH},
                            IMGENC1_Cmd{XDM_GETBUFINFO}, IMGENC1_Cmd{77}}) {
        IMGENC1_DynamicParams dyn = driverDynamicParams();
        IMGENC1_Status status = sizedRecord<IMGENC1_Status>();
        EXPECT_EQ(IMGENC1_control(jpeg_, cmd, &dyn, &status), IMGENC1_EFAIL) << "command " << cmd;
        EXPECT_EQ(status.extendedError, XDM_UNSUPPORTEDPARAM) << "command " << cmd;
    }

    // Empty buffer descriptors with correctly sized argument records; encoding is refused anyway
    // with XDM_UNSUPPORTEDPARAM.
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
    // The video class refuses the image instance and leaves totalAU at 0; the same record then
    // reads 30 through the image class.
    EXPECT_EQ(VIDENC1_control(jpeg_, XDM_GETSTATUS, &dyn, status), VIDENC1_EFAIL);
    EXPECT_EQ(imageStatus.totalAU, 0);
    EXPECT_EQ(IMGENC1_control(jpeg_, XDM_GETSTATUS, nullptr, &imageStatus), IMGENC1_EOK);
    EXPECT_EQ(imageStatus.totalAU, 30);
    // A null handle is refused by both classes.
    EXPECT_EQ(VIDENC1_control(nullptr, XDM_GETSTATUS, &dyn, status), VIDENC1_EFAIL);
    EXPECT_EQ(IMGENC1_control(nullptr, XDM_GETSTATUS, nullptr, &imageStatus), IMGENC1_EFAIL);
}

} // namespace
