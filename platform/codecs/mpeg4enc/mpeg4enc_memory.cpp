/*
 * Sizes the MPEG-4 encoder's four memory records from the creation maxima, rounded up to whole
 * macroblocks. algAlloc, algInit's size check and algFree all call it. The same params must
 * therefore always give the same sizes.
 */
#include "mpeg4enc_memory.h"
#include "mpeg4enc_obj.h"
#include "xdm_codec.h"

namespace kv::mpeg4enc {

namespace {

using kv::codecs::describeRecord;
using kv::codecs::roundUp;

constexpr Uns macroblockSize = 16;
constexpr Uns border = 16;
constexpr Uns macroblockInfoBytes = 8;

} // namespace

void describeMemory(const IVIDENC1_Params &params, IALG_MemRec *memTab)
{
    // At most 1920x1088: every size stays far below the range of Uns.
    Uns width = roundUp(static_cast<Uns>(params.maxWidth), macroblockSize);
    Uns height = roundUp(static_cast<Uns>(params.maxHeight), macroblockSize);
    // For 720x480: (720 + 32) * (480 + 32) * 3 / 2 = 577536 bytes for each frame record.
    Uns frameBytes = (width + 2 * border) * (height + 2 * border) * 3 / 2;
    // For 720x480: 45 * 30 = 1350 macroblocks, which need 10800 bytes.
    Uns macroblocks = (width / macroblockSize) * (height / macroblockSize);
    describeRecord(&memTab[objectRecord], sizeof(Mpeg4Enc_Obj), alignof(Mpeg4Enc_Obj), IALG_PERSIST);
    describeRecord(&memTab[referenceRecord], frameBytes, 256, IALG_PERSIST);
    describeRecord(&memTab[reconstructedRecord], frameBytes, 256, IALG_PERSIST);
    describeRecord(&memTab[macroblockRecord], macroblocks * macroblockInfoBytes, alignof(UInt32), IALG_PERSIST);
}

} // namespace kv::mpeg4enc
