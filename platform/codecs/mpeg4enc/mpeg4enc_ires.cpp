// The MPEG-4 encoder's resource functions: one HDVICP unit, asked for as a scratch resource.
#include "imp4venc.h"
#include "mpeg4enc_obj.h"

namespace kv::mpeg4enc {

namespace {

IRES_ProtocolRevision hdvicpRevision = {IRES_HDVICP_PROTOCOLREVISION_MAJOR, IRES_HDVICP_PROTOCOLREVISION_SOURCE,
                                        IRES_HDVICP_PROTOCOLREVISION_RADIUS};

Mpeg4Enc_Obj *objectOf(IALG_Handle handle)
{
    return reinterpret_cast<Mpeg4Enc_Obj *>(handle);
}

IRES_Status getResourceDescriptors(IALG_Handle handle, IRES_ResourceDescriptor *descriptors)
{
    Mpeg4Enc_Obj *obj = objectOf(handle);
    descriptors[0] = {const_cast<String>(IRES_HDVICP_PROTOCOLNAME), &obj->hdvicpArgs.base, &hdvicpRevision,
                      obj->hdvicp};
    return IRES_OK;
}

Int32 numResourceDescriptors(IALG_Handle)
{
    return 1;
}

IRES_Status initResources(IALG_Handle handle, IRES_ResourceDescriptor *descriptors, IRES_YieldFxn, IRES_YieldArgs)
{
    if (descriptors[0].handle == nullptr) {
        return IRES_EFAIL;
    }
    Mpeg4Enc_Obj *obj = objectOf(handle);
    obj->hdvicp = descriptors[0].handle;
    return IRES_OK;
}

IRES_Status deinitResources(IALG_Handle handle, IRES_ResourceDescriptor *)
{
    Mpeg4Enc_Obj *obj = objectOf(handle);
    obj->hdvicp = nullptr;
    return IRES_OK;
}

// The unit keeps no state of an instance between calls: activating or deactivating it only checks
// that it was granted to the instance.
IRES_Status checkGranted(IALG_Handle handle, IRES_Handle resourceHandle)
{
    IRES_Handle granted = objectOf(handle)->hdvicp;
    return granted != nullptr && granted == resourceHandle ? IRES_OK : IRES_ENORESOURCE;
}

IRES_Status checkAllGranted(IALG_Handle handle)
{
    return objectOf(handle)->hdvicp != nullptr ? IRES_OK : IRES_ENORESOURCE;
}

} // namespace

void requestResources(Mpeg4Enc_Obj *obj)
{
    obj->hdvicpArgs = {{sizeof(IRES_HDVICP_ProtocolArgs), IRES_SCRATCH}, IRES_HDVICP_ID_ANY};
}

} // namespace kv::mpeg4enc

using namespace kv::mpeg4enc;

IRES_Fxns MP4VENC_KV_IRES = {
    &MP4VENC_KV_IRES,
    getResourceDescriptors,
    numResourceDescriptors,
    initResources,
    initResources, // granted again after a move: kept the same way
    deinitResources,
    checkGranted,
    checkAllGranted,
    checkGranted,
    checkAllGranted,
};
