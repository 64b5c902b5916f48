// Exit handling of the runtime and the report of the packages the program was built with.
#include <cstdlib>
#include <mutex>

#include "gt.h"
#include "trace_mask.h"
#include "runtime.h"

namespace {

// Fixed capacity: once 32 handlers are stored, Global_atexit refuses more with FALSE.
constexpr int maxExitHandlers = 32;

constinit kv::gt::TraceMask globalTrace{"OG"};
std::mutex handlersLock;
// Filled in registration order from index 0 up to exitHandlerCount; both are read and changed only
// under handlersLock.
Global_ExitFxn exitHandlers[maxExitHandlers];
int exitHandlerCount = 0;

// The function handed to std::atexit; it runs the same path as an explicit Global_exit.
void runExitHandlers()
{
    Global_exit();
}

// The build information as plain lines of the trace stream, kept together under the trace lock.
void printBuildInfo()
{
    // Without a print function nothing is printed; the lock and unlock functions are each
    // optional.
    if (GT == nullptr || GT->PRINTFXN == nullptr) {
        return;
    }
    if (GT->LOCKFXN != nullptr) {
        GT->LOCKFXN();
    }
    GT->PRINTFXN("Global_init> This program was built with the following packages:\n");
    for (String *line = Global_buildInfo; *line != nullptr; ++line) {
        GT->PRINTFXN("%s\n", *line);
    }
    if (GT->UNLOCKFXN != nullptr) {
        GT->UNLOCKFXN();
    }
}

} // namespace

extern "C" {

void Global_init(void)
{
    static std::once_flag started;
    std::call_once(started, [] {
        GT_trace(globalTrace.get(), GT_ENTER, "Global_init> enter\n");
        // A failure is only traced: the handlers then run only if Global_exit is called directly.
        if (std::atexit(runExitHandlers) != 0) {
            GT_trace(globalTrace.get(), GT_7CLASS, "Global_init> cannot register the exit handling\n");
        }
        if (GT_query(globalTrace.get(), GT_4CLASS)) {
            printBuildInfo();
        }
        GT_trace(globalTrace.get(), GT_ENTER, "Global_init> return\n");
    });
}

Bool Global_atexit(Global_ExitFxn fxn)
{
    if (fxn == nullptr) {
        return FALSE;
    }
    std::lock_guard guard(handlersLock);
    if (exitHandlerCount == maxExitHandlers) {
        GT_trace(globalTrace.get(), GT_6CLASS, "Global_atexit> all %d places taken\n", maxExitHandlers);
        return FALSE;
    }
    exitHandlers[exitHandlerCount++] = fxn;
    return TRUE;
}

void Global_exit(void)
{
    GT_trace(globalTrace.get(), GT_ENTER, "Global_exit> enter\n");
    // Pops one handler at a time and calls it with the lock released, so a handler may call
    // Global_atexit without deadlock, and the handler it adds runs next. A popped handler is gone,
    // so a second Global_exit does not run it again.
    for (;;) {
        Global_ExitFxn fxn = nullptr;
        {
            std::lock_guard guard(handlersLock);
            if (exitHandlerCount == 0) {
                break;
            }
            fxn = exitHandlers[--exitHandlerCount];
        }
        fxn();
    }
    // Runs on every call of Global_exit, after the last handler, even when none were stored.
    GTConfig_posixExit();
}

} // extern "C"
