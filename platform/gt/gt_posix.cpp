// The trace functions of the configuration's trace record on a POSIX system: the trace stream, the
// trace mutex, time stamps and thread ids.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include "gt.h"

namespace {

// Guards the stream below and serialises trace lines.
pthread_mutex_t traceMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
FILE *traceFile = nullptr; // null: standard output
// Set only when a trace file is closed; after that every write is dropped. Standard output is
// never marked closed.
bool traceClosed = false;

class TraceLock {
public:
    TraceLock() { pthread_mutex_lock(&traceMutex); }
    ~TraceLock() { pthread_mutex_unlock(&traceMutex); }
    TraceLock(const TraceLock &) = delete;
    TraceLock &operator=(const TraceLock &) = delete;
};

// Under the trace mutex; null once the trace file is closed.
FILE *traceStream()
{
    if (traceClosed) {
        return nullptr;
    }
    return traceFile != nullptr ? traceFile : stdout;
}

const char *environmentValue(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

void openTraceStream()
{
    TraceLock lock;
    const char *path = environmentValue("CE_TRACEFILE");
    if (path != nullptr) {
        const char *mode = environmentValue("CE_TRACEFILEFLAGS");
        // If the file does not open, traceFile stays null and trace goes to standard output.
        traceFile = std::fopen(path, mode != nullptr ? mode : "a");
    }
    // Line buffering makes each trace line reach the stream when the line ends, not when the
    // buffer fills.
    std::setvbuf(traceFile != nullptr ? traceFile : stdout, nullptr, _IOLBF, 0);
}

} // namespace

extern "C" {

Int GTConfig_tracePrintf(const char *format, ...)
{
    TraceLock lock;
    FILE *stream = traceStream();
    if (stream == nullptr) {
        // Reports 0 characters written once the trace file is closed.
        return 0;
    }
    va_list args;
    va_start(args, format);
    const int written = std::vfprintf(stream, format, args);
    va_end(args);
    return written;
}

void GTConfig_error(const char *format, ...)
{
    TraceLock lock;
    FILE *stream = traceStream();
    if (stream == nullptr) {
        return;
    }
    std::fputs("ERROR: ", stream);
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
}

UInt32 GTConfig_threadId(void)
{
    // The kernel's id of the calling thread, which differs between threads of one process.
    return static_cast<UInt32>(gettid());
}

void *GTConfig_libcMalloc(size_t size)
{
    return std::malloc(size);
}

void GTConfig_libcFree(void *ptr)
{
    std::free(ptr);
}

UInt32 GTConfig_gettimeofday(void)
{
    // The first second seen is claimed by a single compare-exchange so that concurrent first calls
    // agree on it; -1 means not yet set.
    static std::atomic<long long> firstSecond{-1};
    timeval now{};
    gettimeofday(&now, nullptr);
    long long expected = -1;
    firstSecond.compare_exchange_strong(expected, now.tv_sec);
    // expected is still -1 only when this call stored the base; otherwise the failed exchange
    // loaded the stored base into it.
    const long long base = expected == -1 ? static_cast<long long>(now.tv_sec) : expected;
    const unsigned long long micros =
        static_cast<unsigned long long>(now.tv_sec - base) * 1000000ull + static_cast<unsigned long long>(now.tv_usec);
    // Truncated to 32 bits, so the value wraps after 2^32 microseconds, about 71.6 minutes.
    return static_cast<UInt32>(micros);
}

void GTConfig_pthreadLock(void)
{
    // The mutex is recursive, so a thread holding it can still call GTConfig_tracePrintf, which
    // locks it again.
    pthread_mutex_lock(&traceMutex);
}

void GTConfig_pthreadUnlock(void)
{
    pthread_mutex_unlock(&traceMutex);
}

void GTConfig_posixInit(void)
{
    static std::once_flag opened;
    // The stream opens only on the first call, and CE_TRACEFILE is read only then.
    std::call_once(opened, openTraceStream);
}

void GTConfig_posixExit(void)
{
    TraceLock lock;
    if (traceFile != nullptr) {
        std::fclose(traceFile);
        traceFile = nullptr;
        traceClosed = true;
    } else {
        // Standard output stays usable after exit; it is only flushed.
        std::fflush(stdout);
    }
}

} // extern "C"
