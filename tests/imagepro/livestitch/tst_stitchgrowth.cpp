// The whole stitching engine while its canvas grows: frames of the specimen pushed along paths that
// leave the canvas on each side, each once the registration has taken up the one before and at 30
// frames a second while the canvas grows, read back against the specimen's truth; no frame is
// lost to a growth and the mosaic reaches the whole path, within the memory budget.
#include <QtTest>

#include "blendkit.h"
#include "mosaictruth.h"
#include "pacedrun.h"

namespace {

constexpr double kFps = 30;
#ifdef GK_SANITIZED
// A sanitizer slows the registration several times: the camera's rate during a growth slows with
// it, and the 1080p runs, whose every frame then takes a long registration, are left to the other
// builds.
constexpr double kCameraFps = 8;
constexpr bool kSanitized = true;
#else
constexpr double kCameraFps = kFps;
constexpr bool kSanitized = false;
#endif

// The share of the scanned path that nothing was blended on, and the PSNR over what was.
struct Reading
{
    double uncoveredPct = 0;
    double psnr = 0;
};

Reading read(const pacedrun::Result &r)
{
    Reading out;
    out.uncoveredPct = r.uncoveredPct();
    out.psnr = r.mosaic.empty() ? 0 : blendkit::psnr(r.mosaic, r.truth(), r.mask & r.scanned());
    return out;
}

QString describe(const pacedrun::Result &r, const Reading &m)
{
    return QString("pushed %1, reports %2, dropped %3 (%4 during growths), growths %5, longest "
                   "wait %6 ms, uncovered %7 %, PSNR %8 dB, peak %9 MB")
        .arg(r.pushed)
        .arg(r.reports)
        .arg(r.dropped)
        .arg(r.droppedDuringGrowth())
        .arg(r.growths.size())
        .arg(r.longestWaitMs(), 0, 'f', 1)
        .arg(m.uncoveredPct, 0, 'f', 2)
        .arg(m.psnr, 0, 'f', 1)
        .arg(r.peakMB, 0, 'f', 0);
}

} // namespace

class TstStitchGrowth : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void pacedScanGrows_data();
    void pacedScanGrows();
    void sceneLeftAndUpReadTileByTile();
    void onePixelPastEdgeGrowsNothing();
    void turnAndEndBlended();
};

void TstStitchGrowth::cleanup()
{
    CGkBlend::setMemoryBudget(0);
}

void TstStitchGrowth::pacedScanGrows_data()
{
    QTest::addColumn<QSize>("frame");
    // Left and up is the scan scene's own path, read tile by tile below.
    QTest::addColumn<int>("path"); // 1 right and down, 2 serpentine
    QTest::addColumn<double>("widths"); // of the serpentine's rows
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("growths");
    QTest::addColumn<qulonglong>("budgetMB"); // 0: the default
    QTest::addColumn<int>("startX"); // of the specimen
    const QSize hd(1920, 1080);
    // From the middle of a canvas of eight frames a side.
    QTest::addRow("hdRightAndDown") << hd << 1 << 0.0 << 128 << 2 << qulonglong(0) << 0;
    QTest::addRow("hdSerpentine3x8") << hd << 2 << 8.0 << 128 << 2 << qulonglong(0) << 0;
    // A uhd run in small: eight frames a side of a densely kept canvas take 132 MB, over the
    // budget, where the tiles of three rows of six frames take well under it.
    QTest::addRow("smallBudgetSerpentine3x6")
        << QSize(960, 540) << 2 << 6.0 << 96 << 1 << qulonglong(96) << 4000;
}

void TstStitchGrowth::pacedScanGrows()
{
    QFETCH(QSize, frame);
    QFETCH(int, path);
    QFETCH(double, widths);
    QFETCH(int, step);
    QFETCH(int, growths);
    QFETCH(qulonglong, budgetMB);
    QFETCH(int, startX);
    if (kSanitized && frame.width() > 1000) {
        QSKIP("every frame of this size registered is slow under a sanitizer: left to the other "
              "builds");
    }
    if (budgetMB > 0) {
        CGkBlend::setMemoryBudget(budgetMB << 20);
    }
    const cv::Size f(frame.width(), frame.height());
    pacedrun::Path p;
    p.frame = f;
    if (path == 1) {
        p.move(7 * f.width / 2, 0, step);
        p.move(0, 7 * f.height / 2, step);
    } else {
        p = pacedrun::serpentine(f, 3, widths, 0.4, step, cv::Point(startX, 0));
    }
    const pacedrun::Result r = pacedrun::run(p, kCameraFps, 8, pacedrun::Pace::Taken);
    const Reading m = read(r);
    const QString what = describe(r, m);
    QVERIFY2(r.finished, qPrintable(what));
    QVERIFY2(r.count(STITCH_EV_LOST) == 0, qPrintable(what));
    QVERIFY2(r.count(STITCH_EV_ERROR) + r.count(STITCH_EV_NO_MEMORY) == 0, qPrintable(what));
    QCOMPARE(r.count(STITCH_EV_EXPAND_FAILED), 0);
    QVERIFY2(int(r.growths.size()) >= growths, qPrintable(what));
    QCOMPARE(r.count(STITCH_EV_EXPAND_FINISHED), r.count(STITCH_EV_EXPAND_STARTED));
    // Frames the queue drops because the registration falls behind a loaded machine are not the
    // growth's; those from a growth's start to the next report are.
    QVERIFY2(r.droppedDuringGrowth() == 0, qPrintable(what));
    QVERIFY2(m.uncoveredPct < 0.5, qPrintable(what));
    QVERIFY2(m.psnr > 30, qPrintable(what));
    QVERIFY2(r.peakMB <= double(CGkBlend::memoryBudget()) / (1 << 20), qPrintable(what));
}

// The scan scene that leaves the canvas to the left and then to the top, at the registration's
// pace: read tile by tile against the scene's perfect stitch, every tile where it belongs.
void TstStitchGrowth::sceneLeftAndUpReadTileByTile()
{
    if (kSanitized) {
        QSKIP("every frame of this size registered is slow under a sanitizer: left to the other "
              "builds");
    }
    sim::ScanScene::Config c;
    c.width = 1920;
    c.height = 1080;
    c.path = sim::ScanScene::Path::LeftAndUp;
    c.pxPerFrame = 40;
    const sim::ScanScene scene(c);
    const pacedrun::Result r
        = pacedrun::run(pacedrun::ofScene(scene), kFps, 8, pacedrun::Pace::Taken);
    const QString what = describe(r, read(r));
    QVERIFY2(r.finished, qPrintable(what));
    QVERIFY2(r.count(STITCH_EV_LOST) == 0, qPrintable(what));
    QVERIFY2(r.growths.size() >= 2 && r.droppedDuringGrowth() == 0, qPrintable(what));
    const mosaictruth::Reading m = mosaictruth::readMosaic(scene, r.mosaic, r.mask, r.firstInCrop);
    const QString tiles = what + " | " + QString::fromStdString(m.summary());
    QVERIFY2(m.tilesRead > 100, qPrintable(tiles));
    QVERIFY2(m.tilesOff == 0, qPrintable(tiles));
    QVERIFY2(m.uncoveredShare < 0.005, qPrintable(tiles));
    QVERIFY2(m.psnrDb > 30, qPrintable(tiles));
}

// The specimen seen at fixed offsets, one frame at a time, through an engine whose estimate is the
// true shift between the frame and whichever frame is the reference (told apart by the sums of
// their grey images): what the hand-over does with exact positions.
class TruthFed
{
public:
    TruthFed(cv::Size frame, int canvasFrames, const std::vector<cv::Point> &offsets)
        : m_frame(frame)
        , m_offsets(offsets)
        , engine(frame.width,
                 frame.height,
                 (long long)canvasFrames * frame.width,
                 (long long)canvasFrames * frame.height,
                 pacedrun::Recorder::onReport,
                 &pacedrun::Recorder::onEvent,
                 &recorder)
    {
        for (const cv::Point &o : offsets) {
            frames.push_back(pacedrun::render(frame, o));
            cv::Mat grey;
            cv::cvtColor(frames.back(), grey, cv::COLOR_RGB2GRAY);
            m_sums.push_back(cv::sum(grey)[0]);
        }
        recorder.engine = &engine;
        engine.setEstimator([this](const cv::Mat &current, const cv::Mat &reference) {
            CGkProcessor::Estimate e;
            e.s = 0.95;
            const cv::Point d = m_offsets[which(current)] - m_offsets[which(reference)];
            e.dx = d.x;
            e.dy = d.y;
            return e;
        });
    }

    // Every frame registered in turn, then the run ended and blended out.
    bool run()
    {
        engine.startProcess();
        for (size_t i = 0; i < frames.size(); ++i) {
            engine.pushBack(frames[i].data, m_frame.width, m_frame.height, 0,
                            int(frames[i].step[0]));
            if (!recorder.waitForReports(int(i) + 1, 60000)) {
                return false;
            }
        }
        engine.stopProcess();
        return engine.m_blend.waitForQueueDrained(60000);
    }
    // Where offset o lies on the canvas.
    cv::Point onCanvas(cv::Point o)
    {
        int ox = 0;
        int oy = 0;
        engine.m_blend.offsetFromView(ox, oy);
        return cv::Point(-ox, -oy) + o;
    }

    std::vector<cv::Mat> frames;
    pacedrun::Recorder recorder;

private:
    size_t which(const cv::Mat &grey) const
    {
        const double sum = cv::sum(grey)[0];
        size_t best = 0;
        for (size_t i = 1; i < m_sums.size(); ++i) {
            if (std::abs(m_sums[i] - sum) < std::abs(m_sums[best] - sum)) {
                best = i;
            }
        }
        return best;
    }

    cv::Size m_frame;
    std::vector<cv::Point> m_offsets;
    std::vector<double> m_sums;

public:
    CGkProcessor engine;
};

// A frame whose right edge lies one pixel past the canvas's (the rounding of its sub-pixel place)
// grows nothing and is blended as it lies, up to the canvas edge.
void TstStitchGrowth::onePixelPastEdgeGrowsNothing()
{
    const cv::Size f(640, 480);
    // A canvas of three frames a side: the first frame's right edge lies at 1600 of 1920, so
    // the offset 321 puts the next one a pixel past it.
    TruthFed fed(f, 3, { { 0, 0 }, { 110, 0 }, { 220, 0 }, { 321, 0 } });
    QVERIFY(fed.run());
    pacedrun::Result r;
    fed.recorder.take(r);
    QCOMPARE(r.count(STITCH_EV_EXPAND_STARTED), 0);
    QCOMPARE(fed.engine.m_blend.m_canvasWidth, 3 * f.width);
    // The last frame reaches the canvas's right edge, at its true place.
    const cv::Rect last(fed.onCanvas(cv::Point(321, 0)), cv::Size(f.width - 1, f.height));
    QCOMPARE(last.br().x, 3 * f.width);
    cv::Mat mosaic;
    cv::Mat mask;
    QVERIFY(fed.engine.m_blend.copyCanvas(last, &mosaic, &mask));
    QCOMPARE(cv::countNonZero(mask), last.area());
    const cv::Mat truth = fed.frames.back()(cv::Rect(0, 0, f.width - 1, f.height));
    const double psnr = blendkit::psnr(mosaic, truth);
    QVERIFY2(psnr > 30, qPrintable(QString::number(psnr)));
}

// Frames are asked for every half frame of travel, so neither the end of a row before the stage
// turns, nor the corner after it, nor the end of the scan gets one by that rule: each goes in
// because it covers what nothing covers yet, and the mosaic reaches the whole path.
void TstStitchGrowth::turnAndEndBlended()
{
    const cv::Size f(640, 480);
    // Right by 600 (frames at 0 and 400 asked for by travel), a turn down by 200, and the end.
    const std::vector<cv::Point> offsets {
        { 0, 0 }, { 100, 0 }, { 200, 0 }, { 300, 0 }, { 400, 0 }, { 500, 0 }, { 600, 0 },
        { 600, 100 }, { 600, 200 },
    };
    TruthFed fed(f, 8, offsets);
    QVERIFY(fed.run());
    cv::Rect path;
    for (const cv::Point &o : offsets) {
        path |= cv::Rect(fed.onCanvas(o), f);
    }
    cv::Mat mosaic;
    cv::Mat mask;
    QVERIFY(fed.engine.m_blend.copyCanvas(path, &mosaic, &mask));
    cv::Mat scanned = cv::Mat::zeros(path.size(), CV_8UC1);
    for (const cv::Point &o : offsets) {
        scanned(cv::Rect(fed.onCanvas(o) - path.tl(), f)).setTo(255);
    }
    const int missed = cv::countNonZero(scanned & ~mask);
    QVERIFY2(missed == 0, qPrintable(QString("%1 px of the path never blended").arg(missed)));
    const cv::Mat truth = pacedrun::render(path.size(), path.tl() - fed.onCanvas(cv::Point(0, 0)));
    const double psnr = blendkit::psnr(mosaic, truth, scanned);
    QVERIFY2(psnr > 30, qPrintable(QString::number(psnr)));
}

QTEST_GUILESS_MAIN(TstStitchGrowth)
#include "tst_stitchgrowth.moc"
