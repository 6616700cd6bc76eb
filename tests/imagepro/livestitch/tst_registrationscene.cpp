// The registration engine on the simulated stage's scenes: the offset of pairs of the large
// specimen at known shifts, with the path each takes, and whole scans pushed through the worker
// against their ground truth.
#include <QtTest>

#include "largespecimen.h"
#include "pacedscan.h"
#include "photoscan.h"
#include "regkit.h"
#include "scanscene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

cv::Mat wrap(const std::vector<uint8_t> &rgb, int w, int h)
{
    return cv::Mat(h, w, CV_8UC3, const_cast<uint8_t *>(rgb.data()), sim::paddedStride(w)).clone();
}

// A scan pushed through a running engine one frame at a time, each awaited, as a camera slower
// than the registration delivers them.
struct ScanResult
{
    std::vector<regkit::Report> reports;
    std::vector<int> frames; // the scene's frame of each report
    std::vector<int> events;
};

ScanResult runScan(const sim::ScanScene &scene)
{
    const int w = scene.config().width;
    const int h = scene.config().height;
    // Written by the worker's reports: before the engine, which makes them until it is gone.
    ScanResult out;
    regkit::Recorder rec;
    CGkProcessor engine(
        w, h, 8LL * w, 8LL * h, regkit::Recorder::onReport, &regkit::Recorder::onEvent, &rec);
    engine.seedGenerator(3);
    rec.onEachReport = [&] { out.frames.push_back(int(engine.lastTrace().frame)); };
    engine.startProcess();
    std::vector<uint8_t> rgb(scene.stride() * size_t(h));
    if (scene.frameCount() > 0) {
        scene.frame(0, rgb.data(), scene.stride());
    }
    for (int i = 0; i < scene.frameCount() && engine.running(); ++i) {
        engine.pushBack(rgb.data(), w, h, 0, 0);
        // The push copied the frame: the next one is made while the worker registers this one.
        if (i + 1 < scene.frameCount()) {
            scene.frame(i + 1, rgb.data(), scene.stride());
        }
        if (!rec.waitForReports(size_t(i + 1), 120000)) {
            break;
        }
    }
    engine.stopProcess();
    out.reports = rec.reports();
    out.events = rec.events();
    return out;
}

double percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[size_t(std::round(q * double(v.size() - 1)))];
}

} // namespace

class TstRegistrationScene : public QObject
{
    Q_OBJECT

private slots:
    void offsetOnScenePairs_data();
    void offsetOnScenePairs();
    void coarseCandidatesOnSparseGround_data();
    void coarseCandidatesOnSparseGround();
    void reachAndGround_data();
    void reachAndGround();
    void serpentineScan();
    void pacedScans_data();
    void pacedScans();
    void roughScanKeepsGoing_data();
    void roughScanKeepsGoing();
    void jumpLosesAndFindsAgain();
    void smallFramesStopOnce();
};

// Pairs of the specimen's ordinary ground with noise of 2 DN. A pair that is placed (quality 1 or
// 2) lies within a pixel of the truth; one that is not is reported as failed or lost.
void TstRegistrationScene::offsetOnScenePairs_data()
{
    QTest::addColumn<QPointF>("shift");
    QTest::addColumn<int>("path");
    QTest::addColumn<bool>("placed");
    using P = CGkProcessor::Path;
    QTest::addRow("whole") << QPointF(37, -21) << int(P::Feature) << true;
    QTest::addRow("subPixel") << QPointF(12.25, 5.75) << int(P::Feature) << true;
    QTest::addRow("negative") << QPointF(-192.5, -96.25) << int(P::Feature) << true;
    // Beyond half the padded tenth-size image (64 x 48) on both axes: the phase correlation's peak
    // wraps, and the candidates one period away must be scored to find it.
    QTest::addRow("wrapBeyondHalfPadded") << QPointF(-224, 31.75) << int(P::Template) << true;
    // At 0.59 of the frame the overlap is a sixth of the frame: the coarse stage does not find
    // it and the pair is not placed.
    QTest::addRow("plus059Frame") << QPointF(377.5, -283) << int(P::Template) << false;
    QTest::addRow("minus059Frame") << QPointF(-377.5, 283) << int(P::Template) << false;
}

void TstRegistrationScene::offsetOnScenePairs()
{
    QFETCH(QPointF, shift);
    QFETCH(int, path);
    QFETCH(bool, placed);
    const int w = 640;
    const int h = 480;
    const sim::ScanScene::Pair pair = sim::ScanScene::pair(
        sim::ScanScene::PairKind::Textured, w, h, shift.x(), shift.y(), 2.0, 7);
    regkit::Recorder rec;
    CGkProcessor engine(
        w, h, 3LL * w, 3LL * h, regkit::Recorder::onReport, &regkit::Recorder::onEvent, &rec);
    engine.seedGenerator(1);
    engine.processFrame(wrap(pair.reference, w, h));
    engine.processFrame(wrap(pair.current, w, h));
    const std::vector<regkit::Report> reports = rec.reports();
    QCOMPARE(reports.size(), size_t(2));
    const CGkProcessor::Trace t = engine.lastTrace();
    const QString got = QString("(%1, %2) s %3 quality %4")
                            .arg(t.estimate.dx)
                            .arg(t.estimate.dy)
                            .arg(t.estimate.s)
                            .arg(reports[1].quality);
    QCOMPARE(int(t.path), path);
    const bool isPlaced = reports[1].quality <= STITCH_Q_REGISTERED;
    QVERIFY2(isPlaced == placed, qPrintable(got));
    if (isPlaced) {
        QVERIFY2(std::hypot(t.estimate.dx - shift.x(), t.estimate.dy - shift.y()) <= 1.0,
                 qPrintable(got));
        // The report's place is the offset at whole pixels from the first frame's.
        QVERIFY(std::abs(reports[1].x - reports[0].x - shift.x()) <= 1.0);
        QVERIFY(std::abs(reports[1].y - reports[0].y - shift.y()) <= 1.0);
    }
}

// Frames of the serpentine scan where the ground is sparse (cells on a faint ground) and the
// tenth-size images alias: the coarse candidates were scored on their parts above the mean only,
// which made a wrong candidate score as well as the true one, and the scan was lost there.
void TstRegistrationScene::coarseCandidatesOnSparseGround_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("current");
    QTest::addRow("alongTheRow150") << 341 << 356;
    QTest::addRow("alongTheRow190") << 341 << 360;
    QTest::addRow("downTheTurn") << 401 << 428;
}

void TstRegistrationScene::coarseCandidatesOnSparseGround()
{
    QFETCH(int, reference);
    QFETCH(int, current);
    sim::ScanScene::Config c;
    c.width = 640;
    c.height = 480;
    c.degradations.noiseSigma = 2;
    const sim::ScanScene scene(c);
    const cv::Mat ref = regkit::gray32(wrap(scene.frame(reference), 640, 480));
    const cv::Mat cur = regkit::gray32(wrap(scene.frame(current), 640, 480));
    const auto &truth = scene.truth();
    const cv::Point2d expected(truth[size_t(current)].x - truth[size_t(reference)].x,
                               truth[size_t(current)].y - truth[size_t(reference)].y);
    CGkProcessor engine(640, 480, 1920, 1440, nullptr, nullptr, nullptr);
    engine.seedGenerator(1);
    double dx = 0;
    double dy = 0;
    double s2 = 0;
    const double s = engine.estimateOffset(cur, ref, dx, dy, s2);
    QVERIFY2(std::hypot(dx - expected.x, dy - expected.y) <= 1.0 && s > 0.9,
             qPrintable(QString("(%1, %2) s %3, truth (%4, %5)")
                            .arg(dx)
                            .arg(dy)
                            .arg(s)
                            .arg(expected.x)
                            .arg(expected.y)));
}

// Pairs of the specimen at both ends of the frame sizes a camera gives: the same reach in every
// direction (the reference is replaced beyond 0.3 of the frame, and the worker may skip five
// frames after that), pale ground and a halved exposure placed as well as textured ground, and
// clear glass, a grid and frames that do not overlap never placed; a frame blurred well beyond
// the reference's sharpness is never trusted.
enum class Expect { Placed, NotPlaced, NotAccepted };
Q_DECLARE_METATYPE(Expect)

void TstRegistrationScene::reachAndGround_data()
{
    using K = sim::ScanScene::PairKind;
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPointF>("shift");
    QTest::addColumn<double>("blur");
    QTest::addColumn<Expect>("expect");
    const QSize vga(640, 480);
    const QSize hd(1920, 1080);
    for (const QSize &size : { vga, hd }) {
        const QString n = QString::number(size.width());
        const double w = size.width();
        const double h = size.height();
        // Whole quarter pixels, not beyond the share of the frame given.
        const auto quarter = [](double v) { return std::floor(v * 4) / 4; };
        const auto add = [&](const char *name, K kind, QPointF shift, double blur, Expect e) {
            QTest::addRow("%s%s", name, qPrintable(n)) << size << int(kind) << shift << blur << e;
        };
        add("up164_", K::Textured, QPointF(0, -164), 0, Expect::Placed);
        add("up283_", K::Textured, QPointF(0, -283), 0, Expect::Placed);
        add("upReach_", K::Textured, QPointF(0.5, -quarter(0.59 * h)), 0, Expect::Placed);
        add("downReach_", K::Textured, QPointF(-0.25, quarter(0.59 * h)), 0, Expect::Placed);
        add("leftReach_", K::Textured, QPointF(-quarter(0.59 * w), 3.75), 0, Expect::Placed);
        add("rightReach_", K::Textured, QPointF(quarter(0.59 * w), -2.5), 0, Expect::Placed);
        add("lowTexture_", K::LowTexture, QPointF(37.25, -21.5), 0, Expect::Placed);
        add("lowTextureUp_", K::LowTexture, QPointF(-12, -quarter(0.45 * h)), 0, Expect::Placed);
        add("halfExposure_", K::ExposureHalved, QPointF(-37.75, 21), 0, Expect::Placed);
        add("halfExposureLeft_", K::ExposureHalved, QPointF(-quarter(0.4 * w), 9.25), 0,
            Expect::Placed);
        add("blank_", K::Featureless, QPointF(37, -21), 0, Expect::NotPlaced);
        add("periodic_", K::Periodic, QPointF(37, -21), 0, Expect::NotPlaced);
        add("periodicUp_", K::Periodic, QPointF(0, -quarter(0.4 * h)), 0, Expect::NotPlaced);
        add("nonOverlapping_", K::NonOverlapping, QPointF(0, -quarter(1.2 * h)), 0,
            Expect::NotPlaced);
        add("blurSigma3_", K::Textured, QPointF(37, -21), 3, Expect::NotAccepted);
    }
}

void TstRegistrationScene::reachAndGround()
{
    QFETCH(QSize, size);
    QFETCH(int, kind);
    QFETCH(QPointF, shift);
    QFETCH(double, blur);
    QFETCH(Expect, expect);
    const int w = size.width();
    const int h = size.height();
    const sim::ScanScene::Pair pair = sim::ScanScene::pair(
        sim::ScanScene::PairKind(kind), w, h, shift.x(), shift.y(), 2.0, 11);
    cv::Mat current = wrap(pair.current, w, h);
    if (blur > 0) {
        cv::GaussianBlur(current, current, cv::Size(0, 0), blur);
    }
    const regkit::PairRun run = regkit::registerPair(wrap(pair.reference, w, h), current, 1);
    const std::vector<regkit::Report> &reports = run.reports;
    QCOMPARE(reports.size(), size_t(2));
    const CGkProcessor::Trace &t = run.trace;
    const int quality = reports[1].quality;
    const double error = std::hypot(t.estimate.dx - shift.x(), t.estimate.dy - shift.y());
    const QString got = QString("(%1, %2) s %3 sharpness %4 quality %5")
                            .arg(t.estimate.dx)
                            .arg(t.estimate.dy)
                            .arg(t.estimate.s)
                            .arg(t.estimate.sharpness)
                            .arg(quality);
    switch (expect) {
    case Expect::Placed:
        QVERIFY2(quality == STITCH_Q_ACCEPTED, qPrintable(got));
        QVERIFY2(error <= 0.5, qPrintable(got));
        // The mosaic's place: the offset rounded, from the first frame's.
        QVERIFY(std::abs(reports[1].x - reports[0].x - shift.x()) <= 1.0);
        QVERIFY(std::abs(reports[1].y - reports[0].y - shift.y()) <= 1.0);
        break;
    case Expect::NotPlaced:
        QVERIFY2(quality >= STITCH_Q_LOST, qPrintable(got));
        break;
    case Expect::NotAccepted:
        QVERIFY2(quality != STITCH_Q_ACCEPTED, qPrintable(got));
        break;
    }
}

// The serpentine scan at 640x480 with noise of 2 DN: the first report at the canvas origin, at
// least 90 % of the frames placed, and placed frames at their true places (whole pixels).
void TstRegistrationScene::serpentineScan()
{
    sim::ScanScene::Config c;
    c.width = 640;
    c.height = 480;
    c.path = sim::ScanScene::Path::Serpentine;
    c.degradations.noiseSigma = 2;
    const sim::ScanScene scene(c);
    const ScanResult r = runScan(scene);
    QCOMPARE(int(r.reports.size()), scene.frameCount());
    QCOMPARE(r.reports[0].quality, int(STITCH_Q_ACCEPTED));
    QVERIFY(r.reports[0].expanded);
    // The canvas origin: the centre of the camera's canvas of eight frames a side.
    QCOMPARE(r.reports[0].x, r.reports[0].mosaicWidth / 2);
    QCOMPARE(r.reports[0].y, r.reports[0].mosaicHeight / 2);
    QVERIFY(std::count(r.events.begin(), r.events.end(), int(STITCH_EV_ERROR)) == 0);

    const auto &truth = scene.truth();
    std::vector<double> errors;
    int placed = 0;
    int canvasX = r.reports[0].x;
    int canvasY = r.reports[0].y;
    for (size_t i = 0; i < r.reports.size(); ++i) {
        const regkit::Report &rep = r.reports[i];
        if (rep.quality > STITCH_Q_REGISTERED) {
            continue;
        }
        ++placed;
        // Canvas positions move with every enlargement; the scan grows the canvas only to the
        // right and downwards, so the origin stays.
        const auto &t = truth[size_t(r.frames[i])];
        errors.push_back(
            std::hypot(rep.x - canvasX - (t.x - truth[0].x), rep.y - canvasY - (t.y - truth[0].y)));
    }
    const double share = double(placed) / double(r.reports.size());
    const double median = percentile(errors, 0.5);
    const double p95 = percentile(errors, 0.95);
    const QString summary = QString("placed %1 %, error median %2 px, p95 %3 px")
                                .arg(100 * share)
                                .arg(median)
                                .arg(p95);
    qInfo("%s", qPrintable(summary));
    QVERIFY2(share >= 0.9, qPrintable(summary));
    QVERIFY2(median <= 0.5, qPrintable(summary));
    QVERIFY2(p95 <= 1.0, qPrintable(summary));
}

// Whole scans through the whole engine, each frame delivered once the worker has taken up the one
// before, as a camera just as fast as the registration (a camera on its own clock would leave
// which frames the worker takes to the machine's speed): left and then up at 20 and 40 px a
// frame, a vignetted serpentine, a serpentine on pale ground, and serpentines cut from photographs
// (one at a third of their contrast), each with noise of 2 DN and a gain that wanders by 5 %. At
// least 95 % of the frames placed, each within a pixel of its place, the registration never lost,
// and every tile of the final mosaic within a pixel of its place too.
void TstRegistrationScene::pacedScans_data()
{
    QTest::addColumn<int>("scene"); // 0 the simulated specimen, 1 a photograph
    QTest::addColumn<int>("path");
    QTest::addColumn<double>("pxPerFrame");
    QTest::addColumn<bool>("vignetting");
    QTest::addColumn<bool>("pale");
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("every"); // every how many frames the camera delivers
    // Each frame's report awaited before the next frame is delivered, not only its taking up.
    QTest::addColumn<bool>("awaited");
    using P = sim::ScanScene::Path;
    QTest::addRow("leftAndUp20") << 0 << int(P::LeftAndUp) << 20.0 << false << false << "" << 1
                                 << false;
    QTest::addRow("leftAndUp40") << 0 << int(P::LeftAndUp) << 40.0 << false << false << "" << 1
                                 << false;
    QTest::addRow("vignettedSerpentine")
        << 0 << int(P::Serpentine) << 30.0 << true << false << "" << 1 << false;
    QTest::addRow("paleSerpentine")
        << 0 << int(P::Serpentine) << 30.0 << false << true << "" << 1 << false;
    // A worker that falls behind takes every third frame: 90 px steps on pale ground, where the
    // coarse stage misses now and then and the second candidate finds the place.
    QTest::addRow("paleSerpentineEveryThird")
        << 0 << int(P::Serpentine) << 30.0 << false << true << "" << 3 << true;
    QTest::addRow("photoSerpentine")
        << 1 << int(P::Serpentine) << 20.25 << true << false << "aero1.jpg" << 1 << false;
    // At a third of the contrast the worst placed frame lies near the limit, and which frames the
    // worker takes moves it across.
    QTest::addRow("palePhotoSerpentine")
        << 1 << int(P::Serpentine) << 20.25 << true << true << "starry_night.jpg" << 1 << true;
}

void TstRegistrationScene::pacedScans()
{
    QFETCH(int, scene);
    QFETCH(int, path);
    QFETCH(double, pxPerFrame);
    QFETCH(bool, vignetting);
    QFETCH(bool, pale);
    QFETCH(QString, photo);
    QFETCH(int, every);
    QFETCH(bool, awaited);
    // The frames are made on the pushing thread as they are delivered, while the worker
    // registers the one before.
    size_t count = 0;
    std::function<cv::Mat(size_t)> frameAt;
    std::vector<cv::Point2d> truth;
    std::unique_ptr<sim::ScanScene> simScene;
    std::unique_ptr<photoscan::PhotoScan> photoScan;
    if (scene == 0) {
        sim::ScanScene::Config c;
        c.width = 640;
        c.height = 480;
        c.path = sim::ScanScene::Path(path);
        c.pxPerFrame = pxPerFrame;
        c.rows = 2;
        c.degradations.noiseSigma = 2;
        c.degradations.gainJitter = 0.05;
        c.degradations.vignetting = vignetting;
        c.seed = 3;
        if (pale) {
            // Well inside the specimen's area of faint fine texture.
            const sim::LargeSpecimen::Zone &z = sim::LargeSpecimen::kLowContrast;
            c.startX = double(z.x0 + 2 * sim::LargeSpecimen::kZoneEdge);
            c.startY = double(z.y0 + 2 * sim::LargeSpecimen::kZoneEdge);
        }
        simScene = std::make_unique<sim::ScanScene>(c);
        const std::vector<cv::Point2d> allTruth = pacedscan::truthOf(*simScene);
        for (size_t i = 0; i < allTruth.size(); i += size_t(every)) {
            truth.push_back(allTruth[i]);
        }
        count = truth.size();
        const sim::ScanScene *s = simScene.get();
        frameAt = [s, every](size_t i) {
            cv::Mat f(s->config().height, s->config().width, CV_8UC3);
            s->frame(int(i) * every, f.data, f.step[0]);
            return f;
        };
    } else {
        photoscan::Config c;
        c.file = photo.toStdString();
        c.pxPerFrame = pxPerFrame;
        c.vignetting = vignetting;
        c.contrast = pale ? 1.0 / 3.0 : 1.0;
        try {
            photoScan = std::make_unique<photoscan::PhotoScan>(c);
            truth = photoScan->truth();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        count = truth.size();
        const photoscan::PhotoScan *p = photoScan.get();
        frameAt = [p](size_t i) { return p->frame(int(i)); };
    }
    const cv::Size size = simScene
        ? cv::Size(simScene->config().width, simScene->config().height)
        : cv::Size(photoScan->config().width, photoScan->config().height);
    const pacedscan::Run run
        = pacedscan::run(size.width,
                         size.height,
                         count,
                         frameAt,
                         awaited ? pacedscan::Pace::EachAwaited : pacedscan::Pace::EachTaken);
    const pacedscan::Score score = pacedscan::score(run, truth);
    QString summary = QString("%1 frames, %2 reports, placed %3 %, error median %4 px, max %5 px, "
                              "lost %6 times")
                          .arg(count)
                          .arg(score.reports)
                          .arg(100 * score.share)
                          .arg(score.errMedianPx)
                          .arg(score.errMaxPx)
                          .arg(score.lostEvents);
    const mosaictruth::Reading reading = simScene ? pacedscan::readMosaic(*simScene, run, truth)
                                                  : pacedscan::readMosaic(*photoScan, run);
    summary += "; mosaic: " + QString::fromStdString(reading.summary());
    qInfo("%s", qPrintable(summary));
    QVERIFY2(score.share >= 0.95, qPrintable(summary));
    QVERIFY2(score.errMaxPx <= 1.0, qPrintable(summary));
    QVERIFY2(score.lostEvents == 0, qPrintable(summary));
    QVERIFY2(!run.mosaic.empty() && reading.tilesRead > 0, qPrintable(summary));
    QVERIFY2(reading.tilesOff == 0, qPrintable(summary));
}

// A serpentine of three rows of four frame widths with every degradation of a real scan at once
// (noise, motion blur, defocused, dropped and doubled frames, a wandering gain, vignetting),
// each frame awaited so that a slower build registers the same frames. The first frame is taken
// at rest and is sharper than every moving one: the scan keeps going to its end, never lost,
// no defocused frame placed, and the mosaic covers the path.
void TstRegistrationScene::roughScanKeepsGoing_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<double>("pxPerFrame");
    QTest::addRow("rough640x480") << QSize(640, 480) << 8.0;
}

void TstRegistrationScene::roughScanKeepsGoing()
{
    QFETCH(QSize, frame);
    QFETCH(double, pxPerFrame);
    sim::ScanScene::Config c;
    c.width = frame.width();
    c.height = frame.height();
    c.path = sim::ScanScene::Path::Serpentine;
    c.pxPerFrame = pxPerFrame;
    c.degradations = sim::ScanScene::rough();
    c.seed = 3;
    const sim::ScanScene scene(c);
    // Each frame made as it is delivered, while the worker registers the one before.
    const pacedscan::Run run = pacedscan::run(
        c.width,
        c.height,
        size_t(scene.frameCount()),
        [&scene](size_t i) {
            cv::Mat f(scene.config().height, scene.config().width, CV_8UC3);
            scene.frame(int(i), f.data, f.step[0]);
            return f;
        },
        pacedscan::Pace::EachAwaited);
    const std::vector<cv::Point2d> truth = pacedscan::truthOf(scene);
    const pacedscan::Score score = pacedscan::score(run, truth);
    const mosaictruth::Reading reading = pacedscan::readMosaic(scene, run, truth);
    const QString summary
        = QString::fromStdString(pacedscan::summaryOf(scene.frameCount(), score, reading));
    qInfo("%s", qPrintable(summary));
    QVERIFY2(score.lostEvents == 0, qPrintable(summary));
    QVERIFY2(score.share >= 0.95, qPrintable(summary));
    // A defocused frame correlates with the reference's coarse structure 7 to 10 px off.
    QVERIFY2(score.errMaxPx < 2.0, qPrintable(summary));
    QVERIFY2(!run.mosaic.empty() && reading.tilesRead > 0, qPrintable(summary));
    QVERIFY2(reading.uncoveredShare < 0.005, qPrintable(summary));
}

// A jump of more than a frame is lost once; the way back over the first row finds it again once.
void TstRegistrationScene::jumpLosesAndFindsAgain()
{
    sim::ScanScene::Config c;
    c.width = 640;
    c.height = 480;
    c.path = sim::ScanScene::Path::JumpAndReturn;
    c.pxPerFrame = 16;
    c.degradations.noiseSigma = 2;
    const sim::ScanScene scene(c);
    const ScanResult r = runScan(scene);
    std::vector<int> states;
    for (int e : r.events) {
        if (e == STITCH_EV_LOST || e == STITCH_EV_FOUND) {
            states.push_back(e);
        }
    }
    QCOMPARE(states, (std::vector<int> { STITCH_EV_LOST, STITCH_EV_FOUND }));
}

// Frames of 320x240 are below the smallest the registration can search: one error event, then
// the worker stops.
void TstRegistrationScene::smallFramesStopOnce()
{
    sim::ScanScene::Config c;
    c.width = 320;
    c.height = 240;
    c.path = sim::ScanScene::Path::LongRun;
    c.frames = 8;
    const sim::ScanScene scene(c);
    regkit::Recorder rec;
    CGkProcessor engine(
        320, 240, 2560, 1920, regkit::Recorder::onReport, &regkit::Recorder::onEvent, &rec);
    engine.startProcess();
    std::vector<uint8_t> rgb(scene.stride() * 240);
    for (int i = 0; i < scene.frameCount(); ++i) {
        scene.frame(i, rgb.data(), scene.stride());
        engine.pushBack(rgb.data(), 320, 240, 0, 0);
    }
    QVERIFY(rec.waitForEvent(STITCH_EV_ERROR));
    QTRY_VERIFY_WITH_TIMEOUT(!engine.running(), 10000);
    engine.stopProcess();
    QCOMPARE(rec.count(STITCH_EV_ERROR), 1);
    QCOMPARE(rec.reports().size(), size_t(0));
}

QTEST_GUILESS_MAIN(TstRegistrationScene)
#include "tst_registrationscene.moc"
