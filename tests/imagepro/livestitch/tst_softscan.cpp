// Whole scans of soft, pale ground through the stitching engine, paced as the camera delivers
// them and read against their truth: correct matches there score lower than on textured ground,
// and the scan must still be kept, nearly every frame placed and blended where it belongs; and
// scans that lose their place on ground without detail and must find it again on the mosaic.
#include <QtTest>

#include "pacedscan.h"
#include "softscan.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The scan of a soft ground at the given share of its contrast, or none with the reason in error.
std::unique_ptr<photoscan::PhotoScan> softScanOf(softscan::Ground ground,
                                                 int w,
                                                 int h,
                                                 photoscan::Config::Path path,
                                                 QString &error,
                                                 double contrast = 1)
{
    try {
        photoscan::Config c = softscan::config(ground, w, h, path);
        c.contrast *= contrast;
        return std::make_unique<photoscan::PhotoScan>(c);
    } catch (const std::exception &e) {
        error = e.what();
        return nullptr;
    }
}

// The fundus along a serpentine at 1280x960, at the given share of its contrast.
// At its full contrast the ground below the macula reads just over the focus floor, as it does at
// 640x480; at nine tenths it reads under, and the scan is lost there.
constexpr double kFaintFundusContrast = 0.9;
std::unique_ptr<photoscan::PhotoScan> fundusSerpentine1280(QString &error, double contrast = 1)
{
    return softScanOf(
        softscan::Ground::Fundus, 1280, 960, photoscan::Config::Path::Serpentine, error, contrast);
}

// The scan pushed through the engine at pace; taken as pacedscan::run takes it.
pacedscan::Run runOf(const photoscan::PhotoScan &scan,
                     pacedscan::Pace pace,
                     int workers = 0,
                     const std::vector<size_t> &taken = {})
{
    const photoscan::PhotoScan *s = &scan;
    return pacedscan::run(
        s->config().width,
        s->config().height,
        size_t(s->frameCount()),
        [s](size_t i) { return s->frame(int(i)); },
        pace,
        1,
        workers,
        taken);
}

} // namespace

class TstSoftScan : public QObject
{
    Q_OBJECT
private slots:
    void softScanKept_data();
    void softScanKept();
    void smoothStretchFoundAgain_data();
    void smoothStretchFoundAgain();
    void fundusFoundAfterTurn();
    void fundusTurnAtCameraPace();
};

// A blurred photograph at a third of its contrast and the specimen's faint area magnified at half
// of its own, along a serpentine and along a path that turns at each row end, at 640x480 and
// 1280x960. Each frame is delivered once the worker has taken up the one before, so that every
// machine registers the same frames: never lost, at least 90 % of the frames placed, at most 1 %
// of the scanned path left unstitched, and no tile of the mosaic more than a pixel off.
void TstSoftScan::softScanKept_data()
{
    QTest::addColumn<int>("ground");
    QTest::addColumn<int>("path");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("pace");
    using G = softscan::Ground;
    using P = photoscan::Config::Path;
    for (const QSize size : { QSize(640, 480), QSize(1280, 960) }) {
#ifdef GK_SANITIZED
        // A sanitizer makes every registration several times slower: its builds take the
        // serpentines at 640x480, which show the same rules.
        if (size.width() > 640) {
            continue;
        }
#endif
        for (const G g : { G::Photo, G::Specimen }) {
            for (const P p : { P::Serpentine, P::Turning }) {
#ifdef GK_SANITIZED
                if (p != P::Serpentine) {
                    continue;
                }
#endif
                QTest::addRow("%s_%s_%dx%d",
                              softscan::nameOf(g),
                              softscan::nameOf(p),
                              size.width(),
                              size.height())
                    << int(g) << int(p) << size << int(pacedscan::Pace::EachTaken);
            }
        }
    }
    // A registration slower than the camera, as on a loaded machine, in the same pattern on any
    // machine: the worker skips frames, and at a row change the stage turns between two frames
    // it registers.
    const std::pair<G, P> skipping[]
        = { { G::Photo, P::Turning }, { G::Specimen, P::Serpentine }, { G::Specimen, P::Turning } };
    for (const auto &[g, p] : skipping) {
#ifdef GK_SANITIZED
        if (p != P::Serpentine) {
            continue;
        }
#endif
        QTest::addRow("%s_%s_640x480_skipping", softscan::nameOf(g), softscan::nameOf(p))
            << int(g) << int(p) << QSize(640, 480) << int(pacedscan::Pace::Bursts);
    }
#ifndef GK_SANITIZED
    // A camera twice as fast: at a turn the worker sees every other frame of a curve, which no
    // straight line through the places before predicts, and the corner's only frames wait for
    // the next match to confirm them.
    for (const QSize size : { QSize(640, 480), QSize(1280, 960) }) {
        QTest::addRow("paleSpecimen_turning_%dx%d_halved", size.width(), size.height())
            << int(G::Specimen) << int(P::Turning) << size << int(pacedscan::Pace::Pairs);
    }
#endif
}

void TstSoftScan::softScanKept()
{
    QFETCH(int, ground);
    QFETCH(int, path);
    QFETCH(QSize, frame);
    QFETCH(int, pace);
    QString error;
    const std::unique_ptr<photoscan::PhotoScan> scan = softScanOf(softscan::Ground(ground),
                                                                  frame.width(),
                                                                  frame.height(),
                                                                  photoscan::Config::Path(path),
                                                                  error);
    QVERIFY2(scan, qPrintable(error));
    const photoscan::PhotoScan *s = scan.get();
    const pacedscan::Run run = runOf(*s, pacedscan::Pace(pace));
    const pacedscan::Score score = pacedscan::score(run, s->truth());
    const mosaictruth::Reading reading = pacedscan::readMosaic(*s, run);
    const QString summary
        = QString::fromStdString(pacedscan::summaryOf(s->frameCount(), score, reading));
    qInfo("%s", qPrintable(summary));
    QVERIFY2(score.lostEvents == 0, qPrintable(summary));
    QVERIFY2(score.share >= 0.9, qPrintable(summary));
    QVERIFY2(!run.mosaic.empty() && reading.tilesRead > 0, qPrintable(summary));
    QVERIFY2(reading.uncoveredShare <= 0.01, qPrintable(summary));
    QVERIFY2(reading.tilesOff == 0, qPrintable(summary));
}

void TstSoftScan::smoothStretchFoundAgain_data()
{
    QTest::addColumn<int>("path");
    using P = photoscan::Config::Path;
    QTest::addRow("serpentine_640x480") << int(P::Serpentine);
#ifndef GK_SANITIZED
    QTest::addRow("turning_640x480") << int(P::Turning);
#endif
}

// The smooth coloured ground: the last row crosses two frame widths without detail, where the
// registration loses its place, and its frames past the stretch overlap the stitched row above.
// Each frame is delivered after the report of the one before. The scan is found again and not
// lost at its end, at least 90 % of the frames are placed and every frame past the stretch, at
// most 1 % of the scanned path outside the stretch is left unstitched, and no tile of the mosaic
// lies a pixel off.
void TstSoftScan::smoothStretchFoundAgain()
{
    QFETCH(int, path);
    const photoscan::Config::Path p = photoscan::Config::Path(path);
    QString error;
    const std::unique_ptr<photoscan::PhotoScan> scan
        = softScanOf(softscan::Ground::Smooth, 640, 480, p, error);
    QVERIFY2(scan, qPrintable(error));
    const photoscan::PhotoScan *s = scan.get();
    const pacedscan::Run run = runOf(*s, pacedscan::Pace::EachAwaited);
    const pacedscan::Score score = pacedscan::score(run, s->truth());
    const cv::Rect2d stretch = smoothground::area(640, p);
    const mosaictruth::Reading reading = pacedscan::readMosaic(*s, run, stretch);
    // The frames past the stretch: after the last frame that sees any of it.
    size_t past = 0;
    for (size_t i = 0; i < s->truth().size(); ++i) {
        if (!(cv::Rect2d(s->truth()[i], cv::Size2d(640, 480)) & stretch).empty()) {
            past = i + 1;
        }
    }
    int pastPlaced = 0;
    for (const pacedscan::Placement &r : run.reports) {
        pastPlaced += r.frame >= past && r.quality <= STITCH_Q_REGISTERED ? 1 : 0;
    }
    const auto found = std::find(run.events.rbegin(), run.events.rend(), int(STITCH_EV_FOUND));
    const auto lost = std::find(run.events.rbegin(), run.events.rend(), int(STITCH_EV_LOST));
    const QString summary
        = QString::fromStdString(pacedscan::summaryOf(s->frameCount(), score, reading))
        + QString("; past the stretch %1 of %2 placed")
              .arg(pastPlaced)
              .arg(s->frameCount() - int(past));
    qInfo("%s", qPrintable(summary));
    QVERIFY2(lost != run.events.rend(), "the stretch must take the registration's place");
    QVERIFY2(found != run.events.rend() && found < lost, qPrintable(summary));
    QVERIFY2(score.share >= 0.9, qPrintable(summary));
    QVERIFY2(pastPlaced == s->frameCount() - int(past), qPrintable(summary));
    QVERIFY2(!run.mosaic.empty() && reading.tilesRead > 0, qPrintable(summary));
    QVERIFY2(reading.uncoveredShare <= 0.01, qPrintable(summary));
    QVERIFY2(reading.tilesOff == 0, qPrintable(summary));
}

// The fundus at 1280x960 at nine tenths of its contrast, each frame delivered after the report of
// the one before: at the end of the third row the smooth ground below the macula is too faint to
// place anything (its focus value lies under the floor), so the registration is lost there while
// the stage goes down and turns back along the fourth row, which overlaps the third. The motion of
// the last frames placed runs on downwards past the mosaic; the scan is found again on the mosaic
// all the same, and not lost at its end: at most 2 % of the path left unstitched (nearly a third
// when the search followed the motion off the mosaic), and no tile a pixel off.
void TstSoftScan::fundusFoundAfterTurn()
{
#ifdef GK_SANITIZED
    QSKIP("a scan at 1280x960 takes minutes under a sanitizer; the smooth ground shows the search");
#endif
    QString error;
    const std::unique_ptr<photoscan::PhotoScan> scan
        = fundusSerpentine1280(error, kFaintFundusContrast);
    QVERIFY2(scan, qPrintable(error));
    const photoscan::PhotoScan *s = scan.get();
    const pacedscan::Run run = runOf(*s, pacedscan::Pace::EachAwaited);
    const pacedscan::Score score = pacedscan::score(run, s->truth());
    const mosaictruth::Reading reading = pacedscan::readMosaic(*s, run);
    const QString summary
        = QString::fromStdString(pacedscan::summaryOf(s->frameCount(), score, reading));
    qInfo("%s", qPrintable(summary));
    const auto found = std::find(run.events.rbegin(), run.events.rend(), int(STITCH_EV_FOUND));
    const auto lost = std::find(run.events.rbegin(), run.events.rend(), int(STITCH_EV_LOST));
    QVERIFY2(lost != run.events.rend(), "the faint ground must take the registration's place");
    QVERIFY2(found != run.events.rend() && found < lost, qPrintable(summary));
    QVERIFY2(!run.mosaic.empty() && reading.tilesRead > 0, qPrintable(summary));
    QVERIFY2(reading.uncoveredShare <= 0.02, qPrintable(summary));
    QVERIFY2(reading.tilesOff == 0, qPrintable(summary));
}

// The fundus at 1280x960 as a run at the camera's pace registered it, frames it skipped left out:
// the turn down at the left end of the second row is taken in steps of one and two frames. No
// frame may be placed away from its place.
void TstSoftScan::fundusTurnAtCameraPace()
{
#ifdef GK_SANITIZED
    QSKIP("a scan at 1280x960 takes minutes under a sanitizer");
#endif
    QString error;
    const std::unique_ptr<photoscan::PhotoScan> scan = fundusSerpentine1280(error);
    QVERIFY2(scan, qPrintable(error));
    const photoscan::PhotoScan *s = scan.get();
    // Up to a few frames past the turn; the skipped frames are those of the run.
    const size_t skipped[] = { 13, 43, 45, 87, 94, 97 };
    std::vector<size_t> taken;
    for (size_t i = 0; i <= 100; ++i) {
        if (std::find(std::begin(skipped), std::end(skipped), i) == std::end(skipped)) {
            taken.push_back(i);
        }
    }
    const pacedscan::Run run = runOf(*s, pacedscan::Pace::Replayed, 1, taken);
    const pacedscan::Score score = pacedscan::score(run, s->truth());
    QString worst;
    double worstPx = 0;
    for (const pacedscan::Placement &p : run.reports) {
        if (p.quality > STITCH_Q_REGISTERED) {
            continue;
        }
        const cv::Point2d t = s->truth()[size_t(p.frame)] - s->truth()[0];
        const double e = std::hypot(p.position.x - t.x, p.position.y - t.y);
        if (e > worstPx) {
            worstPx = e;
            worst = QString("frame %1 placed at (%2, %3), truth (%4, %5)")
                        .arg(p.frame)
                        .arg(p.position.x, 0, 'f', 2)
                        .arg(p.position.y, 0, 'f', 2)
                        .arg(t.x)
                        .arg(t.y);
        }
    }
    const QString summary = QString("%1 reports, placed %2 %, worst: %3")
                                .arg(score.reports)
                                .arg(100 * score.share, 0, 'f', 1)
                                .arg(worst);
    qInfo("%s", qPrintable(summary));
    QCOMPARE(score.reports, int(taken.size()));
    QVERIFY2(worstPx < 1, qPrintable(summary));
}

QTEST_GUILESS_MAIN(TstSoftScan)
#include "tst_softscan.moc"
