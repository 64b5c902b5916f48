// The MPEG-4 encoder's algorithm and video-encoder functions: creation from the creation record,
// configuration with XDM_SETPARAMS and XDM_GETSTATUS. Encoding is not offered: process refuses.
#include "imp4venc.h"
#include "mpeg4enc_memory.h"
#include "mpeg4enc_obj.h"
#include "mpeg4enc_params.h"
#include "mpeg4enc_status.h"
#include "xdm_codec.h"

namespace kv::mpeg4enc {

namespace {

constexpr XDAS_Int32 defaultIntraInterval = 30;

struct Traits {
    using Params = IVIDENC1_Params;
    using DynamicParams = IVIDENC1_DynamicParams;
    using Status = IVIDENC1_Status;
    using Object = Mpeg4Enc_Obj;
    static constexpr Int numMemRecords = mpeg4enc::numMemRecords;
    static inline const Params &defaultParams = mpeg4enc::defaultParams;

    static bool creationAccepted(const Params &params) { return mpeg4enc::creationAccepted(params); }
    static bool dynamicAccepted(const DynamicParams &params, const Params &created)
    {
        return mpeg4enc::dynamicAccepted(params, created);
    }
    static void describeMemory(const Params &params, IALG_MemRec *memTab) { mpeg4enc::describeMemory(params, memTab); }
    static void fillStatus(const Object &obj, Status *status) { mpeg4enc::fillStatus(obj, status); }

    static void initObject(Object *obj)
    {
        // Until configured: the largest frame at the maximum frame and bit rates.
        const Params &p = obj->params;
        obj->dynamicParams = {sizeof(IVIDENC1_DynamicParams), p.maxHeight, p.maxWidth, p.maxFrameRate, p.maxFrameRate,
                              p.maxBitRate, defaultIntraInterval, XDM_ENCODE_AU, 0, IVIDEO_NA_FRAME, 0, 0};
        requestResources(obj);
    }
};

using Codec = kv::codecs::XdmCodec<Traits>;

XDAS_Int32 process(IVIDENC1_Handle, IVIDEO1_BufDescIn *, XDM_BufDesc *, IVIDENC1_InArgs *, IVIDENC1_OutArgs *outArgs)
{
    kv::codecs::reportError(outArgs, XDM_UNSUPPORTEDPARAM);
    return XDM_EFAIL;
}

} // namespace

} // namespace kv::mpeg4enc

IVIDENC1_Fxns MP4VENC_KV_IMP4VENC = {
    kv::mpeg4enc::Codec::algFxns(&MP4VENC_KV_IMP4VENC),
    kv::mpeg4enc::process,
    kv::mpeg4enc::Codec::control,
};
