/*
 * Acceptance tests for the JPEG encoder's creation and run-time records, checked against the
 * limits in the header. Run-time records are bounded by the maxima of the stored creation record.
 * Access units are counted in rounded-up 16-line rows, and that count also caps numAU.
 */
#include "jpegenc_params.h"

namespace kv::jpegenc {

namespace {

bool within(XDAS_Int32 value, XDAS_Int32 low, XDAS_Int32 high)
{
    return value >= low && value <= high;
}

bool forcedChromaAccepted(XDAS_Int32 format)
{
    // 0 keeps the input's own format.
    return format == 0 || format == XDM_YUV_420P || format == XDM_YUV_422P;
}

bool inputChromaAccepted(XDAS_Int32 format)
{
    // 0 takes the default input, 4:2:0 planar.
    return format == 0 || format == XDM_YUV_420P || format == XDM_YUV_422P || format == XDM_YUV_422ILE ||
           format == XDM_YUV_420SP;
}

} // namespace

// In field order: 1088 lines high, 1920 wide, no scan limit, byte order, and 4:2:0 planar as the
// forced format.
const IIMGENC1_Params defaultParams = {
    sizeof(IIMGENC1_Params), 1088, 1920, 0, XDM_BYTE, XDM_YUV_420P,
};

bool creationAccepted(const IIMGENC1_Params &params)
{
    return params.size == static_cast<XDAS_Int32>(sizeof(IIMGENC1_Params)) &&
           within(params.maxWidth, minWidth, maxDimension) && within(params.maxHeight, minHeight, maxDimension) &&
           params.dataEndianness == XDM_BYTE && forcedChromaAccepted(params.forceChromaFormat);
}

bool dynamicAccepted(const IIMGENC1_DynamicParams &params, const IIMGENC1_Params &created)
{
    // Size is tested first, and the || short-circuits, so a short record is rejected before its
    // later fields are read.
    if (params.size != static_cast<XDAS_Int32>(sizeof(IIMGENC1_DynamicParams)) ||
        !within(params.inputWidth, minWidth, created.maxWidth) ||
        !within(params.inputHeight, minHeight, created.maxHeight)) {
        return false;
    }
    // A captureWidth of 0 means the pitch is inputWidth. Otherwise the pitch must lie between
    // inputWidth and the created maxWidth.
    bool captureAccepted = params.captureWidth == 0 || within(params.captureWidth, params.inputWidth, created.maxWidth);
    // A qValue of 0 asks for the default quality of 95. Any other value must lie in 2..97.
    bool qualityAccepted = params.qValue == 0 || within(params.qValue, 2, 97);
    return captureAccepted && qualityAccepted && within(params.generateHeader, 0, 2) &&
           within(params.numAU, 0, accessUnits(params.inputHeight)) && inputChromaAccepted(params.inputChromaFormat);
}

// Rounds up to whole rows. For a height of 1080: (1080 + 15) / 16 = 68 access units.
XDAS_Int32 accessUnits(XDAS_Int32 inputHeight)
{
    return (inputHeight + auHeight - 1) / auHeight;
}

} // namespace kv::jpegenc
