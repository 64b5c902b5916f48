// What the VIDENC1 and IMGENC1 classes share: the instance object, creation and deletion through
// an engine, the argument checks and the locked, activated call of the codec.
#ifndef KV_CE_VISA_H
#define KV_CE_VISA_H

#include "alg_instance.h"
#include "videnc1.h"

namespace kv::ce {

// A class of codec instances and the interface name that its codecs list in their type tables.
enum class VisaClass { videoEncoder, imageEncoder };

} // namespace kv::ce

struct VISA_Obj {
    kv::ce::VisaClass visaClass;
    kv::ce::AlgInstance alg;
    void *codecClassConfig; // the engine entry's, kept with the instance; no class reads it
};

namespace kv::ce {

// Null on any failure: no engine, no codec of that name and class, refused creation.
VISA_Handle createVisa(Engine_Handle engine, const char *name, VisaClass visaClass, const IALG_Params *params);
void deleteVisa(VISA_Handle handle);

// With the argument checks on (VISA_checked), false when a record is missing or its size field is
// below 4; always true with them off.
template <typename... Records>
bool recordsAcceptable(const Records *...records)
{
    return VISA_checked == 0 || ((records != nullptr && records->size >= 4) && ...);
}

// The codec's class functions, when handle is a live instance of visaClass.
template <typename ClassFxns>
const ClassFxns *classFxns(VISA_Handle handle, VisaClass visaClass)
{
    if (handle == nullptr || handle->visaClass != visaClass) {
        return nullptr;
    }
    // Every class's function table begins with the algorithm functions.
    return reinterpret_cast<const ClassFxns *>(handle->alg.fxns);
}

// A control call of a class: checked records, then the codec's control inside runActive.
template <typename ClassFxns, typename DynamicParams, typename Status>
XDAS_Int32 controlCall(VISA_Handle handle, VisaClass visaClass, IALG_Cmd id, DynamicParams *params, Status *status)
{
    const ClassFxns *fxns = classFxns<ClassFxns>(handle, visaClass);
    if (fxns == nullptr || fxns->control == nullptr || !recordsAcceptable(params, status)) {
        return XDM_EFAIL;
    }
    return runActive(handle->alg, [&] { return fxns->control(handle->alg.handle, id, params, status); });
}

// A process call of a class: checked argument records, then the codec's process inside runActive.
template <typename ClassFxns, typename InBufs, typename OutBufs, typename InArgs, typename OutArgs>
XDAS_Int32 processCall(VISA_Handle handle, VisaClass visaClass, InBufs *inBufs, OutBufs *outBufs, InArgs *inArgs,
                       OutArgs *outArgs)
{
    const ClassFxns *fxns = classFxns<ClassFxns>(handle, visaClass);
    if (fxns == nullptr || fxns->process == nullptr || !recordsAcceptable(inArgs, outArgs)) {
        return XDM_EFAIL;
    }
    return runActive(handle->alg,
                     [&] { return fxns->process(handle->alg.handle, inBufs, outBufs, inArgs, outArgs); });
}

} // namespace kv::ce

#endif
