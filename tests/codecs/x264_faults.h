// libx264's calls as the codec makes them in this test program, wrapped at link time (--wrap of
// x264_encoder_open_<X264_BUILD>, x264_encoder_encode and x264_encoder_headers): counted, and made
// to fail on demand the way libx264 reports a failure.
#pragma once

namespace h264test {

enum class X264Call { kOpen, kEncode, kHeaders };

// Calls of that kind that went through the wrap since the program started.
int x264Calls(X264Call call);

// Every call of that kind fails while the object lives: the open gives no encoder, encode and
// headers return -1. libx264 itself is not called then.
class X264Failure {
public:
    explicit X264Failure(X264Call call);
    ~X264Failure();
    X264Failure(const X264Failure &) = delete;
    X264Failure &operator=(const X264Failure &) = delete;

private:
    X264Call call_;
};

} // namespace h264test
