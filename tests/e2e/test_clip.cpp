#include "test_clip.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "external_tools.h"

const std::string &testClip(const Geometry &geometry)
{
    static std::unique_ptr<TempDir> dir;
    static std::map<std::pair<int, int>, std::string> clips;
    const auto key = std::make_pair(geometry.width, geometry.height);
    auto known = clips.find(key);
    if (known != clips.end()) {
        return known->second;
    }
    if (!dir) {
        dir = std::make_unique<TempDir>();
    }
    const std::string size = std::to_string(geometry.width) + "x" + std::to_string(geometry.height);
    const std::string path = dir->path("testsrc2-" + size + ".nv12");
    ProcessResult made = runTool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc2=size=" + size + ":rate=30", "-frames:v", std::to_string(kClipFrames),
                                  "-pix_fmt", "nv12", "-f", "rawvideo", "-y", path});
    if (made.status != 0 || fileSize(path) != geometry.frameBytes() * kClipFrames) {
        throw std::runtime_error("ffmpeg cannot make the test clip " + path + ": " + made.err);
    }
    return clips.emplace(key, path).first->second;
}
