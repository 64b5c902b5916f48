// Runs the driver's main in a child process against the recording fake, capturing what it printed,
// the platform calls it made and its exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "process_runner.h"

struct DriverRun {
    std::string console;            // standard output
    std::vector<std::string> calls; // one line per platform call, in order
    int status = -1;                // exit status
};

DriverRun runDriver(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {});
