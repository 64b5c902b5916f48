// What the runtime start-up takes from the environment: the argument checks from CE_CHECK, and the
// trace masks from CE_DEBUG and then CE_TRACE. Each case starts the runtime in a child of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "case_name.h"
#include "child_process.h"
#include "engine.h"
#include "gt.h"
#include "videnc1.h"

namespace {

void setOrUnset(const char *name, const std::optional<std::string> &value)
{
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

struct Environment {
    std::optional<std::string> debug; // CE_DEBUG; nullopt: unset
    std::optional<std::string> check; // CE_CHECK
    std::optional<std::string> trace; // CE_TRACE
};

// Runs CERuntime_init in a child with the environment given and the checks set as checksBefore,
// standard output (where trace goes) dropped, and returns what probe returns after the start-up.
int startRuntimeInChild(const Environment &environment, Bool checksBefore, const std::function<int()> &probe)
{
    return runInChild([&](const Channel &) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
        setOrUnset("CE_DEBUG", environment.debug);
        setOrUnset("CE_CHECK", environment.check);
        setOrUnset("CE_TRACE", environment.trace);
        unsetenv("CE_TRACEFILE");
        VISA_checked = checksBefore;
        CERuntime_init();
        const int result = probe();
        CERuntime_exit();
        return result;
    });
}

struct EnvironmentCheckCase {
    const char *name;
    std::optional<std::string> value; // CE_CHECK; nullopt: unset
    Bool before;
    Bool after;
};

void PrintTo(const EnvironmentCheckCase &c, std::ostream *os)
{
    *os << c.name;
}

// Only the first character counts: 1 turns the checks on, 0 off, anything else leaves them.
const EnvironmentCheckCase checkCases[] = {
    {"UnsetLeavesThemOff", std::nullopt, 0, 0},
    {"UnsetLeavesThemOn", std::nullopt, 1, 1},
    {"OneTurnsThemOn", "1", 0, 1},
    {"ZeroTurnsThemOff", "0", 1, 0},
    {"OneFollowedByMore", "10", 0, 1},
    {"ZeroFollowedByMore", "01", 1, 0},
    {"OtherLetterLeavesThemOn", "x", 1, 1},
    {"OtherLetterLeavesThemOff", "x", 0, 0},
    {"OtherDigitLeavesThemOn", "2", 1, 1},
    {"BlankBeforeTheOneLeavesThemOff", " 1", 0, 0},
    {"EmptyLeavesThemOn", "", 1, 1},
};

class CheckEnvironment : public testing::TestWithParam<EnvironmentCheckCase> {};

TEST_P(CheckEnvironment, FirstCharacterSetsTheChecks)
{
    const EnvironmentCheckCase &c = GetParam();
    const int checked =
        startRuntimeInChild({std::nullopt, c.value, std::nullopt}, c.before, [] { return VISA_checked != 0 ? 1 : 0; });
    EXPECT_EQ(checked, c.after ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Values, CheckEnvironment, testing::ValuesIn(checkCases), CaseName());

struct MaskCase {
    const char *name;
    std::optional<std::string> debug; // CE_DEBUG
    std::optional<std::string> trace; // CE_TRACE
    const char *module;               // created after the start-up
    Int level;
    bool on;
};

void PrintTo(const MaskCase &c, std::ostream *os)
{
    *os << c.name;
}

// CE_DEBUG 1 applies "*+67,CE-3,...", 2 "*+01234567,CE-3,...,OG=467,...", any other value
// "*+01234567,CE-3,...". CE_TRACE comes after it, so it has the last word.
const MaskCase maskCases[] = {
    {"TraceTurnsOnWhatDebugTurnedOff", "1", "CE+3", "CE", GT_3CLASS, true},
    {"TraceTurnsOffWhatDebugTurnedOn", "2", "OG-4", "OG", GT_4CLASS, false},
    {"TraceSetsExactlyAfterDebug", "0", "CE.x=7", "CE.x", GT_6CLASS, false},
    {"DebugAloneTurnsOffCeLevel3", "1", std::nullopt, "CE", GT_3CLASS, false},
    {"DebugAloneTurnsOnLevel6", "1", std::nullopt, "CE", GT_6CLASS, true},
    {"TraceAlone", std::nullopt, "CE+3", "CE", GT_3CLASS, true},
    {"NeitherLeavesEveryLevelOff", std::nullopt, std::nullopt, "CE", GT_7CLASS, false},
};

class MaskEnvironment : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskEnvironment, TraceIsAppliedAfterDebug)
{
    const MaskCase &c = GetParam();
    const int on = startRuntimeInChild({c.debug, std::nullopt, c.trace}, 0, [&] {
        GT_Mask mask{};
        GT_create(&mask, c.module);
        return GT_query(&mask, c.level) ? 1 : 0;
    });
    EXPECT_EQ(on, c.on ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Values, MaskEnvironment, testing::ValuesIn(maskCases), CaseName());

} // namespace
