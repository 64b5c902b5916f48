/*
 * Supplies counting allocation functions for handle memory, and the fixture that installs them in
 * RMAN_PARAMS for each test, ends the registry afterwards and checks that every block came back.
 */
#include "rman_test_support.h"

#include <cstdlib>
#include <cstring>


namespace rmantest {
namespace {

int live = 0;

} // namespace

Bool countingAlloc(IALG_MemRec *memTab, Int numRecs)
{
    for (Int i = 0; i < numRecs; ++i) {
        // The size is rounded up to a multiple of the alignment; for example, size 10 with
        // alignment 8 gives 16. An alignment below pointer size is raised to pointer size for
        // aligned_alloc.
        const std::size_t alignment = memTab[i].alignment > 0 ? static_cast<std::size_t>(memTab[i].alignment) : 1;
        const std::size_t size = (memTab[i].size + alignment - 1) / alignment * alignment;
        memTab[i].base = std::aligned_alloc(alignment < sizeof(void *) ? sizeof(void *) : alignment, size);
        if (memTab[i].base == nullptr) {
            return FALSE;
        }
        std::memset(memTab[i].base, 0xA5, size); // the managers must not rely on cleared memory
        ++live;
    }
    return TRUE;
}

void countingFree(IALG_MemRec *memTab, Int numRecs)
{
    for (Int i = 0; i < numRecs; ++i) {
        if (memTab[i].base != nullptr) {
            std::free(memTab[i].base);
            memTab[i].base = nullptr;
            --live;
        }
    }
}

int liveAllocations()
{
    return live;
}

void endRegistry()
{
    // Each successful exit lowers the nesting count; the loop stops at the first status other than
    // IRES_OK, which is IRES_ENOINIT once the registry has ended.
    while (RMAN_exit() == IRES_OK) {
    }
}

void RmanTest::SetUp()
{
    // saved_ lets TearDown restore the configuration, undoing what tests change, such as
    // numRegistries or a null allocFxn.
    saved_ = RMAN_PARAMS;
    RMAN_PARAMS.allocFxn = countingAlloc;
    RMAN_PARAMS.freeFxn = countingFree;
    live = 0;
}

void RmanTest::TearDown()
{
    endRegistry();
    RMAN_PARAMS = saved_;
    EXPECT_EQ(live, 0) << "handles were not returned";
}

IRESMAN_Params RmanTest::record()
{
    return IRESMAN_Params{static_cast<Int32>(sizeof(IRESMAN_Params)), countingAlloc, countingFree};
}

} // namespace rmantest
