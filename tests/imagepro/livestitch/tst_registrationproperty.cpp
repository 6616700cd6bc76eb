// Every region the offset estimation cuts stays inside its image, whatever the shift and the
// ground: seeded random shifts up to beyond a frame, on textured, low-contrast, featureless and
// periodic ground and on unrelated frames, at four frame sizes. An estimate that leaves an image
// raises the image library's region error.
#include <QtTest>

#include "regkit.h"

#include <cmath>
#include <memory>

namespace {

// Gray texture with detail at several scales and hard-edged shapes, made at half size and
// doubled, which keeps its memory within reach at 4000x3000.
cv::Mat grayPicture(cv::Size size, uint64_t seed)
{
    cv::RNG rng(seed);
    const cv::Size half(size.width / 2, size.height / 2);
    cv::Mat acc(half, CV_32F, cv::Scalar(128));
    const int scales[] = { 24, 6, 1 };
    const float weights[] = { 45.f, 25.f, 12.f };
    for (int s = 0; s < 3; ++s) {
        cv::Mat noise(
            std::max(2, half.height / scales[s]), std::max(2, half.width / scales[s]), CV_32F);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, weights[s]);
        cv::Mat up;
        cv::resize(noise, up, half, 0, 0, cv::INTER_CUBIC);
        acc += up;
    }
    cv::Mat halfImage;
    acc.convertTo(halfImage, CV_8U);
    acc.release();
    cv::Mat image;
    cv::resize(halfImage, image, size, 0, 0, cv::INTER_LINEAR);
    const int shapes = int(size.area() / 6000) + 4;
    for (int i = 0; i < shapes; ++i) {
        const int px = rng.uniform(0, size.width);
        const int py = rng.uniform(0, size.height);
        const int r = rng.uniform(3, 18);
        const int v = rng.uniform(0, 256);
        cv::rectangle(image,
                      cv::Point(px, py),
                      cv::Point(px + r, py + r * 2 / 3 + 2),
                      cv::Scalar(v),
                      cv::FILLED);
    }
    return image;
}

cv::Mat periodicPicture(cv::Size size, int period)
{
    cv::Mat image(size, CV_8U);
    for (int y = 0; y < size.height; ++y) {
        uchar *row = image.ptr<uchar>(y);
        for (int x = 0; x < size.width; ++x) {
            const double v = std::sin(2 * CV_PI * x / period) * std::sin(2 * CV_PI * y / period);
            row[x] = cv::saturate_cast<uchar>(128 + 90 * v);
        }
    }
    return image;
}

cv::Mat toFloat(const cv::Mat &image8, double scale = 1, double shift = 0)
{
    cv::Mat f;
    image8.convertTo(f, CV_32F, scale, shift);
    return f;
}

} // namespace

class TstRegistrationProperty : public QObject
{
    Q_OBJECT

private slots:
    void noRegionError_data();
    void noRegionError();
};

void TstRegistrationProperty::noRegionError_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("shifts");
    // 500 shifts, more of them where they cost less.
    QTest::addRow("640x480") << 640 << 480 << 200;
    QTest::addRow("1280x960") << 1280 << 960 << 125;
    QTest::addRow("1920x1080") << 1920 << 1080 << 100;
    QTest::addRow("4000x3000") << 4000 << 3000 << 75;
}

void TstRegistrationProperty::noRegionError()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, shifts);
    const cv::Size size(width, height);
    // Overlapping pairs are cut from one picture, so shifts reach 0.7 of a frame each way; beyond
    // that the current frame comes from a flipped picture, unrelated to the reference.
    const int reachX = int(0.7 * width);
    const int reachY = int(0.7 * height);
    const cv::Mat picture
        = grayPicture(cv::Size(width + 2 * reachX + 2, height + 2 * reachY + 2), uint64_t(width));
    constexpr int period = 24;
    const cv::Mat periodic
        = toFloat(periodicPicture(cv::Size(width + period, height + period), period));
    cv::Mat noise(height + 64, width + 64, CV_32F);
    cv::RNG(uint64_t(height)).fill(noise, cv::RNG::NORMAL, 128, 2);
    const cv::Mat flat(size, CV_32F, cv::Scalar(90));
    cv::Mat refBuffer;
    cv::Mat curBuffer;
    cv::Mat scratch8;
    cv::Mat moved8;

    CGkProcessor engine(width, height, width, height, nullptr, nullptr, nullptr);
    engine.seedGenerator(unsigned(width));
    cv::RNG rng(uint64_t(width) * 31 + uint64_t(height));
    int featurePath = 0;
    for (int i = 0; i < shifts; ++i) {
        const int kind = rng.uniform(0, 20);
        const bool far = rng.uniform(0, 8) == 0;
        const double spanX = far ? 1.3 * width : reachX;
        const double spanY = far ? 1.3 * height : reachY;
        const double dx = std::round(rng.uniform(-spanX, spanX));
        const double dy = std::round(rng.uniform(-spanY, spanY));
        const bool subPixel = rng.uniform(0, 4) == 0;
        const double fx = subPixel ? rng.uniform(0, 4) * 0.25 : 0;
        const double fy = subPixel ? rng.uniform(0, 4) * 0.25 : 0;

        // Frames are views or converted into buffers kept across shifts: fresh frame-sized
        // buffers for every shift would spend the time in first-touch page faults at 4000x3000.
        const auto cutAt = [&](const cv::Mat &from, double x, double y) {
            return from(cv::Rect(int(x), int(y), width, height));
        };
        const bool overlapping = std::abs(dx) <= reachX && std::abs(dy) <= reachY;
        cv::Mat reference;
        cv::Mat current;
        if (kind < 12 || kind >= 18) {
            // Textured; kind 18 and 19 low contrast.
            const double scale = kind >= 18 ? 0.1 : 1;
            const double lift = kind >= 18 ? 115 : 0;
            cutAt(picture, reachX, reachY).convertTo(refBuffer, CV_32F, scale, lift);
            cv::Mat c;
            if (overlapping) {
                c = cutAt(picture, reachX + dx, reachY + dy);
            } else {
                cv::flip(cutAt(picture, reachX, reachY), scratch8, -1);
                c = scratch8;
            }
            if (subPixel) {
                // A sub-pixel shift moves the content by the fraction (linear interpolation).
                const cv::Matx23d m(1, 0, -fx, 0, 1, -fy);
                cv::warpAffine(c, moved8, m, size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
                c = moved8;
            }
            c.convertTo(curBuffer, CV_32F, scale, lift);
            reference = refBuffer;
            current = curBuffer;
        } else if (kind < 14) {
            // Featureless: flat ground with noise.
            reference = cutAt(noise, 0, 0);
            current = cutAt(noise, rng.uniform(0, 64), rng.uniform(0, 64));
        } else if (kind < 16) {
            const int px = int(std::fmod(std::fmod(dx, period) + period, period));
            const int py = int(std::fmod(std::fmod(dy, period) + period, period));
            reference = cutAt(periodic, 0, 0);
            current = cutAt(periodic, px, py);
        } else {
            // Textured against flat, both ways round.
            cutAt(picture, reachX, reachY).convertTo(refBuffer, CV_32F);
            reference = kind == 16 ? refBuffer : flat;
            current = kind == 16 ? flat : refBuffer;
        }

        double ex = 0;
        double ey = 0;
        double s2 = 0;
        double s = 0;
        const QString where
            = QString("shift %1: (%2, %3) ground %4").arg(i).arg(dx + fx).arg(dy + fy).arg(kind);
        try {
            s = engine.estimateOffset(current, reference, ex, ey, s2);
        } catch (const cv::Exception &e) {
            QFAIL(qPrintable(where + ": " + QString::fromStdString(e.what())));
        }
        QVERIFY2(std::isfinite(s) && std::isfinite(ex) && std::isfinite(ey), qPrintable(where));
        featurePath += engine.lastTrace().path == CGkProcessor::Path::Feature ? 1 : 0;
    }
    // Both paths were walked.
    QVERIFY(featurePath > 0 && featurePath < shifts);
}

QTEST_GUILESS_MAIN(TstRegistrationProperty)
#include "tst_registrationproperty.moc"
