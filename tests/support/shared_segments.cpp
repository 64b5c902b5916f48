/*
 * Reads, replaces and removes System V shared-memory segments by key, and holds one attached so
 * its bytes can be changed in place, with word helpers that build tampered contents. readSegment
 * and SegmentAttachment::read copy the whole segment, its size taken from IPC_STAT. A
 * SegmentAttachment checks on each read and write that the key still resolves to the id it
 * attached, and read falls back to readSegment when it does not.
 */
#include "shared_segments.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace {

key_t ipcKey(std::uint32_t key)
{
    return static_cast<key_t>(key);
}

void *attach(int id, int flags)
{
    void *base = shmat(id, nullptr, flags);
    // shmat reports failure with (void *)-1 rather than null, so mapping it to nullptr gives
    // callers one value to test.
    return base == reinterpret_cast<void *>(-1) ? nullptr : base;
}

} // namespace

std::optional<SegmentBytes> readSegment(std::uint32_t key)
{
    // Size 0 without IPC_CREAT only looks up an existing segment and never makes one; the real
    // size comes from IPC_STAT.
    const int id = shmget(ipcKey(key), 0, 0);
    shmid_ds status{};
    if (id < 0 || shmctl(id, IPC_STAT, &status) != 0) {
        return std::nullopt;
    }
    const void *base = attach(id, SHM_RDONLY);
    if (base == nullptr) {
        return std::nullopt;
    }
    const auto *bytes = static_cast<const unsigned char *>(base);
    SegmentBytes copy(bytes, bytes + status.shm_segsz);
    shmdt(base);
    return copy;
}

void writeSegment(std::uint32_t key, const SegmentBytes &bytes)
{
    int id = shmget(ipcKey(key), 0, 0);
    shmid_ds status{};
    // A segment cannot be resized, so one of another size is removed and made again; IPC_EXCL then
    // fails if the key was taken in between, which ends in the throw.
    if (id >= 0 && (shmctl(id, IPC_STAT, &status) != 0 || status.shm_segsz != bytes.size())) {
        shmctl(id, IPC_RMID, nullptr);
        id = -1;
    }
    if (id < 0) {
        id = shmget(ipcKey(key), bytes.size(), 0600 | IPC_CREAT | IPC_EXCL);
    }
    void *base = id >= 0 ? attach(id, 0) : nullptr;
    if (base == nullptr) {
        throw std::runtime_error("cannot make the segment under key " + std::to_string(key) + ": " +
                                 std::strerror(errno));
    }
    std::memcpy(base, bytes.data(), bytes.size());
    shmdt(base);
}

void removeSegment(std::uint32_t key)
{
    const int id = shmget(ipcKey(key), 0, 0);
    if (id >= 0) {
        shmctl(id, IPC_RMID, nullptr);
    }
}

SegmentAttachment::SegmentAttachment(std::uint32_t key) : key_(key), id_(shmget(ipcKey(key), 0, 0))
{
    shmid_ds status{};
    // When the lookup or stat fails, base_ stays null, so current() is false and read falls back
    // to readSegment.
    if (id_ >= 0 && shmctl(id_, IPC_STAT, &status) == 0) {
        size_ = status.shm_segsz;
        base_ = attach(id_, 0);
    }
}

bool SegmentAttachment::current() const
{
    // A key removed and made again yields a new id, so an attachment to the old segment no longer
    // counts as current.
    return base_ != nullptr && shmget(ipcKey(key_), 0, 0) == id_;
}

std::optional<SegmentBytes> SegmentAttachment::read() const
{
    if (!current()) {
        return readSegment(key_);
    }
    const auto *bytes = static_cast<const unsigned char *>(base_);
    return SegmentBytes(bytes, bytes + size_);
}

bool SegmentAttachment::write(const SegmentBytes &bytes)
{
    if (bytes.size() != size_ || !current()) {
        return false;
    }
    std::memcpy(base_, bytes.data(), bytes.size());
    return true;
}

SegmentAttachment::~SegmentAttachment()
{
    if (base_ != nullptr) {
        shmdt(base_);
    }
}

std::vector<std::uint32_t> hostileWords(std::initializer_list<std::uint32_t> shapeValues)
{
    std::vector<std::uint32_t> values = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    values.insert(values.end(), shapeValues);
    return values;
}

std::size_t wordCount(const SegmentBytes &bytes)
{
    return bytes.size() / sizeof(std::uint32_t);
}

std::uint32_t wordAt(const SegmentBytes &bytes, std::size_t word)
{
    std::uint32_t value = 0;
    // There is no bounds check, so word must be below wordCount(bytes).
    std::memcpy(&value, bytes.data() + word * sizeof value, sizeof value);
    return value;
}

void setWord(SegmentBytes &bytes, std::size_t word, std::uint32_t value)
{
    std::memcpy(bytes.data() + word * sizeof value, &value, sizeof value);
}

SegmentBytes withWord(SegmentBytes bytes, std::size_t word, std::uint32_t value)
{
    setWord(bytes, word, value);
    return bytes;
}

SegmentBytes withRandomFill(SegmentBytes bytes, std::size_t from, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    // A `from` at or past the size leaves the bytes unchanged, and the same seed always gives the
    // same fill.
    for (std::size_t i = from; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(byte(random));
    }
    return bytes;
}
