/* MEMTCM resource manager: TCM memory handed out in 512-byte units. */
#ifndef KV_IRESMAN_MEMTCM_H
#define KV_IRESMAN_MEMTCM_H

#include "iresman.h"

KV_EXTERN_C_BEGIN

typedef struct IRESMAN_MemTcmParams {
    IRESMAN_Params baseConfig;
} IRESMAN_MemTcmParams;
KV_TARGET_SIZE(IRESMAN_MemTcmParams, 12);

extern IRESMAN_Fxns IRESMAN_MEMTCM;
IRESMAN_Fxns *MEMTCM_getIresmanFxns(void);
IRESMAN_Params *MEMTCM_getDefaultParams(void);

/* Supplied by the configuration. */
extern UInt32 MEMTCM_blockId;
extern UInt32 MEMTCM_size;
extern UInt32 MEMTCM_ipcKeyBase;

/* How a codec asks for TCM memory and the block it is granted. */
#define IRES_MEMTCM_PROTOCOLNAME "kv.fc.ires.memtcm"
enum { IRES_MEMTCM_PROTOCOLREVISION_MAJOR = 1, IRES_MEMTCM_PROTOCOLREVISION_SOURCE = 0,
       IRES_MEMTCM_PROTOCOLREVISION_RADIUS = 0 };
enum { IRES_MEMTCM_UNITSIZE = 512 };

typedef struct IRES_MEMTCM_ProtocolArgs {
    IRES_ProtocolArgs base; /* base.size = sizeof(IRES_MEMTCM_ProtocolArgs) */
    UInt32 size;            /* bytes, rounded up to whole units; at least 1 */
} IRES_MEMTCM_ProtocolArgs;

typedef struct IRES_MEMTCM_Obj {
    IRES_Obj ires;
    void *memAddr;     /* first byte of the block */
    UInt32 physAddr;   /* its physical address */
    UInt32 size;       /* bytes granted: whole units */
} IRES_MEMTCM_Obj;

KV_EXTERN_C_END

#endif
