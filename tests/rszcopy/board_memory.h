// Contiguous buffers of the emulated board memory for copy tests, and the fixture that opens the
// allocator around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "kv_std.h"

class BoardMemoryTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A heap buffer from the allocator, filled with one byte value, freed with the object.
class ContiguousBuffer {
public:
    ContiguousBuffer(size_t size, unsigned char fill);
    ~ContiguousBuffer();
    ContiguousBuffer(const ContiguousBuffer &) = delete;
    ContiguousBuffer &operator=(const ContiguousBuffer &) = delete;

    unsigned char *bytes() const { return bytes_; }
    size_t size() const { return size_; }
    UInt32 phys(size_t offset = 0) const;
    std::vector<unsigned char> contents() const { return {bytes_, bytes_ + size_}; }

private:
    unsigned char *bytes_;
    size_t size_;
};

// 0, 1, 2, ... modulo 251, so no two nearby bytes are alike.
void fillPattern(ContiguousBuffer &buffer);
