// What a trace line begins with: the elements GT_prefix chooses and the time unit GT_time chooses.
#ifndef KV_GT_LINE_H
#define KV_GT_LINE_H

#include <string>

#include "gt.h"

namespace kv::gt {

enum LineElement : unsigned {
    LINE_TIME = 1,
    LINE_MODULE = 2,
    LINE_LEVEL = 3,
    LINE_PROCESS = 4,
    LINE_THREAD = 5,
    LINE_ELEMENT_LAST = LINE_THREAD
};

enum TimeUnit : unsigned {
    TIME_MICROSECONDS = 0,
    TIME_MILLISECONDS = 1,
    TIME_SECONDS = 2,
    TIME_SECONDS_FRACTION = 3,
    TIME_UNIT_LAST = TIME_SECONDS_FRACTION
};

// elements: bit n for element n.
void setLineElements(unsigned elements);
void setTimeUnit(unsigned unit);

// The beginning of a line of module modName at level, through the functions of config.
std::string linePrefix(const GT_Config &config, const char *modName, Int level);

} // namespace kv::gt

#endif
