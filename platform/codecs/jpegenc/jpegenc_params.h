// The records the JPEG encoder accepts: creation limits, run-time limits and access units.
#ifndef KV_JPEGENC_PARAMS_H
#define KV_JPEGENC_PARAMS_H

#include "iimgenc1.h"

namespace kv::jpegenc {

constexpr XDAS_Int32 minWidth = 97;
constexpr XDAS_Int32 minHeight = 16;
constexpr XDAS_Int32 maxDimension = 16384;
constexpr XDAS_Int32 defaultQuality = 95; // a qValue of 0 asks for it
constexpr XDAS_Int32 auHeight = 16;       // an access unit is one row of 16-line macroblocks

// The creation record used when a creation gets none.
extern const IIMGENC1_Params defaultParams;

// A creation record of exactly the interface's size with accepted geometry and formats.
bool creationAccepted(const IIMGENC1_Params &params);

// A run-time record of exactly the interface's size that fits an instance created with created.
bool dynamicAccepted(const IIMGENC1_DynamicParams &params, const IIMGENC1_Params &created);

// Access units of an image inputHeight lines high.
XDAS_Int32 accessUnits(XDAS_Int32 inputHeight);

} // namespace kv::jpegenc

#endif
