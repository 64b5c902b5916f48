/* Codec engine: the configured engines, opening and closing them, and the runtime start-up. */
#ifndef KV_ENGINE_H
#define KV_ENGINE_H

#include "ialg.h"
#include "ires.h"

KV_EXTERN_C_BEGIN

typedef enum Engine_Error {
    Engine_EOK = 0,
    Engine_EEXIST = 1, /* no engine of that name is configured */
    Engine_ENOMEM = 2,
    Engine_EDSPLOAD = 3,
    Engine_ENOCOMM = 4,
    Engine_ENOSERVER = 5,
    Engine_ECOMALLOC = 6,
    Engine_ERUNTIME = 7,
    Engine_ECODECCREATE = 8,
    Engine_ECODECSTART = 9,
    Engine_EINVAL = 10,
    Engine_EBADSERVER = 11,
    Engine_ENOTAVAIL = 12,
    Engine_EWRONGSTATE = 13,
    Engine_EINUSEBYOTHER = 14,
    Engine_ENOTFOUND = 15,
    Engine_ETIMEOUT = 16
} Engine_Error;

typedef struct Engine_Obj *Engine_Handle;

typedef struct Engine_Attrs {
    String procId;
} Engine_Attrs;

/* One codec of an engine. */
typedef struct Engine_AlgDesc {
    String name;
    UInt32 codecId;
    IALG_Fxns *fxns;
    void *idma3Fxns;
    String *typeTab;
    Bool isLocal;
    Int32 groupId;
    Int32 remoteValue;
    IRES_Fxns *iresFxns;
    void *codecClassConfig; /* carried to the instance; no class here reads it */
} Engine_AlgDesc;

/* One engine; the table ends at the first entry whose name is null. */
typedef struct Engine_Desc {
    String name;
    Engine_AlgDesc *codecTable;
    String serverName;
    String memoryMap;
    Int32 numCodecs;
} Engine_Desc;

typedef struct Engine_Config {
    Engine_Desc *engineTable;
    String localEngineName;
} Engine_Config;

/* Null on failure, with the code in *ec: Engine_EEXIST for an unknown name, Engine_ENOMEM. */
Engine_Handle Engine_open(const char *name, Engine_Attrs *attrs, Engine_Error *ec);
/* Frees the engine alone: instances created on it stay alive. */
void Engine_close(Engine_Handle engine);

/* Set by the runtime start-up from CE_DEBUG; kept for their link names, nothing here reads them (no
   remote engine collects trace). */
extern Int Engine_alwaysCollectDspTrace;
extern String Engine_ceDebugDspTraceMask; /* null until CE_DEBUG selects one */

/* Supplied by the configuration. */
extern Engine_Config Engine_config;
void CERuntime_init(void);
void CERuntime_exit(void);

KV_EXTERN_C_END

#endif
