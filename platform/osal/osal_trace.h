// The trace module of an operating-system layer module, registered on first use.
#ifndef KV_OSAL_TRACE_H
#define KV_OSAL_TRACE_H

#include <mutex>

#include "gt.h"

namespace kv::osal {

class TraceModule {
public:
    explicit constexpr TraceModule(const char *name) : name_(name) {}
    TraceModule(const TraceModule &) = delete;
    TraceModule &operator=(const TraceModule &) = delete;

    GT_Mask *operator()()
    {
        std::call_once(created_, [this] { GT_create(&mask_, name_); });
        return &mask_;
    }

private:
    const char *name_;
    GT_Mask mask_{};
    std::once_flag created_;
};

// Runs a start that has nothing to do beyond tracing, once per process.
struct TraceOnlyStart {
    TraceModule &trace;
    const char *function;
    std::once_flag done{};

    void operator()()
    {
        std::call_once(done, [this] {
            GT_trace(trace(), GT_ENTER, "%s> enter\n", function);
            GT_trace(trace(), GT_ENTER, "%s> return\n", function);
        });
    }
};

} // namespace kv::osal

#endif
