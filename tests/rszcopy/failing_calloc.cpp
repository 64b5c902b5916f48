#include "failing_calloc.h"

#include <cerrno>
#include <cstddef>

#include <atomic>

extern "C" {
void *__real_calloc(size_t count, size_t size);
void *__wrap_calloc(size_t count, size_t size);
}

namespace {

constinit std::atomic<bool> failureArmed{false};

} // namespace

void failNextCalloc()
{
    failureArmed = true;
}

bool callocFailurePending()
{
    return failureArmed;
}

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    if (failureArmed.exchange(false)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_calloc(count, size);
}
