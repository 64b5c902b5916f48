// System V shared-memory segments as another process sees them, for tests that tamper with the state
// the programs share: read, written and held attached from outside the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

using SegmentBytes = std::vector<unsigned char>;

// The bytes of the segment under key, or nothing when there is none.
std::optional<SegmentBytes> readSegment(std::uint32_t key);
// Makes the segment under key (owner-only) hold exactly bytes; a segment of another size is removed
// first. Throws when the segment cannot be made.
void writeSegment(std::uint32_t key, const SegmentBytes &bytes);
void removeSegment(std::uint32_t key);

// An attachment to the segment under key, held as a process of another run holds it. While the key
// still names the attached segment, its bytes are read and written through the attachment, without
// the calls that attach and detach again.
class SegmentAttachment {
public:
    explicit SegmentAttachment(std::uint32_t key);
    ~SegmentAttachment();
    SegmentAttachment(const SegmentAttachment &) = delete;
    SegmentAttachment &operator=(const SegmentAttachment &) = delete;
    // What readSegment(key) returns.
    std::optional<SegmentBytes> read() const;
    // Writes bytes into the attached segment when the key still names it and the sizes agree;
    // false, and nothing written, otherwise.
    bool write(const SegmentBytes &bytes);

private:
    bool current() const;

    std::uint32_t key_;
    int id_ = -1;
    std::size_t size_ = 0;
    void *base_ = nullptr;
};

// The values every word of a segment is tried with: 0, 1 and the edges of the signed and unsigned
// 32-bit ranges, then the values given for the shape at hand (a count + 1, a live process id...).
std::vector<std::uint32_t> hostileWords(std::initializer_list<std::uint32_t> shapeValues);

std::size_t wordCount(const SegmentBytes &bytes);
std::uint32_t wordAt(const SegmentBytes &bytes, std::size_t word);
// Sets word `word` (32-bit, native order) of bytes to value.
void setWord(SegmentBytes &bytes, std::size_t word, std::uint32_t value);
// The bytes with word `word` set to value.
SegmentBytes withWord(SegmentBytes bytes, std::size_t word, std::uint32_t value);
// The bytes with everything from byte `from` on replaced by bytes drawn from seed.
SegmentBytes withRandomFill(SegmentBytes bytes, std::size_t from, unsigned seed);
