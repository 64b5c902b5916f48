// The two programs under test and what every run of them prints.
#pragma once

#include <ostream>
#include <string>

#include "process_runner.h"

struct Program {
    const char *path;
    int width;
    int height;
    size_t frameBytes() const { return (size_t)width * height * 3 / 2; }
};

// Names the program in test output.
void PrintTo(const Program &program, std::ostream *os);

extern const Program kTarnwick;
extern const Program kTarnwickHd;

extern const std::string kBringUpLines; // from the registrations to the engine
extern const std::string kReleaseLine;

// The console up to the end of the H.264 configuration, with the two printed handles checked for form.
::testing::AssertionResult startsWithNormalSetUp(const std::string &console, std::string *rest);

// Starts a run that encodes until killed and waits until its console shows the given text.
pid_t startUntil(const Program &program, const std::string &in, const std::string &out, const std::string &console,
                 const std::string &text, const ProcessOptions &options);
