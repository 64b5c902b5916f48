/*
 * Acceptance tests for the MPEG-4 encoder's creation and run-time records. A run-time record is
 * checked against the maxima of the stored creation record: its size and geometry first, then its
 * pitch, rates, header mode and inter-frame interval.
 */
#include "mpeg4enc_params.h"

namespace kv::mpeg4enc {

namespace {

bool within(XDAS_Int32 value, XDAS_Int32 low, XDAS_Int32 high)
{
    return value >= low && value <= high;
}

} // namespace

// In field order: default presets, low delay, 480 high and 720 wide, frame rate 30000 (30 frames
// per second in XDM's thousandths), 4000000 bits per second, byte order, one inter-frame interval,
// 4:2:0 semi-planar progressive input, and 4:2:0 semi-planar reconstruction.
const IVIDENC1_Params defaultParams = {
    sizeof(IVIDENC1_Params), XDM_DEFAULT, IVIDEO_LOW_DELAY, 480, 720, 30000, 4000000, XDM_BYTE, 1,
    XDM_YUV_420SP, IVIDEO_PROGRESSIVE, XDM_YUV_420SP,
};

// The reconstruction format field is not tested here.
bool creationAccepted(const IVIDENC1_Params &params)
{
    return params.size == static_cast<XDAS_Int32>(sizeof(IVIDENC1_Params)) &&
           within(params.maxWidth, minDimension, maxWidthLimit) &&
           within(params.maxHeight, minDimension, maxHeightLimit) && params.dataEndianness == XDM_BYTE &&
           (params.inputChromaFormat == XDM_YUV_420SP || params.inputChromaFormat == XDM_YUV_422ILE) &&
           params.inputContentType == IVIDEO_PROGRESSIVE &&
           within(params.encodingPreset, XDM_DEFAULT, XDM_USER_DEFINED) &&
           within(params.rateControlPreset, IVIDEO_LOW_DELAY, IVIDEO_USER_DEFINED) &&
           within(params.maxInterFrameInterval, 0, 1);
}

bool dynamicAccepted(const IVIDENC1_DynamicParams &params, const IVIDENC1_Params &created)
{
    // Size is tested first, so the || short-circuits before later fields of a short record are
    // read.
    if (params.size != static_cast<XDAS_Int32>(sizeof(IVIDENC1_DynamicParams)) ||
        !within(params.inputWidth, minDimension, created.maxWidth) ||
        !within(params.inputHeight, minDimension, created.maxHeight)) {
        return false;
    }
    // A captureWidth of 0 means the pitch is inputWidth. Otherwise it must lie between inputWidth
    // and the created maxWidth.
    bool captureAccepted = params.captureWidth == 0 || within(params.captureWidth, params.inputWidth, created.maxWidth);
    // For example, refFrameRate 30000 with targetFrameRate 15000 is accepted. A targetFrameRate of
    // 0, or a refFrameRate of 0, is refused.
    bool rateAccepted = params.refFrameRate > 0 && within(params.targetFrameRate, 1, params.refFrameRate);
    return captureAccepted && rateAccepted && params.targetBitRate >= 0 && params.intraFrameInterval >= 0 &&
           within(params.generateHeader, XDM_ENCODE_AU, XDM_GENERATE_HEADER) &&
           within(params.interFrameInterval, 0, 1);
}

} // namespace kv::mpeg4enc
