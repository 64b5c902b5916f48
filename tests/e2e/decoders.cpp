/*
 * Binds each decoder's name to an availability check and a command that turns an Annex B file into
 * raw pictures, and builds the x264 reference command from the clip's geometry.
 */
#include "decoders.h"

#include <vector>

#include "external_tools.h"
#include "ffmpeg_decode.h"

namespace {

bool always() { return true; }

ProcessResult decodeWithFfmpeg(const std::string &stream, const std::string &pictures)
{
    return ffmpegDecode(stream, pictures, "yuv420p");
}

ProcessResult decodeWithOpenH264(const std::string &stream, const std::string &pictures)
{
    return runTool({OPENH264_DECODE_PROGRAM, stream, pictures});
}

// gst-inspect-1.0 --exists exits with 0 only when openh264dec is found, so GStreamer cases skip
// rather than fail without it.
bool gstreamerHasOpenH264() { return runTool({"gst-inspect-1.0", "--exists", "openh264dec"}).status == 0; }

ProcessResult decodeWithGStreamer(const std::string &stream, const std::string &pictures)
{
    // h264parse frames the Annex B bytes for openh264dec, and the caps filter makes the file hold
    // planar I420 pictures.
    return runTool({"gst-launch-1.0", "-q", "filesrc", "location=" + stream, "!", "h264parse", "!", "openh264dec",
                    "!", "video/x-raw,format=I420", "!", "filesink", "location=" + pictures});
}

} // namespace

const Decoder kFfmpegDecoder = {"ffmpeg", always, decodeWithFfmpeg};
const Decoder kOpenH264Decoder = {"openh264", always, decodeWithOpenH264};
const Decoder kGStreamerDecoder = {"gstreamer", gstreamerHasOpenH264, decodeWithGStreamer};

ProcessResult encodeWithX264(const std::string &nv12, const Geometry &geometry, const std::string &stream)
{
    std::vector<std::string> command = {
        "x264", "--quiet", "--profile", "baseline", "--preset", "veryfast", "--tune", "zerolatency", "--qp", "27",
        "--ipratio", "1.0", "--keyint", "30", "--min-keyint", "30", "--no-scenecut", "--bframes", "0", "--threads",
        "1", "--fps", "30", "--input-csp", "nv12", "--input-res",
        std::to_string(geometry.width) + "x" + std::to_string(geometry.height), "-o", stream, nv12};
#ifdef KV_REFERENCE_WITHOUT_SIMD
    // The programs under test run libx264's C paths (the emulated board has no SIMD), and those decide
    // differently from the host's SIMD paths: the reference runs the same C paths.
    command.insert(command.begin() + 1, "--no-asm");
#endif
    return runTool(command);
}
