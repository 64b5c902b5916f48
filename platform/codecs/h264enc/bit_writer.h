// Writes the payload of one NAL unit bit by bit into a caller's buffer and inserts the
// emulation-prevention bytes as it goes; it never writes past the buffer's end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::h264enc {

class BitWriter {
public:
    BitWriter(std::uint8_t *out, std::size_t capacity);

    void byte(std::uint8_t value);     // a whole byte with no emulation prevention (the NAL header)
    void bits(std::uint32_t value, int count); // count in 1..32, most significant first
    void flag(bool value) { bits(value ? 1u : 0u, 1); }
    void ue(std::uint32_t value);
    void se(std::int32_t value);
    void trailingBits();               // stop bit, then zero bits up to the byte boundary

    // Bytes written so far; only whole bytes, so call after trailingBits().
    std::size_t size() const { return size_; }
    // True once a byte did not fit; nothing was written beyond the buffer.
    bool overflowed() const { return overflowed_; }

private:
    void put(std::uint8_t value);
    void emit(std::uint8_t value);

    std::uint8_t *out_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    std::uint32_t pending_ = 0; // bits not yet forming a byte
    int pendingCount_ = 0;
    int zeroRun_ = 0;
    bool overflowed_ = false;
};

} // namespace kv::h264enc
