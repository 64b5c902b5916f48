// The status record of a configured JPEG encoder instance.
#ifndef KV_JPEGENC_STATUS_H
#define KV_JPEGENC_STATUS_H

#include "jpegenc_obj.h"

namespace kv::jpegenc {

// Access units and the buffers an encode call of the current configuration needs.
void fillStatus(const JpegEnc_Obj &obj, IIMGENC1_Status *status);

} // namespace kv::jpegenc

#endif
