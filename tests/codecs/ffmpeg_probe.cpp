/*
 * Runs the ffmpeg command-line tool on encoded streams to read back their headers and decoded
 * pixels. Each input is written to a temporary file, and ffmpeg is run through a shell pipe with
 * stderr merged into the captured text. traceLines is the shared parser for the trace_headers
 * bitstream filter's log: lines with a bit position become element callbacks, and other lines
 * become heading callbacks, in log order. traceStream groups elements into access units (one per
 * "Packet:" heading) and into units within them, and traceFirstUnit keeps only the first unit's
 * elements. decodeStream and nv12Psnr compare decoded NV12 with the encoder's input.
 */
#include "ffmpeg_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace h264test {
namespace {

class TempFile {
public:
    explicit TempFile(const char *suffix)
    {
        // The process id plus a counter shared by all threads keeps names distinct, both within
        // one test binary and across binaries running at the same time.
        static std::atomic<int> counter{0};
        std::ostringstream name;
        name << testing::TempDir() << "h264enc_" << getpid() << "_" << counter++ << suffix;
        path_ = name.str();
    }
    // The file is removed when the object goes out of scope, including when an assertion ends the
    // test early.
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

void writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a shell command and returns what it printed on standard output (stderr folded in by the
// caller's redirection) with its exit status.
std::string run(const std::string &command, int &exitCode)
{
    std::string output;
    // Opens the command in read mode, so only standard output reaches the pipe; callers append
    // 2>&1 to capture ffmpeg's messages as well.
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        exitCode = -1;
        return output;
    }
    char chunk[4096];
    std::size_t got = 0;
    // Reads until end of file, so the whole output is kept however long the log is.
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.append(chunk, got);
    }
    const int status = pclose(pipe);
    // The exit code is -1 when the shell or command did not exit normally, as well as when popen
    // fails.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

} // namespace

long long TracedUnit::field(const std::string &name) const
{
    const auto found = fields.find(name);
    // A missing field is a non-fatal test failure naming the unit and field, and the call returns
    // -1.
    EXPECT_NE(found, fields.end()) << kind << " has no " << name;
    return found == fields.end() ? -1 : found->second;
}

namespace {

// The filter's lines: "[trace_headers @ 0x...] <bit> <name> <bits> = <value>", or a heading without
// a bit position. Calls element(name, value) and heading(text) in order.
template <typename Element, typename Heading>
std::string traceLines(const std::vector<std::uint8_t> &bytes, int &exitCode, Element element, Heading heading)
{
    TempFile file(".h264");
    writeFile(file.path(), bytes);
    // The path is wrapped in single quotes for the shell. Copying the stream with -f null makes
    // ffmpeg parse headers without decoding or writing anything.
    const std::string log = run("ffmpeg -hide_banner -nostdin -nostats -v info -i '" + file.path() +
                                    "' -c copy -bsf:v trace_headers -f null - 2>&1",
                                exitCode);
    static const std::string marker = "[trace_headers @ ";
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(marker);
        // If there is no marker, close stays npos and the line is skipped.
        const std::size_t close = at == std::string::npos ? at : line.find("] ", at);
        if (close == std::string::npos) {
            continue;
        }
        const std::string text = line.substr(close + 2);
        // A leading digit marks an element line, which starts with its bit position; anything else
        // after the marker is a heading.
        if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) != 0) {
            std::istringstream fields(text);
            std::string position, name, bits, equals;
            long long value = 0;
            // Accepts only "<bit> <name> <bits> = <integer>", so element lines without an integer
            // value are dropped.
            if ((fields >> position >> name >> bits >> equals >> value) && equals == "=") {
                element(name, value);
            }
        } else {
            heading(text);
        }
    }
    return log;
}

} // namespace

TracedStream traceStream(const std::vector<std::uint8_t> &bytes)
{
    TracedStream traced;
    bool inPackets = false;
    traced.log = traceLines(
        bytes, traced.exitCode,
        [&](const std::string &name, long long value) {
            // Elements before the first "Packet:" heading belong to the extradata and are not
            // stored.
            if (inPackets && !traced.accessUnits.empty() && !traced.accessUnits.back().empty()) {
                traced.accessUnits.back().back().fields.emplace(name, value);
            }
        },
        [&](const std::string &text) {
            if (text.rfind("Packet:", 0) == 0) {
                // Each "Packet:" heading opens a new access unit; later headings open units within
                // it.
                inPackets = true; // what came before is the demuxer's extradata
                traced.accessUnits.emplace_back();
            } else if (inPackets && !traced.accessUnits.empty()) {
                traced.accessUnits.back().push_back(TracedUnit{text, {}});
            }
        });
    // Drop headings that carried no NAL header of their own (SEI message names).
    for (TracedAccessUnit &unit : traced.accessUnits) {
        // SEI message names arrive as headings too; a unit whose fields have no nal_unit_type is
        // not a NAL unit and is removed.
        std::erase_if(unit, [](const TracedUnit &u) { return u.fields.count("nal_unit_type") == 0; });
    }
    return traced;
}

std::vector<TracedElement> traceFirstUnit(const std::vector<std::uint8_t> &bytes)
{
    std::vector<TracedElement> elements;
    int units = 0; // headings of units seen
    int exitCode = 0;
    traceLines(
        bytes, exitCode,
        [&](const std::string &name, long long value) {
            // The count reaches 1 at the first unit heading and 2 at the next, so only the
            // elements between them are kept.
            if (units == 1) {
                elements.push_back({name, value});
            }
        },
        [&](const std::string &text) {
            if (text != "Extradata" && text.rfind("Packet:", 0) != 0) {
                ++units;
            }
        });
    return elements;
}

DecodedStream decodeStream(const std::vector<std::uint8_t> &bytes)
{
    TempFile input(".h264");
    TempFile output(".yuv");
    writeFile(input.path(), bytes);
    DecodedStream decoded;
    // -err_detect with explode makes ffmpeg stop on the first bitstream error, and -v error keeps
    // the output empty for a clean stream.
    decoded.errors = run("ffmpeg -hide_banner -nostdin -v error -err_detect +crccheck+bitstream+buffer+explode -i '" +
                             input.path() + "' -f rawvideo -pix_fmt nv12 -y '" + output.path() + "' 2>&1",
                         decoded.exitCode);
    decoded.frames = readFile(output.path());
    return decoded;
}

double nv12Psnr(const std::uint8_t *source, int pitch, const std::uint8_t *decoded, int width, int height)
{
    double squared = 0;
    // NV12 chroma is interleaved U and V at full width for half the height, so 240 luma lines give
    // 360 lines in all.
    const int lines = height * 3 / 2; // luma lines, then chroma lines of the same width
    for (int y = 0; y < lines; ++y) {
        for (int x = 0; x < width; ++x) {
            const double d = static_cast<double>(source[static_cast<std::size_t>(y) * pitch + x]) -
                             static_cast<double>(decoded[static_cast<std::size_t>(y) * width + x]);
            squared += d * d;
        }
    }
    const double mse = squared / (static_cast<double>(width) * lines);
    // Identical pictures have an MSE of 0 and would give an infinite PSNR, so they report 99
    // instead.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

long long sliceQp(const TracedUnit &pps, const TracedUnit &slice)
{
    // Missing fields each count as -1, after field has already recorded a failure.
    return 26 + pps.field("pic_init_qp_minus26") + slice.field("slice_qp_delta");
}

} // namespace h264test
