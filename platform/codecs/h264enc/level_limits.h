// The level test of XDM_SETPARAMS: the frame size, macroblock rate and, with a rate control on,
// bit rate and buffer size checked against the limits of the H.264 levels.
#pragma once

#include "ih264venc.h"

namespace kv::h264enc {

struct LevelChoice {
    XDAS_Int32 levelIdc;
    bool raised; // the requested level did not hold
};

// Keeps `requested` while its limits hold; otherwise the lowest level of 1.0, 1b, 1.1, ... 5.0
// whose limits all hold, or 5.0 when none does. A requested value that names no level counts as
// not holding.
LevelChoice chooseLevel(XDAS_Int32 requested, const IVIDENC1_DynamicParams &dyn, XDAS_Int32 maxDelayMs,
                        bool rateControlOn);

} // namespace kv::h264enc
