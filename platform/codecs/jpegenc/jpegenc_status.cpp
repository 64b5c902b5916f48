#include <cstdint>

#include "jpegenc_params.h"
#include "jpegenc_status.h"

namespace kv::jpegenc {

namespace {

// Input planes of each accepted format, as fractions of the luma plane in quarters.
struct PlaneLayout {
    XDAS_Int32 numPlanes;
    XDAS_Int32 quarters[3];
};

PlaneLayout planeLayout(XDAS_Int32 chromaFormat)
{
    switch (chromaFormat) {
    case XDM_YUV_422P:
        return {3, {4, 2, 2}};
    case XDM_YUV_422ILE:
        return {1, {8, 0, 0}};
    case XDM_YUV_420SP:
        return {2, {4, 2, 0}};
    default: // XDM_YUV_420P, also taken for 0
        return {3, {4, 1, 1}};
    }
}

// A compressed image never needs more than two bytes per pixel, headers included.
constexpr XDAS_Int32 worstCaseBytesPerPixel = 2;

} // namespace

void fillStatus(const JpegEnc_Obj &obj, IIMGENC1_Status *status)
{
    const IIMGENC1_DynamicParams &dyn = obj.dynamicParams;
    XDAS_Int32 pitch = dyn.captureWidth != 0 ? dyn.captureWidth : dyn.inputWidth;
    int64_t lumaBytes = int64_t{pitch} * dyn.inputHeight;
    PlaneLayout layout = planeLayout(dyn.inputChromaFormat);

    status->extendedError = 0;
    status->totalAU = accessUnits(dyn.inputHeight);
    status->bufInfo = XDM_AlgBufInfo{};
    status->bufInfo.minNumInBufs = layout.numPlanes;
    for (XDAS_Int32 plane = 0; plane < layout.numPlanes; plane++) {
        // At most 2^28 luma bytes times two: within XDAS_Int32.
        status->bufInfo.minInBufSize[plane] = static_cast<XDAS_Int32>((lumaBytes * layout.quarters[plane] + 3) / 4);
    }
    status->bufInfo.minNumOutBufs = 1;
    status->bufInfo.minOutBufSize[0] = dyn.inputWidth * dyn.inputHeight * worstCaseBytesPerPixel;
}

} // namespace kv::jpegenc
