// The resources an "h264enc" instance asks the resource manager for: one HDVICP unit, EDMA3
// channels and two register windows, all as scratch resources, so every instance of the scratch
// group shares them.
#pragma once

#include "iresman_addrspace.h"
#include "iresman_edma3chan.h"
#include "iresman_hdvicp.h"

namespace kv::h264enc {

enum ResourceIndex { kHdvicpResource, kEdmaResource, kSystemControlWindow, kPowerSleepWindow, kResourceCount };

struct CodecResources {
    IRES_HDVICP_ProtocolArgs hdvicp;
    IRES_EDMA3CHAN_ProtocolArgs edma;
    IRES_ADDRSPACE_ProtocolArgs systemControl;
    IRES_ADDRSPACE_ProtocolArgs powerSleep;
    IRES_ProtocolRevision revisions[kResourceCount];
    IRES_Handle handles[kResourceCount]; // granted handles, null while none is
};

void initCodecResources(CodecResources &resources);

} // namespace kv::h264enc
