// An instance's memory and resources: taken at creation, all returned at deletion or when a
// creation fails part of the way.
#include <gtest/gtest.h>

#include "encoder_cases.h"
#include "heap_probe.h"
#include "imp4venc.h"
#include "spy_codec.h"

namespace {

using kv::test::heapFreeBytes;
using kv::test::imageParams;
using kv::test::videoParams;

// Runs against the engine opened by EncodeEngineTest in engine_.
class InstanceLifeTest : public kv::test::EncodeEngineTest {
protected:
    // Heap bytes an instance holds while it lives; checks that deleting it returns them all.
    size_t heldWhileAlive(VISA_Handle (*create)(Engine_Handle), void (*destroy)(VISA_Handle))
    {
        size_t before = heapFreeBytes();
        VISA_Handle handle = create(engine_);
        EXPECT_NE(handle, nullptr);
        size_t during = heapFreeBytes();
        destroy(handle);
        EXPECT_EQ(heapFreeBytes(), before) << "bytes not returned";
        // Worked example: 10000 bytes free before and 7000 while alive returns 3000.
        return before - during;
    }
};

// An instance of the codec created with the driver's record for the given maxima.
template <XDAS_Int32 maxWidth, XDAS_Int32 maxHeight>
VISA_Handle createJpeg(Engine_Handle engine)
{
    IMGENC1_Params p = imageParams(maxWidth, maxHeight);
    return IMGENC1_create(engine, "jpegenc", &p);
}

template <XDAS_Int32 maxWidth, XDAS_Int32 maxHeight>
VISA_Handle createMpeg4(Engine_Handle engine)
{
    VIDENC1_Params p = videoParams(maxWidth, maxHeight);
    return VIDENC1_create(engine, "mpeg4enc", &p);
}

// what is only the label printed for the case; create and destroy must belong to the same class.
struct LifeCase {
    const char *what;
    VISA_Handle (*create)(Engine_Handle);
    void (*destroy)(VISA_Handle);
};

void PrintTo(const LifeCase &c, std::ostream *os)
{
    *os << c.what;
}

class MemoryReturnedTest : public InstanceLifeTest, public testing::WithParamInterface<LifeCase> {};

TEST_P(MemoryReturnedTest, DeleteReturnsEveryByte)
{
    // Besides the return check inside heldWhileAlive, an instance must hold some memory, so a
    // creation that takes nothing also fails.
    EXPECT_GT(heldWhileAlive(GetParam().create, GetParam().destroy), 0u);
}

// Covers the widest JPEG maxima the creation checks accept and the largest MPEG-4 frame.
INSTANTIATE_TEST_SUITE_P(Codecs, MemoryReturnedTest,
                         testing::Values(LifeCase{"jpegenc 720x480", createJpeg<720, 480>, IMGENC1_delete},
                                         LifeCase{"jpegenc 16384x16", createJpeg<16384, 16>, IMGENC1_delete},
                                         LifeCase{"mpeg4enc 176x144", createMpeg4<176, 144>, VIDENC1_delete},
                                         LifeCase{"mpeg4enc 1920x1088", createMpeg4<1920, 1088>, VIDENC1_delete}));

// Same height and codec, only maxWidth differs, so the difference in held bytes comes from width
// alone.
TEST_F(InstanceLifeTest, MemoryGrowsWithTheMaxima)
{
    size_t narrow = heldWhileAlive(createJpeg<128, 16>, IMGENC1_delete);
    size_t wide = heldWhileAlive(createJpeg<8192, 16>, IMGENC1_delete);
    EXPECT_GT(wide, narrow);
}

// refuseInit makes the spy codec's initialisation fail after memory was taken for it; creation
// returns null and the free count must match the value from before.
TEST_F(InstanceLifeTest, RefusedInitialisationReturnsTheMemory)
{
    kv::test::resetSpies();
    // Held for the rest of the test, so the spy engine can be opened here alongside the fixture's
    // engine.
    kv::test::ScopedEngineTable table(kv::test::spyEngineTable());
    Engine_Handle spy = Engine_open("spy", nullptr, nullptr);
    ASSERT_NE(spy, nullptr);
    kv::test::spies().refuseInit = true;
    IMGENC1_Params p = imageParams(720, 480);

    size_t before = heapFreeBytes();
    EXPECT_EQ(IMGENC1_create(spy, "spyjpeg", &p), nullptr);
    EXPECT_EQ(heapFreeBytes(), before);
    Engine_close(spy);
}

// Two MPEG-4 entries in different scratch groups compete for the one HDVICP unit: a group holds it
// while any of its instances lives, and gets it back in full when they are deleted.
class HdvicpGroupsTest : public testing::Test {
protected:
    void SetUp() override { kv::test::startRuntime(); }

    // Both entries use the same MPEG-4 codec and differ only in their group: 1 for "group1",
    // spareGroup for "spare".
    Engine_AlgDesc algs_[3] = {
        {const_cast<String>("group1"), 0, &MP4VENC_KV_IMP4VENC.ialg, nullptr, kv::test::videoTypes, 1, 1, 0,
         &MP4VENC_KV_IRES, nullptr},
        {const_cast<String>("spare"), 0, &MP4VENC_KV_IMP4VENC.ialg, nullptr, kv::test::videoTypes, 1,
         kv::test::spareGroup, 0, &MP4VENC_KV_IRES, nullptr},
        {nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
    };
    Engine_Desc engines_[2] = {
        {const_cast<String>("groups"), algs_, nullptr, nullptr, 2},
        {nullptr, nullptr, nullptr, nullptr, 0},
    };
    // Declared after algs_ and engines_, so it is built from arrays that are already initialised.
    kv::test::ScopedEngineTable table_{engines_};
    VIDENC1_Params params_ = videoParams(176, 144);
};

TEST_F(HdvicpGroupsTest, UnitReturnsWhenTheLastHolderIsDeleted)
{
    Engine_Handle engine = Engine_open("groups", nullptr, nullptr);
    ASSERT_NE(engine, nullptr);
    VIDENC1_Handle first = VIDENC1_create(engine, "group1", &params_);
    VIDENC1_Handle second = VIDENC1_create(engine, "group1", &params_);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    // One live "group1" instance is enough to make "spare" fail, and the failed creation may not
    // keep any heap.
    size_t before = heapFreeBytes();
    EXPECT_EQ(VIDENC1_create(engine, "spare", &params_), nullptr);
    EXPECT_EQ(heapFreeBytes(), before) << "a refused grant returns the instance's memory";

    VIDENC1_delete(first);
    // Deleting one of two holders does not release the unit.
    EXPECT_EQ(VIDENC1_create(engine, "spare", &params_), nullptr) << "still held by the second instance";
    VIDENC1_delete(second);

    // The unit now belongs to the spare group, so "group1" is refused until the spare instance is
    // deleted.
    VIDENC1_Handle spare = VIDENC1_create(engine, "spare", &params_);
    EXPECT_NE(spare, nullptr);
    EXPECT_EQ(VIDENC1_create(engine, "group1", &params_), nullptr);
    VIDENC1_delete(spare);

    VIDENC1_Handle again = VIDENC1_create(engine, "group1", &params_);
    EXPECT_NE(again, nullptr);
    VIDENC1_delete(again);
    Engine_close(engine);
}

} // namespace
