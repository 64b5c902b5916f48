// The collecting trace record.
#include "trace_capture.h"

#include <cstdarg>
#include <cstdio>

namespace {

// File-scope, so every TraceCapture reads and writes this one buffer and time stamp; each
// constructor empties the buffer.
std::string captured;
UInt32 capturedTime = 0;

void append(const char *format, va_list args)
{
    // vsnprintf consumes a va_list, so the length is measured on a copy and the original is kept
    // for the real write.
    va_list sizing;
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (length > 0) {
        // One byte more than the length leaves room for the terminating NUL, which the resize
        // below drops; a zero or negative length (a format error) adds nothing.
        std::string text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
        captured += text;
    }
}

// Installed as PRINTFXN; it always reports 0.
__attribute__((format(printf, 1, 2))) Int capturePrint(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    append(format, args);
    va_end(args);
    return 0;
}

__attribute__((format(printf, 1, 2))) void captureError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    append(format, args);
    va_end(args);
}

Int fixedProcess()
{
    return TraceCapture::processId;
}

UInt32 fixedThread()
{
    return TraceCapture::threadId;
}

UInt32 fixedTime()
{
    return capturedTime;
}

} // namespace

// The record starts as a copy of the current one, so the fields not set here keep the
// configuration's values.
TraceCapture::TraceCapture(UInt32 timeStamp, bool withProcessId) : saved_(GT), record_(*GT)
{
    record_.PRINTFXN = capturePrint;
    record_.ERRORFXN = captureError;
    record_.PIDFXN = withProcessId ? fixedProcess : nullptr;
    record_.TIDFXN = fixedThread;
    record_.TIMEFXN = fixedTime;
    record_.INITFXN = nullptr;
    capturedTime = timeStamp;
    captured.clear();
    // GT is switched only after every hook is set; the destructor puts saved_ back.
    GT = &record_;
}

TraceCapture::~TraceCapture()
{
    GT = saved_;
}

const std::string &TraceCapture::text() const
{
    return captured;
}

void TraceCapture::clear()
{
    captured.clear();
}
