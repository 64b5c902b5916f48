/*
 * Gets and gives back handle memory through the allocation and free functions taken from a
 * manager's registration record. Each block is described to those functions as one external,
 * persistent IALG_MemRec, and nothing is allocated until configure() has stored both functions.
 */
#include "handle_memory.h"

namespace kv::rman {
namespace {

IALG_MemRec handleRecord(std::size_t size, std::size_t alignment, void *base)
{
    // Size and alignment are narrowed to the record's own field types.
    return IALG_MemRec{static_cast<Uns>(size), static_cast<Int>(alignment), IALG_EXTERNAL, IALG_PERSIST, base};
}

} // namespace

IRES_Status HandleMemory::configure(const IRESMAN_Params *initArgs)
{
    if (initArgs == nullptr) {
        return IRES_EFAIL;
    }
    if (initArgs->allocFxn == nullptr || initArgs->freeFxn == nullptr) {
        return IRES_ENOMEM;
    }
    allocFxn_ = initArgs->allocFxn;
    freeFxn_ = initArgs->freeFxn;
    return IRES_OK;
}

void HandleMemory::reset()
{
    // After reset, allocate yields null and release does nothing until configure succeeds again.
    allocFxn_ = nullptr;
    freeFxn_ = nullptr;
}

void *HandleMemory::allocate(std::size_t size, std::size_t alignment) const
{
    if (allocFxn_ == nullptr) {
        return nullptr;
    }
    IALG_MemRec record = handleRecord(size, alignment, nullptr);
    // The allocation function fills record.base; a false result means the block was refused.
    return allocFxn_(&record, 1) ? record.base : nullptr;
}

void HandleMemory::release(void *bytes, std::size_t size, std::size_t alignment) const
{
    // Null bytes or an unconfigured free function make release a no-op.
    if (bytes != nullptr && freeFxn_ != nullptr) {
        IALG_MemRec record = handleRecord(size, alignment, bytes);
        freeFxn_(&record, 1);
    }
}

} // namespace kv::rman
