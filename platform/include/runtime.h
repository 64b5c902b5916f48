/* The runtime's modules, started in order by CERuntime_init, and their exit handling. */
#ifndef KV_RUNTIME_H
#define KV_RUNTIME_H

#include "kv_std.h"

KV_EXTERN_C_BEGIN

typedef void (*Global_ExitFxn)(void);

/* Global_init registers the runtime's exit handling with the C library; handlers added with
   Global_atexit run at process end (or at Global_exit), the last registered first, once.
   Global_atexit takes at most 32 handlers, FALSE beyond that or for null; it works before
   Global_init. Global_exit closes the trace file (GTConfig_posixExit) after the last handler. When
   module "OG" has level 4 on, Global_init prints Global_buildInfo. */
void Global_init(void);
Bool Global_atexit(Global_ExitFxn fxn);
void Global_exit(void);

void Memory_init(void);
void Comm_init(void);
void Thread_init(void);
void Processor_init(void);
void LockMP_init(void);
void Algorithm_init(void);
void XdmUtils_init(void);
void Lock_init(void);
void Engine_init(void);
void Server_init(void);

/* Supplied by the configuration. */
extern String Global_buildInfo[];
extern Bool Global_useLinkArbiter;               /* link name only: nothing here reads it */
extern void *kv_ce_dvtLog;                        /* link name only: nothing here reads it */
extern Bool Memory_skipVirtualAddressTranslation; /* link name only: nothing here reads it */
extern Int32 Memory_maxCbListSize;

KV_EXTERN_C_END

#endif
