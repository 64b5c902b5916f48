// Creation and deletion of instances of the encoder classes.
#include <new>

#include "engine_registry.h"
#include "runtime.h"
#include "ce_trace.h"
#include "visa.h"

namespace kv::ce {

namespace {

// Gives the interface name a codec must list in typeTab to belong to the class; findCodec compares
// it exactly.
const char *interfaceName(VisaClass visaClass)
{
    switch (visaClass) {
    case VisaClass::videoEncoder:
        return "kv.ce.video1.IVIDENC1";
    case VisaClass::imageEncoder:
        return "kv.ce.image1.IIMGENC1";
    }
    return "";
}

} // namespace

VISA_Handle createVisa(Engine_Handle engine, const char *name, VisaClass visaClass, const IALG_Params *params)
{
    // A null engine resolves to the local engine. If even that fails, findCodec receives null and
    // returns null, and creation stops.
    const Engine_AlgDesc *desc = findCodec(engineOrLocal(engine), name, interfaceName(visaClass));
    if (desc == nullptr) {
        return nullptr;
    }
    // nothrow new with {} yields a value-initialized object, or null instead of an exception.
    VISA_Handle handle = new (std::nothrow) VISA_Obj{};
    if (handle == nullptr) {
        GT_trace(visaTrace.get(), GT_7CLASS, "create> out of memory for an instance of '%s'\n", name);
        return nullptr;
    }
    handle->visaClass = visaClass;
    handle->codecClassConfig = desc->codecClassConfig;
    // When the codec refuses, only the VISA object is freed; deleteAlg is not called.
    if (!createAlg(*desc, params, &handle->alg)) {
        delete handle;
        return nullptr;
    }
    GT_trace(visaTrace.get(), GT_4CLASS, "create> '%s' instance %p\n", name, static_cast<void *>(handle));
    return handle;
}

void deleteVisa(VISA_Handle handle)
{
    if (handle == nullptr) {
        return;
    }
    GT_trace(visaTrace.get(), GT_4CLASS, "delete> instance %p\n", static_cast<void *>(handle));
    // The codec instance is deleted first, while the object holding alg still exists.
    deleteAlg(&handle->alg);
    delete handle;
}

} // namespace kv::ce

// The XDM helpers of the classes keep no state that needs starting.
void XdmUtils_init(void) {}
