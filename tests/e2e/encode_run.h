// One run of a built program as a user runs it, with its console taken apart: the set-up lines, the
// three lines each encoded frame prints, and what follows them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs.h"
#include "raw_frames.h"

struct FrameReport {
    int index;
    long long jpegSize;
    long long size;
    char type;
};

struct EncodeRun {
    ProcessResult process;
    ::testing::AssertionResult setUp = ::testing::AssertionFailure(); // the console began with the set-up
    std::vector<FrameReport> frames;
    std::string afterFrames; // the console behind the last whole frame report
    long long reportedBytes() const;
};

Geometry geometryOf(const Program &program);

// A run's console taken apart.
EncodeRun readEncodeRun(const ProcessResult &process);

EncodeRun runEncode(const Program &program, const std::string &in, const std::string &out, const std::string &count,
                    const ProcessOptions &options = quietEnvironment());
