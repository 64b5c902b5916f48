#include "jpegenc_memory.h"
#include "jpegenc_obj.h"
#include "xdm_codec.h"

namespace kv::jpegenc {

namespace {

using kv::codecs::describeRecord;
using kv::codecs::roundUp;

constexpr Uns macroblockSize = 16;
constexpr Uns bytesPerPixel422 = 2;
constexpr Uns bufferedRows = 2;
constexpr Uns quantTableBytes = 2 * 64 * sizeof(UInt16);
constexpr Uns huffmanTableBytes = 2 * (12 + 256) * sizeof(UInt32);

} // namespace

void describeMemory(const IIMGENC1_Params &params, IALG_MemRec *memTab)
{
    // maxWidth is at most 16384 here, so the work buffer stays far below the range of Uns.
    Uns rowWidth = roundUp(static_cast<Uns>(params.maxWidth), macroblockSize);
    describeRecord(&memTab[objectRecord], sizeof(JpegEnc_Obj), alignof(JpegEnc_Obj), IALG_PERSIST);
    describeRecord(&memTab[workRecord], rowWidth * macroblockSize * bytesPerPixel422 * bufferedRows, 256,
                   IALG_SCRATCH);
    describeRecord(&memTab[tablesRecord], quantTableBytes + huffmanTableBytes, alignof(UInt32), IALG_PERSIST);
}

} // namespace kv::jpegenc
