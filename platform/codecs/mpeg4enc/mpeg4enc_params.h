// The records the MPEG-4 encoder accepts.
#ifndef KV_MPEG4ENC_PARAMS_H
#define KV_MPEG4ENC_PARAMS_H

#include "ividenc1.h"

namespace kv::mpeg4enc {

// Geometry the video coprocessor handles: up to 1920x1088, at least one macroblock.
constexpr XDAS_Int32 minDimension = 16;
constexpr XDAS_Int32 maxWidthLimit = 1920;
constexpr XDAS_Int32 maxHeightLimit = 1088;

// The creation record used when a creation gets none.
extern const IVIDENC1_Params defaultParams;

// A creation record of exactly the generic interface's size, of accepted geometry, byte order,
// input format (4:2:0 semi-planar or 4:2:2 interleaved, progressive), presets and no B frames.
bool creationAccepted(const IVIDENC1_Params &params);

// A run-time record of exactly the generic size that fits an instance created with created.
bool dynamicAccepted(const IVIDENC1_DynamicParams &params, const IVIDENC1_Params &created);

} // namespace kv::mpeg4enc

#endif
