/*
 * Finds each 00 00 01, widens it backwards over the zero bytes before it, and fills in a unit's
 * length and type once the next start code or the stream's end closes it.
 */
#include "annexb_splitter.h"

std::vector<AnnexBUnit> splitAnnexB(std::string_view stream)
{
    std::vector<AnnexBUnit> units;
    size_t payload = 0; // first byte of the current unit's NAL unit
    auto close = [&](size_t end) {
        if (!units.empty()) {
            AnnexBUnit &last = units.back();
            last.length = end - payload;
            last.type = last.length > 0 ? (unsigned char)stream[payload] & 0x1f : -1;
        }
    };
    for (size_t i = 0; i + 2 < stream.size(); i++) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) {
            continue;
        }
        size_t first = i;
        // Only zeros after the previous payload's first byte join this start code, so 00 00 00 01
        // at offset 0 gives offset 0 and start code length 4.
        while (first > payload && stream[first - 1] == 0) {
            first--;
        }
        if (units.empty() && first > 0) {
            units.push_back({0, 0, 0, -1});
        }
        close(first);
        units.push_back({first, i + 3 - first, 0, -1});
        payload = i + 3;
        i += 2;
    }
    if (units.empty() && !stream.empty()) {
        units.push_back({0, 0, 0, -1});
    }
    close(stream.size());
    return units;
}
