/* ADDRSPACE resource manager: register windows mapped for a codec. */
#ifndef KV_IRESMAN_ADDRSPACE_H
#define KV_IRESMAN_ADDRSPACE_H

#include "iresman.h"

KV_EXTERN_C_BEGIN

typedef struct IRESMAN_AddrSpaceParams {
    IRESMAN_Params baseConfig;
} IRESMAN_AddrSpaceParams;
KV_TARGET_SIZE(IRESMAN_AddrSpaceParams, 12);

extern IRESMAN_Fxns IRESMAN_ADDRSPACE;
IRESMAN_Fxns *ADDRSPACE_getIresmanFxns(void);
IRESMAN_Params *ADDRSPACE_getDefaultParams(void);

/* Supplied by the configuration. */
extern Bool ADDRSPACE_noTranslation;

/* How a codec asks for a physical address range and the address it is given for it. */
#define IRES_ADDRSPACE_PROTOCOLNAME "kv.fc.ires.addrspace"
enum { IRES_ADDRSPACE_PROTOCOLREVISION_MAJOR = 1, IRES_ADDRSPACE_PROTOCOLREVISION_SOURCE = 0,
       IRES_ADDRSPACE_PROTOCOLREVISION_RADIUS = 0 };

typedef struct IRES_ADDRSPACE_ProtocolArgs {
    IRES_ProtocolArgs base; /* base.size = sizeof(IRES_ADDRSPACE_ProtocolArgs) */
    UInt32 addr;            /* physical address of the first byte */
    UInt32 len;             /* bytes, at least 1 */
} IRES_ADDRSPACE_ProtocolArgs;

typedef struct IRES_ADDRSPACE_Obj {
    IRES_Obj ires;
    void *addr; /* where the codec reaches the first byte (the physical address with ADDRSPACE_noTranslation) */
    UInt32 len;
} IRES_ADDRSPACE_Obj;

KV_EXTERN_C_END

#endif
