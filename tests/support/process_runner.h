// Runs a program as a user would: arguments, environment changes, captured standard output and error,
// exit status.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1; // exit status, or 128 + signal
};

struct ProcessOptions {
    std::map<std::string, std::optional<std::string>> env; // nullopt removes the variable
    std::optional<uid_t> user;                             // run as this user and group, without others (needs root)
    std::string cwd;
    unsigned limitSeconds = 0; // a bound against hanging: SIGALRM ends the program after that long (0: none)
};

// Starts the program and returns its process id; standard output and error go to the given files.
pid_t startProcess(const std::vector<std::string> &argv, const ProcessOptions &options, const std::string &outPath,
                   const std::string &errPath);
int waitProcess(pid_t pid);

ProcessResult runProcess(const std::vector<std::string> &argv, const ProcessOptions &options = {});

std::string slurp(const std::string &path);
void spit(const std::string &path, const std::string &bytes);

// A scratch directory removed with the object; world-writable so another user's run can write in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &path() const { return dir_; }

private:
    std::string dir_;
};
