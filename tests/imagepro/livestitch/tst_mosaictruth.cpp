// The reader of mosaics against their scene's truth or a plain one, on mosaics whose faults are
// known: it must find a shifted patch, a hole and the fill pattern of a saved mosaic, and pass a
// perfect one; a tile that shows a single line is read across the line only.
#include <QtTest>

#include "mosaictruth.h"
#include "scanscene.h"

#include <opencv2/imgproc.hpp>

namespace {

sim::ScanScene plainScene()
{
    sim::ScanScene::Config config;
    config.width = 320;
    config.height = 240;
    config.pxPerFrame = 40;
    return sim::ScanScene(config);
}

// The perfect stitch of the scene on a canvas with frame 0 at origin, and its coverage.
void perfect(const sim::ScanScene &scene, cv::Size size, cv::Point origin, cv::Mat &mosaic,
             cv::Mat &mask)
{
    mosaic.create(size, CV_8UC3);
    mask.create(size, CV_8UC1);
    scene.expectedMosaic(size.width, size.height, origin.x, origin.y, mosaic.data, mosaic.step[0]);
    scene.coverage(size.width, size.height, origin.x, origin.y, mask.data, mask.step[0]);
}

const cv::Point kOrigin(20, 30);
const cv::Rect kPatch(2 * 96, 2 * 96, 2 * 96, 2 * 96); // four tiles

// The perfect stitch of 1400 x 700 with frame 0 at kOrigin, but for kPatch, whose content lies
// displaced by move; mask its coverage.
cv::Mat movedPatch(const sim::ScanScene &scene, cv::Point move, cv::Mat &mask)
{
    cv::Mat truth;
    perfect(scene, cv::Size(1400, 700), kOrigin, truth, mask);
    cv::Mat mosaic = truth.clone();
    truth(kPatch - move).copyTo(mosaic(kPatch));
    return mosaic;
}

} // namespace

class TstMosaicTruth : public QObject
{
    Q_OBJECT

private slots:
    void perfectMosaic();
    void shiftedPatch_data();
    void shiftedPatch();
    void holeAndFill();
    void fillBesideTiles();
    void plainTruth_data();
    void plainTruth();
    void singleLineTiles_data();
    void singleLineTiles();
    void badInput();
};

void TstMosaicTruth::perfectMosaic()
{
    const sim::ScanScene scene = plainScene();
    cv::Mat mosaic;
    cv::Mat mask;
    perfect(scene, cv::Size(1400, 700), cv::Point(20, 30), mosaic, mask);
    const mosaictruth::Reading r = mosaictruth::readMosaic(scene, mosaic, mask, cv::Point(20, 30));
    QVERIFY2(r.tilesRead >= 40, r.summary().c_str());
    QCOMPARE(r.tilesOff, 0);
    QVERIFY2(r.worstPx < 0.1, r.summary().c_str());
    QCOMPARE(r.uncoveredShare, 0.0);
    QVERIFY(r.psnrDb > 90);
}

void TstMosaicTruth::shiftedPatch_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<double>("limit");
    QTest::addColumn<bool>("off");
    QTest::addRow("twoRight") << 2 << 0 << 1.0 << true;
    QTest::addRow("fiveUpLeft") << -3 << -4 << 1.0 << true;
    QTest::addRow("oneDown") << 0 << 1 << 1.0 << false;
    QTest::addRow("twoWithinThree") << 2 << 0 << 3.0 << false;
    QTest::addRow("fortyBeyondSearch") << 40 << 0 << 1.0 << true;
}

// A patch of four tiles' size moved on the mosaic reads as four tiles off by the move; a move
// within the limit reads as none off, though the worst distance shows it.
void TstMosaicTruth::shiftedPatch()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(double, limit);
    QFETCH(bool, off);
    const sim::ScanScene scene = plainScene();
    cv::Mat mask;
    const cv::Mat mosaic = movedPatch(scene, cv::Point(dx, dy), mask);

    const mosaictruth::Reading r = mosaictruth::readMosaic(scene, mosaic, mask, kOrigin, limit);
    QCOMPARE(r.tilesOff, off ? 4 : 0);
    // Beyond the search, a tile reads as matching nowhere.
    const bool beyond = std::max(std::abs(dx), std::abs(dy)) > mosaictruth::kSearchPx;
    const cv::Point2d read = beyond
        ? cv::Point2d(mosaictruth::kSearchPx + 1, mosaictruth::kSearchPx + 1)
        : cv::Point2d(dx, dy);
    QVERIFY2(std::abs(r.worstPx - std::hypot(read.x, read.y)) < 0.3, r.summary().c_str());
    for (const mosaictruth::TileMiss &m : r.off) {
        QVERIFY((m.tile & kPatch) == m.tile);
        QVERIFY2(std::abs(m.offset.x - read.x) < 0.3 && std::abs(m.offset.y - read.y) < 0.3,
                 r.summary().c_str());
    }
    QVERIFY(r.psnrDb < 60);
}

// A saved mosaic with a square of the fill pattern inside the path and a crop that leaves out
// the path's last columns: the mask read from the fill finds the square, and both count as never
// blended.
void TstMosaicTruth::holeAndFill()
{
    const sim::ScanScene scene = plainScene();
    const cv::Point origin(0, 0);
    cv::Mat mosaic;
    cv::Mat mask;
    perfect(scene, cv::Size(1100, 672), origin, mosaic, mask);
    cv::Mat full;
    cv::Mat fullMask;
    perfect(scene, cv::Size(2000, 1000), origin, full, fullMask);
    const double path = cv::countNonZero(fullMask);
    const double outside = path - cv::countNonZero(mask);
    QVERIFY(outside > 0);

    const cv::Rect hole(300, 100, 200, 150);
    mosaic(hole).setTo(cv::Scalar::all(255));
    mosaic(cv::Rect(400, 100, 100, 150)).setTo(cv::Scalar::all(204));
    mosaic.at<cv::Vec3b>(50, 50) = cv::Vec3b(204, 204, 204);
    const cv::Mat read = mosaictruth::blendedFromFill(mosaic);
    QCOMPARE(cv::countNonZero(~read), hole.area());

    const mosaictruth::Reading r = mosaictruth::readMosaic(scene, mosaic, read & mask, origin);
    const double expected = (hole.area() + outside) / path;
    QVERIFY2(std::abs(r.uncoveredShare - expected) < 0.01, r.summary().c_str());
    QCOMPARE(r.tilesOff, 0);
}

// The fill pattern of a hole whose sides lie on tile edges: the tiles around it are in place and
// read so, though the fill is far brighter than the specimen beside it.
void TstMosaicTruth::fillBesideTiles()
{
    const sim::ScanScene scene = plainScene();
    cv::Mat mosaic;
    cv::Mat mask;
    perfect(scene, cv::Size(1400, 700), kOrigin, mosaic, mask);
    // Darker, as a vignetted corner is, against the fill's 255 and 204.
    mosaic.convertTo(mosaic, -1, 0.5);
    const cv::Rect hole(3 * 96, 96, 2 * 96, 2 * 96);
    mosaic(hole).setTo(cv::Scalar::all(255));
    mosaic(cv::Rect(hole.x, hole.y, 48, 48)).setTo(cv::Scalar::all(204));
    const cv::Mat read = mosaictruth::blendedFromFill(mosaic);
    QCOMPARE(cv::countNonZero(~read), hole.area());

    const mosaictruth::Reading r = mosaictruth::readMosaic(scene, mosaic, read & mask, kOrigin);
    QVERIFY2(r.tilesRead >= 30, r.summary().c_str());
    QVERIFY2(r.tilesOff == 0 && r.worstPx < 0.3, r.summary().c_str());
}

void TstMosaicTruth::plainTruth_data()
{
    QTest::addColumn<QRect>("given"); // the truth's extent on the mosaic
    QTest::addRow("wider") << QRect(-100, -60, 2000, 1000);
    QTest::addRow("mosaicOnly") << QRect(0, 0, 1400, 700);
    QTest::addRow("offCorner") << QRect(-37, 11, 1500, 800);
}

// A stitch with a patch moved and a hole reads the same against a plain truth, however much of
// the mosaic that truth spans, as against the scene: the truth is laid where it is said to lie.
void TstMosaicTruth::plainTruth()
{
    QFETCH(QRect, given);
    const sim::ScanScene scene = plainScene();
    cv::Mat mask;
    const cv::Mat mosaic = movedPatch(scene, cv::Point(3, -2), mask);
    mask(cv::Rect(700, 100, 150, 120)).setTo(0);

    const cv::Point at(given.x(), given.y());
    cv::Mat plain;
    cv::Mat path;
    perfect(scene, cv::Size(given.width(), given.height()), kOrigin - at, plain, path);
    const mosaictruth::Reading r = mosaictruth::readMosaic(plain, path, at, mosaic, mask);
    const mosaictruth::Reading s = mosaictruth::readMosaic(scene, mosaic, mask, kOrigin);
    QCOMPARE(r.tilesOff, 4);
    QCOMPARE(r.tilesRead, s.tilesRead);
    QCOMPARE(r.tilesOff, s.tilesOff);
    QVERIFY2(std::abs(r.worstPx - std::hypot(3, 2)) < 0.3, r.summary().c_str());
    // Where the truth stops short of the path, less of it is known.
    if (given.contains(QRect(0, 0, 1400, 700))) {
        QCOMPARE(r.pathPixels, s.pathPixels);
        QCOMPARE(r.uncoveredShare, s.uncoveredShare);
        QCOMPARE(r.psnrDb, s.psnrDb);
    }
    QVERIFY(r.uncoveredShare > 0);
}

void TstMosaicTruth::singleLineTiles_data()
{
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<bool>("off");
    QTest::addRow("threeAlong") << QPoint(0, 3) << false;
    QTest::addRow("twoAcross") << QPoint(2, 0) << true;
}

// Flat ground with one straight, soft line down every column of tiles, the mosaic moved and with
// noise of 2 DN: along the line the tiles tell nothing (the noise alone would place their best
// match there), across it they are off.
void TstMosaicTruth::singleLineTiles()
{
    QFETCH(QPoint, move);
    QFETCH(bool, off);
    const cv::Size size(8 * 96, 5 * 96);
    cv::Mat truth(size, CV_8UC3, cv::Scalar::all(150));
    for (int x = 40; x < size.width; x += 96) {
        cv::line(truth, cv::Point(x, 0), cv::Point(x, size.height), cv::Scalar::all(70), 3);
    }
    cv::GaussianBlur(truth, truth, cv::Size(), 1.0);
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, move.x(), 0, 1, move.y());
    cv::Mat mosaic;
    cv::warpAffine(truth, mosaic, shift, size, cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    cv::Mat noise(size, CV_16SC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(2));
    cv::Mat noisy;
    cv::add(mosaic, noise, noisy, cv::noArray(), CV_8UC3);
    const cv::Mat path(size, CV_8UC1, cv::Scalar(255));
    const mosaictruth::Reading r = mosaictruth::readMosaic(truth, path, cv::Point(), noisy, path);
    QVERIFY2(r.tilesRead >= 12, r.summary().c_str());
    QVERIFY2(off ? r.tilesOff == r.tilesRead : r.tilesOff == 0, r.summary().c_str());
}

void TstMosaicTruth::badInput()
{
    const sim::ScanScene scene = plainScene();
    const cv::Mat mosaic(100, 100, CV_8UC3, cv::Scalar::all(0));
    const cv::Mat mask(100, 100, CV_8UC1, cv::Scalar(255));
    QVERIFY_EXCEPTION_THROWN(mosaictruth::readMosaic(scene, cv::Mat(), mask, cv::Point()),
                             std::invalid_argument);
    QVERIFY_EXCEPTION_THROWN(
        mosaictruth::readMosaic(scene, mosaic, cv::Mat(50, 100, CV_8UC1), cv::Point()),
        std::invalid_argument);
    QVERIFY_EXCEPTION_THROWN(mosaictruth::readMosaic(scene, mosaic, mask, cv::Point(), -1),
                             std::invalid_argument);
    QVERIFY_EXCEPTION_THROWN(
        mosaictruth::readMosaic(cv::Mat(100, 100, CV_8UC1), mask, cv::Point(), mosaic, mask),
        std::invalid_argument);
    QVERIFY_EXCEPTION_THROWN(
        mosaictruth::readMosaic(mosaic, cv::Mat(100, 50, CV_8UC1), cv::Point(), mosaic, mask),
        std::invalid_argument);
    QVERIFY_EXCEPTION_THROWN(mosaictruth::blendedFromFill(cv::Mat(10, 10, CV_8UC1)),
                             std::invalid_argument);
}

QTEST_GUILESS_MAIN(TstMosaicTruth)
#include "tst_mosaictruth.moc"
