// A scan over what a fundus shows and the other soft scenes lack: a smooth coloured ground with a
// large area of no detail across the scan's last row, two frame widths long, and thin sparse
// lines everywhere else, softened. Cut as a photograph scan (quarter-pixel places, noise, a
// drifting gain) along a serpentine or a path that turns on a half circle.
#pragma once

#include "photoscan.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace smoothground {

// The path: three rows of four frame widths, 40 % apart in overlap, so that the last row's frames
// overlap the row above by 40 % of their height and the area lies under the last row, as the
// smooth ground below a fundus's macula.
constexpr int kRows = 3;
constexpr double kRowTravel = 4;
constexpr double kRowOverlap = 0.4;
// The area of no detail, in frame widths from the row's start: two frame widths long, so that the
// last row's frames are wholly on it for one frame width of their travel; and in frame heights
// from the first row's top, from a little above the last row's frames to below them, so that the
// row above keeps its detail in the upper half of its frames.
constexpr double kAreaFrom = 1.25;
constexpr double kAreaTo = 3.25;
constexpr double kAreaTop = (kRows - 1) * (1 - kRowOverlap) - 0.05;
constexpr double kAreaBottom = (kRows - 1) * (1 - kRowOverlap) + 1.1;
// Lines fade out over this many picture pixels before the area's edge, as vessels thin out toward
// the centre of a fundus.
constexpr double kFadePx = 12;
// A frame's field on the picture, at every frame size of this aspect: a 640x480 frame sees two
// camera pixels a picture pixel, a 1280x960 frame four.
const cv::Size kField(320, 240);

inline double enlargeFor(int width)
{
    return double(width) / kField.width;
}

// How far the rows start from the picture's left edge, in picture pixels: a turning path's half
// circle bulges that far past a row's end, and its rows start as far in.
inline double rowStart(photoscan::Config::Path path)
{
    return path == photoscan::Config::Path::Turning ? (1 - kRowOverlap) * kField.height / 2 : 0;
}

// The area of no detail on the picture, in picture pixels.
inline cv::Rect2d pictureArea(photoscan::Config::Path path)
{
    const double x0 = rowStart(path) + kAreaFrom * kField.width;
    const double x1 = rowStart(path) + kAreaTo * kField.width;
    return cv::Rect2d(
        x0, kAreaTop * kField.height, x1 - x0, (kAreaBottom - kAreaTop) * kField.height);
}

// The area of no detail on the specimen, in frame pixels from the picture's top-left corner (as
// the scan's truth gives places) for frames of the given width.
inline cv::Rect2d area(int width, photoscan::Config::Path path)
{
    const double e = enlargeFor(width);
    const cv::Rect2d a = pictureArea(path);
    return cv::Rect2d(a.x * e, a.y * e, a.width * e, a.height * e);
}

// The picture, RGB, 8 bits a channel, for a scan along path: the smooth ground everywhere, a
// broad darker spot in the middle of the area, and lines outside it.
inline cv::Mat picture(photoscan::Config::Path path)
{
    const double start = rowStart(path);
    const double down = (1 - kRowOverlap) * kField.height;
    const cv::Size size(int(std::ceil(2 * start + (kRowTravel + 1) * kField.width)) + 12,
                        int(std::ceil(down * (kRows - 1) + kField.height)) + 12);
    cv::RNG rng(20261218);

    // The ground: a fundus orange, its brightness wandering slowly over a few frames.
    cv::Mat coarse(std::max(2, size.height / 90), std::max(2, size.width / 90), CV_32F);
    rng.fill(coarse, cv::RNG::NORMAL, 0.0, 0.03);
    cv::Mat light;
    cv::resize(coarse, light, size, 0, 0, cv::INTER_CUBIC);
    light += 1.0;

    // A weight that is 1 well away from the area and 0 inside it.
    const cv::Rect2d a = pictureArea(path);
    cv::Mat outside(size, CV_32F);
    const cv::Point2d centre(a.x + a.width / 2, a.y + a.height / 2);
    for (int y = 0; y < size.height; ++y) {
        float *row = outside.ptr<float>(y);
        float *lit = light.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) {
            const double dx = std::max({ a.x - x, x - a.br().x, 0.0 });
            const double dy = std::max({ a.y - y, y - a.br().y, 0.0 });
            row[x] = float(std::min(1.0, std::hypot(dx, dy) / kFadePx));
            // A broad, shallow darkening in the area's middle, as the macula of a fundus.
            const double rx = (x - centre.x) / (a.width / 2);
            const double ry = (y - centre.y) / (a.height / 2);
            lit[x] *= float(1 - 0.1 * std::exp(-2 * (rx * rx + ry * ry)));
        }
    }

    // Thin, sparse, branching lines: darker, more in green and blue than in red, as vessels are.
    // Drawn four times finer and averaged down, so that they are as thin as they are drawn.
    constexpr int kFine = 4;
    cv::Mat lines = cv::Mat::zeros(size * kFine, CV_32F);
    // One line from each cell of a grid, so that every frame sees a few wherever it lies.
    constexpr int kCellPx = 70;
    std::vector<cv::Point2d> starts;
    for (int cy = 0; cy < size.height; cy += kCellPx) {
        for (int cx = 0; cx < size.width; cx += kCellPx) {
            const double px = cx + rng.uniform(0.0, double(kCellPx));
            const double py = cy + rng.uniform(0.0, double(kCellPx));
            starts.emplace_back(px, py);
        }
    }
    for (const cv::Point2d &from : starts) {
        const double px = from.x;
        const double py = from.y;
        double direction = rng.uniform(0.0, 2 * CV_PI);
        const double strength = rng.uniform(0.25, 0.45);
        const double thickness = rng.uniform(0.6, 1.6);
        const int steps = rng.uniform(25, 70);
        std::vector<cv::Point> points { cv::Point(int(px * kFine), int(py * kFine)) };
        cv::Point2d at(px, py);
        for (int s = 0; s < steps; ++s) {
            direction += rng.gaussian(0.15);
            at += cv::Point2d(std::cos(direction), std::sin(direction)) * 3.0;
            points.emplace_back(int(at.x * kFine), int(at.y * kFine));
        }
        cv::polylines(lines,
                      std::vector<std::vector<cv::Point>> { points },
                      false,
                      cv::Scalar(strength),
                      std::max(1, int(std::lround(thickness * kFine))),
                      cv::LINE_AA);
    }
    cv::Mat thin;
    cv::resize(lines, thin, size, 0, 0, cv::INTER_AREA);
    cv::min(thin, 0.6, thin);
    thin = thin.mul(outside);

    cv::Mat rgb(size, CV_32FC3);
    const cv::Vec3f ground(205, 100, 62);
    const cv::Vec3f vessel(0.45f, 1.0f, 0.9f); // the share of the darkening per channel
    for (int y = 0; y < size.height; ++y) {
        cv::Vec3f *row = rgb.ptr<cv::Vec3f>(y);
        const float *lit = light.ptr<float>(y);
        const float *line = thin.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) {
            for (int k = 0; k < 3; ++k) {
                row[x][k] = ground[k] * lit[x] * (1 - line[x] * vessel[k]);
            }
        }
    }
    // Softened, as a fundus camera's optics and a higher magnification leave it.
    cv::GaussianBlur(rgb, rgb, cv::Size(), 0.7, 0.7, cv::BORDER_REFLECT);
    cv::Mat out;
    rgb.convertTo(out, CV_8UC3);
    return out;
}

// The scan: frames of width x height along path at a twentieth of the frame width a frame (a
// frame width and a half a second at 30 frames/s), with noise of 2 DN and a gain drifting by 4 %,
// evenly lit.
inline photoscan::Config config(int width, int height, photoscan::Config::Path path)
{
    photoscan::Config c;
    c.width = width;
    c.height = height;
    c.path = path;
    c.rows = kRows;
    c.rowTravel = kRowTravel;
    c.rowOverlap = kRowOverlap;
    c.pxPerFrame = std::round(width / 20.0 * 4) / 4 + 0.25;
    c.noiseSigma = 2;
    c.gainDrift = 0.04;
    c.vignetting = false;
    c.enlarge = enlargeFor(width);
    c.picture = picture(path);
    c.seed = 9;
    return c;
}

} // namespace smoothground
