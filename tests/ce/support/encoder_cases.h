// What the tests of codec instances share: the creation records the driver fills, a fixture
// with the engine "encode" open, and rows of record tables.
#ifndef KV_TESTS_CE_ENCODER_CASES_H
#define KV_TESTS_CE_ENCODER_CASES_H

#include <gtest/gtest.h>

#include <ostream>

#include "ce_runtime.h"
#include "driver_records.h"
#include "videnc1.h"

namespace kv::test {

// A cleared record with its size set.
template <typename Record>
Record sizedRecord()
{
    Record record{};
    record.size = static_cast<XDAS_Int32>(sizeof(Record));
    return record;
}

// The image encoder creation record of the driver (driver_records.h), for the given maxima.
inline IMGENC1_Params imageParams(XDAS_Int32 maxWidth, XDAS_Int32 maxHeight)
{
    return driverRecords(maxWidth, maxHeight).jpegCreate;
}

// The video encoder creation record of the test driver, for the given maxima.
inline VIDENC1_Params videoParams(XDAS_Int32 maxWidth, XDAS_Int32 maxHeight)
{
    VIDENC1_Params p = sizedRecord<VIDENC1_Params>();
    p.encodingPreset = XDM_DEFAULT;
    p.rateControlPreset = IVIDEO_LOW_DELAY;
    p.maxHeight = maxHeight;
    p.maxWidth = maxWidth;
    p.maxFrameRate = 30000;
    p.maxBitRate = 384000;
    p.dataEndianness = XDM_BYTE;
    p.maxInterFrameInterval = 1;
    p.inputChromaFormat = XDM_YUV_420SP;
    p.inputContentType = IVIDEO_PROGRESSIVE;
    p.reconChromaFormat = XDM_YUV_420SP;
    return p;
}

// The runtime started and the engine "encode" open for the length of each test.
class EncodeEngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        startRuntime();
        engine_ = Engine_open("encode", nullptr, nullptr);
        ASSERT_NE(engine_, nullptr);
    }
    void TearDown() override { Engine_close(engine_); }

    Engine_Handle engine_ = nullptr;
};

// One row of a table of records: what it changes in the reference records, and whether the codec
// accepts the result.
template <typename... Records>
struct RecordCase {
    const char *what;
    void (*change)(Records &...);
    bool accepted;
};

template <typename... Records>
void PrintTo(const RecordCase<Records...> &c, std::ostream *os)
{
    *os << c.what;
}

} // namespace kv::test

#endif
