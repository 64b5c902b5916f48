// Instance memory of codecs and resource handles: contiguous memory as the configuration selects
// (heap or pools, cached or not), aligned as each record asks and zero-filled.
#include <cstring>

#include "algorithm.h"
#include "cmem.h"
#include "ce_trace.h"

using kv::ce::algTrace;

namespace {

// Builds CMEM parameters from the configuration: heap or pool, cached or not. Only heap requests
// pass the record's alignment on; pool requests always carry 0.
CMEM_AllocParams allocParams(UInt32 alignment)
{
    CMEM_AllocParams params{};
    params.type = kv_ce_osal_alg_ALG_useHeap != 0 ? CMEM_HEAP : CMEM_POOL;
    params.flags = kv_ce_osal_alg_ALG_useCache != 0 ? CMEM_CACHED : CMEM_NONCACHED;
    params.alignment = params.type == CMEM_HEAP ? alignment : 0;
    return params;
}

// Accepts 0 and every power of two. 0 & -1 is 0, so 0 passes; 12 fails because 12 & 11 is 8.
bool validAlignment(Int alignment)
{
    return alignment >= 0 && (alignment & (alignment - 1)) == 0;
}

} // namespace

// Allocates each record of nonzero size in order. On the first failure it frees what this call
// already gave records 0 to i-1 and returns FALSE.
Bool _ALG_allocMemory(IALG_MemRec *memTab, Int numRecs)
{
    if (memTab == nullptr || numRecs < 0) {
        return FALSE;
    }
    for (Int i = 0; i < numRecs; i++) {
        IALG_MemRec &rec = memTab[i];
        // Cleared first, so a record that gets no memory, or has size 0, keeps a null base, and
        // _ALG_freeMemory skips it.
        rec.base = nullptr;
        if (rec.size == 0) {
            continue;
        }
        if (!validAlignment(rec.alignment)) {
            GT_trace(algTrace.get(), GT_7CLASS, "_ALG_allocMemory> record %d: alignment %d is not a power of two\n", i,
                     rec.alignment);
            // Only records before i were allocated by this call; record i's base is already null.
            _ALG_freeMemory(memTab, i);
            return FALSE;
        }
        CMEM_AllocParams params = allocParams(static_cast<UInt32>(rec.alignment));
        rec.base = CMEM_alloc(rec.size, &params);
        if (rec.base == nullptr) {
            GT_trace(algTrace.get(), GT_7CLASS, "_ALG_allocMemory> record %d: no contiguous memory for %u bytes\n", i,
                     rec.size);
            _ALG_freeMemory(memTab, i);
            return FALSE;
        }
        std::memset(rec.base, 0, rec.size);
    }
    return TRUE;
}

// Frees each record with a non-null base and nulls it, so a second call frees nothing. A negative
// numRecs frees nothing.
void _ALG_freeMemory(IALG_MemRec *memTab, Int numRecs)
{
    if (memTab == nullptr) {
        return;
    }
    for (Int i = 0; i < numRecs; i++) {
        IALG_MemRec &rec = memTab[i];
        if (rec.base == nullptr) {
            continue;
        }
        // The type comes from the same configuration as at allocation, because CMEM_free refuses a
        // type that does not match where the buffer lives.
        CMEM_AllocParams params = allocParams(0);
        if (CMEM_free(rec.base, &params) != 0) {
            GT_trace(algTrace.get(), GT_7CLASS, "_ALG_freeMemory> record %d at %p was not freed\n", i, rec.base);
        }
        // Cleared even when CMEM_free refused; the failure is only traced.
        rec.base = nullptr;
    }
}
