// The video encoder class VIDENC1.
#include "visa.h"

using kv::ce::VisaClass;

// Creates through the shared path with the video encoder interface. It returns null when no engine
// resolves, no video encoder has that name, or the codec refuses creation.
VIDENC1_Handle VIDENC1_create(Engine_Handle engine, const char *name, VIDENC1_Params *params)
{
    return kv::ce::createVisa(engine, name, VisaClass::videoEncoder, reinterpret_cast<const IALG_Params *>(params));
}

// Returns XDM_EFAIL when the handle is null or not a video encoder, the codec has no control, or
// checked records are missing or too small.
XDAS_Int32 VIDENC1_control(VIDENC1_Handle handle, VIDENC1_Cmd id, VIDENC1_DynamicParams *params,
                           VIDENC1_Status *status)
{
    return kv::ce::controlCall<IVIDENC1_Fxns>(handle, VisaClass::videoEncoder, id, params, status);
}

XDAS_Int32 VIDENC1_process(VIDENC1_Handle handle, IVIDEO1_BufDescIn *inBufs, XDM_BufDesc *outBufs,
                           VIDENC1_InArgs *inArgs, VIDENC1_OutArgs *outArgs)
{
    return kv::ce::processCall<IVIDENC1_Fxns>(handle, VisaClass::videoEncoder, inBufs, outBufs, inArgs, outArgs);
}

// A null handle is ignored.
void VIDENC1_delete(VIDENC1_Handle handle)
{
    kv::ce::deleteVisa(handle);
}
