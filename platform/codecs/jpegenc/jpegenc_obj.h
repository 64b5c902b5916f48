// The JPEG encoder's instance object: the first memory record of every instance.
#ifndef KV_JPEGENC_OBJ_H
#define KV_JPEGENC_OBJ_H

#include "iimgenc1.h"
#include "iresman_addrspace.h"
#include "iresman_edma3chan.h"
#include "iresman_vicp2.h"
#include "jpegenc_memory.h"

namespace kv::jpegenc {

// The scratch resources of an instance, in the order the resource manager is told about them.
enum Resource { vicp2Resource, edma3Resource, addrSpaceResource, numResources };

struct Resources {
    IRES_VICP2_ProtocolArgs vicp2Args;
    IRES_EDMA3CHAN_ProtocolArgs edma3Args;
    IRES_ADDRSPACE_ProtocolArgs addrSpaceArgs;
    IRES_Handle handles[numResources]; // granted handles, null until granted
};

struct JpegEnc_Obj {
    IALG_Obj alg; // the framework's part
    IIMGENC1_Params params;
    IIMGENC1_DynamicParams dynamicParams; // the last accepted run-time record
    void *memory[numMemRecords];          // the bases of the instance's memory records
    Resources resources;
};

// Asks for what the encoder runs on: the imaging coprocessor with buffer units, EDMA3 channels for
// its input and output, and the power and sleep controller's registers to power the coprocessor.
void requestResources(Resources *resources);

} // namespace kv::jpegenc

#endif
