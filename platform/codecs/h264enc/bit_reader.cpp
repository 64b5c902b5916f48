/*
 * Reads the payload most significant bit first, using byte_ and bit_. Each time it reaches a new
 * byte, it drops the 03 of a 00 00 03 sequence. Once failed_ is set, every read returns 0, so a
 * caller can check failed() once after a run of reads. bits builds values from nextBit, and ue and
 * se decode Exp-Golomb codes on top of bits.
 */
#include "bit_reader.h"

namespace kv::h264enc {

BitReader::BitReader(const std::uint8_t *payload, std::size_t size) : payload_(payload), size_(size) {}

int BitReader::nextBit()
{
    if (failed_) {
        return 0;
    }
    if (bit_ == 0) {
        // 00 00 03 carries a 03 that is not part of the payload.
        if (zeroRun_ >= 2 && byte_ < size_ && payload_[byte_] == 0x03) {
            ++byte_;
            zeroRun_ = 0;
        }
        if (byte_ >= size_) {
            failed_ = true;
            return 0;
        }
    }
    const std::uint8_t current = payload_[byte_];
    const int value = (current >> (7 - bit_)) & 1;
    if (++bit_ == 8) {
        bit_ = 0;
        zeroRun_ = current == 0 ? zeroRun_ + 1 : 0;
        ++byte_;
    }
    return value;
}

std::uint32_t BitReader::bits(int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 1) | static_cast<std::uint32_t>(nextBit());
    }
    return failed_ ? 0 : value;
}

std::uint32_t BitReader::ue()
{
    int leadingZeros = 0;
    while (nextBit() == 0) {
        // Past the end, nextBit keeps giving 0, which would otherwise read as an endless zero
        // prefix.
        if (failed_ || ++leadingZeros > 31) {
            failed_ = true;
            return 0;
        }
    }
    if (leadingZeros == 0) {
        return 0;
    }
    const std::uint32_t suffix = bits(leadingZeros);
    // For 00101: two leading zeros, a suffix of 01 = 1, giving (1 << 2) - 1 + 1 = 4.
    return failed_ ? 0 : ((std::uint32_t{1} << leadingZeros) - 1 + suffix);
}

std::int32_t BitReader::se()
{
    const std::uint32_t code = ue();
    // Odd codes are positive and even codes negative: code 1 gives 1, code 2 gives -1, code 3
    // gives 2, and code 0 gives 0.
    const auto magnitude = static_cast<std::int32_t>((code + 1) / 2);
    return (code & 1) != 0 ? magnitude : -magnitude;
}

} // namespace kv::h264enc
