// The System V objects of the built programs, seen as a user sees them: in a private IPC namespace
// nothing is left after any end of a run, however many runs meet; a lock that a fault left taken or
// above 1 does not hold up the next run; another user's run goes through after a clean run, is
// refused while a run of the first user lives or after it was killed, naming the refused key and
// never hanging, and the owner's next run reclaims what the killed run left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "programs.h"

namespace {

// A bound against hanging, not a measure: a run still going then ends with SIGALRM.
constexpr unsigned kHangGuardSeconds = 120;
constexpr uid_t kNobody = 65534;
constexpr unsigned kSectionKey = 0x4C41534F;

// As ipcs shows a key.
std::string hexKey(unsigned key)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(8) << std::setfill('0') << key;
    return text.str();
}

// The System V objects of this IPC namespace, as "sem 0x4c41534f".
std::vector<std::string> ipcObjects()
{
    std::vector<std::string> objects;
    for (const std::string kind : {"sem", "shm", "msg"}) {
        std::istringstream table(slurp("/proc/sysvipc/" + kind));
        std::string line;
        std::getline(table, line); // the column names
        while (std::getline(table, line)) {
            long long key = 0;
            if (std::istringstream(line) >> key) {
                objects.push_back(kind + " " + hexKey(static_cast<unsigned>(key)));
            }
        }
    }
    return objects;
}

bool hasObject(const std::string &object)
{
    for (const std::string &present : ipcObjects()) {
        if (present == object) {
            return true;
        }
    }
    return false;
}

std::string listed(const std::vector<std::string> &objects)
{
    std::string text;
    for (const std::string &object : objects) {
        text += object + "\n";
    }
    return text;
}

ProcessOptions guarded(ProcessOptions options = quietEnvironment())
{
    options.limitSeconds = kHangGuardSeconds;
    return options;
}

ProcessOptions asUser(uid_t user)
{
    ProcessOptions options = guarded();
    options.user = user;
    return options;
}

// Every test runs where only its own runs leave objects.
class IpcTest : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root for a private IPC namespace and a second user";
        }
        ASSERT_EQ(listed(ipcObjects()), "") << "the namespace is not fresh";
    }

    // Runs the program on frames of zeros, into an output file of the running user's own.
    ProcessResult run(const Program &program, const std::string &count, const ProcessOptions &options = guarded())
    {
        const std::string out = dir.path("out-" + std::to_string(options.user.value_or(geteuid())) + ".264");
        return runProcess({program.path, "/dev/zero", out, count}, options);
    }

    // A run that encodes until it is stopped or killed, once it shows text.
    pid_t startLongRun(const Program &program, const std::string &text, const ProcessOptions &options)
    {
        return startUntil(program, "/dev/zero", dir.path("long.264"), dir.path("long.out"), text, options);
    }

    ::testing::AssertionResult cleanRun(const ProcessResult &r)
    {
        std::string rest;
        ::testing::AssertionResult setUp = startsWithNormalSetUp(r.out, &rest);
        if (!setUp) {
            return setUp;
        }
        if (r.status != 0 || rest != kReleaseLine) {
            return ::testing::AssertionFailure() << "status " << r.status << ", console ends in:\n" << rest;
        }
        return ::testing::AssertionSuccess();
    }
};

class EveryEnd : public IpcTest, public ::testing::WithParamInterface<Program> {};

TEST_P(EveryEnd, LeavesNoObjectBehind)
{
    const bool hd = GetParam().width == 1920;
    struct Case {
        const char *name;
        const char *layout; // CMEM_LAYOUT, or null
        const char *count;
        int status;
        std::string lastLine;
    };
    const Case cases[] = {
        {"normal end without frames", nullptr, "0", 0, kReleaseLine},
        {"normal end after two frames", nullptr, "2", 0, kReleaseLine},
        {"registry start fails", "heap=64M", "0", 5, "VICP Protocol register failed = 0x5\r\n"},
        {"layout refused", "heap=banana", "0", 5, "VICP Protocol register failed = 0x5\r\n"},
        {"input buffer does not fit", hd ? "heap=2M pools_1=1x28672" : "heap=400K pools_1=1x28672", "1", 1,
         "Error allocate memory!\r\n"},
        {"output buffer does not fit", hd ? "heap=4M pools_1=1x28672" : "heap=700K pools_1=1x28672", "1", 1,
         "Error allocate memory!\r\n"},
    };
    for (const Case &c : cases) {
        ProcessOptions options = guarded();
        if (c.layout != nullptr) {
            options.env["CMEM_LAYOUT"] = c.layout;
        }
        ProcessResult r = run(GetParam(), c.count, options);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        ASSERT_GE(r.out.size(), c.lastLine.size()) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.lastLine.size()), c.lastLine) << c.name << "\n" << r.out;
        EXPECT_EQ(listed(ipcObjects()), "") << c.name;
    }
}

TEST_P(EveryEnd, SixteenRunsTogetherAllEndWellAndLeaveNothing)
{
    constexpr int kRuns = 16;
    std::vector<pid_t> runs;
    for (int i = 0; i < kRuns; i++) {
        const std::string name = std::to_string(i);
        runs.push_back(startProcess({GetParam().path, "/dev/zero", dir.path(name + ".264"), "0"}, guarded(),
                                    dir.path(name + ".out"), dir.path(name + ".err")));
    }
    for (int i = 0; i < kRuns; i++) {
        ProcessResult r;
        r.status = waitProcess(runs[i]);
        r.out = slurp(dir.path(std::to_string(i) + ".out"));
        r.err = slurp(dir.path(std::to_string(i) + ".err"));
        EXPECT_TRUE(cleanRun(r)) << "run " << i << "\n" << r.err;
    }
    EXPECT_EQ(listed(ipcObjects()), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, EveryEnd, ::testing::Values(kTarnwick, kTarnwickHd), CaseName());

struct LockFault {
    std::string name; // the lock, then how it was left
    unsigned key;
    short move; // -1: left taken by a process that is gone; +1: left at 2
};

void PrintTo(const LockFault &fault, std::ostream *os)
{
    *os << fault.name;
}

// The critical section, the registry's lock, the six locks of the managers' shared tables and the
// lock of scratch group 1.
const unsigned kLockKeys[] = {kSectionKey, 0x524D414E, 0x4956444A, 0x50434958, 0x50434959,
                              0x4D43544F,  0x4D435450, 0x33414D46, 0x4F474C42};

std::vector<LockFault> lockFaults()
{
    static const char *const names[] = {"Section", "Registry", "Hdvicp", "Vicp2", "Vicp2Scratch",
                                        "Memtcm",  "MemtcmScratch", "Edma3", "ScratchGroup"};
    std::vector<LockFault> faults;
    for (const short move : {short{-1}, short{1}}) {
        for (size_t i = 0; i < std::size(kLockKeys); i++) {
            faults.push_back({std::string(names[i]) + (move < 0 ? "Taken" : "AtTwo"), kLockKeys[i], move});
        }
    }
    return faults;
}

class LockLeftByAFault : public IpcTest, public ::testing::WithParamInterface<LockFault> {};

TEST_P(LockLeftByAFault, DoesNotHoldUpTheNextRun)
{
    const LockFault &fault = GetParam();
    // A killed run leaves every set behind, each lock free again.
    pid_t victim = startLongRun(kTarnwick, "Encode frame 1!", guarded());
    kill(victim, SIGKILL);
    waitProcess(victim);
    for (unsigned key : kLockKeys) {
        ASSERT_TRUE(hasObject("sem " + hexKey(key))) << listed(ipcObjects());
    }
    // A process moves the lock without undo and is gone.
    ChildProcess tamperer([&](const Channel &) {
        sembuf move{0, fault.move, IPC_NOWAIT};
        return semop(semget(static_cast<key_t>(fault.key), 0, 0), &move, 1) == 0 ? 0 : 1;
    });
    ASSERT_EQ(tamperer.wait(), 0);

    ProcessOptions traced = guarded();
    traced.env["CE_DEBUG"] = "1";
    ProcessResult repaired = run(kTarnwick, "0", traced);
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    char repairLine[96];
    if (fault.move < 0) {
        std::snprintf(repairLine, sizeof repairLine, "key 0x%x: lock left taken by process %d, which is gone; released",
                      fault.key, static_cast<int>(tamperer.pid()));
    } else {
        std::snprintf(repairLine, sizeof repairLine, "key 0x%x: lock at 2, above 1; set back to 1", fault.key);
    }
    EXPECT_NE(repaired.out.find(repairLine), std::string::npos) << repaired.out;
    EXPECT_NE(repaired.out.find(kReleaseLine), std::string::npos) << repaired.out;

    EXPECT_TRUE(cleanRun(run(kTarnwick, "0")));
    EXPECT_EQ(listed(ipcObjects()), "");
}

INSTANTIATE_TEST_SUITE_P(Locks, LockLeftByAFault, ::testing::ValuesIn(lockFaults()), CaseName());

struct UserCase {
    const char *name;
    uid_t owner; // runs first
    uid_t other;
    enum { Ended, Live, Killed } ownerRun;
    bool otherGoesThrough;
};

void PrintTo(const UserCase &c, std::ostream *os)
{
    *os << c.name;
}

const UserCase kUserCases[] = {
    {"NobodyAfterRootsCleanRun", 0, kNobody, UserCase::Ended, true},
    {"RootAfterNobodysCleanRun", kNobody, 0, UserCase::Ended, true},
    {"NobodyWhileRootsRunLives", 0, kNobody, UserCase::Live, false},
    {"NobodyAfterRootsRunWasKilled", 0, kNobody, UserCase::Killed, false},
    {"RootWhileNobodysRunLives", kNobody, 0, UserCase::Live, false},
    {"RootAfterNobodysRunWasKilled", kNobody, 0, UserCase::Killed, true},
};

class Users : public IpcTest, public ::testing::WithParamInterface<std::tuple<Program, UserCase>> {};

TEST_P(Users, AnotherUsersRunGoesThroughOnlyWhenNoRunOfTheFirstLivesOrLeftObjects)
{
    const Program &program = std::get<0>(GetParam());
    const UserCase &c = std::get<1>(GetParam());
    pid_t ownerRun = -1;
    if (c.ownerRun == UserCase::Ended) {
        ASSERT_TRUE(cleanRun(run(program, "0", asUser(c.owner))));
    } else {
        ProcessOptions options = asUser(c.owner);
        options.limitSeconds = 0;
        ownerRun = startLongRun(program, "Encode frame 0!", options);
        kill(ownerRun, c.ownerRun == UserCase::Live ? SIGSTOP : SIGKILL);
        if (c.ownerRun == UserCase::Killed) {
            waitProcess(ownerRun);
        }
    }

    ProcessResult other = run(program, "0", asUser(c.other));
    if (c.otherGoesThrough) {
        EXPECT_TRUE(cleanRun(other)) << other.err;
    } else {
        // Refused at the critical section, which is named; never a hang.
        const std::string refused = "ERROR: SemMP_create> key " + hexKey(kSectionKey) + ": Permission denied\n";
        EXPECT_EQ(other.out, refused + refused + "VICP Protocol register failed = 0x5\r\n");
        EXPECT_EQ(other.status, 5);
    }

    if (c.ownerRun == UserCase::Live) {
        kill(ownerRun, SIGKILL);
        waitProcess(ownerRun);
    }
    // The owner's next run reclaims whatever is left, and leaves nothing.
    EXPECT_TRUE(cleanRun(run(program, "0", asUser(c.owner))));
    EXPECT_EQ(listed(ipcObjects()), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, Users, ::testing::Combine(::testing::Values(kTarnwick, kTarnwickHd),
                                                             ::testing::ValuesIn(kUserCases)),
                         CaseName());

} // namespace
