// Runs "h264enc" the way the framework does, without the engine: memory records from the heap,
// zero-filled and aligned as asked, then the codec's own creation, control and encode functions.
#pragma once

#include "ih264venc.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace h264test {

// The records the driver hands the codec, for one frame geometry (the table of driver_records.h).
IH264VENC_Params driverCreateParams(XDAS_Int32 width, XDAS_Int32 height);
IH264VENC_DynamicParams driverDynamicParams(XDAS_Int32 width, XDAS_Int32 height);
// The driver's 720x480 creation record with rate control preset 4: one that draws no warning.
IH264VENC_Params quietCreateParams();
// The change of a table row that leaves the record as given.
inline void keep(IH264VENC_Params &) {}
inline void keepDyn(IH264VENC_DynamicParams &) {}

// One raw frame, luma plane then interleaved CbCr plane, each line pitch bytes apart.
struct Nv12Frame {
    XDAS_Int32 width;
    XDAS_Int32 height;
    XDAS_Int32 pitch;
    std::vector<std::uint8_t> bytes;

    std::uint8_t *luma() { return bytes.data(); }
    std::uint8_t *chroma() { return bytes.data() + static_cast<std::size_t>(pitch) * height; }
    std::size_t lumaSize() const { return static_cast<std::size_t>(pitch) * height; }
};

// Textured picture with a gradient and a block moving with index; bytes past the width of a line
// hold a value that must never reach the picture.
Nv12Frame syntheticFrame(XDAS_Int32 width, XDAS_Int32 height, XDAS_Int32 pitch, int index);

class Encoder {
public:
    // Null when the codec refuses the record or the memory it was given.
    static std::unique_ptr<Encoder> create(const IVIDENC1_Params &params);
    ~Encoder();
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    IALG_Handle handle() const { return handle_; }
    const std::vector<IALG_MemRec> &memTab() const { return memTab_; }

    XDAS_Int32 control(IVIDENC1_Cmd id, IVIDENC1_DynamicParams *params, IVIDENC1_Status &status);
    // XDM_SETPARAMS with a status record of the right size; extendedError receives its bits.
    XDAS_Int32 setParams(const IH264VENC_DynamicParams &dyn, XDAS_Int32 *extendedError = nullptr);
    XDAS_Int32 process(IVIDEO1_BufDescIn &in, XDM_BufDesc &out, IVIDENC1_InArgs &inArgs, IVIDENC1_OutArgs &outArgs);
    // One frame into out[0, outSize).
    XDAS_Int32 encode(Nv12Frame &frame, std::uint8_t *out, XDAS_Int32 outSize, IVIDENC1_OutArgs &outArgs,
                      XDAS_Int32 inputId = 1);

private:
    explicit Encoder(std::vector<IALG_MemRec> memTab);
    static void freeRecords(std::vector<IALG_MemRec> &memTab);

    std::vector<IALG_MemRec> memTab_;
    IALG_Handle handle_ = nullptr;
};

IVIDENC1_Status emptyStatus();
IVIDENC1_OutArgs emptyOutArgs();

// The output of frames 0..count-1 in one byte stream, with each call's results.
struct EncodedStream {
    std::vector<std::uint8_t> bytes;
    std::vector<IVIDENC1_OutArgs> results;
    std::vector<Nv12Frame> inputs;
};

// Encodes count synthetic frames; every call must succeed (checked with gtest assertions).
EncodedStream encodeFrames(Encoder &encoder, XDAS_Int32 width, XDAS_Int32 height, XDAS_Int32 pitch, int count);

// Byte offsets of every start code 00 00 01, and whether each is preceded by a further 00.
struct StartCode {
    std::size_t offset; // of the 00 00 01
    bool fourBytes;
};
std::vector<StartCode> findStartCodes(const std::vector<std::uint8_t> &bytes);

} // namespace h264test
