// Looks at a byte stream with ffmpeg, an independent decoder: the syntax elements of every NAL
// unit as its trace_headers filter prints them, and the decoded pictures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace h264test {

struct TracedUnit {
    std::string kind; // the filter's heading, e.g. "Sequence Parameter Set", "Slice Header"
    std::map<std::string, long long> fields; // first value of each element

    long long field(const std::string &name) const; // fails the test when the unit lacks it
    long long type() const { return field("nal_unit_type"); }
};

// The units of one packet, which ffmpeg's parser cuts at access-unit boundaries.
using TracedAccessUnit = std::vector<TracedUnit>;

struct TracedStream {
    int exitCode = -1;
    std::string log;
    std::vector<TracedAccessUnit> accessUnits;
};

TracedStream traceStream(const std::vector<std::uint8_t> &bytes);

// The syntax elements of the stream's first NAL unit in the filter's order, repeated names
// included; ffmpeg reads a stream of parameter sets alone too (it takes them as extradata).
struct TracedElement {
    std::string name;
    long long value;
    bool operator==(const TracedElement &) const = default;
};
std::vector<TracedElement> traceFirstUnit(const std::vector<std::uint8_t> &bytes);

struct DecodedStream {
    int exitCode = -1;
    std::string errors;               // everything ffmpeg printed at level error
    std::vector<std::uint8_t> frames; // NV12, width x height, lines back to back
};

DecodedStream decodeStream(const std::vector<std::uint8_t> &bytes);

// Peak signal-to-noise ratio in dB between a source frame (lines pitch apart) and a decoded one.
double nv12Psnr(const std::uint8_t *source, int pitch, const std::uint8_t *decoded, int width, int height);

// The slice's QP: 26 + pic_init_qp_minus26 of the picture parameter set + slice_qp_delta.
long long sliceQp(const TracedUnit &pps, const TracedUnit &slice);

} // namespace h264test
