#include "board_memory.h"

#include <cstring>
#include <stdexcept>

#include "cmem.h"

namespace {

CMEM_AllocParams heapParams()
{
    return CMEM_AllocParams{CMEM_HEAP, CMEM_NONCACHED, 0};
}

} // namespace

void BoardMemoryTest::SetUp()
{
    ASSERT_EQ(0, CMEM_init());
}

void BoardMemoryTest::TearDown()
{
    EXPECT_EQ(0, CMEM_exit());
}

ContiguousBuffer::ContiguousBuffer(size_t size, unsigned char fill) : size_(size)
{
    CMEM_AllocParams params = heapParams();
    bytes_ = static_cast<unsigned char *>(CMEM_alloc(size, &params));
    if (bytes_ == nullptr) {
        throw std::runtime_error("no contiguous memory");
    }
    std::memset(bytes_, fill, size);
}

ContiguousBuffer::~ContiguousBuffer()
{
    CMEM_AllocParams params = heapParams();
    CMEM_free(bytes_, &params);
}

UInt32 ContiguousBuffer::phys(size_t offset) const
{
    const UInt32 base = CMEM_getPhys(bytes_);
    if (base == 0) {
        throw std::runtime_error("buffer outside the board memory");
    }
    return base + static_cast<UInt32>(offset);
}

void fillPattern(ContiguousBuffer &buffer)
{
    for (size_t i = 0; i < buffer.size(); ++i) {
        buffer.bytes()[i] = static_cast<unsigned char>(i % 251);
    }
}
