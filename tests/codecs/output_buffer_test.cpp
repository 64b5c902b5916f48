// The output buffer's end and refused encode calls: nothing is written past bufSizes[0], a frame
// that does not fit fails whole, and the stream goes on decodable after it.
#include "case_name.h"
#include "ffmpeg_decode.h"
#include "h264enc_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using h264test::driverCreateParams;
using h264test::driverDynamicParams;
using h264test::Encoder;

namespace {

// Every byte the codec may not write starts as kGuard. kGuardBytes more follow the capacity, so
// any write past it shows up.
constexpr std::uint8_t kGuard = 0x5A;
constexpr std::size_t kGuardBytes = 64;

// Builds a 320x240 instance with the driver's run-time record applied. Returns null when creation
// or setParams fails.
std::unique_ptr<Encoder> configuredEncoder()
{
    auto encoder = Encoder::create(driverCreateParams(320, 240).videncParams);
    if (encoder && encoder->setParams(driverDynamicParams(320, 240)) != XDM_EOK) {
        return nullptr;
    }
    return encoder;
}

// Size of the first frame's output, from an instance of its own.
XDAS_Int32 firstFrameSize()
{
    // Uses a fresh instance, so the size measured is that of a stream's first frame. Each
    // OutputRoom case makes the same call on its own fresh instance with the same frame.
    auto encoder = configuredEncoder();
    auto frame = h264test::syntheticFrame(320, 240, 320, 0);
    std::vector<std::uint8_t> out(320 * 240);
    IVIDENC1_OutArgs outArgs = h264test::emptyOutArgs();
    EXPECT_EQ(encoder->encode(frame, out.data(), static_cast<XDAS_Int32>(out.size()), outArgs), XDM_EOK);
    return outArgs.bytesGenerated;
}

struct RoomCase {
    std::string name;
    XDAS_Int32 lessThanNeeded; // capacity = needed - this
    bool fits;
};

void PrintTo(const RoomCase &c, std::ostream *os)
{
    *os << c.name;
}

class OutputRoom : public testing::TestWithParam<RoomCase> {};

TEST_P(OutputRoom, NothingIsWrittenPastTheCapacity)
{
    const RoomCase &c = GetParam();
    // exactly_enough expects bytesGenerated to equal needed. So the same first frame must give the
    // same size on every new instance.
    const XDAS_Int32 needed = firstFrameSize();
    ASSERT_GT(needed, 100);
    // The capacity is clamped at 0, since no_room's 1 << 30 would otherwise make it negative.
    const XDAS_Int32 capacity = std::max(0, needed - c.lessThanNeeded);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(capacity) + kGuardBytes, kGuard);

    auto encoder = configuredEncoder();
    ASSERT_TRUE(encoder);
    auto frame = h264test::syntheticFrame(320, 240, 320, 0);
    IVIDENC1_OutArgs outArgs = h264test::emptyOutArgs();
    const XDAS_Int32 result = encoder->encode(frame, buffer.data(), capacity, outArgs);
    if (c.fits) {
        EXPECT_EQ(result, XDM_EOK);
        EXPECT_EQ(outArgs.bytesGenerated, needed);
    } else {
        // A frame that does not fit is refused whole: EFAIL, exactly these two bits, and no byte
        // counted.
        EXPECT_EQ(result, XDM_EFAIL);
        EXPECT_EQ(outArgs.extendedError, XDM_INSUFFICIENTDATA | XDM_FATALERROR);
        EXPECT_EQ(outArgs.bytesGenerated, 0);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + capacity, [](std::uint8_t b) { return b == kGuard; }))
            << "a refused frame writes no byte";
    }
    // This check runs in every case, including exactly_enough, where the encoder may write up to
    // the last byte it is given.
    EXPECT_TRUE(std::all_of(buffer.begin() + capacity, buffer.end(), [](std::uint8_t b) { return b == kGuard; }))
        << "bytes past the capacity";
}

INSTANTIATE_TEST_SUITE_P(Table, OutputRoom,
                         testing::Values(RoomCase{"exactly_enough", 0, true}, RoomCase{"one_byte_short", 1, false},
                                         RoomCase{"no_room", 1 << 30, false}),
                         CaseName());

// After a frame that did not fit, the next one is an IDR picture, so the frames that did
// reach the caller still form a stream that decodes.
TEST(OutputRoom, StreamRecoversWithAnIdrPicture)
{
    auto encoder = configuredEncoder();
    ASSERT_TRUE(encoder);
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> out(320 * 240);
    std::vector<XDAS_Int32> types;
    for (int i = 0; i < 6; ++i) {
        auto frame = h264test::syntheticFrame(320, 240, 320, i);
        IVIDENC1_OutArgs outArgs = h264test::emptyOutArgs();
        // Only frame 3 is starved, with 8 bytes, so none of its output joins the stream.
        const XDAS_Int32 capacity = i == 3 ? 8 : static_cast<XDAS_Int32>(out.size());
        const XDAS_Int32 result = encoder->encode(frame, out.data(), capacity, outArgs);
        ASSERT_EQ(result, i == 3 ? XDM_EFAIL : XDM_EOK) << "frame " << i;
        if (result == XDM_EOK) {
            types.push_back(outArgs.encodedFrameType);
            stream.insert(stream.end(), out.begin(), out.begin() + outArgs.bytesGenerated);
        }
    }
    // These are frames 0, 1, 2, 4 and 5. Frame 4 comes right after the refused one and must
    // restart with an IDR picture so the decoder can follow.
    EXPECT_EQ(types, (std::vector<XDAS_Int32>{IVIDEO_IDR_FRAME, IVIDEO_P_FRAME, IVIDEO_P_FRAME, IVIDEO_IDR_FRAME,
                                              IVIDEO_P_FRAME}));
    const auto decoded = decodeStream(stream);
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.errors, "");
    // Expects five decoded NV12 pictures of 320x240, each 115200 bytes.
    EXPECT_EQ(decoded.frames.size(), 5u * 320 * 240 * 3 / 2);
}

struct CallCase {
    std::string name;
    // Breaks one thing in the records of a process call after they have been filled.
    void (*change)(IVIDEO1_BufDescIn &, XDM_BufDesc &, IVIDENC1_InArgs &);
};

void PrintTo(const CallCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedCall : public testing::TestWithParam<CallCase> {};

TEST_P(RefusedCall, FailsWithAnErrorBitAndWritesNothing)
{
    auto encoder = configuredEncoder();
    ASSERT_TRUE(encoder);
    auto frame = h264test::syntheticFrame(320, 240, 320, 0);
    // The output buffer is all kGuard, so any byte the refused call writes shows up.
    std::vector<std::uint8_t> buffer(320 * 240, kGuard);
    IVIDEO1_BufDescIn in{};
    in.numBufs = 2;
    // The plane sizes fit a 320x240 frame with pitch 320: 76800 luma bytes and 38400 chroma bytes.
    // The short-plane cases go one byte below these.
    in.bufDesc[0] = {reinterpret_cast<XDAS_Int8 *>(frame.luma()), 320 * 240, 0};
    in.bufDesc[1] = {reinterpret_cast<XDAS_Int8 *>(frame.chroma()), 320 * 240 / 2, 0};
    auto *outBuffer = reinterpret_cast<XDAS_Int8 *>(buffer.data());
    XDAS_Int32 outSize = static_cast<XDAS_Int32>(buffer.size());
    XDM_BufDesc out{&outBuffer, 1, &outSize};
    IVIDENC1_InArgs inArgs{sizeof(IVIDENC1_InArgs), 1, 0};
    GetParam().change(in, out, inArgs);

    IVIDENC1_OutArgs outArgs = h264test::emptyOutArgs();
    // Each case must fail with the fatal bit set, whatever other bits come with it.
    EXPECT_EQ(encoder->process(in, out, inArgs, outArgs), XDM_EFAIL);
    EXPECT_NE(outArgs.extendedError & XDM_FATALERROR, 0);
    EXPECT_EQ(outArgs.bytesGenerated, 0);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == kGuard; }));

    // The instance stays usable: the call as given encodes an IDR picture.
    auto fine = h264test::syntheticFrame(320, 240, 320, 0);
    outArgs = h264test::emptyOutArgs();
    // encode builds the full call itself. So after the refusal the same instance must still
    // encode, and its first output must be an IDR picture.
    EXPECT_EQ(encoder->encode(fine, buffer.data(), static_cast<XDAS_Int32>(buffer.size()), outArgs), XDM_EOK);
    EXPECT_EQ(outArgs.encodedFrameType, IVIDEO_IDR_FRAME);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCall,
    testing::Values(
        CallCase{"input_id_0", [](IVIDEO1_BufDescIn &, XDM_BufDesc &, IVIDENC1_InArgs &a) { a.inputID = 0; }},
        CallCase{"one_plane", [](IVIDEO1_BufDescIn &in, XDM_BufDesc &, IVIDENC1_InArgs &) { in.numBufs = 1; }},
        CallCase{"no_chroma_buffer",
                 [](IVIDEO1_BufDescIn &in, XDM_BufDesc &, IVIDENC1_InArgs &) { in.bufDesc[1].buf = nullptr; }},
        CallCase{"luma_plane_short",
                 [](IVIDEO1_BufDescIn &in, XDM_BufDesc &, IVIDENC1_InArgs &) { in.bufDesc[0].bufSize -= 1; }},
        CallCase{"chroma_plane_short",
                 [](IVIDEO1_BufDescIn &in, XDM_BufDesc &, IVIDENC1_InArgs &) { in.bufDesc[1].bufSize -= 1; }},
        CallCase{"no_output_buffer", [](IVIDEO1_BufDescIn &, XDM_BufDesc &out, IVIDENC1_InArgs &) { out.numBufs = 0; }},
        CallCase{"negative_output_size",
                 [](IVIDEO1_BufDescIn &, XDM_BufDesc &out, IVIDENC1_InArgs &) { out.bufSizes[0] = -1; }}),
    CaseName());

TEST(RefusedCall, OutArgsMustHaveTheirSize)
{
    auto encoder = configuredEncoder();
    ASSERT_TRUE(encoder);
    auto frame = h264test::syntheticFrame(320, 240, 320, 0);
    std::vector<std::uint8_t> buffer(320 * 240);
    IVIDENC1_OutArgs outArgs = h264test::emptyOutArgs();
    // A record four bytes short of its real size is refused, with no bytes counted.
    outArgs.size = sizeof outArgs - 4;
    EXPECT_EQ(encoder->encode(frame, buffer.data(), static_cast<XDAS_Int32>(buffer.size()), outArgs), XDM_EFAIL);
    EXPECT_EQ(outArgs.bytesGenerated, 0);
}

} // namespace
