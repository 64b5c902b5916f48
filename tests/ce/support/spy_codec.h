// Spy codecs: "spyjpeg" (IIMGENC1) and "spympeg4" (IVIDENC1) forward every function to the real
// jpegenc and mpeg4enc tables and record what the framework does around each call.
#ifndef KV_TESTS_SPY_CODEC_H
#define KV_TESTS_SPY_CODEC_H

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"
#include "osal_sem.h"
#include "xdas.h"

namespace kv::test {

// Kept in memory that forked processes share: callers inside a spy codec call.
struct InCallMarker {
    std::atomic<int> inside;
    std::atomic<int> mostInside;
    std::atomic<int> calls;
};

struct SpySettings {
    // "alg on", "resources on", "control", "process", "resources off", "alg off", in call order;
    // a codec call adds " (group held)" or " (group free)" when groupProbe is set.
    std::vector<std::string> events;
    bool refuseInit = false;             // algInit fails without reaching the real codec
    std::optional<XDAS_Int32> result;    // returned instead of the real codec's result
    SemMP_Handle groupProbe = nullptr;   // a handle on scratch group 1's lock, tried inside each call
    InCallMarker *marker = nullptr;      // entered and left by every codec call, when set
};

// The spies' settings; resetSpies() clears them and rebuilds the spy tables from the real ones.
SpySettings &spies();
void resetSpies();

// One engine "spy" holding "spyjpeg" and "spympeg4", both local and in scratch group 1.
Engine_Desc *spyEngineTable();

} // namespace kv::test

#endif
