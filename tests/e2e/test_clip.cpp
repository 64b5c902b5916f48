/*
 * Makes and finds the test clips and each program's two runs on them, either once for a ctest run
 * by the fixture or, without it, once per test process. ClipStore decides which: with KV_E2E_CLIPS
 * set it only reads what the fixture wrote, otherwise it makes everything in its own temporary
 * directory when first asked. Both paths share the file names from clipPath and runPath and the
 * start, wait and status-file steps, so files written by makeClipsAndRuns are exactly those that
 * readRun reads back.
 */
#include "test_clip.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "encode_run.h"
#include "external_tools.h"

namespace {

std::string clipPath(const std::string &dir, const Geometry &geometry)
{
    // For 720x480 this is DIR/testsrc2-720x480.nv12.
    return dir + "/testsrc2-" + std::to_string(geometry.width) + "x" + std::to_string(geometry.height) + ".nv12";
}

// A file of the program's clip run or its twin's ("-twin..."): output (".264"), console (".out", ".err")
// and exit status (".status").
std::string runPath(const std::string &dir, const Program &program, const std::string &what)
{
    // Only the program's file name is used: a program file P gets DIR/P.264, DIR/P-twin.out,
    // DIR/P.status and so on.
    return dir + "/" + std::filesystem::path(program.path).filename().string() + what;
}

bool clipComplete(const std::string &path, const Geometry &geometry)
{
    // A clip is complete only at exactly kClipFrames frames, so a file cut short by a failed
    // ffmpeg counts as missing.
    return fileSize(path) == geometry.frameBytes() * kClipFrames;
}

void makeClip(const std::string &path, const Geometry &geometry)
{
    const std::string size = std::to_string(geometry.width) + "x" + std::to_string(geometry.height);
    // -nostdin keeps ffmpeg from reading the terminal and -y overwrites a clip left by an earlier
    // attempt.
    ProcessResult made = runTool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc2=size=" + size + ":rate=30", "-frames:v", std::to_string(kClipFrames),
                                  "-pix_fmt", "nv12", "-f", "rawvideo", "-y", path});
    if (made.status != 0 || !clipComplete(path, geometry)) {
        throw std::runtime_error("ffmpeg cannot make the test clip " + path + ": " + made.err);
    }
}

// Starts the program on the clip of its geometry, its output and console going to files in dir whose
// names end in `run` (".264", ".out", ".err"), and the pid of the process returned.
pid_t startRun(const std::string &dir, const Program &program, const std::string &run)
{
    return startProcess({program.path, clipPath(dir, geometryOf(program)), runPath(dir, program, run + ".264"),
                         std::to_string(kClipFrames)},
                        quietEnvironment(), runPath(dir, program, run + ".out"), runPath(dir, program, run + ".err"));
}

// The program's run and its twin, side by side.
struct RunningPair {
    pid_t run;
    pid_t twin;
};

RunningPair startRuns(const std::string &dir, const Program &program)
{
    // Both are started before either is waited on, so the run and its twin encode at the same
    // time.
    return {startRun(dir, program, ""), startRun(dir, program, "-twin")};
}

void finishRuns(const std::string &dir, const Program &program, RunningPair running)
{
    // Each status is written as bare decimal text, which is the only form readStatus accepts.
    spit(runPath(dir, program, ".status"), std::to_string(waitProcess(running.run)));
    spit(runPath(dir, program, "-twin.status"), std::to_string(waitProcess(running.twin)));
}

int readStatus(const std::string &statusPath)
{
    const std::string status = slurp(statusPath);
    size_t digits = 0;
    int value = -1;
    try {
        // stoi throws invalid_argument or out_of_range, both logic_errors; together with the
        // length check below, an empty file, a trailing newline or extra text all count as no
        // status.
        value = std::stoi(status, &digits);
    } catch (const std::logic_error &) {
        digits = 0;
    }
    if (digits == 0 || digits != status.size()) {
        throw std::runtime_error("no exit status in " + statusPath + " (made by the fixture e2e_clips)");
    }
    return value;
}

ClipRun readRun(const std::string &dir, const Program &program)
{
    ClipRun run;
    run.process.status = readStatus(runPath(dir, program, ".status"));
    run.process.out = slurp(runPath(dir, program, ".out"));
    run.process.err = slurp(runPath(dir, program, ".err"));
    run.stream = runPath(dir, program, ".264");
    run.twinStatus = readStatus(runPath(dir, program, "-twin.status"));
    run.twinStream = runPath(dir, program, "-twin.264");
    return run;
}

// Where the clips and runs of this process are: the fixture's directory, or one of the process's own
// where they are made on first use.
class ClipStore {
public:
    ClipStore()
    {
        // An empty value counts as unset.
        const char *shared = std::getenv("KV_E2E_CLIPS");
        if (shared != nullptr && *shared != '\0') {
            dir_ = shared;
        } else {
            own_ = std::make_unique<TempDir>();
            dir_ = own_->path();
        }
    }

    const std::string &clip(const Geometry &geometry)
    {
        const auto key = std::make_pair(geometry.width, geometry.height);
        auto known = clips_.find(key);
        if (known != clips_.end()) {
            return known->second;
        }
        const std::string path = clipPath(dir_, geometry);
        // In its own directory the clip is made on first request; in the fixture's it is only
        // checked, never made.
        if (own_) {
            makeClip(path, geometry);
        } else if (!clipComplete(path, geometry)) {
            throw std::runtime_error("the fixture e2e_clips did not make the test clip " + path);
        }
        return clips_.emplace(key, path).first->second;
    }

    const ClipRun &run(const Program &program)
    {
        auto known = runs_.find(program.path);
        if (known != runs_.end()) {
            return known->second;
        }
        // Asked first so that a missing fixture clip is reported as such, and so that in its own
        // directory the clip exists before the runs start.
        clip(geometryOf(program));
        if (own_) {
            finishRuns(dir_, program, startRuns(dir_, program));
        }
        return runs_.emplace(program.path, readRun(dir_, program)).first->second;
    }

private:
    std::unique_ptr<TempDir> own_;
    std::string dir_;
    std::map<std::pair<int, int>, std::string> clips_;
    std::map<std::string, ClipRun> runs_;
};

ClipStore &store()
{
    static ClipStore clips;
    return clips;
}

} // namespace

const std::string &testClip(const Geometry &geometry)
{
    return store().clip(geometry);
}

const ClipRun &clipRun(const Program &program)
{
    return store().run(program);
}

void makeClipsAndRuns(const std::string &dir)
{
    // The old directory is removed first so no file of an earlier run is read as this run's.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const Program *programs[] = {&kTarnwick, &kTarnwickHd};
    for (const Program *program : programs) {
        makeClip(clipPath(dir, geometryOf(*program)), geometryOf(*program));
    }
    std::vector<RunningPair> running;
    // All clips exist before any run starts, and all runs of both programs start before any is
    // waited on.
    for (const Program *program : programs) {
        running.push_back(startRuns(dir, *program));
    }
    for (size_t i = 0; i < running.size(); i++) {
        finishRuns(dir, *programs[i], running[i]);
    }
}
