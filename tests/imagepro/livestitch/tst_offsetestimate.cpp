// The offset estimation's steps: the sign of phase correlation, where the feature path's reference
// patch lies (and the offset it gives when that patch is clamped), the adaptive corner threshold,
// the sub-pixel peak, the consensus of matched corners, which path a pair of patches takes, the
// uniqueness of a template match, the second candidate, and the template path's sub-pixel offset.
#include <QtTest>

#include "regkit.h"

#include <cmath>
#include <memory>

namespace {

struct Cell
{
    int x = 0;
    int y = 0;
    float value = 0;
};
using Cells = std::vector<Cell>;

std::unique_ptr<CGkProcessor> makeEngine(int w = 640, int h = 480)
{
    return std::make_unique<CGkProcessor>(w, h, w, h, nullptr, nullptr, nullptr);
}

// Gaussian noise blurred by sigma, stretched to amplitude around 128: the larger sigma, the fewer
// corners.
cv::Mat smoothNoise(cv::Size size, double sigma, int seed, double amplitude)
{
    cv::RNG rng(uint64_t(seed) * 104729 + 3);
    cv::Mat n(size, CV_32F);
    rng.fill(n, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(n, n, cv::Size(0, 0), sigma);
    double lo = 0;
    double hi = 0;
    cv::minMaxLoc(n, &lo, &hi);
    n = (n - lo) / (hi - lo) * amplitude + (128 - amplitude / 2);
    return n;
}

// A checkerboard of 3-pixel cells: every pixel differs by amplitude from the pixels 3 to its right
// and 3 below, so the mean gradient the threshold sees is the amplitude.
cv::Mat cells3(int side, int amplitude)
{
    cv::Mat m(side, side, CV_8UC1);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            m.at<uchar>(y, x) = uchar(100 + (((x / 3) + (y / 3)) % 2 ? amplitude : 0));
        }
    }
    return m;
}

} // namespace

Q_DECLARE_METATYPE(Cells)

class TstOffsetEstimate : public QObject
{
    Q_OBJECT

private slots:
    void phaseCorrelateSign();
    void referencePatchOrigin_data();
    void referencePatchOrigin();
    void clampedPatchOffByTheClamp();
    void calThreshold_data();
    void calThreshold();
    void weightedCentroid_data();
    void weightedCentroid();
    void weightedCentroidTypeError();
    void consensus_data();
    void consensus();
    void featurePaths_data();
    void featurePaths();
    void templateUniqueness_data();
    void templateUniqueness();
    void secondCandidate_data();
    void secondCandidate();
    void repeatingGroundIsNotPlaced_data();
    void repeatingGroundIsNotPlaced();
    void templatePathOnSmoothGround();
    void templateSubPixel_data();
    void templateSubPixel();
    void subPixelRefinement_data();
    void subPixelRefinement();
    void vignettedPairTrusted_data();
    void vignettedPairTrusted();
};

// phaseCorrelate(current, reference) gives the offset in the engine's convention: current(u)
// shows reference(u + d).
void TstOffsetEstimate::phaseCorrelateSign()
{
    const cv::Mat reference = smoothNoise(cv::Size(64, 64), 1.5, 1, 200);
    cv::Mat current(64, 64, CV_32F);
    const cv::Point d(3, -2);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            current.at<float>(y, x) = reference.at<float>((y + d.y + 64) % 64, (x + d.x + 64) % 64);
        }
    }
    const cv::Point2d p = cv::phaseCorrelate(current, reference);
    QVERIFY2(std::abs(p.x - d.x) < 0.1 && std::abs(p.y - d.y) < 0.1,
             qPrintable(QString("%1 %2").arg(p.x).arg(p.y)));
}

void TstOffsetEstimate::referencePatchOrigin_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPointF>("coarse");
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QPoint>("origin");
    QTest::addRow("anchorExample")
        << QSize(640, 480) << QPointF(4, -1) << QPoint(100, 80) << QPoint(140, 70);
    QTest::addRow("rightEdgeClamped")
        << QSize(640, 480) << QPointF(30, 0) << QPoint(100, 80) << QPoint(640 - 1 - 360, 80);
    QTest::addRow("bottomEdgeClamped")
        << QSize(640, 480) << QPointF(0, 12) << QPoint(100, 80) << QPoint(100, 480 - 1 - 360);
    QTest::addRow("negativeToZero")
        << QSize(640, 480) << QPointF(-15, -9) << QPoint(100, 80) << QPoint(0, 0);
    QTest::addRow("rightEdgeClamped1080p")
        << QSize(1920, 1080) << QPointF(170, 3) << QPoint(5, 5) << QPoint(1920 - 1 - 570, 35);
}

void TstOffsetEstimate::referencePatchOrigin()
{
    QFETCH(QSize, frame);
    QFETCH(QPointF, coarse);
    QFETCH(QPoint, anchor);
    QFETCH(QPoint, origin);
    auto engine = makeEngine(frame.width(), frame.height());
    const cv::Point got = engine->referencePatchOrigin(coarse.x(),
                                                       coarse.y(),
                                                       cv::Point(anchor.x(), anchor.y()),
                                                       cv::Size(frame.width(), frame.height()));
    QCOMPARE(QPoint(got.x, got.y), origin);
}

// The search patch at the left edge, a coarse shift one tenth-size pixel too far right: the
// reference patch is clamped 66 pixels left of where ten times the coarse shift puts it, the
// corners still match in the overlap, and the verification window (clamped the same way) holds
// the true place. The offset must be measured from the patch used, not from ten times the coarse
// shift, which would place the frame 66 pixels off with full confidence.
void TstOffsetEstimate::clampedPatchOffByTheClamp()
{
    auto engine = makeEngine();
    engine->seedGenerator(5);
    const cv::Mat picture = blendkit::texture(cv::Size(1100, 600), 21);
    const cv::Size size(640, 480);
    const cv::Mat reference = regkit::gray32(regkit::cut(picture, 0, 0, size));
    const cv::Mat current = regkit::gray32(regkit::cut(picture, 330, 20, size));
    engine->setCandidates(cv::Point(5, 5), cv::Point(0, 0), cv::Point(0, 0), cv::Point(0, 0));
    QCOMPARE(engine->referencePatchOrigin(34, 2, cv::Point(5, 5), size), cv::Point(279, 25));
    double dx = 0;
    double dy = 0;
    double s2 = 0;
    const double s = engine->refineOffset(current, reference, 34, 2, dx, dy, s2);
    QCOMPARE(int(engine->lastTrace().path), int(CGkProcessor::Path::Feature));
    QVERIFY2(std::abs(dx - 330) < 0.5 && std::abs(dy - 20) < 0.5,
             qPrintable(QString("(%1, %2)").arg(dx).arg(dy)));
    QVERIFY(s > 0.9);
}

void TstOffsetEstimate::calThreshold_data()
{
    QTest::addColumn<int>("amplitude");
    QTest::addColumn<int>("threshold");
    QTest::addRow("flat") << 0 << 3;
    QTest::addRow("meanGradient10") << 10 << 4;
    QTest::addRow("meanGradient50") << 50 << 30;
}

void TstOffsetEstimate::calThreshold()
{
    QFETCH(int, amplitude);
    QFETCH(int, threshold);
    auto engine = makeEngine();
    QCOMPARE(engine->calThreshold(cells3(300, amplitude)), threshold);
}

void TstOffsetEstimate::weightedCentroid_data()
{
    QTest::addColumn<Cells>("cells");
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<double>("levelIn");
    QTest::addColumn<QPointF>("expected");
    QTest::addColumn<double>("levelOut");
    QTest::addRow("symmetricPeak") << Cells { { 5, 5, 1 }, { 4, 5, 0.5 }, { 6, 5, 0.5 } }
                                   << QPoint(5, 5) << 1.0 << QPointF(5, 5) << 2.0 / 25;
    QTest::addRow("skewedPeak") << Cells { { 5, 5, 1 }, { 4, 5, 0.5 } } << QPoint(5, 5) << 0.0
                                << QPointF(14.0 / 3, 5) << 0.0;
    // Signed correlations that cancel: the integer peak, not a quotient by nothing.
    QTest::addRow("cancellingWindow")
        << Cells { { 5, 5, 1 }, { 4, 5, -1 } } << QPoint(5, 5) << 0.0 << QPointF(5, 5) << 0.0;
    // Mixed signs pull the quotient out of the window: clamped to it.
    QTest::addRow("mixedSignsClamped")
        << Cells { { 5, 5, 1 }, { 3, 5, -0.9f } } << QPoint(5, 5) << 0.0 << QPointF(7, 5) << 0.0;
    QTest::addRow("cornerWindowClipped")
        << Cells { { 0, 0, 1 }, { 1, 0, 1 } } << QPoint(0, 0) << 1.0 << QPointF(0.5, 0) << 2.0 / 9;
}

void TstOffsetEstimate::weightedCentroid()
{
    QFETCH(Cells, cells);
    QFETCH(QPoint, centre);
    QFETCH(double, levelIn);
    QFETCH(QPointF, expected);
    QFETCH(double, levelOut);
    cv::Mat map = cv::Mat::zeros(11, 11, CV_32F);
    for (const Cell &c : cells) {
        map.at<float>(c.y, c.x) = c.value;
    }
    double level = levelIn;
    const cv::Point2d p = CGkProcessor::weightedCentroid(
        map, cv::Point(centre.x(), centre.y()), cv::Size(5, 5), level);
    QVERIFY2(std::abs(p.x - expected.x()) < 1e-6 && std::abs(p.y - expected.y()) < 1e-6,
             qPrintable(QString("(%1, %2)").arg(p.x).arg(p.y)));
    QVERIFY2(std::abs(level - levelOut) < 1e-6, qPrintable(QString::number(level)));
}

void TstOffsetEstimate::weightedCentroidTypeError()
{
    cv::Mat map = cv::Mat::zeros(11, 11, CV_8U);
    double level = 0;
    try {
        CGkProcessor::weightedCentroid(map, cv::Point(5, 5), cv::Size(5, 5), level);
        QFAIL("no error for an 8-bit map");
    } catch (const cv::Exception &e) {
        QVERIFY2(e.err.find("CV_32FC1 == src.type()") != std::string::npos, e.what());
        QCOMPARE(QString::fromStdString(e.func), QString("weightedCentroid"));
        QVERIFY2(e.file.find("imagepro/livestitch/gkprocessor") != std::string::npos, e.what());
    }
}

// Pairs of points displaced by a shift; the consensus must give the shift for every seed, or no
// result. rows: count of pairs, samples, the displacement, whether pairs scatter, the mean
// displacement of all matches it is checked against, and whether a result is expected.
void TstOffsetEstimate::consensus_data()
{
    QTest::addColumn<int>("pairs");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QPointF>("shift");
    QTest::addColumn<double>("scatter");
    QTest::addColumn<QPointF>("allShift");
    QTest::addColumn<bool>("result");
    QTest::addRow("consistentPairs")
        << 40 << 20 << QPointF(12.5, -3) << 0.0 << QPointF(12.5, -3) << true;
    QTest::addRow("manyPairsThirtySamples")
        << 300 << 30 << QPointF(-7, 4.25) << 0.0 << QPointF(-7, 4.25) << true;
    // 21 pairs, 20 samples: a draw that repeats the one before still adds its term, and the sum
    // must be divided by what it holds, or the shift comes out a twentieth too long.
    QTest::addRow("repeatedDrawBias")
        << 21 << 20 << QPointF(300, 0) << 0.0 << QPointF(300, 0) << true;
    QTest::addRow("singlePair") << 1 << 20 << QPointF(5, 5) << 0.0 << QPointF(5, 5) << false;
    QTest::addRow("scatteredPairs") << 40 << 20 << QPointF(5, 5) << 40.0 << QPointF(5, 5) << false;
    QTest::addRow("disagreesWithAllMatches")
        << 40 << 20 << QPointF(10, 0) << 0.0 << QPointF(30, 0) << false;
}

void TstOffsetEstimate::consensus()
{
    QFETCH(int, pairs);
    QFETCH(int, samples);
    QFETCH(QPointF, shift);
    QFETCH(double, scatter);
    QFETCH(QPointF, allShift);
    QFETCH(bool, result);
    auto engine = makeEngine();
    cv::RNG rng(99);
    std::vector<cv::Point2f> pc;
    std::vector<cv::Point2f> pr;
    std::vector<cv::Point2f> allR;
    for (int i = 0; i < pairs; ++i) {
        const cv::Point2f p(rng.uniform(0.f, 300.f), rng.uniform(0.f, 300.f));
        const cv::Point2f jitter(float(rng.uniform(-scatter, scatter)),
                                 float(rng.uniform(-scatter, scatter)));
        pc.push_back(p);
        pr.push_back(p + cv::Point2f(float(shift.x()), float(shift.y())) + jitter);
        allR.push_back(p + cv::Point2f(float(allShift.x()), float(allShift.y())));
    }
    for (unsigned seed = 1; seed <= 40; ++seed) {
        engine->seedGenerator(seed);
        const cv::Point2f got = engine->chGoodPoint(pc, pr, pc, allR, samples, 0.1);
        if (!result) {
            QVERIFY2(!CGkProcessor::isResult(got), qPrintable(QString("seed %1").arg(seed)));
            continue;
        }
        QVERIFY2(std::abs(got.x - shift.x()) < 1e-3 && std::abs(got.y - shift.y()) < 1e-3,
                 qPrintable(QString("seed %1: (%2, %3)").arg(seed).arg(got.x).arg(got.y)));
    }
}

// Patches of blurred noise shifted by (6, 4): the finer the noise, the more corners match.
void TstOffsetEstimate::featurePaths_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<bool>("pairFilter");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("result");
    QTest::addRow("manyMatchesSkipFilter") << 1.5 << 255.0 << false << 30 << true;
    QTest::addRow("someMatchesFiltered") << 5.0 << 120.0 << true << 20 << true;
    QTest::addRow("tooFewMatches") << 12.0 << 255.0 << false << 0 << false;
    QTest::addRow("flatPatch") << 0.0 << 0.0 << false << 0 << false;
}

void TstOffsetEstimate::featurePaths()
{
    QFETCH(double, sigma);
    QFETCH(double, amplitude);
    QFETCH(bool, pairFilter);
    QFETCH(int, samples);
    QFETCH(bool, result);
    auto engine = makeEngine();
    engine->seedGenerator(3);
    const cv::Mat picture = sigma > 0 ? smoothNoise(cv::Size(400, 400), sigma, 1, amplitude)
                                      : cv::Mat(400, 400, CV_32F, cv::Scalar(128));
    const cv::Mat reference = picture(cv::Rect(20, 20, 300, 300)).clone();
    const cv::Mat current = picture(cv::Rect(26, 24, 300, 300)).clone();
    const cv::Point2f f = engine->featureAlign(current, reference);
    const CGkProcessor::Trace t = engine->lastTrace();
    QCOMPARE(t.pairFilter, pairFilter);
    QCOMPARE(t.samples, samples);
    QCOMPARE(CGkProcessor::isResult(f), result);
    if (result) {
        QVERIFY(t.goodMatches > 20);
        QCOMPARE(t.goodMatches >= 250, !pairFilter);
        QVERIFY2(std::abs(f.x - 6) < 0.5 && std::abs(f.y - 4) < 0.5,
                 qPrintable(QString("(%1, %2)").arg(f.x).arg(f.y)));
    } else {
        QVERIFY(t.goodMatches <= 20);
    }
}

void TstOffsetEstimate::templateUniqueness_data()
{
    QTest::addColumn<double>("noise");
    QTest::addColumn<bool>("unique");
    QTest::addRow("exactMatchKeepsUnique") << 0.0 << true;
    QTest::addRow("noisyMatchClearsUnique") << 30.0 << false;
}

void TstOffsetEstimate::templateUniqueness()
{
    QFETCH(double, noise);
    QFETCH(bool, unique);
    auto engine = makeEngine();
    const cv::Mat picture = regkit::gray32(blendkit::texture(cv::Size(700, 540), 9));
    const cv::Mat reference = picture(cv::Rect(0, 0, 640, 480)).clone();
    cv::Mat current = picture(cv::Rect(10, 5, 640, 480)).clone();
    if (noise > 0) {
        cv::Mat n(current.size(), CV_32F);
        cv::RNG(4).fill(n, cv::RNG::NORMAL, 0, noise);
        current += n;
    }
    // The template at (200, 150), e = 120: its window starts e before where it lies.
    engine->setCandidates(cv::Point(200, 150), cv::Point(90, 35), cv::Point(0, 0), cv::Point(0, 0));
    double dx = 0;
    double dy = 0;
    bool isUnique = true;
    const std::pair<double, double> s = engine->templateMatch(current, reference, dx, dy, isUnique);
    QCOMPARE(isUnique, unique);
    QCOMPARE(s.first >= 0.96, unique);
    QVERIFY2(std::abs(dx - 10) < 0.5 && std::abs(dy - 5) < 0.5,
             qPrintable(QString("(%1, %2)").arg(dx).arg(dy)));
}

// The template path (a coarse place left of the frame rules out the features) with a first
// candidate whose window misses the match and a second one: below 0.5 the second's result is
// taken whatever it scores.
void TstOffsetEstimate::secondCandidate_data()
{
    QTest::addColumn<QPoint>("refStart1");
    QTest::addColumn<QPoint>("anchor2");
    QTest::addColumn<QPoint>("refStart2");
    QTest::addColumn<int>("taken");
    QTest::addRow("firstGood") << QPoint(0, 0) << QPoint(300, 200) << QPoint(0, 0) << 1;
    QTest::addRow("secondMatches") << QPoint(279, 119) << QPoint(300, 200) << QPoint(190, 85) << 2;
    QTest::addRow("secondMissesToo") << QPoint(279, 119) << QPoint(300, 200) << QPoint(0, 119) << 2;
    QTest::addRow("noSecond") << QPoint(279, 119) << QPoint(0, 0) << QPoint(0, 0) << 1;
}

void TstOffsetEstimate::secondCandidate()
{
    QFETCH(QPoint, refStart1);
    QFETCH(QPoint, anchor2);
    QFETCH(QPoint, refStart2);
    QFETCH(int, taken);
    auto engine = makeEngine();
    // Fine grain: away from the match nothing correlates by chance.
    const cv::Mat picture = smoothNoise(cv::Size(700, 540), 1.5, 9, 200);
    const cv::Mat reference = picture(cv::Rect(0, 0, 640, 480)).clone();
    const cv::Mat current = picture(cv::Rect(10, 5, 640, 480)).clone();
    const cv::Point a1(20, 20);
    const cv::Point r1(refStart1.x(), refStart1.y());
    const cv::Point a2(anchor2.x(), anchor2.y());
    const cv::Point r2(refStart2.x(), refStart2.y());

    // What each candidate alone scores.
    double ex = 0;
    double ey = 0;
    bool u = true;
    engine->setCandidates(
        taken == 1 ? a1 : a2, taken == 1 ? r1 : r2, cv::Point(0, 0), cv::Point(0, 0));
    const double expected = engine->templateMatch(current, reference, ex, ey, u).first;

    engine->setCandidates(a1, r1, a2, r2);
    double dx = 0;
    double dy = 0;
    double s2 = 0;
    const double s = engine->refineOffset(current, reference, -100, -100, dx, dy, s2);
    QCOMPARE(int(engine->lastTrace().path), int(CGkProcessor::Path::Template));
    QCOMPARE(s, expected);
    // The candidate's offset, refined to the sub-pixel afterwards.
    QVERIFY2(std::abs(dx - ex) < 0.5 && std::abs(dy - ey) < 0.5,
             qPrintable(QString("(%1, %2) against (%3, %4)").arg(dx).arg(dy).arg(ex).arg(ey)));
    if (taken == 2) {
        QVERIFY(engine->anchor() == a2);
    }
}

// Dark lines every 16 pixels on clear ground, as on a counting chamber: every whole number of
// periods fits as well as the true shift, and the template's peak is one of several equal ones.
// A frame placed there would lie periods away from where it belongs; it must not be placed.
void TstOffsetEstimate::repeatingGroundIsNotPlaced_data()
{
    QTest::addColumn<QPointF>("shift");
    QTest::addRow("diagonal") << QPointF(37, -21);
    QTest::addRow("subPixel") << QPointF(12.25, 5.75);
    QTest::addRow("negative") << QPointF(-96, -63);
    QTest::addRow("alongLines") << QPointF(64, 0);
}

void TstOffsetEstimate::repeatingGroundIsNotPlaced()
{
    QFETCH(QPointF, shift);
    constexpr int k = 4;
    const cv::Size size(640, 480);
    const int margin = 120;
    cv::Mat fine((size.height + 2 * margin) * k,
                 (size.width + 2 * margin) * k,
                 CV_8UC3,
                 cv::Scalar::all(200));
    for (int x = 0; x < fine.cols; x += 16 * k) {
        fine.colRange(x, x + 2 * k).setTo(cv::Scalar::all(60));
    }
    for (int y = 0; y < fine.rows; y += 16 * k) {
        fine.rowRange(y, y + 2 * k).setTo(cv::Scalar::all(60));
    }
    const auto at = [&](double x, double y) {
        cv::Mat out;
        cv::resize(fine(cv::Rect(int(x * k), int(y * k), size.width * k, size.height * k)),
                   out,
                   size,
                   0,
                   0,
                   cv::INTER_AREA);
        cv::Mat noise(out.size(), CV_16SC3);
        cv::RNG(uint64_t(x * 7 + y)).fill(noise, cv::RNG::NORMAL, 0, 2);
        cv::Mat noisy;
        out.convertTo(noisy, CV_16SC3);
        noisy += noise;
        noisy.convertTo(out, CV_8UC3);
        return out;
    };
    const cv::Mat reference = at(margin, margin);
    const cv::Mat current = at(margin + shift.x(), margin + shift.y());

    regkit::Recorder rec;
    CGkProcessor engine(size.width,
                        size.height,
                        4LL * size.width,
                        4LL * size.height,
                        regkit::Recorder::onReport,
                        &regkit::Recorder::onEvent,
                        &rec);
    engine.seedGenerator(2);
    engine.processFrame(reference);
    engine.processFrame(current);
    const std::vector<regkit::Report> r = rec.reports();
    QCOMPARE(r.size(), size_t(2));
    const CGkProcessor::Trace t = engine.lastTrace();
    QVERIFY2(r[1].quality >= STITCH_Q_LOST,
             qPrintable(QString("placed with quality %1 at (%2, %3)")
                            .arg(r[1].quality)
                            .arg(t.estimate.dx)
                            .arg(t.estimate.dy)));
}

// Smooth ground has too few corners for the features: the template path measures the shift, to
// within the whole pixel the mosaic places frames at (its 5 x 5 centroid sees a broad peak here).
void TstOffsetEstimate::templatePathOnSmoothGround()
{
    constexpr int k = 4;
    const cv::Size size(640, 480);
    // Noise on a grid of 48 fine pixels, interpolated: smooth at every scale a frame pixel sees.
    const cv::Size fineSize((size.width + 40) * k, (size.height + 40) * k);
    const cv::Mat coarse
        = smoothNoise(cv::Size(fineSize.width / 48 + 2, fineSize.height / 48 + 2), 0.7, 2, 255);
    cv::Mat fine;
    cv::resize(coarse, fine, fineSize, 0, 0, cv::INTER_CUBIC);
    const auto at = [&](double x, double y) {
        cv::Mat out;
        cv::resize(fine(cv::Rect(int(x * k), int(y * k), size.width * k, size.height * k)),
                   out,
                   size,
                   0,
                   0,
                   cv::INTER_AREA);
        return out;
    };
    const cv::Point2d shift(12.25, -7.5);
    const cv::Mat reference = at(10, 20);
    const cv::Mat current = at(10 + shift.x, 20 + shift.y);
    auto engine = makeEngine();
    double dx = 0;
    double dy = 0;
    double s2 = 0;
    const double s = engine->estimateOffset(current, reference, dx, dy, s2);
    const CGkProcessor::Trace t = engine->lastTrace();
    QCOMPARE(int(t.path), int(CGkProcessor::Path::Template));
    QVERIFY(t.goodMatches <= 20);
    QVERIFY(s > 0.9);
    QVERIFY2(std::abs(dx - shift.x) < 1 && std::abs(dy - shift.y) < 1,
             qPrintable(QString("(%1, %2)").arg(dx).arg(dy)));
}

// The template's offset carries a sub-pixel part from the centroid of its peak. The 5 x 5 window
// spans more than the peak of this texture, so the centroid leans towards the whole pixel of the
// peak, but stays nearer the truth than the other whole pixel.
void TstOffsetEstimate::templateSubPixel_data()
{
    QTest::addColumn<QPointF>("shift");
    QTest::addRow("quarterAndHalf") << QPointF(12.25, -7.5);
    QTest::addRow("negativeThreeQuarters") << QPointF(-3.75, 20.5);
    QTest::addRow("belowOne") << QPointF(0.5, 0.25);
}

void TstOffsetEstimate::templateSubPixel()
{
    QFETCH(QPointF, shift);
    const regkit::Pair pair = regkit::finePair(cv::Size(640, 480), shift.x(), shift.y(), 12);
    const cv::Mat reference = regkit::gray32(pair.reference);
    const cv::Mat current = regkit::gray32(pair.current);
    auto engine = makeEngine();
    const cv::Point anchor(200, 150);
    const cv::Point refStart(anchor.x + int(std::floor(shift.x())) - 120,
                             anchor.y + int(std::floor(shift.y())) - 120);
    engine->setCandidates(anchor, refStart, cv::Point(0, 0), cv::Point(0, 0));
    double dx = 0;
    double dy = 0;
    bool unique = true;
    engine->templateMatch(current, reference, dx, dy, unique);
    QVERIFY2(std::abs(dx - shift.x()) < 0.5 && std::abs(dy - shift.y()) < 0.5,
             qPrintable(QString("(%1, %2)").arg(dx).arg(dy)));
    QVERIFY(dx != std::trunc(dx) && dy != std::trunc(dy));
}

// The whole estimate on textured pairs at quarter-pixel shifts: the refinement on the verified
// overlap brings it within a tenth of a pixel, and never leaves it farther from the truth than the
// estimate it started from.
void TstOffsetEstimate::subPixelRefinement_data()
{
    QTest::addColumn<QPointF>("shift");
    QTest::addRow("quarterAndHalf") << QPointF(12.25, -7.5);
    QTest::addRow("threeQuarters") << QPointF(-37.75, 20.75);
    QTest::addRow("farUp") << QPointF(5.5, -250.25);
    QTest::addRow("farLeft") << QPointF(-300.75, 0.25);
}

void TstOffsetEstimate::subPixelRefinement()
{
    QFETCH(QPointF, shift);
    const regkit::Pair pair = regkit::finePair(cv::Size(640, 480), shift.x(), shift.y(), 4);
    auto engine = makeEngine();
    engine->seedGenerator(3);
    double dx = 0;
    double dy = 0;
    double s2 = 0;
    const double s = engine->estimateOffset(
        regkit::gray32(pair.current), regkit::gray32(pair.reference), dx, dy, s2);
    const CGkProcessor::Trace t = engine->lastTrace();
    const double error = std::hypot(dx - shift.x(), dy - shift.y());
    const double rough = std::hypot(t.roughDx - shift.x(), t.roughDy - shift.y());
    const QString got = QString("(%1, %2) from (%3, %4), s %5")
                            .arg(dx)
                            .arg(dy)
                            .arg(t.roughDx)
                            .arg(t.roughDy)
                            .arg(s);
    QVERIFY2(s > 0.9, qPrintable(got));
    QVERIFY2(error <= 0.1, qPrintable(got));
    QVERIFY2(error <= rough + 0.02, qPrintable(got));
}

// The same ground lit differently at two places of the field: vignetting that darkens the
// corners by 40 %, the same in both frames, with the frames 255 px apart (where the ground in the
// overlap lies near the edge of one frame and the middle of the other). Trusted, and within half a
// pixel.
void TstOffsetEstimate::vignettedPairTrusted_data()
{
    QTest::addColumn<QPointF>("shift");
    QTest::addRow("right255") << QPointF(255.25, 3.5);
    QTest::addRow("up200") << QPointF(-8.75, -200.5);
}

void TstOffsetEstimate::vignettedPairTrusted()
{
    QFETCH(QPointF, shift);
    const cv::Size size(640, 480);
    const regkit::Pair pair = regkit::finePair(size, shift.x(), shift.y(), 6);
    cv::Mat light(size, CV_32FC3);
    const double cx = (size.width - 1) / 2.0;
    const double cy = (size.height - 1) / 2.0;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (cx * cx + cy * cy);
            light.at<cv::Vec3f>(y, x) = cv::Vec3f::all(float(1 - 0.4 * r2));
        }
    }
    const auto lit = [&](const cv::Mat &frame) {
        cv::Mat f;
        frame.convertTo(f, CV_32FC3);
        const cv::Mat litFrame = f.mul(light);
        cv::Mat out;
        litFrame.convertTo(out, CV_8UC3);
        return out;
    };
    const regkit::PairRun run = regkit::registerPair(lit(pair.reference), lit(pair.current), 2);
    const std::vector<regkit::Report> &r = run.reports;
    QCOMPARE(r.size(), size_t(2));
    const CGkProcessor::Trace &t = run.trace;
    const QString got = QString("(%1, %2) s %3 quality %4")
                            .arg(t.estimate.dx)
                            .arg(t.estimate.dy)
                            .arg(t.estimate.s)
                            .arg(r[1].quality);
    QVERIFY2(r[1].quality == STITCH_Q_ACCEPTED, qPrintable(got));
    QVERIFY2(std::hypot(t.estimate.dx - shift.x(), t.estimate.dy - shift.y()) <= 0.5,
             qPrintable(got));
}

QTEST_GUILESS_MAIN(TstOffsetEstimate)
#include "tst_offsetestimate.moc"
