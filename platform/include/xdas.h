/* Integer types, buffer descriptors, commands and error bits of the digital-media interfaces. */
#ifndef KV_XDAS_H
#define KV_XDAS_H

#include "kv_std.h"

typedef int8_t XDAS_Int8;
typedef uint8_t XDAS_UInt8;
typedef int16_t XDAS_Int16;
typedef uint16_t XDAS_UInt16;
typedef int32_t XDAS_Int32;
typedef uint32_t XDAS_UInt32;
/* A 16-bit unsigned integer, not the C bool type, so it always takes two bytes in a record. */
typedef uint16_t XDAS_Bool;

/* XDM_MAX_IO_BUFFERS fixes the array lengths of XDM1_BufDesc, XDM_AlgBufInfo and
   IVIDEO1_BufDescIn; IVIDEO_MAX_YUV_BUFFERS fixes the plane count of IVIDEO1_BufDesc. */
enum {
    XDM_MAX_IO_BUFFERS = 16,
    IVIDEO_MAX_YUV_BUFFERS = 3
};

/* Control commands. */
enum { XDM_GETSTATUS = 0, XDM_SETPARAMS = 1, XDM_RESET = 2, XDM_SETDEFAULT = 3, XDM_FLUSH = 4, XDM_GETBUFINFO = 5 };

/* Presets, byte order, chroma formats, content types. */
enum { XDM_DEFAULT = 0, XDM_HIGH_QUALITY = 1, XDM_HIGH_SPEED = 2, XDM_USER_DEFINED = 3 };
enum { XDM_BYTE = 1, XDM_LE_16 = 2, XDM_LE_32 = 3 };
enum {
    XDM_CHROMA_NA = -1, XDM_YUV_420P = 1, XDM_YUV_422P = 2, XDM_YUV_422IBE = 3, XDM_YUV_422ILE = 4,
    XDM_YUV_444P = 5, XDM_YUV_411P = 6, XDM_GRAY = 7, XDM_RGB = 8, XDM_YUV_420SP = 9
};
enum { XDM_ENCODE_AU = 0, XDM_GENERATE_HEADER = 1 };
enum { IVIDEO_PROGRESSIVE = 0, IVIDEO_INTERLACED = 1 };
enum {
    IVIDEO_NA_FRAME = -1, IVIDEO_I_FRAME = 0, IVIDEO_P_FRAME = 1, IVIDEO_B_FRAME = 2, IVIDEO_IDR_FRAME = 3
};
enum { IVIDEO_LOW_DELAY = 1, IVIDEO_STORAGE = 2, IVIDEO_TWOPASS = 3, IVIDEO_NONE = 4, IVIDEO_USER_DEFINED = 5 };

/* Status codes of control and process calls. */
enum { XDM_EOK = 0, XDM_EFAIL = -1, XDM_EUNSUPPORTED = -3 };

/* Bits of extendedError. */
enum {
    /* Single bits from bit 8 up, so several can be ORed into one extendedError word:
       XDM_CORRUPTEDDATA with XDM_FATALERROR gives 0x800 | 0x8000 = 0x8800. */
    XDM_PARAMSCHANGE = 1u << 8,
    XDM_APPLIEDCONCEALMENT = 1u << 9,
    XDM_INSUFFICIENTDATA = 1u << 10,
    XDM_CORRUPTEDDATA = 1u << 11,
    XDM_CORRUPTEDHEADER = 1u << 12,
    XDM_UNSUPPORTEDINPUT = 1u << 13,
    XDM_UNSUPPORTEDPARAM = 1u << 14,
    XDM_FATALERROR = 1u << 15
};

/* Holds only pointers: bufs[i] and bufSizes[i] describe buffer i, for i below numBufs. */
typedef struct XDM_BufDesc {
    XDAS_Int8 **bufs;
    XDAS_Int32 numBufs;
    XDAS_Int32 *bufSizes;
} XDM_BufDesc;

typedef struct XDM1_SingleBufDesc {
    XDAS_Int8 *buf;
    XDAS_Int32 bufSize;
    XDAS_Int32 accessMask;
} XDM1_SingleBufDesc;

/* The 16 descs are always present in the record; only the first numBufs describe buffers. */
typedef struct XDM1_BufDesc {
    XDAS_Int32 numBufs;
    XDM1_SingleBufDesc descs[XDM_MAX_IO_BUFFERS];
} XDM1_BufDesc;

typedef struct XDM_AlgBufInfo {
    XDAS_Int32 minNumInBufs;
    XDAS_Int32 minNumOutBufs;
    XDAS_Int32 minInBufSize[XDM_MAX_IO_BUFFERS];
    XDAS_Int32 minOutBufSize[XDM_MAX_IO_BUFFERS];
} XDM_AlgBufInfo;

typedef struct IVIDEO1_BufDescIn {
    XDAS_Int32 numBufs;
    XDAS_Int32 frameWidth;
    XDAS_Int32 frameHeight;
    XDAS_Int32 framePitch;
    XDM1_SingleBufDesc bufDesc[XDM_MAX_IO_BUFFERS];
} IVIDEO1_BufDescIn;

typedef struct IVIDEO1_BufDesc {
    XDAS_Int32 numBufs;
    XDAS_Int32 frameWidth;
    XDAS_Int32 frameHeight;
    XDAS_Int32 framePitch;
    /* Only three plane descriptors here, against sixteen in IVIDEO1_BufDescIn. */
    XDM1_SingleBufDesc bufDesc[IVIDEO_MAX_YUV_BUFFERS];
    XDAS_Int32 extendedError;
    XDAS_Int32 frameType;
    XDAS_Int32 topFieldFirstFlag;
    XDAS_Int32 repeatFirstFieldFlag;
    XDAS_Int32 frameStatus;
    XDAS_Int32 repeatFrame;
    XDAS_Int32 contentType;
    XDAS_Int32 chromaFormat;
} IVIDEO1_BufDesc;

/* The numbers follow from the fields with 4-byte pointers and ints: 4 + 4 + 4 = 12; 2·4 + 2·16·4 =
   136; 4·4 + 3·12 + 8·4 = 84. */
KV_TARGET_SIZE(XDM1_SingleBufDesc, 12);
KV_TARGET_SIZE(XDM_AlgBufInfo, 136);
KV_TARGET_SIZE(IVIDEO1_BufDesc, 84);

#endif
