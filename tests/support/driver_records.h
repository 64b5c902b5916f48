// The records the driver hands the platform, for one frame geometry: what its calls must receive.
// The recording fake compares every record it gets with these; the codec and engine suites start
// from them.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "cmem.h"
#include "ih264venc.h"
#include "videnc1.h"

namespace kv::test {

struct DriverRecords {
    // Both frame buffers, input then output, come from CMEM_alloc with these parameters.
    CMEM_AllocParams buffers;
    XDAS_Int32 inputBytes;  // a whole NV12 frame
    XDAS_Int32 outputBytes; // the output buffer, and the bound handed to VIDENC1_process

    IMGENC1_Params jpegCreate;           // both IMGENC1_create calls
    IMGENC1_DynamicParams jpegDynamic;   // IMGENC1_control(XDM_SETPARAMS)
    IMGENC1_Status jpegStatus;           // as IMGENC1_control receives it
    IH264VENC_Params h264Create;         // both VIDENC1_create calls
    IH264VENC_DynamicParams h264Dynamic; // VIDENC1_control(XDM_SETPARAMS)
    VIDENC1_Status h264Status;           // as VIDENC1_control receives it

    // VIDENC1_process: the frame descriptor without its plane addresses (see inputAt), the input
    // arguments, and the output arguments of the first call.
    IVIDEO1_BufDescIn input;
    VIDENC1_InArgs inArgs;
    VIDENC1_OutArgs firstOutArgs;

    // The frame descriptor with its planes in the input buffer: luma at its start, the interleaved
    // chroma plane right behind.
    IVIDEO1_BufDescIn inputAt(XDAS_Int8 *inputBuffer) const;
};

DriverRecords driverRecords(XDAS_Int32 width, XDAS_Int32 height);

// Empty when the two records hold the same bytes; otherwise where the first difference is, as
// "byte N: got 0x..., expected 0x..." of the 32-bit word there.
std::string recordDifference(const void *got, const void *expected, std::size_t size);

template <typename Record>
std::string recordDifference(const Record &got, const Record &expected)
{
    static_assert(std::has_unique_object_representations_v<Record>, "padding would be compared");
    return recordDifference(&got, &expected, sizeof(Record));
}

// A record with padding on some targets, compared by its parts.

std::string recordDifference(const IMGENC1_Status &got, const IMGENC1_Status &expected);

} // namespace kv::test
