// The trace masks of the codec engine's modules, each created on first use.
#ifndef KV_CE_TRACE_MASK_H
#define KV_CE_TRACE_MASK_H

#include "gt.h"

namespace kv::ce {

GT_Mask *engineTrace(); // "CE": engines
GT_Mask *algTrace();    // "kv.ce.alg": instance memory, scratch groups, instance life
GT_Mask *visaTrace();   // "kv.ce.visa": the encoder classes

} // namespace kv::ce

#endif
