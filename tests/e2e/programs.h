// The two programs under test and what every run of them prints.
#pragma once

#include <ostream>
#include <string>

#include "process_runner.h"

struct Program {
    const char *path;
    int width;
    int height;
    const char *name; // of its test instances: "sd" or "hd"
    size_t frameBytes() const { return (size_t)width * height * 3 / 2; }
};

// Names the program in test output.
void PrintTo(const Program &program, std::ostream *os);

extern const Program kTarnwick;
extern const Program kTarnwickHd;

extern const std::string kBringUpLines; // from the registrations to the engine
extern const std::string kReleaseLine;

// The environment without the runtime's trace and checking variables, so the console holds the
// program's own lines only.
ProcessOptions quietEnvironment();

// Starts a run that encodes until killed (or its input ends) and waits until its console, written to
// the file console, shows text. The process id.
pid_t startUntil(const Program &program, const std::string &in, const std::string &out, const std::string &console,
                 const std::string &text, const ProcessOptions &options = quietEnvironment());

// The console up to the end of the H.264 configuration, with the two printed handles checked for form.
::testing::AssertionResult startsWithNormalSetUp(const std::string &console, std::string *rest);
