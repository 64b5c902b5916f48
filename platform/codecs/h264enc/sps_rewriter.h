// The sequence parameter set as x264 writes it, read into its fields and written back without
// video usability information and with the level the codec chose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kv::h264enc {

struct SpsFields {
    std::uint8_t nalHeader = 0;
    std::uint32_t profileIdc = 0;
    std::uint32_t constraintFlags = 0; // constraint_set0..5 and the two reserved bits, as one byte
    std::uint32_t levelIdc = 0;
    std::uint32_t spsId = 0;

    // Present for the high profiles only.
    std::uint32_t chromaFormatIdc = 1;
    bool separateColourPlane = false;
    std::uint32_t bitDepthLumaMinus8 = 0;
    std::uint32_t bitDepthChromaMinus8 = 0;
    bool qpprimeYZeroTransformBypass = false;
    bool scalingMatrixPresent = false;
    // Each list is kept as its delta_scale codes, ended where the list ends or a delta makes the
    // next scale 0, so writing it back gives the same bits.
    struct ScalingList {
        bool present = false;
        std::uint8_t count = 0;
        std::array<std::int8_t, 64> deltas{};
        bool operator==(const ScalingList &) const = default;
    };
    std::array<ScalingList, 12> scalingLists{};

    std::uint32_t log2MaxFrameNumMinus4 = 0;
    std::uint32_t picOrderCntType = 0;
    std::uint32_t log2MaxPocLsbMinus4 = 0;
    bool deltaPicOrderAlwaysZero = false;
    std::int32_t offsetForNonRefPic = 0;
    std::int32_t offsetForTopToBottomField = 0;
    std::uint32_t refFramesInPocCycle = 0;
    std::array<std::int32_t, 255> offsetForRefFrame{};

    std::uint32_t maxNumRefFrames = 0;
    bool gapsInFrameNumAllowed = false;
    std::uint32_t picWidthInMbsMinus1 = 0;
    std::uint32_t picHeightInMapUnitsMinus1 = 0;
    bool frameMbsOnly = true;
    bool mbAdaptiveFrameField = false;
    bool direct8x8Inference = false;
    bool frameCropping = false;
    std::array<std::uint32_t, 4> cropOffsets{}; // left, right, top, bottom
    bool vuiPresent = false;                    // what was read; the writer never writes a VUI

    bool operator==(const SpsFields &) const = default;
};

// nal: the NAL unit from its header byte on, without start code. False when it is no sequence
// parameter set this reader understands.
bool parseSps(const std::uint8_t *nal, std::size_t size, SpsFields &sps);

// Writes header byte and payload, emulation prevention included, with vui_parameters_present_flag
// 0. Returns the bytes written, 0 when they do not fit in capacity.
std::size_t writeSps(const SpsFields &sps, std::uint8_t *out, std::size_t capacity);

// Sets level_idc from the codec's level number (9 is level 1b, which the Baseline and Main
// profiles signal as 11 with constraint_set3_flag).
void setSpsLevel(SpsFields &sps, std::int32_t levelIdc);

} // namespace kv::h264enc
