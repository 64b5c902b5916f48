// The syntax elements of an H.264 stream as ffmpeg's trace_headers bitstream filter reads them: every
// packet (access unit) with its NAL units and their header fields.
#pragma once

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
    std::vector<TracedPacket> packets;
};

HeaderTrace traceHeaders(const std::string &path);
