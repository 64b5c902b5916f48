/*
 * Counts three libx264 calls and makes them fail on demand by standing in for them at link time:
 * the linker sends each call to a __wrap_ function, which counts it and then either returns
 * libx264's failure value or forwards to the matching __real_ function. An X264Failure sets the
 * failing flag for its kind of call when it is constructed and clears it when it is destroyed, so
 * the failure lasts for its scope. x264Calls reads the count. Counts and flags are std::atomic, so
 * a wrap can update them from any thread without a data race.
 */
#include "x264_faults.h"

#include <atomic>
#include <cstdint>

#include <x264.h>

// The link option names the versioned symbol from the build number CMake read in the header.
static_assert(X264_BUILD == KV_X264_WRAPPED_BUILD, "the wrapped open is not the one x264.h declares");

#define KV_PASTE(a, b) a##b
// The extra level of macro expands X264_BUILD to its number before ## pastes it. Pasting directly
// would give a name that ends in the literal text X264_BUILD.
#define KV_PASTE_EXPANDED(a, b) KV_PASTE(a, b)
#define KV_WRAP_OPEN KV_PASTE_EXPANDED(__wrap_x264_encoder_open_, X264_BUILD)
#define KV_REAL_OPEN KV_PASTE_EXPANDED(__real_x264_encoder_open_, X264_BUILD)

extern "C" {
// The linker's --wrap resolves these names: a call to the plain name reaches the __wrap_ function,
// and __real_ reaches libx264's own function.
x264_t *KV_REAL_OPEN(x264_param_t *param);
int __real_x264_encoder_encode(x264_t *encoder, x264_nal_t **nals, int *count, x264_picture_t *in,
                               x264_picture_t *out);
int __real_x264_encoder_headers(x264_t *encoder, x264_nal_t **nals, int *count);

x264_t *KV_WRAP_OPEN(x264_param_t *param);
int __wrap_x264_encoder_encode(x264_t *encoder, x264_nal_t **nals, int *count, x264_picture_t *in,
                               x264_picture_t *out);
int __wrap_x264_encoder_headers(x264_t *encoder, x264_nal_t **nals, int *count);
}

namespace h264test {
namespace {

constexpr int kCalls = 3;
// Both arrays are indexed by X264Call's value and zero-initialised as statics, so every count
// starts at 0 and no call fails until an X264Failure exists.
std::atomic<int> calls[kCalls];
std::atomic<bool> failing[kCalls];

int indexOf(X264Call call)
{
    // kOpen, kEncode and kHeaders become 0, 1 and 2. A new enumerator needs kCalls raised to
    // match.
    return static_cast<int>(call);
}

// Counts the call; true when it is to fail.
bool fails(X264Call call)
{
    // The call is counted before the flag is read, so a call made to fail still counts.
    calls[indexOf(call)].fetch_add(1);
    return failing[indexOf(call)].load();
}

} // namespace

int x264Calls(X264Call call)
{
    return calls[indexOf(call)].load();
}

X264Failure::X264Failure(X264Call call) : call_(call)
{
    // There is one flag per kind of call, not a count. With two objects for the same call, the
    // first one destroyed ends the failure.
    failing[indexOf(call_)].store(true);
}

X264Failure::~X264Failure()
{
    failing[indexOf(call_)].store(false);
}

} // namespace h264test

using h264test::X264Call;

x264_t *KV_WRAP_OPEN(x264_param_t *param)
{
    // A failed open is reported as a null encoder, which is how libx264 reports it.
    return h264test::fails(X264Call::kOpen) ? nullptr : KV_REAL_OPEN(param);
}

int __wrap_x264_encoder_encode(x264_t *encoder, x264_nal_t **nals, int *count, x264_picture_t *in,
                               x264_picture_t *out)
{
    return h264test::fails(X264Call::kEncode) ? -1 : __real_x264_encoder_encode(encoder, nals, count, in, out);
}

int __wrap_x264_encoder_headers(x264_t *encoder, x264_nal_t **nals, int *count)
{
    return h264test::fails(X264Call::kHeaders) ? -1 : __real_x264_encoder_headers(encoder, nals, count);
}
