// ffmpeg as the reference decoder of an H.264 Annex B stream: raw pictures out, the run ended by the
// first fault it finds in the stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "process_runner.h"

// Decodes a stream file into a file of raw pictures of the pixel format ("yuv420p", "nv12"), one for
// every coded picture, lines back to back.
ProcessResult ffmpegDecode(const std::string &stream, const std::string &pictures, const std::string &pixelFormat);

struct DecodedStream {
    int status = -1;                  // ffmpeg's exit status
    std::string errors;               // all that ffmpeg reported (errors only)
    std::vector<std::uint8_t> frames; // NV12 pictures back to back
};

// Decodes a stream held in memory into NV12 pictures.
DecodedStream decodeStream(const std::vector<std::uint8_t> &stream);
