/* The JPEG encoder "jpegenc": its tables. */
#ifndef KV_IJPEGENC_H
#define KV_IJPEGENC_H

#include "iimgenc1.h"
#include "ires.h"

KV_EXTERN_C_BEGIN

extern IIMGENC1_Fxns JPEGENC_KV_IJPEGENC;
extern IRES_Fxns JPEGENC_KV_IRES;

KV_EXTERN_C_END

#endif
