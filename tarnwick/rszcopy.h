/* Rszcopy: copies a block of lines between two memory addresses through the DMA engine behind the
   kv2mmap driver. A copy object holds the device open from Rszcopy_create to Rszcopy_delete; every
   copy of the process, whichever object it comes from, runs under one process-wide mutex. Config
   and execute take a handle from Rszcopy_create that has not been deleted; config and delete take no
   lock, so a caller that changes or deletes an object while another thread copies with it orders
   those calls itself. */
#ifndef TARNWICK_RSZCOPY_H
#define TARNWICK_RSZCOPY_H

#include "kv_std.h"

KV_EXTERN_C_BEGIN

/* The copy object: the geometry last given to Rszcopy_config (all 0 until then) and the device. */
typedef struct Rszcopy_Obj {
    Int32 width;    /* stored only; no copy reads it */
    Int32 height;   /* lines per copy */
    Int32 srcPitch; /* bytes per line, and the step between source lines */
    Int32 dstPitch; /* step between destination lines */
    Int32 fd;       /* the open kv2mmap device */
} Rszcopy_Obj;

typedef Rszcopy_Obj *Rszcopy_Handle;

/* One copy as the driver takes it: fifteen 32-bit words in this order, read as the transfer
   parameters of the EDMA3 controller. */
typedef struct Rszcopy_Request {
    UInt32 srcAddr;
    UInt32 dstAddr;
    UInt32 srcMode;      /* 0: incrementing address */
    UInt32 srcFifoWidth; /* 0: 8-bit */
    UInt32 srcBIdx;      /* step between source lines */
    UInt32 srcCIdx;      /* step between source blocks */
    UInt32 dstMode;
    UInt32 dstFifoWidth;
    UInt32 dstBIdx;
    UInt32 dstCIdx;
    UInt32 aCnt;       /* bytes per line */
    UInt32 bCnt;       /* lines per block */
    UInt32 cCnt;       /* blocks */
    UInt32 bCntReload;
    UInt32 syncMode;   /* 1: one event moves a whole block */
} Rszcopy_Request;

#ifdef __cplusplus
static_assert(sizeof(Rszcopy_Obj) == 20, "Rszcopy_Obj is five 32-bit fields");
static_assert(sizeof(Rszcopy_Request) == 60, "Rszcopy_Request is fifteen 32-bit words");
#else
_Static_assert(sizeof(Rszcopy_Obj) == 20, "Rszcopy_Obj is five 32-bit fields");
_Static_assert(sizeof(Rszcopy_Request) == 60, "Rszcopy_Request is fifteen 32-bit words");
#endif

/* A zero-filled object with the device "/dev/kv2mmap" open read-write and synchronous; null when
   the object cannot be allocated, or, after "Rszcopy: failed to open device\n" on standard error,
   when the device cannot be opened. */
Rszcopy_Handle Rszcopy_create(void);

/* Replaces the object's geometry with the given values, unchecked, and returns 1. */
Int Rszcopy_config(Rszcopy_Handle hRszcopy, Int32 width, Int32 height, Int32 srcPitch, Int32 dstPitch);

/* Copies height lines of srcPitch bytes, source lines back to back from srcAddr, destination lines
   dstPitch apart from dstAddr, with one device command. 1 when the driver accepted it; 0 when it
   refused, after "Rszcopy: Failed to do memcpy\n" on standard error. The object stays usable. */
Int Rszcopy_execute(Rszcopy_Handle hRszcopy, UInt32 srcAddr, UInt32 dstAddr);

/* Closes the device and frees the object; nothing for a null handle. */
void Rszcopy_delete(Rszcopy_Handle hRszcopy);

KV_EXTERN_C_END

#endif
