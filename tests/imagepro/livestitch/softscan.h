// Scans of soft, pale ground for the registration tests and benchmark: a photograph blurred and
// at a fraction of its contrast, and the large specimen's area of faint texture magnified and
// paler still, each cut as a photograph scan (quarter-pixel places, noise, a drifting gain,
// vignetting) along a serpentine or a path that turns on a half circle at each row end; and two
// scans that cross smooth ground without detail, the smooth coloured ground and a fundus.
#pragma once

#include "largespecimen.h"
#include "photofile.h"
#include "photoscan.h"
#include "picture.h"
#include "scanscene.h"
#include "smoothground.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <stdexcept>
#include <string>

namespace softscan {

// Photo and Specimen: two rows of soft ground with detail everywhere. Smooth: a coloured ground
// with a stretch of no detail across the last row and thin lines elsewhere (smoothground.h).
// Fundus: five rows over the fundus photograph, whose last rows cross the smooth ground about
// the macula.
enum class Ground { Photo, Specimen, Smooth, Fundus };

inline const char *nameOf(Ground g)
{
    switch (g) {
    case Ground::Photo:
        return "softPhoto";
    case Ground::Specimen:
        return "paleSpecimen";
    case Ground::Smooth:
        return "smoothGround";
    case Ground::Fundus:
        break;
    }
    return "fundus";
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

// The fundus scan: five rows of two frame widths over the part of the photograph about the
// macula (a third of the photograph's pixels a frame pixel at 640x480), a little under a
// twentieth of the frame width a frame, with noise of 2 DN and a gain drifting by 4 %, evenly
// lit. The last rows cross the smooth ground below the macula, where the vessels thin out.
inline photoscan::Config fundusConfig(int width, int height, photoscan::Config::Path path)
{
    const std::string file = photofile::setupPhotoDir() + "/retina.jpg";
    const cv::Mat photo = photofile::readRgb(QString::fromStdString(file));
    if (photo.empty()) {
        throw std::runtime_error("cannot read the photograph " + file + " (dev.sh fetches it)");
    }
    const cv::Rect part(387, 300, 660, 560);
    if ((part & cv::Rect(0, 0, photo.cols, photo.rows)) != part) {
        throw std::runtime_error("the photograph " + file + " is smaller than the fundus scan");
    }
    photoscan::Config c;
    c.width = width;
    c.height = height;
    c.path = path;
    c.picture = photo(part).clone();
    c.enlarge = 3.0 * width / 640;
    c.rows = 5;
    c.rowTravel = 2;
    c.rowOverlap = 0.4;
    c.pxPerFrame = std::round(31.0 * width / 640 * 4) / 4;
    c.noiseSigma = 2;
    c.gainDrift = 0.04;
    c.vignetting = false;
    c.seed = 1;
    return c;
}

// Two rows, paced as a camera at 30 frames/s moved by hand moves: about a thirtieth of the frame
// width a frame; the smooth ground and the fundus as their own scans.
inline photoscan::Config config(Ground ground, int width, int height, photoscan::Config::Path path)
{
    if (ground == Ground::Smooth) {
        return smoothground::config(width, height, path);
    }
    if (ground == Ground::Fundus) {
        return fundusConfig(width, height, path);
    }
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
