// The instance's x264 encoder: opened for an accepted run-time record, then one encode call per
// frame whose whole output is in the caller's buffer when the call returns.
#pragma once

#include "instance.h"

namespace kv::h264enc {

struct EncodeResult {
    XDAS_Int32 extendedError; // XDM_FATALERROR set when the call failed
    std::size_t bytes;
    XDAS_Int32 frameType;     // IVIDEO_IDR_FRAME, IVIDEO_I_FRAME, IVIDEO_P_FRAME or IVIDEO_NA_FRAME
};

// Opens an encoder for dyn, a record checkDynamicParams accepted, and replaces the instance's
// session with it; the IDR count starts again. Returns XDM_UNSUPPORTEDINPUT when the level had to
// be raised, XDM_FATALERROR when x264 refused (the old session then stays).
XDAS_Int32 openSession(Instance &instance, const IH264VENC_DynamicParams &dyn);
void closeSession(Session &session);

// luma and chroma: the frame's planes, session.pitch bytes from line to line, complete for the
// session's height. Output that does not fit in out fails with XDM_INSUFFICIENTDATA and
// writes nothing; the next frame is then an IDR picture so the stream stays decodable.
EncodeResult encodeFrame(Instance &instance, const std::uint8_t *luma, const std::uint8_t *chroma, ByteBuffer out);

// The sequence and picture parameter sets alone.
EncodeResult encodeHeaders(Instance &instance, ByteBuffer out);

} // namespace kv::h264enc
