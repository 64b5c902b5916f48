// One class call on a spy instance, with every record valid except the one a case changes.
#ifndef KV_TESTS_SPY_CALLS_H
#define KV_TESTS_SPY_CALLS_H

#include <climits>
#include <ostream>

#include "videnc1.h"

namespace kv::test {

enum class CallKind { imageControl, imageProcess, videoControl, videoProcess };
enum class Record { none, params, status, inArgs, outArgs };

// A size that stands for a missing record: the call gets a null pointer for it.
constexpr XDAS_Int32 missingRecord = INT_MIN;

struct SpyInstances {
    IMGENC1_Handle image;
    VIDENC1_Handle video;
};

// Makes the call; record (of size) replaces the valid one of that kind.
XDAS_Int32 makeCall(const SpyInstances &instances, CallKind kind, Record record = Record::none,
                    XDAS_Int32 size = 0);

const char *callName(CallKind kind);

void PrintTo(CallKind kind, std::ostream *os);
void PrintTo(Record record, std::ostream *os);

} // namespace kv::test

#endif
