// The codec's resource functions: its requests, and the handles the resource manager grants it.
#include "codec_resources.h"

#include "instance.h"

#include <array>

namespace kv::h264enc {
namespace {

constexpr UInt32 kSystemControlBase = 0x01C40000u;
constexpr UInt32 kPowerSleepBase = 0x01C41000u;
constexpr UInt32 kWindowLength = 0x1000u;

constexpr UInt32 kEdmaChannels = 4;
constexpr UInt32 kEdmaPaRams = 8;
constexpr UInt32 kEdmaTccs = 4;

struct Protocol {
    String name;
    IRES_ProtocolRevision revision;
};

// The order must match ResourceIndex and requestsOf. The two address-space entries serve the two
// register windows.
constexpr std::array<Protocol, kResourceCount> kProtocols{{
    {IRES_HDVICP_PROTOCOLNAME,
     {IRES_HDVICP_PROTOCOLREVISION_MAJOR, IRES_HDVICP_PROTOCOLREVISION_SOURCE, IRES_HDVICP_PROTOCOLREVISION_RADIUS}},
    {IRES_EDMA3CHAN_PROTOCOLNAME,
     {IRES_EDMA3CHAN_PROTOCOLREVISION_MAJOR, IRES_EDMA3CHAN_PROTOCOLREVISION_SOURCE,
      IRES_EDMA3CHAN_PROTOCOLREVISION_RADIUS}},
    {IRES_ADDRSPACE_PROTOCOLNAME,
     {IRES_ADDRSPACE_PROTOCOLREVISION_MAJOR, IRES_ADDRSPACE_PROTOCOLREVISION_SOURCE,
      IRES_ADDRSPACE_PROTOCOLREVISION_RADIUS}},
    {IRES_ADDRSPACE_PROTOCOLNAME,
     {IRES_ADDRSPACE_PROTOCOLREVISION_MAJOR, IRES_ADDRSPACE_PROTOCOLREVISION_SOURCE,
      IRES_ADDRSPACE_PROTOCOLREVISION_RADIUS}},
}};

// The resource manager is given a pointer to the base member of each protocol argument record.
template <typename Args>
IRES_ProtocolArgs *baseOf(Args &args)
{
    return &args.base;
}

// In ResourceIndex order, the same order as kProtocols.
std::array<IRES_ProtocolArgs *, kResourceCount> requestsOf(CodecResources &r)
{
    return {baseOf(r.hdvicp), baseOf(r.edma), baseOf(r.systemControl), baseOf(r.powerSleep)};
}

CodecResources *resourcesOf(IALG_Handle handle)
{
    return handle == nullptr ? nullptr : &instanceOf(handle)->resources;
}

bool ownsHandle(const CodecResources &r, IRES_Handle handle)
{
    for (IRES_Handle granted : r.handles) {
        // A null entry never matches, so before any grant every handle is refused.
        if (granted != nullptr && granted == handle) {
            return true;
        }
    }
    return false;
}

Int32 numResourceDescriptors(IALG_Handle)
{
    return kResourceCount;
}

IRES_Status getResourceDescriptors(IALG_Handle handle, IRES_ResourceDescriptor *descriptors)
{
    CodecResources *r = resourcesOf(handle);
    if (r == nullptr || descriptors == nullptr) {
        return IRES_EALG;
    }
    // descriptors must hold kResourceCount entries. Each revision points into the instance, and
    // each handle is null until granted.
    const auto requests = requestsOf(*r);
    for (int i = 0; i < kResourceCount; ++i) {
        descriptors[i].resourceName = kProtocols[i].name;
        descriptors[i].protocolArgs = requests[i];
        descriptors[i].revision = &r->revisions[i];
        descriptors[i].handle = r->handles[i];
    }
    return IRES_OK;
}

IRES_Status initResources(IALG_Handle handle, IRES_ResourceDescriptor *descriptors, IRES_YieldFxn, IRES_YieldArgs)
{
    CodecResources *r = resourcesOf(handle);
    if (r == nullptr || descriptors == nullptr) {
        return IRES_EALG;
    }
    // Every handle is checked before any is stored, so a partial grant leaves the previous handles
    // untouched.
    for (int i = 0; i < kResourceCount; ++i) {
        if (descriptors[i].handle == nullptr) {
            return IRES_EFAIL;
        }
    }
    for (int i = 0; i < kResourceCount; ++i) {
        r->handles[i] = descriptors[i].handle;
    }
    return IRES_OK;
}

IRES_Status deinitResources(IALG_Handle handle, IRES_ResourceDescriptor *)
{
    CodecResources *r = resourcesOf(handle);
    if (r == nullptr) {
        return IRES_EALG;
    }
    // Only forgets the handles; nothing is given back to the manager here.
    for (IRES_Handle &granted : r->handles) {
        granted = nullptr;
    }
    return IRES_OK;
}

// libx264 keeps the whole encoder state in the instance, so a granted unit has no context to load
// or save: activation only checks that the handle is one of the instance's own.
IRES_Status checkOwnResource(IALG_Handle handle, IRES_Handle resourceHandle)
{
    const CodecResources *r = resourcesOf(handle);
    if (r == nullptr) {
        return IRES_EALG;
    }
    // With no unit context to save or restore, an owned handle is all that activation or
    // deactivation needs.
    return ownsHandle(*r, resourceHandle) ? IRES_OK : IRES_ENOTFOUND;
}

IRES_Status checkAllGranted(IALG_Handle handle)
{
    const CodecResources *r = resourcesOf(handle);
    if (r == nullptr) {
        return IRES_EALG;
    }
    // A single missing grant is enough to report IRES_ENORESOURCE.
    for (IRES_Handle granted : r->handles) {
        if (granted == nullptr) {
            return IRES_ENORESOURCE;
        }
    }
    return IRES_OK;
}

} // namespace

void initCodecResources(CodecResources &r)
{
    // Clears every field and every handle before the requests are filled in, so a reused instance
    // starts from nothing.
    r = CodecResources{};
    // Each record's size is its whole struct, and each is requested as a scratch resource.
    r.hdvicp.base = {static_cast<Int32>(sizeof r.hdvicp), IRES_SCRATCH};
    r.hdvicp.id = IRES_HDVICP_ID_ANY;
    r.edma.base = {static_cast<Int32>(sizeof r.edma), IRES_SCRATCH};
    // Asks for 4 channels, 8 PaRAM sets and 4 transfer completion codes.
    r.edma.numChannels = kEdmaChannels;
    r.edma.numPaRams = kEdmaPaRams;
    r.edma.numTccs = kEdmaTccs;
    r.systemControl.base = {static_cast<Int32>(sizeof r.systemControl), IRES_SCRATCH};
    // Each window is 0x1000 bytes long, starting at its fixed physical base.
    r.systemControl.addr = kSystemControlBase;
    r.systemControl.len = kWindowLength;
    r.powerSleep.base = {static_cast<Int32>(sizeof r.powerSleep), IRES_SCRATCH};
    r.powerSleep.addr = kPowerSleepBase;
    r.powerSleep.len = kWindowLength;
    // Copies the revisions into the instance, because the descriptors point at these copies.
    for (int i = 0; i < kResourceCount; ++i) {
        r.revisions[i] = kProtocols[i].revision;
    }
}

} // namespace kv::h264enc

// The table's first field holds its own address; the remaining fields are the functions above.
IRES_Fxns H264VENC_KV_IRES = {
    &H264VENC_KV_IRES,
    kv::h264enc::getResourceDescriptors,
    kv::h264enc::numResourceDescriptors,
    kv::h264enc::initResources,
    kv::h264enc::initResources,
    kv::h264enc::deinitResources,
    kv::h264enc::checkOwnResource,
    kv::h264enc::checkAllGranted,
    kv::h264enc::checkOwnResource,
    kv::h264enc::checkAllGranted,
};
