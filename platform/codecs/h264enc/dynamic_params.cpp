/*
 * Builds and checks the run-time record. initialDynamicParams gives the record used until the
 * first XDM_SETPARAMS, taken from the creation maxima. completeDynamicParams accepts a full
 * record, or a base record padded by setExtensionDefaults. checkDynamicParams holds the
 * XDM_SETPARAMS rules. effectiveRateControl and inputPitch derive the values the encoder session
 * uses.
 */
#include "dynamic_params.h"

#include "create_params.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kv::h264enc {
namespace {

constexpr XDAS_Int32 kDefaultQp = 28;
constexpr XDAS_Int32 kDefaultIdrInterval = 30;

void setExtensionDefaults(const IH264VENC_Params &create, IH264VENC_DynamicParams &d)
{
    // The generic part is kept aside so that resetting the H.264 fields does not lose it.
    const IVIDENC1_DynamicParams generic = d.videncDynamicParams;
    d = IH264VENC_DynamicParams{};
    d.videncDynamicParams = generic;
    d.intraFrameQP = kDefaultQp;
    d.interPFrameQP = kDefaultQp;
    d.initQ = kDefaultQp;
    d.rcQMax = 51;
    d.rcQMaxI = 51;
    d.rcAlgo = presetRateControl(create.videncParams.rateControlPreset);
    d.maxDelay = 1000;
    d.idrFrameInterval = kDefaultIdrInterval;
}

bool fastPreset(const IH264VENC_Params &create)
{
    const XDAS_Int32 preset = create.videncParams.encodingPreset;
    return preset == XDM_HIGH_QUALITY || preset == XDM_HIGH_SPEED;
}

// Unlike the creation check, this one takes the upper bound from the caller.
bool dimensionAccepted(XDAS_Int32 value, XDAS_Int32 minimum, XDAS_Int32 maximum)
{
    return value % 2 == 0 && value >= minimum && value <= maximum;
}

} // namespace

bool completeDynamicParams(const IVIDENC1_DynamicParams &in, const IH264VENC_Params &create,
                           IH264VENC_DynamicParams &out)
{
    if (in.size == static_cast<XDAS_Int32>(sizeof(IH264VENC_DynamicParams))) {
        std::memcpy(&out, &in, sizeof out);
        return true;
    }
    if (in.size == static_cast<XDAS_Int32>(sizeof(IVIDENC1_DynamicParams))) {
        out.videncDynamicParams = in;
        setExtensionDefaults(create, out);
        return true;
    }
    return false;
}

IH264VENC_DynamicParams initialDynamicParams(const IH264VENC_Params &create)
{
    const IVIDENC1_Params &c = create.videncParams;
    IH264VENC_DynamicParams d{};
    IVIDENC1_DynamicParams &v = d.videncDynamicParams;
    // Set to the extended size, so the record reads as a full one.
    v.size = static_cast<XDAS_Int32>(sizeof(IH264VENC_DynamicParams));
    v.inputHeight = c.maxHeight;
    v.inputWidth = c.maxWidth;
    v.refFrameRate = c.maxFrameRate;
    v.targetFrameRate = c.maxFrameRate;
    v.targetBitRate = c.maxBitRate;
    v.forceFrame = IVIDEO_NA_FRAME;
    setExtensionDefaults(create, d);
    return d;
}

XDAS_Int32 checkDynamicParams(const IH264VENC_Params &create, const IH264VENC_DynamicParams &dyn)
{
    const IVIDENC1_Params &c = create.videncParams;
    const IVIDENC1_DynamicParams &v = dyn.videncDynamicParams;
    const bool fast = fastPreset(create);
    // Upper bounds are rounded up: maxWidth 1000 allows widths up to 1024. Fast presets raise the
    // minimum to 320 x 128.
    const bool geometry = dimensionAccepted(v.inputWidth, fast ? 320 : 128, roundUp(c.maxWidth, 64)) &&
                          dimensionAccepted(v.inputHeight, fast ? 128 : 96, roundUp(c.maxHeight, 16)) &&
                          (v.captureWidth == 0 || v.captureWidth >= roundUp(v.inputWidth, 16));
    const XDAS_Int32 rate = v.targetFrameRate;
    // The rate must equal refFrameRate, be a multiple of 500 and at least 1000, and not exceed
    // maxFrameRate. 64-bit math keeps timeScale * 1000 from overflowing: 30000 needs a timeScale
    // of at least 30.
    const bool frameRate = v.refFrameRate == rate && rate % 500 == 0 && rate >= 1000 && rate <= c.maxFrameRate &&
                           std::int64_t{create.timeScale} * 1000 >= rate;
    // Without a data callback, only whole-frame output is accepted.
    const bool output = dyn.putDataGetSpaceFxn != nullptr || create.outputDataMode == IH264VENC_KV_ENTIREFRAME;
    // The bit rate ceiling applies only while rate control is on.
    const bool bitRate = effectiveRateControl(create, dyn) == kRateOff || v.targetBitRate <= c.maxBitRate;
    return geometry && frameRate && output && v.mbDataFlag == 0 && bitRate ? 0 : kRefused;
}

XDAS_Int32 effectiveRateControl(const IH264VENC_Params &create, const IH264VENC_DynamicParams &dyn)
{
    const XDAS_Int32 algo = dyn.rcAlgo;
    const bool known = algo == kRateVariable || algo == kRateConstant || algo == kRateOff;
    // An unknown rcAlgo falls back to the creation preset, as in setExtensionDefaults.
    return known ? algo : presetRateControl(create.videncParams.rateControlPreset);
}

XDAS_Int32 inputPitch(const IVIDENC1_DynamicParams &dyn)
{
    // captureWidth 0 with width 1000 gives 1008; captureWidth 1280 gives 1280.
    return std::max(dyn.captureWidth, roundUp(dyn.inputWidth, 16));
}

} // namespace kv::h264enc
