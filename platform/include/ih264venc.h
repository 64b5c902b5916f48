/* The H.264 encoder "h264enc": its extended records and its tables. */
#ifndef KV_IH264VENC_H
#define KV_IH264VENC_H

#include "ires.h"
#include "ividenc1.h"

/* Gives the declarations below C linkage when built as C++, so the encoder's function tables keep
   their C names. */
KV_EXTERN_C_BEGIN

enum {
    /* Each value is the level number times ten, so LEVEL_31 is 31 for level 3.1; LEVEL_1b takes 9,
       below LEVEL_10, so every name keeps a distinct value. */
    IH264VENC_LEVEL_10 = 10, IH264VENC_LEVEL_1b = 9, IH264VENC_LEVEL_11 = 11, IH264VENC_LEVEL_12 = 12,
    IH264VENC_LEVEL_13 = 13, IH264VENC_LEVEL_20 = 20, IH264VENC_LEVEL_21 = 21, IH264VENC_LEVEL_22 = 22,
    IH264VENC_LEVEL_30 = 30, IH264VENC_LEVEL_31 = 31, IH264VENC_LEVEL_32 = 32, IH264VENC_LEVEL_40 = 40,
    IH264VENC_LEVEL_41 = 41, IH264VENC_LEVEL_42 = 42, IH264VENC_LEVEL_50 = 50
};
enum { IH264VENC_KV_SLICEMODE = 0, IH264VENC_KV_ENTIREFRAME = 1 };
enum { IH264VENC_KV_NALSTREAM = 0, IH264VENC_KV_BYTESTREAM = 1 };

/* An untyped pointer: nothing here says what it points to, so only the supplier of
   putDataGetSpaceFxn can give it meaning. */
typedef void *IH264VENC_KV_DataSyncHandle;

/* One piece of a frame's output in slice mode. */
typedef struct IH264VENC_KV_DataSyncDesc {
    /* The three fields after numBlocks are pointers, so the descriptor holds no block storage of
       its own. */
    XDAS_Int32 size;
    XDAS_Int32 numBlocks;
    XDAS_Int32 *varBlockSizesFlag;
    XDAS_Int32 *blockSizes;
    XDAS_Int32 *baseAddr;
} IH264VENC_KV_DataSyncDesc;

/* Receives the handle from the dynamic parameters together with a descriptor of one piece of
   output. */
typedef XDAS_Int32 (*IH264VENC_KV_DataSyncPutGetFxn)(IH264VENC_KV_DataSyncHandle dataSyncHandle,
                                                      IH264VENC_KV_DataSyncDesc *dataSyncDesc);

/* Begins with the whole IVIDENC1_Params, so a pointer to this record can be handed where the
   generic record is expected, and videncParams.size tells which one it is. Size on the board: 48
   for the base plus 21 fields of 4 bytes gives 132. */
typedef struct IH264VENC_Params {
    IVIDENC1_Params videncParams;
    XDAS_Int32 profileIdc;
    XDAS_Int32 levelIdc;
    XDAS_Int32 entropyMode;
    XDAS_Int32 transform8x8FlagIntraFrame;
    XDAS_Int32 transform8x8FlagInterFrame;
    XDAS_Int32 aspectRatioX;
    XDAS_Int32 aspectRatioY;
    XDAS_Int32 pixelRange;
    XDAS_Int32 timeScale;
    XDAS_Int32 numUnitsInTicks;
    XDAS_Int32 enableVUIparams;
    XDAS_Int32 disableHDVICPeveryFrame;
    XDAS_Int32 meAlgo;
    XDAS_Int32 unrestrictedMV;
    XDAS_Int32 seqScalingFlag;
    XDAS_Int32 encQuality;
    XDAS_Int32 enableARM926Tcm;
    XDAS_Int32 enableDDRbuff;
    XDAS_Int32 sliceMode;
    XDAS_Int32 outputDataMode;
    XDAS_Int32 sliceFormat;
} IH264VENC_Params;

/* Begins with IVIDENC1_DynamicParams as the static record begins with its base. On the board: 48
   for the base, plus 24 integer fields of 4 bytes (96), plus two 4-byte pointers, gives 152. */
typedef struct IH264VENC_DynamicParams {
    IVIDENC1_DynamicParams videncDynamicParams;
    XDAS_Int32 sliceSize;
    XDAS_Int32 airRate;
    XDAS_Int32 intraFrameQP;
    XDAS_Int32 interPFrameQP;
    XDAS_Int32 initQ;
    XDAS_Int32 rcQMax;
    XDAS_Int32 rcQMin;
    XDAS_Int32 rcQMaxI;
    XDAS_Int32 rcQMinI;
    XDAS_Int32 rcAlgo;
    XDAS_Int32 maxDelay;
    XDAS_Int32 intraSliceNum;
    XDAS_Int32 lfDisableIdc;
    XDAS_Int32 meMultiPart;
    XDAS_Int32 enableBufSEI;
    XDAS_Int32 enablePicTimSEI;
    XDAS_Int32 intraThrQF;
    XDAS_Int32 perceptualRC;
    XDAS_Int32 idrFrameInterval;
    XDAS_Int32 mvSADoutFlag;
    XDAS_Int32 resetHDVICPeveryFrame;
    XDAS_Int32 enableROI;
    XDAS_Int32 metaDataGenerateConsume;
    XDAS_Int32 disableMVDCostFactor;
    /* These two pointer fields make the record larger where pointers are 8 bytes, which is why the
       size check at the end applies only to the 32-bit target. */
    IH264VENC_KV_DataSyncPutGetFxn putDataGetSpaceFxn;
    IH264VENC_KV_DataSyncHandle dataSyncHandle;
} IH264VENC_DynamicParams;

/* The assertion holds trivially on hosts whose pointers are not 4 bytes, so a layout change shows
   up only in a 32-bit build. */
KV_TARGET_SIZE(IH264VENC_Params, 132);
KV_TARGET_SIZE(IH264VENC_DynamicParams, 152);

/* Both tables are objects rather than pointers, so callers pass their address to the framework. */
extern IVIDENC1_Fxns H264VENC_KV_IH264VENC;
extern IRES_Fxns H264VENC_KV_IRES;

KV_EXTERN_C_END

#endif
