// The memory an instance needs, sized from its creation maxima.
//   0  instance object (JpegEnc_Obj)                                 persistent
//   1  work buffer: two 16-line macroblock rows of the widest image  scratch, 256-byte aligned
//      in 4:2:2 (2 bytes per pixel), one filled while the coprocessor reads the other:
//      round16(maxWidth) * 16 * 2 * 2 bytes (46080 for 720, 1 MiB for 16384)
//   2  coding tables: two 64-entry 16-bit quantisation reciprocal tables (256 bytes) and two
//      Huffman code tables of 12 DC and 256 AC 32-bit code/length entries (2144 bytes)   persistent
#ifndef KV_JPEGENC_MEMORY_H
#define KV_JPEGENC_MEMORY_H

#include "iimgenc1.h"

namespace kv::jpegenc {

enum MemRecord { objectRecord, workRecord, tablesRecord, numMemRecords };

// Fills memTab[0..numMemRecords) for an instance created with params (already accepted).
void describeMemory(const IIMGENC1_Params &params, IALG_MemRec *memTab);

} // namespace kv::jpegenc

#endif
