// The source clip of the encode tests, ffmpeg's moving testsrc2 pattern as raw NV12 frames, and each
// program's run on the clip of its geometry. Both are made once: by the ctest fixture e2e_clips for
// every test process of a run, in the directory that KV_E2E_CLIPS names; without that variable, on
// first use and for the rest of the test binary's run.
#pragma once

#include <string>

#include "encode_run.h"

constexpr int kClipFrames = 31;

// Path of a clip of `kClipFrames` frames of the geometry. Throws when ffmpeg cannot make it, or when
// the fixture did not.
const std::string &testClip(const Geometry &geometry);

// The program run as a user runs it on the clip of its geometry, encoding every frame of it, side by
// side with a second run of the same program on the same clip (its twin).
struct ClipRun {
    ProcessResult process; // its console and exit status
    std::string stream;    // the path of its output
    int twinStatus = -1;
    std::string twinStream;
};
const ClipRun &clipRun(const Program &program);

// The fixture's work: the clips of both programs and their runs on them, every run side by side, into dir.
// Throws when a clip cannot be made; what a program does is for the tests to judge.
void makeClipsAndRuns(const std::string &dir);
