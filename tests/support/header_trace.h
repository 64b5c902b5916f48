// The syntax elements of an H.264 stream as ffmpeg's trace_headers bitstream filter reads them: every
// packet (access unit) with its NAL units and their header fields.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TracedNal {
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
    std::vector<TracedPacket> packets;
};

// The trace of a stream file.
HeaderTrace traceHeaders(const std::string &path);
// The trace of a stream held in memory.
HeaderTrace traceStream(const std::vector<std::uint8_t> &stream);
