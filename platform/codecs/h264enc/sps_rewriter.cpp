/*
 * Reads a sequence parameter set field by field, in H.264 syntax order, into SpsFields and writes
 * it back in the same order with the same branch conditions. Fields it does not change therefore
 * keep their bits. Reading stops at vui_parameters_present_flag: the VUI itself is never parsed,
 * and the writer emits that flag as 0 and then trailing bits. setSpsLevel sits between the two and
 * changes only level_idc and constraint_set3_flag.
 */
#include "sps_rewriter.h"

#include "bit_reader.h"
#include "bit_writer.h"

namespace kv::h264enc {
namespace {

// nal_unit_type is the low five bits of the header byte.
constexpr std::uint32_t kNalTypeSps = 7;
// constraint_set0_flag is the byte's top bit, so set3 is 0x10.
constexpr std::uint32_t kConstraintSet3 = 0x10;
constexpr std::int32_t kLevel1b = 9;

// These profile_idc values carry chroma_format_idc through the scaling matrices. Other profiles
// keep SpsFields' defaults, which make the writer skip the same block.
bool hasChromaInfo(std::uint32_t profileIdc)
{
    switch (profileIdc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138:
    case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

// 4:4:4 (chroma_format_idc 3) has twelve lists, other formats eight.
int scalingListCount(const SpsFields &sps)
{
    return sps.chromaFormatIdc == 3 ? 12 : 8;
}

// The first six lists are 4x4 (16 entries), the rest 8x8 (64).
int scalingListSize(int index)
{
    return index < 6 ? 16 : 64;
}

bool readScalingList(BitReader &in, int size, SpsFields::ScalingList &list)
{
    // A list ends early once a delta brings nextScale to 0. A first delta of -8 gives (8 - 8 +
    // 256) % 256 = 0, so only that one delta is stored.
    int lastScale = 8;
    int nextScale = 8;
    for (int j = 0; j < size && nextScale != 0; ++j) {
        const std::int32_t delta = in.se();
        // delta_scale's legal range, which is also what fits the int8 storage.
        if (delta < -128 || delta > 127) {
            return false;
        }
        // count can reach at most size, which is at most 64, the capacity of deltas.
        list.deltas[list.count++] = static_cast<std::int8_t>(delta);
        nextScale = (lastScale + delta + 256) % 256;
        lastScale = nextScale == 0 ? lastScale : nextScale;
    }
    return true;
}

void writeScalingList(BitWriter &out, const SpsFields::ScalingList &list)
{
    // Writes exactly the stored deltas, so the list ends where the parsed one did.
    for (int j = 0; j < list.count; ++j) {
        out.se(list.deltas[j]);
    }
}

} // namespace

bool parseSps(const std::uint8_t *nal, std::size_t size, SpsFields &sps)
{
    // Needs the header byte plus at least one payload byte.
    if (size < 2 || (nal[0] & 0x1f) != kNalTypeSps) {
        return false;
    }
    // Resetting gives absent syntax its defaults (chromaFormatIdc 1, frameMbsOnly true), which
    // writeSps relies on to take the same branches.
    sps = SpsFields{};
    sps.nalHeader = nal[0];
    BitReader in(nal + 1, size - 1);
    sps.profileIdc = in.bits(8);
    sps.constraintFlags = in.bits(8);
    sps.levelIdc = in.bits(8);
    sps.spsId = in.ue();
    if (hasChromaInfo(sps.profileIdc)) {
        sps.chromaFormatIdc = in.ue();
        if (sps.chromaFormatIdc > 3) {
            return false;
        }
        if (sps.chromaFormatIdc == 3) {
            sps.separateColourPlane = in.flag();
        }
        sps.bitDepthLumaMinus8 = in.ue();
        sps.bitDepthChromaMinus8 = in.ue();
        sps.qpprimeYZeroTransformBypass = in.flag();
        sps.scalingMatrixPresent = in.flag();
        if (sps.scalingMatrixPresent) {
            // The count depends on the chromaFormatIdc just read.
            for (int i = 0; i < scalingListCount(sps); ++i) {
                auto &list = sps.scalingLists[i];
                list.present = in.flag();
                if (list.present && !readScalingList(in, scalingListSize(i), list)) {
                    return false;
                }
            }
        }
    }
    sps.log2MaxFrameNumMinus4 = in.ue();
    sps.picOrderCntType = in.ue();
    if (sps.picOrderCntType == 0) {
        sps.log2MaxPocLsbMinus4 = in.ue();
    } else if (sps.picOrderCntType == 1) {
        sps.deltaPicOrderAlwaysZero = in.flag();
        sps.offsetForNonRefPic = in.se();
        sps.offsetForTopToBottomField = in.se();
        sps.refFramesInPocCycle = in.ue();
        // Keeps the loop below within offsetForRefFrame's 255 entries.
        if (sps.refFramesInPocCycle > sps.offsetForRefFrame.size()) {
            return false;
        }
        for (std::uint32_t i = 0; i < sps.refFramesInPocCycle; ++i) {
            sps.offsetForRefFrame[i] = in.se();
        }
    } else if (sps.picOrderCntType != 2) {
        return false;
    }
    sps.maxNumRefFrames = in.ue();
    sps.gapsInFrameNumAllowed = in.flag();
    sps.picWidthInMbsMinus1 = in.ue();
    sps.picHeightInMapUnitsMinus1 = in.ue();
    sps.frameMbsOnly = in.flag();
    if (!sps.frameMbsOnly) {
        sps.mbAdaptiveFrameField = in.flag();
    }
    sps.direct8x8Inference = in.flag();
    sps.frameCropping = in.flag();
    if (sps.frameCropping) {
        for (auto &offset : sps.cropOffsets) {
            offset = in.ue();
        }
    }
    // Only the flag is read; the VUI contents are neither parsed nor kept.
    sps.vuiPresent = in.flag();
    // Field reads above are not checked one by one; the reader's failed state is tested once here.
    return !in.failed();
}

std::size_t writeSps(const SpsFields &sps, std::uint8_t *out, std::size_t capacity)
{
    BitWriter w(out, capacity);
    // The header byte, nal_ref_idc included, is copied unchanged.
    w.byte(sps.nalHeader);
    w.bits(sps.profileIdc, 8);
    w.bits(sps.constraintFlags, 8);
    w.bits(sps.levelIdc, 8);
    w.ue(sps.spsId);
    if (hasChromaInfo(sps.profileIdc)) {
        w.ue(sps.chromaFormatIdc);
        if (sps.chromaFormatIdc == 3) {
            w.flag(sps.separateColourPlane);
        }
        w.ue(sps.bitDepthLumaMinus8);
        w.ue(sps.bitDepthChromaMinus8);
        w.flag(sps.qpprimeYZeroTransformBypass);
        w.flag(sps.scalingMatrixPresent);
        if (sps.scalingMatrixPresent) {
            for (int i = 0; i < scalingListCount(sps); ++i) {
                w.flag(sps.scalingLists[i].present);
                if (sps.scalingLists[i].present) {
                    writeScalingList(w, sps.scalingLists[i]);
                }
            }
        }
    }
    w.ue(sps.log2MaxFrameNumMinus4);
    w.ue(sps.picOrderCntType);
    if (sps.picOrderCntType == 0) {
        w.ue(sps.log2MaxPocLsbMinus4);
    } else if (sps.picOrderCntType == 1) {
        w.flag(sps.deltaPicOrderAlwaysZero);
        w.se(sps.offsetForNonRefPic);
        w.se(sps.offsetForTopToBottomField);
        w.ue(sps.refFramesInPocCycle);
        for (std::uint32_t i = 0; i < sps.refFramesInPocCycle; ++i) {
            w.se(sps.offsetForRefFrame[i]);
        }
    }
    w.ue(sps.maxNumRefFrames);
    w.flag(sps.gapsInFrameNumAllowed);
    w.ue(sps.picWidthInMbsMinus1);
    w.ue(sps.picHeightInMapUnitsMinus1);
    w.flag(sps.frameMbsOnly);
    if (!sps.frameMbsOnly) {
        w.flag(sps.mbAdaptiveFrameField);
    }
    w.flag(sps.direct8x8Inference);
    w.flag(sps.frameCropping);
    if (sps.frameCropping) {
        for (const auto offset : sps.cropOffsets) {
            w.ue(offset);
        }
    }
    // Written as 0 whatever vuiPresent says, so nothing after it is needed.
    w.flag(false); // vui_parameters_present_flag
    w.trailingBits();
    // 0 on overflow, which writeNalUnits treats as a bad unit.
    return w.overflowed() ? 0 : w.size();
}

void setSpsLevel(SpsFields &sps, std::int32_t levelIdc)
{
    // profile_idc 66 is Baseline and 77 is Main.
    const bool setLevelByFlag = sps.profileIdc == 66 || sps.profileIdc == 77;
    if (setLevelByFlag) {
        // Cleared first so a set3 flag x264 wrote does not outlive a level change: x264's 1b (11
        // with set3) rewritten to 1.1 becomes 11 without it.
        sps.constraintFlags &= ~kConstraintSet3;
    }
    if (levelIdc == kLevel1b && setLevelByFlag) {
        sps.levelIdc = 11;
        sps.constraintFlags |= kConstraintSet3;
    } else {
        // Other profiles, High for one, write 9 for level 1b as it stands.
        sps.levelIdc = static_cast<std::uint32_t>(levelIdc);
    }
}

} // namespace kv::h264enc
