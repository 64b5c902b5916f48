// The status record of a configured MPEG-4 encoder instance.
#ifndef KV_MPEG4ENC_STATUS_H
#define KV_MPEG4ENC_STATUS_H

#include "mpeg4enc_obj.h"

namespace kv::mpeg4enc {

// The buffers an encode call of the current configuration needs.
void fillStatus(const Mpeg4Enc_Obj &obj, IVIDENC1_Status *status);

} // namespace kv::mpeg4enc

#endif
