// Scans of soft, pale ground for the registration tests and benchmark: a photograph blurred and
// at a fraction of its contrast, and the large specimen's area of faint texture magnified and
// paler still, each cut as a photograph scan (quarter-pixel places, noise, a drifting gain,
// vignetting) along a serpentine or a path that turns on a half circle at each row end.
#pragma once

#include "largespecimen.h"
#include "photofile.h"
#include "photoscan.h"
#include "picture.h"
#include "scanscene.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <stdexcept>
#include <string>

namespace softscan {

enum class Ground { Photo, Specimen };

inline const char *nameOf(Ground g)
{
    return g == Ground::Photo ? "softPhoto" : "paleSpecimen";
}

inline const char *nameOf(photoscan::Config::Path p)
{
    return p == photoscan::Config::Path::Serpentine ? "serpentine" : "turning";
}

// Magnification of the specimen's faint area: two camera pixels a specimen pixel soften its fine
// texture as a higher objective does.
constexpr double kSpecimenEnlarge = 2;

// The specimen's faint area as a picture, wide enough for the scan of a frame of width x height
// magnified by kSpecimenEnlarge, from well inside the area.
inline cv::Mat specimenPicture(int width, int height, double rowTravel, double rowOverlap)
{
    const sim::LargeSpecimen::Zone &z = sim::LargeSpecimen::kLowContrast;
    const double down = (1 - rowOverlap) * height;
    const int w = int(std::ceil(((rowTravel + 1) * width + down + 8) / kSpecimenEnlarge)) + 8;
    const int h = int(std::ceil((down + height + 8) / kSpecimenEnlarge)) + 8;
    const sim::PictureSettings s
        = sim::ScanScene::settings(w,
                                   h,
                                   double(z.x0 + 2 * sim::LargeSpecimen::kZoneEdge),
                                   double(z.y0 + 2 * sim::LargeSpecimen::kZoneEdge));
    cv::Mat picture(h, w, CV_8UC3);
    sim::renderPicture(sim::LargeSpecimen::shared(), s, picture.data, picture.step[0], nullptr);
    return picture;
}

// Two rows, paced as a camera at 30 frames/s moved by hand moves: about a thirtieth of the frame
// width a frame.
inline photoscan::Config config(Ground ground, int width, int height, photoscan::Config::Path path)
{
    photoscan::Config c;
    c.width = width;
    c.height = height;
    c.path = path;
    c.rows = 2;
    c.rowTravel = 1.5;
    c.rowOverlap = 0.4;
    c.pxPerFrame = std::round(width / 32.0 * 4) / 4 + 0.25;
    c.vignetting = true;
    c.seed = 5;
    if (ground == Ground::Photo) {
        // The fruit blurred by two frame pixels at 640x480 (four at 1280x960), at half the
        // contrast: ground like a fundus. Mirrored, so that the scan ends on the leaves and
        // not on the banana's skin, which is as good as blank there.
        const std::string path = photoscan::dataDir() + "/fruits.jpg";
        const cv::Mat photo = photofile::readRgb(QString::fromStdString(path));
        if (photo.empty()) {
            throw std::runtime_error("cannot read the photograph " + path
                                     + " (it comes with the opencv-doc package)");
        }
        cv::flip(photo, c.picture, 1);
        c.enlarge = width / 160.0; // the same field of the photograph at every size
        c.blurSigma = 0.5;
        c.contrast = 0.5;
    } else {
        c.enlarge = kSpecimenEnlarge;
        c.contrast = 0.5;
        c.picture = specimenPicture(width, height, c.rowTravel, c.rowOverlap);
    }
    return c;
}

} // namespace softscan
