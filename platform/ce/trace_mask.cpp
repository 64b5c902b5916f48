/*
 * Creates each module's GT trace mask on the first call of its accessor, through a function-local
 * static. Every later call returns the same mask's address.
 */
#include "trace_mask.h"

namespace kv::ce {

namespace {

GT_Mask createTraceMask(const char *moduleName)
{
    GT_Mask mask{};
    GT_create(&mask, moduleName);
    return mask;
}

} // namespace

GT_Mask *engineTrace()
{
    static GT_Mask mask = createTraceMask("CE");
    return &mask;
}

GT_Mask *algTrace()
{
    static GT_Mask mask = createTraceMask("kv.ce.alg");
    return &mask;
}

GT_Mask *visaTrace()
{
    static GT_Mask mask = createTraceMask("kv.ce.visa");
    return &mask;
}

} // namespace kv::ce
