// The resource functions that the codecs which only create and configure share: each keeps the
// handles it is granted in one array, needs all of them granted, and keeps no state in them between
// instances, so activating or deactivating a resource only checks that it was granted.
// A codec describes itself with a traits type:
//   numResources                           the resources of an instance
//   handlesOf(alg)                         its numResources granted handles, null until granted
//   getResourceDescriptors(alg, descs)     its requests, each with the handle it holds
#ifndef KV_CODECS_XDM_RESOURCES_H
#define KV_CODECS_XDM_RESOURCES_H

#include "ires.h"

namespace kv::codecs {

template <typename Traits>
struct XdmResources {
    static Int32 numResourceDescriptors(IALG_Handle) { return Traits::numResources; }

    static IRES_Status initResources(IALG_Handle handle, IRES_ResourceDescriptor *descriptors, IRES_YieldFxn,
                                     IRES_YieldArgs)
    {
        for (Int i = 0; i < Traits::numResources; i++) {
            if (descriptors[i].handle == nullptr) {
                return IRES_EFAIL;
            }
        }
        IRES_Handle *handles = Traits::handlesOf(handle);
        for (Int i = 0; i < Traits::numResources; i++) {
            handles[i] = descriptors[i].handle;
        }
        return IRES_OK;
    }

    static IRES_Status deinitResources(IALG_Handle handle, IRES_ResourceDescriptor *)
    {
        IRES_Handle *handles = Traits::handlesOf(handle);
        for (Int i = 0; i < Traits::numResources; i++) {
            handles[i] = nullptr;
        }
        return IRES_OK;
    }

    static IRES_Status checkGranted(IALG_Handle handle, IRES_Handle resourceHandle)
    {
        const IRES_Handle *handles = Traits::handlesOf(handle);
        for (Int i = 0; i < Traits::numResources; i++) {
            if (handles[i] != nullptr && handles[i] == resourceHandle) {
                return IRES_OK;
            }
        }
        return IRES_ENORESOURCE;
    }

    static IRES_Status checkAllGranted(IALG_Handle handle)
    {
        const IRES_Handle *handles = Traits::handlesOf(handle);
        for (Int i = 0; i < Traits::numResources; i++) {
            if (handles[i] == nullptr) {
                return IRES_ENORESOURCE;
            }
        }
        return IRES_OK;
    }

    // The resource functions of the codec; granted again after a move, handles are kept the same way.
    static constexpr IRES_Fxns iresFxns(void *implementationId)
    {
        return {implementationId, Traits::getResourceDescriptors, numResourceDescriptors, initResources, initResources,
                deinitResources, checkGranted, checkAllGranted, checkGranted, checkAllGranted};
    }
};

} // namespace kv::codecs

#endif
