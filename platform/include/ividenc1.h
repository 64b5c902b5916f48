/* Video encoder interface: records and functions of every IVIDENC1 codec. */
#ifndef KV_IVIDENC1_H
#define KV_IVIDENC1_H

#include "ialg.h"
#include "xdas.h"

KV_EXTERN_C_BEGIN

typedef struct IVIDENC1_Params {
    XDAS_Int32 size;
    XDAS_Int32 encodingPreset;
    XDAS_Int32 rateControlPreset;
    XDAS_Int32 maxHeight;
    XDAS_Int32 maxWidth;
    XDAS_Int32 maxFrameRate;
    XDAS_Int32 maxBitRate;
    XDAS_Int32 dataEndianness;
    XDAS_Int32 maxInterFrameInterval;
    XDAS_Int32 inputChromaFormat;
    XDAS_Int32 inputContentType;
    XDAS_Int32 reconChromaFormat;
} IVIDENC1_Params;

/* Also twelve 4-byte fields, 48 bytes, embedded first by the H.264 dynamic parameters. */
typedef struct IVIDENC1_DynamicParams {
    XDAS_Int32 size;
    XDAS_Int32 inputHeight;
    XDAS_Int32 inputWidth;
    XDAS_Int32 refFrameRate;
    XDAS_Int32 targetFrameRate;
    XDAS_Int32 targetBitRate;
    XDAS_Int32 intraFrameInterval;
    XDAS_Int32 generateHeader;
    XDAS_Int32 captureWidth;
    XDAS_Int32 forceFrame;
    XDAS_Int32 interFrameInterval;
    XDAS_Int32 mbDataFlag;
} IVIDENC1_DynamicParams;

/* Three 4-byte fields give the 12 bytes checked below. */
typedef struct IVIDENC1_InArgs {
    XDAS_Int32 size;
    XDAS_Int32 inputID;
    XDAS_Int32 topFieldFirstFlag;
} IVIDENC1_InArgs;

typedef struct IVIDENC1_Status {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
    XDM1_SingleBufDesc data;
    XDM_AlgBufInfo bufInfo;
} IVIDENC1_Status;

/* Six 4-byte fields (24 bytes) precede the two embedded buffer records, which fill the rest of the
   120 board bytes. */
typedef struct IVIDENC1_OutArgs {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
    XDAS_Int32 bytesGenerated;
    XDAS_Int32 encodedFrameType;
    XDAS_Int32 inputFrameSkip;
    XDAS_Int32 outputID;
    XDM1_SingleBufDesc encodedBuf;
    IVIDEO1_BufDesc reconBufs;
} IVIDENC1_OutArgs;

/* Checked only where pointers are 4 bytes, so a change to an embedded buffer type is caught in a
   32-bit build. */
KV_TARGET_SIZE(IVIDENC1_Params, 48);
KV_TARGET_SIZE(IVIDENC1_DynamicParams, 48);
KV_TARGET_SIZE(IVIDENC1_InArgs, 12);
KV_TARGET_SIZE(IVIDENC1_Status, 156);
KV_TARGET_SIZE(IVIDENC1_OutArgs, 120);

/* Video encoder handles and commands are the IALG types, so one instance object serves both
   interfaces. */
typedef IALG_Handle IVIDENC1_Handle;
typedef IALG_Cmd IVIDENC1_Cmd;

/* Starts with IALG_Fxns, so the framework can treat this table as an IALG table when sizing and
   initialising an instance. */
typedef struct IVIDENC1_Fxns {
    IALG_Fxns ialg;
    /* Input and output use different descriptor types here, unlike the image encoder, whose
       process takes XDM1_BufDesc for both. */
    XDAS_Int32 (*process)(IVIDENC1_Handle handle, IVIDEO1_BufDescIn *inBufs, XDM_BufDesc *outBufs,
                          IVIDENC1_InArgs *inArgs, IVIDENC1_OutArgs *outArgs);
    XDAS_Int32 (*control)(IVIDENC1_Handle handle, IVIDENC1_Cmd id, IVIDENC1_DynamicParams *params,
                          IVIDENC1_Status *status);
} IVIDENC1_Fxns;

KV_EXTERN_C_END

#endif
