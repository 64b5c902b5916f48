// Trace masks: which levels of which modules each mask turns on, whether the modules exist when the
// mask is applied or are created after it. Every case runs in a child of its own, since masks and
// the module registry belong to the whole process.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "gt.h"

namespace {

// CEX and kv.cex start with the letters of CE and kv.ce but not at a dot, so the cases show that a
// mask reaches a module and its dotted children only.
const std::vector<std::string> moduleNames = {"CE", "CE.x", "CE.x.y", "CEX", "OG", "kv.ce.osal.SemMP", "kv.cex"};

struct MaskCase {
    const char *name;
    std::vector<const char *> masks;          // applied in order, one _GT_set each
    std::map<std::string, std::string> levels; // modules not listed have none
};

// Test listings name a case by its name.
void PrintTo(const MaskCase &printed, std::ostream *os)
{
    *os << printed.name;
}

// Expected levels are in rising digit order: in SetThenAdd, CE=3 replaces the levels of CE and its
// children and CE.x+5 then adds 5 below CE.x, giving CE=3 and CE.x=35; an item with a bad level,
// no module or no operator is skipped while the rest of the mask still applies.
const MaskCase maskCases[] = {
    {"AddToModuleAndItsChildren", {"CE+67"}, {{"CE", "67"}, {"CE.x", "67"}, {"CE.x.y", "67"}}},
    {"ChildOnly", {"CE.x+1"}, {{"CE.x", "1"}, {"CE.x.y", "1"}}},
    {"DottedPrefix", {"kv.ce+7"}, {{"kv.ce.osal.SemMP", "7"}}},
    {"SetThenAdd", {"CE=3,CE.x+5"}, {{"CE", "3"}, {"CE.x", "35"}, {"CE.x.y", "35"}}},
    {"EveryModuleThenRemove",
     {"*+01234567,CE-3"},
     {{"CE", "0124567"},
      {"CE.x", "0124567"},
      {"CE.x.y", "0124567"},
      {"CEX", "01234567"},
      {"OG", "01234567"},
      {"kv.ce.osal.SemMP", "01234567"},
      {"kv.cex", "01234567"}}},
    {"DebugMaskOfTheRuntime",
     {"*+01234567,CE-3,kv.ce.osal.SemMP=67,OG=467,GT_time=0,GT_prefix=1235"},
     {{"CE", "0124567"},
      {"CE.x", "0124567"},
      {"CE.x.y", "0124567"},
      {"CEX", "01234567"},
      {"OG", "467"},
      {"kv.ce.osal.SemMP", "67"},
      {"kv.cex", "01234567"}}},
    {"AddThenRemove", {"OG+4", "OG-4"}, {}},
    {"SetToNothing", {"OG=467,OG="}, {}},
    {"LaterMaskApplies", {"CE=1", "CE+2", "CE-1"}, {{"CE", "2"}, {"CE.x", "2"}, {"CE.x.y", "2"}}},
    {"RemoveFromEveryModule", {"*=7", "CE-7"}, {{"CEX", "7"}, {"OG", "7"}, {"kv.ce.osal.SemMP", "7"}, {"kv.cex", "7"}}},
    {"BlanksAndEmptyItems", {" OG+1 ,, CEX+2,"}, {{"OG", "1"}, {"CEX", "2"}}},
    {"LevelEightSkipped", {"CE+8,OG+4"}, {{"OG", "4"}}},
    {"LetterInLevelsSkipped", {"CE+67x,OG+5"}, {{"OG", "5"}}},
    {"NoModuleSkipped", {"+4,=5,OG+6"}, {{"OG", "6"}}},
    {"NoOperatorSkipped", {"CE,CE*4,OG"}, {}},
    {"BadPrefixAndTimeSkipped", {"GT_prefix=9,GT_time=12,GT_time=4,GT_prefix+1,OG+3"}, {{"OG", "3"}}},
    {"NullMask", {nullptr}, {}},
};

// Asks for each level from GT_ENTER to GT_7CLASS and appends its digit when on, so levels 3 and 5
// read "35" and no levels read an empty string.
std::string levelsOf(const GT_Mask &mask)
{
    std::string levels;
    for (Int level = GT_ENTER; level <= GT_7CLASS; ++level) {
        if (GT_query(&mask, level)) {
            levels += static_cast<char>('0' + level);
        }
    }
    return levels;
}

// The levels of every module, "name=levels;" in the order of moduleNames, as a child saw them.
std::string levelsInChild(const MaskCase &maskCase, bool createBeforeMasks)
{
    ChildProcess child([&](const Channel &channel) {
        // One mask per entry of moduleNames, at the same index, so the report below pairs each
        // name with its own mask.
        std::vector<GT_Mask> masks(moduleNames.size());
        const auto create = [&] {
            for (size_t i = 0; i < moduleNames.size(); ++i) {
                GT_create(&masks[i], moduleNames[i].c_str());
            }
        };
        if (createBeforeMasks) {
            create();
        }
        // Each mask is its own _GT_set call, so in LaterMaskApplies CE=1, then CE+2, then CE-1
        // leave only level 2.
        for (const char *mask : maskCase.masks) {
            _GT_set(mask);
        }
        if (!createBeforeMasks) {
            create();
        }
        std::string report;
        for (size_t i = 0; i < moduleNames.size(); ++i) {
            report += moduleNames[i] + "=" + levelsOf(masks[i]) + ";";
        }
        channel.sendText(report);
        return 0;
    });
    const std::string report = child.channel().receiveText();
    EXPECT_EQ(child.wait(), 0);
    return report;
}

// Builds the report a child should send, in the same name=levels; form; a module missing from the
// case's map gets empty levels, so AddThenRemove expects CE=;CE.x=; and so on.
std::string expectedReport(const MaskCase &maskCase)
{
    std::string report;
    for (const auto &name : moduleNames) {
        const auto levels = maskCase.levels.find(name);
        report += name + "=" + (levels == maskCase.levels.end() ? "" : levels->second) + ";";
    }
    return report;
}

// Whether the modules exist when the masks are applied.
struct ModuleOrder {
    const char *name;
    bool createBeforeMasks;
};

// Test listings show the flag.
void PrintTo(const ModuleOrder &printed, std::ostream *os)
{
    *os << (printed.createBeforeMasks ? "true" : "false");
}

// Every case runs under both orders and must give the same report, so a mask applied before a
// module exists has to reach it when GT_create runs later.
const ModuleOrder moduleOrders[] = {{"ModulesAfter", false}, {"ModulesFirst", true}};

class MaskTest : public testing::TestWithParam<std::tuple<MaskCase, ModuleOrder>> {};

TEST_P(MaskTest, TurnsOnTheLevelsOfTheModulesItNames)
{
    const auto &[maskCase, order] = GetParam();
    EXPECT_EQ(levelsInChild(maskCase, order.createBeforeMasks), expectedReport(maskCase));
}

// 17 mask cases times 2 orders make 34 tests, each in its own child.
INSTANTIATE_TEST_SUITE_P(Masks, MaskTest,
                         testing::Combine(testing::ValuesIn(maskCases), testing::ValuesIn(moduleOrders)), CaseName());

// Runs in the test process itself, so a name no other test uses keeps it apart from the rest of
// the registry.
TEST(MaskQueryTest, MasksOfOneNameShareTheirLevels)
{
    GT_Mask first{};
    GT_Mask second{};
    GT_create(&first, "T.shared");
    GT_create(&second, "T.shared");
    _GT_set("T.shared=5");
    // Both masks created under one name end with equal flags, so a level set by name reaches each
    // of them.
    EXPECT_EQ(first.flags, second.flags);
    EXPECT_STREQ(first.modName, "T.shared");
    EXPECT_TRUE(GT_query(&second, GT_5CLASS));
    EXPECT_FALSE(GT_query(&second, GT_4CLASS));
}

TEST(MaskQueryTest, LevelsOutsideZeroToSevenAndMissingMasksAreOff)
{
    GT_Mask all{};
    GT_create(&all, "T.range");
    _GT_set("T.range=01234567");
    EXPECT_TRUE(GT_query(&all, GT_ENTER));
    EXPECT_TRUE(GT_query(&all, GT_7CLASS));
    // Levels below 0 or above 7 are off even with every level set; a null mask and one never
    // created are off too.
    EXPECT_FALSE(GT_query(&all, -1));
    EXPECT_FALSE(GT_query(&all, 8));
    EXPECT_FALSE(GT_query(nullptr, GT_ENTER));
    const GT_Mask neverCreated{};
    EXPECT_FALSE(GT_query(&neverCreated, GT_7CLASS));
}

} // namespace
