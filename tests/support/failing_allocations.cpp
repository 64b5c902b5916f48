#include "failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constinit std::atomic<long> allowed{-1}; // allocations still allowed; -1: no limit
constinit std::atomic<long> refusals{0};

bool mayAllocate()
{
    long left = allowed.load();
    while (left > 0) {
        if (allowed.compare_exchange_weak(left, left - 1)) {
            return true;
        }
    }
    return left < 0;
}

} // namespace

FailingAllocations::FailingAllocations(long succeeding)
{
    refusals = 0;
    allowed = succeeding;
}

FailingAllocations::~FailingAllocations()
{
    allowed = -1;
}

long FailingAllocations::refused() const
{
    return refusals;
}

void *operator new(std::size_t size)
{
    if (!mayAllocate()) {
        ++refusals;
        throw std::bad_alloc();
    }
    void *block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void operator delete(void *block) noexcept
{
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    std::free(block);
}
