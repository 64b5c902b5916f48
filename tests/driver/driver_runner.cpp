/*
 * Runs the driver's entry point in a forked child, so its exit() and its output never reach the
 * test process. The child sends standard output to a console file, passes the descriptor of a
 * calls file to the fake through FAKE_LOG_FD, applies the extra environment and calls
 * tarnwick_main. The parent waits for the child, then reads both files back into a DriverRun.
 */
#include "driver_runner.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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
    TempDir capture;
    const std::string consolePath = capture.path("console");
    const std::string callsPath = capture.path("calls");

    // Without this flush, output still buffered in the parent would be copied into the child and
    // written a second time.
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
        // This is set before the caller's variables, so an env entry for FAKE_LOG_FD would replace
        // it.
        setenv("FAKE_LOG_FD", std::to_string(calls).c_str(), 1);
        for (const auto &[name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char *> argv;
        for (const auto &arg : args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        argv.push_back(nullptr);
        // exit rather than _exit, so stdio buffers are flushed into the console file before the
        // child ends.
        exit(tarnwick_main((int)args.size(), argv.data()));
    }

    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    DriverRun run;
    // A child killed by a signal reports 128 plus the signal number, the shell's convention.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.console = slurp(consolePath);
    // getline drops each newline, so a final newline adds no empty last line.
    run.calls = linesOf(slurp(callsPath));
    return run;
}
