/* GROUPUTILS resource manager: scratch-group locking for codecs. */
#ifndef KV_IRESMAN_GROUPUTILS_H
#define KV_IRESMAN_GROUPUTILS_H

#include "iresman.h"
#include "osal_sem.h"

KV_EXTERN_C_BEGIN

typedef struct IRESMAN_GroupUtilsParams {
    IRESMAN_Params baseConfig;
} IRESMAN_GroupUtilsParams;
KV_TARGET_SIZE(IRESMAN_GroupUtilsParams, 12);

typedef Sem_Handle (*GROUPUTILS_SemCreateFxn)(Int key, Int count);
typedef void (*GROUPUTILS_SemDeleteFxn)(Sem_Handle sem);
typedef Int (*GROUPUTILS_SemPendFxn)(Sem_Handle sem, UInt32 timeout);
typedef void (*GROUPUTILS_SemPostFxn)(Sem_Handle sem);
/* Locks or unlocks a scratch group on a codec's request; null makes such a request fail with IRES_EFAIL. */
typedef IRES_Status (*GROUPUTILS_GroupLockFxn)(Int scratchGroupId);

extern IRESMAN_Fxns IRESMAN_GROUPUTILS;
IRESMAN_Fxns *GROUPUTILS_getIresmanFxns(void);
IRESMAN_Params *GROUPUTILS_getDefaultParams(void);

/* Supplied by the configuration. */
extern UInt32 _GROUPUTILS_ipcKeyBase;
extern GROUPUTILS_SemCreateFxn kv_fc_ires_grouputils_GROUPUTILS_semCreateFxn;
extern GROUPUTILS_SemDeleteFxn kv_fc_ires_grouputils_GROUPUTILS_semDeleteFxn;
extern GROUPUTILS_SemPendFxn kv_fc_ires_grouputils_GROUPUTILS_semPendFxn;
extern GROUPUTILS_SemPostFxn kv_fc_ires_grouputils_GROUPUTILS_semPostFxn;
extern GROUPUTILS_GroupLockFxn kv_fc_ires_grouputils_lockGroup;
extern GROUPUTILS_GroupLockFxn kv_fc_ires_grouputils_unlockGroup;

/* How a codec asks for scratch-group locking and the handle it locks through. */
#define IRES_GROUPUTILS_PROTOCOLNAME "kv.fc.ires.grouputils"
enum { IRES_GROUPUTILS_PROTOCOLREVISION_MAJOR = 1, IRES_GROUPUTILS_PROTOCOLREVISION_SOURCE = 0,
       IRES_GROUPUTILS_PROTOCOLREVISION_RADIUS = 0 };

typedef struct IRES_GROUPUTILS_ProtocolArgs {
    IRES_ProtocolArgs base; /* base.size = sizeof(IRES_GROUPUTILS_ProtocolArgs) */
} IRES_GROUPUTILS_ProtocolArgs;

typedef struct IRES_GROUPUTILS_Obj {
    IRES_Obj ires;
    Int32 scratchGroupId; /* the group the handle was granted for */
    /* Lock or unlock that group through kv_fc_ires_grouputils_lockGroup / unlockGroup;
       IRES_EFAIL when that function is null. */
    IRES_Status (*lockScratchGroup)(struct IRES_GROUPUTILS_Obj *handle);
    IRES_Status (*unlockScratchGroup)(struct IRES_GROUPUTILS_Obj *handle);
} IRES_GROUPUTILS_Obj;

KV_EXTERN_C_END

#endif
