// The MPEG-4 encoder's instance object: the first memory record of every instance.
#ifndef KV_MPEG4ENC_OBJ_H
#define KV_MPEG4ENC_OBJ_H

#include "iresman_hdvicp.h"
#include "ividenc1.h"
#include "mpeg4enc_memory.h"

namespace kv::mpeg4enc {

// The scratch resources of an instance, in the order the resource manager is told about them.
enum Resource { hdvicpResource, numResources };

struct Mpeg4Enc_Obj {
    IALG_Obj alg; // the framework's part
    IVIDENC1_Params params;
    IVIDENC1_DynamicParams dynamicParams; // the last accepted run-time record
    void *memory[numMemRecords];          // the bases of the instance's memory records
    IRES_HDVICP_ProtocolArgs hdvicpArgs; // one video coprocessor unit, shared in the scratch group
    IRES_Handle handles[numResources];   // granted handles, null until granted
};

// Asks for any HDVICP unit as a scratch resource.
void requestResources(Mpeg4Enc_Obj *obj);

} // namespace kv::mpeg4enc

#endif
