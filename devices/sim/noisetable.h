// The noise the picture generator adds to every frame: a table of standard normal values, read
// from random offsets.
#pragma once

#include <cstdint>

#include "bigbuffer.h"

namespace sim {

constexpr int kNoiseBits = 20;
constexpr uint32_t kNoiseMask = (1u << kNoiseBits) - 1;

// Standard normal values times 256, within four deviations, 2^kNoiseBits of them, from a fixed
// seed. Made on first use, in parts, by every thread that asks while it is in the making (and by
// threads those start, at their priority); none waits for a part another thread holds behind the
// host.
const BigUnsetVector<int16_t> &noiseTable();

} // namespace sim
