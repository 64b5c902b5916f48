// The image encoder class IMGENC1.
#include "visa.h"

using kv::ce::VisaClass;

// Creates through the shared path with the image encoder interface. It returns null when no engine
// resolves, no image encoder has that name, or the codec refuses creation.
IMGENC1_Handle IMGENC1_create(Engine_Handle engine, const char *name, IMGENC1_Params *params)
{
    return kv::ce::createVisa(engine, name, VisaClass::imageEncoder, reinterpret_cast<const IALG_Params *>(params));
}

// Returns XDM_EFAIL when the handle is null or not an image encoder, the codec has no control, or
// checked records are missing or too small.
XDAS_Int32 IMGENC1_control(IMGENC1_Handle handle, IMGENC1_Cmd id, IMGENC1_DynamicParams *params,
                           IMGENC1_Status *status)
{
    return kv::ce::controlCall<IIMGENC1_Fxns>(handle, VisaClass::imageEncoder, id, params, status);
}

XDAS_Int32 IMGENC1_process(IMGENC1_Handle handle, XDM1_BufDesc *inBufs, XDM1_BufDesc *outBufs,
                           IMGENC1_InArgs *inArgs, IMGENC1_OutArgs *outArgs)
{
    return kv::ce::processCall<IIMGENC1_Fxns>(handle, VisaClass::imageEncoder, inBufs, outBufs, inArgs, outArgs);
}

// A null handle is ignored.
void IMGENC1_delete(IMGENC1_Handle handle)
{
    kv::ce::deleteVisa(handle);
}
