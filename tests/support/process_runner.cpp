/*
 * Runs a program by fork and execv, with standard output and error sent to files and standard
 * input read from /dev/null, then waits for it and reads the files back. The child sets things up
 * in a fixed order: redirects, environment, working directory, user, alarm, then exec. A failure
 * before exec exits with 126 and a failed exec with 127, which callers see as ordinary exit
 * statuses. runProcess keeps the capture files in a TempDir until they are read.
 */
#include "process_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

pid_t startProcess(const std::vector<std::string> &argv, const ProcessOptions &options, const std::string &outPath,
                   const std::string &errPath)
{
    // Flushing before fork keeps the child from writing out the parent's buffered text a second
    // time.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int null = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || null < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(null, 0) < 0) {
            _exit(126);
        }
        for (const auto &[name, value] : options.env) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            _exit(126);
        }
        // setgroups and setgid must come before setuid, because only root may change them.
        if (options.user &&
            (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0)) {
            _exit(126);
        }
        alarm(options.limitSeconds);
        std::vector<char *> args;
        for (const auto &arg : argv) {
            args.push_back(const_cast<char *>(arg.c_str()));
        }
        args.push_back(nullptr);
        // execv does no PATH search, so argv[0] must already be a path; runTool resolves bare
        // names first.
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int waitProcess(pid_t pid)
{
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    // A program ended by the alarm's SIGALRM reports 128 plus that signal's number.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

ProcessResult runProcess(const std::vector<std::string> &argv, const ProcessOptions &options)
{
    TempDir capture;
    pid_t pid = startProcess(argv, options, capture.path("out"), capture.path("err"));
    ProcessResult result;
    result.status = waitProcess(pid);
    result.out = slurp(capture.path("out"));
    result.err = slurp(capture.path("err"));
    return result;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void spit(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/tarnwick-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = pattern;
    // mkdtemp creates the directory with mode 0700; widening it lets a process running as another
    // user create files there.
    chmod(dir_.c_str(), 0777);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}
