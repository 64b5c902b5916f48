// The trace functions are called from C: when the host runs out of memory they report it through the
// record's error function and return, never throw.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "failing_allocations.h"
#include "gt.h"

namespace {

// What the record's functions received, in fixed storage: they run while allocations fail.
char printed[512];
char reported[512];

void append(char (&to)[512], const char *format, va_list args)
{
    const size_t used = std::char_traits<char>::length(to);
    std::vsnprintf(to + used, sizeof to - used, format, args);
}

Int printInto(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    append(printed, format, args);
    va_end(args);
    return 0;
}

void reportInto(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    append(reported, format, args);
    va_end(args);
}

class GtOutOfMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        printed[0] = reported[0] = '\0';
        record_.PRINTFXN = printInto;
        record_.ERRORFXN = reportInto;
        saved_ = GT;
        GT = &record_;
    }
    void TearDown() override { GT = saved_; }

private:
    GT_Config record_{};
    GT_Config *saved_ = nullptr;
};

TEST_F(GtOutOfMemory, TraceLineIsDroppedAndReported)
{
    GT_Mask mask{};
    GT_create(&mask, "oom.trace");
    _GT_set("oom.trace=4,GT_prefix=0");
    {
        FailingAllocations failing;
        GT_trace(&mask, GT_4CLASS, "a line of %d bytes", 17);
        EXPECT_GT(failing.refused(), 0);
    }
    EXPECT_STREQ(printed, "");
    EXPECT_STREQ(reported, "GT_trace> out of memory: a trace line of oom.trace is lost\n");
    GT_trace(&mask, GT_4CLASS, "a line of %d bytes", 17);
    EXPECT_STREQ(printed, "a line of 17 bytes\n") << "tracing works again once memory is back";
}

TEST_F(GtOutOfMemory, ModuleThatCannotBeCreatedStaysOff)
{
    _GT_set("oom.create=01234567");
    GT_Mask mask{};
    {
        FailingAllocations failing;
        GT_create(&mask, "oom.create");
        EXPECT_GT(failing.refused(), 0);
    }
    EXPECT_FALSE(GT_query(&mask, GT_4CLASS));
    EXPECT_STREQ(reported, "GT_create> out of memory: oom.create\n");
}

TEST_F(GtOutOfMemory, MaskThatCannotBeKeptIsReported)
{
    // The registry keeps every item it applied in a list that grows now and then; the room that masks
    // of earlier tests left in it is unknown, so items are applied until one needs memory.
    long refused = 0;
    int masks = 0;
    {
        FailingAllocations failing;
        while (refused == 0 && masks < 100000) {
            _GT_set("oom.set=7");
            ++masks;
            refused = failing.refused();
        }
    }
    ASSERT_GT(refused, 0) << "no mask needed memory in " << masks << " masks";
    EXPECT_STREQ(reported, "_GT_set> out of memory: the mask is applied up to the item that failed\n");
}

} // namespace
