// Start of the trace module, trace lines and assertion reports.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "gt.h"
#include "gt_line.h"

namespace {

// The message formatted; a line feed added unless it ends in one.
std::string formatLine(const char *format, va_list args)
{
    va_list sizing;
    // vsnprintf consumes the list, so the sizing pass works on a copy and the original stays
    // intact for the real write.
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (length < 0) {
        // A format error gives a bare line feed instead of a partial line.
        return "\n";
    }
    // "x=%d" with 42 sizes to 4. The buffer holds 5 to leave room for the terminator, which resize
    // then cuts before the line feed is added.
    std::string line(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, args);
    line.resize(static_cast<size_t>(length));
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    return line;
}

} // namespace

extern "C" {

void GT_init(void)
{
    static std::once_flag started;
    // Runs INITFXN at most once, even when several threads enter GT_init together.
    std::call_once(started, [] {
        if (GT != nullptr && GT->INITFXN != nullptr) {
            GT->INITFXN();
        }
    });
}

void GT_trace(GT_Mask *mask, Int level, const char *format, ...)
{
    if (!GT_query(mask, level) || GT == nullptr || GT->PRINTFXN == nullptr || format == nullptr) {
        return;
    }
    const GT_Config &config = *GT;
    std::string message;
    std::string prefix;
    va_list args;
    va_start(args, format);
    // Formatting happens before the trace lock is taken, so the lock covers only the write.
    try {
        message = formatLine(format, args);
        prefix = kv::gt::linePrefix(config, mask->modName, level);
    } catch (const std::bad_alloc &) {
        va_end(args);
        if (config.ERRORFXN != nullptr) {
            config.ERRORFXN("GT_trace> out of memory: a trace line of %s is lost\n",
                            mask->modName != nullptr ? mask->modName : "?");
        }
        return;
    }
    va_end(args);
    if (config.LOCKFXN != nullptr) {
        config.LOCKFXN();
    }
    // The message is passed as a %s argument, so a "%" in the formatted text is printed as it is.
    config.PRINTFXN("%s%s", prefix.c_str(), message.c_str());
    if (config.UNLOCKFXN != nullptr) {
        config.UNLOCKFXN();
    }
}

void GT_assertFailed(const char *file, Int line)
{
    if (GT != nullptr && GT->ERRORFXN != nullptr) {
        GT->ERRORFXN("assertion violation: %s, line %d\n", file != nullptr ? file : "?", line);
    }
}

} // extern "C"
