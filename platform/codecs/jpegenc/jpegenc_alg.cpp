// The JPEG encoder's algorithm and image-encoder functions: creation from the creation record,
// configuration with XDM_SETPARAMS and XDM_GETSTATUS. Encoding is not offered: process refuses.
#include "ijpegenc.h"
#include "jpegenc_memory.h"
#include "jpegenc_obj.h"
#include "jpegenc_params.h"
#include "jpegenc_status.h"
#include "xdm_codec.h"

namespace kv::jpegenc {

namespace {

struct Traits {
    using Params = IIMGENC1_Params;
    using DynamicParams = IIMGENC1_DynamicParams;
    using Status = IIMGENC1_Status;
    using Object = JpegEnc_Obj;
    static constexpr Int numMemRecords = jpegenc::numMemRecords;
    static inline const Params &defaultParams = jpegenc::defaultParams;

    static bool creationAccepted(const Params &params) { return jpegenc::creationAccepted(params); }
    static bool dynamicAccepted(const DynamicParams &params, const Params &created)
    {
        return jpegenc::dynamicAccepted(params, created);
    }
    static void describeMemory(const Params &params, IALG_MemRec *memTab) { jpegenc::describeMemory(params, memTab); }
    static void fillStatus(const Object &obj, Status *status) { jpegenc::fillStatus(obj, status); }

    static void initObject(Object *obj)
    {
        // Until configured: the whole of the largest image, 4:2:0 planar, at the default quality.
        obj->dynamicParams = {sizeof(IIMGENC1_DynamicParams), 0, 0, obj->params.maxHeight, obj->params.maxWidth, 0,
                              XDM_ENCODE_AU, 0};
        requestResources(&obj->resources);
    }
};

using Codec = kv::codecs::XdmCodec<Traits>;

XDAS_Int32 process(IIMGENC1_Handle, XDM1_BufDesc *, XDM1_BufDesc *, IIMGENC1_InArgs *, IIMGENC1_OutArgs *outArgs)
{
    kv::codecs::reportError(outArgs, XDM_UNSUPPORTEDPARAM);
    return XDM_EFAIL;
}

} // namespace

} // namespace kv::jpegenc

IIMGENC1_Fxns JPEGENC_KV_IJPEGENC = {
    kv::jpegenc::Codec::algFxns(&JPEGENC_KV_IJPEGENC),
    kv::jpegenc::process,
    kv::jpegenc::Codec::control,
};
