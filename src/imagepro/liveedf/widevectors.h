// Whether the engine's passes made for 256-bit vectors run: off where the processor has none, and
// when the library's optimisations are switched off, as the library's own paths are. Those passes
// sum the same products in the same order as the narrower ones (no fused multiply-add), so that
// every processor gives the same bits.
#pragma once

#include <opencv2/core/utility.hpp>

inline bool wideVectors()
{
    static const bool avx2 = cv::checkHardwareSupport(CV_CPU_AVX2);
    return avx2 && cv::useOptimized();
}
