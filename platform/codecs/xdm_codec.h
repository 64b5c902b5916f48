// The algorithm and configuration functions that the codecs which only create and configure share.
// A codec describes itself with a traits type:
//   Params, DynamicParams, Status       its creation, run-time and status records (each led by size)
//   Object                              its instance object: IALG_Obj alg first, then Params params,
//                                       DynamicParams dynamicParams and void *memory[numMemRecords]
//   numMemRecords                       the memory records of an instance
//   defaultParams                       the creation record used when a creation gets none
//   creationAccepted(params)            reads fields past size only when size says they are there
//   dynamicAccepted(dynamic, created)   the same for a run-time record
//   describeMemory(params, memTab)      sizes the records from an accepted creation record
//   initObject(obj)                     the rest of a new object, once params and memory are set
//   fillStatus(obj, status)             status of the current configuration
#ifndef KV_CODECS_XDM_CODEC_H
#define KV_CODECS_XDM_CODEC_H

#include <cstddef>

#include "ialg.h"
#include "xdas.h"

namespace kv::codecs {

// Writes bits into record->extendedError when the record is there and its size covers that field.
template <typename Record>
void reportError(Record *record, XDAS_Int32 bits)
{
    constexpr size_t covered = offsetof(Record, extendedError) + sizeof(XDAS_Int32);
    if (record != nullptr && record->size >= static_cast<XDAS_Int32>(covered)) {
        record->extendedError = bits;
    }
}

// value rounded up to a whole number of units.
constexpr Uns roundUp(Uns value, Uns unit)
{
    return (value + unit - 1) / unit * unit;
}

// One memory record of an instance, in external memory.
inline void describeRecord(IALG_MemRec *rec, Uns size, Int alignment, IALG_MemAttrs attrs)
{
    rec->size = size;
    rec->alignment = alignment;
    rec->space = IALG_EXTERNAL;
    rec->attrs = attrs;
}

template <typename Traits>
struct XdmCodec {
    using Params = typename Traits::Params;
    using DynamicParams = typename Traits::DynamicParams;
    using Status = typename Traits::Status;
    using Object = typename Traits::Object;

    static Object *objectOf(IALG_Handle handle) { return reinterpret_cast<Object *>(handle); }

    static const Params &creationRecord(const IALG_Params *params)
    {
        return params == nullptr ? Traits::defaultParams : *reinterpret_cast<const Params *>(params);
    }

    static Int algNumAlloc() { return Traits::numMemRecords; }

    static Int algAlloc(const IALG_Params *params, IALG_Fxns **, IALG_MemRec *memTab)
    {
        const Params &record = creationRecord(params);
        if (!Traits::creationAccepted(record)) {
            return IALG_EFAIL;
        }
        Traits::describeMemory(record, memTab);
        return Traits::numMemRecords;
    }

    static Int algInit(IALG_Handle handle, const IALG_MemRec *memTab, IALG_Handle, const IALG_Params *params)
    {
        const Params &record = creationRecord(params);
        if (!Traits::creationAccepted(record) || !memoryAsDescribed(record, memTab)) {
            return IALG_EFAIL;
        }
        Object *obj = objectOf(handle);
        obj->params = record;
        for (Int i = 0; i < Traits::numMemRecords; i++) {
            obj->memory[i] = memTab[i].base;
        }
        Traits::initObject(obj);
        return IALG_EOK;
    }

    static Int algFree(IALG_Handle handle, IALG_MemRec *memTab)
    {
        const Object *obj = objectOf(handle);
        Traits::describeMemory(obj->params, memTab);
        for (Int i = 0; i < Traits::numMemRecords; i++) {
            memTab[i].base = obj->memory[i];
        }
        return Traits::numMemRecords;
    }

    // XDM_GETSTATUS and XDM_SETPARAMS, each with a status record of exactly the interface's size.
    static XDAS_Int32 control(IALG_Handle handle, IALG_Cmd id, DynamicParams *params, Status *status)
    {
        Object *obj = objectOf(handle);
        switch (id) {
        case XDM_GETSTATUS:
            if (!statusUsable(status)) {
                reportError(status, XDM_UNSUPPORTEDPARAM);
                return XDM_EFAIL;
            }
            Traits::fillStatus(*obj, status);
            return XDM_EOK;
        case XDM_SETPARAMS:
            if (params == nullptr || !statusUsable(status) || !Traits::dynamicAccepted(*params, obj->params)) {
                reportError(status, XDM_UNSUPPORTEDPARAM | XDM_FATALERROR);
                return XDM_EFAIL;
            }
            obj->dynamicParams = *params;
            Traits::fillStatus(*obj, status);
            return XDM_EOK;
        default:
            reportError(status, XDM_UNSUPPORTEDPARAM);
            return XDM_EFAIL;
        }
    }

    // The algorithm functions of the codec; activation needs nothing of it.
    static IALG_Fxns algFxns(void *implementationId)
    {
        return {implementationId, nullptr, algAlloc, nullptr, nullptr, algFree, algInit, nullptr, algNumAlloc};
    }

private:
    static bool memoryAsDescribed(const Params &record, const IALG_MemRec *memTab)
    {
        IALG_MemRec expected[Traits::numMemRecords] = {};
        Traits::describeMemory(record, expected);
        for (Int i = 0; i < Traits::numMemRecords; i++) {
            if (memTab[i].base == nullptr || memTab[i].size < expected[i].size) {
                return false;
            }
        }
        return true;
    }

    static bool statusUsable(const Status *status)
    {
        return status != nullptr && status->size == static_cast<XDAS_Int32>(sizeof(Status));
    }
};

} // namespace kv::codecs

#endif
