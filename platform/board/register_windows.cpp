// Coprocessor and controller register windows: each mapping is a fresh zeroed anonymous region that
// stands in for the registers; nothing reaches a device of the host.
#include "board.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct Window {
    void *virt;
    size_t length;
};

constinit std::mutex windowsLock;
// Allocated on first use so that loading the module runs no constructor.
std::vector<Window> *windows = nullptr;

size_t wholePages(UInt32 size)
{
    return (size_t{size} + BOARD_PAGE_SIZE - 1) / BOARD_PAGE_SIZE * BOARD_PAGE_SIZE;
}

} // namespace

extern "C" void *Board_mapRegisters(UInt32 phys, UInt32 size)
{
    (void)phys; // every window is emulated alike, whatever registers it stands for
    if (size == 0) {
        return nullptr;
    }
    const size_t length = wholePages(size);
    void *virt = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (virt == MAP_FAILED) {
        return nullptr;
    }
    std::lock_guard guard(windowsLock);
    try {
        if (windows == nullptr) {
            windows = new std::vector<Window>();
        }
        windows->push_back(Window{virt, length});
    } catch (const std::bad_alloc &) {
        munmap(virt, length);
        return nullptr;
    }
    return virt;
}

extern "C" void Board_unmapRegisters(void *virt, UInt32 size)
{
    std::lock_guard guard(windowsLock);
    if (windows == nullptr || virt == nullptr) {
        return;
    }
    // Only a window this module mapped, with the size it was mapped with, is returned to the host.
    for (auto window = windows->begin(); window != windows->end(); ++window) {
        if (window->virt == virt && window->length == wholePages(size)) {
            munmap(window->virt, window->length);
            windows->erase(window);
            return;
        }
    }
}
