// Memory of granted resource handles, taken from the functions of a manager's registration record.
#ifndef KV_RMAN_HANDLE_MEMORY_H
#define KV_RMAN_HANDLE_MEMORY_H

#include <cstddef>
#include <new>
#include <type_traits>

#include "iresman.h"

namespace kv::rman {

class HandleMemory {
public:
    constexpr HandleMemory() = default;

    // IRES_EFAIL without a record, IRES_ENOMEM when it lacks either function.
    IRES_Status configure(const IRESMAN_Params *initArgs);
    void reset();

    // A value-initialised T, or null when the allocation function refuses.
    template <class T> T *create()
    {
        static_assert(std::is_trivially_destructible_v<T>);
        void *bytes = allocate(sizeof(T), alignof(T));
        return bytes == nullptr ? nullptr : new (bytes) T{};
    }
    template <class T> void destroy(T *object) { release(object, sizeof(T), alignof(T)); }

private:
    void *allocate(std::size_t size, std::size_t alignment) const;
    void release(void *bytes, std::size_t size, std::size_t alignment) const;

    IRESMAN_PersistentAllocFxn allocFxn_ = nullptr;
    IRESMAN_PersistentFreeFxn freeFxn_ = nullptr;
};

} // namespace kv::rman

#endif
