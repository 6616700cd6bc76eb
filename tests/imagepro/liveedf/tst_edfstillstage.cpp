// The fusion engine on a still stage at the camera's large sizes: the focus turned by hand over a
// real photograph, unevenly and with steps of uneven depth, and every tile of the fused picture
// where the truth shows it. Large pictures, one sweep each: a program of its own.
#include <QtTest>

#include <opencv2/core.hpp>

#include "edfpro.h"
#include "mosaictruth.h"
#include "photosweep.h"

using namespace edftest;

Q_DECLARE_METATYPE(cv::Size)

class TestEdfStillStage : public QObject
{
    Q_OBJECT

private slots:
    void stillStageByHandStaysInPlace_data();
    void stillStageByHandStaysInPlace();
};

void TestEdfStillStage::stillStageByHandStaysInPlace_data()
{
    QTest::addColumn<cv::Size>("size");
    QTest::addRow("fullHd") << cv::Size(1920, 1080);
    QTest::addRow("uhd") << cv::Size(3840, 2160);
}

void TestEdfStillStage::stillStageByHandStaysInPlace()
{
#if defined(GK_SANITIZED)
    QSKIP("pictures of the camera's large sizes: too slow under a sanitizer, and the threads are "
          "run by sameBytesOnAnyWorkerCount");
#endif
    QFETCH(cv::Size, size);
    const cv::Mat picture = loadPhoto(photoPath("aero3.jpg"));
    QVERIFY2(!picture.empty(), "aero3.jpg cannot be read: the opencv-doc package installs it");
    PhotoSweepOptions o; // flicker 3 %, noise sigma 2, no drift, no breathing
    o.size = size;
    // As few steps and frames as still turn the focus unevenly through the whole depth.
    o.steps = 5;
    o.steady = 6;
    o.byHand = true;
    const PhotoSweep sweep(picture, o);
    CEdfPro engine(EDF_PYRAMID, nullptr, nullptr, nullptr);
    for (int i = 0; i < sweep.frameCount(); ++i) {
        cv::Mat frame = sweep.render(i);
        engine.processBuffer(frame);
    }
    cv::Mat fused(size, CV_8UC3);
    engine.readData(fused.data, int(fused.step[0]));
    // Every tile of the fused picture where the truth has it, to half a pixel.
    const cv::Mat whole(size, CV_8U, cv::Scalar(255));
    const mosaictruth::Reading reading
        = mosaictruth::readMosaic(sweep.truth(), whole, cv::Point(0, 0), fused, whole, 0.5);
    qInfo("%s", reading.summary().c_str());
    QVERIFY2(reading.tilesRead * mosaictruth::kTilePx * mosaictruth::kTilePx * 2 >= size.area(),
             reading.summary().c_str());
    QVERIFY2(reading.tilesOff == 0, reading.summary().c_str());
}

QTEST_GUILESS_MAIN(TestEdfStillStage)
#include "tst_edfstillstage.moc"
