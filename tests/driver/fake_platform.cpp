// A recording fake of the platform API the driver calls. Every call is written at once as one line to
// the descriptor in FAKE_LOG_FD (so the record survives exit()), and the call named by FAKE_FAIL fails:
//   FAKE_FAIL="NAME[#N][=STATUS]"  fails the N-th call (default 1st) of NAME, returning STATUS where the
//   call returns a status. NAME is a function, or RMAN_register:MANAGER for one registration.
// Every record the driver hands over is compared with the table of driver_records.h for the build's
// geometry; each one that differs adds a line "record differs: CALL RECORD WHERE" behind its call.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>

#include "cmem.h"
#include "driver_records.h"
#include "engine.h"
#include "iresman_addrspace.h"
#include "iresman_edma3chan.h"
#include "iresman_hdvicp.h"
#include "iresman_vicp2.h"
#include "rman.h"
#include "videnc1.h"

namespace {

struct Failure {
    // name, nth and status come from FAKE_FAIL. hasStatus tells whether "=STATUS" was given.
    std::string name;
    int nth = 1;
    int status = 0;
    bool hasStatus = false;
};

Failure parseFailure()
{
    Failure failure;
    const char *text = getenv("FAKE_FAIL");
    if (text == nullptr) {
        return failure;
    }
    std::string spec = text;
    // The split at '=' comes first, so "RMAN_unregister#4=3" gives status 3, then nth 4, then the
    // name RMAN_unregister.
    if (auto eq = spec.find('='); eq != std::string::npos) {
        // Base 0 accepts hex with 0x, octal with a leading 0, or decimal.
        failure.status = (int)strtol(spec.c_str() + eq + 1, nullptr, 0);
        failure.hasStatus = true;
        spec.resize(eq);
    }
    if (auto hash = spec.find('#'); hash != std::string::npos) {
        // A count that is not a number gives 0, which no call reaches, because counts start at 1.
        failure.nth = atoi(spec.c_str() + hash + 1);
        spec.resize(hash);
    }
    failure.name = spec;
    return failure;
}

const Failure &failure()
{
    // FAKE_FAIL is parsed once, on first use. Each driver run is a new process, so each run reads
    // its own value.
    static const Failure parsed = parseFailure();
    return parsed;
}

std::map<std::string, int> &callCounts()
{
    static std::map<std::string, int> counts;
    return counts;
}

// Records the call and tells whether it is the one to fail.
bool call(const std::string &name, const char *format = nullptr, ...) __attribute__((format(printf, 2, 3)));
bool call(const std::string &name, const char *format, ...)
{
    // vsnprintf cuts a detail longer than 159 characters.
    char detail[160] = "";
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        vsnprintf(detail, sizeof detail, format, args);
        va_end(args);
    }
    // The line is written with write() at once, unbuffered, so it is on disk even if the driver
    // ends with _exit.
    std::string line = name + (detail[0] != '\0' ? std::string(" ") + detail : std::string()) + "\n";
    if (const char *fd = getenv("FAKE_LOG_FD")) {
        (void)!write(atoi(fd), line.data(), line.size());
    }
    // Counting is per exact name, including the "handle" and "record differs" lines.
    // "RMAN_register" and each "RMAN_register:NAME" are separate counters.
    int n = ++callCounts()[name];
    return name == failure().name && n == failure().nth;
}

const kv::test::DriverRecords &table()
{
    static const kv::test::DriverRecords records = kv::test::driverRecords(FRAME_WIDTH, FRAME_HEIGHT);
    return records;
}

// Adds a line when a record the driver handed over is not the table's.
void checkRecord(const char *function, const char *record, const std::string &difference)
{
    if (!difference.empty()) {
        call(std::string("record differs: ") + function + " " + record, "%s", difference.c_str());
    }
}

template <typename Record>
void checkRecord(const char *function, const char *record, const Record *got, const Record &expected)
{
    // An empty difference means the records match. A null pointer is reported as "null".
    checkRecord(function, record, got == nullptr ? "null" : kv::test::recordDifference(*got, expected));
}

// An extended record handed over as its base record: compared whole when its size says it is one.
template <typename Extended, typename Base>
void checkExtendedRecord(const char *function, const char *record, const Base *got, const Extended &expected)
{
    // A record whose size field does not match is reported only by that size, and its fields are
    // not read as the extended type.
    if (got != nullptr && got->size != (XDAS_Int32)sizeof(Extended)) {
        checkRecord(function, record, "size " + std::to_string(got->size));
        return;
    }
    checkRecord(function, record, reinterpret_cast<const Extended *>(got), expected);
}

// The frame buffers, in the order of their allocation.
XDAS_Int8 *inputBuffer = nullptr;
// The first CMEM_alloc fills inputBuffer and the second fills outputBuffer.
XDAS_Int8 *outputBuffer = nullptr;

// The output arguments as the previous VIDENC1_process left them.
VIDENC1_OutArgs lastOutArgs;

int statusOr(int fallback)
{
    // STATUS from FAKE_FAIL replaces each call's default failure value.
    return failure().hasStatus ? failure().status : fallback;
}

// These addresses only serve as identities: RMAN_register checks that each registration record
// carries them.
Bool fakeAlloc(IALG_MemRec *, Int) { return TRUE; }
void fakeFree(IALG_MemRec *, Int) {}

// Distinct handle values whose low 32 bits the driver prints.
VISA_Handle newHandle()
{
    // Handles start at 0x11000 (the engine), then 0x12000 and 0x13000 for the JPEG instances and
    // 0x14000 and 0x15000 for H.264, the values driver_test expects.
    static uintptr_t next = 0x10000;
    next += 0x1000;
    return (VISA_Handle)next;
}

unsigned handleId(VISA_Handle handle)
{
    // Only the low 32 bits are kept for %x.
    return (unsigned)(uintptr_t)handle;
}

// Counts every VIDENC1_process call in the run, failed ones included.
int frameIndex = 0;

String vicp2Name(void) { return "VICP2"; }
String edma3chanName(void) { return "EDMA3CHAN"; }
String hdvicpName(void) { return "HDVICP"; }
String addrspaceName(void) { return "ADDRSPACE"; }

} // namespace

// Only getProtocolName is filled in. The fake's RMAN functions call nothing else.
IRESMAN_Fxns IRESMAN_VICP2 = {vicp2Name, nullptr, nullptr, nullptr, nullptr, nullptr};
IRESMAN_Fxns IRESMAN_EDMA3CHAN = {edma3chanName, nullptr, nullptr, nullptr, nullptr, nullptr};
IRESMAN_Fxns IRESMAN_HDVICP = {hdvicpName, nullptr, nullptr, nullptr, nullptr, nullptr};
IRESMAN_Fxns IRESMAN_ADDRSPACE = {addrspaceName, nullptr, nullptr, nullptr, nullptr, nullptr};
// Carries fakeAlloc and fakeFree, which RMAN_register requires in each registration record.
RMAN_Params RMAN_PARAMS = {11, fakeAlloc, fakeFree, nullptr, 0};

void CERuntime_init(void)
{
    call("CERuntime_init");
}

IRES_Status RMAN_init(void)
{
    return call("RMAN_init") ? (IRES_Status)statusOr(IRES_EFAIL) : IRES_OK;
}

IRES_Status RMAN_register(IRESMAN_Fxns *resmanFxns, IRESMAN_Params *initArgs)
{
    // Each registration writes two lines: one with the record's size, and "RMAN_register:NAME",
    // which FAKE_FAIL can target. call runs before the || test, so both lines are always written,
    // and either one failing fails the registration.
    bool fails = call("RMAN_register", "%s size=%d", resmanFxns->getProtocolName(), (int)initArgs->size);
    fails = call(std::string("RMAN_register:") + resmanFxns->getProtocolName()) || fails;
    if (initArgs->allocFxn != fakeAlloc || initArgs->freeFxn != fakeFree) {
        call("RMAN_register: record without the configured functions");
    }
    return fails ? (IRES_Status)statusOr(IRES_EFAIL) : IRES_OK;
}

IRES_Status RMAN_unregister(IRESMAN_Fxns *resmanFxns)
{
    // A failed unregister defaults to IRES_ENOTFOUND.
    return call("RMAN_unregister", "%s", resmanFxns->getProtocolName()) ? (IRES_Status)statusOr(IRES_ENOTFOUND)
                                                                          : IRES_OK;
}

IRES_Status RMAN_exit(void)
{
    return call("RMAN_exit") ? (IRES_Status)statusOr(IRES_EFAIL) : IRES_OK;
}

int CMEM_init(void)
{
    // Failures of the CMEM functions return -1.
    return call("CMEM_init") ? -1 : 0;
}

int CMEM_exit(void)
{
    return call("CMEM_exit") ? -1 : 0;
}

void *CMEM_alloc(size_t size, CMEM_AllocParams *params)
{
    bool fails = call("CMEM_alloc", "%zu type=0x%x flags=%d align=%u", size, (unsigned)params->type,
                      (int)params->flags, (unsigned)params->alignment);
    // The record is checked even on the failing call, so its difference lines appear either way.
    checkRecord("CMEM_alloc", "params", params, table().buffers);
    const bool forInput = inputBuffer == nullptr;
    // The first allocation is compared with the input size and the second with the output size.
    const size_t expectedSize = (size_t)(forInput ? table().inputBytes : table().outputBytes);
    if (size != expectedSize) {
        checkRecord("CMEM_alloc", forInput ? "input size" : "output size", std::to_string(size));
    }
    if (fails) {
        return nullptr;
    }
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects. For
    // example, 1000 bytes at alignment 256 becomes 1024.
    void *buffer =
        aligned_alloc(params->alignment, (size + params->alignment - 1) / params->alignment * params->alignment);
    (forInput ? inputBuffer : outputBuffer) = (XDAS_Int8 *)buffer;
    return buffer;
}

int CMEM_free(void *ptr, CMEM_AllocParams *params)
{
    bool fails = call("CMEM_free", "type=0x%x", (unsigned)params->type);
    // The memory is freed even when the call reports failure.
    free(ptr);
    return fails ? -1 : 0;
}

Engine_Handle Engine_open(const char *name, Engine_Attrs *attrs, Engine_Error *ec)
{
    // On failure the error code gets STATUS, or Engine_EEXIST by default, and no handle is
    // returned.
    if (call("Engine_open", "%s attrs=%s", name, attrs == nullptr ? "null" : "set")) {
        *ec = (Engine_Error)statusOr(Engine_EEXIST);
        return nullptr;
    }
    *ec = Engine_EOK;
    return (Engine_Handle)newHandle();
}

void Engine_close(Engine_Handle engine)
{
    call("Engine_close", "0x%x", handleId((VISA_Handle)engine));
}

IMGENC1_Handle IMGENC1_create(Engine_Handle, const char *name, IMGENC1_Params *params)
{
    bool fails = call("IMGENC1_create", "%s size=%d max=%dx%d", name, (int)params->size, (int)params->maxWidth,
                      (int)params->maxHeight);
    checkRecord("IMGENC1_create", "params", params, table().jpegCreate);
    if (fails) {
        return nullptr;
    }
    VISA_Handle handle = newHandle();
    // Every successful create writes a "handle" line, which the tests use to place each handle in
    // the call order.
    call("handle", "0x%x", handleId(handle));
    return handle;
}

XDAS_Int32 IMGENC1_control(IMGENC1_Handle handle, IMGENC1_Cmd id, IMGENC1_DynamicParams *params,
                           IMGENC1_Status *status)
{
    bool fails = call("IMGENC1_control", "0x%x cmd=%u size=%d input=%dx%d capture=%d status=%d", handleId(handle), id,
                      (int)params->size, (int)params->inputWidth, (int)params->inputHeight,
                      (int)params->captureWidth, (int)status->size);
    checkRecord("IMGENC1_control", "params", params, table().jpegDynamic);
    checkRecord("IMGENC1_control", "status", status, table().jpegStatus);
    if (fails) {
        // The control failure sets extendedError and returns STATUS, or -1 by default.
        status->extendedError = 0x8000;
        return statusOr(-1);
    }
    return 0;
}

void IMGENC1_delete(IMGENC1_Handle handle)
{
    call("IMGENC1_delete", "0x%x", handleId(handle));
}

VIDENC1_Handle VIDENC1_create(Engine_Handle, const char *name, VIDENC1_Params *params)
{
    bool fails = call("VIDENC1_create", "%s size=%d max=%dx%d", name, (int)params->size, (int)params->maxWidth,
                      (int)params->maxHeight);
    // The H.264 parameters arrive as the base record. They are compared with the table's extended
    // record only when size matches it.
    checkExtendedRecord("VIDENC1_create", "params", params, table().h264Create);
    if (fails) {
        return nullptr;
    }
    VISA_Handle handle = newHandle();
    call("handle", "0x%x", handleId(handle));
    return handle;
}

XDAS_Int32 VIDENC1_control(VIDENC1_Handle handle, VIDENC1_Cmd id, VIDENC1_DynamicParams *params,
                           VIDENC1_Status *status)
{
    bool fails = call("VIDENC1_control", "0x%x cmd=%u size=%d input=%dx%d capture=%d status=%d", handleId(handle), id,
                      (int)params->size, (int)params->inputWidth, (int)params->inputHeight,
                      (int)params->captureWidth, (int)status->size);
    checkExtendedRecord("VIDENC1_control", "params", params, table().h264Dynamic);
    checkRecord("VIDENC1_control", "status", status, table().h264Status);
    if (fails) {
        status->extendedError = (XDAS_Int32)0xC000;
        return statusOr(-1);
    }
    status->extendedError = 0x4000;
    return 0;
}

// FNV-1a over the whole frame the descriptor gives: the luma plane and the chroma plane behind it.
static unsigned frameHash(const IVIDEO1_BufDescIn *inBufs)
{
    uint32_t hash = 2166136261u;
    // Both planes are hashed over the bufSize in their descriptors, so the hash covers exactly
    // what the driver claims to hand over.
    for (int plane = 0; plane < 2; plane++) {
        const unsigned char *bytes = (const unsigned char *)inBufs->bufDesc[plane].buf;
        for (XDAS_Int32 k = 0; k < inBufs->bufDesc[plane].bufSize; k++) {
            hash = (hash ^ bytes[k]) * 16777619u;
        }
    }
    return hash;
}

// Each frame's output is 100 + its index bytes of the frame's first luma byte; frame 0 is an IDR
// picture, the rest P pictures, unless FAKE_FRAME_TYPE names another type for every frame.
XDAS_Int32 VIDENC1_process(VIDENC1_Handle handle, IVIDEO1_BufDescIn *inBufs, XDM_BufDesc *outBufs,
                           VIDENC1_InArgs *inArgs, VIDENC1_OutArgs *outArgs)
{
    int frame = frameIndex++;
    // bufSizes[0] is read only when the descriptor has a size array with at least one entry.
    // Otherwise the bound prints as -1.
    const bool bounded = outBufs->numBufs >= 1 && outBufs->bufSizes != nullptr;
    bool fails = call("VIDENC1_process", "0x%x frame=%d hash=%08x input=%d bound=%d", handleId(handle), frame,
                      frameHash(inBufs), (int)inArgs->inputID, bounded ? (int)outBufs->bufSizes[0] : -1);
    // The expected descriptor is built from the address of the input buffer, because buffer
    // pointers are part of the record.
    const IVIDEO1_BufDescIn placed = table().inputAt(inputBuffer);
    checkRecord("VIDENC1_process", "inBufs", inBufs, placed);
    if (outBufs->numBufs != 1) {
        checkRecord("VIDENC1_process", "outBufs", "numBufs " + std::to_string(outBufs->numBufs));
    }
    if (outBufs->bufs == nullptr || outBufs->bufs[0] != outputBuffer) {
        checkRecord("VIDENC1_process", "outBufs", "bufs[0] is not the output buffer");
    }
    if (!bounded || outBufs->bufSizes[0] != table().outputBytes) {
        checkRecord("VIDENC1_process", "outBufs", "bufSizes[0] is not the output buffer's size");
    }
    checkRecord("VIDENC1_process", "inArgs", inArgs, table().inArgs);
    // From frame 1 on, outArgs must match what the previous call left in them, so a driver that
    // cleared them between frames would add a difference line.
    checkRecord("VIDENC1_process", "outArgs", outArgs, frame == 0 ? table().firstOutArgs : lastOutArgs);
    if (fails) {
        outArgs->extendedError = (XDAS_Int32)0x8000;
        return statusOr(-1);
    }
    // For example, frame 2 writes 102 bytes, each equal to its first luma byte.
    XDAS_Int32 bytes = 100 + frame;
    memset(outBufs->bufs[0], inBufs->bufDesc[0].buf[0], (size_t)bytes);
    outArgs->bytesGenerated = bytes;
    const char *type = getenv("FAKE_FRAME_TYPE");
    // FAKE_FRAME_TYPE, when set, applies to every frame, frame 0 included.
    outArgs->encodedFrameType = type != nullptr ? atoi(type) : (frame == 0 ? IVIDEO_IDR_FRAME : IVIDEO_P_FRAME);
    lastOutArgs = *outArgs;
    return 0;
}

void VIDENC1_delete(VIDENC1_Handle handle)
{
    // Only records the delete. Handles own no memory here.
    call("VIDENC1_delete", "0x%x", handleId(handle));
}
