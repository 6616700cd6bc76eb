// The fusion engine on a still stage at the camera's large sizes: the focus turned by hand over a
// real photograph, unevenly and with steps of uneven depth, and every tile of the fused picture in
// its place. Large pictures, one sweep each: a program of its own.
#include <QtTest>

#include <opencv2/core.hpp>

#include "edffuser.h"
#include "edfpro.h"
#include "gkprepcs.h"
#include "gkprocess.h"
#include "mosaictruth.h"
#include "photosweep.h"

using namespace edftest;

Q_DECLARE_METATYPE(cv::Size)

namespace {

// The pictures the settle check releases, balanced as the engine balances them and fused where
// they stand: the engine's picture with no motion followed. A tile of the fused picture read
// against it is off by what the alignment moved alone. Against the truth, a tile that no step had
// fully in focus reads more than a pixel off with nothing moved at all (a blurred tile's broad
// correlation peak, tilted by the sharp truth around it), so the truth is read only where the
// scene is in focus somewhere.
class InPlaceFusion
{
public:
    void push(const cv::Mat &frame)
    {
        cv::Mat picture = frame.clone();
        if (!m_settle.checkAndStack(picture)) {
            return;
        }
        m_fuser.setNoise(m_settle.releasedNoise());
        if (m_result.empty()) {
            m_fuser.init(picture);
            m_result = picture.clone();
            return;
        }
        CGkProcess::balanceTables(picture, m_result, m_frameTable, m_referenceTable);
        cv::LUT(picture, m_frameTable, picture);
        m_fuser.fuse(picture, m_next);
        std::swap(m_next, m_result);
    }
    const cv::Mat &result() const { return m_result; }

private:
    CGkPrePcs m_settle;
    CEdfFuser m_fuser { EDF_PYRAMID };
    cv::Mat m_result, m_next, m_frameTable, m_referenceTable;
};

} // namespace

class TestEdfStillStage : public QObject
{
    Q_OBJECT

private slots:
    void stillStageByHandStaysInPlace_data();
    void stillStageByHandStaysInPlace();
};

void TestEdfStillStage::stillStageByHandStaysInPlace_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<cv::Size>("size");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("steady"); // frames a step is held at least, 0: the sweep's own
    QTest::addColumn<bool>("readTruth"); // false: parts of the scene no step has in focus
    // As few steps and frames as still turn the focus unevenly through the whole depth.
    QTest::addRow("fullHd") << "aero3.jpg" << cv::Size(1920, 1080) << 5 << 6 << true;
    QTest::addRow("uhd") << "aero3.jpg" << cv::Size(3840, 2160) << 5 << 6 << true;
    // Each step is aligned to the one before and the motions compose: the longest chain.
    QTest::addRow("longSweepFullHd") << "aero3.jpg" << cv::Size(1920, 1080) << 16 << 0 << true;
    // Odd rows and columns at every pyramid level; tiles against the truth up to 2.2 px off where
    // no step was in focus, within 0.2 px of the same pictures fused in place.
    QTest::addRow("oddSizeDeepScene") << "leuvenA.jpg" << cv::Size(1932, 1086) << 5 << 6 << false;
}

void TestEdfStillStage::stillStageByHandStaysInPlace()
{
#if defined(GK_SANITIZED)
    QSKIP("pictures of the camera's large sizes: too slow under a sanitizer, and the threads are "
          "run by sameBytesOnAnyWorkerCount");
#endif
    QFETCH(QString, photo);
    QFETCH(cv::Size, size);
    QFETCH(int, steps);
    QFETCH(int, steady);
    QFETCH(bool, readTruth);
    const cv::Mat picture = loadPhoto(photoPath(qPrintable(photo)));
    QVERIFY2(!picture.empty(),
             qPrintable(photo + " cannot be read: the opencv-doc package installs it"));
    PhotoSweepOptions o; // flicker 3 %, noise sigma 2, no drift, no breathing
    o.size = size;
    o.steps = steps;
    if (steady > 0) {
        o.steady = steady;
    }
    o.byHand = true;
    const PhotoSweep sweep(picture, o);
    CEdfPro engine(EDF_PYRAMID, nullptr, nullptr, nullptr);
    InPlaceFusion inPlace;
    for (int i = 0; i < sweep.frameCount(); ++i) {
        cv::Mat frame = sweep.render(i);
        inPlace.push(frame);
        engine.processBuffer(frame);
    }
    cv::Mat fused(size, CV_8UC3);
    engine.readData(fused.data, int(fused.step[0]));
    const cv::Mat whole(size, CV_8U, cv::Scalar(255));
    const auto enoughRead = [&size](const mosaictruth::Reading &reading) {
        return reading.tilesRead * mosaictruth::kTilePx * mosaictruth::kTilePx * 2 >= size.area();
    };
    // Every tile of the fused picture against the pictures fused in place, where both have the
    // same blur and a tile's reading is good to the reader's own tenth of a pixel: a tenth beyond
    // that. The focus steps read as magnifications moved the long sweep's tiles by 0.28 px.
    const mosaictruth::Reading moved
        = mosaictruth::readMosaic(inPlace.result(), whole, cv::Point(0, 0), fused, whole, 0.1);
    qInfo("against the pictures fused in place: %s", moved.summary().c_str());
    QVERIFY2(enoughRead(moved), moved.summary().c_str());
    QVERIFY2(moved.tilesOff == 0, moved.summary().c_str());
    if (readTruth) {
        // And against the truth where the truth shows it.
        const mosaictruth::Reading reading
            = mosaictruth::readMosaic(sweep.truth(), whole, cv::Point(0, 0), fused, whole, 0.5);
        qInfo("against the truth: %s", reading.summary().c_str());
        QVERIFY2(enoughRead(reading), reading.summary().c_str());
        QVERIFY2(reading.tilesOff == 0, reading.summary().c_str());
    }
}

QTEST_GUILESS_MAIN(TestEdfStillStage)
#include "tst_edfstillstage.moc"
