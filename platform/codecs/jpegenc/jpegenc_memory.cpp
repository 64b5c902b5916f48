#include "jpegenc_memory.h"
#include "jpegenc_obj.h"

namespace kv::jpegenc {

namespace {

constexpr Uns macroblockSize = 16;
constexpr Uns bytesPerPixel422 = 2;
constexpr Uns bufferedRows = 2;
constexpr Uns quantTableBytes = 2 * 64 * sizeof(UInt16);
constexpr Uns huffmanTableBytes = 2 * (12 + 256) * sizeof(UInt32);

Uns roundUp(Uns value, Uns unit)
{
    return (value + unit - 1) / unit * unit;
}

void describe(IALG_MemRec *rec, Uns size, Int alignment, IALG_MemAttrs attrs)
{
    rec->size = size;
    rec->alignment = alignment;
    rec->space = IALG_EXTERNAL;
    rec->attrs = attrs;
}

} // namespace

void describeMemory(const IIMGENC1_Params &params, IALG_MemRec *memTab)
{
    // maxWidth is at most 16384 here, so the work buffer stays far below the range of Uns.
    Uns rowWidth = roundUp(static_cast<Uns>(params.maxWidth), macroblockSize);
    describe(&memTab[objectRecord], sizeof(JpegEnc_Obj), alignof(JpegEnc_Obj), IALG_PERSIST);
    describe(&memTab[workRecord], rowWidth * macroblockSize * bytesPerPixel422 * bufferedRows, 256, IALG_SCRATCH);
    describe(&memTab[tablesRecord], quantTableBytes + huffmanTableBytes, alignof(UInt32), IALG_PERSIST);
}

} // namespace kv::jpegenc
