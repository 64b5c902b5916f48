// The System V objects a running program holds, by key, seen from outside while the run is live:
// the program reads its input from a FIFO and waits there, after the whole set-up, until the test
// has looked and writes the frame.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "case_name.h"
#include "programs.h"

namespace {

struct KeyedObject {
    std::uint32_t key;
    const char *holder;
    bool sharedMemory; // a shared state: a segment besides its lock under the same key
};

// Written out, not read from the configuration, so a changed key fails here.
const KeyedObject kKeyedObjects[] = {
    {0x4F474C42u, "lock of scratch group 1", false},
    {0x4C41534Fu, "SemMP critical section", false},
    {0x524D414Eu, "resource registry lock", false},
    {0x4956444Au, "HDVICP grants", true},
    {0x50434958u, "VICP2 grants", true},
    {0x50434959u, "VICP2 grants", true},
    {0x4D43544Fu, "MEMTCM grants", true},
    {0x4D435450u, "MEMTCM grants", true},
    {0x33414D46u, "EDMA3CHAN grants", true},
};

// The keys of the objects a /proc/sysvipc table lists for this process's IPC namespace.
std::set<std::uint32_t> keysListedIn(const char *table)
{
    std::set<std::uint32_t> keys;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        long long key = 0;
        if (std::istringstream(line) >> key) {
            keys.insert(static_cast<std::uint32_t>(key));
        }
    }
    return keys;
}

std::string hex(const std::set<std::uint32_t> &keys)
{
    std::ostringstream text;
    text << std::hex;
    for (const std::uint32_t key : keys) {
        text << " 0x" << key;
    }
    return text.str();
}

// A fresh IPC namespace for this process and the programs it starts; false when not permitted.
bool enterFreshIpcNamespace()
{
    return unshare(CLONE_NEWIPC) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWIPC) == 0;
}

// Opens the FIFO for writing once the program has opened it for reading; -1 when the program ended
// first (its status in *status).
int openWhenRead(const std::string &fifo, pid_t program, int *status)
{
    for (;;) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO && errno != EINTR) {
            return -1;
        }
        int wstatus = 0;
        if (waitpid(program, &wstatus, WNOHANG) == program) {
            *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
            return -1;
        }
        usleep(10000);
    }
}

bool writeAll(int fd, const std::string &bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            return false;
        }
        done += (size_t)wrote;
    }
    return true;
}

class IpcKeys : public ::testing::TestWithParam<Program> {};

TEST_P(IpcKeys, LiveRunHoldsObjectsUnderTheConfiguredKeys)
{
    const Program &program = GetParam();
    if (!enterFreshIpcNamespace()) {
        GTEST_SKIP() << "no IPC namespace of its own (unshare refused)";
    }
    ASSERT_EQ(hex(keysListedIn("/proc/sysvipc/sem")) + hex(keysListedIn("/proc/sysvipc/shm")), "");

    TempDir dir;
    const std::string fifo = dir.path("in.nv12");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = startProcess({program.path, fifo, dir.path("out.264"), "1"}, quietEnvironment(),
                                   dir.path("console"), dir.path("errors"));
    int endedEarly = -1;
    const int input = openWhenRead(fifo, pid, &endedEarly);
    if (input < 0) {
        if (endedEarly < 0) {
            kill(pid, SIGKILL);
            waitProcess(pid);
        }
        FAIL() << "the program did not reach its input (status " << endedEarly << "):\n" << slurp(dir.path("console"));
    }

    // The program now waits for its first frame.
    const std::set<std::uint32_t> semaphoreSets = keysListedIn("/proc/sysvipc/sem");
    const std::set<std::uint32_t> segments = keysListedIn("/proc/sysvipc/shm");

    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved); // a program that ended must not end the test
    EXPECT_TRUE(writeAll(input, std::string(program.frameBytes(), '\x80')));
    close(input);
    sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_EQ(waitProcess(pid), 0) << slurp(dir.path("console"));

    size_t sharedStates = 0;
    for (const KeyedObject &object : kKeyedObjects) {
        std::ostringstream name;
        name << object.holder << ", key 0x" << std::hex << object.key;
        EXPECT_EQ(semaphoreSets.count(object.key), 1u) << name.str();
        EXPECT_EQ(segments.count(object.key), object.sharedMemory ? 1u : 0u) << name.str();
        sharedStates += object.sharedMemory ? 1 : 0;
    }
    EXPECT_EQ(semaphoreSets.size(), std::size(kKeyedObjects)) << "semaphore sets:" << hex(semaphoreSets);
    EXPECT_EQ(segments.size(), sharedStates) << "shared memory segments:" << hex(segments);
}

INSTANTIATE_TEST_SUITE_P(Programs, IpcKeys, ::testing::Values(kTarnwick, kTarnwickHd), CaseName());

} // namespace
