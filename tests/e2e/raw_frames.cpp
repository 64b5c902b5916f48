/*
 * Gives the file helpers and the luma PSNR that compare raw frames: a size that reads a missing
 * file as empty, one frame read by its index, and an accumulator of per-picture errors.
 */
#include "raw_frames.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

size_t fileSize(const std::string &path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A missing or unreadable file gives 0, the same as an empty one.
    return error ? 0 : (size_t)size;
}

std::string readFrame(const std::string &path, const Geometry &geometry, size_t index)
{
    std::ifstream in(path, std::ios::binary);
    std::string frame(geometry.frameBytes(), '\0');
    in.seekg((std::streamoff)(index * geometry.frameBytes()));
    in.read(frame.data(), (std::streamsize)frame.size());
    // A read past the end keeps only the bytes that came, so the last partial frame is short and a
    // frame beyond the end is empty.
    frame.resize(in ? frame.size() : (size_t)std::max<std::streamsize>(in.gcount(), 0));
    return frame;
}

void LumaPsnr::add(std::string_view a, std::string_view b)
{
    if (a.size() < lumaBytes_ || b.size() < lumaBytes_) {
        throw std::invalid_argument("picture shorter than its luma plane");
    }
    double sum = 0;
    for (size_t k = 0; k < lumaBytes_; k++) {
        const double difference = (double)(unsigned char)a[k] - (double)(unsigned char)b[k];
        sum += difference * difference;
    }
    // Each picture adds its own mean squared error, so every picture weighs the same in the
    // average.
    squaredErrorSum_ += sum / (double)lumaBytes_;
    pictures_++;
}

double LumaPsnr::decibels() const
{
    if (pictures_ == 0) {
        throw std::logic_error("no picture compared");
    }
    const double meanSquaredError = squaredErrorSum_ / (double)pictures_;
    // A mean squared error of 1 gives 10 * log10(65025), about 48.13 dB; identical pictures are
    // reported as 100 dB.
    return meanSquaredError == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / meanSquaredError);
}

double lumaPsnr(const Geometry &geometry, std::string_view a, std::string_view b)
{
    LumaPsnr psnr(geometry);
    psnr.add(a, b);
    return psnr.decibels();
}
