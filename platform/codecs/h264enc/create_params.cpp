/*
 * Turns a caller's creation record into a full IH264VENC_Params and judges it.
 * completeCreateParams either copies an extended record whole or wraps a base record in the
 * codec's defaults. checkCreateParams then refuses bad geometry, data format or profile
 * combinations. It only flags a rate-control preset that the codec has no rate control of its own
 * for. presetRateControl maps each preset to an rcAlgo value.
 */
#include "create_params.h"

#include <cstring>

namespace kv::h264enc {
namespace {

constexpr XDAS_Int32 kMaxDimension = 2048;

IH264VENC_Params defaultExtension()
{
    IH264VENC_Params p{};
    p.profileIdc = 66;
    p.levelIdc = IH264VENC_LEVEL_31;
    p.aspectRatioX = 1;
    p.aspectRatioY = 1;
    // With numUnitsInTicks 1, a timeScale of 150 lets checkDynamicParams accept target frame rates
    // up to 150000.
    p.timeScale = 150;
    p.numUnitsInTicks = 1;
    p.outputDataMode = IH264VENC_KV_ENTIREFRAME;
    p.sliceFormat = IH264VENC_KV_BYTESTREAM;
    return p;
}

bool dimensionAccepted(XDAS_Int32 value, XDAS_Int32 minimum, XDAS_Int32 alignment)
{
    // Width 1920 or height 130 passes; 127 fails for being odd, and 2050 fails for exceeding 2048.
    return value % 2 == 0 && value >= minimum && value <= kMaxDimension &&
           roundUp(value, alignment) <= kMaxDimension;
}

} // namespace

bool completeCreateParams(const IVIDENC1_Params &in, IH264VENC_Params &out)
{
    if (in.size == static_cast<XDAS_Int32>(sizeof(IH264VENC_Params))) {
        // A record of the extended size is taken whole, its H.264 fields included.
        std::memcpy(&out, &in, sizeof out);
        return true;
    }
    if (in.size == static_cast<XDAS_Int32>(sizeof(IVIDENC1_Params))) {
        out = defaultExtension();
        out.videncParams = in;
        return true;
    }
    return false;
}

XDAS_Int32 checkCreateParams(const IH264VENC_Params &params)
{
    const IVIDENC1_Params &v = params.videncParams;
    const bool highProfile = params.profileIdc == 100;
    const bool knownProfile = params.profileIdc == 66 || params.profileIdc == 77 || highProfile;
    const bool refused = !dimensionAccepted(v.maxWidth, 128, 64) || !dimensionAccepted(v.maxHeight, 96, 16) ||
                         v.dataEndianness != XDM_BYTE || v.inputChromaFormat != XDM_YUV_420SP || !knownProfile ||
                         (params.profileIdc == 66 && params.entropyMode == 1) ||
                         (!highProfile && (params.transform8x8FlagIntraFrame != 0 ||
                                           params.transform8x8FlagInterFrame != 0 || params.seqScalingFlag != 0));
    if (refused) {
        return kRefused;
    }
    const XDAS_Int32 preset = v.rateControlPreset;
    const bool presetHasRateControl = preset == IVIDEO_LOW_DELAY || preset == IVIDEO_STORAGE || preset == IVIDEO_NONE;
    // Any other preset still creates, with only this warning bit set.
    return presetHasRateControl ? 0 : XDM_UNSUPPORTEDPARAM;
}

XDAS_Int32 presetRateControl(XDAS_Int32 rateControlPreset)
{
    switch (rateControlPreset) {
    case IVIDEO_STORAGE:
        return kRateVariable;
    case IVIDEO_NONE:
        return kRateOff;
    default:
        // Low delay and every unrecognized preset fall to the constant rate control.
        return kRateConstant;
    }
}

} // namespace kv::h264enc
