// Reads the payload of one NAL unit bit by bit, skipping its emulation-prevention bytes, so the
// caller sees the raw byte sequence payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::h264enc {

class BitReader {
public:
    BitReader(const std::uint8_t *payload, std::size_t size);

    std::uint32_t bits(int count); // count in 1..32, first bit most significant
    bool flag() { return bits(1) != 0; }
    std::uint32_t ue();            // unsigned Exp-Golomb
    std::int32_t se();             // signed Exp-Golomb

    // True once a read ran past the payload or met a code longer than 32 bits; every read then gives 0.
    bool failed() const { return failed_; }

private:
    int nextBit();

    const std::uint8_t *payload_;
    std::size_t size_;
    std::size_t byte_ = 0;
    int bit_ = 0;          // next bit of payload_[byte_], 0 = most significant
    int zeroRun_ = 0;      // zero bytes seen just before byte_, for emulation prevention
    bool failed_ = false;
};

} // namespace kv::h264enc
