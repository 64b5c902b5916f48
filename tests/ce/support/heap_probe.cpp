#include "heap_probe.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "cmem.h"

namespace kv::test {

namespace {

constexpr size_t granule = 32;
constexpr size_t ceiling = size_t{1} << 30;

CMEM_AllocParams heapParams()
{
    CMEM_AllocParams params{};
    params.type = CMEM_HEAP;
    params.flags = CMEM_NONCACHED;
    return params;
}

bool fits(size_t size)
{
    CMEM_AllocParams params = heapParams();
    void *block = CMEM_alloc(size, &params);
    if (block == nullptr) {
        return false;
    }
    CMEM_free(block, &params);
    return true;
}

// The largest multiple of the granule that one allocation gets; 0 when none.
size_t largestFit()
{
    size_t low = 0; // fits (nothing)
    size_t high = ceiling / granule + 1; // in granules, does not fit
    while (high - low > 1) {
        size_t middle = low + (high - low) / 2;
        if (fits(middle * granule)) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return low * granule;
}

// Standard error sent to a scratch file for its lifetime: every allocation the probe tries in vain
// writes a "CMEM Error: " line, which says nothing about the test.
class QuietErrors {
public:
    QuietErrors() : saved_(dup(STDERR_FILENO)), sink_(memfd_create("heap-probe", 0))
    {
        std::fflush(stderr);
        if (saved_ >= 0 && sink_ >= 0) {
            dup2(sink_, STDERR_FILENO);
        }
    }
    ~QuietErrors()
    {
        std::fflush(stderr);
        if (saved_ >= 0 && sink_ >= 0) {
            dup2(saved_, STDERR_FILENO);
        }
        if (saved_ >= 0) {
            close(saved_);
        }
        if (sink_ >= 0) {
            close(sink_);
        }
    }
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;

private:
    int saved_;
    int sink_;
};

} // namespace

size_t heapFreeBytes()
{
    QuietErrors quiet;
    CMEM_AllocParams params = heapParams();
    std::vector<void *> taken;
    size_t total = 0;
    for (size_t size = largestFit(); size != 0; size = largestFit()) {
        void *block = CMEM_alloc(size, &params);
        if (block == nullptr) {
            break;
        }
        taken.push_back(block);
        total += size;
    }
    for (void *block : taken) {
        CMEM_free(block, &params);
    }
    return total;
}

} // namespace kv::test
