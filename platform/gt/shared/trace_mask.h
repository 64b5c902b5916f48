// A module's trace mask, created on first use, so the platform's modules need no start-up code of
// their own to trace. Constant-initialised: a mask may be used from any static initialiser or exit
// handler.
#ifndef KV_GT_TRACE_MASK_H
#define KV_GT_TRACE_MASK_H

#include <mutex>

#include "gt.h"

namespace kv::gt {

class TraceMask {
public:
    explicit constexpr TraceMask(const char *name) : name_(name) {}
    TraceMask(const TraceMask &) = delete;
    TraceMask &operator=(const TraceMask &) = delete;

    GT_Mask *get()
    {
        std::call_once(created_, [this] { GT_create(&mask_, name_); });
        return &mask_;
    }

private:
    const char *name_;
    GT_Mask mask_{};
    std::once_flag created_;
};

} // namespace kv::gt

#endif
