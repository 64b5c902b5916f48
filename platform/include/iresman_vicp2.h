/* VICP2 resource manager: the imaging coprocessor's units and buffers. */
#ifndef KV_IRESMAN_VICP2_H
#define KV_IRESMAN_VICP2_H

#include "iresman.h"

KV_EXTERN_C_BEGIN

typedef struct IRESMAN_VicpParams {
    IRESMAN_Params baseConfig;
} IRESMAN_VicpParams;
KV_TARGET_SIZE(IRESMAN_VicpParams, 12);

extern IRESMAN_Fxns IRESMAN_VICP2;
IRESMAN_Fxns *VICP2_getIresmanFxns(void);
IRESMAN_Params *VICP2_getDefaultParams(void);

/* Supplied by the configuration. */
extern UInt32 _VICP2_imcopConfigBase;
extern Int32 _VICP2_ipcKeyBase;
extern Bool _VICP2_kv3;
extern Bool _VICP2_kv2;
extern Bool _VICPSYNC_kv3; /* link name only: nothing here reads it */

/* How a codec asks for the imaging coprocessor and units of its buffer memory. */
#define IRES_VICP2_PROTOCOLNAME "kv.fc.ires.vicp2"
enum { IRES_VICP2_PROTOCOLREVISION_MAJOR = 1, IRES_VICP2_PROTOCOLREVISION_SOURCE = 0,
       IRES_VICP2_PROTOCOLREVISION_RADIUS = 0 };
enum { IRES_VICP2_CONFIGSIZE = 0x10000 }; /* bytes of the mapped configuration registers */

typedef struct IRES_VICP2_ProtocolArgs {
    IRES_ProtocolArgs base;  /* base.size = sizeof(IRES_VICP2_ProtocolArgs) */
    UInt32 numBufferUnits;   /* units of the coprocessor's buffer memory, 0 for none */
} IRES_VICP2_ProtocolArgs;

typedef struct IRES_VICP2_Obj {
    IRES_Obj ires;
    void *configBaseAddress; /* the mapped configuration registers */
    UInt32 firstBufferUnit;
    UInt32 numBufferUnits;
} IRES_VICP2_Obj;

KV_EXTERN_C_END

#endif
