// Freeing: only buffers the allocator handed out, once, with the type they were allocated with.
#include "cmem_test_support.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using kv::test::heapParams;
using kv::test::isOneErrorLine;
using kv::test::OpenAllocator;
using kv::test::poolParams;
using kv::test::withStderr;

// Each test opens its own allocator with this same layout, so no buffers carry over from one test
// to the next.
constexpr const char *kLayout = "heap=64K pools=2x4096";

void expectFreeRefused(void *buffer, CMEM_AllocParams params)
{
    // A refused free must return -1 and write exactly one error line to standard error, which
    // withStderr captures.
    const auto [result, errors] = withStderr([&] { return CMEM_free(buffer, &params); });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(isOneErrorLine(errors));
}

TEST(CmemFree, RefusesTheOtherTypeAndKeepsTheBuffer)
{
    const OpenAllocator cmem(kLayout);
    ASSERT_EQ(cmem.result(), 0);
    CMEM_AllocParams heap = heapParams();
    CMEM_AllocParams pool = poolParams();
    void *heapBuffer = CMEM_alloc(4096, &heap);
    void *poolBuffer = CMEM_alloc(4096, &pool);
    ASSERT_NE(heapBuffer, nullptr);
    ASSERT_NE(poolBuffer, nullptr);

    // The wrong type is tried both ways, then a type value that is neither heap nor pool.
    expectFreeRefused(heapBuffer, pool);
    expectFreeRefused(poolBuffer, heap);
    expectFreeRefused(heapBuffer, CMEM_AllocParams{0x1234, CMEM_NONCACHED, 0});

    // Both are still allocated: the right type frees them, once.
    EXPECT_EQ(CMEM_free(heapBuffer, &heap), 0);
    EXPECT_EQ(CMEM_free(poolBuffer, &pool), 0);
    // Once a buffer is freed it is no longer handed out, so freeing it a second time is refused
    // like a foreign address.
    expectFreeRefused(heapBuffer, heap);
    expectFreeRefused(poolBuffer, pool);
}

TEST(CmemFree, RefusesAddressesItDidNotHandOut)
{
    const OpenAllocator cmem(kLayout);
    ASSERT_EQ(cmem.result(), 0);
    CMEM_AllocParams heap = heapParams();
    CMEM_AllocParams pool = poolParams();
    auto *heapBuffer = static_cast<unsigned char *>(CMEM_alloc(4096, &heap));
    auto *poolBuffer = static_cast<unsigned char *>(CMEM_alloc(4096, &pool));
    ASSERT_NE(heapBuffer, nullptr);
    ASSERT_NE(poolBuffer, nullptr);
    int onStack = 0;
    const std::unique_ptr<int> onHostHeap = std::make_unique<int>(0);

    struct Foreign {
        const char *what;
        void *address;
        CMEM_AllocParams params;
    };
    // None of these addresses came from CMEM_alloc: null, host memory, interior pointers 32 bytes
    // into live buffers, an address 8192 bytes into the heap buffer, and the pool slot just past
    // the one taken.
    const Foreign foreign[] = {
        {"null", nullptr, heap},
        {"a stack variable", &onStack, heap},
        {"host heap memory", onHostHeap.get(), pool},
        {"inside a heap buffer", heapBuffer + 32, heap},
        {"inside a pool buffer", poolBuffer + 32, pool},
        {"free heap space", heapBuffer + 8192, heap},
        {"a pool buffer not in use", poolBuffer + 4096, pool},
    };
    for (const Foreign &entry : foreign) {
        // SCOPED_TRACE tags any failure with the entry's name.
        SCOPED_TRACE(entry.what);
        expectFreeRefused(entry.address, entry.params);
    }
    // These frees succeed, which shows that none of the refusals above released a live buffer.
    EXPECT_EQ(CMEM_free(heapBuffer, &heap), 0);
    EXPECT_EQ(CMEM_free(poolBuffer, &pool), 0);
}

TEST(CmemFree, BuffersEndWithTheAllocator)
{
    CMEM_AllocParams heap = heapParams();
    void *buffer = nullptr;
    {
        const OpenAllocator cmem(kLayout);
        ASSERT_EQ(cmem.result(), 0);
        buffer = CMEM_alloc(4096, &heap);
        ASSERT_NE(buffer, nullptr);
    }
    // The allocator closed at the end of the block, so it no longer knows the buffer: the free is
    // refused and getPhys gives 0.
    expectFreeRefused(buffer, heap);
    const auto [phys, errors] = withStderr([&] { return CMEM_getPhys(buffer); });
    EXPECT_EQ(phys, 0u);

    // Reopened, the allocator starts with nothing handed out.
    const OpenAllocator cmem(kLayout);
    ASSERT_EQ(cmem.result(), 0);
    // A reopened allocator does not recognise a pointer from before.
    expectFreeRefused(buffer, heap);
    // The whole 64K heap can be taken at once, so nothing from the earlier open is still held.
    EXPECT_NE(CMEM_alloc(64 * 1024, &heap), nullptr);
}

} // namespace
