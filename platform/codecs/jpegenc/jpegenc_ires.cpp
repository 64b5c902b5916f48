// The JPEG encoder's resource functions: what it asks the resource manager for and how it keeps
// the handles it is granted.
#include "ijpegenc.h"
#include "jpegenc_obj.h"
#include "xdm_resources.h"

namespace kv::jpegenc {

namespace {

// The power and sleep controller's register window, through which the coprocessor is powered.
constexpr UInt32 powerControllerBase = 0x01C41000u;
// The register window is one 4 KiB page starting at powerControllerBase; the pair goes out as the
// address-space protocol's arguments.
constexpr UInt32 powerControllerBytes = 0x1000u;
// The count of coprocessor buffer units passed as the VICP2 request's argument.
constexpr UInt32 vicpBufferUnits = 96;
constexpr UInt32 dmaChannels = 4;    // luma in, chroma in, bitstream out, table load
constexpr UInt32 dmaPaRams = 8;      // one linked set behind each channel's own
// Four completion codes, one for each of the four channels.
constexpr UInt32 dmaCompletionCodes = 4;

// Each descriptor carries its protocol's revision beside the protocol name, so the resource
// manager can match the request against the protocol it serves.
IRES_ProtocolRevision vicp2Revision = {IRES_VICP2_PROTOCOLREVISION_MAJOR, IRES_VICP2_PROTOCOLREVISION_SOURCE,
                                       IRES_VICP2_PROTOCOLREVISION_RADIUS};
IRES_ProtocolRevision edma3Revision = {IRES_EDMA3CHAN_PROTOCOLREVISION_MAJOR, IRES_EDMA3CHAN_PROTOCOLREVISION_SOURCE,
                                       IRES_EDMA3CHAN_PROTOCOLREVISION_RADIUS};
IRES_ProtocolRevision addrSpaceRevision = {IRES_ADDRSPACE_PROTOCOLREVISION_MAJOR,
                                           IRES_ADDRSPACE_PROTOCOLREVISION_SOURCE,
                                           IRES_ADDRSPACE_PROTOCOLREVISION_RADIUS};

// The instance handle is the address of the instance object, which is the first memory record, so
// the cast reaches its resources.
Resources &resourcesOf(IALG_Handle handle)
{
    return reinterpret_cast<JpegEnc_Obj *>(handle)->resources;
}

struct Traits {
    static constexpr Int numResources = jpegenc::numResources;

    // The shared resource template stores granted handles into this array and reads them back from
    // it, indexed by Resource.
    static IRES_Handle *handlesOf(IALG_Handle handle) { return resourcesOf(handle).handles; }

    // Fills one descriptor per Resource index with the protocol name, the arguments from
    // requestResources, the revision and the handle currently held. Before any grant that handle
    // is null.
    static IRES_Status getResourceDescriptors(IALG_Handle handle, IRES_ResourceDescriptor *descriptors)
    {
        Resources &res = resourcesOf(handle);
        // The descriptor's name field is a non-const String while the protocol names are constant
        // strings, hence the const_cast.
        descriptors[vicp2Resource] = {const_cast<String>(IRES_VICP2_PROTOCOLNAME), &res.vicp2Args.base,
                                      &vicp2Revision, res.handles[vicp2Resource]};
        descriptors[edma3Resource] = {const_cast<String>(IRES_EDMA3CHAN_PROTOCOLNAME), &res.edma3Args.base,
                                      &edma3Revision, res.handles[edma3Resource]};
        descriptors[addrSpaceResource] = {const_cast<String>(IRES_ADDRSPACE_PROTOCOLNAME), &res.addrSpaceArgs.base,
                                          &addrSpaceRevision, res.handles[addrSpaceResource]};
        return IRES_OK;
    }
};

} // namespace

// Runs from initObject once the creation record is stored, so the arguments exist before
// descriptors are asked for. All three are requested as scratch resources.
void requestResources(Resources *resources)
{
    resources->vicp2Args = {{sizeof(IRES_VICP2_ProtocolArgs), IRES_SCRATCH}, vicpBufferUnits};
    resources->edma3Args = {{sizeof(IRES_EDMA3CHAN_ProtocolArgs), IRES_SCRATCH}, dmaChannels, dmaPaRams,
                            dmaCompletionCodes};
    resources->addrSpaceArgs = {{sizeof(IRES_ADDRSPACE_ProtocolArgs), IRES_SCRATCH}, powerControllerBase,
                                powerControllerBytes};
}

} // namespace kv::jpegenc

// constinit builds the function table before any code runs. It passes its own address as the
// implementation id.
constinit IRES_Fxns JPEGENC_KV_IRES = kv::codecs::XdmResources<kv::jpegenc::Traits>::iresFxns(&JPEGENC_KV_IRES);
