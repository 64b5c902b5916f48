/*
 * Reads fixed-size raw frames from files and measures picture quality as peak signal-to-noise
 * ratio. squaredErrors sums squared byte differences over lines with separate pitches, and psnrOf
 * turns a mean squared error into decibels against a peak of 255, reporting identical pictures as
 * 100 dB. LumaPsnr averages each picture's luma mean squared error over all pictures added and
 * converts only once at the end. nv12Psnr scores a whole NV12 picture, luma and chroma together.
 */
#include "raw_frames.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// Sum of the squared differences of `lines` lines of `width` bytes; a's lines are aPitch bytes apart,
// b's bPitch. Integer arithmetic: exact, and cheap on a processor without floating point.
std::uint64_t squaredErrors(const unsigned char *a, size_t aPitch, const unsigned char *b, size_t bPitch,
                            size_t width, size_t lines)
{
    std::uint64_t sum = 0;
    for (size_t y = 0; y < lines; y++) {
        const unsigned char *aLine = a + y * aPitch;
        const unsigned char *bLine = b + y * bPitch;
        for (size_t x = 0; x < width; x++) {
            const int difference = aLine[x] - bLine[x];
            // A difference lies within -255..255, so its square is at most 65025 and fits the
            // 32-bit cast.
            sum += (std::uint32_t)(difference * difference);
        }
    }
    return sum;
}

double psnrOf(double meanSquaredError)
{
    // A mean squared error of 1 gives 10 * log10(65025), about 48.1 dB.
    return meanSquaredError == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / meanSquaredError);
}

} // namespace

size_t fileSize(const std::string &path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : (size_t)size;
}

std::string readFrame(const std::string &path, const Geometry &geometry, size_t index)
{
    std::ifstream in(path, std::ios::binary);
    std::string frame(geometry.frameBytes(), '\0');
    in.seekg((std::streamoff)(index * geometry.frameBytes()));
    in.read(frame.data(), (std::streamsize)frame.size());
    // A frame cut short by the end of the file is returned with only the bytes read, and one
    // wholly past the end comes back empty.
    frame.resize(in ? frame.size() : (size_t)std::max<std::streamsize>(in.gcount(), 0));
    return frame;
}

void LumaPsnr::add(std::string_view a, std::string_view b)
{
    if (a.size() < lumaBytes_ || b.size() < lumaBytes_) {
        throw std::invalid_argument("picture shorter than its luma plane");
    }
    const std::uint64_t sum = squaredErrors((const unsigned char *)a.data(), lumaBytes_,
                                            (const unsigned char *)b.data(), lumaBytes_, lumaBytes_, 1);
    // Each picture adds its own mean; e.g. a 16-byte luma plane with 4 bytes off by 2 adds 16 / 16
    // = 1.
    squaredErrorSum_ += (double)sum / (double)lumaBytes_;
    pictures_++;
}

double LumaPsnr::decibels() const
{
    if (pictures_ == 0) {
        throw std::logic_error("no picture compared");
    }
    return psnrOf(squaredErrorSum_ / (double)pictures_);
}

double lumaPsnr(const Geometry &geometry, std::string_view a, std::string_view b)
{
    LumaPsnr psnr(geometry);
    psnr.add(a, b);
    return psnr.decibels();
}

double nv12Psnr(const std::uint8_t *source, int pitch, const std::uint8_t *decoded, int width, int height)
{
    if (width <= 0 || height <= 0 || pitch < width) {
        throw std::invalid_argument("no picture of that geometry");
    }
    // A 4x4 picture has 6 lines of 4 bytes, 24 in all; source lines are `pitch` apart, decoded
    // lines are packed at `width`.
    const size_t lines = (size_t)height * 3 / 2; // luma lines, then chroma lines of the same width
    const size_t bytes = (size_t)width * lines;
    return psnrOf((double)squaredErrors(source, (size_t)pitch, decoded, (size_t)width, (size_t)width, lines) /
                  (double)bytes);
}
