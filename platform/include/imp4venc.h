/* The MPEG-4 encoder "mpeg4enc": its tables. */
#ifndef KV_IMP4VENC_H
#define KV_IMP4VENC_H

#include "ires.h"
#include "ividenc1.h"

KV_EXTERN_C_BEGIN

extern IVIDENC1_Fxns MP4VENC_KV_IMP4VENC;
extern IRES_Fxns MP4VENC_KV_IRES;

KV_EXTERN_C_END

#endif
