// Engines: opening a configured engine by name, the local engine behind null engine handles, and
// the lookup of an engine's codecs.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine_registry.h"
#include "runtime.h"
#include "ce_trace.h"

// The handle behind Engine_Handle only points into Engine_config's engine table; closing frees the
// handle, not the entry.
struct Engine_Obj {
    const Engine_Desc *desc;
};

Int Engine_alwaysCollectDspTrace = 0;
String Engine_ceDebugDspTraceMask = nullptr;

using kv::ce::engineTrace;

namespace {

// The codec entries of an engine: up to numCodecs, and never past the table's null name.
template <typename Visit>
bool anyCodec(const Engine_Desc &desc, Visit &&visit)
{
    // An engine without a codec table visits nothing, so it counts as local and has no codecs to
    // find.
    if (desc.codecTable == nullptr) {
        return false;
    }
    for (Int32 i = 0; i < desc.numCodecs && desc.codecTable[i].name != nullptr; i++) {
        if (visit(desc.codecTable[i])) {
            return true;
        }
    }
    return false;
}

// Linear search of the configured table up to the first entry with a null name. The first exact
// match wins. A null name or table finds nothing.
const Engine_Desc *findEngine(const char *name)
{
    if (name == nullptr || Engine_config.engineTable == nullptr) {
        return nullptr;
    }
    for (const Engine_Desc *desc = Engine_config.engineTable; desc->name != nullptr; desc++) {
        if (std::strcmp(desc->name, name) == 0) {
            return desc;
        }
    }
    return nullptr;
}

// An engine whose codecs all run in this process needs no codec server.
bool isLocal(const Engine_Desc &desc)
{
    // True when no codec has isLocal == 0, which includes an engine with no codecs.
    return !anyCodec(desc, [](const Engine_AlgDesc &alg) { return alg.isLocal == 0; });
}

// typeTab is a list of interface names ended by a null entry, compared exactly.
bool typeListHolds(const String *typeTab, const char *interfaceName)
{
    if (typeTab == nullptr) {
        return false;
    }
    for (; *typeTab != nullptr; typeTab++) {
        if (std::strcmp(*typeTab, interfaceName) == 0) {
            return true;
        }
    }
    return false;
}

// Guards localEngine for both engineOrLocal and closeLocalEngine.
std::mutex localEngineLock;
Engine_Handle localEngine = nullptr;

// Registered by Engine_init to run at exit. Clearing the pointer means a later engineOrLocal opens
// a fresh engine instead of reusing a freed one.
void closeLocalEngine()
{
    std::lock_guard<std::mutex> guard(localEngineLock);
    if (localEngine != nullptr) {
        Engine_close(localEngine);
        localEngine = nullptr;
    }
}

} // namespace

// Allocates a handle pointing at the named table entry. On failure it returns null with
// Engine_EEXIST, Engine_ENOSERVER or Engine_ENOMEM. The status is written only when ec is
// non-null.
Engine_Handle Engine_open(const char *name, Engine_Attrs *attrs, Engine_Error *ec)
{
    (void)attrs; // selects a remote processor; every engine of this board runs in the process
    GT_trace(engineTrace.get(), GT_ENTER, "Engine_open> Enter('%s')\n", name != nullptr ? name : "(null)");

    Engine_Error status = Engine_EOK;
    Engine_Handle engine = nullptr;
    const Engine_Desc *desc = findEngine(name);
    if (desc == nullptr) {
        GT_trace(engineTrace.get(), GT_6CLASS, "Engine_open> no engine named '%s'\n", name != nullptr ? name : "(null)");
        status = Engine_EEXIST;
    } else if (!isLocal(*desc)) {
        GT_trace(engineTrace.get(), GT_7CLASS,
                 "Engine_open> engine '%s' needs a codec server, which this board cannot run\n", desc->name);
        status = Engine_ENOSERVER;
    } else {
        // Zero-filled by calloc, and released with free in Engine_close.
        engine = static_cast<Engine_Handle>(std::calloc(1, sizeof(Engine_Obj)));
        if (engine == nullptr) {
            GT_trace(engineTrace.get(), GT_7CLASS, "Engine_open> out of memory\n");
            status = Engine_ENOMEM;
        } else {
            engine->desc = desc;
        }
    }

    if (ec != nullptr) {
        *ec = status;
    }
    GT_trace(engineTrace.get(), GT_ENTER, "Engine_open> Exit(%p, status %d)\n", static_cast<void *>(engine),
             static_cast<int>(status));
    return engine;
}

void Engine_close(Engine_Handle engine)
{
    GT_trace(engineTrace.get(), GT_ENTER, "Engine_close> Enter(%p)\n", static_cast<void *>(engine));
    // free(nullptr) does nothing, so closing a null handle is accepted.
    std::free(engine);
}

void Engine_init(void)
{
    static std::once_flag started;
    // Registers closeLocalEngine once per process, however often Engine_init runs.
    std::call_once(started, [] {
        if (!Global_atexit(closeLocalEngine)) {
            GT_trace(engineTrace.get(), GT_7CLASS, "Engine_init> cannot register the exit handler\n");
        }
    });
}

// Codec servers run on a remote processor; this board has none to start.
void Server_init(void) {}

namespace kv::ce {

Engine_Handle engineOrLocal(Engine_Handle engine)
{
    if (engine != nullptr) {
        return engine;
    }
    // The lock makes concurrent null-engine calls share one local engine. If opening fails,
    // localEngine stays null and the next call tries again.
    std::lock_guard<std::mutex> guard(localEngineLock);
    if (localEngine == nullptr) {
        localEngine = Engine_open(Engine_config.localEngineName, nullptr, nullptr);
    }
    return localEngine;
}

// Returns the first codec, in table order, whose name matches and whose type list names
// interfaceName. A codec of that name but another class is passed over, so asking for an image
// encoder's name as IVIDENC1 gives null.
const Engine_AlgDesc *findCodec(Engine_Handle engine, const char *name, const char *interfaceName)
{
    const Engine_AlgDesc *found = nullptr;
    if (engine == nullptr || name == nullptr) {
        return nullptr;
    }
    // The visitor stops the scan by returning true once found is set.
    anyCodec(*engine->desc, [&](const Engine_AlgDesc &alg) {
        if (std::strcmp(alg.name, name) == 0 && typeListHolds(alg.typeTab, interfaceName)) {
            found = &alg;
        }
        return found != nullptr;
    });
    if (found == nullptr) {
        GT_trace(engineTrace.get(), GT_6CLASS, "Engine> engine '%s' has no codec '%s' of type %s\n",
                 engine->desc->name, name, interfaceName);
    }
    return found;
}

} // namespace kv::ce
