// The memory an instance needs, sized from its creation maxima (W and H rounded up to whole
// macroblocks):
//   0  instance object (Mpeg4Enc_Obj)                                          persistent
//   1  reference frame, 4:2:0 with a 16-pixel border for unrestricted motion vectors:
//      (W + 32) * (H + 32) * 3 / 2 bytes                                        persistent, 256-aligned
//   2  reconstructed frame, the same size                                      persistent, 256-aligned
//   3  per-macroblock motion vector, mode and quantiser: 8 bytes per macroblock persistent
#ifndef KV_MPEG4ENC_MEMORY_H
#define KV_MPEG4ENC_MEMORY_H

#include "ividenc1.h"

namespace kv::mpeg4enc {

enum MemRecord { objectRecord, referenceRecord, reconstructedRecord, macroblockRecord, numMemRecords };

// Fills memTab[0..numMemRecords) for an instance created with params (already accepted).
void describeMemory(const IVIDENC1_Params &params, IALG_MemRec *memTab);

} // namespace kv::mpeg4enc

#endif
