// Grants of a codec instance's resources through the registered managers, and the calls that
// activate and deactivate them.
#include <memory>
#include <new>

#include "registry.h"

namespace kv::rman {
namespace {

// The descriptors a codec fills in, in memory of the registry's own.
class Descriptors {
public:
    // The trailing () value-initialises the array, so each descriptor's handle starts null, which
    // freeHandles relies on to skip unfilled entries. A count of zero or less allocates nothing.
    explicit Descriptors(Int32 count)
        : count_(count), items_(count > 0 ? new (std::nothrow) IRES_ResourceDescriptor[count]() : nullptr)
    {
    }
    // A negative count is invalid, and a positive one is valid only if the allocation succeeded.
    bool valid() const { return count_ >= 0 && (count_ == 0 || items_ != nullptr); }
    Int32 count() const { return count_; }
    IRES_ResourceDescriptor *data() { return items_.get(); }
    IRES_ResourceDescriptor &operator[](Int32 i) { return items_[i]; }

private:
    Int32 count_;
    std::unique_ptr<IRES_ResourceDescriptor[]> items_;
};

IRESMAN_Fxns *managerFor(const RegistryAccess &access, const IRES_ResourceDescriptor &descriptor)
{
    if (descriptor.resourceName == nullptr || descriptor.revision == nullptr) {
        return nullptr;
    }
    // Managers are found by protocol name and major revision only; a descriptor lacking either
    // gets no manager.
    return access.find(descriptor.resourceName, descriptor.revision->Major);
}

IRES_Status grantOne(const RegistryAccess &access, IALG_Handle alg, IRES_ResourceDescriptor &descriptor, Int group)
{
    IRESMAN_Fxns *manager = managerFor(access, descriptor);
    if (manager == nullptr) {
        GT_trace(rmanTrace(), GT_7CLASS, "RMAN_assignResources> no manager for protocol %s\n",
                 descriptor.resourceName != nullptr ? descriptor.resourceName : "(null)");
        return IRES_ENOTFOUND;
    }
    // Starting at IRES_EFAIL means a manager that returns without setting status reports failure,
    // not success.
    IRES_Status status = IRES_EFAIL;
    descriptor.handle = manager->getHandle(alg, descriptor.protocolArgs, group, &status);
    // A grant counts only with both a handle and IRES_OK. Otherwise the handle is cleared so
    // freeHandles skips this descriptor, and a null handle with IRES_OK is reported as IRES_EFAIL.
    if (descriptor.handle == nullptr || status != IRES_OK) {
        descriptor.handle = nullptr;
        GT_trace(rmanTrace(), GT_7CLASS, "RMAN_assignResources> %s refused, status %d\n", descriptor.resourceName,
                 static_cast<int>(status));
        return status == IRES_OK ? IRES_EFAIL : status;
    }
    GT_trace(rmanTrace(), GT_2CLASS, "RMAN_assignResources> %s granted to %p for group %d\n",
             descriptor.resourceName, static_cast<const void *>(alg), group);
    return IRES_OK;
}

// Frees the handles of the first count descriptors; the first failure is returned, the rest still freed.
IRES_Status freeHandles(const RegistryAccess &access, IALG_Handle alg, Descriptors &descriptors, Int32 count,
                        Int group)
{
    IRES_Status result = IRES_OK;
    for (Int32 i = 0; i < count; ++i) {
        IRES_ResourceDescriptor &descriptor = descriptors[i];
        if (descriptor.handle == nullptr) {
            continue;
        }
        IRESMAN_Fxns *manager = managerFor(access, descriptor);
        // A descriptor whose manager can no longer be found counts as IRES_ENOTFOUND.
        const IRES_Status status = manager == nullptr
                                       ? IRES_ENOTFOUND
                                       : manager->freeHandle(alg, descriptor.handle, descriptor.protocolArgs, group);
        if (status != IRES_OK && result == IRES_OK) {
            result = status;
        }
        // The handle is cleared even when freeing failed, so a second pass never frees it again.
        descriptor.handle = nullptr;
    }
    return result;
}

bool hasResourceFunctions(const IRES_Fxns *resFxns)
{
    // All four descriptor functions are required; the activate functions are checked separately
    // where they are called.
    return resFxns != nullptr && resFxns->numResourceDescriptors != nullptr &&
           resFxns->getResourceDescriptors != nullptr && resFxns->initResources != nullptr &&
           resFxns->deinitResources != nullptr;
}

// The codec's descriptors, filled by the codec; IRES_OK with none when it asks for nothing.
IRES_Status fetchDescriptors(IALG_Handle alg, IRES_Fxns *resFxns, Descriptors &descriptors)
{
    if (!hasResourceFunctions(resFxns)) {
        return IRES_EALG;
    }
    // The codec's count sizes the array, and the move assignment replaces the empty set the caller
    // passed in.
    descriptors = Descriptors(resFxns->numResourceDescriptors(alg));
    if (!descriptors.valid()) {
        // A negative count is the codec's fault (IRES_EALG); otherwise an invalid set means the
        // allocation failed (IRES_ENOMEM).
        return descriptors.count() < 0 ? IRES_EALG : IRES_ENOMEM;
    }
    // With no descriptors, getResourceDescriptors is not called.
    return descriptors.count() == 0 ? IRES_OK : resFxns->getResourceDescriptors(alg, descriptors.data());
}

} // namespace
} // namespace kv::rman

using kv::rman::Descriptors;
using kv::rman::RegistryAccess;
using kv::rman::rmanTrace;

IRES_Status RMAN_assignResources(IALG_Handle algHandle, IRES_Fxns *resFxns, Int scratchGroupId)
{
    GT_trace(rmanTrace(), GT_ENTER, "RMAN_assignResources> Enter (alg=%p, group=%d)\n",
             static_cast<const void *>(algHandle), scratchGroupId);
    Descriptors descriptors(0);
    IRES_Status status = kv::rman::fetchDescriptors(algHandle, resFxns, descriptors);
    // A codec that asks for nothing gets IRES_OK without the registry being consulted.
    if (status != IRES_OK || descriptors.count() == 0) {
        return status;
    }
    {
        const RegistryAccess access;
        if (!access.started()) {
            return IRES_ENOINIT;
        }
        for (Int32 i = 0; i < descriptors.count(); ++i) {
            status = kv::rman::grantOne(access, algHandle, descriptors[i], scratchGroupId);
            // On a failure at descriptor i, only the first i handles were granted and are freed,
            // since grantOne already cleared the failing one. The free status is dropped in favour
            // of the grant's.
            if (status != IRES_OK) {
                kv::rman::freeHandles(access, algHandle, descriptors, i, scratchGroupId);
                return status;
            }
        }
    }
    // Resources reach the codec only after every descriptor is granted, together with the
    // configured yield function.
    status = resFxns->initResources(algHandle, descriptors.data(), RMAN_PARAMS.yieldFxn, nullptr);
    if (status != IRES_OK) {
        GT_trace(rmanTrace(), GT_7CLASS, "RMAN_assignResources> the codec refused its resources, status %d\n",
                 static_cast<int>(status));
        const RegistryAccess access;
        // If the codec refuses, every handle is freed through a fresh access, and the codec's
        // status is what the caller sees.
        kv::rman::freeHandles(access, algHandle, descriptors, descriptors.count(), scratchGroupId);
    }
    return status;
}

IRES_Status RMAN_freeResources(IALG_Handle algHandle, IRES_Fxns *resFxns, Int scratchGroupId)
{
    GT_trace(rmanTrace(), GT_ENTER, "RMAN_freeResources> Enter (alg=%p, group=%d)\n",
             static_cast<const void *>(algHandle), scratchGroupId);
    Descriptors descriptors(0);
    IRES_Status status = kv::rman::fetchDescriptors(algHandle, resFxns, descriptors);
    if (status != IRES_OK || descriptors.count() == 0) {
        return status;
    }
    // The codec lets go of its resources before the handles are freed; its status is kept and
    // reported ahead of any free failure.
    const IRES_Status deinit = resFxns->deinitResources(algHandle, descriptors.data());
    const RegistryAccess access;
    // When the registry is not started, deinitResources has already run but no handle is freed.
    if (!access.started()) {
        return IRES_ENOINIT;
    }
    status = kv::rman::freeHandles(access, algHandle, descriptors, descriptors.count(), scratchGroupId);
    return deinit != IRES_OK ? deinit : status;
}

IRES_Status RMAN_activateResource(IALG_Handle algHandle, IRES_Handle resHandle, IRES_Fxns *resFxns,
                                  Int scratchGroupId)
{
    GT_trace(rmanTrace(), GT_ENTER, "RMAN_activateResource> Enter (alg=%p, group=%d)\n",
             static_cast<const void *>(algHandle), scratchGroupId);
    // The activate and deactivate calls go straight to the codec, and scratchGroupId only appears
    // in the trace.
    return resFxns == nullptr || resFxns->activateResource == nullptr ? IRES_EALG
                                                                       : resFxns->activateResource(algHandle, resHandle);
}

IRES_Status RMAN_deactivateResource(IALG_Handle algHandle, IRES_Handle resHandle, IRES_Fxns *resFxns,
                                    Int scratchGroupId)
{
    GT_trace(rmanTrace(), GT_ENTER, "RMAN_deactivateResource> Enter (alg=%p, group=%d)\n",
             static_cast<const void *>(algHandle), scratchGroupId);
    return resFxns == nullptr || resFxns->deactivateResource == nullptr
               ? IRES_EALG
               : resFxns->deactivateResource(algHandle, resHandle);
}

IRES_Status RMAN_activateAllResources(IALG_Handle algHandle, IRES_Fxns *resFxns, Int scratchGroupId)
{
    GT_trace(rmanTrace(), GT_ENTER, "RMAN_activateAllResources> Enter (alg=%p, group=%d)\n",
             static_cast<const void *>(algHandle), scratchGroupId);
    return resFxns == nullptr || resFxns->activateAllResources == nullptr ? IRES_EALG
                                                                           : resFxns->activateAllResources(algHandle);
}

IRES_Status RMAN_deactivateAllResources(IALG_Handle algHandle, IRES_Fxns *resFxns, Int scratchGroupId)
{
    GT_trace(rmanTrace(), GT_ENTER, "RMAN_deactivateAllResources> Enter (alg=%p, group=%d)\n",
             static_cast<const void *>(algHandle), scratchGroupId);
    return resFxns == nullptr || resFxns->deactivateAllResources == nullptr
               ? IRES_EALG
               : resFxns->deactivateAllResources(algHandle);
}
