// The MPEG-4 encoder's resource functions: one HDVICP unit, asked for as a scratch resource.
#include "imp4venc.h"
#include "mpeg4enc_obj.h"
#include "xdm_resources.h"

namespace kv::mpeg4enc {

namespace {

// The protocol revision sent with the descriptor, so the resource manager can match it against the
// HDVICP protocol it serves.
IRES_ProtocolRevision hdvicpRevision = {IRES_HDVICP_PROTOCOLREVISION_MAJOR, IRES_HDVICP_PROTOCOLREVISION_SOURCE,
                                        IRES_HDVICP_PROTOCOLREVISION_RADIUS};

// The handle is the instance object's address, because the object is the first memory record.
Mpeg4Enc_Obj *objectOf(IALG_Handle handle)
{
    return reinterpret_cast<Mpeg4Enc_Obj *>(handle);
}

struct Traits {
    static constexpr Int numResources = mpeg4enc::numResources;

    // The granted handle is stored directly in the instance object.
    static IRES_Handle *handlesOf(IALG_Handle handle) { return objectOf(handle)->handles; }

    static IRES_Status getResourceDescriptors(IALG_Handle handle, IRES_ResourceDescriptor *descriptors)
    {
        Mpeg4Enc_Obj *obj = objectOf(handle);
        // Only one descriptor is filled. Its handle stays null until the resource manager grants a
        // unit.
        descriptors[hdvicpResource] = {const_cast<String>(IRES_HDVICP_PROTOCOLNAME), &obj->hdvicpArgs.base,
                                       &hdvicpRevision, obj->handles[hdvicpResource]};
        return IRES_OK;
    }
};

} // namespace

void requestResources(Mpeg4Enc_Obj *obj)
{
    // IRES_HDVICP_ID_ANY leaves the choice of unit to the resource manager.
    obj->hdvicpArgs = {{sizeof(IRES_HDVICP_ProtocolArgs), IRES_SCRATCH}, IRES_HDVICP_ID_ANY};
}

} // namespace kv::mpeg4enc

// Built before any code runs, with its own address as the implementation id.
constinit IRES_Fxns MP4VENC_KV_IRES = kv::codecs::XdmResources<kv::mpeg4enc::Traits>::iresFxns(&MP4VENC_KV_IRES);
