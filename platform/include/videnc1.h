/* The codec engine's video and image encoder classes. */
#ifndef KV_VIDENC1_H
#define KV_VIDENC1_H

#include "engine.h"
#include "iimgenc1.h"
#include "ividenc1.h"

KV_EXTERN_C_BEGIN

/* An instance created through a class; null means none. */
typedef struct VISA_Obj *VISA_Handle;
typedef VISA_Handle VIDENC1_Handle;
typedef VISA_Handle IMGENC1_Handle;

typedef IVIDENC1_Params VIDENC1_Params;
typedef IVIDENC1_DynamicParams VIDENC1_DynamicParams;
typedef IVIDENC1_Status VIDENC1_Status;
typedef IVIDENC1_InArgs VIDENC1_InArgs;
typedef IVIDENC1_OutArgs VIDENC1_OutArgs;
typedef IVIDENC1_Cmd VIDENC1_Cmd;
typedef IIMGENC1_Params IMGENC1_Params;
typedef IIMGENC1_DynamicParams IMGENC1_DynamicParams;
typedef IIMGENC1_Status IMGENC1_Status;
typedef IIMGENC1_InArgs IMGENC1_InArgs;
typedef IIMGENC1_OutArgs IMGENC1_OutArgs;
typedef IIMGENC1_Cmd IMGENC1_Cmd;

enum { VIDENC1_EOK = 0, VIDENC1_EFAIL = -1, VIDENC1_ERUNTIME = -2 };
enum { IMGENC1_EOK = 0, IMGENC1_EFAIL = -1, IMGENC1_ERUNTIME = -2 };

/* Null on any failure: unknown codec or interface, refused record, no memory or resources. */
VIDENC1_Handle VIDENC1_create(Engine_Handle engine, const char *name, VIDENC1_Params *params);
/* 0 on success, -1 with the cause in status->extendedError. */
XDAS_Int32 VIDENC1_control(VIDENC1_Handle handle, VIDENC1_Cmd id, VIDENC1_DynamicParams *params,
                           VIDENC1_Status *status);
/* 0 once the frame is encoded; otherwise the cause in outArgs->extendedError. */
XDAS_Int32 VIDENC1_process(VIDENC1_Handle handle, IVIDEO1_BufDescIn *inBufs, XDM_BufDesc *outBufs,
                           VIDENC1_InArgs *inArgs, VIDENC1_OutArgs *outArgs);
void VIDENC1_delete(VIDENC1_Handle handle);

IMGENC1_Handle IMGENC1_create(Engine_Handle engine, const char *name, IMGENC1_Params *params);
XDAS_Int32 IMGENC1_control(IMGENC1_Handle handle, IMGENC1_Cmd id, IMGENC1_DynamicParams *params,
                           IMGENC1_Status *status);
XDAS_Int32 IMGENC1_process(IMGENC1_Handle handle, XDM1_BufDesc *inBufs, XDM1_BufDesc *outBufs,
                           IMGENC1_InArgs *inArgs, IMGENC1_OutArgs *outArgs);
void IMGENC1_delete(IMGENC1_Handle handle);

/* Argument checks of the class calls; supplied by the configuration, set from CE_CHECK. */
extern Bool VISA_checked;

KV_EXTERN_C_END

#endif
