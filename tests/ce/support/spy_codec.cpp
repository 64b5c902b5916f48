/*
 * Builds spy codec tables by copying the real jpegenc and mpeg4enc function tables, then swaps
 * some entries for wrappers: activate, deactivate, init, control, process and the resource
 * switches. Each wrapper logs to one file-static SpySettings and then forwards to the real table.
 * The engine "spy" points at these tables, so any instance opened through it runs through the
 * wrappers. resetSpies must run before the engine table is used, because the spy tables stay zero
 * until it copies the real ones in.
 */
#include "spy_codec.h"

#include <sched.h>

#include "ce_runtime.h"
#include "ijpegenc.h"
#include "imp4venc.h"

namespace kv::test {

namespace {

// This is the one state every wrapper reads, and spies() hands out a reference to it.
SpySettings settings;

// These stay zero-initialised until resetSpies fills them.
IIMGENC1_Fxns imageSpy;
IVIDENC1_Fxns videoSpy;
IRES_Fxns imageResourceSpy;
IRES_Fxns videoResourceSpy;

// Widens the time a caller spends inside a call, so that two unlocked callers would meet.
constexpr int yieldsInsideCall = 50;

void log(std::string event)
{
    // Nothing is logged while a marker is set, so the call-counting path touches only the shared
    // atomics.
    if (settings.marker == nullptr) {
        settings.events.push_back(std::move(event));
    }
}

std::string groupState()
{
    if (settings.groupProbe == nullptr) {
        return "";
    }
    // A pend with 0 that returns Sem_EOK means no one held scratch group 1. The lock is posted
    // straight back, so the probe leaves the lock as it found it.
    if (SemMP_pend(settings.groupProbe, 0) == Sem_EOK) {
        SemMP_post(settings.groupProbe);
        return " (group free)";
    }
    return " (group held)";
}

template <typename Call>
XDAS_Int32 codecCall(const char *name, Call &&call)
{
    log(name + groupState());
    InCallMarker *marker = settings.marker;
    if (marker != nullptr) {
        // On failure, compare_exchange_weak reloads most. The loop therefore ends once the
        // recorded peak is at least now. For example, a second caller entering makes now 2, which
        // lifts a peak of 1 to 2.
        int now = ++marker->inside;
        int most = marker->mostInside.load();
        while (now > most && !marker->mostInside.compare_exchange_weak(most, now)) {
        }
        // The yields keep this caller counted as inside long enough for an unserialised second
        // caller to overlap it.
        for (int i = 0; i < yieldsInsideCall; i++) {
            sched_yield();
        }
        // The count drops before the real codec runs, so only the yield window is measured.
        --marker->inside;
        ++marker->calls;
    }
    XDAS_Int32 result = call();
    // The real call always runs, and a set result only replaces what it returned.
    return settings.result ? *settings.result : result;
}

const IALG_Fxns &realAlg(IALG_Handle handle)
{
    // Any handle whose table is not the image spy's is treated as the video codec.
    return handle->fxns == &imageSpy.ialg ? JPEGENC_KV_IJPEGENC.ialg : MP4VENC_KV_IMP4VENC.ialg;
}

void algActivate(IALG_Handle handle)
{
    log("alg on");
    // A real table may leave this entry null, so the call is skipped then.
    if (realAlg(handle).algActivate != nullptr) {
        realAlg(handle).algActivate(handle);
    }
}

void algDeactivate(IALG_Handle handle)
{
    log("alg off");
    if (realAlg(handle).algDeactivate != nullptr) {
        realAlg(handle).algDeactivate(handle);
    }
}

Int imageAlgInit(IALG_Handle handle, const IALG_MemRec *memTab, IALG_Handle parent, const IALG_Params *params)
{
    // With refuseInit set, IALG_EFAIL comes back and the real algInit is never reached.
    return settings.refuseInit ? IALG_EFAIL : JPEGENC_KV_IJPEGENC.ialg.algInit(handle, memTab, parent, params);
}

Int videoAlgInit(IALG_Handle handle, const IALG_MemRec *memTab, IALG_Handle parent, const IALG_Params *params)
{
    return settings.refuseInit ? IALG_EFAIL : MP4VENC_KV_IMP4VENC.ialg.algInit(handle, memTab, parent, params);
}

IRES_Status activateAll(IALG_Handle handle, IRES_Fxns &real)
{
    log("resources on");
    // The real table is passed in, so the wrapper forwards to the real table and not back to the
    // spy that called it.
    return real.activateAllResources(handle);
}

IRES_Status deactivateAll(IALG_Handle handle, IRES_Fxns &real)
{
    log("resources off");
    return real.deactivateAllResources(handle);
}

// Only these three entries are replaced; the other IALG entries keep the real functions copied in
// by resetSpies.
void spyOnAlg(IALG_Fxns *spy, Int (*init)(IALG_Handle, const IALG_MemRec *, IALG_Handle, const IALG_Params *))
{
    spy->algActivate = algActivate;
    spy->algDeactivate = algDeactivate;
    spy->algInit = init;
}

// The all-null entry ends the list of algorithms.
Engine_AlgDesc spyAlgs[] = {
    {const_cast<String>("spyjpeg"), 0, &imageSpy.ialg, nullptr, imageTypes, 1, 1, 0, &imageResourceSpy, nullptr},
    {const_cast<String>("spympeg4"), 0, &videoSpy.ialg, nullptr, videoTypes, 1, 1, 0, &videoResourceSpy, nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
};

Engine_Desc spyEngines[] = {
    {const_cast<String>("spy"), spyAlgs, nullptr, nullptr, 2},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

} // namespace

SpySettings &spies()
{
    return settings;
}

void resetSpies()
{
    // Clearing settings first drops old events, overrides, the probe and the marker left by an
    // earlier test.
    settings = SpySettings{};

    // The whole real table is copied, so entries that are not overridden stay real. The lambdas
    // capture nothing, so they convert to plain function pointers.
    imageSpy = JPEGENC_KV_IJPEGENC;
    spyOnAlg(&imageSpy.ialg, imageAlgInit);
    imageSpy.control = [](IIMGENC1_Handle handle, IIMGENC1_Cmd id, IIMGENC1_DynamicParams *params,
                          IIMGENC1_Status *status) {
        // The forward goes to the real table and not to imageSpy, which would call this wrapper
        // again.
        return codecCall("control", [&] { return JPEGENC_KV_IJPEGENC.control(handle, id, params, status); });
    };
    imageSpy.process = [](IIMGENC1_Handle handle, XDM1_BufDesc *inBufs, XDM1_BufDesc *outBufs,
                          IIMGENC1_InArgs *inArgs, IIMGENC1_OutArgs *outArgs) {
        return codecCall("process",
                         [&] { return JPEGENC_KV_IJPEGENC.process(handle, inBufs, outBufs, inArgs, outArgs); });
    };
    // Only the two all-resource switches are wrapped; the rest of the resource table is the real
    // one.
    imageResourceSpy = JPEGENC_KV_IRES;
    imageResourceSpy.activateAllResources = [](IALG_Handle handle) { return activateAll(handle, JPEGENC_KV_IRES); };
    imageResourceSpy.deactivateAllResources = [](IALG_Handle handle) {
        return deactivateAll(handle, JPEGENC_KV_IRES);
    };

    videoSpy = MP4VENC_KV_IMP4VENC;
    spyOnAlg(&videoSpy.ialg, videoAlgInit);
    videoSpy.control = [](IVIDENC1_Handle handle, IVIDENC1_Cmd id, IVIDENC1_DynamicParams *params,
                          IVIDENC1_Status *status) {
        // The video control path works like the image one, forwarding to the real mpeg4enc
        // control.
        return codecCall("control", [&] { return MP4VENC_KV_IMP4VENC.control(handle, id, params, status); });
    };
    videoSpy.process = [](IVIDENC1_Handle handle, IVIDEO1_BufDescIn *inBufs, XDM_BufDesc *outBufs,
                          IVIDENC1_InArgs *inArgs, IVIDENC1_OutArgs *outArgs) {
        return codecCall("process",
                         [&] { return MP4VENC_KV_IMP4VENC.process(handle, inBufs, outBufs, inArgs, outArgs); });
    };
    videoResourceSpy = MP4VENC_KV_IRES;
    videoResourceSpy.activateAllResources = [](IALG_Handle handle) { return activateAll(handle, MP4VENC_KV_IRES); };
    videoResourceSpy.deactivateAllResources = [](IALG_Handle handle) {
        return deactivateAll(handle, MP4VENC_KV_IRES);
    };
}

Engine_Desc *spyEngineTable()
{
    // The table returned is file-static, so it lives for the whole run and can be installed with
    // ScopedEngineTable.
    return spyEngines;
}

} // namespace kv::test
