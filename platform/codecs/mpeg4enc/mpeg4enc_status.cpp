/*
 * Derives the buffer needs of an encode call from the last accepted run-time record and from the
 * creation record's input format.
 */
#include "mpeg4enc_status.h"

namespace kv::mpeg4enc {

void fillStatus(const Mpeg4Enc_Obj &obj, IVIDENC1_Status *status)
{
    const IVIDENC1_DynamicParams &dyn = obj.dynamicParams;
    XDAS_Int32 pitch = dyn.captureWidth != 0 ? dyn.captureWidth : dyn.inputWidth;
    XDAS_Int32 lumaBytes = pitch * dyn.inputHeight; // at most 1920 * 1088

    status->extendedError = 0;
    status->bufInfo = XDM_AlgBufInfo{};
    // 4:2:2 interleaved input needs one buffer of 2 bytes per pixel. Semi-planar 4:2:0 needs a
    // luma plane plus a chroma plane half its size, so a pitch of 720 by 480 lines gives 345600
    // and 172800 bytes.
    if (obj.params.inputChromaFormat == XDM_YUV_422ILE) {
        status->bufInfo.minNumInBufs = 1;
        status->bufInfo.minInBufSize[0] = lumaBytes * 2;
    } else {
        status->bufInfo.minNumInBufs = 2;
        status->bufInfo.minInBufSize[0] = lumaBytes;
        status->bufInfo.minInBufSize[1] = lumaBytes / 2;
    }
    // A coded frame never exceeds the raw 4:2:0 frame.
    status->bufInfo.minNumOutBufs = 1;
    // For 720x480: 720 * 480 * 3 / 2 = 518400 bytes.
    status->bufInfo.minOutBufSize[0] = dyn.inputWidth * dyn.inputHeight * 3 / 2;
}

} // namespace kv::mpeg4enc
