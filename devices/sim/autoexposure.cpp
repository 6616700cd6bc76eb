/*
 * Moves exposure time and gain towards a brightness target by one damped step per metered frame.
 * It keeps no state of its own: the caller's two values carry over from step to step.
 */
#include "autoexposure.h"

#include <algorithm>
#include <cmath>

namespace sim {

bool autoExposureStep(
    double luma, int target, const ExposureLimits &limits, unsigned *exposureUs, unsigned *gainPct)
{
    const double ratio = std::max(1, target) / std::max(1.0, luma);
    // A dead band keeps noise from making the exposure hunt.
    if (std::fabs(ratio - 1.0) < 0.06) {
        return false;
    }
    // Damped, so that a sudden change settles over a few frames instead of overshooting.
    const double factor = std::clamp(std::pow(ratio, 0.7), 0.25, 4.0);
    const double gainNow = std::max<double>(limits.minGainPct, *gainPct);
    const double product = std::max<double>(1.0, *exposureUs) * gainNow * factor;

    const double maxExposure = std::max(limits.minExposureUs, limits.maxExposureUs);
    // Time is used first, and gain makes up what time cannot give. From 10000 us at gain 100 (also
    // the minimum), luma 60 and target 120 raise the product by 2^0.7 = 1.62; with flickerHz 100
    // the time stays at 10000 and the gain becomes 162 if its limit allows.
    double exposure = std::clamp(product / limits.minGainPct, limits.minExposureUs, maxExposure);
    if (limits.flickerHz > 0) {
        const double period = 1e6 / limits.flickerHz;
        if (exposure >= period) {
            exposure = std::floor(exposure / period) * period;
        }
    }
    const double gain = std::clamp(
        product / exposure, limits.minGainPct, std::max(limits.minGainPct, limits.maxGainPct));
    const unsigned newExposure = static_cast<unsigned>(std::lround(exposure));
    const unsigned newGain = static_cast<unsigned>(std::lround(gain));
    const bool changed = newExposure != *exposureUs || newGain != *gainPct;
    *exposureUs = newExposure;
    *gainPct = newGain;
    return changed;
}

} // namespace sim
