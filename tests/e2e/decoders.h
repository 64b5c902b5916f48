// Independent H.264 decoders that turn an Annex B file into raw I420 pictures, and x264's own command
// line as the reference encoder.
#pragma once

#include <string>

#include "process_runner.h"
#include "raw_frames.h"

struct Decoder {
    const char *name;
    bool (*available)();
    ProcessResult (*decode)(const std::string &stream, const std::string &pictures);
};

extern const Decoder kFfmpegDecoder;
extern const Decoder kOpenH264Decoder;    // our small tool on Debian's libopenh264
extern const Decoder kGStreamerDecoder;   // GStreamer's openh264dec

// Encodes an NV12 file with x264's command line and the settings the encoder is configured with:
// Baseline, preset veryfast, tune zerolatency, QP 27 for I and P, an IDR every 30 frames, one thread.
ProcessResult encodeWithX264(const std::string &nv12, const Geometry &geometry, const std::string &stream);
