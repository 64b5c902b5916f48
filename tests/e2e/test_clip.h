// The source clip of the encode tests: ffmpeg's moving testsrc2 pattern as raw NV12 frames.
#pragma once

#include <string>

#include "raw_frames.h"

constexpr int kClipFrames = 31;

// Path of a clip of `kClipFrames` frames of the geometry, generated on first use and kept for the rest
// of the test binary's run. Throws when ffmpeg cannot make it.
const std::string &testClip(const Geometry &geometry);
