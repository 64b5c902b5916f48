// Creation of "h264enc" instances: which creation records it refuses, which it flags, the generic
// record, and the memory it asks for.
#include "case_name.h"
#include "h264enc_harness.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using h264test::driverCreateParams;
using h264test::Encoder;

namespace {

struct CreateCase {
    std::string name;
    std::function<void(IH264VENC_Params &)> change;
    bool created;
    XDAS_Int32 warning; // extendedError of the first control call when created
};

void PrintTo(const CreateCase &c, std::ostream *os)
{
    *os << c.name;
}

class CreateRules : public testing::TestWithParam<CreateCase> {};

// Each row edits the quiet record with its change, tries to create an instance, and checks both
// whether creation succeeds and the warning the instance reports on its first XDM_GETSTATUS.
TEST_P(CreateRules, RefusesOrFlagsTheRecord)
{
    const CreateCase &c = GetParam();
    // quietCreateParams gives a record that creates an instance with no warning, as the
    // record_as_given row expects, so any warning seen here comes from the row's change.
    IH264VENC_Params params = h264test::quietCreateParams();
    c.change(params);
    auto encoder = Encoder::create(params.videncParams);
    // ASSERT rather than EXPECT, so a refused record ends the case before control is called on a
    // null encoder.
    ASSERT_EQ(encoder != nullptr, c.created);
    if (encoder) {
        IVIDENC1_Status status = h264test::emptyStatus();
        EXPECT_EQ(encoder->control(XDM_GETSTATUS, nullptr, status), XDM_EOK);
        EXPECT_EQ(status.extendedError, c.warning);
    }
}

// Returns an edit that writes value into one member of the generic part of the record; both the
// member pointer and the value are captured by copy, so the edit can be kept in the table.
auto set(XDAS_Int32 IVIDENC1_Params::*field, XDAS_Int32 value)
{
    return [=](IH264VENC_Params &p) { p.videncParams.*field = value; };
}

// Returns an edit that writes into a member of the full H.264 record rather than into its generic
// part.
auto setH264(XDAS_Int32 IH264VENC_Params::*field, XDAS_Int32 value)
{
    return [=](IH264VENC_Params &p) { p.*field = value; };
}

// Applies a, then b, to the same record, so a profile and a tool flag can be set together; if both
// touched one field, b's value would win.
auto both(std::function<void(IH264VENC_Params &)> a, std::function<void(IH264VENC_Params &)> b)
{
    return [=](IH264VENC_Params &p) {
        a(p);
        b(p);
    };
}

const XDAS_Int32 kWarn = XDM_UNSUPPORTEDPARAM;

// Rows read: name, edit, whether creation succeeds, expected warning. Even widths from 128 up to
// 2048 and heights from 96 up to 2048 pass, while 126, 94, odd values and anything above 2048 are
// refused. CABAC needs profile 77 or 100, and scaling matrices and 8x8 transforms need profile
// 100. Rate presets 1 and 2 pass quietly, while 0, 3 and 5 create the instance but flag it. Of the
// sizes, only the generic record's size or the full record's size is taken.
const CreateCase kCreateCases[] = {
    {"record_as_given", [](IH264VENC_Params &) {}, true, 0},
    {"max_width_128", set(&IVIDENC1_Params::maxWidth, 128), true, 0},
    {"max_width_126", set(&IVIDENC1_Params::maxWidth, 126), false, 0},
    {"max_width_odd", set(&IVIDENC1_Params::maxWidth, 721), false, 0},
    {"max_width_2048", set(&IVIDENC1_Params::maxWidth, 2048), true, 0},
    {"max_width_1986_rounds_to_2048", set(&IVIDENC1_Params::maxWidth, 1986), true, 0},
    {"max_width_2050", set(&IVIDENC1_Params::maxWidth, 2050), false, 0},
    {"max_width_huge", set(&IVIDENC1_Params::maxWidth, 0x7FFFFFFE), false, 0},
    {"max_width_negative", set(&IVIDENC1_Params::maxWidth, -720), false, 0},
    {"max_height_96", set(&IVIDENC1_Params::maxHeight, 96), true, 0},
    {"max_height_94", set(&IVIDENC1_Params::maxHeight, 94), false, 0},
    {"max_height_odd", set(&IVIDENC1_Params::maxHeight, 481), false, 0},
    {"max_height_2034_rounds_to_2048", set(&IVIDENC1_Params::maxHeight, 2034), true, 0},
    {"max_height_2050", set(&IVIDENC1_Params::maxHeight, 2050), false, 0},
    {"endianness_le16", set(&IVIDENC1_Params::dataEndianness, XDM_LE_16), false, 0},
    {"chroma_420p", set(&IVIDENC1_Params::inputChromaFormat, XDM_YUV_420P), false, 0},
    {"unknown_profile", setH264(&IH264VENC_Params::profileIdc, 88), false, 0},
    {"baseline_cabac", setH264(&IH264VENC_Params::entropyMode, 1), false, 0},
    {"main_cabac", both(setH264(&IH264VENC_Params::profileIdc, 77), setH264(&IH264VENC_Params::entropyMode, 1)),
     true, 0},
    {"high_cabac", both(setH264(&IH264VENC_Params::profileIdc, 100), setH264(&IH264VENC_Params::entropyMode, 1)),
     true, 0},
    {"baseline_8x8_intra", setH264(&IH264VENC_Params::transform8x8FlagIntraFrame, 1), false, 0},
    {"main_8x8_inter",
     both(setH264(&IH264VENC_Params::profileIdc, 77), setH264(&IH264VENC_Params::transform8x8FlagInterFrame, 1)),
     false, 0},
    {"high_8x8_intra",
     both(setH264(&IH264VENC_Params::profileIdc, 100), setH264(&IH264VENC_Params::transform8x8FlagIntraFrame, 1)),
     true, 0},
    {"high_8x8_inter",
     both(setH264(&IH264VENC_Params::profileIdc, 100), setH264(&IH264VENC_Params::transform8x8FlagInterFrame, 1)),
     true, 0},
    {"baseline_scaling", setH264(&IH264VENC_Params::seqScalingFlag, 1), false, 0},
    {"main_scaling",
     both(setH264(&IH264VENC_Params::profileIdc, 77), setH264(&IH264VENC_Params::seqScalingFlag, 1)), false, 0},
    {"high_scaling",
     both(setH264(&IH264VENC_Params::profileIdc, 100), setH264(&IH264VENC_Params::seqScalingFlag, 1)), true, 0},
    {"rate_preset_low_delay", set(&IVIDENC1_Params::rateControlPreset, 1), true, 0},
    {"rate_preset_storage", set(&IVIDENC1_Params::rateControlPreset, 2), true, 0},
    {"rate_preset_0", set(&IVIDENC1_Params::rateControlPreset, 0), true, kWarn},
    {"rate_preset_3", set(&IVIDENC1_Params::rateControlPreset, 3), true, kWarn},
    {"rate_preset_user_defined", set(&IVIDENC1_Params::rateControlPreset, 5), true, kWarn},
    {"generic_size", set(&IVIDENC1_Params::size, sizeof(IVIDENC1_Params)), true, 0},
    {"size_between", set(&IVIDENC1_Params::size, sizeof(IVIDENC1_Params) + 4), false, 0},
    {"size_larger", set(&IVIDENC1_Params::size, sizeof(IH264VENC_Params) + 4), false, 0},
    {"size_zero", set(&IVIDENC1_Params::size, 0), false, 0},
    // The generic record ignores the H.264 fields, so a refused one does not matter.
    {"generic_ignores_extension",
     both(set(&IVIDENC1_Params::size, sizeof(IVIDENC1_Params)), setH264(&IH264VENC_Params::entropyMode, 1)), true, 0},
};

// CaseName names each instance after the row's name field.
INSTANTIATE_TEST_SUITE_P(Table, CreateRules, testing::ValuesIn(kCreateCases), CaseName());

// driverCreateParams, unlike the quiet record, yields an instance that is created but flagged; the
// flag is cleared once reported, so the second XDM_GETSTATUS reads 0.
TEST(CreateRules, WarningIsReportedByTheFirstControlCallOnly)
{
    auto encoder = Encoder::create(driverCreateParams(720, 480).videncParams);
    ASSERT_TRUE(encoder);
    IVIDENC1_Status first = h264test::emptyStatus();
    IVIDENC1_Status second = h264test::emptyStatus();
    EXPECT_EQ(encoder->control(XDM_GETSTATUS, nullptr, first), XDM_EOK);
    EXPECT_EQ(encoder->control(XDM_GETSTATUS, nullptr, second), XDM_EOK);
    EXPECT_EQ(first.extendedError, XDM_UNSUPPORTEDPARAM);
    EXPECT_EQ(second.extendedError, 0);
}

TEST(CreateRules, NoRecordIsRefused)
{
    IALG_MemRec memTab[8]{};
    IALG_Fxns *parent = nullptr;
    // A null params pointer must give no memory records: the count must be zero or negative.
    EXPECT_LE(H264VENC_KV_IH264VENC.ialg.algAlloc(nullptr, &parent, memTab), 0);
}

// The codec asks for its own state and a bitstream scratch; libx264 allocates its pictures itself, so
// no record grows with the creation maxima.
TEST(CreateMemory, RecordsAreTheInstanceStateAndTheScratch)
{
    struct Size {
        XDAS_Int32 width, height;
    };
    // The three geometries cover the smallest accepted frame, SD, and the largest here; the count
    // and attributes must be the same for each.
    for (const Size s : {Size{128, 96}, Size{720, 480}, Size{1920, 1088}}) {
        IH264VENC_Params params = driverCreateParams(s.width, s.height);
        IALG_MemRec memTab[8]{};
        IALG_Fxns *parent = nullptr;
        const Int records =
            H264VENC_KV_IH264VENC.ialg.algAlloc(reinterpret_cast<IALG_Params *>(&params), &parent, memTab);
        ASSERT_EQ(records, 2);
        ASSERT_EQ(H264VENC_KV_IH264VENC.ialg.algNumAlloc(), 2);
        // The persistent record is the instance state, which must hold more than copies of the
        // creation and dynamic records.
        EXPECT_GT(memTab[0].size, sizeof(IH264VENC_Params) + sizeof(IH264VENC_DynamicParams));
        EXPECT_EQ(memTab[0].attrs, IALG_PERSIST);
        EXPECT_GE(memTab[1].size, 1024u) << "room for a rewritten sequence parameter set";
        EXPECT_EQ(memTab[1].attrs, IALG_SCRATCH);
        // The codec names no parent algorithm.
        EXPECT_EQ(parent, nullptr);
    }
}

TEST(CreateMemory, InitialisationRefusesRecordsSmallerThanAsked)
{
    IH264VENC_Params params = driverCreateParams(720, 480);
    auto *algParams = reinterpret_cast<IALG_Params *>(&params);
    const IALG_Fxns &alg = H264VENC_KV_IH264VENC.ialg;
    IALG_MemRec memTab[8]{};
    IALG_Fxns *parent = nullptr;
    const Int records = alg.algAlloc(algParams, &parent, memTab);
    ASSERT_GT(records, 1);
    // Shrinks the scratch record by one byte below what algAlloc asked for; that one byte alone
    // must make algInit fail.
    memTab[1].size -= 1;
    std::vector<std::vector<std::max_align_t>> storage;
    for (Int i = 0; i < records; ++i) {
        // Sizes are rounded up to whole max_align_t elements plus one, so each base is maximally
        // aligned and holds at least the requested bytes; for example, 1023 bytes with a 16-byte
        // max_align_t gives 64 elements, or 1024 bytes.
        storage.emplace_back(memTab[i].size / sizeof(std::max_align_t) + 1);
        memTab[i].base = storage.back().data();
    }
    // The persistent record is used as the instance object; its fxns field is set before algInit,
    // as a caller of algInit does.
    auto handle = static_cast<IALG_Handle>(memTab[0].base);
    handle->fxns = &alg;
    EXPECT_EQ(alg.algInit(handle, memTab, nullptr, algParams), IALG_EFAIL);
}

} // namespace
