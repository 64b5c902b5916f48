/*
 * Drives the codec through its XDAIS entry points directly. Encoder::create asks the codec for its
 * memory records, gives each zeroed heap memory aligned to at least 16 bytes, and lets algInit
 * build the instance in record 0, which then serves as the handle. The Encoder owns those records
 * until its destructor checks them against algFree and releases them. control, setParams, process
 * and encode forward to the codec's function table, and encodeFrames chains encode calls over
 * synthetic frames into one byte stream.
 */
#include "h264enc_harness.h"

#include "driver_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace h264test {

// Each getter returns by value the geometry's entry of kv::test::driverRecords, so a test edits
// its own copy.
IH264VENC_Params driverCreateParams(XDAS_Int32 width, XDAS_Int32 height)
{
    return kv::test::driverRecords(width, height).h264Create;
}

IH264VENC_DynamicParams driverDynamicParams(XDAS_Int32 width, XDAS_Int32 height)
{
    return kv::test::driverRecords(width, height).h264Dynamic;
}

IH264VENC_Params quietCreateParams()
{
    IH264VENC_Params p = driverCreateParams(720, 480);
    p.videncParams.rateControlPreset = 4;
    return p;
}

Nv12Frame syntheticFrame(XDAS_Int32 width, XDAS_Int32 height, XDAS_Int32 pitch, int index)
{
    Nv12Frame f{width, height, pitch, {}};
    // Holds pitch*height luma bytes plus half as many for CbCr. The fill 0xEE stays past each
    // line's written columns, because the loops below stop at width.
    f.bytes.assign(static_cast<std::size_t>(pitch) * height * 3 / 2, 0xEE);
    // The 32x32 block moves 5 pixels right and 3 down per index, wrapping around. max(1, ...)
    // keeps the modulus positive when a side is 32 or less, which pins the block at 0. Example:
    // width 320 and index 3 give blockX 15.
    const int blockX = (index * 5) % std::max(1, width - 32);
    const int blockY = (index * 3) % std::max(1, height - 32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned texture = (static_cast<unsigned>(x * 7919 + y * 104729) >> 3) % 24;
            int value = (x + 2 * y + 3 * index) % 160 + 40 + static_cast<int>(texture);
            if (x >= blockX && x < blockX + 32 && y >= blockY && y < blockY + 32) {
                value = 235 - static_cast<int>(texture);
            }
            f.luma()[static_cast<std::size_t>(y) * pitch + x] = static_cast<std::uint8_t>(value);
        }
    }
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            std::uint8_t *pair = f.chroma() + static_cast<std::size_t>(y) * pitch + 2 * x;
            pair[0] = static_cast<std::uint8_t>(112 + (x + index) % 32);
            pair[1] = static_cast<std::uint8_t>(144 - (y + index) % 32);
        }
    }
    return f;
}

Encoder::Encoder(std::vector<IALG_MemRec> memTab) : memTab_(std::move(memTab))
{
    // Record 0 holds the instance the codec initialised, so its base is the handle passed on every
    // call.
    handle_ = static_cast<IALG_Handle>(memTab_[0].base);
}

void Encoder::freeRecords(std::vector<IALG_MemRec> &memTab)
{
    // Memory is released with the same alignment create allocated it with, as aligned new and
    // delete must match. Nulling base makes a second call a no-op.
    for (IALG_MemRec &rec : memTab) {
        if (rec.base != nullptr) {
            ::operator delete(rec.base, std::align_val_t{static_cast<std::size_t>(std::max(rec.alignment, 16))});
            rec.base = nullptr;
        }
    }
}

std::unique_ptr<Encoder> Encoder::create(const IVIDENC1_Params &params)
{
    const IALG_Fxns &alg = H264VENC_KV_IH264VENC.ialg;
    // algNumAlloc bounds how many records algAlloc may fill. algAlloc returns the count it used,
    // and zero or less means it refused the record.
    std::vector<IALG_MemRec> memTab(static_cast<std::size_t>(alg.algNumAlloc()));
    IALG_Fxns *parent = nullptr;
    const auto *algParams = reinterpret_cast<const IALG_Params *>(&params);
    const Int records = alg.algAlloc(algParams, &parent, memTab.data());
    if (records <= 0) {
        return nullptr;
    }
    memTab.resize(static_cast<std::size_t>(records));
    for (IALG_MemRec &rec : memTab) {
        const auto alignment = std::align_val_t{static_cast<std::size_t>(std::max(rec.alignment, 16))};
        rec.base = ::operator new(rec.size, alignment);
        std::memset(rec.base, 0, rec.size);
    }
    auto handle = static_cast<IALG_Handle>(memTab[0].base);
    // fxns is filled in before algInit runs, as in the standard XDAIS creation sequence.
    handle->fxns = &alg;
    if (alg.algInit(handle, memTab.data(), nullptr, algParams) != IALG_EOK) {
        freeRecords(memTab);
        return nullptr;
    }
    return std::unique_ptr<Encoder>(new Encoder(std::move(memTab)));
}

Encoder::~Encoder()
{
    // algFree reports the codec's own view of each record. The count, bases and sizes must match
    // what create allocated before memTab_ itself is freed.
    std::vector<IALG_MemRec> described(memTab_.size());
    const Int records = H264VENC_KV_IH264VENC.ialg.algFree(handle_, described.data());
    EXPECT_EQ(records, static_cast<Int>(memTab_.size()));
    for (std::size_t i = 0; i < described.size(); ++i) {
        EXPECT_EQ(described[i].base, memTab_[i].base) << "record " << i;
        EXPECT_EQ(described[i].size, memTab_[i].size) << "record " << i;
    }
    freeRecords(memTab_);
}

XDAS_Int32 Encoder::control(IVIDENC1_Cmd id, IVIDENC1_DynamicParams *params, IVIDENC1_Status &status)
{
    return H264VENC_KV_IH264VENC.control(handle_, id, params, &status);
}

XDAS_Int32 Encoder::setParams(const IH264VENC_DynamicParams &dyn, XDAS_Int32 *extendedError)
{
    // control takes a writable record while the caller's is const, so a copy goes in.
    IH264VENC_DynamicParams copy = dyn;
    IVIDENC1_Status status = emptyStatus();
    const XDAS_Int32 result = control(XDM_SETPARAMS, &copy.videncDynamicParams, status);
    if (extendedError != nullptr) {
        *extendedError = status.extendedError;
    }
    return result;
}

XDAS_Int32 Encoder::process(IVIDEO1_BufDescIn &in, XDM_BufDesc &out, IVIDENC1_InArgs &inArgs,
                            IVIDENC1_OutArgs &outArgs)
{
    return H264VENC_KV_IH264VENC.process(handle_, &in, &out, &inArgs, &outArgs);
}

XDAS_Int32 Encoder::encode(Nv12Frame &frame, std::uint8_t *out, XDAS_Int32 outSize, IVIDENC1_OutArgs &outArgs,
                           XDAS_Int32 inputId)
{
    IVIDEO1_BufDescIn in{};
    in.numBufs = 2;
    in.frameWidth = frame.width;
    in.frameHeight = frame.height;
    in.framePitch = frame.pitch;
    in.bufDesc[0].buf = reinterpret_cast<XDAS_Int8 *>(frame.luma());
    in.bufDesc[0].bufSize = static_cast<XDAS_Int32>(frame.lumaSize());
    in.bufDesc[1].buf = reinterpret_cast<XDAS_Int8 *>(frame.chroma());
    in.bufDesc[1].bufSize = static_cast<XDAS_Int32>(frame.lumaSize() / 2);
    auto *outBuffer = reinterpret_cast<XDAS_Int8 *>(out);
    // outSize, read through bufSizes, is the only capacity the codec is told of. It and outBuffer
    // live until process returns.
    XDM_BufDesc outDesc{&outBuffer, 1, &outSize};
    // inputId must be nonzero, because the codec refuses inputID 0.
    IVIDENC1_InArgs inArgs{sizeof(IVIDENC1_InArgs), inputId, 0};
    return process(in, outDesc, inArgs, outArgs);
}

IVIDENC1_Status emptyStatus()
{
    IVIDENC1_Status status{};
    // The codec refuses a status or output record whose size field differs from the record's real
    // size.
    status.size = sizeof status;
    return status;
}

IVIDENC1_OutArgs emptyOutArgs()
{
    IVIDENC1_OutArgs outArgs{};
    outArgs.size = sizeof outArgs;
    return outArgs;
}

EncodedStream encodeFrames(Encoder &encoder, XDAS_Int32 width, XDAS_Int32 height, XDAS_Int32 pitch, int count)
{
    EncodedStream stream;
    // One buffer of two bytes per pixel is reused for every frame. Each frame's bytes are appended
    // to the stream before the next call overwrites them.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 2);
    for (int i = 0; i < count; ++i) {
        Nv12Frame frame = syntheticFrame(width, height, pitch, i);
        IVIDENC1_OutArgs outArgs = emptyOutArgs();
        // Ids start at 1, and outputID must echo each frame's own id. EXPECT, rather than ASSERT,
        // keeps the loop going so every frame gets reported.
        EXPECT_EQ(encoder.encode(frame, out.data(), static_cast<XDAS_Int32>(out.size()), outArgs, i + 1), XDM_EOK)
            << "frame " << i << ", extendedError 0x" << std::hex << outArgs.extendedError;
        EXPECT_GT(outArgs.bytesGenerated, 0) << "frame " << i;
        EXPECT_EQ(outArgs.outputID, i + 1) << "frame " << i;
        stream.bytes.insert(stream.bytes.end(), out.begin(), out.begin() + std::max(0, outArgs.bytesGenerated));
        stream.results.push_back(outArgs);
        stream.inputs.push_back(std::move(frame));
    }
    return stream;
}

std::vector<StartCode> findStartCodes(const std::vector<std::uint8_t> &bytes)
{
    std::vector<StartCode> codes;
    // i + 2 < size keeps all three reads in range and finds nothing in a stream under three bytes.
    // Example: 00 00 00 01 65 matches at i 1 with fourBytes true, and the skip below resumes the
    // scan at 4.
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            codes.push_back({i, i > 0 && bytes[i - 1] == 0});
            i += 2;
        }
    }
    return codes;
}

} // namespace h264test
