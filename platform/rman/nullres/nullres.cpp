// The null resource manager: registered first when the registry starts, it grants nothing.
#include "rman.h"

namespace {

// The registry matches managers by protocol name and by this major number.
IRES_ProtocolRevision revision = {1, 0, 0};

String protocolName()
{
    return IRES_NULLRES_PROTOCOLNAME;
}

IRES_ProtocolRevision *protocolRevision()
{
    return &revision;
}

// Accepts any record, null included, and keeps no state.
IRES_Status managerInit(IRESMAN_Params *)
{
    return IRES_OK;
}

IRES_Status managerExit()
{
    return IRES_OK;
}

IRES_Handle managerGetHandle(IALG_Handle, IRES_ProtocolArgs *, Int, IRES_Status *status)
{
    *status = IRES_ENORESOURCE;
    return nullptr;
}

IRES_Status managerFreeHandle(IALG_Handle, IRES_Handle, IRES_ProtocolArgs *, Int)
{
    // No handle is ever granted, so every handle passed in is unknown.
    return IRES_ENOTFOUND;
}

} // namespace

IRESMAN_Fxns IRESMAN_NULLRES = {protocolName, protocolRevision, managerInit, managerExit, managerGetHandle,
                                managerFreeHandle};
