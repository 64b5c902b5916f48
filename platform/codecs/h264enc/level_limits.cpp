/*
 * Picks an H.264 level for a run-time record. It works out the stream's load (frame size in
 * macroblocks, macroblocks per second and, with rate control on, bit rate and coded picture buffer
 * size) and tests it against the rows of kLevels. The requested level is kept when its row holds.
 * Otherwise the first row that holds in table order wins, and the last row is the fallback.
 */
#include "level_limits.h"

#include <array>
#include <cstdint>

namespace kv::h264enc {
namespace {

struct LevelLimits {
    XDAS_Int32 levelIdc;
    std::int64_t maxMbPerSecond;
    std::int64_t maxFrameMbs;
    std::int64_t maxBitRate; // bit/s
    std::int64_t maxCpb;     // bits
};

// ITU-T H.264 Table A-1, in the order levels are tried.
constexpr std::array<LevelLimits, 15> kLevels{{
    {IH264VENC_LEVEL_10, 1485, 99, 64'000, 175'000},
    {IH264VENC_LEVEL_1b, 1485, 99, 128'000, 350'000},
    {IH264VENC_LEVEL_11, 3000, 396, 192'000, 500'000},
    {IH264VENC_LEVEL_12, 6000, 396, 384'000, 1'000'000},
    {IH264VENC_LEVEL_13, 11880, 396, 768'000, 2'000'000},
    {IH264VENC_LEVEL_20, 11880, 396, 2'000'000, 2'000'000},
    {IH264VENC_LEVEL_21, 19800, 792, 4'000'000, 4'000'000},
    {IH264VENC_LEVEL_22, 20250, 1620, 4'000'000, 4'000'000},
    {IH264VENC_LEVEL_30, 40500, 1620, 10'000'000, 10'000'000},
    {IH264VENC_LEVEL_31, 108000, 3600, 14'000'000, 14'000'000},
    {IH264VENC_LEVEL_32, 216000, 5120, 20'000'000, 20'000'000},
    {IH264VENC_LEVEL_40, 245760, 8192, 20'000'000, 25'000'000},
    {IH264VENC_LEVEL_41, 245760, 8192, 50'000'000, 62'500'000},
    {IH264VENC_LEVEL_42, 522240, 8704, 50'000'000, 62'500'000},
    {IH264VENC_LEVEL_50, 589824, 22080, 135'000'000, 135'000'000},
}};

// Same units as LevelLimits. bitRate and cpb stay 0 when rate control is off, so those two limits
// then always hold.
struct Load {
    std::int64_t frameMbs;
    std::int64_t mbPerSecond;
    std::int64_t bitRate;
    std::int64_t cpb;
};

bool holds(const LevelLimits &level, const Load &load)
{
    return load.frameMbs <= level.maxFrameMbs && load.mbPerSecond <= level.maxMbPerSecond &&
           load.bitRate <= level.maxBitRate && load.cpb <= level.maxCpb;
}

} // namespace

LevelChoice chooseLevel(XDAS_Int32 requested, const IVIDENC1_DynamicParams &dyn, XDAS_Int32 maxDelayMs,
                        bool rateControlOn)
{
    Load load{};
    // Width and height are truncated to whole macroblocks; 1280x720 gives 80 * 45 = 3600.
    load.frameMbs = std::int64_t{dyn.inputWidth / 16} * (dyn.inputHeight / 16);
    // targetFrameRate is in thousandths of a frame per second, rounded up to whole frames: 29970
    // gives 30, so 3600 * 30 = 108000, exactly level 3.1's limit.
    load.mbPerSecond = load.frameMbs * ((std::int64_t{dyn.targetFrameRate} + 999) / 1000);
    if (rateControlOn) {
        load.bitRate = dyn.targetBitRate;
        // Bits held at the target rate for maxDelayMs; 4,000,000 bit/s with 1000 ms gives
        // 4,000,000 bits.
        load.cpb = std::int64_t{dyn.targetBitRate} * maxDelayMs / 1000;
    }
    // Only the requested level's own row can return here, so a value that matches no row always
    // falls through.
    for (const LevelLimits &level : kLevels) {
        if (level.levelIdc == requested && holds(level, load)) {
            return {requested, false};
        }
    }
    // Rows run from the lowest level up, so the first row that holds is the lowest level that
    // fits.
    for (const LevelLimits &level : kLevels) {
        if (holds(level, load)) {
            return {level.levelIdc, true};
        }
    }
    // Reached when even 5.0's limits are exceeded; it is still reported as raised.
    return {kLevels.back().levelIdc, true};
}

} // namespace kv::h264enc
