// Copies x264's NAL units of one encode call into the caller's output buffer: SEI units dropped,
// the sequence parameter set optionally rewritten, each unit behind a four-byte start code (or
// none in NAL-stream format). All or nothing: output that does not fit writes no byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <x264.h>

namespace kv::h264enc {

struct StreamFormat {
    bool startCodes;    // 00 00 00 01 before each unit
    bool rewriteSps;    // sequence parameter set without VUI and with levelIdc
    std::int32_t levelIdc;
};

struct ByteBuffer {
    std::uint8_t *data;
    std::size_t capacity;
};

enum class NalWriteStatus { kOk, kNoRoom, kBadUnit };

// nals: x264's units in Annex B form, each payload starting with its start code. scratch holds
// the rewritten sequence parameter set between the sizing and the writing pass.
NalWriteStatus writeNalUnits(const x264_nal_t *nals, int count, const StreamFormat &format, ByteBuffer scratch,
                             ByteBuffer out, std::size_t &written);

} // namespace kv::h264enc
