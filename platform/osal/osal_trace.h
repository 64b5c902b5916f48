// A module start of the operating-system layer that has nothing to do beyond tracing.
#ifndef KV_OSAL_TRACE_H
#define KV_OSAL_TRACE_H

#include <mutex>

#include "trace_mask.h"

namespace kv::osal {

// Runs the start once per process.
struct TraceOnlyStart {
    kv::gt::TraceMask &trace;
    const char *function;
    std::once_flag done{};

    void operator()()
    {
        std::call_once(done, [this] {
            GT_trace(trace.get(), GT_ENTER, "%s> enter\n", function);
            GT_trace(trace.get(), GT_ENTER, "%s> return\n", function);
        });
    }
};

} // namespace kv::osal

#endif
