#include "mpeg4enc_memory.h"
#include "mpeg4enc_obj.h"

namespace kv::mpeg4enc {

namespace {

constexpr Uns macroblockSize = 16;
constexpr Uns border = 16;
constexpr Uns macroblockInfoBytes = 8;

Uns roundUp(Uns value, Uns unit)
{
    return (value + unit - 1) / unit * unit;
}

void describe(IALG_MemRec *rec, Uns size, Int alignment)
{
    rec->size = size;
    rec->alignment = alignment;
    rec->space = IALG_EXTERNAL;
    rec->attrs = IALG_PERSIST;
}

} // namespace

void describeMemory(const IVIDENC1_Params &params, IALG_MemRec *memTab)
{
    // At most 1920x1088: every size stays far below the range of Uns.
    Uns width = roundUp(static_cast<Uns>(params.maxWidth), macroblockSize);
    Uns height = roundUp(static_cast<Uns>(params.maxHeight), macroblockSize);
    Uns frameBytes = (width + 2 * border) * (height + 2 * border) * 3 / 2;
    Uns macroblocks = (width / macroblockSize) * (height / macroblockSize);
    describe(&memTab[objectRecord], sizeof(Mpeg4Enc_Obj), alignof(Mpeg4Enc_Obj));
    describe(&memTab[referenceRecord], frameBytes, 256);
    describe(&memTab[reconstructedRecord], frameBytes, 256);
    describe(&memTab[macroblockRecord], macroblocks * macroblockInfoBytes, alignof(UInt32));
}

} // namespace kv::mpeg4enc
