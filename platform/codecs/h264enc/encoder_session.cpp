/*
 * Drives libx264 for one instance. openSession chooses a level, builds x264's parameters and opens
 * a new encoder. The old encoder is closed only after the new one opens, so a failure keeps the
 * previous session. encodeFrame passes the NV12 planes and forces an IDR when one is due. It
 * writes the NAL units into the caller's buffer in the session's format. encodeHeaders emits the
 * stream headers alone. All per-stream state lives in instance.session: the encoder, idrDue,
 * framesSinceIdr and pts.
 */
#include "encoder_session.h"

#include "create_params.h"
#include "dynamic_params.h"
#include "level_limits.h"
#include "x264_settings.h"

#include <limits>

namespace kv::h264enc {
namespace {

constexpr XDAS_Int32 kFailed = XDM_FATALERROR;

EncodeResult writeOutput(const Instance &instance, const x264_nal_t *nals, int count, ByteBuffer out)
{
    std::size_t written = 0;
    switch (writeNalUnits(nals, count, instance.session.format, instance.scratch, out, written)) {
    case NalWriteStatus::kOk:
        return {0, written, IVIDEO_NA_FRAME};
    case NalWriteStatus::kNoRoom:
        // No room reports zero bytes written, with both the insufficient-data and fatal bits set.
        return {XDM_INSUFFICIENTDATA | kFailed, 0, IVIDEO_NA_FRAME};
    case NalWriteStatus::kBadUnit:
        break;
    }
    return {kFailed, 0, IVIDEO_NA_FRAME};
}

XDAS_Int32 frameTypeOf(const x264_picture_t &picture)
{
    switch (picture.i_type) {
    case X264_TYPE_IDR:
        return IVIDEO_IDR_FRAME;
    case X264_TYPE_I:
        return IVIDEO_I_FRAME;
    default:
        return IVIDEO_P_FRAME;
    }
}

bool idrDue(const Session &session)
{
    // With an interval of 30, the IDR resets the count to 1 and the next IDR comes once it reaches
    // 30, so IDRs fall 30 frames apart.
    return session.idrDue || (session.idrInterval > 0 && session.framesSinceIdr >= session.idrInterval);
}

} // namespace

XDAS_Int32 openSession(Instance &instance, const IH264VENC_DynamicParams &dyn)
{
    const IH264VENC_Params &create = instance.create;
    const bool rateControlOn = effectiveRateControl(create, dyn) != kRateOff;
    // chooseLevel may raise the level above the requested one; that is reported as a warning on
    // return.
    const LevelChoice level = chooseLevel(create.levelIdc, dyn.videncDynamicParams, dyn.maxDelay, rateControlOn);

    x264_param_t param;
    if (!buildX264Params(create, dyn, level.levelIdc, param)) {
        return kFailed;
    }
    x264_t *encoder = x264_encoder_open(&param);
    if (encoder == nullptr) {
        return kFailed;
    }
    // Closed only after the new encoder opened, so any failure above leaves the running session
    // intact.
    closeSession(instance.session);

    const IVIDENC1_DynamicParams &v = dyn.videncDynamicParams;
    Session &s = instance.session;
    s.encoder = encoder;
    s.height = v.inputHeight;
    s.pitch = inputPitch(v);
    // A zero or negative interval turns off periodic IDRs; only forced ones remain.
    s.idrInterval = dyn.idrFrameInterval > 0 ? dyn.idrFrameInterval : 0;
    s.framesSinceIdr = 0;
    // The first frame of a new session is always an IDR.
    s.idrDue = true;
    s.pts = 0;
    s.format.startCodes = create.sliceFormat != IH264VENC_KV_NALSTREAM;
    // The SPS is marked for rewriting only when VUI parameters are off.
    s.format.rewriteSps = create.enableVUIparams == 0;
    s.format.levelIdc = level.levelIdc;
    return level.raised ? XDM_UNSUPPORTEDINPUT : 0;
}

void closeSession(Session &session)
{
    if (session.encoder != nullptr) {
        x264_encoder_close(session.encoder);
    }
    session = Session{};
}

EncodeResult encodeFrame(Instance &instance, const std::uint8_t *luma, const std::uint8_t *chroma, ByteBuffer out)
{
    Session &s = instance.session;
    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_NV12;
    in.img.i_plane = 2;
    // x264 copies the planes into its own frame; it never writes through these pointers.
    in.img.plane[0] = const_cast<std::uint8_t *>(luma);
    in.img.plane[1] = const_cast<std::uint8_t *>(chroma);
    in.img.i_stride[0] = s.pitch;
    // Both planes share one pitch, so the chroma rows use the luma row length.
    in.img.i_stride[1] = s.pitch;
    in.i_type = idrDue(s) ? X264_TYPE_IDR : X264_TYPE_AUTO;
    in.i_pts = s.pts++;

    x264_nal_t *nals = nullptr;
    int count = 0;
    x264_picture_t coded;
    if (x264_encoder_encode(s.encoder, &nals, &count, &in, &coded) <= 0 || count <= 0) {
        // After a failed encode, the next frame is forced to be an IDR.
        s.idrDue = true;
        return {kFailed, 0, IVIDEO_NA_FRAME};
    }
    EncodeResult result = writeOutput(instance, nals, count, out);
    const bool idr = coded.i_type == X264_TYPE_IDR;
    if (idr) {
        s.framesSinceIdr = 1;
        s.idrDue = false;
    } else if (s.framesSinceIdr < std::numeric_limits<XDAS_Int32>::max()) {
        ++s.framesSinceIdr;
    }
    if (result.extendedError != 0) {
        s.idrDue = true; // the frame is a reference in x264 but not in the caller's stream
        return result;
    }
    result.frameType = frameTypeOf(coded);
    return result;
}

EncodeResult encodeHeaders(Instance &instance, ByteBuffer out)
{
    Session &s = instance.session;
    x264_nal_t *nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(s.encoder, &nals, &count) < 0) {
        return {kFailed, 0, IVIDEO_NA_FRAME};
    }
    // Headers leave the IDR state and pts unchanged.
    return writeOutput(instance, nals, count, out);
}

} // namespace kv::h264enc
