// libx264 refusing to open an encoder, to encode or to write the headers, reached through the
// link-time wrap of its calls: the codec reports a fatal error, keeps what it had, and works again
// once libx264 does.
#include "case_name.h"
#include "h264enc_harness.h"
#include "x264_faults.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using h264test::Encoder;
using h264test::X264Call;

namespace {

constexpr XDAS_Int32 kWidth = 320;
constexpr XDAS_Int32 kHeight = 240;

enum class Step {
    kSetParams,       // XDM_SETPARAMS with the driver's run-time record
    kSetHeaderParams, // the same with generateHeader XDM_GENERATE_HEADER
    kProcess,         // one frame, or the headers alone after kSetHeaderParams
};

struct StepCase {
    Step step;
    std::optional<X264Call> failing; // the libx264 call that fails during the step
    XDAS_Int32 result;
    XDAS_Int32 frameType; // of a successful kProcess
};

struct FailureCase {
    const char *name;
    std::vector<StepCase> steps;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

const StepCase kConfigure = {Step::kSetParams, std::nullopt, XDM_EOK, 0};

const FailureCase kFailureCases[] = {
    {"OpenRefusedAtTheFirstSetParams",
     {{Step::kSetParams, X264Call::kOpen, XDM_EFAIL, 0},
      kConfigure,
      {Step::kProcess, std::nullopt, XDM_EOK, IVIDEO_IDR_FRAME}}},
    // The session opened before stays: the next frame follows the IDR picture as a P picture.
    {"OpenRefusedAtALaterSetParamsKeepsTheSession",
     {kConfigure,
      {Step::kProcess, std::nullopt, XDM_EOK, IVIDEO_IDR_FRAME},
      {Step::kSetParams, X264Call::kOpen, XDM_EFAIL, 0},
      {Step::kProcess, std::nullopt, XDM_EOK, IVIDEO_P_FRAME}}},
    // Without XDM_SETPARAMS the first process call opens the encoder.
    {"OpenRefusedAtTheFirstProcess",
     {{Step::kProcess, X264Call::kOpen, XDM_EFAIL, 0}, {Step::kProcess, std::nullopt, XDM_EOK, IVIDEO_IDR_FRAME}}},
    // The refused frame is lost to the caller, so the next one starts again with an IDR picture.
    {"EncodeRefused",
     {kConfigure,
      {Step::kProcess, std::nullopt, XDM_EOK, IVIDEO_IDR_FRAME},
      {Step::kProcess, X264Call::kEncode, XDM_EFAIL, 0},
      {Step::kProcess, std::nullopt, XDM_EOK, IVIDEO_IDR_FRAME}}},
    {"HeadersRefused",
     {{Step::kSetHeaderParams, std::nullopt, XDM_EOK, 0},
      {Step::kProcess, X264Call::kHeaders, XDM_EFAIL, 0},
      {Step::kProcess, std::nullopt, XDM_EOK, IVIDEO_NA_FRAME}}},
};

class X264FailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(X264FailureTest, FailureIsFatalForTheCallAndTheCodecRecovers)
{
    auto encoder = Encoder::create(h264test::driverCreateParams(kWidth, kHeight).videncParams);
    ASSERT_TRUE(encoder);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight);
    int index = 0;
    for (const StepCase &step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index));
        std::optional<h264test::X264Failure> failure;
        const int callsBefore = step.failing ? h264test::x264Calls(*step.failing) : 0;
        if (step.failing) {
            failure.emplace(*step.failing);
        }
        XDAS_Int32 extendedError = 0;
        if (step.step == Step::kProcess) {
            auto frame = h264test::syntheticFrame(kWidth, kHeight, kWidth, index);
            IVIDENC1_OutArgs outArgs = h264test::emptyOutArgs();
            EXPECT_EQ(encoder->encode(frame, out.data(), static_cast<XDAS_Int32>(out.size()), outArgs), step.result);
            extendedError = outArgs.extendedError;
            if (step.result == XDM_EOK) {
                EXPECT_GT(outArgs.bytesGenerated, 0);
                EXPECT_EQ(outArgs.encodedFrameType, step.frameType);
            } else {
                EXPECT_EQ(outArgs.bytesGenerated, 0);
            }
        } else {
            IH264VENC_DynamicParams dyn = h264test::driverDynamicParams(kWidth, kHeight);
            if (step.step == Step::kSetHeaderParams) {
                dyn.videncDynamicParams.generateHeader = XDM_GENERATE_HEADER;
            }
            EXPECT_EQ(encoder->setParams(dyn, &extendedError), step.result);
        }
        EXPECT_EQ((extendedError & XDM_FATALERROR) != 0, step.result != XDM_EOK)
            << "extendedError 0x" << std::hex << extendedError;
        if (step.failing) {
            EXPECT_EQ(h264test::x264Calls(*step.failing), callsBefore + 1) << "the refused call went through the wrap";
        }
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, X264FailureTest, testing::ValuesIn(kFailureCases), CaseName());

// Every call the codec makes to libx264 goes through the wrap, so the failures above are libx264's.
TEST(X264Wrap, EveryCallOfTheCodecGoesThroughIt)
{
    const int opens = h264test::x264Calls(X264Call::kOpen);
    const int encodes = h264test::x264Calls(X264Call::kEncode);
    const int headers = h264test::x264Calls(X264Call::kHeaders);

    auto encoder = Encoder::create(h264test::driverCreateParams(kWidth, kHeight).videncParams);
    ASSERT_TRUE(encoder);
    ASSERT_EQ(encoder->setParams(h264test::driverDynamicParams(kWidth, kHeight)), XDM_EOK);
    h264test::encodeFrames(*encoder, kWidth, kHeight, kWidth, 2);
    IH264VENC_DynamicParams headerParams = h264test::driverDynamicParams(kWidth, kHeight);
    headerParams.videncDynamicParams.generateHeader = XDM_GENERATE_HEADER;
    ASSERT_EQ(encoder->setParams(headerParams), XDM_EOK);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight);
    auto frame = h264test::syntheticFrame(kWidth, kHeight, kWidth, 0);
    IVIDENC1_OutArgs outArgs = h264test::emptyOutArgs();
    ASSERT_EQ(encoder->encode(frame, out.data(), static_cast<XDAS_Int32>(out.size()), outArgs), XDM_EOK);

    EXPECT_EQ(h264test::x264Calls(X264Call::kOpen) - opens, 2);
    EXPECT_EQ(h264test::x264Calls(X264Call::kEncode) - encodes, 2);
    EXPECT_EQ(h264test::x264Calls(X264Call::kHeaders) - headers, 1);
}

} // namespace
