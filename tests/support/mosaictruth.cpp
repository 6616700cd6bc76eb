#include "mosaictruth.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace mosaictruth {

namespace {

// Below this standard deviation of its detail (grey levels) a tile has too little to be placed.
constexpr double kFlatTileGrey = 1.5;
// Tiles are matched on their detail alone, finer than this (Gaussian sigma, pixels): the slow
// brightness changes that gain steps and vignetting leave in a good mosaic would otherwise lower
// the correlation of a tile in its place below that of none.
constexpr double kDetailSigmaPx = 6.0;
// A best match below this correlation is content that belongs nowhere near.
constexpr double kMatchedCorrelation = 0.2;
// A tile whose detail runs one way (a single line across it: the smaller eigenvalue of its
// structure tensor below this share of the larger) matches about as well anywhere along it, so
// that the noise of the mosaic puts its best match a pixel or two along the line: only its
// distance across the line is read.
constexpr double kOneWayShare = 0.15;
// The sub-pixel fit of a correlation peak is good to about a tenth of a pixel (a tile in its place
// reads up to 0.07 px off): a tile counts as off only beyond the limit by more than that.
constexpr double kFitTolerancePx = 0.15;

// The vertex of the parabola through three samples, relative to the middle one (-0.5 to 0.5).
double vertex(float before, float at, float after)
{
    const double curvature = double(before) - 2.0 * at + after;
    if (curvature >= 0) {
        return 0;
    }
    return std::clamp(0.5 * (double(before) - after) / curvature, -0.5, 0.5);
}

// The frames' union on the mosaic, laid as the scene's coverage lays them.
cv::Rect pathBounds(const sim::ScanScene &scene, cv::Point origin)
{
    const sim::ScanScene::FrameTruth &first = scene.truth().front();
    const cv::Size frame(scene.config().width, scene.config().height);
    cv::Rect bounds;
    for (const sim::ScanScene::FrameTruth &t : scene.truth()) {
        const cv::Rect r(origin.x + int(std::llround(t.x - first.x)),
                         origin.y + int(std::llround(t.y - first.y)),
                         frame.width,
                         frame.height);
        bounds = bounds.empty() ? r : (bounds | r);
    }
    return bounds;
}

void checkMosaic(const cv::Mat &mosaic, const cv::Mat &blended, double limitPx)
{
    if (mosaic.empty() || mosaic.type() != CV_8UC3) {
        throw std::invalid_argument("readMosaic: the mosaic must be a non-empty 8-bit RGB image");
    }
    if (blended.size() != mosaic.size() || blended.type() != CV_8UC1) {
        throw std::invalid_argument("readMosaic: the blended mask must be 8-bit, one channel, "
                                    "of the mosaic's size");
    }
    if (!(limitPx >= 0)) {
        throw std::invalid_argument("readMosaic: the distance limit must be 0 or more");
    }
}

// The mosaic and the path's bounds on it, with room to search around every tile.
cv::Rect searchArea(cv::Size mosaic, const cv::Rect &pathBounds)
{
    return (cv::Rect(cv::Point(), mosaic) | pathBounds) + cv::Point(-kSearchPx, -kSearchPx)
        + cv::Size(2 * kSearchPx, 2 * kSearchPx);
}

// Grey detail of an RGB image: its grey levels less their blur. With a mask, the blur is taken
// over the masked pixels alone, so that the fill pattern beside a blended tile does not bleed
// into its detail.
cv::Mat detail(const cv::Mat &rgb, const cv::Mat &mask = cv::Mat())
{
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    grey.convertTo(grey, CV_32F);
    cv::Mat blurred;
    if (mask.empty()) {
        cv::GaussianBlur(grey, blurred, cv::Size(), kDetailSigmaPx);
        return grey - blurred;
    }
    cv::Mat weight;
    mask.convertTo(weight, CV_32F, 1.0 / 255.0);
    cv::Mat weightBlurred;
    cv::GaussianBlur(grey.mul(weight), blurred, cv::Size(), kDetailSigmaPx);
    cv::GaussianBlur(weight, weightBlurred, cv::Size(), kDetailSigmaPx);
    cv::max(weightBlurred, 1e-6, weightBlurred);
    return grey - blurred / weightBlurred;
}

// The unit direction across the detail of a 32-bit grey image when its detail runs one way
// (kOneWayShare), (0, 0) otherwise.
cv::Point2d acrossOneWay(const cv::Mat &grey)
{
    cv::Mat gx;
    cv::Mat gy;
    cv::Sobel(grey, gx, CV_32F, 1, 0);
    cv::Sobel(grey, gy, CV_32F, 0, 1);
    const double xx = gx.dot(gx);
    const double xy = gx.dot(gy);
    const double yy = gy.dot(gy);
    const double half = 0.5 * (xx + yy);
    const double root = std::sqrt(std::max(0.0, 0.25 * (xx - yy) * (xx - yy) + xy * xy));
    const double larger = half + root;
    if (!(larger > 0) || half - root >= kOneWayShare * larger) {
        return cv::Point2d(0, 0);
    }
    // The eigenvector of the larger eigenvalue: the direction the grey changes in.
    const cv::Point2d v = std::abs(xy) > 1e-12 ? cv::Point2d(larger - yy, xy)
        : xx >= yy                             ? cv::Point2d(1, 0)
                                               : cv::Point2d(0, 1);
    return v / std::hypot(v.x, v.y);
}

} // namespace

Reading readMosaic(const sim::ScanScene &scene,
                   const cv::Mat &mosaic,
                   const cv::Mat &blended,
                   cv::Point origin,
                   double limitPx)
{
    checkMosaic(mosaic, blended, limitPx);
    // The truth over the mosaic and the whole path, with room to search around every tile.
    const cv::Rect area = searchArea(mosaic.size(), pathBounds(scene, origin));
    const cv::Point at = origin - area.tl(); // frame 0 on the truth images
    cv::Mat truth(area.size(), CV_8UC3);
    scene.expectedMosaic(truth.cols, truth.rows, at.x, at.y, truth.data, truth.step[0]);
    cv::Mat path(area.size(), CV_8UC1);
    scene.coverage(path.cols, path.rows, at.x, at.y, path.data, path.step[0]);
    return readMosaic(truth, path, area.tl(), mosaic, blended, limitPx);
}

Reading readMosaic(const cv::Mat &truthIn,
                   const cv::Mat &pathIn,
                   cv::Point truthAt,
                   const cv::Mat &mosaic,
                   const cv::Mat &blended,
                   double limitPx)
{
    checkMosaic(mosaic, blended, limitPx);
    if (truthIn.empty() || truthIn.type() != CV_8UC3) {
        throw std::invalid_argument("readMosaic: the truth must be a non-empty 8-bit RGB image");
    }
    if (pathIn.size() != truthIn.size() || pathIn.type() != CV_8UC1) {
        throw std::invalid_argument("readMosaic: the path mask must be 8-bit, one channel, "
                                    "of the truth's size");
    }
    const cv::Rect onMosaic(0, 0, mosaic.cols, mosaic.rows);
    const cv::Rect area = searchArea(mosaic.size(), cv::boundingRect(pathIn) + truthAt);
    // The truth and path laid over the area, as they come when they cover it exactly.
    const cv::Rect given(truthAt, truthIn.size());
    cv::Mat truth = truthIn;
    cv::Mat path = pathIn;
    if (given != area) {
        truth = cv::Mat::zeros(area.size(), CV_8UC3);
        path = cv::Mat::zeros(area.size(), CV_8UC1);
        const cv::Rect shared = given & area;
        if (!shared.empty()) {
            truthIn(shared - truthAt).copyTo(truth(shared - area.tl()));
            pathIn(shared - truthAt).copyTo(path(shared - area.tl()));
        }
    }

    const cv::Rect mosaicInArea = onMosaic - area.tl();
    cv::Mat done = cv::Mat::zeros(area.size(), CV_8UC1);
    cv::Mat(blended != 0).copyTo(done(mosaicInArea));
    cv::Mat image = cv::Mat::zeros(area.size(), CV_8UC3);
    mosaic.copyTo(image(mosaicInArea));

    cv::Mat inner;
    cv::erode(path,
              inner,
              cv::getStructuringElement(
                  cv::MORPH_RECT, cv::Size(2 * kPathEdgePx + 1, 2 * kPathEdgePx + 1)),
              cv::Point(-1, -1),
              1,
              cv::BORDER_CONSTANT,
              cv::Scalar(0));

    Reading reading;
    reading.pathPixels = cv::countNonZero(inner);
    if (reading.pathPixels > 0) {
        reading.uncoveredShare
            = double(cv::countNonZero(inner & ~done)) / double(reading.pathPixels);
    }
    const cv::Mat covered = done & path;
    const double samples = double(cv::countNonZero(covered)) * 3;
    if (samples > 0) {
        const double mse = cv::norm(image, truth, cv::NORM_L2SQR, covered) / samples;
        reading.psnrDb = mse <= 0 ? 999.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }

    const cv::Mat truthGrey = detail(truth);
    const cv::Mat imageGrey = detail(image, done);
    const int tileArea = kTilePx * kTilePx;
    for (int ty = 0; ty + kTilePx <= mosaic.rows; ty += kTilePx) {
        for (int tx = 0; tx + kTilePx <= mosaic.cols; tx += kTilePx) {
            const cv::Rect tile(tx, ty, kTilePx, kTilePx);
            const cv::Rect inArea = tile - area.tl();
            if (cv::countNonZero(done(inArea)) < tileArea
                || cv::countNonZero(inner(inArea)) < tileArea) {
                continue;
            }
            cv::Scalar mean;
            cv::Scalar deviation;
            cv::meanStdDev(truthGrey(inArea), mean, deviation);
            if (deviation[0] < kFlatTileGrey) {
                continue;
            }
            const cv::Rect window = inArea + cv::Point(-kSearchPx, -kSearchPx)
                + cv::Size(2 * kSearchPx, 2 * kSearchPx);
            cv::Mat score;
            cv::matchTemplate(truthGrey(window), imageGrey(inArea), score, cv::TM_CCOEFF_NORMED);
            double best = 0;
            cv::Point peak;
            cv::minMaxLoc(score, nullptr, &best, nullptr, &peak);
            TileMiss miss;
            miss.tile = tile;
            miss.correlation = best;
            if (best < kMatchedCorrelation) {
                miss.offset = cv::Point2d(kSearchPx + 1, kSearchPx + 1);
            } else {
                double sx = 0;
                double sy = 0;
                if (peak.x > 0 && peak.x + 1 < score.cols) {
                    sx = vertex(score.at<float>(peak.y, peak.x - 1),
                                score.at<float>(peak),
                                score.at<float>(peak.y, peak.x + 1));
                }
                if (peak.y > 0 && peak.y + 1 < score.rows) {
                    sy = vertex(score.at<float>(peak.y - 1, peak.x),
                                score.at<float>(peak),
                                score.at<float>(peak.y + 1, peak.x));
                }
                // The content at the tile matches the truth at tile + peak - search: it belongs
                // there, so it lies displaced by the opposite.
                miss.offset = cv::Point2d(kSearchPx - peak.x - sx, kSearchPx - peak.y - sy);
            }
            const cv::Point2d across = acrossOneWay(truthGrey(inArea));
            miss.distancePx = across == cv::Point2d(0, 0) || best < kMatchedCorrelation
                ? std::hypot(miss.offset.x, miss.offset.y)
                : std::abs(miss.offset.dot(across));
            ++reading.tilesRead;
            reading.worstPx = std::max(reading.worstPx, miss.distancePx);
            if (miss.distancePx > limitPx + kFitTolerancePx) {
                ++reading.tilesOff;
                reading.off.push_back(miss);
            }
        }
    }
    return reading;
}

std::string Reading::summary() const
{
    char line[256];
    std::snprintf(line,
                  sizeof line,
                  "%d of %d tiles off, worst %.2f px, %.3f %% of the path never blended, %.2f dB",
                  tilesOff,
                  tilesRead,
                  worstPx,
                  100.0 * uncoveredShare,
                  psnrDb);
    std::string text = line;
    const size_t shown = std::min<size_t>(off.size(), 5);
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(line,
                      sizeof line,
                      "%s tile (%d, %d) by (%.1f, %.1f)",
                      i == 0 ? ";" : ",",
                      off[i].tile.x,
                      off[i].tile.y,
                      off[i].offset.x,
                      off[i].offset.y);
        text += line;
    }
    if (off.size() > shown) {
        text += ", ...";
    }
    return text;
}

cv::Mat blendedFromFill(const cv::Mat &mosaic)
{
    if (mosaic.empty() || mosaic.type() != CV_8UC3) {
        throw std::invalid_argument(
            "blendedFromFill: the mosaic must be a non-empty 8-bit RGB image");
    }
    cv::Mat white;
    cv::Mat grey;
    cv::inRange(mosaic, cv::Scalar::all(255), cv::Scalar::all(255), white);
    cv::inRange(mosaic, cv::Scalar::all(204), cv::Scalar::all(204), grey);
    // Opening: flat areas of fill keep their extent, stray pixels of that grey vanish.
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
    cv::Mat fill;
    cv::morphologyEx(white, white, cv::MORPH_OPEN, square);
    cv::morphologyEx(grey, grey, cv::MORPH_OPEN, square);
    fill = white | grey;
    return ~fill;
}

} // namespace mosaictruth
