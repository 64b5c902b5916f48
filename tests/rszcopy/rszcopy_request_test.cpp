// The words of the request Rszcopy_execute hands the device, for the geometry of the last
// Rszcopy_config, as the emulated device receives them.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "board_memory.h"
#include "case_name.h"
#include "request_recorder.h"
#include "rszcopy.h"

namespace {

struct Geometry {
    Int32 width, height, srcPitch, dstPitch;
};

// Words 2 to 14 of a request; words 0 and 1 are the addresses given to Rszcopy_execute.
using WordsAfterAddresses = std::array<UInt32, COPYDEVICE_NUM_WORDS - 2>;

struct RequestCase {
    const char *name;
    std::vector<Geometry> configs; // in order; none for an object never configured
    WordsAfterAddresses words;
    Int result;
};

constexpr WordsAfterAddresses kNullTransfer = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1};
constexpr WordsAfterAddresses kTwoLinesOf16Every64 = {0, 0, 16, 32, 0, 0, 64, 128, 16, 2, 1, 2, 1};

const RequestCase kRequestCases[] = {
    {"NeverConfigured", {}, kNullTransfer, 1},
    {"TwoLinesOf16Every64", {{720, 2, 16, 64}}, kTwoLinesOf16Every64, 1},
    {"WidthHasNoEffect", {{-12345, 2, 16, 64}}, kTwoLinesOf16Every64, 1},
    {"LaterConfigReplacesEarlier", {{8, 9, 10, 11}, {0, 2, 16, 64}}, kTwoLinesOf16Every64, 1},
    {"AllZero", {{0, 0, 0, 0}}, kNullTransfer, 1},
    {"NegativeValues", {{-1, -1, 0, -2}},
     {0, 0, 0, 0, 0, 0, 0xFFFFFFFEu, 2, 0, 0xFFFFFFFFu, 1, 0xFFFFFFFFu, 1}, 1},
    {"ProductsModulo2To32", {{0, INT_MIN, 0, 3}},
     {0, 0, 0, 0, 0, 0, 3, 0x80000000u, 0, 0x80000000u, 1, 0x80000000u, 1}, 1},
    // 65536 lines of 64 KiB reach past any memory the board has: the device refuses the copy.
    {"BeyondTheBoardMemory", {{0, 0x10000, 0x10000, 0x10000}},
     {0, 0, 0x10000, 0, 0, 0, 0x10000, 0, 0x10000, 0x10000, 1, 0x10000, 1}, 0},
};

class RszcopyRequestTest : public BoardMemoryTest, public testing::WithParamInterface<RequestCase> {};

TEST_P(RszcopyRequestTest, DeviceReceivesTheWordsOfTheGeometry)
{
    const RequestCase &request = GetParam();
    ContiguousBuffer src(64, 0x11);
    ContiguousBuffer dst(256, 0x22);
    Rszcopy_Handle hRszcopy = Rszcopy_create();
    ASSERT_NE(nullptr, hRszcopy);
    for (const Geometry &g : request.configs) {
        EXPECT_EQ(1, Rszcopy_config(hRszcopy, g.width, g.height, g.srcPitch, g.dstPitch));
    }
    const Geometry stored = request.configs.empty() ? Geometry{0, 0, 0, 0} : request.configs.back();
    EXPECT_EQ(stored.width, hRszcopy->width);
    EXPECT_EQ(stored.height, hRszcopy->height);
    EXPECT_EQ(stored.srcPitch, hRszcopy->srcPitch);
    EXPECT_EQ(stored.dstPitch, hRszcopy->dstPitch);

    const RequestRecorder recorder;
    testing::internal::CaptureStderr();
    EXPECT_EQ(request.result, Rszcopy_execute(hRszcopy, src.phys(), dst.phys()));
    EXPECT_EQ(request.result == 1 ? "" : "Rszcopy: Failed to do memcpy\n", testing::internal::GetCapturedStderr());

    RequestWords expected{src.phys(), dst.phys()};
    std::copy(request.words.begin(), request.words.end(), expected.begin() + 2);
    EXPECT_EQ(std::vector<RequestWords>{expected}, recorder.requests());
    Rszcopy_delete(hRszcopy);
}

void PrintTo(const RequestCase &c, std::ostream *os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Geometries, RszcopyRequestTest, testing::ValuesIn(kRequestCases),
                         CaseName());

} // namespace
