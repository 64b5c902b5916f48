#include "failing_allocations.h"

#include <dlfcn.h>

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

// The operator new that this one stands in front of (the C++ library's, or the sanitizer's), so that
// what it allocates is freed by the matching operator delete, which stays as it is.
using OperatorNew = void *(*)(std::size_t);

OperatorNew nextOperatorNew()
{
    static const auto next =
        reinterpret_cast<OperatorNew>(dlsym(RTLD_NEXT, sizeof(std::size_t) == 8 ? "_Znwm" : "_Znwj"));
    return next;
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
    const OperatorNew next = nextOperatorNew();
    if (next == nullptr) {
        std::abort();
    }
    return next(size);
}
