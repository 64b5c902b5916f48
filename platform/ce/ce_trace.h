// The trace masks of the codec engine's modules.
#ifndef KV_CE_TRACE_H
#define KV_CE_TRACE_H

#include "trace_mask.h"

namespace kv::ce {

inline constinit kv::gt::TraceMask engineTrace{"CE"};     // engines
inline constinit kv::gt::TraceMask algTrace{"kv.ce.alg"};   // instance memory, scratch groups, instance life
inline constinit kv::gt::TraceMask visaTrace{"kv.ce.visa"}; // the encoder classes

} // namespace kv::ce

#endif
