// Alignment and brightness balance: the shift-and-scale search on the pairs of the simulated
// microscope, on a focus step with breathing and on a change of focus alone, a still sweep aligned
// step after step, its tie rule, the balance tables, resampling (fine detail, the picture's edge)
// and the small-picture cases.
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "deepscene.h"
#include "edffixtures.h"
#include "focussweep.h"
#include "gkprepcs.h"
#include "gkprocess.h"
#include "photosweep.h"

using namespace edftest;

Q_DECLARE_METATYPE(cv::Size)

namespace {

// The frame that the search should map onto the reference with (dx, dy, scale): the aligned
// picture takes at u the frame's pixel at (u - d - half) * scale + half.
cv::Mat framed(const cv::Mat &reference, double dx, double dy, double scale)
{
    const double hx = reference.cols / 2, hy = reference.rows / 2;
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1 / scale,
                       0,
                       hx * (1 - 1 / scale) + dx,
                       0,
                       1 / scale,
                       hy * (1 - 1 / scale) + dy);
    cv::Mat out;
    cv::warpAffine(reference,
                   out,
                   m,
                   reference.size(),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REFLECT_101);
    return out;
}

// Frame k of a script, packed.
cv::Mat frameOf(const sim::FocusSweep &sweep, int k)
{
    std::vector<uint8_t> bytes = sweep.render(k);
    return cv::Mat(sweep.height(), sweep.width(), CV_8UC3, bytes.data(), sweep.stride()).clone();
}

// The shift the search should find for a frame the sweep moved by d with magnification s: the
// sweep shows at frame pixel x the first frame's (x + 0.5 - n/2 - d) / s + n/2 - 0.5, the aligned
// picture takes at u the frame's (u - shift - n/2) s + n/2, truncated. For a scale other than 1
// truncation takes on average the pixel half a pixel before, as a shift 0.5 / s larger would.
double expectedShift(double d, double s)
{
    return -(d + 0.5 * (s - 1)) / s - (s != 1.0 ? 0.5 / s : 0.0);
}

sim::SweepOptions pairOptions()
{
    sim::SweepOptions o;
    o.noise = 2.0;
    return o;
}

enum class PairKind { Shift, Scale, ShiftScale, Gain, Defocus };

bool nonDecreasing(const cv::Mat &table)
{
    for (int i = 1; i < 256; ++i) {
        if (table.at<uchar>(i) < table.at<uchar>(i - 1)) {
            return false;
        }
    }
    return true;
}

// A picture in which the truth is magnified by scale about the centre n / 2 and then moved by
// (tx, ty): it shows at x the truth's point (x - t - n / 2) / scale + n / 2.
cv::Mat planted(const cv::Mat &truth, double tx, double ty, double scale)
{
    const double hx = truth.cols / 2, hy = truth.rows / 2;
    const cv::Matx23d m(1 / scale, 0, hx - (hx + tx) / scale, 0, 1 / scale, hy - (hy + ty) / scale);
    cv::Mat out;
    cv::warpAffine(truth,
                   out,
                   m,
                   truth.size(),
                   cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REFLECT_101);
    return out;
}

// The resampling written out plainly, in double: the aligned picture takes at (u, v) the Lanczos
// (order 4, eight taps each way, normalised) interpolation of the frame at (m(0, 0) u + m(0, 2),
// m(1, 1) v + m(1, 2)), taps beyond the frame repeating its edge, where that point's nearest
// pixel lies inside; elsewhere the frame's own pixel.
cv::Mat plainResample(const cv::Mat &frame, const cv::Matx23d &m)
{
    const auto taps = [](double x, int n, int index[8], double weight[8]) {
        const double base = std::floor(x);
        double sum = 0;
        for (int k = 0; k < 8; ++k) {
            const double d = CV_PI * (k - 3 - (x - base));
            weight[k] = std::abs(d) < 1e-9 ? 1.0 : 4.0 * std::sin(d) * std::sin(d / 4) / (d * d);
            sum += weight[k];
            index[k] = std::clamp(int(base) - 3 + k, 0, n - 1);
        }
        for (int k = 0; k < 8; ++k) {
            weight[k] /= sum;
        }
    };
    cv::Mat out = frame.clone();
    for (int v = 0; v < frame.rows; ++v) {
        const double y = m(1, 1) * v + m(1, 2);
        if (y < -0.5 || y >= frame.rows - 0.5) {
            continue;
        }
        int rows[8];
        double wy[8];
        taps(y, frame.rows, rows, wy);
        for (int u = 0; u < frame.cols; ++u) {
            const double x = m(0, 0) * u + m(0, 2);
            if (x < -0.5 || x >= frame.cols - 0.5) {
                continue;
            }
            int columns[8];
            double wx[8];
            taps(x, frame.cols, columns, wx);
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int i = 0; i < 8; ++i) {
                    for (int j = 0; j < 8; ++j) {
                        sum += wy[i] * wx[j] * frame.at<cv::Vec3b>(rows[i], columns[j])[c];
                    }
                }
                out.at<cv::Vec3b>(v, u)[c] = cv::saturate_cast<uchar>(sum);
            }
        }
    }
    return out;
}

// How far the corners of a picture aligned by the motion found (dx, dy, scale) lie from where
// they come from in the frame, which shows the picture planted at scale s and shifted by
// (tx, ty) about its centre: the largest distance along either axis, in pixels.
double cornersOff(cv::Size size, double dx, double dy, double scale, double s, double tx, double ty)
{
    double worst = 0;
    const double hx = size.width / 2, hy = size.height / 2;
    for (const double u : { 0.0, size.width - 1.0 }) {
        worst = std::max(worst, std::abs(((u - dx - hx) * scale + hx) - (s * (u - hx) + hx + tx)));
    }
    for (const double v : { 0.0, size.height - 1.0 }) {
        worst = std::max(worst, std::abs(((v - dy - hy) * scale + hy) - (s * (v - hy) + hy + ty)));
    }
    return worst;
}

} // namespace

Q_DECLARE_METATYPE(PairKind)

class TestGkProcess : public QObject
{
    Q_OBJECT

private slots:
    void identicalPair();
    void search_data();
    void search();
    void subPixelMotion_data();
    void subPixelMotion();
    void focusStepWithBreathingAtFullHd();
    void focusChangeIsNoMotion_data();
    void focusChangeIsNoMotion();
    void halfPixelKeepsFineDetail();
    void stillSweepStaysInPlace_data();
    void stillSweepStaysInPlace();
    void tiesKeepTheEarlierNeighbour();
    void sourceOutsideKeepsThePixel();
    void resamplingMatchesPlainLanczos_data();
    void resamplingMatchesPlainLanczos();
    void sharedFrameResampledInItsBuffer();
    void brightPairTables();
    void smallPicturesFinish();
};

void TestGkProcess::identicalPair()
{
    const cv::Mat picture = frameOf(sim::FocusSweep::hold(640, 480, 1, pairOptions()), 0);
    cv::Mat frame = picture.clone(), reference = picture.clone();
    cv::Mat ft, rt;
    CGkProcess::balanceTables(frame, reference, ft, rt);
    for (int i = 0; i < 256; ++i) {
        QCOMPARE(int(ft.at<uchar>(i)), i);
        QCOMPARE(int(rt.at<uchar>(i)), i);
    }
    CGkProcess process(EDF_PYRAMID);
    int dx = 0, dy = 0;
    float scale = 1.0f;
    process.setMovePara(frame, reference, dx, dy, scale);
    QCOMPARE(dx, 0);
    QCOMPARE(dy, 0);
    QCOMPARE(scale, 1.0f);
    QVERIFY(process.alignAndBalance(frame, reference));
    QCOMPARE(cv::norm(frame, picture, cv::NORM_INF), 0.0);

    cv::Mat empty;
    QVERIFY(!process.alignAndBalance(frame, empty));
}

void TestGkProcess::search_data()
{
    QTest::addColumn<PairKind>("kind");
    QTest::addColumn<cv::Size>("size");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("scaleTolerance");

    const cv::Size vga(640, 480);
    for (const int d : { 1, 7, 40 }) {
        for (const int sign : { 1, -1 }) {
            QTest::addRow("shiftX%+d", sign * d)
                << PairKind::Shift << vga << double(sign * d) << 0.0 << 1.0 << 0.005;
            QTest::addRow("shiftY%+d", sign * d)
                << PairKind::Shift << vga << 0.0 << double(sign * d) << 1.0 << 0.005;
        }
    }
    QTest::addRow("scale0.98") << PairKind::Scale << vga << 0.0 << 0.0 << 0.98 << 0.005;
    QTest::addRow("scale1.02") << PairKind::Scale << vga << 0.0 << 0.0 << 1.02 << 0.005;
    QTest::addRow("shiftAndScale") << PairKind::ShiftScale << vga << 5.0 << 3.0 << 1.02 << 0.005;
    QTest::addRow("gain0.8") << PairKind::Gain << vga << 0.0 << 0.0 << 1.0 << 0.005;
    // Differing only in focus, the search stays where it starts.
    QTest::addRow("defocusOnly") << PairKind::Defocus << vga << 0.0 << 0.0 << 1.0 << 0.01;
    // At full size the sparse grid compared single pixels of a sharp and a blurred picture and
    // preferred a neighbouring shift.
    QTest::addRow("defocusOnlySharpAgainstBlurred1080p")
        << PairKind::Defocus << cv::Size(1920, 1080) << 0.0 << 0.0 << 1.0 << 0.01;
    // The magnification changes by a few tenths of a percent from one focus step to the next,
    // below the scan's steps of 0.01, which leave up to 1.6 px at the edge of 640 px. (Below
    // about a pixel at the edge the truncated mapping cannot express a scale at all.)
    QTest::addRow("breathingBelowTheScaleStep")
        << PairKind::Scale << vga << 0.0 << 0.0 << 1.004 << 1.0 / 640;
    QTest::addRow("breathingBelowTheScaleStepShrinking")
        << PairKind::Scale << vga << 0.0 << 0.0 << 0.996 << 1.0 / 640;
    QTest::addRow("breathingBelowTheScaleStepWithDrift")
        << PairKind::ShiftScale << vga << 3.0 << 0.0 << 1.006 << 1.0 / 640;
}

void TestGkProcess::search()
{
    QFETCH(PairKind, kind);
    QFETCH(cv::Size, size);
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(double, scale);
    QFETCH(double, scaleTolerance);

    const int w = size.width, h = size.height;
    const sim::SweepOptions o = pairOptions();
    const sim::FocusSweep sweep = kind == PairKind::Shift
        ? sim::FocusSweep::shiftPair(w, h, dx, dy, o)
        : kind == PairKind::Scale      ? sim::FocusSweep::scalePair(w, h, scale, o)
        : kind == PairKind::ShiftScale ? sim::FocusSweep::shiftScalePair(w, h, dx, dy, scale, o)
        : kind == PairKind::Gain
        ? sim::FocusSweep::gainPair(w, h, 0.8, o)
        : sim::FocusSweep::defocusPair(w,
                                       h,
                                       sim::DeepScene::sweepFocus(w > 1000 ? 0 : 4, 12),
                                       sim::DeepScene::sweepFocus(w > 1000 ? 2 : 6, 12),
                                       o);
    cv::Mat reference = frameOf(sweep, 0), frame = frameOf(sweep, 1), ft, rt;
    CGkProcess::balanceTables(frame, reference, ft, rt);
    cv::LUT(frame, ft, frame);
    cv::LUT(reference, rt, reference);
    CGkProcess process(EDF_PYRAMID);
    int foundX = 0, foundY = 0;
    float found = 1.0f;
    process.setMovePara(frame, reference, foundX, foundY, found);
    qInfo("found %d %d %.4f", foundX, foundY, found);
    // Within a pixel of where it should be; pairs that differ only in focus exactly at the start.
    const double shiftTolerance = kind == PairKind::Defocus ? 0.0 : 1.0;
    QVERIFY(std::abs(foundX - expectedShift(dx, scale)) <= shiftTolerance);
    QVERIFY(std::abs(foundY - expectedShift(dy, scale)) <= shiftTolerance);
    QVERIFY(std::abs(found - scale) <= scaleTolerance + 1e-4); // single-precision steps
}

void TestGkProcess::subPixelMotion_data()
{
    QTest::addColumn<QString>("photo"); // empty: the deep scene
    QTest::addColumn<double>("rmsDn"); // of the aligned picture against the truth
    // The noise's 2 DN; on the deep scene, whose finest detail lies at the pixel pitch, the two
    // interpolations (planting the motion and undoing it) soften it by some DN more.
    QTest::addRow("deepScene") << QString() << 6.0;
    QTest::addRow("texturedPhoto") << photoPath("aero3.jpg") << 2.0;
    QTest::addRow("smoothPhoto") << photoPath("fruits.jpg") << 2.0;
}

void TestGkProcess::subPixelMotion()
{
    QFETCH(QString, photo);
    QFETCH(double, rmsDn);
    // Half a pixel of drift and the magnification of a focus step, against a noisy reference:
    // the search alone gave whole pixels, and its result was resampled by the nearest pixel.
    const cv::Size size(1280, 960);
    cv::Mat truth;
    if (photo.isEmpty()) {
        const sim::FocusSweep sweep(size.width, size.height, { sim::SweepFrame() });
        std::vector<uint8_t> bytes = sweep.truthTexture();
        truth = cv::Mat(size.height, size.width, CV_8UC3, bytes.data(), sweep.stride()).clone();
    } else {
        const cv::Mat picture = loadPhoto(photo);
        QVERIFY2(!picture.empty(),
                 qPrintable(photo + " cannot be read: the opencv-doc package installs it"));
        cv::resize(picture, truth, size, 0, 0, cv::INTER_CUBIC);
    }
    const double tx = 0.5, ty = -0.25, s = 1.003;
    cv::Mat frame = withNoise(planted(truth, tx, ty, s), 2.0, 1);
    cv::Mat reference = withNoise(truth, 2.0, 2);

    CGkProcess process(EDF_PYRAMID);
    double dx = 0, dy = 0, scale = 1;
    process.findMotion(frame, reference, dx, dy, scale);
    // Where the aligned picture's corners come from in the frame, found and planted.
    const double worst = cornersOff(size, dx, dy, scale, s, tx, ty);
    qInfo("found %.3f %.3f %.5f, corners off by %.3f px", dx, dy, scale, worst);
    QVERIFY2(worst <= 0.1, qPrintable(QString::number(worst)));

    // The aligned picture differs from the truth by the noise, not by the motion.
    QVERIFY(process.alignAndBalance(frame, reference));
    const cv::Rect inside(8, 8, size.width - 16, size.height - 16);
    const cv::Mat error = grayFloat(frame)(inside) - grayFloat(truth)(inside);
    cv::Scalar mean, sd;
    cv::meanStdDev(error, mean, sd);
    const cv::Mat unaligned = grayFloat(withNoise(planted(truth, tx, ty, s), 2.0, 1))(inside)
        - grayFloat(truth)(inside);
    cv::Scalar mean0, sd0;
    cv::meanStdDev(unaligned, mean0, sd0);
    qInfo("aligned differs from the truth by %.2f DN rms, unaligned by %.2f", sd[0], sd0[0]);
    QVERIFY2(sd[0] <= rmsDn, qPrintable(QString::number(sd[0])));
}

void TestGkProcess::focusStepWithBreathingAtFullHd()
{
    // The first two focus steps of a sweep with drift and breathing, as the settle check releases
    // them: the search ended a pixel off and 0.18 % short in scale, 3 px at the corners, and its
    // refinement, right to a few hundredths, was thrown away as having walked off.
    const int w = 1920, h = 1080, steps = 12;
    sim::SweepOptions o = pairOptions();
    o.flicker = 0.05;
    o.driftPerStep = 1.0;
    o.breathing = 0.02
        / (sim::DeepScene::sweepFocus(steps - 1, steps) - sim::DeepScene::sweepFocus(0, steps));
    const sim::FocusSweep sweep = sim::FocusSweep::steps(w, h, steps, o);
    CGkPrePcs settle;
    std::vector<cv::Mat> released;
    int at = 0;
    for (int i = 0; i < sweep.frameCount() && released.size() < 3; ++i) {
        cv::Mat frame = frameOf(sweep, i);
        if (settle.checkAndStack(frame)) {
            released.push_back(frame);
            at = i;
        }
    }
    QCOMPARE(released.size(), size_t(3)); // the first frame, then the first two steps
    cv::Mat frame = released[2], reference = released[1], ft, rt;
    CGkProcess::balanceTables(frame, reference, ft, rt);
    cv::LUT(frame, ft, frame);
    cv::LUT(reference, rt, reference);
    CGkProcess process(EDF_PYRAMID);
    double dx = 0, dy = 0, scale = 1;
    process.findMotion(frame, reference, dx, dy, scale);

    // The sweep shows at frame pixel x the first step's (x + 0.5 - n/2 - d) / s + n/2 - 0.5.
    const sim::SweepFrame &f = sweep.frame(at);
    double worst = 0;
    for (const double u : { 0.0, w - 1.0 }) {
        const double truth = f.scale * (u + 0.5 - w / 2.0) + w / 2.0 + f.dx - 0.5;
        worst = std::max(worst, std::abs((u - dx - w / 2) * scale + w / 2 - truth));
    }
    for (const double v : { 0.0, h - 1.0 }) {
        const double truth = f.scale * (v + 0.5 - h / 2.0) + h / 2.0 + f.dy - 0.5;
        worst = std::max(worst, std::abs((v - dy - h / 2) * scale + h / 2 - truth));
    }
    qInfo("found %.3f %.3f %.5f, true scale %.5f, corners off by %.3f px",
          dx,
          dy,
          scale,
          f.scale,
          worst);
    QVERIFY2(worst <= 0.15, qPrintable(QString::number(worst)));
}

void TestGkProcess::focusChangeIsNoMotion_data()
{
    QTest::addColumn<cv::Size>("size");
    QTest::addColumn<bool>("halves"); // false: the frame sharp and the reference out of focus
    QTest::addRow("blurredSxga") << cv::Size(1280, 960) << false;
    QTest::addRow("blurredFullHd") << cv::Size(1920, 1080) << false;
    // One half sharper in the frame, the other in the reference, as a step across a tilted
    // specimen moves the part in focus.
    QTest::addRow("halvesFullHd") << cv::Size(1920, 1080) << true;
}

void TestGkProcess::focusChangeIsNoMotion()
{
    // The same picture in the same place, sharp and out of focus by a blur of 5 px: the blurred
    // one was taken for the sharp one magnified, by 0.09-0.18 px at the corners, and on a still
    // stage every focus step's such motion was composed into the next.
    QFETCH(cv::Size, size);
    QFETCH(bool, halves);
    const cv::Mat picture = loadPhoto(photoPath("aero3.jpg"));
    QVERIFY2(!picture.empty(), "aero3.jpg cannot be read: the opencv-doc package installs it");
    cv::Mat truth;
    cv::resize(picture, truth, size, 0, 0, cv::INTER_CUBIC);
    const cv::Mat blurred = defocus(truth, 5.0);
    const int half = size.width / 2;
    cv::Mat frame = halves ? joinAt(truth, blurred, half) : truth;
    cv::Mat reference = halves ? joinAt(blurred, truth, half) : blurred;
    frame = withNoise(frame, 2.0, 1);
    reference = withNoise(reference, 2.0, 2);

    CGkProcess process(EDF_PYRAMID);
    double dx = 0, dy = 0, scale = 1;
    process.findMotion(frame, reference, dx, dy, scale);
    // Where the aligned picture's corners come from in the frame: their own place.
    const double worst = cornersOff(size, dx, dy, scale, 1.0, 0.0, 0.0);
    qInfo("found %.3f %.3f %.6f, corners off by %.3f px", dx, dy, scale, worst);
    QVERIFY2(worst <= 0.06, qPrintable(QString::number(worst)));
}

void TestGkProcess::halfPixelKeepsFineDetail()
{
    // The deep scene drawn half a pixel apart, without noise: bilinear resampling at half a
    // pixel averages neighbours and takes much of the detail at the pixel pitch away.
    sim::SweepOptions o;
    o.noise = 0.0;
    o.focus = sim::DeepScene::sweepFocus(5, 12);
    const sim::FocusSweep sweep = sim::FocusSweep::shiftPair(640, 480, 0.5, 0.5, o);
    cv::Mat reference = frameOf(sweep, 0), frame = frameOf(sweep, 1);
    const cv::Mat original = frame.clone();
    CGkProcess process(EDF_PYRAMID);
    QVERIFY(process.alignAndBalance(frame, reference));
    const cv::Rect inside(8, 8, 640 - 16, 480 - 16);
    const auto rms = [&](const cv::Mat &a) {
        cv::Mat d = grayFloat(a)(inside) - grayFloat(reference)(inside);
        return std::sqrt(cv::mean(d.mul(d))[0]);
    };
    qInfo("aligned differs from the reference by %.2f DN rms, unaligned by %.2f",
          rms(frame),
          rms(original));
    // Bilinear came to 0.70 of the unaligned difference, Lanczos to 0.55: the scene has detail
    // beyond the pixel pitch, which no resampling brings back.
    QVERIFY2(rms(frame) <= 0.6 * rms(original), qPrintable(QString::number(rms(frame))));
}

void TestGkProcess::stillSweepStaysInPlace_data()
{
    QTest::addColumn<cv::Size>("size");
    QTest::addColumn<double>("limitPx"); // at the corners, over every step
    QTest::addRow("vga") << cv::Size(640, 480) << 0.2;
    QTest::addRow("fullHd") << cv::Size(1920, 1080) << 0.15;
}

void TestGkProcess::stillSweepStaysInPlace()
{
    // Nothing moves, but every step differs from the result in focus and the result has the
    // fuser's look: aligned to the result, each step moved by a few hundredths of a pixel, was
    // fused in so, and the next followed, to 0.36 px at the corners (VGA) by the last step.
    QFETCH(cv::Size, size);
    QFETCH(double, limitPx);
    const sim::FocusSweep sweep
        = sim::FocusSweep::steps(size.width, size.height, 12, pairOptions());
    CGkPrePcs settle;
    CGkProcess process(EDF_PYRAMID);
    cv::Mat result, reference, next;
    double worst = 0;
    int aligned = 0;
    for (int i = 0; i < sweep.frameCount(); ++i) {
        cv::Mat frame = frameOf(sweep, i);
        if (!settle.checkAndStack(frame)) {
            continue;
        }
        process.fuser().setNoise(settle.releasedNoise());
        if (result.empty()) {
            process.initProcessor(frame);
            result = frame.clone();
            continue;
        }
        result.copyTo(reference);
        QVERIFY(process.alignAndBalance(frame, reference));
        const cv::Matx23d m = process.lastMapping();
        for (const double x : { 0.0, size.width - 1.0 }) {
            for (const double y : { 0.0, size.height - 1.0 }) {
                worst = std::max(worst,
                                 std::hypot(m(0, 0) * x + m(0, 2) - x, m(1, 1) * y + m(1, 2) - y));
            }
        }
        QVERIFY(process.doFuse(frame, next));
        std::swap(result, next);
        ++aligned;
    }
    QCOMPARE(aligned, 12);
    qInfo("the corners moved by up to %.3f px", worst);
    QVERIFY2(worst <= limitPx, qPrintable(QString::number(worst)));
}

void TestGkProcess::tiesKeepTheEarlierNeighbour()
{
    // Rows all alike, a wave across the whole width, the frame one column to the right: (-1, -1),
    // (-1, 0) and (-1, 1) fit exactly, and the first of the fixed order wins. A scale would fit
    // one side better and the other worse.
    cv::Mat reference(48, 64, CV_8UC3), frame(48, 64, CV_8UC3);
    for (int x = 0; x < 64; ++x) {
        const auto wave
            = [](int c) { return cv::Scalar::all(128 + 100 * std::sin(CV_PI * c / 10)); };
        reference.col(x).setTo(wave(x));
        frame.col(x).setTo(wave(x - 1));
    }
    CGkProcess process(EDF_PYRAMID);
    cv::Mat f, r;
    cv::cvtColor(frame, f, cv::COLOR_RGB2GRAY);
    cv::cvtColor(reference, r, cv::COLOR_RGB2GRAY);
    QVERIFY(process.calcL1Norm(f, r, 0, 0, 1.0f) > 0);
    for (const int dy : { -1, 0, 1 }) {
        QCOMPARE(process.calcL1Norm(f, r, -1, dy, 1.0f), int64_t(0));
    }
    int dx = 0, dy = 0;
    float scale = 1.0f;
    process.setMovePara(frame, reference, dx, dy, scale);
    QCOMPARE(dx, -1);
    QCOMPARE(dy, -1);
    // At most one scale step from 1: 63/64 maps every column of this frame where 1 does.
    QVERIFY(std::abs(scale - 1.0f) <= 1.0f / 64 + 1e-6f);

    // Alike everywhere: the centre wins over every neighbour and every scale.
    const cv::Mat flat = constant(cv::Size(160, 120), 90);
    dx = dy = 0;
    scale = 1.0f;
    process.setMovePara(flat, flat, dx, dy, scale);
    QCOMPARE(dx, 0);
    QCOMPARE(dy, 0);
    QCOMPARE(scale, 1.0f);
}

void TestGkProcess::sourceOutsideKeepsThePixel()
{
    const cv::Mat reference = texture(cv::Size(320, 240), 33);
    cv::Mat frame = framed(reference, 7, 0, 1.0);
    cv::Mat balanced = frame.clone(), r = reference.clone(), ft, rt;
    CGkProcess::balanceTables(balanced, r, ft, rt);
    cv::LUT(balanced, ft, balanced);

    CGkProcess process(EDF_PYRAMID);
    QVERIFY(process.alignAndBalance(frame, r));
    // Columns 0 … 6 would come from columns -7 … -1 and keep their own balanced values; the rest
    // is the balanced frame moved right by 7.
    QCOMPARE(cv::norm(frame.colRange(0, 7), balanced.colRange(0, 7), cv::NORM_INF), 0.0);
    QCOMPARE(cv::norm(frame.colRange(7, 320), balanced.colRange(0, 313), cv::NORM_INF), 0.0);
}

void TestGkProcess::resamplingMatchesPlainLanczos_data()
{
    QTest::addColumn<double>("tx");
    QTest::addColumn<double>("ty");
    QTest::addColumn<double>("scale");
    // Away from scale 1 neighbouring target columns do not take consecutive source columns, the
    // taps reach past the frame's edges and in part of the picture the rows move down, so that
    // target rows are made before the frame's rows they replace are read; the width leaves
    // columns beyond whole vectors.
    QTest::addRow("magnified1.08") << 3.3 << -2.6 << 1.08;
    QTest::addRow("reduced0.93") << -4.4 << 1.7 << 0.93;
    QTest::addRow("shiftedByAFraction") << 0.4 << -0.3 << 1.0;
}

void TestGkProcess::resamplingMatchesPlainLanczos()
{
    QFETCH(double, tx);
    QFETCH(double, ty);
    QFETCH(double, scale);
    const cv::Mat reference = texture(cv::Size(331, 247), 41);
    cv::Mat frame = planted(reference, tx, ty, scale);
    cv::Mat balanced = frame.clone(), r = reference.clone(), ft, rt;
    CGkProcess::balanceTables(balanced, r, ft, rt);
    cv::LUT(balanced, ft, balanced);

    CGkProcess process(EDF_PYRAMID);
    QVERIFY(process.alignAndBalance(frame, r));
    const cv::Matx23d m = process.lastMapping();
    qInfo("mapping %.5f %.3f %.3f", m(0, 0), m(0, 2), m(1, 2));
    QVERIFY(std::abs(m(0, 0) - 1.0) >= 0.5 * std::abs(scale - 1.0)); // the case it is meant for
    cv::Mat difference;
    cv::absdiff(frame, plainResample(balanced, m), difference);
    // Single precision against double: at most a step, where a value lies next to a half.
    QVERIFY2(cv::norm(difference, cv::NORM_INF) <= 1.0,
             qPrintable(QString::number(cv::norm(difference, cv::NORM_INF))));
    QVERIFY(size_t(cv::countNonZero(difference.reshape(1))) <= difference.total() / 100);

    // The passes for wider vectors give the same bytes as the narrower ones (and none).
    const auto restore = qScopeGuard([] { cv::setUseOptimized(true); });
    cv::setUseOptimized(false);
    cv::Mat narrow = planted(reference, tx, ty, scale);
    CGkProcess narrower(EDF_PYRAMID);
    QVERIFY(narrower.alignAndBalance(narrow, reference.clone()));
    QCOMPARE(cv::norm(cv::Mat(narrower.lastMapping()), cv::Mat(m), cv::NORM_INF), 0.0);
    QCOMPARE(cv::norm(narrow, frame, cv::NORM_INF), 0.0);
}

void TestGkProcess::sharedFrameResampledInItsBuffer()
{
    // A frame whose buffer another header shares, or that is part of a larger picture, is
    // resampled in that buffer, where the others see it; a frame alone may be handed another
    // buffer. All give the same bytes, and the larger picture keeps what lies outside the frame.
    const cv::Mat reference = texture(cv::Size(331, 247), 41);
    cv::Mat alone = planted(reference, 3.3, -2.6, 1.08);
    cv::Mat shared = alone.clone();
    const cv::Mat other = shared;
    cv::Mat larger(alone.rows + 10, alone.cols + 20, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::Mat part = larger(cv::Rect(5, 4, alone.cols, alone.rows));
    alone.copyTo(part);
    const uchar *sharedBuffer = shared.data, *partBuffer = part.data;

    CGkProcess first(EDF_PYRAMID), second(EDF_PYRAMID), third(EDF_PYRAMID);
    QVERIFY(first.alignAndBalance(alone, reference.clone()));
    QVERIFY(second.alignAndBalance(shared, reference.clone()));
    QVERIFY(third.alignAndBalance(part, reference.clone()));
    QVERIFY(cv::norm(cv::Mat(first.lastMapping()),
                     cv::Mat(cv::Matx23d(1, 0, 0, 0, 1, 0)),
                     cv::NORM_INF)
            > 0.5); // it moved
    QCOMPARE(shared.data, sharedBuffer);
    QCOMPARE(part.data, partBuffer);
    QCOMPARE(cv::norm(shared, alone, cv::NORM_INF), 0.0);
    QCOMPARE(cv::norm(other, alone, cv::NORM_INF), 0.0);
    QCOMPARE(cv::norm(larger(cv::Rect(5, 4, alone.cols, alone.rows)), alone, cv::NORM_INF), 0.0);
    cv::Mat outside = larger.clone();
    outside(cv::Rect(5, 4, alone.cols, alone.rows)).setTo(cv::Scalar(1, 2, 3));
    QCOMPARE(cv::norm(outside, cv::Mat(larger.size(), CV_8UC3, cv::Scalar(1, 2, 3)), cv::NORM_INF),
             0.0);
}

void TestGkProcess::brightPairTables()
{
    // Two bright frames: six sums of about 12,000 samples near 255, whose products with the
    // table index overflow 32 bits.
    std::vector<sim::SweepFrame> frames(2);
    frames[0].gain = 1.3;
    frames[1].gain = 1.15;
    const sim::FocusSweep sweep(640, 480, frames);
    const cv::Mat frame = frameOf(sweep, 1), reference = frameOf(sweep, 0);
    cv::Mat ft, rt;
    CGkProcess::balanceTables(frame, reference, ft, rt);
    QVERIFY(nonDecreasing(ft));
    QVERIFY(nonDecreasing(rt));
    QCOMPARE(int(ft.at<uchar>(255)), 255); // above 255 stored as 255
    QVERIFY(ft.at<uchar>(200) > 200 && rt.at<uchar>(200) < 200); // both toward the common mean
}

void TestGkProcess::smallPicturesFinish()
{
    // Below 100 pixels a direction the sampling step of the balance was 0 and never ended;
    // such pictures are balanced, not moved.
    for (const cv::Size size : { cv::Size(80, 80), cv::Size(99, 300), cv::Size(3, 2) }) {
        const sim::FocusSweep sweep
            = sim::FocusSweep::shiftPair(size.width, size.height, 3, 0, pairOptions());
        cv::Mat frame = withGain(frameOf(sweep, 1), 0.9), reference = frameOf(sweep, 0);
        cv::Mat balanced = frame.clone(), rb = reference.clone(), ft, rt;
        CGkProcess::balanceTables(balanced, rb, ft, rt);
        cv::LUT(balanced, ft, balanced);
        CGkProcess process(EDF_PYRAMID);
        QVERIFY(process.alignAndBalance(frame, reference));
        QCOMPARE(cv::norm(frame, balanced, cv::NORM_INF), 0.0);
    }
}

QTEST_GUILESS_MAIN(TestGkProcess)
#include "tst_gkprocess.moc"
