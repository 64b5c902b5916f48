// Swaps the trace record for one that collects trace lines in memory, with a fixed time stamp,
// thread id and process id, and puts the configuration's record back when it goes.
#pragma once

#include <string>

#include "gt.h"

class TraceCapture {
public:
    static constexpr UInt32 threadId = 0x1f2e;
    static constexpr Int processId = 0x2a;

    // withProcessId: whether the record has a PIDFXN.
    explicit TraceCapture(UInt32 timeStamp = 1234567, bool withProcessId = false);
    ~TraceCapture();
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    // Everything printed so far; what ERRORFXN received goes in as it came, without a marker.
    const std::string &text() const;
    void clear();

private:
    GT_Config *saved_;
    GT_Config record_;
};
