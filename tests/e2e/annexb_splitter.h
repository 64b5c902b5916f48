// Splits an H.264 Annex B byte stream at its start codes, keeping the length of each start code.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

struct AnnexBUnit {
    size_t offset;          // of the first byte of the start code
    size_t startCodeLength; // zero bytes plus the 01 in front of the NAL unit (4 for 00 00 00 01)
    size_t length;          // of the NAL unit behind the start code, up to the next start code
    int type;               // nal_unit_type, -1 for an empty unit
};

// Bytes before the first start code are reported as a unit with a start code length of 0.
std::vector<AnnexBUnit> splitAnnexB(std::string_view stream);
