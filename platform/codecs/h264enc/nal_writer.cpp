/*
 * Copies one encode call's units in two passes. The sizing pass checks each unit's start code,
 * rewrites the sequence parameter set into scratch when asked, and sums the output size. The
 * writing pass copies only when that sum fits in out. SEI units are skipped in both passes, and
 * the passes apply the same filter so their sizes agree.
 */
#include "nal_writer.h"

#include "sps_rewriter.h"

#include <cstring>

namespace kv::h264enc {
namespace {

// With startCodes off the prefix length is 0, and the memcpy of it copies nothing.
constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

struct UnitBytes {
    const std::uint8_t *data;
    std::size_t size;
};

// The unit from its header byte on, behind x264's three- or four-byte start code.
bool unitBytes(const x264_nal_t &nal, UnitBytes &unit)
{
    // Needs at least two zero bytes, a 1 and one byte after it. For 00 00 01 65 ..., at ends at 2
    // and the unit starts with the 65 header byte.
    if (nal.i_payload < 0 || nal.p_payload == nullptr) {
        return false;
    }
    const auto size = static_cast<std::size_t>(nal.i_payload);
    std::size_t at = 0;
    // Counting every leading zero accepts both x264's three-byte and four-byte start codes.
    while (at < size && nal.p_payload[at] == 0) {
        ++at;
    }
    if (at < 2 || at >= size || nal.p_payload[at] != 1 || at + 1 >= size) {
        return false;
    }
    unit = {nal.p_payload + at + 1, size - at - 1};
    return true;
}

bool isDropped(const x264_nal_t &nal)
{
    return nal.i_type == NAL_SEI;
}

} // namespace

NalWriteStatus writeNalUnits(const x264_nal_t *nals, int count, const StreamFormat &format, ByteBuffer scratch,
                             ByteBuffer out, std::size_t &written)
{
    written = 0;
    const std::size_t prefix = format.startCodes ? sizeof kStartCode : 0;

    // Sizing pass; x264 puts at most one sequence parameter set in an encode call's output, and
    // its rewritten form waits in scratch.
    std::size_t total = 0;
    // Nonzero once a sequence parameter set has been rewritten, so a second one in the same call
    // fails.
    std::size_t rewrittenSps = 0;
    for (int i = 0; i < count; ++i) {
        UnitBytes unit{};
        if (isDropped(nals[i])) {
            continue;
        }
        if (!unitBytes(nals[i], unit)) {
            return NalWriteStatus::kBadUnit;
        }
        if (format.rewriteSps && nals[i].i_type == NAL_SPS) {
            SpsFields sps;
            if (rewrittenSps != 0 || !parseSps(unit.data, unit.size, sps)) {
                return NalWriteStatus::kBadUnit;
            }
            setSpsLevel(sps, format.levelIdc);
            // 0 means the rewritten set did not fit in scratch.
            rewrittenSps = writeSps(sps, scratch.data, scratch.capacity);
            if (rewrittenSps == 0) {
                return NalWriteStatus::kBadUnit;
            }
            unit.size = rewrittenSps;
        }
        total += prefix + unit.size;
    }
    // Fails before any copy, so out is untouched and written stays 0.
    if (total > out.capacity) {
        return NalWriteStatus::kNoRoom;
    }

    for (int i = 0; i < count; ++i) {
        UnitBytes unit{};
        // Every unit reaching this pass already passed unitBytes in the sizing pass.
        if (isDropped(nals[i]) || !unitBytes(nals[i], unit)) {
            continue;
        }
        if (format.rewriteSps && nals[i].i_type == NAL_SPS) {
            // scratch must still hold the sizing pass's rewrite; one slot is enough because at
            // most one set is accepted.
            unit = {scratch.data, rewrittenSps};
        }
        std::memcpy(out.data + written, kStartCode, prefix);
        written += prefix;
        std::memcpy(out.data + written, unit.data, unit.size);
        written += unit.size;
    }
    return NalWriteStatus::kOk;
}

} // namespace kv::h264enc
