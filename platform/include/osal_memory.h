/* Memory module: contiguous buffers from the contiguous-memory allocator and the translation of
   buffer addresses to the board's physical addresses. */
#ifndef KV_OSAL_MEMORY_H
#define KV_OSAL_MEMORY_H

#include "kv_std.h"

KV_EXTERN_C_BEGIN

/* After Memory_init. A non-cached buffer from the allocator's heap, aligned to align (0 or a power
   of two), remembered for translation; null when the heap has no room. */
void *Memory_contigAlloc(UInt32 size, UInt32 align);
/* Frees a buffer of Memory_contigAlloc and forgets it; FALSE when the allocator refuses. */
Bool Memory_contigFree(void *addr, UInt32 size);

/* Remembers a contiguous buffer that came from elsewhere, in place of the remembered buffers it
   overlaps. At most Memory_maxCbListSize buffers are remembered; registering one more drops the
   oldest. FALSE when nothing is remembered. */
Bool Memory_registerContigBuf(const void *addr, UInt32 size, UInt32 physicalAddress);
/* Forgets every remembered buffer that overlaps the range. */
void Memory_unregisterContigBuf(const void *addr, UInt32 size);

/* The physical address of addr: from the buffer remembered around it, else from the allocator
   (and then remembered). *isContiguous tells whether all size bytes lie physically behind it.
   0 and FALSE for an address that no remembered buffer nor the allocator holds. */
UInt32 Memory_getBufferPhysicalAddress(const void *addr, UInt32 size, Bool *isContiguous);

KV_EXTERN_C_END

#endif
