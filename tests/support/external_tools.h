// Programs of the host that the encode tests use as independent references (ffmpeg, x264, GStreamer).
#pragma once

#include <string>
#include <vector>

#include "process_runner.h"

// The full path of a program found on PATH, or "" when there is none.
std::string findTool(const std::string &name);

// Runs a program named as on a command line; a program that is not installed gives status 127.
ProcessResult runTool(std::vector<std::string> argv);
