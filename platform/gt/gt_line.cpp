// The beginning of each trace line.
#include "gt_line.h"

#include <atomic>
#include <charconv>

namespace kv::gt {
namespace {

// Bit n set means element n is written; the default bits 1, 2, 3 and 5 give the "1235" prefix.
// These are relaxed atomics because _GT_set may store a new value while other threads build lines,
// and each line needs only some whole value.
std::atomic<unsigned> lineElements{(1u << LINE_TIME) | (1u << LINE_MODULE) | (1u << LINE_LEVEL) |
                                   (1u << LINE_THREAD)};
std::atomic<unsigned> timeUnit{TIME_MICROSECONDS};

bool has(unsigned elements, LineElement element)
{
    return (elements & (1u << element)) != 0;
}

// Appends value written in base to text.
void appendNumber(std::string &text, unsigned value, int base = 10)
{
    // to_chars writes no terminator, so the append takes the digits up to result.ptr.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, base);
    text.append(digits, result.ptr);
}

void appendTimeStamp(std::string &text, UInt32 microseconds)
{
    // Any unit other than 1 to 3 falls to microseconds.
    switch (timeUnit.load(std::memory_order_relaxed)) {
    case TIME_MILLISECONDS:
        appendNumber(text, microseconds / 1000u);
        text += "ms";
        return;
    case TIME_SECONDS:
        appendNumber(text, microseconds / 1000000u);
        text += 's';
        return;
    case TIME_SECONDS_FRACTION: {
        // The fraction is formatted first so that its length tells how many leading zeros restore
        // six places: 1000005 us gives fraction "5", then five zeros, then "1.000005s".
        std::string fraction;
        appendNumber(fraction, microseconds % 1000000u);
        appendNumber(text, microseconds / 1000000u);
        text += '.';
        text.append(6 - fraction.size(), '0');
        text += fraction;
        text += 's';
        return;
    }
    default:
        appendNumber(text, microseconds);
        text += "us";
        return;
    }
}

// Appends "[+L P:0x.. T:0x..] " with the elements chosen and available; nothing when none is.
void appendBracket(std::string &text, const GT_Config &config, unsigned elements, Int level)
{
    std::string inner;
    // Starts the next field of the bracket with its label.
    const auto field = [&inner](const char *label) -> std::string & {
        if (!inner.empty()) {
            inner += ' ';
        }
        inner += label;
        return inner;
    };
    if (has(elements, LINE_LEVEL)) {
        // level is 0 to 7 here, because GT_trace calls this only after GT_query has accepted the
        // level.
        appendNumber(field("+"), static_cast<unsigned>(level));
    }
    if (has(elements, LINE_PROCESS) && config.PIDFXN != nullptr) {
        appendNumber(field("P:0x"), static_cast<unsigned>(config.PIDFXN()), 16);
    }
    if (has(elements, LINE_THREAD) && config.TIDFXN != nullptr) {
        appendNumber(field("T:0x"), config.TIDFXN(), 16);
    }
    // An empty bracket is dropped, so "GT_prefix=12" writes no "[] ".
    if (!inner.empty()) {
        text += '[';
        text += inner;
        text += "] ";
    }
}

} // namespace

void setLineElements(unsigned elements)
{
    lineElements.store(elements, std::memory_order_relaxed);
}

void setTimeUnit(unsigned unit)
{
    timeUnit.store(unit, std::memory_order_relaxed);
}

std::string linePrefix(const GT_Config &config, const char *modName, Int level)
{
    // Loaded once, so the whole line follows one setting even if _GT_set stores another meanwhile.
    const unsigned elements = lineElements.load(std::memory_order_relaxed);
    std::string text;
    if (has(elements, LINE_TIME) && config.TIMEFXN != nullptr) {
        text += '@';
        appendTimeStamp(text, config.TIMEFXN());
        text += ' ';
    }
    appendBracket(text, config, elements, level);
    if (has(elements, LINE_MODULE)) {
        text += modName;
        text += " - ";
    }
    return text;
}

} // namespace kv::gt
