// Small pieces every resource manager uses to read requests and recover its handles.
#ifndef KV_RMAN_MANAGER_SUPPORT_H
#define KV_RMAN_MANAGER_SUPPORT_H

#include <type_traits>

#include "ires.h"

namespace kv::rman {

// The protocol's request record, or null when args is null or too short to be one.
template <class Args> const Args *protocolArgsAs(const IRES_ProtocolArgs *args)
{
    static_assert(std::is_standard_layout_v<Args>);
    return args != nullptr && args->size >= static_cast<Int32>(sizeof(Args)) ? reinterpret_cast<const Args *>(args)
                                                                              : nullptr;
}

// Only scratch requests are shared within a group; every other mode keeps its units to itself.
inline bool isPersistent(const IRES_ProtocolArgs &args)
{
    return args.mode != IRES_SCRATCH;
}

// A manager's handle record begins with the protocol's object, which begins with IRES_Obj.
template <class Handle> Handle *handleOf(IRES_Handle handle)
{
    static_assert(std::is_standard_layout_v<Handle>);
    return reinterpret_cast<Handle *>(handle);
}
template <class Handle> IRES_Handle iresHandleOf(Handle *handle)
{
    return reinterpret_cast<IRES_Handle>(handle);
}

} // namespace kv::rman

#endif
