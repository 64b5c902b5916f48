// A trace mask created on first use, so modules need no start-up code of their own.
#ifndef KV_RMAN_TRACE_MASK_H
#define KV_RMAN_TRACE_MASK_H

#include <mutex>

#include "gt.h"

namespace kv::rman {

class TraceMask {
public:
    explicit constexpr TraceMask(const char *name) : name_(name) {}
    TraceMask(const TraceMask &) = delete;
    TraceMask &operator=(const TraceMask &) = delete;

    GT_Mask *get()
    {
        std::call_once(once_, [this] { GT_create(&mask_, name_); });
        return &mask_;
    }

private:
    const char *name_;
    GT_Mask mask_{};
    std::once_flag once_;
};

} // namespace kv::rman

#endif
