// The sample photographs that scans and focus sweeps are cut from, read into OpenCV.
#pragma once

#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <cstdlib>
#include <string>

namespace photofile {

// Where the system's OpenCV documentation package puts its sample pictures; GK_PHOTO_DIR
// points elsewhere.
inline std::string dataDir()
{
    const char *env = std::getenv("GK_PHOTO_DIR");
    return env ? env : "/usr/share/doc/opencv-doc/examples/data";
}

// The photographs the set-up takes from Debian's scikit-image package (a fundus, a deep field of
// the sky, a stained micrograph: dev.sh), in the source folder; GK_SETUP_PHOTO_DIR points
// elsewhere. Programs that include this header and want them define GK_SOURCE_DIR.
inline std::string setupPhotoDir()
{
    const char *env = std::getenv("GK_SETUP_PHOTO_DIR");
    if (env) {
        return env;
    }
#ifdef GK_SOURCE_DIR
    return GK_SOURCE_DIR "/.photos";
#else
    return ".photos";
#endif
}

// 8-bit red, green, blue; empty when the file cannot be read. Pixel by pixel, because QImage's
// own format conversion runs on a pool of threads that the thread sanitizer cannot follow.
inline cv::Mat readRgb(const QString &path)
{
    const QImage image(path);
    if (image.isNull()) {
        return cv::Mat();
    }
    cv::Mat rgb(image.height(), image.width(), CV_8UC3);
    for (int y = 0; y < image.height(); ++y) {
        cv::Vec3b *row = rgb.ptr<cv::Vec3b>(y);
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            row[x] = cv::Vec3b(uchar(qRed(p)), uchar(qGreen(p)), uchar(qBlue(p)));
        }
    }
    return rgb;
}

} // namespace photofile
