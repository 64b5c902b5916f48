/* Resource manager RMAN: the registry of resource managers and the grants made through it. */
#ifndef KV_RMAN_H
#define KV_RMAN_H

#include "iresman.h"

KV_EXTERN_C_BEGIN

typedef struct RMAN_Params {
    Int16 numRegistries;
    IRESMAN_PersistentAllocFxn allocFxn;
    IRESMAN_PersistentFreeFxn freeFxn;
    IRES_YieldFxn yieldFxn;
    Bool yieldSamePriority;
} RMAN_Params;

/* Counted per process: only the first call starts the registry, only the last RMAN_exit ends it. */
IRES_Status RMAN_init(void);
IRES_Status RMAN_exit(void);

/* IRES_OK at once for a table already registered (the record is not read); IRES_ENOINIT without a
   started registry; otherwise the manager's own init status. */
IRES_Status RMAN_register(IRESMAN_Fxns *resmanFxns, IRESMAN_Params *initArgs);
/* IRES_ENOTFOUND when not registered; IRES_EFAIL when the manager's exit fails (it stays registered). */
IRES_Status RMAN_unregister(IRESMAN_Fxns *resmanFxns);

/* Grants every resource a codec instance asks for through its resource functions, for its scratch
   group; on a refusal nothing stays granted. */
IRES_Status RMAN_assignResources(IALG_Handle algHandle, IRES_Fxns *resFxns, Int scratchGroupId);
IRES_Status RMAN_freeResources(IALG_Handle algHandle, IRES_Fxns *resFxns, Int scratchGroupId);
IRES_Status RMAN_activateResource(IALG_Handle algHandle, IRES_Handle resHandle, IRES_Fxns *resFxns,
                                  Int scratchGroupId);
IRES_Status RMAN_deactivateResource(IALG_Handle algHandle, IRES_Handle resHandle, IRES_Fxns *resFxns,
                                    Int scratchGroupId);
IRES_Status RMAN_activateAllResources(IALG_Handle algHandle, IRES_Fxns *resFxns, Int scratchGroupId);
IRES_Status RMAN_deactivateAllResources(IALG_Handle algHandle, IRES_Fxns *resFxns, Int scratchGroupId);

/* The null resource manager, registered first when the registry starts; it grants nothing. */
#define IRES_NULLRES_PROTOCOLNAME "kv.fc.ires.nullresource"
extern IRESMAN_Fxns IRESMAN_NULLRES;

/* Supplied by the configuration. */
extern RMAN_Params RMAN_PARAMS;
extern IRESMAN_Fxns *RMAN_TABLE[];
extern Int16 RMAN_FREE_ENTRIES[];
extern Int16 RMAN_numRegistryEntries;
extern IRESMAN_Fxns **RMAN_registryEntries;
extern IRESMAN_Params **RMAN_registryResmanArgs;
IRES_Status RMAN_autoRegister(void);

KV_EXTERN_C_END

#endif
