// Helpers of the allocator's tests: the layout in the environment, the allocator opened for a
// test, and the "CMEM Error: " lines written to standard error.
#ifndef KV_TESTS_CMEM_TEST_SUPPORT_H
#define KV_TESTS_CMEM_TEST_SUPPORT_H

#include "cmem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace kv::test {

// Sets CMEM_LAYOUT (null: unsets it) and restores the earlier value when it ends.
class ScopedLayout {
public:
    explicit ScopedLayout(const char *layout)
    {
        if (const char *old = std::getenv("CMEM_LAYOUT")) {
            old_ = old;
        }
        set(layout);
    }
    ~ScopedLayout() { set(old_ ? old_->c_str() : nullptr); }
    ScopedLayout(const ScopedLayout &) = delete;
    ScopedLayout &operator=(const ScopedLayout &) = delete;

    static void set(const char *layout)
    {
        if (layout != nullptr) {
            setenv("CMEM_LAYOUT", layout, 1);
        } else {
            unsetenv("CMEM_LAYOUT");
        }
    }

private:
    std::optional<std::string> old_;
};

// The allocator opened with a layout for the length of a test, and closed again.
class OpenAllocator {
public:
    explicit OpenAllocator(const char *layout) : layout_(layout) { result_ = CMEM_init(); }
    ~OpenAllocator()
    {
        if (result_ == 0) {
            CMEM_exit();
        }
    }
    OpenAllocator(const OpenAllocator &) = delete;
    OpenAllocator &operator=(const OpenAllocator &) = delete;
    int result() const { return result_; }

private:
    ScopedLayout layout_;
    int result_;
};

// Runs call while standard error is captured; gives its result and what it wrote there.
template <typename Call>
auto withStderr(Call call)
{
    testing::internal::CaptureStderr();
    auto result = call();
    return std::pair{result, testing::internal::GetCapturedStderr()};
}

// Whether text is exactly one line "CMEM Error: ...\n" with a message.
inline testing::AssertionResult isOneErrorLine(const std::string &text)
{
    const std::string prefix = "CMEM Error: ";
    if (text.rfind(prefix, 0) != 0 || text.size() <= prefix.size() + 1 || text.back() != '\n' ||
        text.find('\n') != text.size() - 1) {
        return testing::AssertionFailure() << "not one \"CMEM Error: \" line: \"" << text << "\"";
    }
    return testing::AssertionSuccess();
}

inline CMEM_AllocParams heapParams(UInt32 alignment = 0)
{
    return CMEM_AllocParams{CMEM_HEAP, CMEM_NONCACHED, alignment};
}

inline CMEM_AllocParams poolParams()
{
    return CMEM_AllocParams{CMEM_POOL, CMEM_NONCACHED, 0};
}

} // namespace kv::test

#endif
