// Automatic exposure of the simulated cameras: steers exposure time and gain so that the metered
// brightness reaches the target.
#pragma once

namespace sim {

struct ExposureLimits
{
    double minExposureUs = 100;
    double maxExposureUs = 350000; // the longest time automatic exposure chooses
    double minGainPct = 100;
    double maxGainPct = 100;
    int flickerHz = 0; // with a flickering light, times are whole light periods where possible
};

// One step after a frame whose metered brightness was luma (0 to 255). Changes exposureUs and
// gainPct and returns true when either changed.
bool autoExposureStep(
    double luma, int target, const ExposureLimits &limits, unsigned *exposureUs, unsigned *gainPct);

} // namespace sim
