// The mosaic of whole scan scenes fed at their ground-truth positions: blending keeps the detail
// of a plain paste (it does not blur), holds up while the canvas grows to the left and top, and
// hides the seams that frame-to-frame gain changes and vignetting leave in a paste; and a scan cut
// from a photograph at places between whole pixels, fed at its places rounded, lies where they
// say through every growth of the canvas and with several workers.
#include <QtTest>

#include "gkturnkeeper.h"
#include "mosaictruth.h"
#include "pacedscan.h"
#include "photofile.h"
#include "photoscan.h"
#include "scenerun.h"

#include <algorithm>
#include <memory>
#include <numeric>

Q_DECLARE_METATYPE(sim::ScanScene::Path)

namespace {

std::unique_ptr<CGkBlend> engineFor(const sim::ScanScene &scene)
{
    const int w = scene.config().width;
    const int h = scene.config().height;
    return std::make_unique<CGkBlend>(
        w, h, 8 * w, 8 * h, cv::Point(4 * w, 4 * h), nullptr, nullptr);
}

} // namespace

class TstBlendMosaic : public QObject
{
    Q_OBJECT

private slots:
    void mosaicAtTruth_data();
    void mosaicAtTruth();
    void seamsUnderGainAndVignetting();
    void tilesOnTruth_data();
    void tilesOnTruth();
    void roundedPlacesOnTruth_data();
    void roundedPlacesOnTruth();
};

void TstBlendMosaic::mosaicAtTruth_data()
{
    QTest::addColumn<sim::ScanScene::Path>("path");
    QTest::addColumn<int>("expansions");
    QTest::addRow("serpentine") << sim::ScanScene::Path::Serpentine << 0;
    QTest::addRow("leftAndUpGrowing") << sim::ScanScene::Path::LeftAndUp << 2;
}

// Without gain changes the blended mosaic is as close to the specimen as the frames pasted at
// their true places (within 0.5 dB over the stitched area less its outer 8 pixels), every queued
// frame inside the canvas is written where it belongs, and growth to the left and top moves
// nothing out of place. (A four-frame row from the canvas centre ends exactly on the canvas edge,
// where frames are not blended.)
void TstBlendMosaic::mosaicAtTruth()
{
    QFETCH(sim::ScanScene::Path, path);
    QFETCH(int, expansions);
    sim::ScanScene::Config config;
    config.width = 640;
    config.height = 480;
    config.path = path;
    config.pxPerFrame = 24;
    config.degradations.noiseSigma = 2;
    const sim::ScanScene scene(config);
    auto engine = engineFor(scene);

    const blendkit::MosaicRun run = blendkit::runEngine(scene, *engine);
    QVERIFY(run.queued.size() >= 12);
    QVERIFY2(run.expansions >= expansions, qPrintable(QString::number(run.expansions)));
    const cv::Mat paste = blendkit::pasteFrames(scene, run, nullptr);
    cv::Mat pasteCoverage = cv::Mat::zeros(run.mask.size(), CV_8UC1);
    for (int i : run.written) {
        pasteCoverage(run.frameInBox(i, cv::Size(config.width, config.height))).setTo(255);
    }
    QCOMPARE(cv::countNonZero(run.mask != pasteCoverage), 0);

    const cv::Mat expected = blendkit::expectedMosaic(scene, run);
    const cv::Mat area = blendkit::erodedCoverage(run.mask);
    const double ours = blendkit::psnr(run.canvas, expected, area);
    const double pasteOnly = blendkit::psnr(paste, expected, area);
    QVERIFY2(ours > 35, qPrintable(QString::number(ours)));
    QVERIFY2(ours >= pasteOnly - 0.5, qPrintable(QString("%1 / %2").arg(ours).arg(pasteOnly)));
}

// With the gain of every frame within +-10 % and vignetted corners, a paste shows a step at every
// frame edge; the blended mosaic does not.
void TstBlendMosaic::seamsUnderGainAndVignetting()
{
    sim::ScanScene::Config config;
    config.width = 640;
    config.height = 480;
    config.pxPerFrame = 24;
    config.degradations.noiseSigma = 2;
    config.degradations.gainJitter = 0.1;
    config.degradations.vignetting = true;
    config.seed = 3;
    const sim::ScanScene scene(config);
    auto engine = engineFor(scene);

    const blendkit::MosaicRun run = blendkit::runEngine(scene, *engine);
    cv::Mat labels;
    const cv::Mat paste = blendkit::pasteFrames(scene, run, &labels);
    const cv::Mat area = blendkit::erodedCoverage(run.mask);
    const double ours = blendkit::seamScore(run.canvas, labels, area);
    const double pasteOnly = blendkit::seamScore(paste, labels, area);
    QVERIFY2(pasteOnly > 1.2, qPrintable(QString::number(pasteOnly)));
    QVERIFY2(ours < pasteOnly, qPrintable(QString("%1 / %2").arg(ours).arg(pasteOnly)));
}

void TstBlendMosaic::tilesOnTruth_data()
{
    QTest::addColumn<double>("noise");
    QTest::addColumn<double>("gain");
    QTest::addColumn<bool>("vignetting");
    QTest::addRow("plain") << 0.0 << 0.0 << false;
    QTest::addRow("gain5") << 0.0 << 0.05 << false;
    QTest::addRow("gain10") << 0.0 << 0.1 << false;
    QTest::addRow("noise2gain5") << 2.0 << 0.05 << false;
    QTest::addRow("vignetting") << 0.0 << 0.0 << true;
}

// Every frame at its true place: read tile by tile against the specimen, the mosaic holds every
// tile within a pixel of where it belongs (the refinement moves none off, whatever the gain),
// and all of the scanned path but its outer pixels is blended, up to the scan's last frame.
void TstBlendMosaic::tilesOnTruth()
{
    QFETCH(double, noise);
    QFETCH(double, gain);
    QFETCH(bool, vignetting);
    sim::ScanScene::Config config;
    config.width = 640;
    config.height = 480;
    config.pxPerFrame = 24;
    config.degradations.noiseSigma = noise;
    config.degradations.gainJitter = gain;
    config.degradations.vignetting = vignetting;
    config.seed = 3;
    const sim::ScanScene scene(config);
    auto engine = engineFor(scene);

    const blendkit::MosaicRun run = blendkit::runEngine(scene, *engine);
    const mosaictruth::Reading r
        = mosaictruth::readMosaic(scene, run.canvas, run.mask, run.origin - run.box.tl());
    QVERIFY2(r.tilesRead >= 200, r.summary().c_str());
    QVERIFY2(r.tilesOff == 0, r.summary().c_str());
    QVERIFY2(r.uncoveredShare < 0.005, r.summary().c_str());
}

void TstBlendMosaic::roundedPlacesOnTruth_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<int>("workers");
    QTest::addRow("rightAndDown") << false << 1;
#ifndef GK_SANITIZED
    // The blend's pyramid and the canvas reads spread over a pool.
    QTest::addRow("leftAndUpFourWorkers") << true << 4;
#endif
}

// Five rows across a deep field of the sky, each frame the area average of a finer rendering at
// places of half and quarter pixels, with noise of 2 DN and a gain drifting by 4 %: the frames
// go to the blending engine at their places rounded to whole pixels, as the registration reports
// them and by its rules (when the engine asks for one, and at the turns), from a canvas of one
// and a half frames a side that grows to the right and down (the scan as cut) or to the left and
// up (its frames in reverse).
// Read tile by tile against the photograph, every tile lies within a pixel of its place: the mosaic
// under a frame lies up to a pixel off its rounded place, and a blend that moved the frame to fit
// it carried the error on from frame to frame.
void TstBlendMosaic::roundedPlacesOnTruth()
{
    QFETCH(bool, backwards);
    QFETCH(int, workers);
    photoscan::Config c;
    c.picture = photofile::readRgb(
        QString::fromStdString(photofile::setupPhotoDir() + "/hubble_deep_field.jpg"));
    if (c.picture.empty()) {
        QFAIL("cannot read the deep field photograph (dev.sh fetches it)");
    }
    c.enlarge = 2;
    c.rows = 5;
    c.rowTravel = 2;
    c.rowOverlap = 0.4;
    c.pxPerFrame = 27.5;
    c.noiseSigma = 2;
    c.gainDrift = 0.04;
    c.vignetting = false;
    c.seed = 1;
    std::unique_ptr<photoscan::PhotoScan> scan;
    try {
        scan = std::make_unique<photoscan::PhotoScan>(c);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    std::vector<int> order(size_t(scan->frameCount()));
    std::iota(order.begin(), order.end(), 0);
    if (backwards) {
        std::reverse(order.begin(), order.end());
    }
    const cv::Size frame(c.width, c.height);
    CGkBlend engine(frame.width,
                    frame.height,
                    frame.width * 3 / 2,
                    frame.height * 3 / 2,
                    cv::Point(frame.width / 4, frame.height / 4),
                    nullptr,
                    nullptr);
    engine.setWorkerCount(workers);
    const cv::Point2d first = scan->truth()[size_t(order.front())];
    // The registration's rules for what it queues: the travel rule's frames, and the frames at
    // a turn of the stage and at the end, which overlap those beside them the most.
    CGkTurnKeeper turns(frame.width, frame.height);
    int queued = 0;
    int expansions = 0;
    const auto wait = [&](bool pushed) {
        if (pushed) {
            ++queued;
            engine.waitForQueueDrained(60000);
        }
    };
    for (const int i : order) {
        const cv::Point2d place = scan->truth()[size_t(i)] - first;
        int x = int(std::lround(place.x));
        int y = int(std::lround(place.y));
        const bool turned = turns.travelTurned(x, y);
        bool far = false;
        bool outside = false;
        const bool due = engine.offsetToView(x, y, far, outside);
        QVERIFY2(!far, qPrintable(QString("frame %1").arg(i)));
        if (outside) {
            engine.expandImg(x, y);
            ++expansions;
        }
        if (turned) {
            wait(turns.pushLast(engine));
        }
        const cv::Mat image = scan->frame(i);
        const bool pushed = due && engine.pushFrameToBlend(image, x, y);
        wait(pushed);
        wait(turns.accepted(engine, image, x, y, pushed, turned));
    }
    wait(turns.pushLast(engine));
    QVERIFY(engine.waitForQueueDrained(60000));
    QVERIFY2(expansions >= 2, qPrintable(QString::number(expansions)));
    QVERIFY2(queued >= 15, qPrintable(QString::number(queued)));

    pacedscan::Run run;
    run.reports.push_back(pacedscan::Placement());
    run.reports.back().frame = std::uint64_t(order.front());
    run.mosaic = blendkit::wholeCanvas(engine);
    run.origin = engine.viewOf(0, 0);
    const mosaictruth::Reading r = pacedscan::readMosaic(*scan, run);
    qInfo("%d frames queued, %d enlargements; %s", queued, expansions, r.summary().c_str());
    QVERIFY2(r.tilesRead >= 100, r.summary().c_str());
    QVERIFY2(r.tilesOff == 0, r.summary().c_str());
}

QTEST_GUILESS_MAIN(TstBlendMosaic)
#include "tst_blendmosaic.moc"
