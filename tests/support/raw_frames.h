// Files of raw 4:2:0 pictures of one size back to back (NV12 sources, I420 decoder output: both begin
// each picture with its luma plane), and the comparison of pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Geometry {
    int width;
    int height;
    size_t lumaBytes() const { return (size_t)width * (size_t)height; }
    size_t frameBytes() const { return lumaBytes() * 3 / 2; }
};

// The size of a file in bytes, 0 when it does not exist.
size_t fileSize(const std::string &path);

// Picture `index` of a file of pictures; shorter or empty past the end of the file.
std::string readFrame(const std::string &path, const Geometry &geometry, size_t index);

// Luma PSNR in dB, from the mean squared error over every picture added; 100 for identical pictures.
class LumaPsnr {
public:
    explicit LumaPsnr(const Geometry &geometry) : lumaBytes_(geometry.lumaBytes()) {}
    void add(std::string_view a, std::string_view b);
    double decibels() const;

private:
    size_t lumaBytes_;
    double squaredErrorSum_ = 0;
    size_t pictures_ = 0;
};

// Luma PSNR of one picture against another.
double lumaPsnr(const Geometry &geometry, std::string_view a, std::string_view b);

// PSNR in dB of a whole NV12 picture, luma and chroma, against its source, whose lines are `pitch` bytes
// apart; the decoded picture's lines are back to back. 100 for identical pictures.
double nv12Psnr(const std::uint8_t *source, int pitch, const std::uint8_t *decoded, int width, int height);
