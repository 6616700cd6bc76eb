// Steps of the offset estimation that the search of the mosaic after a loss shares with the
// registration against the reference: the illumination normalisation, the sub-pixel refinement
// and the peak of a correlation map apart from the one taken.
#pragma once

#include <opencv2/core.hpp>

namespace gkoffset {

// The radius of the illumination normalisation (the local mean), in pixels.
constexpr int kNormRadius = 32;

// The region of a 32-bit gray image over its illumination (the local mean), computed on the
// region grown by kNormRadius within the image.
cv::Mat normalizedRegion(const cv::Mat &image, const cv::Rect &region);

// The least-squares translation (dx, dy) of the normalised current region zc, at currentRect,
// onto the normalised reference zr, at referenceRect, refined from its start; false, leaving it,
// where no step correlates better. sharpness: zc's over zr's where they meet (-1 when the region
// is too small or flat to refine on).
bool refineOn(const cv::Mat &zc,
              const cv::Rect &currentRect,
              const cv::Mat &zr,
              const cv::Rect &referenceRect,
              double &dx,
              double &dy,
              double &sharpness);

// The highest local maximum of a 32-bit correlation map that a valley parts from the peak at
// `at`, -1 when there is none.
double apartPeak(const cv::Mat &r, cv::Point at);

} // namespace gkoffset
