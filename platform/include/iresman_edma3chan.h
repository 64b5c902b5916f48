/* EDMA3CHAN resource manager: EDMA3 channels and parameter sets. */
#ifndef KV_IRESMAN_EDMA3CHAN_H
#define KV_IRESMAN_EDMA3CHAN_H

#include "iresman.h"

KV_EXTERN_C_BEGIN

typedef struct IRESMAN_Edma3ChanParams {
    IRESMAN_Params baseConfig;
} IRESMAN_Edma3ChanParams;
KV_TARGET_SIZE(IRESMAN_Edma3ChanParams, 12);

extern IRESMAN_Fxns IRESMAN_EDMA3CHAN;
IRESMAN_Fxns *EDMA3CHAN_getIresmanFxns(void);
IRESMAN_Params *EDMA3CHAN_getDefaultParams(void);

/* Supplied by the configuration. */
extern UInt32 _EDMA3_ipcKeyBase;
extern Int kv_fc_edma3_EDMA3_MAXEDMAREQUESTS;
extern Uns kv_fc_edma3_EDMA3_physicalId;

/* How a codec asks for EDMA3 channels, PaRAM sets and transfer completion codes, and what it gets. */
#define IRES_EDMA3CHAN_PROTOCOLNAME "kv.fc.ires.edma3chan"
enum { IRES_EDMA3CHAN_PROTOCOLREVISION_MAJOR = 1, IRES_EDMA3CHAN_PROTOCOLREVISION_SOURCE = 0,
       IRES_EDMA3CHAN_PROTOCOLREVISION_RADIUS = 0 };
enum { IRES_EDMA3CHAN_NUMCHANNELS = 64, IRES_EDMA3CHAN_NUMPARAMS = 256, IRES_EDMA3CHAN_NUMTCCS = 64 };

typedef struct IRES_EDMA3CHAN_ProtocolArgs {
    IRES_ProtocolArgs base; /* base.size = sizeof(IRES_EDMA3CHAN_ProtocolArgs) */
    UInt32 numChannels;     /* consecutive channels wanted, 0 for none */
    UInt32 numPaRams;       /* consecutive PaRAM sets */
    UInt32 numTccs;         /* consecutive transfer completion codes */
} IRES_EDMA3CHAN_ProtocolArgs;

typedef struct IRES_EDMA3CHAN_Obj {
    IRES_Obj ires;
    Uns controllerId; /* kv_fc_edma3_EDMA3_physicalId */
    UInt32 firstChannel, numChannels;
    UInt32 firstPaRam, numPaRams;
    UInt32 firstTcc, numTccs;
} IRES_EDMA3CHAN_Obj;

KV_EXTERN_C_END

#endif
