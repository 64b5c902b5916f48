#include <gtest/gtest.h>

#include "programs.h"

#include <regex>

const Program kTarnwick = {TARNWICK_PROGRAM, 720, 480};
const Program kTarnwickHd = {TARNWICK_HD_PROGRAM, 1920, 1088};

const std::string kBringUpLines = "VICP or EDMA3 Protocols registered\r\nADDRSPACE Protocol Registration Success \n";
const std::string kReleaseLine = "Release resource!\r\n";

::testing::AssertionResult startsWithNormalSetUp(const std::string &console, std::string *rest)
{
    static const std::regex setUp("VICP or EDMA3 Protocols registered\r\n"
                                  "ADDRSPACE Protocol Registration Success \n"
                                  "JPEG Create 0 times\r\n"
                                  "Second JPEG Create 1 times\r\n"
                                  "Before VIDENC1_create\\(h264enc\\)\r\n"
                                  "Create 0 times hH264enc = 0x([0-9a-f]{1,8}) and hH264Enc1 = 0x([0-9a-f]{1,8}) \r\n"
                                  "Before VIDENC1_control\\(h264enc\\)\r\n"
                                  "End VIDENC1_control\\(h264enc\\)\r\n");
    std::smatch match;
    if (!std::regex_search(console, match, setUp, std::regex_constants::match_continuous)) {
        return ::testing::AssertionFailure() << "console does not start with the set-up lines:\n" << console;
    }
    if (match[1] == match[2] || match[1] == "0") {
        return ::testing::AssertionFailure() << "handles not distinct and non-null: " << match[0];
    }
    *rest = match.suffix();
    return ::testing::AssertionSuccess();
}
