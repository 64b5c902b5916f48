/* HDVICP resource manager: lends the video coprocessor units. */
#ifndef KV_IRESMAN_HDVICP_H
#define KV_IRESMAN_HDVICP_H

#include "iresman.h"

KV_EXTERN_C_BEGIN

typedef struct IRESMAN_HdVicpParams {
    IRESMAN_Params baseConfig;
    Int32 numResources; /* read when baseConfig.size covers it, else _HDVICP_NUMRESOURCES */
    void *info;         /* never read */
} IRESMAN_HdVicpParams;
KV_TARGET_SIZE(IRESMAN_HdVicpParams, 20);

extern IRESMAN_Fxns IRESMAN_HDVICP;
IRESMAN_Fxns *HDVICP_getIresmanFxns(void);
IRESMAN_Params *HDVICP_getDefaultParams(void);

/* Supplied by the configuration. */
extern UInt32 _HDVICP_NUMRESOURCES;
extern UInt32 _HDVICP_REGBASEADDR;
extern UInt32 _HDVICP_MEMBASEADDR;
extern UInt32 _HDVICP_ipcKeyBase;

/* How a codec asks for an HDVICP unit and what it is granted. */
#define IRES_HDVICP_PROTOCOLNAME "kv.fc.ires.hdvicp"
enum { IRES_HDVICP_PROTOCOLREVISION_MAJOR = 1, IRES_HDVICP_PROTOCOLREVISION_SOURCE = 0,
       IRES_HDVICP_PROTOCOLREVISION_RADIUS = 0 };
enum { IRES_HDVICP_MAXRESOURCES = 10, IRES_HDVICP_ID_ANY = -1 };

typedef struct IRES_HDVICP_ProtocolArgs {
    IRES_ProtocolArgs base; /* base.size = sizeof(IRES_HDVICP_ProtocolArgs) */
    Int32 id;               /* a unit number, or IRES_HDVICP_ID_ANY */
} IRES_HDVICP_ProtocolArgs;

typedef struct IRES_HDVICP_Obj {
    IRES_Obj ires;
    Int32 id;                  /* the unit granted */
    void *registerBaseAddress; /* the mapped register window */
    void *memoryBaseAddress;   /* the coprocessor memory inside that window */
} IRES_HDVICP_Obj;

KV_EXTERN_C_END

#endif
