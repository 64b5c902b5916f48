/*
 * Bits gather in pending_ until there are eight, then pass through emit, which inserts the escape
 * byte where needed. put is the only place that stores a byte; at capacity it sets overflowed_ and
 * drops the byte instead. ue and se build Exp-Golomb codes on bits. trailingBits completes the
 * last partial byte.
 */
#include "bit_writer.h"

#include <bit>

namespace kv::h264enc {

BitWriter::BitWriter(std::uint8_t *out, std::size_t capacity) : out_(out), capacity_(capacity) {}

void BitWriter::put(std::uint8_t value)
{
    if (size_ >= capacity_) {
        overflowed_ = true;
        return;
    }
    out_[size_++] = value;
}

void BitWriter::emit(std::uint8_t value)
{
    // A payload byte 00..03 behind two zero bytes would read as a start code or an escape.
    if (zeroRun_ >= 2 && value <= 0x03) {
        put(0x03);
        // The inserted 03 ends the zero run, so the value itself starts a new count.
        zeroRun_ = 0;
    }
    put(value);
    // Counts the zero bytes as written, so a later small byte knows whether it follows two of
    // them.
    zeroRun_ = value == 0 ? zeroRun_ + 1 : 0;
}

void BitWriter::byte(std::uint8_t value)
{
    put(value);
    // The header byte neither starts nor continues a zero run.
    zeroRun_ = 0;
}

void BitWriter::bits(std::uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        pending_ = (pending_ << 1) | ((value >> i) & 1u);
        if (++pendingCount_ == 8) {
            emit(static_cast<std::uint8_t>(pending_));
            pending_ = 0;
            pendingCount_ = 0;
        }
    }
}

void BitWriter::ue(std::uint32_t value)
{
    // For value 4, code is 5 (101) with length 3, so two zeros then 101 are written. Value
    // 0xFFFFFFFF gives code 2^32 with length 33.
    const std::uint64_t code = std::uint64_t{value} + 1;
    const auto length = static_cast<int>(std::bit_width(code));
    bits(0, length - 1);
    // The code itself may be 33 bits long for the largest values.
    if (length > 32) {
        bits(static_cast<std::uint32_t>(code >> 32), length - 32);
        bits(static_cast<std::uint32_t>(code), 32);
    } else {
        bits(static_cast<std::uint32_t>(code), length);
    }
}

void BitWriter::se(std::int32_t value)
{
    const std::int64_t wide = value;
    // Widened so that 2 * value cannot overflow. Value 2 becomes 3, -2 becomes 4, and 0 stays 0.
    ue(static_cast<std::uint32_t>(wide > 0 ? 2 * wide - 1 : -2 * wide));
}

void BitWriter::trailingBits()
{
    bits(1, 1);
    // When the stop bit completes a byte, no padding follows.
    if (pendingCount_ != 0) {
        bits(0, 8 - pendingCount_);
    }
}

} // namespace kv::h264enc
