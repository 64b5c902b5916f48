/* The emulated board: the contiguous-memory device's blocks with their 32-bit physical addresses,
   the coprocessor register windows and the copy device. Every other module reaches board memory
   through these functions; none of them touches a device of the host. */
#ifndef KV_BOARD_H
#define KV_BOARD_H

#include <stddef.h>
#include "kv_std.h"

KV_EXTERN_C_BEGIN

enum { BOARD_MAX_BLOCKS = 2, BOARD_MAX_POOLS = 8 };

typedef struct Board_Pool {
    UInt32 count;
    UInt32 size;
} Board_Pool;

typedef struct Board_BlockLayout {
    UInt32 heapSize;
    Int numPools;
    Board_Pool pools[BOARD_MAX_POOLS];
} Board_BlockLayout;

typedef struct Board_Layout {
    Board_BlockLayout blocks[BOARD_MAX_BLOCKS];
} Board_Layout;

/* Parses a CMEM_LAYOUT value ("heap=SIZE pools=NxSIZE[,...] heap_1=SIZE pools_1=..."); null gives
   the default layout. 0 on success; -1 with a one-line reason in err otherwise. */
int Board_parseLayout(const char *text, Board_Layout *layout, char *err, size_t errSize);

/* Bytes that a block of this layout occupies: its heap, then every pool buffer, each rounded up to
   whole board pages; saturates instead of wrapping. */
enum { BOARD_PAGE_SIZE = 4096 };
uint64_t Board_blockBytes(const Board_BlockLayout *block);

/* Physical windows of the blocks: block 0 from 0x84000000 up to block 1, block 1 from 0xC0000000 up
   to the end of the 32-bit space. A block's memory starts at its window's base. */
#define BOARD_BLOCK0_PHYS 0x84000000u
#define BOARD_BLOCK1_PHYS 0xC0000000u
/* Largest number of bytes block blockid can hold; 0 for a block that does not exist. */
uint64_t Board_blockWindow(int blockid);

/* The memory of one block, reserved when the allocator opens and private to the process. */
typedef struct Board_Memory {
    unsigned char *virt;
    UInt32 phys;
    size_t size;
} Board_Memory;
/* Reserves size bytes (not 0, at most the block's window), rounded up to whole board pages, for a
   block not yet reserved; the host and physical addresses of a block are aligned alike to 1 MiB and
   its memory is zero at first. 0, or -1 leaving memory untouched. */
int Board_reserveBlock(int blockid, size_t size, Board_Memory *memory);
/* Returns the block's memory to the host and clears the record; a cleared record is ignored. */
void Board_releaseBlock(Board_Memory *memory);

/* The allocator's buffers inside a reserved block. While a buffer is live, the leak checker reads it
   for pointers into the C heap (codec instances keep their encoders there); the rest of a block is
   never read. A buffer is freed by its address, or with its block; calls that name no reserved block,
   overlap a live buffer or name no live buffer change nothing. */
void Board_bufferLive(void *virt, size_t size);
void Board_bufferFreed(void *virt);

/* Translation between host addresses in reserved blocks and board physical addresses.
   Board_virtToPhys gives 0 outside every block; Board_physToVirt null unless the whole range lies
   inside one block. */
UInt32 Board_virtToPhys(const void *virt);
void *Board_physToVirt(UInt32 phys, UInt32 size);

/* A coprocessor or controller register window at a physical address: emulated, zero at first
   mapping, page-aligned. Null when size is 0. */
void *Board_mapRegisters(UInt32 phys, UInt32 size);
void Board_unmapRegisters(void *virt, UInt32 size);

KV_EXTERN_C_END

#endif
