/*
 * Makes one IMGENC1 or VIDENC1 call on a spy instance, with buffers zeroed and each record sized
 * to its own type, except the record a case names. That record gets the case's size, or a null
 * pointer. makeCall picks the class and call by CallKind, and prepared applies the change to each
 * record in turn. callName and the PrintTo overloads give the names gtest prints for the
 * parameters.
 */
#include "spy_calls.h"

namespace kv::test {

namespace {

// Gives the record the case's size, or a null pointer for a missing record.
template <typename R>
R *prepared(R *record, Record which, Record changed, XDAS_Int32 size)
{
    // The record's own size is set first, so every record the case does not name is valid.
    record->size = sizeof(R);
    // With Record::none nothing matches, so all records keep their own size. For example,
    // imageControl with Record::status and size 4 sends params at its own size and status with
    // size 4.
    if (which != changed) {
        return record;
    }
    // missingRecord is INT_MIN, so it cannot be mistaken for a real size.
    if (size == missingRecord) {
        return nullptr;
    }
    record->size = size;
    return record;
}

} // namespace

XDAS_Int32 makeCall(const SpyInstances &instances, CallKind kind, Record record, XDAS_Int32 size)
{
    switch (kind) {
    case CallKind::imageControl: {
        IMGENC1_DynamicParams params{};
        IMGENC1_Status status{};
        // Both control kinds use XDM_GETSTATUS and can change only params or status. For a control
        // call, picking inArgs or outArgs changes nothing.
        return IMGENC1_control(instances.image, XDM_GETSTATUS, prepared(&params, Record::params, record, size),
                               prepared(&status, Record::status, record, size));
    }
    case CallKind::imageProcess: {
        XDM1_BufDesc in{};
        XDM1_BufDesc out{};
        IMGENC1_InArgs inArgs{};
        IMGENC1_OutArgs outArgs{};
        return IMGENC1_process(instances.image, &in, &out, prepared(&inArgs, Record::inArgs, record, size),
                               prepared(&outArgs, Record::outArgs, record, size));
    }
    case CallKind::videoControl: {
        VIDENC1_DynamicParams params{};
        VIDENC1_Status status{};
        return VIDENC1_control(instances.video, XDM_GETSTATUS, prepared(&params, Record::params, record, size),
                               prepared(&status, Record::status, record, size));
    }
    case CallKind::videoProcess: {
        IVIDEO1_BufDescIn in{};
        XDM_BufDesc out{};
        VIDENC1_InArgs inArgs{};
        VIDENC1_OutArgs outArgs{};
        return VIDENC1_process(instances.video, &in, &out, prepared(&inArgs, Record::inArgs, record, size),
                               prepared(&outArgs, Record::outArgs, record, size));
    }
    }
    // Reached only with a CallKind value outside the enum.
    return 0;
}

const char *callName(CallKind kind)
{
    switch (kind) {
    case CallKind::imageControl:
    case CallKind::videoControl:
        return "control";
    case CallKind::imageProcess:
    case CallKind::videoProcess:
        return "process";
    }
    return "";
}

void PrintTo(CallKind kind, std::ostream *os)
{
    bool image = kind == CallKind::imageControl || kind == CallKind::imageProcess;
    *os << (image ? "IMGENC1 " : "VIDENC1 ") << callName(kind);
}

void PrintTo(Record record, std::ostream *os)
{
    // The array is indexed by the enum's value, so its order must follow the Record enum.
    static const char *const names[] = {"no record", "params", "status", "inArgs", "outArgs"};
    *os << names[static_cast<int>(record)];
}

} // namespace kv::test
