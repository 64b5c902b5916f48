/* Image encoder interface: records and functions of every IIMGENC1 codec. */
#ifndef KV_IIMGENC1_H
#define KV_IIMGENC1_H

#include "ialg.h"
#include "xdas.h"

KV_EXTERN_C_BEGIN

typedef struct IIMGENC1_Params {
    XDAS_Int32 size;
    XDAS_Int32 maxHeight;
    XDAS_Int32 maxWidth;
    XDAS_Int32 maxScans;
    XDAS_Int32 dataEndianness;
    XDAS_Int32 forceChromaFormat;
} IIMGENC1_Params;

/* Eight 4-byte fields, 32 bytes on the board. */
typedef struct IIMGENC1_DynamicParams {
    XDAS_Int32 size;
    XDAS_Int32 numAU;
    XDAS_Int32 inputChromaFormat;
    XDAS_Int32 inputHeight;
    XDAS_Int32 inputWidth;
    XDAS_Int32 captureWidth;
    XDAS_Int32 generateHeader;
    XDAS_Int32 qValue;
} IIMGENC1_DynamicParams;

typedef struct IIMGENC1_InArgs {
    XDAS_Int32 size;
} IIMGENC1_InArgs;

/* Its 160 board bytes include the embedded buffer descriptor and buffer information records, so a
   change to either of those types breaks the check below. */
typedef struct IIMGENC1_Status {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
    XDM1_SingleBufDesc data;
    XDAS_Int32 totalAU;
    XDM_AlgBufInfo bufInfo;
} IIMGENC1_Status;

typedef struct IIMGENC1_OutArgs {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
    XDAS_Int32 bytesGenerated;
    XDAS_Int32 currentAU;
} IIMGENC1_OutArgs;

/* Worked sizes: 6 fields times 4 is 24, 8 times 4 is 32, 1 times 4 is 4 and 4 times 4 is 16. */
KV_TARGET_SIZE(IIMGENC1_Params, 24);
KV_TARGET_SIZE(IIMGENC1_DynamicParams, 32);
KV_TARGET_SIZE(IIMGENC1_InArgs, 4);
KV_TARGET_SIZE(IIMGENC1_Status, 160);
KV_TARGET_SIZE(IIMGENC1_OutArgs, 16);

/* The same handle that the IALG functions receive, so process and control work on an object whose
   first field is its function table. */
typedef IALG_Handle IIMGENC1_Handle;
typedef IALG_Cmd IIMGENC1_Cmd;

/* Begins with IALG_Fxns, so a pointer to this table can be used as an IALG_Fxns pointer by the
   code that sizes and initialises instances. */
typedef struct IIMGENC1_Fxns {
    IALG_Fxns ialg;
    XDAS_Int32 (*process)(IIMGENC1_Handle handle, XDM1_BufDesc *inBufs, XDM1_BufDesc *outBufs,
                          IIMGENC1_InArgs *inArgs, IIMGENC1_OutArgs *outArgs);
    XDAS_Int32 (*control)(IIMGENC1_Handle handle, IIMGENC1_Cmd id, IIMGENC1_DynamicParams *params,
                          IIMGENC1_Status *status);
} IIMGENC1_Fxns;

KV_EXTERN_C_END

#endif
