// The syntax elements of an H.264 stream as ffmpeg's trace_headers bitstream filter reads them: every
// packet (access unit) with its NAL units and their header fields, and the units taken as extradata.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TracedElement {
    std::string name;
    long long value;
    bool operator==(const TracedElement &) const = default;
};

struct TracedNal {
    std::vector<TracedElement> elements;     // in the filter's order, repeated names included
    std::map<std::string, long long> fields; // first value of each syntax element in the NAL unit
    std::optional<long long> field(const std::string &name) const;
    int type() const { return (int)field("nal_unit_type").value_or(-1); }
};

struct TracedPacket {
    std::vector<TracedNal> nals;
};

struct HeaderTrace {
    bool ok = false;   // ffmpeg ran and reported no error
    std::string error; // ffmpeg's messages when not ok
    std::string log;   // all that ffmpeg printed
    // The units ffmpeg took as extradata: the parameter sets ahead of the first packet, which the packet
    // repeats, or the whole of a stream of parameter sets alone (which then has no packet, and is not ok).
    std::vector<TracedNal> extradata;
    std::vector<TracedPacket> packets;
};

// The trace of a stream file.
HeaderTrace traceHeaders(const std::string &path);
// The trace of a stream held in memory.
HeaderTrace traceStream(const std::vector<std::uint8_t> &stream);

// The syntax elements of the stream's first NAL unit, in extradata or in the first packet; empty when
// ffmpeg read none. A stream of parameter sets alone is read too.
std::vector<TracedElement> traceFirstUnit(const std::vector<std::uint8_t> &stream);
