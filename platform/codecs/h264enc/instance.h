// The state of one "h264enc" instance. It lives in the instance's first memory record, begins with
// the algorithm object the framework reads, and holds no memory of its own until XDM_SETPARAMS or
// the first encode call opens the x264 encoder.
#pragma once

#include "codec_resources.h"
#include "ih264venc.h"
#include "nal_writer.h"

#include <cstdint>
#include <type_traits>
#include <x264.h>

namespace kv::h264enc {

// The open x264 encoder and what each encode call needs of the applied run-time record.
struct Session {
    x264_t *encoder;
    XDAS_Int32 height;
    XDAS_Int32 pitch;
    XDAS_Int32 idrInterval;    // 0: the first frame only
    XDAS_Int32 framesSinceIdr;
    bool idrDue;               // the next frame must be an IDR picture
    std::int64_t pts;
    StreamFormat format;
};

struct Instance {
    IALG_Obj alg;
    IH264VENC_Params create;
    IH264VENC_DynamicParams dyn;     // the applied run-time record, or the initial one
    XDAS_Int32 pendingWarnings;      // creation warnings, reported by the first control call
    bool controlled;                 // a control call has reported them
    Session session;
    ByteBuffer scratch;              // the bitstream scratch record
    CodecResources resources;
};
static_assert(std::is_standard_layout_v<Instance> && std::is_trivially_destructible_v<Instance>,
              "the instance is plain memory that the framework allocates and frees");

inline Instance *instanceOf(IALG_Handle handle)
{
    return reinterpret_cast<Instance *>(handle);
}

} // namespace kv::h264enc
