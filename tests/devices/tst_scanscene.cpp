// Scan scenes: the paths and their ground truth, frames as the cameras deliver them, every
// degradation, the expected mosaic, registration pairs at their true shifts, and bad input.
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "picture.h"
#include "scanscene.h"

namespace {

using sim::LargeSpecimen;
using sim::ScanScene;

// The fields not set here keep Config's own defaults, so a test changes just what it is about.
// Speed is in pixels per frame, and the default of 10 gives whole-pixel steps along a row.
ScanScene::Config config(ScanScene::Path path, int width = 320, int height = 240, double speed = 10)
{
    ScanScene::Config c;
    c.width = width;
    c.height = height;
    c.path = path;
    c.pxPerFrame = speed;
    return c;
}

// The helpers below find pixels with this stride, so the buffers given to them must use it too. A
// row of 1366 pixels has 4098 bytes of picture and takes 4100.
size_t strideOf(int width)
{
    return sim::paddedStride(width);
}

// Returns int rather than a byte, so that callers can subtract two pixels and get a negative
// difference. Nothing is bounds-checked: x, y and c must lie within the frame.
int pixel(const std::vector<uint8_t> &f, int width, int x, int y, int c)
{
    return f[strideOf(width) * size_t(y) + size_t(x) * 3 + size_t(c)];
}

// Mean over all three channels of the rectangle from (x0, y0) up to but not including (x1, y1). A
// negative x1 or y1 stands for the full width or height. The rectangle must not be empty, since
// its area is the divisor.
double mean(const std::vector<uint8_t> &f,
            int width,
            int height,
            int x0 = 0,
            int y0 = 0,
            int x1 = -1,
            int y1 = -1)
{
    x1 = x1 < 0 ? width : x1;
    y1 = y1 < 0 ? height : y1;
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            for (int c = 0; c < 3; ++c) {
                sum += pixel(f, width, x, y, c);
            }
        }
    }
    return sum / (3.0 * (x1 - x0) * (y1 - y0));
}

// The standard deviation of a - b, over all channels.
double
deviation(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int width, int height)
{
    double sum = 0, squares = 0;
    const double n = 3.0 * width * height;
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width * 3; ++i) {
            // The index runs over width * 3 bytes of each row, which keeps the padding out of the
            // figures.
            const size_t k = strideOf(width) * size_t(y) + size_t(i);
            const double d = double(a[k]) - double(b[k]);
            sum += d;
            squares += d * d;
        }
    }
    // Subtracting the squared mean removes a constant offset between the frames, so a pure
    // brightness shift gives 0. Rounding can leave a tiny negative variance for equal frames; the
    // clamp keeps sqrt from returning NaN.
    return std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
}

// Mean absolute step between horizontal neighbours in channel 1. It reacts to blur along x, the
// direction in which the long run travels, and is 0 for a flat picture. It scales with brightness,
// so thresholds on it must leave room for gain.
double sharpness(const std::vector<uint8_t> &f, int width, int height)
{
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 1; x < width; ++x) {
            sum += std::abs(pixel(f, width, x, y, 1) - pixel(f, width, x - 1, y, 1));
        }
    }
    return sum / (double(width - 1) * height);
}

// The same frames without any degradation of their pictures: the same frames are dropped and
// duplicated, so that indices match.
ScanScene::Config clean(const ScanScene::Config &config)
{
    ScanScene::Config c = config;
    // Everything is reset first and the two shares put back after it. Without them frame i of the
    // clean scene would sit at another place than frame i of the degraded one, and comparing the
    // two would mean nothing.
    c.degradations = ScanScene::Degradations();
    c.degradations.dropShare = config.degradations.dropShare;
    c.degradations.duplicateShare = config.degradations.duplicateShare;
    return c;
}

// A frame of the specimen at binning 1 through the scan scenes' settings.
std::vector<uint8_t> fine(int width, int height, double x, double y, double exposureRatio = 1)
{
    // Width, height and position are in specimen pixels here, so a caller working in camera pixels
    // multiplies them by the binning first.
    sim::PictureSettings s = ScanScene::settings(width, height, x, y);
    s.exposureUs *= exposureRatio;
    std::vector<uint8_t> out(strideOf(width) * size_t(height));
    sim::renderPicture(LargeSpecimen::shared(), s, out.data(), strideOf(width), nullptr);
    return out;
}

} // namespace

// Each test with a _data partner runs once per row that the partner adds, and fetches the row's
// values by column name. The tests share no members: each builds its own scenes, so they can run
// alone or in any order.
class TstScanScene : public QObject
{
    Q_OBJECT

private slots:
    void serpentineRows_data();
    void serpentineRows();
    void otherPaths_data();
    void otherPaths();
    void framesAsTheCamerasDeliverThem_data();
    void framesAsTheCamerasDeliverThem();
    void noiseOfTheAskedDeviation_data();
    void noiseOfTheAskedDeviation();
    void degradationsInFramesAndTruth();
    void csvHoldsTheTruth();
    void expectedMosaicIsTheFramesPasted();
    void pairsAgreeAtTheirTrueShift_data();
    void pairsAgreeAtTheirTrueShift();
    void badInputIsRefused_data();
    void badInputIsRefused();
};

void TstScanScene::serpentineRows_data()
{
    QTest::addColumn<double>("overlap");
    QTest::addColumn<double>("speed");
    // 0.3 and 0.6 at speeds 2 and 40 are values close to those that badInputIsRefused expects to
    // be refused (0.2, 0.7, 1 and 41). Moving them outwards risks an exception from the scene.
    QTest::addRow("overlap30slow") << 0.3 << 2.0;
    QTest::addRow("overlap60fast") << 0.6 << 40.0;
    // A step of 7.3 does not divide the 960 pixels of a row, so the row's end falls between two
    // full steps.
    QTest::addRow("overlap45fraction") << 0.45 << 7.3;
}

void TstScanScene::serpentineRows()
{
    QFETCH(double, overlap);
    QFETCH(double, speed);
    ScanScene::Config c = config(ScanScene::Path::Serpentine, 320, 240, speed);
    c.rowOverlap = overlap;
    c.rows = 3;
    const ScanScene scene(c);
    const auto &t = scene.truth();
    // Rows of three frame widths' travel, each (1 - overlap) of a height below the last.
    QList<double> rows;
    double maxX = 0;
    for (const ScanScene::FrameTruth &f : t) {
        if (!rows.contains(f.y)) {
            rows.append(f.y);
        }
        maxX = std::max(maxX, f.x);
        // A step may be shorter than the asked speed, but not longer. The small tolerance absorbs
        // rounding from the summed positions.
        QVERIFY(f.speed <= speed + 1e-9);
        QVERIFY(!f.stop && !f.jump && !f.drop && !f.duplicate);
    }
    // For 240 rows of picture an overlap of 0.3 gives a step of 168 pixels, and 0.6 gives 96.
    const double step = (1 - overlap) * 240;
    // The row's far end may miss 960 by up to one step, because the travel need not be a multiple
    // of the speed.
    QVERIFY(std::abs(maxX - 3 * 320) <= speed);
    // At speed 40 a row of 960 pixels takes 24 steps, and more than 22 frames must lie on it; at
    // speed 2 the figure is more than 478. The allowance of two leaves room at the row's ends.
    for (int r = 0; r < 3; ++r) {
        QVERIFY2(std::count_if(t.begin(),
                               t.end(),
                               [&](const ScanScene::FrameTruth &f) {
                                   return std::abs(f.y - r * step) < 1e-9;
                               })
                     > 3 * 320 / speed - 2,
                 qPrintable(QString::number(r)));
    }
    QCOMPARE(t.front().x, 0.0);
    QVERIFY(std::abs(t.back().y - 2 * step) < 1e-9);
    // The first move is already at full speed: the path has no run-up.
    QCOMPARE(t[1].speed, speed);
}

void TstScanScene::otherPaths_data()
{
    // The enum travels through the data table as an int and is cast back in the test.
    QTest::addColumn<int>("path");
    QTest::addRow("stops") << int(ScanScene::Path::Stops);
    QTest::addRow("jumpAndReturn") << int(ScanScene::Path::JumpAndReturn);
    QTest::addRow("leftAndUp") << int(ScanScene::Path::LeftAndUp);
    QTest::addRow("longRun") << int(ScanScene::Path::LongRun);
}

void TstScanScene::otherPaths()
{
    QFETCH(int, path);
    const int w = 320, h = 240;
    // A speed of 9.5 puts every second frame of a straight run at half a pixel, so the truth has
    // to keep fractions.
    ScanScene::Config c = config(ScanScene::Path(path), w, h, 9.5);
    c.frames = 3000;
    const ScanScene scene(c);
    const auto &t = scene.truth();
    const int stops = int(std::count_if(t.begin(), t.end(), [](const auto &f) { return f.stop; }));
    const int jumps = int(std::count_if(t.begin(), t.end(), [](const auto &f) { return f.jump; }));
    // The extremes start from 0, so the minima stay at 0 for a path that does not go left or up.
    double minX = 0, minY = 0, maxX = 0;
    for (const ScanScene::FrameTruth &f : t) {
        minX = std::min(minX, f.x);
        minY = std::min(minY, f.y);
        maxX = std::max(maxX, f.x);
    }
    switch (ScanScene::Path(path)) {
    case ScanScene::Path::Stops:
        // Three stops of twelve frames along a row of four frame widths.
        QCOMPARE(stops, 36);
        QVERIFY(std::abs(maxX - 4 * w) <= 9.5);
        break;
    case ScanScene::Path::JumpAndReturn: {
        // This check also guards the searches below: a failed QCOMPARE leaves the function, so
        // both iterators point at real frames when they are dereferenced.
        QCOMPARE(jumps, 2);
        // A jump is more than a frame; the way back lands on ground the first row covered.
        const auto first = std::find_if(t.begin(), t.end(), [](const auto &f) { return f.jump; });
        QVERIFY(first->speed > w);
        const auto back = std::find_if(first + 1, t.end(), [](const auto &f) { return f.jump; });
        QVERIFY(back->speed > w);
        // The return may land anywhere in the first 480 pixels of x and within one frame height of
        // the first row, which makes it overlap ground seen before.
        QVERIFY(back->x > 0 && back->x < 1.5 * w && std::abs(back->y) < h);
        break;
    }
    case ScanScene::Path::LeftAndUp:
        // Left and up are negative coordinates: past -1280 in x and past -960 in y for this frame
        // size.
        QVERIFY(minX < -4 * w);
        QVERIFY(minY < -4 * h);
        QCOMPARE(jumps, 0);
        break;
    case ScanScene::Path::LongRun:
        QCOMPARE(scene.frameCount(), 3000);
        // The first frame is at 0, so frame 2999 has made 2999 steps and stands at 28490.5.
        QCOMPARE(t.back().x, 2999 * 9.5);
        QCOMPARE(t.back().y, 0.0);
        break;
    default:
        break;
    }
    if (ScanScene::Path(path) != ScanScene::Path::Stops) {
        QCOMPARE(stops, 0);
    }
}

void TstScanScene::framesAsTheCamerasDeliverThem_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addRow("320x240") << 320 << 240;
    QTest::addRow("640x480") << 640 << 480;
    QTest::addRow("oddRows1366x768") << 1366 << 768;
    QTest::addRow("1920x1080") << 1920 << 1080;
    QTest::addRow("3840x2160") << 3840 << 2160;
}

void TstScanScene::framesAsTheCamerasDeliverThem()
{
    QFETCH(int, width);
    QFETCH(int, height);
    ScanScene::Config c = config(ScanScene::Path::LongRun, width, height, 3.5);
    c.frames = 2;
    const ScanScene scene(c);
    // Rows are rounded up to whole 32-bit words. For 1366 pixels, 32784 bits become 1025 words or
    // 4100 bytes, two of them padding; the other widths here need none.
    QCOMPARE(scene.stride(), size_t(((width * 24 + 31) / 32) * 4));
    const std::vector<uint8_t> f = scene.frame(1);
    QCOMPARE(f.size(), scene.stride() * size_t(height));
    // Into a caller's rows, the padding is the caller's: it is left as it was.
    const size_t stride = width * 3 + 8;
    // The fill value makes a write past the picture's bytes visible. The stride is eight bytes
    // more than the picture, which for 1366 pixels is 4106 and no multiple of four, so the scene
    // must accept a caller's stride as it is.
    std::vector<uint8_t> mine(stride * size_t(height), 0xA5);
    scene.frame(1, mine.data(), stride);
    for (int y = 0; y < height; ++y) {
        QCOMPARE(std::memcmp(mine.data() + stride * size_t(y),
                             f.data() + scene.stride() * size_t(y),
                             size_t(width) * 3),
                 0);
        QCOMPARE(mine[stride * size_t(y) + size_t(width) * 3], uint8_t(0xA5));
    }
    // Red, green, blue of a stained slide on bright glass.
    const double m = mean(f, width, height);
    // The wide range catches a black or blown-out frame, and the sharpness check a flat one,
    // without tying the test to exact colours.
    QVERIFY2(m > 90 && m < 200, qPrintable(QString::number(m)));
    QVERIFY(sharpness(f, width, height) > 1.0);
}

void TstScanScene::noiseOfTheAskedDeviation_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addRow("none") << 0.0;
    QTest::addRow("two") << 2.0;
    QTest::addRow("five") << 5.0;
}

void TstScanScene::noiseOfTheAskedDeviation()
{
    QFETCH(double, sigma);
    ScanScene::Config c = config(ScanScene::Path::LongRun, 320, 240);
    c.frames = 2;
    c.degradations.noiseSigma = sigma;
    const ScanScene noisy(c);
    // Both scenes have the same path and frame count, so subtracting them leaves the noise alone.
    const ScanScene plain(clean(c));
    const double measured = deviation(noisy.frame(1), plain.frame(1), 320, 240);
    // The measured value may be off by a tenth of sigma plus 0.05: for sigma 2 it must lie between
    // 1.75 and 2.25. The constant part keeps the case of sigma 0 from demanding an exact 0.
    QVERIFY2(std::abs(measured - sigma) <= 0.1 * sigma + 0.05,
             qPrintable(QString::number(measured)));
    // Every frame has noise of its own.
    if (sigma > 0) {
        QVERIFY(noisy.frame(0) != plain.frame(0));
        // Asking twice for the same index gives the same noise, so a frame can be rendered again
        // instead of being kept.
        QVERIFY(deviation(noisy.frame(0), noisy.frame(0), 320, 240) == 0);
    }
}

void TstScanScene::degradationsInFramesAndTruth()
{
    const int w = 320, h = 240;
    ScanScene::Config c = config(ScanScene::Path::LongRun, w, h, 24);
    c.frames = 600;
    c.degradations = ScanScene::rough();
    // Noise would add to the sharpness figures and vignetting would darken the means, so both are
    // off while gain, blur and defocus are measured. Vignetting is checked separately at the end.
    c.degradations.noiseSigma = 0;
    c.degradations.vignetting = false;
    const ScanScene scene(c);
    const ScanScene plain(clean(c));
    const auto &t = scene.truth();
    int drops = 0, duplicates = 0, defocused = 0;
    double lowGain = 1, highGain = 1;
    // Starts at 1 because duplicates and drops are judged against the frame before.
    for (int i = 1; i < scene.frameCount(); ++i) {
        const ScanScene::FrameTruth &f = t[size_t(i)];
        lowGain = std::min(lowGain, f.gain);
        highGain = std::max(highGain, f.gain);
        QVERIFY(f.gain >= 0.9 && f.gain <= 1.1);
        if (f.duplicate) {
            ++duplicates;
            QCOMPARE(f.x, t[size_t(i - 1)].x);
            if (duplicates == 1) {
                // Rendering is needed for this comparison, so it is done for the first duplicate
                // alone; the truth's positions are compared for each.
                QVERIFY(scene.frame(i) == scene.frame(i - 1));
            }
            continue;
        }
        // Blur along the motion, half the distance moved between the frames captured.
        QCOMPARE(f.blur, 0.5 * f.speed);
        if (f.drop) {
            ++drops;
            // The reverse iterator rbegin() + (count - i) points at frame i - 1: with 600 frames
            // and i = 5 it is 595 back from frame 599, which is frame 4. The search then goes on
            // backwards past duplicates.
            const auto before = std::find_if(t.rbegin() + (scene.frameCount() - i),
                                             t.rend(),
                                             [](const auto &g) { return !g.duplicate; });
            // A usual step is 24, so a gap above 24.5 can come only from a missing frame; one lost
            // frame makes it 48.
            QVERIFY(f.x - before->x > 24.5); // the lost frame's step is missing
        } else {
            QCOMPARE(f.speed, 24.0);
        }
        // Duplicates have left the loop body by now, so a defocused frame that was delivered twice
        // counts once.
        defocused += f.focus != 0 ? 1 : 0;
    }
    // The counts are out of 599 frames, so 4 to 25 is roughly 0.7 to 4.2 percent. The bounds are
    // wide enough to check the shares without fixing which frames are hit.
    QVERIFY(drops >= 4 && drops <= 25);
    QVERIFY(duplicates >= 4 && duplicates <= 25);
    QVERIFY(defocused >= 6 && defocused <= 40);
    // The gains must use most of their range of 0.9 to 1.1, and the brightness check below needs a
    // frame above 1.07.
    QVERIFY(lowGain < 0.93 && highGain > 1.07);

    // In the pictures: gain scales brightness, blur and defocus take sharpness.
    const auto firstWith = [&](auto test) {
        // Frame 0 is not considered, so a result above 0 means found and -1 means no frame passed
        // the test.
        for (int i = 1; i < scene.frameCount(); ++i) {
            if (test(t[size_t(i)])) {
                return i;
            }
        }
        return -1;
    };
    const int bright = firstWith([](const auto &f) { return f.gain > 1.07 && f.focus == 0; });
    QVERIFY(bright > 0);
    // The clean scene shows the same ground at the same index, so the specimen's own brightness
    // cancels and the gain remains. A gain of 1.08 must give a ratio between 1.05 and 1.11.
    const double ratio = mean(scene.frame(bright), w, h) / mean(plain.frame(bright), w, h);
    QVERIFY2(std::abs(ratio - t[size_t(bright)].gain) < 0.03, qPrintable(QString::number(ratio)));
    const int moving = firstWith([](const auto &f) { return f.focus == 0 && f.blur > 0; });
    // Gain alone could lower the sharpness to 0.9 of the clean frame's at worst, so falling below
    // 0.8 takes the motion blur. At a speed of 24 that blur is 12 pixels long, along x.
    QVERIFY(sharpness(scene.frame(moving), w, h) < 0.8 * sharpness(plain.frame(moving), w, h));
    const int out = firstWith([](const auto &f) { return f.focus != 0; });
    QVERIFY(out > 0);
    ScanScene::Config only = clean(c);
    // With a share of 1 every frame is out of focus, and clean() has removed gain and motion blur,
    // so the loss of sharpness here is the defocus alone.
    only.degradations.defocusShare = 1;
    const ScanScene defocus(only);
    QVERIFY(sharpness(defocus.frame(out), w, h) < 0.6 * sharpness(plain.frame(out), w, h));

    // Vignetting darkens the corners, every frame alike.
    only = clean(c);
    only.degradations.vignetting = true;
    const ScanScene vignetted(only);
    const std::vector<uint8_t> v = vignetted.frame(3), p = plain.frame(3);
    // Blocks of 32 x 32 pixels, one in the top left corner and one around the centre at (160,
    // 120), are each divided by the same block of the clean frame, so the specimen's own light and
    // dark drop out.
    const double corner = mean(v, w, h, 0, 0, 32, 32) / mean(p, w, h, 0, 0, 32, 32);
    const double centre = mean(v, w, h, 144, 104, 176, 136) / mean(p, w, h, 144, 104, 176, 136);
    QVERIFY(corner < 0.75 && corner > 0.6);
    QVERIFY(centre > 0.99);
}

void TstScanScene::csvHoldsTheTruth()
{
    ScanScene::Config c = config(ScanScene::Path::JumpAndReturn, 320, 240, 13.25);
    c.degradations = ScanScene::rough();
    const ScanScene scene(c);
    QTemporaryDir dir;
    const QString path = dir.filePath("truth.csv");
    QVERIFY(scene.writeCsv(path.toStdString()));
    // A path in a folder that does not exist must be reported by the return value, not by an
    // exception.
    QVERIFY(!scene.writeCsv(dir.filePath("no/such/folder.csv").toStdString()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), QString("index,x,y,speed,blur,gain,focus,stop,jump,drop,duplicate"));
    // One line for each frame and one for the header. SkipEmptyParts drops the empty piece after
    // the last line break, which would otherwise count as a line.
    QCOMPARE(lines.size(), scene.frameCount() + 1);
    for (int i = 0; i < scene.frameCount(); ++i) {
        const QStringList f = lines[i + 1].split(',');
        QCOMPARE(f.size(), 11);
        const ScanScene::FrameTruth &t = scene.truth()[size_t(i)];
        QCOMPARE(f[0].toInt(), t.index);
        QVERIFY(std::abs(f[1].toDouble() - t.x) < 1e-6 && std::abs(f[2].toDouble() - t.y) < 1e-6);
        QVERIFY(std::abs(f[3].toDouble() - t.speed) < 1e-6);
        QVERIFY(std::abs(f[4].toDouble() - t.blur) < 1e-6);
        QVERIFY(std::abs(f[5].toDouble() - t.gain) < 1e-6);
        QCOMPARE(f[6].toDouble(), t.focus);
        // The four flags are bools and come out of arg() as 0 or 1, so the file must hold digits,
        // not words.
        QCOMPARE(f.mid(7).join(','),
                 QString("%1,%2,%3,%4").arg(t.stop).arg(t.jump).arg(t.drop).arg(t.duplicate));
    }
}

// Without degradations, a perfect stitch is the frames pasted at their places.
void TstScanScene::expectedMosaicIsTheFramesPasted()
{
    const int w = 160, h = 120;
    ScanScene::Config c = config(ScanScene::Path::Serpentine, w, h, 11);
    c.rows = 2;
    // The start is far from the origin and negative in y, so a mosaic that forgot to subtract the
    // start would miss the canvas.
    c.startX = 5000;
    c.startY = -301;
    const ScanScene scene(c);
    // The canvas must hold the whole path, since the memcpy below has no bounds check. In x the
    // frames reach about 80 + 480 + 160 = 720 of 900, and one more step still fits.
    const int cw = 900, ch = 400, ox = 80, oy = 90;
    const size_t stride = strideOf(cw);
    std::vector<uint8_t> mosaic(stride * ch), pasted(stride * ch, 0), mask(size_t(cw) * ch);
    std::vector<uint8_t> covered(size_t(cw) * ch, 0);
    // The canvas point (80, 90) is where the first frame's top left corner goes. The mask has one
    // byte per pixel and no padding, hence its stride of cw.
    scene.expectedMosaic(cw, ch, ox, oy, mosaic.data(), stride);
    scene.coverage(cw, ch, ox, oy, mask.data(), size_t(cw));
    for (const ScanScene::FrameTruth &t : scene.truth()) {
        const std::vector<uint8_t> f = scene.frame(t.index);
        // Truth positions include the start, so it is taken off before the canvas offset is added:
        // the first frame gives x0 = 80 and y0 = 90.
        const int x0 = ox + int(std::lround(t.x - c.startX)),
                  y0 = oy + int(std::lround(t.y - c.startY));
        for (int y = 0; y < h; ++y) {
            std::memcpy(pasted.data() + stride * size_t(y0 + y) + size_t(x0) * 3,
                        f.data() + strideOf(w) * size_t(y),
                        size_t(w) * 3);
            std::fill_n(covered.data() + size_t(cw) * size_t(y0 + y) + size_t(x0), w, 255);
        }
    }
    QVERIFY(mask == covered);
    // Guards against two masks that agree because both are nearly empty: more than the area of
    // four frames must be covered.
    QVERIFY(std::count(mask.begin(), mask.end(), 255) > w * h * 4);
    // Whole canvas rows are compared, so the ground that no frame covered must be 0 in the mosaic
    // as well.
    for (int y = 0; y < ch; ++y) {
        QCOMPARE(std::memcmp(mosaic.data() + stride * size_t(y),
                             pasted.data() + stride * size_t(y),
                             size_t(cw) * 3),
                 0);
    }
}

void TstScanScene::pairsAgreeAtTheirTrueShift_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    const struct
    {
        const char *name;
        ScanScene::PairKind kind;
    } kinds[] = { { "textured", ScanScene::PairKind::Textured },
                  { "lowTexture", ScanScene::PairKind::LowTexture },
                  { "featureless", ScanScene::PairKind::Featureless },
                  { "periodic", ScanScene::PairKind::Periodic },
                  { "nonOverlapping", ScanScene::PairKind::NonOverlapping },
                  { "exposureHalved", ScanScene::PairKind::ExposureHalved } };
    for (const auto &k : kinds) {
        // The shifts come from the scene's own list for each kind, so a shift added there is
        // tested here without a change. The row's name carries both shifts and keeps their
        // fractions.
        for (const auto &shift : ScanScene::standardShifts(k.kind, 320, 240)) {
            QTest::addRow("%s_%g_%g", k.name, shift.first, shift.second)
                << int(k.kind) << shift.first << shift.second;
        }
    }
}

// The current frame at (u, v) shows the reference at (u + dx, v + dy). Whole shifts compare the
// two frames; every shift compares the current frame with the mean of the 4 x 4 specimen pixels
// at its true place, which holds no interpolation.
void TstScanScene::pairsAgreeAtTheirTrueShift()
{
    QFETCH(int, kind);
    QFETCH(double, dx);
    QFETCH(double, dy);
    const int w = 320, h = 240, k = ScanScene::Pair::kFineness;
    const double sigma = 2;
    const ScanScene::Pair p = ScanScene::pair(ScanScene::PairKind(kind), w, h, dx, dy, sigma, 7);
    QCOMPARE(p.dx, dx);
    QCOMPARE(p.dy, dy);
    QCOMPARE(p.exposureRatio, kind == int(ScanScene::PairKind::ExposureHalved) ? 0.5 : 1.0);
    // The frames share ground only if the shift is smaller than the frame in both directions; one
    // of them at or past the size is enough to part them.
    const bool overlapping = std::abs(dx) < w && std::abs(dy) < h;
    QCOMPARE(overlapping, kind != int(ScanScene::PairKind::NonOverlapping));

    // Against the specimen at the current frame's true place, at four times the resolution.
    const std::vector<uint8_t> finer
        = fine(w * k, h * k, p.referenceX + dx * k, p.referenceY + dy * k, p.exposureRatio);
    double squares = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int j = 0; j < k; ++j) {
                    for (int i = 0; i < k; ++i) {
                        sum += pixel(finer, w * k, x * k + i, y * k + j, c);
                    }
                }
                const double d = pixel(p.current, w, x, y, c) - sum / (k * k);
                squares += d * d;
            }
        }
    }
    const double rms = std::sqrt(squares / (3.0 * w * h));
    // The averaged specimen carries no added noise, so the difference should be the current
    // frame's own: sigma 2 allows up to 2.3. A wrong shift adds the specimen's texture on top,
    // where there is any.
    QVERIFY2(rms < sigma * 1.15, qPrintable(QString::number(rms)));

    if (!overlapping || dx != std::round(dx) || dy != std::round(dy)) {
        return;
    }
    // Whole shifts: the overlap itself, exposure brought back to the reference's.
    const int ix = int(dx), iy = int(dy);
    double sum = 0;
    int n = 0;
    // Keeps both (x, y) and (x + ix, y + iy) inside their frames. For ix = -20, x runs from 20 to
    // 319 and the reference column from 0 to 299; for ix = 20 it is the other way round.
    for (int y = std::max(0, -iy); y < std::min(h, h - iy); ++y) {
        for (int x = std::max(0, -ix); x < std::min(w, w - ix); ++x) {
            for (int c = 0; c < 3; ++c) {
                // Dividing by the ratio makes the halved exposure as bright as the reference, and
                // doubles its noise with it.
                const double d = pixel(p.current, w, x, y, c) / p.exposureRatio
                    - pixel(p.reference, w, x + ix, y + iy, c);
                sum += d * d;
                ++n;
            }
        }
    }
    const double overlapRms = std::sqrt(sum / n);
    // The noise of both frames, the current one's scaled with its exposure.
    const double expected = sigma * std::sqrt(1 + 1 / (p.exposureRatio * p.exposureRatio));
    QVERIFY2(overlapRms < expected * 1.2, qPrintable(QString::number(overlapRms)));
}

void TstScanScene::badInputIsRefused_data()
{
    QTest::addColumn<QString>("what");
    for (const char *what :
         { "size0",        "size9000",    "speed1",     "speed41",     "speedNan",  "overlap0.2",
           "overlap0.7",   "rows0",       "frames0",    "noise-1",     "drop1",     "gain1",
           "outOfRange",   "index",       "nullBuffer", "shortStride", "pairTenth", "pairTooFar",
           "pairOverlaps", "pairNoise-1", "pairSize8" }) {
        QTest::addRow("%s", what) << QString(what);
    }
}

// Each row spoils one thing. Rows that change c are refused by the constructor at the end of the
// try block; the others must throw at their own call. If such a call returns, c is still valid,
// the constructor succeeds and QFAIL reports it.
void TstScanScene::badInputIsRefused()
{
    QFETCH(QString, what);
    ScanScene::Config c = config(ScanScene::Path::LongRun);
    c.frames = 3;
    // Built outside the try block and before c is changed, so an exception from a valid
    // configuration fails the test instead of passing for the expected refusal.
    const ScanScene good(c);
    std::vector<uint8_t> buffer(good.stride() * 240);
    const auto pair = [](ScanScene::PairKind kind, int w, double dx, double dy, double noise) {
        ScanScene::pair(kind, w, 240, dx, dy, noise, 1);
    };
    try {
        if (what == "size0") {
            c.width = 0;
        } else if (what == "size9000") {
            c.height = 9000;
        } else if (what == "speed1") {
            c.pxPerFrame = 1;
        } else if (what == "speed41") {
            c.pxPerFrame = 41;
        } else if (what == "speedNan") {
            // NaN compares false with everything, so it slips through a check that only asks
            // whether the speed is too low or too high.
            c.pxPerFrame = qQNaN();
        } else if (what == "overlap0.2") {
            c.rowOverlap = 0.2;
        } else if (what == "overlap0.7") {
            c.rowOverlap = 0.7;
        } else if (what == "rows0") {
            c.rows = 0;
        } else if (what == "frames0") {
            c.frames = 0;
        } else if (what == "noise-1") {
            c.degradations.noiseSigma = -1;
        } else if (what == "drop1") {
            c.degradations.dropShare = 1;
        } else if (what == "gain1") {
            c.degradations.gainJitter = 1;
        } else if (what == "outOfRange") {
            c.startX = sim::kStageLimit + 1;
        } else if (what == "index") {
            // With three frames the valid indices are 0 to 2, so this is the first one past the
            // end.
            good.frame(3);
        } else if (what == "nullBuffer") {
            good.frame(0, nullptr, good.stride());
        } else if (what == "shortStride") {
            // 959 bytes, one short of a row's 960 bytes of picture.
            good.frame(0, buffer.data(), 320 * 3 - 1);
        } else if (what == "pairTenth") {
            // Ten and a tenth pixels are 40.4 specimen pixels, which is no whole place in the
            // specimen.
            pair(ScanScene::PairKind::Textured, 320, 10.1, 0, 0);
        } else if (what == "pairTooFar") {
            pair(ScanScene::PairKind::Textured, 320, 0.6 * 320, 0, 0);
        } else if (what == "pairOverlaps") {
            // Both shifts are smaller than the frame, so 20 x 40 pixels would still be shared,
            // against what the kind promises.
            pair(ScanScene::PairKind::NonOverlapping, 320, 300, 200, 0);
        } else if (what == "pairNoise-1") {
            pair(ScanScene::PairKind::Featureless, 320, 0, 0, -1);
        } else if (what == "pairSize8") {
            pair(ScanScene::PairKind::Textured, 8, 0, 0, 0);
        }
        ScanScene bad(c);
        QFAIL("no exception");
    } catch (const std::invalid_argument &) { }
}

// The guiless main sets up a core application, so these tests need no display.
QTEST_GUILESS_MAIN(TstScanScene)
#include "tst_scanscene.moc"
