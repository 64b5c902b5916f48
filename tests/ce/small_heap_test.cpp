// A heap too small for an instance: the creation fails and gives back the records it had taken.
// A binary of its own, whose process never starts the runtime, so the forked child that does sees
// its own layout only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "ce_runtime.h"
#include "heap_probe.h"
#include "videnc1.h"

namespace {

// Exits 0 when a small instance fits, a wide one does not, and the heap is whole again after.
void createInSmallHeap()
{
    setenv("CMEM_LAYOUT", "heap=64K pools_1=1x28672", 1);
    kv::test::startRuntime();
    Engine_Handle engine = Engine_open("encode", nullptr, nullptr);
    if (engine == nullptr) {
        std::fprintf(stderr, "no engine\n");
        std::exit(1);
    }
    // 112 x 16 x 4 bytes of work buffer: fits, so resources and memory are otherwise available.
    IMGENC1_Params small{sizeof(IMGENC1_Params), 16, 97, 0, XDM_BYTE, XDM_YUV_420P};
    IMGENC1_Handle fits = IMGENC1_create(engine, "jpegenc", &small);
    if (fits == nullptr) {
        std::fprintf(stderr, "a small instance did not fit\n");
        std::exit(2);
    }
    IMGENC1_delete(fits);

    // Its instance object fits, its 256 KiB work buffer does not.
    size_t before = kv::test::heapFreeBytes();
    IMGENC1_Params wide{sizeof(IMGENC1_Params), 16, 4096, 0, XDM_BYTE, XDM_YUV_420P};
    if (IMGENC1_create(engine, "jpegenc", &wide) != nullptr) {
        std::fprintf(stderr, "a 4096-wide instance fitted into 64 KiB\n");
        std::exit(3);
    }
    size_t after = kv::test::heapFreeBytes();
    if (after != before) {
        std::fprintf(stderr, "%zu bytes free before, %zu after\n", before, after);
        std::exit(4);
    }
    Engine_close(engine);
    std::exit(0);
}

TEST(SmallHeapDeathTest, FailedCreationGivesBackWhatItTook)
{
    EXPECT_EXIT(createInSmallHeap(), testing::ExitedWithCode(0), "");
}

} // namespace
