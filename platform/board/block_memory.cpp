// The board's contiguous-memory blocks: anonymous private host memory standing in for board RAM at
// fixed 32-bit physical windows, and the translation between the two address spaces.
#include "board.h"

#include <sys/mman.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Codec instances live in the allocator's buffers and keep pointers into the C heap (their encoders),
// so the leak checker reads every live buffer as it reads the rest of the process. It reads those
// buffers alone: reading whole blocks would cost each process a scan of every reserved byte at exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecker = true;
#else
constexpr bool kLeakChecker = false;
#endif

void scanForLeaks(uintptr_t virt, size_t length)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_register_root_region(reinterpret_cast<void *>(virt), length);
#else
    (void)virt;
    (void)length;
#endif
}

void stopScanning(uintptr_t virt, size_t length)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_unregister_root_region(reinterpret_cast<void *>(virt), length);
#else
    (void)virt;
    (void)length;
#endif
}

constexpr uint64_t kPhysEnd = uint64_t{1} << 32;
// Host and physical bases share this alignment, so an alignment up to it holds in both spaces.
constexpr uintptr_t kBlockAlignment = 1u << 20;

constexpr UInt32 kBlockBase[BOARD_MAX_BLOCKS] = {BOARD_BLOCK0_PHYS, BOARD_BLOCK1_PHYS};
constexpr uint64_t kBlockEnd[BOARD_MAX_BLOCKS] = {BOARD_BLOCK1_PHYS, kPhysEnd};

using LiveBuffers = std::map<uintptr_t, size_t>; // start -> size, no two overlapping

struct ReservedBlock {
    uintptr_t virt;
    size_t size;       // 0 while the block is not reserved
    LiveBuffers *live; // the buffers the leak checker reads; null in a build without one
};

constinit std::mutex blocksLock;
constinit ReservedBlock blocks[BOARD_MAX_BLOCKS] = {};

bool validBlock(int blockid)
{
    return blockid >= 0 && blockid < BOARD_MAX_BLOCKS;
}

// The reserved block that holds the bytes [address, address + length); null when none does.
ReservedBlock *blockHolding(uintptr_t address, size_t length)
{
    for (ReservedBlock &block : blocks) {
        if (block.size != 0 && address >= block.virt && address - block.virt <= block.size &&
            length <= block.size - (address - block.virt)) {
            return &block;
        }
    }
    return nullptr;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t saturatingMultiply(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

uint64_t wholePages(uint64_t bytes)
{
    return saturatingMultiply((bytes + BOARD_PAGE_SIZE - 1) / BOARD_PAGE_SIZE, BOARD_PAGE_SIZE);
}

uintptr_t alignUp(uintptr_t value, uintptr_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Maps length bytes of fresh memory whose address is a multiple of kBlockAlignment; null on failure.
unsigned char *mapAligned(size_t length)
{
    const size_t padded = length + kBlockAlignment;
    void *raw = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = alignUp(start, kBlockAlignment);
    if (aligned > start) {
        munmap(raw, aligned - start);
    }
    const uintptr_t tail = aligned + length;
    if (start + padded > tail) {
        munmap(reinterpret_cast<void *>(tail), start + padded - tail);
    }
    return reinterpret_cast<unsigned char *>(aligned);
}

} // namespace

extern "C" uint64_t Board_blockBytes(const Board_BlockLayout *block)
{
    if (block == nullptr) {
        return 0;
    }
    uint64_t bytes = wholePages(block->heapSize);
    for (Int i = 0; i < block->numPools && i < BOARD_MAX_POOLS; ++i) {
        bytes = saturatingAdd(bytes, saturatingMultiply(block->pools[i].count, wholePages(block->pools[i].size)));
    }
    return bytes;
}

extern "C" uint64_t Board_blockWindow(int blockid)
{
    return validBlock(blockid) ? kBlockEnd[blockid] - kBlockBase[blockid] : 0;
}

extern "C" int Board_reserveBlock(int blockid, size_t size, Board_Memory *memory)
{
    if (!validBlock(blockid) || memory == nullptr || size == 0 || size > Board_blockWindow(blockid)) {
        return -1;
    }
    const size_t length = static_cast<size_t>(wholePages(size));
    std::lock_guard guard(blocksLock);
    if (blocks[blockid].size != 0) {
        return -1;
    }
    LiveBuffers *live = kLeakChecker ? new (std::nothrow) LiveBuffers() : nullptr;
    if (kLeakChecker && live == nullptr) {
        return -1;
    }
    unsigned char *virt = mapAligned(length);
    if (virt == nullptr) {
        delete live;
        return -1;
    }
    blocks[blockid] = ReservedBlock{reinterpret_cast<uintptr_t>(virt), length, live};
    *memory = Board_Memory{virt, kBlockBase[blockid], length};
    return 0;
}

extern "C" void Board_releaseBlock(Board_Memory *memory)
{
    if (memory == nullptr || memory->virt == nullptr) {
        return;
    }
    std::lock_guard guard(blocksLock);
    for (ReservedBlock &block : blocks) {
        if (block.size != 0 && block.virt == reinterpret_cast<uintptr_t>(memory->virt)) {
            if (block.live != nullptr) {
                for (const auto &[start, size] : *block.live) {
                    stopScanning(start, size);
                }
                delete block.live;
            }
            munmap(memory->virt, block.size);
            block = ReservedBlock{};
            *memory = Board_Memory{};
            return;
        }
    }
}

extern "C" void Board_bufferLive(void *virt, size_t size)
{
    if (!kLeakChecker || virt == nullptr || size == 0) {
        return;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(virt);
    std::lock_guard guard(blocksLock);
    ReservedBlock *block = blockHolding(address, size);
    if (block == nullptr || block->live == nullptr) {
        return;
    }
    LiveBuffers &live = *block->live;
    const auto next = live.lower_bound(address);
    if (next != live.end() && next->first - address < size) {
        return;
    }
    if (next != live.begin() && address - std::prev(next)->first < std::prev(next)->second) {
        return;
    }
    try {
        live.emplace_hint(next, address, size);
    } catch (const std::bad_alloc &) {
        return; // unread: what only this buffer points to would be reported as leaked
    }
    scanForLeaks(address, size);
}

extern "C" void Board_bufferFreed(void *virt)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(virt);
    std::lock_guard guard(blocksLock);
    ReservedBlock *block = blockHolding(address, 0);
    if (block == nullptr || block->live == nullptr) {
        return;
    }
    const auto found = block->live->find(address);
    if (found != block->live->end()) {
        stopScanning(found->first, found->second);
        block->live->erase(found);
    }
}

extern "C" UInt32 Board_virtToPhys(const void *virt)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(virt);
    std::lock_guard guard(blocksLock);
    for (int blockid = 0; blockid < BOARD_MAX_BLOCKS; ++blockid) {
        const ReservedBlock &block = blocks[blockid];
        if (block.size != 0 && address >= block.virt && address - block.virt < block.size) {
            return kBlockBase[blockid] + static_cast<UInt32>(address - block.virt);
        }
    }
    return 0;
}

extern "C" void *Board_physToVirt(UInt32 phys, UInt32 size)
{
    const uint64_t end = uint64_t{phys} + size;
    std::lock_guard guard(blocksLock);
    for (int blockid = 0; blockid < BOARD_MAX_BLOCKS; ++blockid) {
        const ReservedBlock &block = blocks[blockid];
        const uint64_t base = kBlockBase[blockid];
        if (block.size != 0 && phys >= base && phys - base < block.size && end <= base + block.size) {
            return reinterpret_cast<void *>(block.virt + (phys - base));
        }
    }
    return nullptr;
}
