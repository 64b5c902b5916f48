/* Algorithm interface: how the framework sizes, initialises and activates a codec instance. */
#ifndef KV_IALG_H
#define KV_IALG_H

#include "kv_std.h"

KV_EXTERN_C_BEGIN

enum { IALG_EOK = 0, IALG_EFAIL = -1 };

typedef enum IALG_MemAttrs { IALG_SCRATCH = 0, IALG_PERSIST = 1, IALG_WRITEONCE = 2 } IALG_MemAttrs;

typedef enum IALG_MemSpace {
    IALG_EPROG = 1, IALG_IPROG = 2, IALG_ESDATA = 3, IALG_EXTERNAL = 4, IALG_DARAM0 = 5,
    IALG_DARAM1 = 6, IALG_SARAM = 7, IALG_SARAM0 = 7, IALG_SARAM1 = 8, IALG_DARAM2 = 9, IALG_SARAM2 = 10
} IALG_MemSpace;

/* One block of memory that an instance needs; base is filled by whoever allocates it. */
typedef struct IALG_MemRec {
    Uns size;
    Int alignment;
    IALG_MemSpace space;
    IALG_MemAttrs attrs;
    void *base;
} IALG_MemRec;

/* Every instance object begins with its function table. */
typedef struct IALG_Obj {
    const struct IALG_Fxns *fxns;
} IALG_Obj;
typedef IALG_Obj *IALG_Handle;

typedef struct IALG_Params {
    Int size;
} IALG_Params;

typedef struct IALG_Status {
    Int size;
} IALG_Status;

typedef unsigned int IALG_Cmd;

typedef struct IALG_Fxns {
    void *implementationId;
    void (*algActivate)(IALG_Handle handle);
    Int (*algAlloc)(const IALG_Params *params, struct IALG_Fxns **parentFxns, IALG_MemRec *memTab);
    Int (*algControl)(IALG_Handle handle, IALG_Cmd cmd, IALG_Status *status);
    void (*algDeactivate)(IALG_Handle handle);
    Int (*algFree)(IALG_Handle handle, IALG_MemRec *memTab);
    Int (*algInit)(IALG_Handle handle, const IALG_MemRec *memTab, IALG_Handle parent, const IALG_Params *params);
    void (*algMoved)(IALG_Handle handle, const IALG_MemRec *memTab, IALG_Handle parent, const IALG_Params *params);
    Int (*algNumAlloc)(void);
} IALG_Fxns;

KV_EXTERN_C_END

#endif
