// The bit writer and reader of the stream writer: Exp-Golomb codes, emulation prevention, bounds.
#include "bit_reader.h"
#include "bit_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

using kv::h264enc::BitReader;
using kv::h264enc::BitWriter;

namespace {

TEST(BitIo, UnsignedExpGolombCodesHaveTheirLengthAndReadBack)
{
    // Length of ue(v) is 2 * floor(log2(v + 1)) + 1 bits.
    const std::vector<std::uint32_t> values{0, 1, 2, 3, 6, 7, 254, 255, 65535, 1u << 20, 0xFFFFFFFEu};
    // ue(0xFFFFFFFE) takes 2 * 31 + 1 = 63 bits, and with the stop bit that still fits the 16-byte
    // buffer.
    for (const std::uint32_t value : values) {
        std::array<std::uint8_t, 16> buffer{};
        BitWriter w(buffer.data(), buffer.size());
        w.ue(value);
        w.trailingBits();
        ASSERT_FALSE(w.overflowed());
        // The reader sees only the bytes written, so a wrong code length shows up as a wrong value
        // or a missing stop bit.
        BitReader r(buffer.data(), w.size());
        EXPECT_EQ(r.ue(), value);
        EXPECT_EQ(r.bits(1), 1u) << "stop bit right behind the code of " << value;
        EXPECT_FALSE(r.failed());
    }
}

TEST(BitIo, KnownCodewords)
{
    struct Case {
        std::uint32_t value;
        std::uint8_t firstByte; // the code, stop bit and zero padding
    };
    // ue(0) = 1, ue(1) = 010, ue(2) = 011, ue(3) = 00100, each followed by the stop bit
    const std::array<Case, 4> cases{{{0, 0xC0}, {1, 0x50}, {2, 0x70}, {3, 0x24}}};
    for (const Case &c : cases) {
        std::array<std::uint8_t, 4> buffer{};
        BitWriter w(buffer.data(), buffer.size());
        w.ue(c.value);
        w.trailingBits();
        // Each code plus its stop bit fits in one byte.
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(buffer[0], c.firstByte) << "ue(" << c.value << ")";
    }
}

TEST(BitIo, SignedExpGolombCodesReadBack)
{
    // se maps a positive k to ue(2k - 1), so INT32_MAX becomes ue(0xFFFFFFFD) and still fits 32
    // bits.
    const std::vector<std::int32_t> values{0,    1,   -1,    2,      -2,     127,
                                           -128, 300, -3000, 1 << 30, -(1 << 30), std::numeric_limits<std::int32_t>::max()};
    std::array<std::uint8_t, 128> buffer{};
    BitWriter w(buffer.data(), buffer.size());
    // All values share one stream, so a wrong length for any code misaligns every later read.
    for (const std::int32_t value : values) {
        w.se(value);
    }
    w.trailingBits();
    ASSERT_FALSE(w.overflowed());
    BitReader r(buffer.data(), w.size());
    for (const std::int32_t value : values) {
        EXPECT_EQ(r.se(), value);
    }
    EXPECT_FALSE(r.failed());
}

TEST(BitIo, EmulationPreventionIsInsertedAndSkipped)
{
    struct Case {
        std::vector<std::uint8_t> payload;
        std::vector<std::uint8_t> escaped;
    };
    // Two zero bytes followed by any byte from 0x00 to 0x03 get an 0x03 inserted before that byte,
    // while 0x04 passes as is. The zero count restarts after each escape, so five zeros become 00
    // 00 03 00 00 03 00.
    const std::vector<Case> cases{
        {{0x00, 0x00, 0x00}, {0x00, 0x00, 0x03, 0x00}},
        {{0x00, 0x00, 0x01}, {0x00, 0x00, 0x03, 0x01}},
        {{0x00, 0x00, 0x02}, {0x00, 0x00, 0x03, 0x02}},
        {{0x00, 0x00, 0x03}, {0x00, 0x00, 0x03, 0x03}},
        {{0x00, 0x00, 0x04}, {0x00, 0x00, 0x04}},
        {{0x00, 0x01, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x00}},
        {{0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00}},
    };
    for (const Case &c : cases) {
        std::array<std::uint8_t, 16> buffer{};
        BitWriter w(buffer.data(), buffer.size());
        for (const std::uint8_t byte : c.payload) {
            w.bits(byte, 8);
        }
        ASSERT_FALSE(w.overflowed());
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(w.size())), c.escaped);

        // The reader drops the escape bytes and returns only the payload.
        BitReader r(c.escaped.data(), c.escaped.size());
        for (const std::uint8_t byte : c.payload) {
            EXPECT_EQ(r.bits(8), byte);
        }
        EXPECT_FALSE(r.failed());
        // The reader ends after the payload, so one more bit fails.
        r.bits(1);
        EXPECT_TRUE(r.failed()) << "the escape byte is not payload";
    }
}

TEST(BitIo, HeaderByteIsWrittenWithoutEscaping)
{
    std::array<std::uint8_t, 4> buffer{};
    BitWriter w(buffer.data(), buffer.size());
    // byte() writes with no escaping, so the three bytes 00 00 01 stay three bytes.
    w.byte(0x00);
    w.byte(0x00);
    w.byte(0x01);
    EXPECT_EQ(w.size(), 3u);
    EXPECT_EQ(buffer[2], 0x01);
}

TEST(BitIo, WriterStopsAtTheBufferEnd)
{
    std::array<std::uint8_t, 6> buffer{};
    buffer.fill(0xA5);
    // The writer is given 3 bytes of the 6-byte array, and the other three must keep 0xA5.
    BitWriter w(buffer.data(), 3);
    for (int i = 0; i < 5; ++i) {
        w.bits(0x11, 8);
    }
    // Once an overflow happens it stays set. The size stays at the capacity and counts none of the
    // refused bytes.
    EXPECT_TRUE(w.overflowed());
    EXPECT_EQ(w.size(), 3u);
    for (std::size_t i = 3; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], 0xA5) << "byte " << i << " lies past the capacity";
    }
}

TEST(BitIo, ReaderFailsPastTheEndAndOnOverlongCodes)
{
    const std::array<std::uint8_t, 1> one{0xFF};
    BitReader shortRead(one.data(), one.size());
    EXPECT_EQ(shortRead.bits(8), 0xFFu);
    // A read past the end returns 0 and sets the failure flag.
    EXPECT_EQ(shortRead.bits(1), 0u);
    EXPECT_TRUE(shortRead.failed());

    const std::array<std::uint8_t, 6> zeros{0x00, 0x00, 0x00, 0x00, 0x00, 0x80}; // 40 leading zeros
    BitReader overlong(zeros.data(), zeros.size());
    // A code with this many leading zeros cannot give a 32-bit value, so ue returns 0 and sets the
    // failure flag.
    EXPECT_EQ(overlong.ue(), 0u);
    EXPECT_TRUE(overlong.failed());
}

} // namespace
