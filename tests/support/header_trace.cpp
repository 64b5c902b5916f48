/*
 * Turns the standard error of an ffmpeg run with the trace_headers filter into a HeaderTrace. A
 * line with the filter's prefix either starts a packet, opening a new TracedPacket, or holds a
 * syntax element that goes into the current NAL unit. A forbidden_zero_bit element, the first
 * field of a NAL unit header, opens a new unit, and elements read before any packet go to
 * extradata. Other lines containing an error word are gathered as problems, which decide ok
 * together with ffmpeg's exit status.
 */
#include "header_trace.h"

#include <sstream>

#include "external_tools.h"

std::optional<long long> TracedNal::field(const std::string &name) const
{
    auto found = fields.find(name);
    return found == fields.end() ? std::nullopt : std::optional<long long>(found->second);
}

namespace {

const std::string kFilterPrefix = "[trace_headers @ ";

// A syntax element line of the trace: "<bit position> <name> <bits> = <value>".
bool readField(const std::string &text, std::string *name, long long *value)
{
    std::istringstream words(text);
    std::string position, bits, equals, number;
    // "0 forbidden_zero_bit 0 = 0" splits into position, name, bits, "=" and value; a trailing
    // extra word rejects the line.
    if (!(words >> position >> *name >> bits >> equals >> number) || equals != "=" || !(words >> std::ws).eof()) {
        return false;
    }
    // Rejects a value with characters other than digits and '-', with no digit, or longer than 18
    // characters, which keeps it within long long's range.
    if (position.find_first_not_of("0123456789") != std::string::npos ||
        bits.find_first_not_of("01") != std::string::npos ||
        number.find_first_not_of("-0123456789") != std::string::npos ||
        number.find_first_of("0123456789") == std::string::npos || number.size() > 18) {
        return false;
    }
    *value = std::stoll(number);
    return true;
}

bool looksLikeError(const std::string &line)
{
    for (const char *word : {"error", "Error", "Invalid", "invalid"}) {
        if (line.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

HeaderTrace traceHeaders(const std::string &path)
{
    HeaderTrace trace;
    ProcessResult run = runTool({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", path, "-c:v", "copy",
                                 "-bsf:v", "trace_headers", "-f", "null", "-"});
    std::istringstream lines(run.err);
    std::string line;
    std::ostringstream problems;
    while (std::getline(lines, line)) {
        // "] " closes the filter's prefix, which is "[trace_headers @ " followed by an address.
        const size_t close = line.find("] ");
        if (line.rfind(kFilterPrefix, 0) != 0 || close == std::string::npos) {
            if (looksLikeError(line)) {
                problems << line << "\n";
            }
            continue;
        }
        const std::string text = line.substr(close + 2);
        std::string name;
        long long value = 0;
        if (text.rfind("Packet: ", 0) == 0) {
            trace.packets.emplace_back();
        } else if (readField(text, &name, &value)) {
            std::vector<TracedNal> &nals = trace.packets.empty() ? trace.extradata : trace.packets.back().nals;
            // The nals.empty() test gives a unit to an element that arrives before any
            // forbidden_zero_bit, so back() is valid.
            if (name == "forbidden_zero_bit" || nals.empty()) {
                nals.emplace_back();
            }
            nals.back().elements.push_back({name, value});
            // emplace keeps the first value of a repeated name, while elements keeps every
            // occurrence.
            nals.back().fields.emplace(name, value);
        } else if (looksLikeError(text)) {
            problems << line << "\n";
        }
    }
    trace.log = run.err;
    trace.error = problems.str();
    // ok is set before the status and full log are added to error, so a nonzero status alone makes
    // the trace not ok.
    trace.ok = run.status == 0 && trace.error.empty();
    if (run.status != 0) {
        trace.error += "ffmpeg status " + std::to_string(run.status) + "\n" + run.err;
    }
    return trace;
}

HeaderTrace traceStream(const std::vector<std::uint8_t> &stream)
{
    TempDir dir;
    const std::string path = dir.path("stream.264");
    spit(path, std::string(stream.begin(), stream.end()));
    return traceHeaders(path);
}

std::vector<TracedElement> traceFirstUnit(const std::vector<std::uint8_t> &stream)
{
    const HeaderTrace trace = traceStream(stream);
    // Extradata is checked first because the parameter sets ffmpeg reads ahead of the first packet
    // land there.
    if (!trace.extradata.empty()) {
        return trace.extradata.front().elements;
    }
    if (!trace.packets.empty() && !trace.packets.front().nals.empty()) {
        return trace.packets.front().nals.front().elements;
    }
    return {};
}
