// Decodes an H.264 Annex B file with OpenH264 into raw planar 4:2:0 (I420) frames, one after the other.
// Usage: openh264_decode INPUT.264 OUTPUT.yuv
// Exit status: 0 when every picture decoded without error, 1 on a usage or file error, 2 on a decoding error.
#include <wels/codec_api.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Span {
    size_t begin;
    size_t end;
};

// The NAL units of a byte stream, each with the start code in front of it.
std::vector<Span> nalUnits(const std::vector<unsigned char> &stream)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < stream.size(); i++) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            size_t first = i;
            while (first > 0 && stream[first - 1] == 0 && (starts.empty() || first - 1 > starts.back())) {
                first--;
            }
            starts.push_back(first);
            i += 2;
        }
    }
    std::vector<Span> units;
    for (size_t k = 0; k < starts.size(); k++) {
        units.push_back({starts[k], k + 1 < starts.size() ? starts[k + 1] : stream.size()});
    }
    return units;
}

// The NAL unit type and, for slices, whether the slice opens a picture (first_mb_in_slice 0, coded as a
// single 1 bit).
int nalType(const std::vector<unsigned char> &stream, Span unit, bool *opensPicture)
{
    size_t header = unit.begin;
    while (header < unit.end && stream[header] == 0) {
        header++;
    }
    header++; // the 01 of the start code
    if (header + 1 >= unit.end) {
        *opensPicture = false;
        return -1;
    }
    *opensPicture = (stream[header + 1] & 0x80) != 0;
    return stream[header] & 0x1f;
}

bool isSlice(int type) { return type == 1 || type == 5; }

class Decoder {
public:
    explicit Decoder(FILE *out) : out_(out) {}
    ~Decoder()
    {
        if (decoder_ != nullptr) {
            decoder_->Uninitialize();
            WelsDestroyDecoder(decoder_);
        }
    }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    bool open()
    {
        if (WelsCreateDecoder(&decoder_) != 0 || decoder_ == nullptr) {
            return false;
        }
        int quiet = WELS_LOG_QUIET;
        decoder_->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
        SDecodingParam param;
        std::memset(&param, 0, sizeof(param));
        param.eEcActiveIdc = ERROR_CON_DISABLE;
        param.sVideoProperty.size = sizeof(param.sVideoProperty);
        param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
        return decoder_->Initialize(&param) == 0;
    }

    // Decodes one access unit; false on a decoding or write error.
    bool decode(const unsigned char *bytes, size_t length)
    {
        unsigned char *planes[3] = {nullptr, nullptr, nullptr};
        SBufferInfo info;
        std::memset(&info, 0, sizeof(info));
        DECODING_STATE state = decoder_->DecodeFrameNoDelay(bytes, (int)length, planes, &info);
        if (state != dsErrorFree) {
            std::fprintf(stderr, "openh264_decode: picture %zu: decoding state 0x%x\n", frames_, (unsigned)state);
            return false;
        }
        return info.iBufferStatus != 1 || write(planes, info.UsrData.sSystemBuffer);
    }

    size_t frames() const { return frames_; }

private:
    bool write(unsigned char *const planes[3], const SSysMEMBuffer &picture)
    {
        const size_t width = (size_t)picture.iWidth;
        const size_t height = (size_t)picture.iHeight;
        for (int plane = 0; plane < 3; plane++) {
            const size_t stride = (size_t)picture.iStride[plane == 0 ? 0 : 1];
            const size_t rows = plane == 0 ? height : height / 2;
            const size_t columns = plane == 0 ? width : width / 2;
            for (size_t row = 0; row < rows; row++) {
                if (std::fwrite(planes[plane] + row * stride, 1, columns, out_) != columns) {
                    return false;
                }
            }
        }
        frames_++;
        return true;
    }

    FILE *out_;
    ISVCDecoder *decoder_ = nullptr;
    size_t frames_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT.264 OUTPUT.yuv\n", argv[0]);
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "openh264_decode: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<unsigned char> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FILE *out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "openh264_decode: cannot write %s\n", argv[2]);
        return 1;
    }

    int status = 0;
    {
        Decoder decoder(out);
        if (!decoder.open()) {
            std::fprintf(stderr, "openh264_decode: decoder does not open\n");
            status = 1;
        } else {
            // Access units go to the decoder whole: one ends before a parameter set, SEI or delimiter that
            // follows a slice, and before a slice that opens the next picture.
            size_t unitBegin = 0;
            bool unitHasSlice = false;
            std::vector<Span> units = nalUnits(stream);
            for (size_t k = 0; k <= units.size() && status == 0; k++) {
                bool opensPicture = false;
                const int type = k < units.size() ? nalType(stream, units[k], &opensPicture) : -1;
                const bool endsUnit = k == units.size() || (unitHasSlice && (!isSlice(type) || opensPicture));
                if (endsUnit && unitHasSlice) {
                    const size_t unitEnd = k < units.size() ? units[k].begin : stream.size();
                    if (!decoder.decode(stream.data() + unitBegin, unitEnd - unitBegin)) {
                        status = 2;
                    }
                    unitBegin = unitEnd;
                    unitHasSlice = false;
                }
                unitHasSlice = unitHasSlice || isSlice(type);
            }
            if (status == 0 && units.empty()) {
                std::fprintf(stderr, "openh264_decode: no NAL unit in %s\n", argv[1]);
                status = 2;
            }
        }
    }
    if (std::fclose(out) != 0 && status == 0) {
        std::fprintf(stderr, "openh264_decode: cannot write %s\n", argv[2]);
        status = 1;
    }
    return status;
}
