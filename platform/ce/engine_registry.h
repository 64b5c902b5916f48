// What the classes of the codec engine need from the engine module.
#ifndef KV_CE_ENGINE_REGISTRY_H
#define KV_CE_ENGINE_REGISTRY_H

#include "engine.h"

namespace kv::ce {

// The engine a class call works on: the given one, or for null the local engine
// (Engine_config.localEngineName), opened on first use and closed at process exit. Null when even
// the local engine cannot be opened.
Engine_Handle engineOrLocal(Engine_Handle engine);

// Among the engine's codecs, the first whose name equals name and whose type list holds
// interfaceName; null when there is none.
const Engine_AlgDesc *findCodec(Engine_Handle engine, const char *name, const char *interfaceName);

} // namespace kv::ce

#endif
