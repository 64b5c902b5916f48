/* Contiguous-memory allocator: physically contiguous buffers of the board's memory blocks. */
#ifndef KV_CMEM_H
#define KV_CMEM_H

#include <stddef.h>
#include "kv_std.h"

KV_EXTERN_C_BEGIN

enum { CMEM_POOL = 0x0000, CMEM_HEAP = 0x0400 };
enum { CMEM_NONCACHED = 0x0000, CMEM_CACHED = 0x0800 };

typedef struct CMEM_AllocParams {
    Int32 type;      /* CMEM_HEAP, or CMEM_POOL for the best-fitting pool buffer */
    Int32 flags;     /* CMEM_NONCACHED or CMEM_CACHED */
    UInt32 alignment; /* heap only; 0 or a power of two */
} CMEM_AllocParams;

extern CMEM_AllocParams CMEM_DEFAULTPARAMS;

/* Counted per process: the first call opens the allocator, the call that brings the count to zero
   closes it. 0 on success, -1 with a "CMEM Error: " line on standard error on failure. */
int CMEM_init(void);
int CMEM_exit(void);

/* From block 0; null with a "CMEM Error: " line when nothing fits. */
void *CMEM_alloc(size_t size, CMEM_AllocParams *params);
/* From the given block. */
void *CMEM_alloc2(int blockid, size_t size, CMEM_AllocParams *params);
/* params->type must be the type the buffer was allocated with. 0, or -1 with a "CMEM Error: " line. */
int CMEM_free(void *ptr, CMEM_AllocParams *params);
/* The buffer's 32-bit physical address on the board; 0 for an address outside the allocator's blocks. */
UInt32 CMEM_getPhys(void *ptr);

KV_EXTERN_C_END

#endif
