// The picture generator's quick rows give the bytes of its general row, the one a frame takes when
// the full histogram is asked for: every picture state, in colour and monochrome, flipped, in
// either byte order, at an odd width.
#include <QtTest>

#include <vector>

#include "picture.h"
#include "specimen.h"

class TstPicturePaths : public QObject
{
    Q_OBJECT

private slots:
    void quickRowsAsGeneral_data();
    void quickRowsAsGeneral();
};

void TstPicturePaths::quickRowsAsGeneral_data()
{
    QTest::addColumn<int>("hue");
    QTest::addColumn<int>("saturation");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<bool>("flip");
    QTest::addColumn<bool>("bgr");
    QTest::addColumn<double>("focus");
    QTest::addRow("plain") << 0 << 128 << false << false << false << 0.0;
    QTest::addRow("hueTurned") << 40 << 128 << false << false << false << 0.0;
    QTest::addRow("hueBackwardsBgrFlipped") << -150 << 128 << false << true << true << 0.0;
    QTest::addRow("saturated") << 0 << 255 << false << false << false << 0.0;
    QTest::addRow("greyed") << 0 << 0 << false << true << false << 0.0;
    QTest::addRow("mono") << 0 << 128 << true << false << false << 0.0;
    QTest::addRow("monoFlippedBgr") << 0 << 128 << true << true << true << 0.0;
    QTest::addRow("hueDefocused") << 70 << 200 << false << false << false << 70.0;
}

void TstPicturePaths::quickRowsAsGeneral()
{
    QFETCH(int, hue);
    QFETCH(int, saturation);
    QFETCH(bool, mono);
    QFETCH(bool, flip);
    QFETCH(bool, bgr);
    QFETCH(double, focus);
    sim::PictureSettings s;
    s.width = 333; // rows padded to 4 bytes
    s.height = 61;
    s.binning = 2;
    s.hue = hue;
    s.saturation = saturation;
    s.mono = mono;
    s.hflip = flip;
    s.vflip = flip;
    s.bgr = bgr;
    s.focus = focus;
    s.gamma = 140;
    s.contrast = 20;
    s.frameSeed = 7;
    const size_t stride = sim::paddedStride(s.width);
    std::vector<uint8_t> quick(stride * s.height, 0), general(stride * s.height, 0);
    sim::PictureStats quickStats, generalStats;
    generalStats.wantHistogram = true;
    sim::renderPicture(sim::Specimen::shared(), s, quick.data(), stride, &quickStats);
    sim::renderPicture(sim::Specimen::shared(), s, general.data(), stride, &generalStats);
    QVERIFY(quick == general);
    QCOMPARE(quickStats.luma, generalStats.luma);
}

QTEST_GUILESS_MAIN(TstPicturePaths)
#include "tst_picturepaths.moc"
