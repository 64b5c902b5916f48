/* Resource manager interface: the function table and registration record of every manager. */
#ifndef KV_IRESMAN_H
#define KV_IRESMAN_H

#include "ires.h"

KV_EXTERN_C_BEGIN

typedef Bool (*IRESMAN_PersistentAllocFxn)(IALG_MemRec *memTab, Int numRecs);
typedef void (*IRESMAN_PersistentFreeFxn)(IALG_MemRec *memTab, Int numRecs);

typedef struct IRESMAN_Params {
    Int32 size;
    IRESMAN_PersistentAllocFxn allocFxn;
    IRESMAN_PersistentFreeFxn freeFxn;
} IRESMAN_Params;
/* A size field plus two 4-byte function pointers gives the 12 bytes. */
KV_TARGET_SIZE(IRESMAN_Params, 12);

typedef struct IRESMAN_Fxns {
    String (*getProtocolName)(void);
    IRES_ProtocolRevision *(*getProtocolRevision)(void);
    IRES_Status (*init)(IRESMAN_Params *initArgs);
    IRES_Status (*exit)(void);
    /* Returns the handle and also reports the outcome through status. */
    IRES_Handle (*getHandle)(IALG_Handle algHandle, IRES_ProtocolArgs *protocolArgs, Int scratchGroupId,
                             IRES_Status *status);
    /* Takes the same protocol arguments and scratch group that were given to getHandle. */
    IRES_Status (*freeHandle)(IALG_Handle algHandle, IRES_Handle algResourceHandle, IRES_ProtocolArgs *protocolArgs,
                              Int scratchGroupId);
} IRESMAN_Fxns;

KV_EXTERN_C_END

#endif
