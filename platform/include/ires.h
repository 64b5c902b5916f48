/* Resource interface: what a codec asks of the resource manager, and the handles it is granted. */
#ifndef KV_IRES_H
#define KV_IRES_H

#include "ialg.h"

KV_EXTERN_C_BEGIN

typedef enum IRES_Status {
    IRES_OK = 0,
    IRES_EALG = 1,
    IRES_EEXISTS = 2,
    IRES_EFAIL = 3,
    IRES_EINIT = 4,
    IRES_ENOINIT = 5,
    IRES_ENOMEM = 6,
    IRES_ENORESOURCE = 7,
    IRES_ENOTFOUND = 8
} IRES_Status;

typedef struct IRES_ProtocolRevision {
    Int Major;
    Int Source;
    Int Radius;
} IRES_ProtocolRevision;

/* Scratch resources are shared by the instances of one scratch group; persistent ones are not. */
typedef enum IRES_RequestMode { IRES_SCRATCH = 0, IRES_PERSISTENT = 1, IRES_LATEACQUIRE = 2 } IRES_RequestMode;

/* Every protocol's request record begins with these two fields. */
typedef struct IRES_ProtocolArgs {
    Int32 size;
    IRES_RequestMode mode;
} IRES_ProtocolArgs;

typedef struct IRES_Properties {
    Int32 size;
} IRES_Properties;

/* Every granted resource handle begins with this record. */
typedef struct IRES_Obj {
    Int32 persistent;
    void (*getStaticProperties)(struct IRES_Obj *resourceHandle, IRES_Properties *resourceProperties);
} IRES_Obj;
typedef IRES_Obj *IRES_Handle;

typedef struct IRES_ResourceDescriptor {
    String resourceName;
    IRES_ProtocolArgs *protocolArgs;
    IRES_ProtocolRevision *revision;
    IRES_Handle handle;
} IRES_ResourceDescriptor;

typedef void *IRES_YieldArgs;
typedef void *IRES_YieldContextHandle;
typedef void (*IRES_YieldFxn)(Int resourceType, IRES_YieldContextHandle context, IRES_YieldArgs args);

/* The resource side of a codec: which resources it needs and how it takes and returns them. */
typedef struct IRES_Fxns {
    void *implementationId;
    IRES_Status (*getResourceDescriptors)(IALG_Handle handle, IRES_ResourceDescriptor *resourceDescriptors);
    Int32 (*numResourceDescriptors)(IALG_Handle handle);
    IRES_Status (*initResources)(IALG_Handle handle, IRES_ResourceDescriptor *resourceDescriptor,
                                 IRES_YieldFxn yieldFxn, IRES_YieldArgs yieldArgs);
    IRES_Status (*reinitResources)(IALG_Handle handle, IRES_ResourceDescriptor *resourceDescriptor,
                                   IRES_YieldFxn yieldFxn, IRES_YieldArgs yieldArgs);
    IRES_Status (*deinitResources)(IALG_Handle handle, IRES_ResourceDescriptor *resourceDescriptor);
    IRES_Status (*activateResource)(IALG_Handle handle, IRES_Handle resourceHandle);
    IRES_Status (*activateAllResources)(IALG_Handle handle);
    IRES_Status (*deactivateResource)(IALG_Handle handle, IRES_Handle resourceHandle);
    IRES_Status (*deactivateAllResources)(IALG_Handle handle);
} IRES_Fxns;

KV_EXTERN_C_END

#endif
