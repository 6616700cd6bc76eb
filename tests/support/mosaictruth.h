// Reads a stitched mosaic against the ground truth of the scan scene it was made from: the mosaic
// cut into tiles, each found on the perfect stitch near where it belongs; the share of the scanned
// path that was never blended; PSNR over what was. For the stitching tests and benchmarks alike,
// so it needs OpenCV and the simulation only.
#pragma once

#include "scanscene.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace mosaictruth {

constexpr int kTilePx = 96; // side of the tiles the mosaic is cut into
constexpr int kSearchPx = 16; // how far from its place a tile is looked for, each way
// The scanned path less its outer pixels, where a frame rounded to another pixel or a mask
// trimmed by a pixel is no hole.
constexpr int kPathEdgePx = 2;

struct TileMiss
{
    cv::Rect tile; // on the mosaic
    // Where the tile's content lies relative to its true place (content shown at x belongs at
    // x - offset); kSearchPx + 1 on both axes for a tile that matches nowhere in the search.
    cv::Point2d offset;
    // How far the offset puts it from its place; across the line only for a tile whose detail
    // runs one way (a single line), which tells no place along it.
    double distancePx = 0;
    double correlation = 0; // of the best match, -1 to 1
};

struct Reading
{
    int tilesRead = 0; // wholly blended, wholly inside the scanned path, and textured
    int tilesOff = 0; // of them, farther than the limit from their place
    double worstPx = 0; // the largest distance of a tile read, to about a tenth of a pixel
    std::vector<TileMiss> off; // the tiles off, in rows from the top
    long long pathPixels = 0; // of the scanned path less its outer kPathEdgePx
    double uncoveredShare = 0; // of those, never blended, 0 to 1
    double psnrDb = 0; // over the blended pixels of the scanned path; 0 when there are none

    // One line for a failing test's message: the figures and the first few tiles off.
    std::string summary() const;
};

// Reads mosaic (8-bit, 3 channels in the scene's order) whose pixels are blended where blended
// (8-bit, one channel, the same size) is non-zero; frame 0's top-left corner lies at origin on
// the mosaic (a crop may put it outside). A tile is off when its best match lies more than
// limitPx from its place (beyond the fit's own error of a tenth of a pixel). Throws
// std::invalid_argument for an empty mosaic or a mask of another size or type, or a limit below 0.
Reading readMosaic(const sim::ScanScene &scene,
                   const cv::Mat &mosaic,
                   const cv::Mat &blended,
                   cv::Point origin,
                   double limitPx = 1.0);

// The same against a plain truth, for scans that are no scene: truth (8-bit, 3 channels) is the
// perfect stitch and path (8-bit, one channel, the same size) is non-zero over the scanned path,
// both with their top-left pixel at truthAt on the mosaic. Tiles at the path's edge are looked for
// up to kSearchPx beyond it, so the truth should reach that far; outside it the truth reads black.
// Throws std::invalid_argument as above, and for a truth or path of the wrong type or size.
Reading readMosaic(const cv::Mat &truth,
                   const cv::Mat &path,
                   cv::Point truthAt,
                   const cv::Mat &mosaic,
                   const cv::Mat &blended,
                   double limitPx = 1.0);

// For a saved mosaic that has no mask: 255 wherever the picture does not show the fill pattern of
// an unstitched canvas (squares of flat 255 and 204 grey), judged over 5x5 pixels so that a
// single pixel of that grey in the picture stays blended.
cv::Mat blendedFromFill(const cv::Mat &mosaic);

} // namespace mosaictruth
