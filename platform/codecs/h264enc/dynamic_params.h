// The run-time record of "h264enc": how a caller's record of either accepted size becomes a full
// one, the rules XDM_SETPARAMS applies to it, and the values derived from it.
//
// A record whose size is sizeof(IVIDENC1_DynamicParams) gets the codec's own values for every
// H.264 field: sliceSize 0, airRate 0, intraFrameQP 28, interPFrameQP 28, initQ 28, rcQMax 51,
// rcQMin 0, rcQMaxI 51, rcQMinI 0, rcAlgo the rate control of the creation preset, maxDelay 1000,
// intraSliceNum 0, lfDisableIdc 0, meMultiPart 0, enableBufSEI 0, enablePicTimSEI 0, intraThrQF 0,
// perceptualRC 0, idrFrameInterval 30, mvSADoutFlag 0, resetHDVICPeveryFrame 0, enableROI 0,
// metaDataGenerateConsume 0, disableMVDCostFactor 0, no putDataGetSpaceFxn and no dataSyncHandle.
//
// Until the first XDM_SETPARAMS an instance runs with the creation maxima: input of maxWidth x
// maxHeight at maxFrameRate and maxBitRate, captureWidth 0, forceFrame IVIDEO_NA_FRAME, the
// H.264 values above.
#pragma once

#include "ih264venc.h"

namespace kv::h264enc {

// False for a record of any other size than the two accepted ones.
bool completeDynamicParams(const IVIDENC1_DynamicParams &in, const IH264VENC_Params &create,
                           IH264VENC_DynamicParams &out);

IH264VENC_DynamicParams initialDynamicParams(const IH264VENC_Params &create);

// 0 when XDM_SETPARAMS accepts the record, else the refusal bits.
XDAS_Int32 checkDynamicParams(const IH264VENC_Params &create, const IH264VENC_DynamicParams &dyn);

// rcAlgo 0, 1 and 2 choose the rate control; any other value keeps the creation preset's.
XDAS_Int32 effectiveRateControl(const IH264VENC_Params &create, const IH264VENC_DynamicParams &dyn);

// Bytes from one input line to the next, in both planes.
XDAS_Int32 inputPitch(const IVIDENC1_DynamicParams &dyn);

} // namespace kv::h264enc
