/*
 * Holds the two programs under test with their frame sizes, the console lines every run prints,
 * and two helpers built on them. startsWithNormalSetUp walks the console with one position cursor
 * through take (fixed text) and takeHex (a printed handle), in the order the set-up lines appear,
 * then checks the two handles and hands back the rest. startUntil starts a run and polls its
 * console file for a given text.
 */
#include <gtest/gtest.h>

#include "programs.h"

#include <cctype>
#include <chrono>
#include <thread>

// frameBytes is width times height times 3/2: 720x480 gives 518400 bytes a frame.
const Program kTarnwick = {TARNWICK_PROGRAM, 720, 480};
const Program kTarnwickHd = {TARNWICK_HD_PROGRAM, 1920, 1088};

const std::string kBringUpLines = "VICP or EDMA3 Protocols registered\r\nADDRSPACE Protocol Registration Success \n";
const std::string kReleaseLine = "Release resource!\r\n";

namespace {

// Consumes text at pos when it is there.
bool take(const std::string &console, size_t &pos, const std::string &text)
{
    // pos never passes the end here, so compare does not throw; text running past the end counts
    // as a mismatch, and pos is left where it was.
    if (console.compare(pos, text.size(), text) != 0) {
        return false;
    }
    pos += text.size();
    return true;
}

// Consumes one to eight lower-case hexadecimal digits.
bool takeHex(const std::string &console, size_t &pos, std::string *digits)
{
    size_t end = pos;
    // Stops after eight digits or at the first character that is not a lower-case hex digit, so
    // "0x1fAB" yields "1f" and the next take then fails on "AB".
    while (end < console.size() && end - pos < 8 && std::isxdigit((unsigned char)console[end]) &&
           !std::isupper((unsigned char)console[end])) {
        end++;
    }
    if (end == pos) {
        return false;
    }
    *digits = console.substr(pos, end - pos);
    pos = end;
    return true;
}

} // namespace

::testing::AssertionResult startsWithNormalSetUp(const std::string &console, std::string *rest)
{
    size_t pos = 0;
    std::string first, second;
    bool ok = take(console, pos, kBringUpLines + "JPEG Create 0 times\r\nSecond JPEG Create 1 times\r\n"
                                                  "Before VIDENC1_create(h264enc)\r\nCreate 0 times hH264enc = 0x") &&
              takeHex(console, pos, &first) && take(console, pos, " and hH264Enc1 = 0x") &&
              takeHex(console, pos, &second) &&
              take(console, pos, " \r\nBefore VIDENC1_control(h264enc)\r\nEnd VIDENC1_control(h264enc)\r\n");
    if (!ok) {
        return ::testing::AssertionFailure() << "console does not start with the set-up lines:\n" << console;
    }
    // A handle printed as a single "0" counts as null.
    if (first == second || first == "0" || second == "0") {
        return ::testing::AssertionFailure() << "handles not distinct and non-null: 0x" << first << ", 0x" << second;
    }
    *rest = console.substr(pos);
    return ::testing::AssertionSuccess();
}

void PrintTo(const Program &program, std::ostream *os)
{
    *os << program.path << " (" << program.width << "x" << program.height << ")";
}

pid_t startUntil(const Program &program, const std::string &in, const std::string &out, const std::string &console,
                 const std::string &text, const ProcessOptions &options)
{
    // The frame count is so large that the run keeps encoding until the caller kills it; stderr
    // goes to the console path plus ".err".
    pid_t pid = startProcess({program.path, in, out, "2000000000"}, options, console, console + ".err");
    // Polls at most 6000 times 5 ms, about 30 seconds, and returns the pid even when the text
    // never showed, so the caller cannot tell a timeout from success here.
    for (int i = 0; i < 6000 && slurp(console).find(text) == std::string::npos; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pid;
}
