// Opening engines by name and finding an engine's codecs by name and class.
#include <gtest/gtest.h>

#include "encoder_cases.h"
#include "ijpegenc.h"
#include "imp4venc.h"
#include "videnc1.h"

namespace {

using kv::test::imageTypes;
using kv::test::videoTypes;

// Only starts the runtime; each test opens, or fails to open, its own engine.
class EngineTest : public testing::Test {
protected:
    void SetUp() override { kv::test::startRuntime(); }
};

struct OpenCase {
    const char *name;
    Engine_Error expected;
};

class EngineOpenTest : public EngineTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(EngineOpenTest, OpensExactlyTheConfiguredNames)
{
    const OpenCase &c = GetParam();
    // Seeded with ETIMEOUT, which no case expects, so a match shows Engine_open wrote the error
    // record itself.
    Engine_Error ec = Engine_ETIMEOUT;
    Engine_Handle engine = Engine_open(c.name, nullptr, &ec);
    EXPECT_EQ(ec, c.expected);
    // A handle comes back exactly when the error is EOK.
    EXPECT_EQ(engine != nullptr, c.expected == Engine_EOK);
    Engine_close(engine);
}

// Names match exactly: a change of case, a trailing space, a prefix, an unconfigured name and the
// empty string all give EEXIST.
const OpenCase kEngineOpenCases[] = {
    {"encode", Engine_EOK},
    {"local", Engine_EOK},
    {"Encode", Engine_EEXIST},
    {"ENCODE", Engine_EEXIST},
    {"encode ", Engine_EEXIST},
    {"encod", Engine_EEXIST},
    {"decode", Engine_EEXIST},
    {"", Engine_EEXIST},
};

INSTANTIATE_TEST_SUITE_P(Names, EngineOpenTest, testing::ValuesIn(kEngineOpenCases));

// Without an error record a configured name still opens, and an unknown name just yields null.
TEST_F(EngineTest, OpenWithoutErrorRecordStillOpens)
{
    Engine_Handle engine = Engine_open("encode", nullptr, nullptr);
    EXPECT_NE(engine, nullptr);
    Engine_close(engine);
    EXPECT_EQ(Engine_open("nothing", nullptr, nullptr), nullptr);
}

// A null name is reported like an unknown name, with EEXIST.
TEST_F(EngineTest, NullNameIsNoEngine)
{
    Engine_Error ec = Engine_EOK;
    EXPECT_EQ(Engine_open(nullptr, nullptr, &ec), nullptr);
    EXPECT_EQ(ec, Engine_EEXIST);
}

// live says whether the create call is expected to return a handle.
struct CreateCase {
    const char *engine; // null: a null engine handle
    const char *codec;
    bool video;         // VIDENC1_create, else IMGENC1_create
    bool live;
};

class CodecLookupTest : public EngineTest, public testing::WithParamInterface<CreateCase> {};

TEST_P(CodecLookupTest, FindsCodecsByNameAndClass)
{
    const CreateCase &c = GetParam();
    Engine_Handle engine = nullptr;
    // With a null engine name the create call receives a null engine handle.
    if (c.engine != nullptr) {
        engine = Engine_open(c.engine, nullptr, nullptr);
        ASSERT_NE(engine, nullptr);
    }
    VIDENC1_Params vp = kv::test::videoParams(176, 144);
    IMGENC1_Params ip = kv::test::imageParams(720, 480);
    VISA_Handle handle = c.video ? VIDENC1_create(engine, c.codec, &vp) : IMGENC1_create(engine, c.codec, &ip);
    EXPECT_EQ(handle != nullptr, c.live);
    if (c.video) {
        VIDENC1_delete(handle);
    } else {
        IMGENC1_delete(handle);
    }
    Engine_close(engine);
}

// jpegenc is found only through the image class and mpeg4enc only through the video class; names
// are case-sensitive; the "local" engine opens but offers none of these codecs, and nothing is
// created without an engine.
const CreateCase kCodecLookupCases[] = {
    {"encode", "mpeg4enc", true, true},
    {"encode", "jpegenc", false, true},
    {"encode", "jpegenc", true, false},
    {"encode", "h264enc", false, false},
    {"encode", "mpeg4enc", false, false},
    {"encode", "JPEGENC", false, false},
    {"encode", "mpeg2enc", true, false},
    {"local", "mpeg4enc", true, false},
    {"local", "jpegenc", false, false},
    {"local", "h264enc", true, false},
    {nullptr, "mpeg4enc", true, false},
    {nullptr, "jpegenc", false, false},
};

INSTANTIATE_TEST_SUITE_P(Configured, CodecLookupTest, testing::ValuesIn(kCodecLookupCases));

// After Engine_close the instance still answers; totalAU 30 is 480 lines at 16 lines per unit.
TEST_F(EngineTest, ClosingTheEngineLeavesItsInstancesAlive)
{
    Engine_Handle engine = Engine_open("encode", nullptr, nullptr);
    IMGENC1_Params params = kv::test::imageParams(720, 480);
    IMGENC1_Handle jpeg = IMGENC1_create(engine, "jpegenc", &params);
    ASSERT_NE(jpeg, nullptr);
    Engine_close(engine);

    IMGENC1_Status status = kv::test::sizedRecord<IMGENC1_Status>();
    EXPECT_EQ(IMGENC1_control(jpeg, XDM_GETSTATUS, nullptr, &status), IMGENC1_EOK);
    EXPECT_EQ(status.totalAU, 30);
    IMGENC1_delete(jpeg);
}

// A table of the test's own: the lookup stops at numCodecs and takes the first entry that matches
// both name and class.
TEST_F(EngineTest, LookupHonoursCountAndClassOrder)
{
    // Two entries share the name "twin", an image codec first and a video codec second; "hidden"
    // is the third entry, and a null-named row ends the table.
    Engine_AlgDesc algs[] = {
        {const_cast<String>("twin"), 0, &JPEGENC_KV_IJPEGENC.ialg, nullptr, imageTypes, 1, 1, 0, &JPEGENC_KV_IRES,
         nullptr},
        {const_cast<String>("twin"), 0, &MP4VENC_KV_IMP4VENC.ialg, nullptr, videoTypes, 1, 1, 0, &MP4VENC_KV_IRES,
         nullptr},
        {const_cast<String>("hidden"), 0, &MP4VENC_KV_IMP4VENC.ialg, nullptr, videoTypes, 1, 1, 0, &MP4VENC_KV_IRES,
         nullptr},
        {nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
    };
    // numCodecs is 2, so the "hidden" entry lies beyond the count the lookup uses.
    Engine_Desc engines[] = {
        {const_cast<String>("test"), algs, nullptr, nullptr, 2},
        {nullptr, nullptr, nullptr, nullptr, 0},
    };
    kv::test::ScopedEngineTable table(engines);
    Engine_Handle engine = Engine_open("test", nullptr, nullptr);
    ASSERT_NE(engine, nullptr);

    VIDENC1_Params vp = kv::test::videoParams(176, 144);
    IMGENC1_Params ip = kv::test::imageParams(720, 480);
    // The video create skips the image "twin" and takes the second entry, while the image create
    // takes the first; both therefore succeed.
    VIDENC1_Handle video = VIDENC1_create(engine, "twin", &vp);
    IMGENC1_Handle image = IMGENC1_create(engine, "twin", &ip);
    EXPECT_NE(video, nullptr);
    EXPECT_NE(image, nullptr);
    // Beyond numCodecs, so not found even though the entry exists.
    EXPECT_EQ(VIDENC1_create(engine, "hidden", &vp), nullptr);

    VIDENC1_delete(video);
    IMGENC1_delete(image);
    Engine_close(engine);
}

// The engine names a server image and has one entry with 0 instead of 1 in the field after its
// type table; opening is refused with ENOSERVER.
TEST_F(EngineTest, EngineWithRemoteCodecDoesNotOpen)
{
    Engine_AlgDesc algs[] = {
        {const_cast<String>("jpegenc"), 0, &JPEGENC_KV_IJPEGENC.ialg, nullptr, imageTypes, 1, 1, 0, &JPEGENC_KV_IRES,
         nullptr},
        {const_cast<String>("remote"), 0, &MP4VENC_KV_IMP4VENC.ialg, nullptr, videoTypes, 0, 1, 0, &MP4VENC_KV_IRES,
         nullptr},
        {nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
    };
    Engine_Desc engines[] = {
        {const_cast<String>("mixed"), algs, const_cast<String>("server.x64"), nullptr, 2},
        {nullptr, nullptr, nullptr, nullptr, 0},
    };
    kv::test::ScopedEngineTable table(engines);
    Engine_Error ec = Engine_EOK;
    EXPECT_EQ(Engine_open("mixed", nullptr, &ec), nullptr);
    EXPECT_EQ(ec, Engine_ENOSERVER);
}

} // namespace
