/*
 * Builds, for one width and height, the exact parameter, status and argument records the driver is
 * expected to pass to the codec library, and finds where a recorded record differs from them. Each
 * record is zeroed first so that padding and unset fields hold known bytes, then given its size
 * field where it carries one. driverRecords fills every member of DriverRecords; inputAt then
 * places the frame descriptor's planes in a given buffer. recordDifference reports the first
 * differing 32-bit word, and for IMGENC1_Status compares member by member so its padding is never
 * compared.
 */
#include "driver_records.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kv::test {
namespace {

// memset clears padding bytes as well as fields, which matters because recordDifference compares
// whole records byte by byte.
template <typename Record>
Record cleared()
{
    Record record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// For records that lead with a size field: cleared, then that field set to the record's own byte
// count.
template <typename Record>
Record sized()
{
    Record record = cleared<Record>();
    record.size = static_cast<XDAS_Int32>(sizeof(Record));
    return record;
}

} // namespace

DriverRecords driverRecords(XDAS_Int32 width, XDAS_Int32 height)
{
    DriverRecords r;
    r.buffers = cleared<CMEM_AllocParams>();
    r.buffers.type = CMEM_HEAP;
    r.buffers.flags = CMEM_NONCACHED;
    r.buffers.alignment = 0x100;
    // An NV12 frame is a full luma plane plus an interleaved chroma plane half its size; e.g.
    // 640x480 gives 307200 + 153600 = 460800 bytes, and outputBytes is 307200.
    r.inputBytes = width * height * 3 / 2;
    r.outputBytes = width * height;

    r.jpegCreate = sized<IMGENC1_Params>();
    r.jpegCreate.maxHeight = height;
    r.jpegCreate.maxWidth = width;
    r.jpegCreate.maxScans = 0;
    r.jpegCreate.dataEndianness = XDM_BYTE;
    r.jpegCreate.forceChromaFormat = XDM_YUV_420P;

    r.jpegDynamic = sized<IMGENC1_DynamicParams>();
    r.jpegDynamic.numAU = 0;
    r.jpegDynamic.inputChromaFormat = XDM_YUV_420SP;
    r.jpegDynamic.inputHeight = height;
    r.jpegDynamic.inputWidth = width;
    r.jpegDynamic.captureWidth = width;
    r.jpegDynamic.generateHeader = XDM_ENCODE_AU;
    r.jpegDynamic.qValue = 50;
    r.jpegStatus = sized<IMGENC1_Status>();

    // The nested videncParams carries the size of the whole extended record (sizeof p), not of the
    // nested part, so sized cannot be used here.
    IH264VENC_Params &p = r.h264Create;
    p = cleared<IH264VENC_Params>();
    p.videncParams.size = static_cast<XDAS_Int32>(sizeof p);
    p.videncParams.encodingPreset = XDM_HIGH_SPEED;
    p.videncParams.rateControlPreset = IVIDEO_USER_DEFINED;
    p.videncParams.maxHeight = height;
    p.videncParams.maxWidth = width;
    p.videncParams.maxFrameRate = 30000;
    p.videncParams.maxBitRate = 12000000;
    p.videncParams.dataEndianness = XDM_BYTE;
    p.videncParams.inputChromaFormat = XDM_YUV_420SP;
    p.videncParams.inputContentType = IVIDEO_PROGRESSIVE;
    p.videncParams.reconChromaFormat = XDM_YUV_420SP;
    p.profileIdc = 66;
    p.levelIdc = IH264VENC_LEVEL_31;
    p.aspectRatioX = 1;
    p.aspectRatioY = 1;
    p.timeScale = 60;
    p.numUnitsInTicks = 2;
    p.unrestrictedMV = 1;
    p.outputDataMode = IH264VENC_KV_ENTIREFRAME;
    p.sliceFormat = IH264VENC_KV_BYTESTREAM;

    IH264VENC_DynamicParams &d = r.h264Dynamic;
    d = cleared<IH264VENC_DynamicParams>();
    IVIDENC1_DynamicParams &v = d.videncDynamicParams;
    // As with the create record, the nested size field holds the size of the whole extended
    // dynamic record.
    v.size = static_cast<XDAS_Int32>(sizeof d);
    v.inputHeight = height;
    v.inputWidth = width;
    v.refFrameRate = 30000;
    v.targetFrameRate = 30000;
    v.targetBitRate = 10000000;
    v.generateHeader = XDM_ENCODE_AU;
    v.captureWidth = width;
    v.forceFrame = IVIDEO_NA_FRAME;
    d.intraFrameQP = 27;
    d.interPFrameQP = 27;
    d.initQ = 27;
    d.rcQMax = 51;
    d.rcAlgo = 2;
    d.maxDelay = 1000;
    d.meMultiPart = 1;
    d.intraThrQF = 5;
    d.idrFrameInterval = 30;
    d.resetHDVICPeveryFrame = 1;
    r.h264Status = sized<VIDENC1_Status>();

    r.input = cleared<IVIDEO1_BufDescIn>();
    r.input.numBufs = 2;
    r.input.frameWidth = width;
    r.input.frameHeight = height;
    // The plane sizes add up to inputBytes; e.g. 1280x720 gives 921600 for luma and 460800 for
    // chroma.
    r.input.bufDesc[0].bufSize = width * height;
    r.input.bufDesc[1].bufSize = width * height / 2;
    r.inArgs = sized<VIDENC1_InArgs>();
    r.inArgs.inputID = 1;
    r.firstOutArgs = sized<VIDENC1_OutArgs>();
    return r;
}

IVIDEO1_BufDescIn DriverRecords::inputAt(XDAS_Int8 *inputBuffer) const
{
    // Works on a copy, so the stored descriptor keeps its null plane addresses and can be placed
    // again for another buffer.
    IVIDEO1_BufDescIn placed = input;
    placed.bufDesc[0].buf = inputBuffer;
    // The chroma plane starts right after luma; at 640x480 that is 307200 bytes into the buffer.
    placed.bufDesc[1].buf = inputBuffer + input.bufDesc[0].bufSize;
    return placed;
}

std::string recordDifference(const void *got, const void *expected, std::size_t size)
{
    const auto *a = static_cast<const unsigned char *>(got);
    const auto *b = static_cast<const unsigned char *>(expected);
    // Walks 4 bytes at a time, and the last chunk may be shorter: size 10 compares bytes 0-3, 4-7,
    // then 8-9 with length 2.
    for (std::size_t at = 0; at < size; at += 4) {
        const std::size_t length = size - at < 4 ? size - at : 4;
        if (std::memcmp(a + at, b + at, length) != 0) {
            std::uint32_t gotWord = 0;
            std::uint32_t expectedWord = 0;
            // Only `length` bytes are copied into a zeroed word, so the missing bytes of a short
            // tail read as 0; the word is shown in host byte order.
            std::memcpy(&gotWord, a + at, length);
            std::memcpy(&expectedWord, b + at, length);
            char text[80];
            std::snprintf(text, sizeof text, "byte %zu: got 0x%x, expected 0x%x", at, static_cast<unsigned>(gotWord),
                          static_cast<unsigned>(expectedWord));
            return text;
        }
    }
    return {};
}

std::string recordDifference(const IMGENC1_Status &got, const IMGENC1_Status &expected)
{
    // Each member goes through the template overload, so each member type must itself have no
    // padding; the first differing member's name is put in front, e.g. "totalAU byte 0: got 0x1,
    // expected 0x0".
    const std::string parts[] = {
        recordDifference(got.size, expected.size),
        recordDifference(got.extendedError, expected.extendedError),
        recordDifference(got.data, expected.data),
        recordDifference(got.totalAU, expected.totalAU),
        recordDifference(got.bufInfo, expected.bufInfo),
    };
    const char *names[] = {"size", "extendedError", "data", "totalAU", "bufInfo"};
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        if (!parts[i].empty()) {
            return std::string(names[i]) + " " + parts[i];
        }
    }
    return {};
}

} // namespace kv::test
