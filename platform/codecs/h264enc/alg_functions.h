// The algorithm functions of "h264enc": its memory records, initialisation and release.
#pragma once

#include "ialg.h"

namespace kv::h264enc {

// The codec's own memory: its state and the bitstream scratch. libx264 allocates its pictures itself.
enum MemRecord { kInstanceRecord, kScratchRecord, kRecordCount };

Int algNumAlloc();
Int algAlloc(const IALG_Params *params, IALG_Fxns **parentFxns, IALG_MemRec *memTab);
Int algInit(IALG_Handle handle, const IALG_MemRec *memTab, IALG_Handle parent, const IALG_Params *params);
Int algFree(IALG_Handle handle, IALG_MemRec *memTab);

} // namespace kv::h264enc
