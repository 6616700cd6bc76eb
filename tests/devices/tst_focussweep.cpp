// Scripted focus sweeps: what the ready-made scripts hold, that their frames show the motion, gain
// and noise they record, the ground truth, the rows as the cameras deliver them, the table of
// frames, bad input, and the same bytes every time.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "deepchecks.h"
#include "deepscene.h"
#include "focussweep.h"

using sim::DeepScene;
using sim::FocusSweep;
using sim::SweepFrame;
using sim::SweepOptions;

using Maker = std::function<void()>;
// Lets a callable travel through QTest's data table: addColumn<Maker>() and QFETCH handle values
// by their meta type.
Q_DECLARE_METATYPE(Maker)

namespace {

// Feeds the bytes of all frames into one SHA-1 in index order, so a change in pixels, row padding
// or frame order changes the result. The hex text is also what main() prints for the child process
// in sameBytesEveryTime().
QByteArray hashOf(const FocusSweep &sweep)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int i = 0; i < sweep.frameCount(); ++i) {
        const std::vector<uint8_t> frame = sweep.render(i);
        hash.addData(reinterpret_cast<const char *>(frame.data()), int(frame.size()));
    }
    return hash.result().toHex();
}

// The parent test and its child process both build their script here, so that for equal seeds the
// two are the same script. Noise, flicker, drift and breathing are all switched on, so a
// difference in any of them would show in the hash.
FocusSweep hashedScript(uint64_t seed)
{
    SweepOptions o;
    o.noise = 2.5;
    o.flicker = 0.05;
    o.driftPerStep = 0.8;
    // Breathing is a change of scale per unit of focus: 0.02 / 300 makes the picture 2 % larger
    // over 300 units.
    o.breathing = 0.02 / 300;
    o.seed = seed;
    return FocusSweep::steps(320, 240, 3, o);
}

// The frame returned by render() is a temporary that lives until the end of the full expression,
// so its data() stays valid while grey() reads it.
std::vector<float> greyOf(const FocusSweep &sweep, int index)
{
    return deepchecks::grey(
        sweep.render(index).data(), sweep.width(), sweep.height(), sweep.stride());
}

} // namespace

// The tests share no members: each builds the scripts it needs, so they can run alone or in any
// order. QTest calls a slot ending in _data first to fill the table, then the test of the same
// name once per row.
class TstFocusSweep : public QObject
{
    Q_OBJECT

private slots:
    void stepScriptSettlesEveryStep();
    void otherScripts();
    void pairsShowTheirMotion_data();
    void pairsShowTheirMotion();
    void defocusPairDoesNotMove();
    void noiseHasItsSigma_data();
    void noiseHasItsSigma();
    void firstStepLiesInTheTruthFrame();
    void rowsArePaddedAsTheCamerasDeliver_data();
    void rowsArePaddedAsTheCamerasDeliver();
    void tableOfFrames();
    void refusesBadInput_data();
    void refusesBadInput();
    void sameBytesEveryTime();
};

void TstFocusSweep::stepScriptSettlesEveryStep()
{
    SweepOptions o;
    o.flicker = 0.05;
    o.driftPerStep = 0.7;
    o.breathing = 0.02 / 300;
    const int steps = 5;
    const FocusSweep sweep = FocusSweep::steps(640, 480, steps, o);
    const double first = DeepScene::sweepFocus(0, steps);
    // One index walks through the whole script and is never reset, so the comparison with
    // frameCount() at the end proves that no frames are left over.
    int i = 0;
    // The first step: settled, in the truth's frame, at gain 1.
    for (; i < 10; ++i) {
        const SweepFrame &f = sweep.frame(i);
        QVERIFY(f.steady);
        QCOMPARE(f.focus, first);
        QCOMPARE(f.dx, 0.0);
        QCOMPARE(f.dy, 0.0);
        QCOMPARE(f.scale, 1.0);
        QCOMPARE(f.gain, 1.0);
        QCOMPARE(f.noise, o.noise);
    }
    // Starts at the origin because the first step was just checked to lie there; from then on it
    // holds the place of the previous step.
    QPointF lastPlace(0, 0);
    bool gainsDiffer = false;
    for (int k = 1; k < steps; ++k) {
        const double from = DeepScene::sweepFocus(k - 1, steps);
        const double to = DeepScene::sweepFocus(k, steps);
        int transitions = 0;
        // Walks over the frames between two steps and stops at the next steady one. The
        // comparisons are strict: a frame that already has the focus of either step must not be
        // marked unsteady.
        for (; !sweep.frame(i).steady; ++i, ++transitions) {
            QVERIFY(sweep.frame(i).focus > from && sweep.frame(i).focus < to);
        }
        QVERIFY2(transitions >= 3 && transitions <= 5, qPrintable(QString::number(transitions)));
        // The first steady frame of the step is the reference for the nine after it: the place
        // must stay the same, while the gain may vary.
        const SweepFrame &settled = sweep.frame(i);
        // Drift moves the picture by its step from one focus step to the next.
        QCOMPARE(std::hypot(settled.dx - lastPlace.x(), settled.dy - lastPlace.y()), 0.7);
        lastPlace = QPointF(settled.dx, settled.dy);
        for (int n = 0; n < 10; ++n, ++i) {
            const SweepFrame &f = sweep.frame(i);
            QVERIFY(f.steady);
            QCOMPARE(f.focus, to);
            QCOMPARE(f.dx, settled.dx);
            // Scale is measured from the focus of the first step, not from the previous one. A
            // step 150 units above the first has 1 + 0.02 / 300 x 150 = 1.01.
            QCOMPARE(f.scale, 1.0 + o.breathing * (to - first));
            // A flicker of 0.05 allows gains of 1 ± 0.05. The first step is held to exactly 1
            // above.
            QVERIFY(f.gain >= 0.95 && f.gain <= 1.05);
            // Compares with the first steady frame of the same step, so a gain that changed only
            // from step to step would not count as flicker.
            gainsDiffer = gainsDiffer || f.gain != settled.gain;
        }
    }
    QCOMPARE(i, sweep.frameCount());
    QVERIFY(gainsDiffer);
    QVERIFY(std::fabs(sweep.frame(i - 1).scale - 1.0) > 0.01); // about 2 % over the whole sweep
}

void TstFocusSweep::otherScripts()
{
    SweepOptions o;
    o.focus = 12.0;
    // A hold differs by noise only.
    const FocusSweep hold = FocusSweep::hold(160, 120, 30, o);
    QCOMPARE(hold.frameCount(), 30);
    for (const SweepFrame &f : hold.frames()) {
        QVERIFY(f.steady && f.focus == 12.0 && f.dx == 0 && f.dy == 0 && f.scale == 1
                && f.gain == 1);
    }
    // Nothing but noise can tell these two frames apart, so this relies on the default noise of
    // SweepOptions being above zero.
    QVERIFY(hold.render(0) != hold.render(1));
    // A slow drift moves the same amount every frame, on both axes.
    const FocusSweep drift = FocusSweep::slowDrift(160, 120, 40, 0.2, o);
    for (int i = 1; i < drift.frameCount(); ++i) {
        const SweepFrame &a = drift.frame(i - 1), &b = drift.frame(i);
        // The 0.2 is the length of the move, not the amount on each axis; the small tolerance
        // takes up the rounding of the subtractions.
        QVERIFY(std::fabs(std::hypot(b.dx - a.dx, b.dy - a.dy) - 0.2) < 1e-12);
        QVERIFY(b.dx > a.dx && b.dy > a.dy && !b.steady);
    }
    // A change after three steady frames: the second step never settles fully.
    const FocusSweep change = FocusSweep::changeAfterThree(160, 120, o);
    QStringList runs;
    int run = 0;
    // Goes one past the last frame on purpose: that extra pass closes a run that lasts to the end
    // of the script. The index test comes first in the condition, so frame() is not asked for a
    // frame that does not exist.
    for (int i = 0; i <= change.frameCount(); ++i) {
        if (i < change.frameCount() && change.frame(i).steady) {
            ++run;
        } else if (run > 0) {
            runs << QString::number(run);
            run = 0;
        }
    }
    QCOMPARE(runs.join(' '), QString("10 3 10"));
    // With the opening run at frames 0 to 9, frame 14 is the fifth frame after it; the script has
    // to end at a higher focus than that one.
    QVERIFY(change.frame(change.frameCount() - 1).focus > change.frame(10 + 4).focus);
}

void TstFocusSweep::pairsShowTheirMotion_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("gain");
    QTest::addRow("pureShift") << 7.0 << -4.0 << 1.0 << 1.0;
    QTest::addRow("subPixelShift") << -3.25 << 2.5 << 1.0 << 1.0;
    QTest::addRow("pureScale") << 0.0 << 0.0 << 1.01 << 1.0;
    QTest::addRow("shiftAndScale") << 5.0 << 3.0 << 1.01 << 1.0;
    QTest::addRow("gain") << 0.0 << 0.0 << 1.0 << 0.8;
}

void TstFocusSweep::pairsShowTheirMotion()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(double, scale);
    QFETCH(double, gain);
    SweepOptions o;
    o.noise = 0;
    // Built as the gain pair first and replaced when the row's gain is 1. The row then picks the
    // maker: no scale gives shiftPair, scale without shift gives scalePair, and both together give
    // shiftScalePair. The exact comparisons work because the values come unchanged from the table.
    FocusSweep sweep = FocusSweep::gainPair(1920, 1080, gain, o);
    if (gain == 1.0) {
        sweep = scale == 1.0
            ? FocusSweep::shiftPair(1920, 1080, dx, dy, o)
            : (dx == 0 && dy == 0 ? FocusSweep::scalePair(1920, 1080, scale, o)
                                  : FocusSweep::shiftScalePair(1920, 1080, dx, dy, scale, o));
    }
    QCOMPARE(sweep.frameCount(), 2);
    const SweepFrame &first = sweep.frame(0), &second = sweep.frame(1);
    QVERIFY(first.dx == 0 && first.dy == 0 && first.scale == 1 && first.gain == 1);
    QVERIFY(second.dx == dx && second.dy == dy && second.scale == scale && second.gain == gain);
    // With the same focus in both frames the blur is the same too, so a measured difference comes
    // from motion or gain alone.
    QCOMPARE(second.focus, first.focus);
    const std::vector<float> a = greyOf(sweep, 0), b = greyOf(sweep, 1);
    // A point r from the centre moves by (dx, dy) + (scale - 1) r: measured where the picture is
    // sharp at focus 0, on the plane at three heights of the frame and on the ground.
    for (const QPoint p :
         { QPoint(320, 100), QPoint(320, 540), QPoint(320, 980), QPoint(700, 540) }) {
        const QPointF moved = deepchecks::displacement(a, b, 1920, p.x(), p.y(), gain);
        // For shiftAndScale at (320, 100): x is 5 + 0.01 x (320 - 960) = -1.4 and y is 3 + 0.01 x
        // (100 - 540) = -1.4. Left of and above the centre the scale works against the shift.
        const QPointF expected(dx + (scale - 1) * (p.x() - 960), dy + (scale - 1) * (p.y() - 540));
        QVERIFY2(std::fabs(moved.x() - expected.x()) < 0.1
                     && std::fabs(moved.y() - expected.y()) < 0.1,
                 qPrintable(QString("at (%1, %2): (%3, %4) instead of (%5, %6)")
                                .arg(p.x())
                                .arg(p.y())
                                .arg(moved.x())
                                .arg(moved.y())
                                .arg(expected.x())
                                .arg(expected.y())));
    }
    if (gain != 1.0) {
        double worst = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, std::fabs(b[i] - a[i] * gain));
        }
        // A channel rounded to whole numbers in both frames can be off by 0.5 + 0.8 x 0.5 = 0.9 at
        // a gain of 0.8, which stays within this limit.
        QVERIFY2(worst <= 1.0, qPrintable(QString::number(worst)));
    }
}

void TstFocusSweep::defocusPairDoesNotMove()
{
    SweepOptions o;
    // Without noise the two frames can be compared byte for byte.
    o.noise = 0;
    const FocusSweep sweep = FocusSweep::defocusPair(640, 480, 0.0, 15.0, o);
    QCOMPARE(sweep.frame(0).focus, 0.0);
    QCOMPARE(sweep.frame(1).focus, 15.0);
    const std::vector<uint8_t> a = sweep.render(0), b = sweep.render(1);
    const std::vector<float> depth = sweep.truthDepth();
    int sharpInBoth = 0, differing = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const float z = depth[size_t(y) * 640 + x];
            // Depth is indexed by width, pixels by stride: image rows may be padded, the depth
            // map's are not.
            const size_t p = sweep.stride() * size_t(y) + size_t(x) * 3;
            const bool same = a[p] == b[p] && a[p + 1] == b[p + 1] && a[p + 2] == b[p + 2];
            // A surface at height 7 is 7 from the first focus and 8 from the second, both within
            // the depth of field. One at height 0 is 15 from the second focus and gets a blur of
            // 0.5 there.
            if (DeepScene::blurSigma(0, z) == 0 && DeepScene::blurSigma(15, z) == 0) {
                // Where neither focus blurs, nothing has moved.
                QVERIFY2(same, qPrintable(QString("%1,%2").arg(x).arg(y)));
                ++sharpInBoth;
            } else {
                // Blurred pixels are counted, not required to differ: where the picture has no
                // texture, blur changes nothing.
                differing += same ? 0 : 1;
            }
        }
    }
    // Keeps the test from passing because no pixel was ever compared.
    QVERIFY(sharpInBoth > 1000);
    QVERIFY(differing > 640 * 480 / 4);
}

void TstFocusSweep::noiseHasItsSigma_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addRow("none") << 0.0;
    QTest::addRow("one") << 1.0;
    QTest::addRow("three") << 3.0;
    QTest::addRow("eight") << 8.0;
}

void TstFocusSweep::noiseHasItsSigma()
{
    QFETCH(double, sigma);
    SweepOptions o;
    o.noise = sigma;
    const FocusSweep hold = FocusSweep::hold(640, 480, 2, o);
    // Two frames of one hold have the same picture, so subtracting them leaves just the noise.
    const std::vector<uint8_t> a = hold.render(0), b = hold.render(1);
    o.noise = 0;
    const std::vector<uint8_t> clean = FocusSweep::hold(640, 480, 1, o).render(0);
    // Frames differ by two independent draws: their difference has sigma x sqrt(2). Pixels whose
    // noise could reach the ends of the range are left out.
    double sum = 0, sum2 = 0;
    long long n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Chosen by the clean picture, since choosing by the noisy values would favour some draws
        // over others. The limits leave 45 levels to either end of the range, more than five times
        // the largest sigma of 8.
        if (clean[i] >= 45 && clean[i] <= 210) {
            const double d = double(a[i]) - b[i];
            sum += d;
            sum2 += d * d;
            ++n;
        }
    }
    // Has to come before the divisions by n below.
    QVERIFY2(n > 100000, qPrintable(QString::number(n)));
    // Half the variance of the difference is the variance of one frame. The max() guards the
    // square root against a tiny negative value from rounding.
    const double measured = std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)) / 2.0);
    // Rounding to whole numbers adds 1/12 to the variance of each frame.
    const double expected = std::sqrt(sigma * sigma + (sigma > 0 ? 1.0 / 12.0 : 0.0));
    QVERIFY2(std::fabs(measured - expected) <= 0.03 + 0.02 * sigma,
             qPrintable(QString("%1 instead of %2").arg(measured).arg(expected)));
    QVERIFY(std::fabs(sum / n) < 0.05 + 0.01 * sigma); // no offset
}

void TstFocusSweep::firstStepLiesInTheTruthFrame()
{
    SweepOptions o;
    o.noise = 0;
    // Flicker and drift are on to show that they leave the first step alone; the byte comparison
    // below would fail at any gain other than 1 or any shift.
    o.flicker = 0.05;
    o.driftPerStep = 1.5;
    const FocusSweep sweep = FocusSweep::steps(1920, 1080, 12, o);
    const std::vector<uint8_t> truth = sweep.truthTexture();
    const std::vector<float> depth = sweep.truthDepth();
    const DeepScene &scene = DeepScene::shared();
    QCOMPARE(truth.size(), sweep.stride() * 1080);
    // Checks a sample, one row in seven and one column in three, against the scene itself.
    for (int y = 0; y < 1080; y += 7) {
        for (int x = 0; x < 1920; x += 3) {
            QCOMPARE(depth[size_t(y) * 1920 + x],
                     scene.height(sweep.originX() + x, sweep.originY() + y));
            // The scene's texture has rows of kWidth pixels without padding, three bytes each, and
            // is addressed from the frame's origin within the scene.
            const uint8_t *a = scene.texture()
                + (size_t(sweep.originY() + y) * DeepScene::kWidth + sweep.originX() + x) * 3;
            QVERIFY(std::equal(a, a + 3, truth.data() + sweep.stride() * y + x * 3));
        }
    }
    // Every frame of the first step is the truth itself wherever it is sharp.
    for (int i = 0; i < 10; ++i) {
        const std::vector<uint8_t> frame = sweep.render(i);
        int sharp = 0;
        for (int y = 0; y < 1080; ++y) {
            for (int x = 0; x < 1920; ++x) {
                // Skips pixels that are out of focus in this frame, judged by the height under
                // each pixel.
                if (DeepScene::blurSigma(sweep.frame(i).focus, depth[size_t(y) * 1920 + x]) > 0) {
                    continue;
                }
                const size_t p = sweep.stride() * size_t(y) + size_t(x) * 3;
                QVERIFY(std::equal(frame.begin() + p, frame.begin() + p + 3, truth.begin() + p));
                ++sharp;
            }
        }
        QVERIFY2(sharp > 20000, qPrintable(QString::number(sharp)));
    }
}

void TstFocusSweep::rowsArePaddedAsTheCamerasDeliver_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addRow("full1920") << 1920 << 1080;
    QTest::addRow("vga640") << 640 << 480;
    QTest::addRow("padded1366") << 1366 << 768;
    QTest::addRow("small80") << 80 << 80;
    QTest::addRow("odd81x61") << 81 << 61;
}

void TstFocusSweep::rowsArePaddedAsTheCamerasDeliver()
{
    QFETCH(int, width);
    QFETCH(int, height);
    SweepOptions o;
    o.noise = 0;
    o.focus = -40;
    const FocusSweep sweep = FocusSweep::hold(width, height, 1, o);
    // Rounds a row up to a multiple of four bytes: 1366 pixels need 4098 bytes and get 4100, 81
    // pixels need 243 and get 244. The widths 1920, 640 and 80 need no padding.
    const size_t stride = size_t(((width * 24 + 31) / 32) * 4);
    QCOMPARE(sweep.stride(), stride);
    // Only the pixels of each row are written, never its padding or anything after the frame.
    std::vector<uint8_t> buffer(stride * height + 16, 0xA5);
    sweep.render(0, buffer.data(), stride);
    for (int y = 0; y < height; ++y) {
        for (size_t i = size_t(width) * 3; i < stride; ++i) {
            QCOMPARE(buffer[stride * y + i], uint8_t(0xA5));
        }
    }
    // The 16 extra bytes of the buffer catch a write past the last row.
    for (size_t i = stride * height; i < buffer.size(); ++i) {
        QCOMPARE(buffer[i], uint8_t(0xA5));
    }
    QCOMPARE(sweep.truthTexture().size(), stride * height);
    // Every size looks at the middle of the scene: a frame is the middle of a larger one.
    const FocusSweep full = FocusSweep::hold(1920, 1080, 1, o);
    const std::vector<uint8_t> big = full.render(0);
    // Where the smaller frame begins within the full one: for 1366 x 768 that is column 277, row
    // 156.
    const int ox = sweep.originX() - full.originX(), oy = sweep.originY() - full.originY();
    for (int y = 0; y < height; ++y) {
        // Compares pixels without padding, as the buffer still holds its filler there. Where blur
        // reaches the border, the rows match only if it also draws on the scene outside the
        // smaller frame.
        QVERIFY(std::equal(buffer.data() + stride * y,
                           buffer.data() + stride * y + width * 3,
                           big.data() + full.stride() * (y + oy) + ox * 3));
    }
}

void TstFocusSweep::tableOfFrames()
{
    SweepOptions o;
    o.flicker = 0.05;
    o.driftPerStep = 0.9;
    o.breathing = 1e-4;
    const FocusSweep sweep = FocusSweep::steps(80, 80, 3, o);
    // Skipping empty parts drops the piece that a final line break would leave, so the count below
    // is the header plus one line per frame.
    const QStringList lines = QString::fromStdString(sweep.csv()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), QString("index,focus,dx,dy,scale,gain,steady"));
    QCOMPARE(lines.size(), sweep.frameCount() + 1);
    for (int i = 0; i < sweep.frameCount(); ++i) {
        const QStringList v = lines[i + 1].split(',');
        QCOMPARE(v.size(), 7);
        const SweepFrame &f = sweep.frame(i);
        QCOMPARE(v[0].toInt(), i);
        QVERIFY(std::fabs(v[1].toDouble() - f.focus) < 1e-4);
        QVERIFY(std::fabs(v[2].toDouble() - f.dx) < 1e-5);
        QVERIFY(std::fabs(v[3].toDouble() - f.dy) < 1e-5);
        // Scale needs more digits than the rest because it is multiplied by the distance from the
        // centre: an error of 1e-8 moves a point 960 pixels away by about 1e-5 pixels, the
        // tolerance of dx and dy.
        QVERIFY(std::fabs(v[4].toDouble() - f.scale) < 1e-8);
        QVERIFY(std::fabs(v[5].toDouble() - f.gain) < 1e-5);
        QCOMPARE(v[6], QString(f.steady ? "1" : "0"));
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("sweep.csv");
    sweep.writeCsv(path.toStdString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so a writer that converted line ends would fail here.
    QCOMPARE(file.readAll().toStdString(), sweep.csv());
    // A file that cannot be made is reported with its name, and nothing else is touched.
    const std::string bad = dir.filePath("missing/folder/sweep.csv").toStdString();
    try {
        sweep.writeCsv(bad);
        // Reached only if writeCsv() returned without an error.
        QFAIL("no error for a folder that does not exist");
    } catch (const std::runtime_error &e) {
        QVERIFY2(QString(e.what()).contains(QString::fromStdString(bad)), e.what());
    }
}

void TstFocusSweep::refusesBadInput_data()
{
    // Each row stores a callable instead of running it, so the exception is thrown inside
    // refusesBadInput(), where it is expected, and not while the table is filled.
    QTest::addColumn<Maker>("make");
    QTest::addColumn<bool>("outOfRange"); // std::out_of_range instead of std::invalid_argument
    // Makes a script of one frame from the four values, so that a row can spoil one and keep the
    // others valid. The lambdas using it capture by value, as they run after this function has
    // returned and its locals are gone.
    const auto frame = [](double focus, double scale, double gain, double noise) {
        SweepFrame f;
        f.focus = focus;
        f.scale = scale;
        f.gain = gain;
        f.noise = noise;
        return std::vector<SweepFrame> { f };
    };
    SweepOptions noisy;
    noisy.noise = -0.5;
    SweepOptions flickerOfOne;
    // Gains range over 1 ± flicker, so a flicker of 1 would let a frame reach gain 0.
    flickerOfOne.flicker = 1.0;
    QTest::addRow("noSteps") << Maker([] { FocusSweep::steps(640, 480, 0); }) << false;
    QTest::addRow("negativeNoise")
        << Maker([=] { FocusSweep::steps(640, 480, 3, noisy); }) << false;
    QTest::addRow("zeroWidth") << Maker([] { FocusSweep::hold(0, 480, 3); }) << false;
    QTest::addRow("negativeHeight") << Maker([] { FocusSweep::shiftPair(640, -1); }) << false;
    QTest::addRow("widerThanTheScene") << Maker([] { FocusSweep::scalePair(2049, 480); }) << false;
    QTest::addRow("tallerThanTheScene") << Maker([] { FocusSweep::gainPair(640, 1153); }) << false;
    QTest::addRow("zeroGain") << Maker([] { FocusSweep::gainPair(640, 480, 0.0); }) << false;
    QTest::addRow("negativeGainFrame")
        << Maker([=] { FocusSweep(64, 64, frame(0, 1, -1, 0)); }) << false;
    QTest::addRow("zeroScaleFrame")
        << Maker([=] { FocusSweep(64, 64, frame(0, 0, 1, 0)); }) << false;
    QTest::addRow("negativeNoiseFrame")
        << Maker([=] { FocusSweep(64, 64, frame(0, 1, 1, -1)); }) << false;
    // NaN makes ordinary comparisons false, so a plain check against limits could let it through;
    // it has to be refused explicitly.
    QTest::addRow("focusNotANumber")
        << Maker([=] { FocusSweep(64, 64, frame(std::nan(""), 1, 1, 0)); }) << false;
    QTest::addRow("noFrames") << Maker([] { FocusSweep(64, 64, {}); }) << false;
    QTest::addRow("flickerReachingZero")
        << Maker([=] { FocusSweep::steps(640, 480, 3, flickerOfOne); }) << false;
    // The stride of 192 is right for 64 pixels, which leaves the null pointer as the only fault.
    QTest::addRow("nullBuffer") << Maker([] {
        FocusSweep::hold(64, 64, 1).render(0, nullptr, 192);
    }) << false;
    // The buffer is large enough for the frame; the stride is one byte less than the 192 a row
    // needs.
    QTest::addRow("shortStride") << Maker([] {
        std::vector<uint8_t> buffer(64 * 64 * 3);
        FocusSweep::hold(64, 64, 1).render(0, buffer.data(), 64 * 3 - 1);
    }) << false;
    // A script of two frames has indices 0 and 1, so 2 is the first one past the end.
    QTest::addRow("frameBeyondTheScript")
        << Maker([] { FocusSweep::hold(64, 64, 2).render(2); }) << true;
    QTest::addRow("negativeFrame") << Maker([] { FocusSweep::hold(64, 64, 2).frame(-1); }) << true;
}

// The two exception types are siblings, neither derived from the other, so throwing the wrong one
// fails the test.
void TstFocusSweep::refusesBadInput()
{
    QFETCH(Maker, make);
    QFETCH(bool, outOfRange);
    if (outOfRange) {
        QVERIFY_EXCEPTION_THROWN(make(), std::out_of_range);
    } else {
        QVERIFY_EXCEPTION_THROWN(make(), std::invalid_argument);
    }
}

void TstFocusSweep::sameBytesEveryTime()
{
    const QByteArray first = hashOf(hashedScript(7));
    QCOMPARE(hashOf(hashedScript(7)), first);
    // A different seed must change the bytes; otherwise the equal hashes above would say nothing
    // about the seed.
    QVERIFY(hashOf(hashedScript(8)) != first);
    // And in a process of its own.
    QProcess other;
    // Starts this same test program again; main() recognises the option and prints the hash
    // instead of running tests. The seed must match the one used for the first hash.
    other.start(QCoreApplication::applicationFilePath(), { "--print-sweep-hash", "7" });
    QVERIFY(other.waitForFinished(120000));
    QCOMPARE(other.exitCode(), 0);
    // Trimming removes the line break that main() prints after the hash.
    QCOMPARE(other.readAllStandardOutput().trimmed(), first);
}

// Written out instead of using a QTest main macro, so that the hash option is handled before
// qExec() would read the arguments as its own.
int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--print-sweep-hash") {
        // The hash is a temporary that lives until printf() returns, so constData() stays valid.
        // Text that is not a number gives seed 0.
        std::printf("%s\n", hashOf(hashedScript(std::strtoull(argv[2], nullptr, 10))).constData());
        return 0;
    }
    // Must exist before the tests run: sameBytesEveryTime() asks it for the path of the program.
    QCoreApplication app(argc, argv);
    TstFocusSweep test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_focussweep.moc"
