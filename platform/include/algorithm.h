/* Algorithm layer: instance memory of codecs and their scratch groups. */
#ifndef KV_ALGORITHM_H
#define KV_ALGORITHM_H

#include "ialg.h"

KV_EXTERN_C_BEGIN

enum { ALG_MAXGROUPS = 20 };

/* Allocates every record (contiguous memory as the configuration selects, the record's alignment,
   zero-filled) into its base; on a failure frees what it allocated and returns FALSE. */
Bool _ALG_allocMemory(IALG_MemRec *memTab, Int numRecs);
/* Frees every record whose base is set. */
void _ALG_freeMemory(IALG_MemRec *memTab, Int numRecs);

/* DMA-manager hooks, supplied by the configuration. */
void DMAN3_CE_init(void);
void DMAN3_CE_exit(void);
Int32 DMAN3_grantDmaChannels(Int groupId, IALG_Handle algHandles[], void *dmaFxns[], Int numAlgs);
Int32 DMAN3_releaseDmaChannels(IALG_Handle algHandles[], void *dmaFxns[], Int numAlgs);

/* Supplied by the configuration. */
extern Int32 kv_ce_osal_alg_ALG_useHeap;
extern Int32 kv_ce_osal_alg_ALG_useCache;
extern UInt32 kv_ce_alg_ipcKey;
extern Int32 _ALG_groupUsed[ALG_MAXGROUPS];

KV_EXTERN_C_END

#endif
