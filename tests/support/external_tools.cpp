/*
 * Finds programs as a shell does, trying each PATH directory in order for an executable file. It
 * runs them through runProcess and reports a missing program as status 127 rather than a failed
 * exec.
 */
#include "external_tools.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

std::string findTool(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

ProcessResult runTool(std::vector<std::string> argv)
{
    if (argv[0].find('/') == std::string::npos) {
        const std::string found = findTool(argv[0]);
        if (found.empty()) {
            ProcessResult missing;
            missing.status = 127;
            missing.err = argv[0] + ": not installed";
            return missing;
        }
        argv[0] = found;
    }
    return runProcess(argv);
}
