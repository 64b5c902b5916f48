// Translates the codec's records into x264's parameters: one encoder thread, no lookahead and no
// B-frames, so every frame's output is complete when its encode call returns.
//
// What reaches x264: encodingPreset and encQuality (x264 preset), profileIdc (x264 signals the
// lowest profile that the tools in use need), entropyMode, the transform8x8 flags, seqScalingFlag
// (the default scaling matrices), enableVUIparams with aspectRatioX/Y and pixelRange, the input
// size and targetFrameRate, idrFrameInterval, lfDisableIdc, and the rate control: fixed
// intraFrameQP/interPFrameQP (1..51), or targetBitRate, maxDelay, maxBitRate, rcQMin and rcQMax.
// Every picture is one slice; the other fields of the records have no effect on the stream.
#pragma once

#include "ih264venc.h"

#include <cstdint>
#include <x264.h>

namespace kv::h264enc {

// False when x264 rejects the preset or profile.
bool buildX264Params(const IH264VENC_Params &create, const IH264VENC_DynamicParams &dyn, XDAS_Int32 levelIdc,
                     x264_param_t &param);

} // namespace kv::h264enc
