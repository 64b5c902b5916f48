#include "driver_runner.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern "C" int tarnwick_main(int argc, char *argv[]);

namespace {

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

DriverRun runDriver(const std::vector<std::string> &args, const std::map<std::string, std::string> &env)
{
    ScratchDir capture;
    const std::string consolePath = capture.path("console");
    const std::string callsPath = capture.path("calls");

    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        int console = open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int calls = open(callsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (console < 0 || calls < 0 || dup2(console, STDOUT_FILENO) < 0) {
            _exit(99);
        }
        setenv("FAKE_LOG_FD", std::to_string(calls).c_str(), 1);
        for (const auto &[name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char *> argv;
        for (const auto &arg : args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        argv.push_back(nullptr);
        exit(tarnwick_main((int)args.size(), argv.data()));
    }

    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    DriverRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.console = readFile(consolePath);
    run.calls = linesOf(readFile(callsPath));
    return run;
}

ScratchDir::ScratchDir()
{
    char pattern[] = "/tmp/tarnwick-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}
