// Runs the driver's main in a child process against the recording fake, capturing what it printed,
// the platform calls it made and its exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

struct DriverRun {
    std::string console;            // standard output
    std::vector<std::string> calls; // one line per platform call, in order
    int status = -1;                // exit status
};

DriverRun runDriver(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {});

// A scratch directory removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);
