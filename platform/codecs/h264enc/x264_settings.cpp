/*
 * Builds x264's parameters for a run-time record. It starts from a preset chosen by the creation
 * preset, fixes NV12 input, size, level and frame rate, then applies latency, stream-shape and
 * rate-control settings. x264_param_apply_profile runs last, so the profile's restrictions
 * override anything set before it, and its failure fails the build.
 */
#include "x264_settings.h"

#include "create_params.h"
#include "dynamic_params.h"

#include <algorithm>
#include <cmath>

namespace kv::h264enc {
namespace {

// Both named presets map to veryfast; user-defined picks veryfast only for encQuality 0.
const char *x264Preset(const IVIDENC1_Params &create, XDAS_Int32 encQuality)
{
    switch (create.encodingPreset) {
    case XDM_HIGH_QUALITY:
    case XDM_HIGH_SPEED:
        return "veryfast";
    case XDM_USER_DEFINED:
        return encQuality == 0 ? "veryfast" : "medium";
    default:
        return "medium";
    }
}

// profile_idc 77 is main and 100 is high; any other value is baseline.
const char *x264Profile(XDAS_Int32 profileIdc)
{
    switch (profileIdc) {
    case 77:
        return "main";
    case 100:
        return "high";
    default:
        return "baseline";
    }
}

// x264 codes QP 0 losslessly, which these profiles cannot carry.
int codedQp(XDAS_Int32 qp)
{
    // 0 becomes 1 and 60 becomes 51.
    return std::clamp(qp, 1, 51);
}

void setRateControl(const IH264VENC_Params &create, const IH264VENC_DynamicParams &dyn, x264_param_t &p)
{
    const XDAS_Int32 algo = effectiveRateControl(create, dyn);
    if (algo == kRateOff) {
        // The I-frame QP is the P-frame QP less 6 * log2(f_ip_factor).
        const int intraQp = codedQp(dyn.intraFrameQP);
        const int interQp = codedQp(dyn.interPFrameQP);
        p.rc.i_rc_method = X264_RC_CQP;
        p.rc.i_qp_constant = interQp;
        // Intra QP 22 and inter QP 28 give 2^(6/6) = 2.0, and 28 - 6 * log2(2.0) = 22.
        p.rc.f_ip_factor = static_cast<float>(std::exp2((interQp - intraQp) / 6.0));
        // Adaptive quantisation off, so the given QPs are not varied per macroblock.
        p.rc.i_aq_mode = X264_AQ_NONE;
        return;
    }
    // bit/s to kbit/s, at least 1; 500 bit/s gives 1.
    const int kbps = std::max(1, dyn.videncDynamicParams.targetBitRate / 1000);
    // maxDelay is in milliseconds: 2000 kbps with 1500 ms gives a 3000 kbit buffer, at least 1.
    const int bufferKbit = static_cast<int>(std::max<std::int64_t>(1, std::int64_t{kbps} * dyn.maxDelay / 1000));
    p.rc.i_rc_method = X264_RC_ABR;
    p.rc.i_bitrate = kbps;
    p.rc.i_vbv_buffer_size = bufferKbit;
    p.rc.i_vbv_max_bitrate =
        algo == kRateConstant ? kbps : std::max(kbps, create.videncParams.maxBitRate / 1000);
    p.rc.i_qp_min = std::clamp(dyn.rcQMin, 0, 51);
    // The upper bound is clamped to at least the lower, so the range never inverts.
    p.rc.i_qp_max = std::clamp(dyn.rcQMax, p.rc.i_qp_min, 51);
}

void setStreamShape(const IH264VENC_Params &create, const IH264VENC_DynamicParams &dyn, x264_param_t &p)
{
    // 0 or less means x264 itself makes only the first frame a key frame.
    p.i_keyint_max = dyn.idrFrameInterval > 0 ? dyn.idrFrameInterval : X264_KEYINT_MAX_INFINITE;
    // Equal bounds with scenecut 0 place key frames only at the fixed interval.
    p.i_keyint_min = p.i_keyint_max;
    p.i_scenecut_threshold = 0;
    p.b_intra_refresh = 0;
    p.b_open_gop = 0;
    p.i_bframe = 0;
    // lfDisableIdc 1 turns deblocking off; every other value leaves it on.
    p.b_deblocking_filter = dyn.lfDisableIdc == 1 ? 0 : 1;
    p.b_cabac = create.entropyMode == 1 ? 1 : 0;
    p.analyse.b_transform_8x8 = create.transform8x8FlagIntraFrame != 0 || create.transform8x8FlagInterFrame != 0;
    p.i_cqm_preset = create.seqScalingFlag != 0 ? X264_CQM_JVT : X264_CQM_FLAT;
    // Headers before every key frame, in Annex B form with start codes, as writeNalUnits expects.
    p.b_repeat_headers = 1;
    p.b_annexb = 1;
    p.b_aud = 0;
    p.i_slice_count = 1;
    if (create.enableVUIparams != 0) {
        p.vui.i_sar_width = create.aspectRatioX;
        p.vui.i_sar_height = create.aspectRatioY;
        p.vui.b_fullrange = create.pixelRange != 0;
    }
}

void setLatency(x264_param_t &p)
{
    // One thread, no lookahead, no B-frames and no macroblock tree, so x264 holds no frames back
    // and each call yields its own frame.
    p.i_threads = 1;
    p.i_lookahead_threads = 1;
    p.b_sliced_threads = 0;
    p.b_deterministic = 1;
    p.i_sync_lookahead = 0;
    p.rc.i_lookahead = 0;
    p.rc.b_mb_tree = 0;
}

} // namespace

bool buildX264Params(const IH264VENC_Params &create, const IH264VENC_DynamicParams &dyn, XDAS_Int32 levelIdc,
                     x264_param_t &param)
{
    if (x264_param_default_preset(&param, x264Preset(create.videncParams, create.encQuality), nullptr) < 0) {
        return false;
    }
    const IVIDENC1_DynamicParams &v = dyn.videncDynamicParams;
    param.i_log_level = X264_LOG_NONE;
    param.i_csp = X264_CSP_NV12;
    param.i_width = v.inputWidth;
    param.i_height = v.inputHeight;
    param.i_level_idc = levelIdc;
    param.b_vfr_input = 0;
    // Thousandths over 1000: 29970 gives 29.97 fps.
    param.i_fps_num = static_cast<std::uint32_t>(v.targetFrameRate);
    param.i_fps_den = 1000;
    setLatency(param);
    setStreamShape(create, dyn, param);
    setRateControl(create, dyn, param);
    return x264_param_apply_profile(&param, x264Profile(create.profileIdc)) == 0;
}

} // namespace kv::h264enc
