// The video encoder functions of "h264enc" and its function tables.
#include "alg_functions.h"
#include "create_params.h"
#include "dynamic_params.h"
#include "encoder_session.h"
#include "instance.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kv::h264enc {
namespace {

// Byte offset just past extendedError. A status whose size covers it gets the bits even when
// control refuses it for a wrong size.
constexpr std::size_t kExtendedErrorEnd = offsetof(IVIDENC1_Status, extendedError) + sizeof(XDAS_Int32);

// Only clamps from above; the inputs here are non-negative products of two XDAS_Int32 values that
// can exceed its range.
XDAS_Int32 clampToInt32(std::int64_t value)
{
    return static_cast<XDAS_Int32>(std::min<std::int64_t>(value, std::numeric_limits<XDAS_Int32>::max()));
}

// Bytes in the luma plane. Callers take half of it for the chroma plane.
std::int64_t lumaBytes(const Session &s)
{
    return std::int64_t{s.pitch} * s.height;
}

// The record is stored whenever the result has no fatal bit. An encoder is opened with it only
// when checkDynamicParams reported nothing, and openSession's level-raise warning then still lets
// it be stored.
XDAS_Int32 setParams(Instance &instance, const IVIDENC1_DynamicParams *params)
{
    IH264VENC_DynamicParams dyn{};
    if (params == nullptr || !completeDynamicParams(*params, instance.create, dyn)) {
        return kRefused;
    }
    XDAS_Int32 bits = checkDynamicParams(instance.create, dyn);
    if (bits == 0) {
        bits = openSession(instance, dyn);
    }
    if ((bits & XDM_FATALERROR) == 0) {
        instance.dyn = dyn;
    }
    return bits;
}

// Sizes from the applied record. For 1920x1080 with a pitch of 1920: luma 2,073,600 bytes, chroma
// 1,036,800 and output 2,073,600.
void fillBufInfo(const Instance &instance, XDM_AlgBufInfo &info)
{
    const IVIDENC1_DynamicParams &v = instance.dyn.videncDynamicParams;
    const std::int64_t luma = std::int64_t{inputPitch(v)} * v.inputHeight;
    info = XDM_AlgBufInfo{};
    info.minNumInBufs = 2;
    info.minNumOutBufs = 1;
    info.minInBufSize[0] = clampToInt32(luma);
    info.minInBufSize[1] = clampToInt32(luma / 2);
    info.minOutBufSize[0] = clampToInt32(std::int64_t{v.inputWidth} * v.inputHeight);
}

XDAS_Int32 control(IVIDENC1_Handle handle, IVIDENC1_Cmd id, IVIDENC1_DynamicParams *params,
                   IVIDENC1_Status *status)
{
    if (handle == nullptr || status == nullptr) {
        return XDM_EFAIL;
    }
    Instance &instance = *instanceOf(handle);
    // Creation warnings ride on the first control call only, whatever its command.
    XDAS_Int32 bits = instance.controlled ? 0 : instance.pendingWarnings;
    instance.controlled = true;
    // The size must match exactly; a refused call still gets extendedError when its size covers
    // that field.
    if (status->size != static_cast<XDAS_Int32>(sizeof(IVIDENC1_Status))) {
        bits |= kRefused;
    } else if (id == XDM_SETPARAMS) {
        bits |= setParams(instance, params);
    } else if (id == XDM_GETSTATUS) {
        fillBufInfo(instance, status->bufInfo);
    } else {
        bits |= kRefused;
    }
    if (status->size >= static_cast<XDAS_Int32>(kExtendedErrorEnd)) {
        status->extendedError = bits;
    }
    // Only a fatal bit fails the call; warnings return XDM_EOK and are left in extendedError.
    return (bits & XDM_FATALERROR) != 0 ? XDM_EFAIL : XDM_EOK;
}

// Opens the encoder with the initial run-time record when no XDM_SETPARAMS has.
XDAS_Int32 ensureSession(Instance &instance)
{
    // Any open session, from XDM_SETPARAMS or an earlier process call, is kept.
    if (instance.session.encoder != nullptr) {
        return 0;
    }
    const XDAS_Int32 bits = checkDynamicParams(instance.create, instance.dyn);
    // Any bit from the check stops the call. Of openSession's result only the fatal bit counts, so
    // a level raise here does not fail process.
    return bits != 0 ? bits : (openSession(instance, instance.dyn) & XDM_FATALERROR);
}

// The first output buffer. Callers may keep it in an object of another byte-pointer type (unsigned char *),
// so the pointer's bytes are copied rather than read through an XDAS_Int8 * lvalue.
std::uint8_t *outputBuffer(const XDM_BufDesc &outBufs)
{
    std::uint8_t *buffer = nullptr;
    static_assert(sizeof buffer == sizeof outBufs.bufs[0]);
    std::memcpy(&buffer, &outBufs.bufs[0], sizeof buffer);
    return buffer;
}

bool callArgumentsUsable(const IVIDEO1_BufDescIn *inBufs, const XDM_BufDesc *outBufs, const IVIDENC1_InArgs *inArgs)
{
    // inputID must be nonzero, since process uses outputID 0 for calls that produced nothing.
    return inBufs != nullptr && outBufs != nullptr && inArgs != nullptr && inArgs->inputID != 0 &&
           outBufs->numBufs >= 1 && outBufs->bufs != nullptr && outputBuffer(*outBufs) != nullptr &&
           outBufs->bufSizes != nullptr && outBufs->bufSizes[0] >= 0;
}

bool framePlanesUsable(const Session &s, const IVIDEO1_BufDescIn &in)
{
    // Sizes are checked against the open session's pitch and height, not the record's.
    return in.numBufs >= 2 && in.bufDesc[0].buf != nullptr && in.bufDesc[1].buf != nullptr &&
           in.bufDesc[0].bufSize >= lumaBytes(s) && in.bufDesc[1].bufSize >= lumaBytes(s) / 2;
}

// Slice mode hands the frame's output to the caller's function as one block once it is complete.
void deliverSliceData(const Instance &instance, XDAS_Int8 *out, XDAS_Int32 bytes)
{
    const IH264VENC_DynamicParams &dyn = instance.dyn;
    // Only slice mode with a callback and some output calls out.
    if (instance.create.outputDataMode != IH264VENC_KV_SLICEMODE || dyn.putDataGetSpaceFxn == nullptr || bytes == 0) {
        return;
    }
    // One variable-size block covering the frame's whole output.
    XDAS_Int32 variableSizes = 1;
    XDAS_Int32 blockSize = bytes;
    IH264VENC_KV_DataSyncDesc desc{};
    desc.size = static_cast<XDAS_Int32>(sizeof desc);
    desc.numBlocks = 1;
    desc.varBlockSizesFlag = &variableSizes;
    desc.blockSizes = &blockSize;
    desc.baseAddr = reinterpret_cast<XDAS_Int32 *>(out);
    (void)dyn.putDataGetSpaceFxn(dyn.dataSyncHandle, &desc);
}

XDAS_Int32 process(IVIDENC1_Handle handle, IVIDEO1_BufDescIn *inBufs, XDM_BufDesc *outBufs, IVIDENC1_InArgs *inArgs,
                   IVIDENC1_OutArgs *outArgs)
{
    // Without a usable outArgs there is nowhere to report why, so the call fails before touching
    // anything.
    if (handle == nullptr || outArgs == nullptr || outArgs->size < static_cast<XDAS_Int32>(sizeof *outArgs)) {
        return XDM_EFAIL;
    }
    Instance &instance = *instanceOf(handle);
    // Reset first so every later return leaves outArgs consistent, with outputID 0 meaning no
    // frame consumed.
    outArgs->extendedError = 0;
    outArgs->bytesGenerated = 0;
    outArgs->encodedFrameType = IVIDEO_NA_FRAME;
    outArgs->inputFrameSkip = 0;
    outArgs->outputID = 0;
    outArgs->encodedBuf = XDM1_SingleBufDesc{};
    outArgs->reconBufs.numBufs = 0;

    // In header mode the input planes are neither checked nor read.
    const bool headersOnly = instance.dyn.videncDynamicParams.generateHeader == XDM_GENERATE_HEADER;
    // Arguments are checked before ensureSession, so a bad call never opens an encoder.
    XDAS_Int32 bits = callArgumentsUsable(inBufs, outBufs, inArgs) ? ensureSession(instance) : kRefused;
    if (bits == 0 && !headersOnly && !framePlanesUsable(instance.session, *inBufs)) {
        bits = kRefused;
    }
    if (bits != 0) {
        outArgs->extendedError = bits;
        return XDM_EFAIL;
    }

    std::uint8_t *const out = outputBuffer(*outBufs);
    // bufSizes[0] was checked non-negative, so this conversion keeps its value.
    const ByteBuffer output{out, static_cast<std::size_t>(outBufs->bufSizes[0])};
    const EncodeResult result =
        headersOnly ? encodeHeaders(instance, output)
            : encodeFrame(instance, reinterpret_cast<const std::uint8_t *>(inBufs->bufDesc[0].buf),
                          reinterpret_cast<const std::uint8_t *>(inBufs->bufDesc[1].buf), output);
    outArgs->extendedError = result.extendedError;
    if (result.extendedError != 0) {
        return XDM_EFAIL;
    }
    // encodeFrame fails rather than exceed out's capacity, which came from an XDAS_Int32, so the
    // narrowing keeps the count.
    const auto bytes = static_cast<XDAS_Int32>(result.bytes);
    outArgs->bytesGenerated = bytes;
    outArgs->encodedFrameType = result.frameType;
    outArgs->outputID = inArgs->inputID;
    outArgs->encodedBuf = {reinterpret_cast<XDAS_Int8 *>(out), bytes, 0};
    // Called after outArgs is complete; the callback's return value is ignored.
    deliverSliceData(instance, outArgs->encodedBuf.buf, bytes);
    return XDM_EOK;
}

} // namespace
} // namespace kv::h264enc

// The framework activates and moves nothing here: x264 keeps its state in the instance.
IVIDENC1_Fxns H264VENC_KV_IH264VENC = {
    {
        &H264VENC_KV_IH264VENC,
        nullptr,
        kv::h264enc::algAlloc,
        nullptr,
        nullptr,
        kv::h264enc::algFree,
        kv::h264enc::algInit,
        nullptr,
        kv::h264enc::algNumAlloc,
    },
    kv::h264enc::process,
    kv::h264enc::control,
};
