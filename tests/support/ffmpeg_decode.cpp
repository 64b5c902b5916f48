/*
 * Runs ffmpeg single-threaded with its strictest error detection, so decoding stops at the first
 * fault in the stream, and writes raw pictures. decodeStream does this for a stream in memory,
 * through a scratch directory.
 */
#include "ffmpeg_decode.h"

#include "external_tools.h"

ProcessResult ffmpegDecode(const std::string &stream, const std::string &pictures, const std::string &pixelFormat)
{
    return runTool({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-err_detect",
                    "+crccheck+bitstream+buffer+explode", "-xerror", "-i", stream, "-fps_mode", "passthrough", "-f",
                    "rawvideo", "-pix_fmt", pixelFormat, "-y", pictures});
}

DecodedStream decodeStream(const std::vector<std::uint8_t> &stream)
{
    TempDir dir;
    spit(dir.path("stream.264"), std::string(stream.begin(), stream.end()));
    const ProcessResult run = ffmpegDecode(dir.path("stream.264"), dir.path("pictures.nv12"), "nv12");
    // The pictures file is read whatever the status, so pictures decoded before a fault are still
    // returned.
    const std::string pictures = slurp(dir.path("pictures.nv12"));
    return DecodedStream{run.status, run.err + run.out, std::vector<std::uint8_t>(pictures.begin(), pictures.end())};
}
