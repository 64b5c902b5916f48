// The beginning of each trace line.
#include "gt_line.h"

#include <atomic>
#include <charconv>

namespace kv::gt {
namespace {

std::atomic<unsigned> lineElements{(1u << LINE_TIME) | (1u << LINE_MODULE) | (1u << LINE_LEVEL) |
                                   (1u << LINE_THREAD)};
std::atomic<unsigned> timeUnit{TIME_MICROSECONDS};

bool has(unsigned elements, LineElement element)
{
    return (elements & (1u << element)) != 0;
}

std::string number(unsigned value, int base = 10)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, base);
    return std::string(digits, result.ptr);
}

std::string timeStamp(UInt32 microseconds)
{
    switch (timeUnit.load(std::memory_order_relaxed)) {
    case TIME_MILLISECONDS:
        return number(microseconds / 1000u) + "ms";
    case TIME_SECONDS:
        return number(microseconds / 1000000u) + "s";
    case TIME_SECONDS_FRACTION: {
        const std::string fraction = number(microseconds % 1000000u);
        return number(microseconds / 1000000u) + "." + std::string(6 - fraction.size(), '0') + fraction + "s";
    }
    default:
        return number(microseconds) + "us";
    }
}

// "[+L P:0x.. T:0x..] " with the elements chosen and available; nothing when none is.
std::string bracket(const GT_Config &config, unsigned elements, Int level)
{
    std::string inner;
    const auto add = [&inner](const std::string &field) {
        inner += inner.empty() ? field : " " + field;
    };
    if (has(elements, LINE_LEVEL)) {
        add("+" + number(static_cast<unsigned>(level)));
    }
    if (has(elements, LINE_PROCESS) && config.PIDFXN != nullptr) {
        add("P:0x" + number(static_cast<unsigned>(config.PIDFXN()), 16));
    }
    if (has(elements, LINE_THREAD) && config.TIDFXN != nullptr) {
        add("T:0x" + number(config.TIDFXN(), 16));
    }
    return inner.empty() ? inner : "[" + inner + "] ";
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
    const unsigned elements = lineElements.load(std::memory_order_relaxed);
    std::string text;
    if (has(elements, LINE_TIME) && config.TIMEFXN != nullptr) {
        text += "@" + timeStamp(config.TIMEFXN()) + " ";
    }
    text += bracket(config, elements, level);
    if (has(elements, LINE_MODULE)) {
        text += modName;
        text += " - ";
    }
    return text;
}

} // namespace kv::gt
