// The creation record of "h264enc": how a caller's record of either accepted size becomes a full
// one, and the rules that refuse or flag it.
//
// A record whose size is sizeof(IVIDENC1_Params) gets the codec's own values for every H.264 field:
//   profileIdc 66, levelIdc 31, entropyMode 0 (CAVLC), transform8x8FlagIntraFrame and
//   transform8x8FlagInterFrame 0, aspectRatioX 1, aspectRatioY 1, pixelRange 0, timeScale 150,
//   numUnitsInTicks 1, enableVUIparams 0, disableHDVICPeveryFrame 0, meAlgo 0, unrestrictedMV 0,
//   seqScalingFlag 0, encQuality 0, enableARM926Tcm 0, enableDDRbuff 0, sliceMode 0,
//   outputDataMode 1 (IH264VENC_KV_ENTIREFRAME), sliceFormat 1 (IH264VENC_KV_BYTESTREAM).
#pragma once

#include "ih264venc.h"

namespace kv::h264enc {

constexpr XDAS_Int32 kRefused = XDM_FATALERROR | XDM_UNSUPPORTEDPARAM;

// The codec's rate controls, as the run-time field rcAlgo numbers them.
enum RateControl : XDAS_Int32 { kRateVariable = 0, kRateConstant = 1, kRateOff = 2 };

constexpr XDAS_Int32 roundUp(XDAS_Int32 value, XDAS_Int32 multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// False for a record of any other size than the two accepted ones.
bool completeCreateParams(const IVIDENC1_Params &in, IH264VENC_Params &out);

// The creation record's extendedError bits: XDM_FATALERROR refuses it; XDM_UNSUPPORTEDPARAM alone
// is a warning (a rate-control preset without a rate control of its own).
XDAS_Int32 checkCreateParams(const IH264VENC_Params &params);

// Rate control a creation preset selects: 1 (low delay) constant, 2 (storage) variable, 4 none;
// every other preset gets the default, the constant one.
XDAS_Int32 presetRateControl(XDAS_Int32 rateControlPreset);

} // namespace kv::h264enc
