// The picture generator's quick rows give the bytes of its general row, the one a frame takes when
// the full histogram is asked for: every picture state, in colour and monochrome, flipped, in
// either byte order, at an odd width. Its AVX2 rows give the bytes of its plain rows at every
// width from 1 to 64 and at 1920, where whole vectors and the pixels left after them meet.
#include <QtTest>

#include <functional>
#include <thread>
#include <vector>

#include "picture.h"
#include "scene.h"
#include "specimen.h"
#include "vectorrows.h"

using Change = std::function<void(sim::PictureSettings &)>;
// Lets a Change pass through QtTest's data columns, which store their values as QVariant.
Q_DECLARE_METATYPE(Change)

class TstPicturePaths : public QObject
{
    Q_OBJECT

private slots:
    void quickRowsAsGeneral_data();
    void quickRowsAsGeneral();
    void vectorRowsAsPlain_data();
    void vectorRowsAsPlain();
    // QtTest calls a slot of this name after every test function and after every data row, also
    // when the row failed or was skipped.
    void cleanup();
};

// The streamed values must match the column types in order, which is why focus is written 0.0 and
// not 0. The flip column turns both axes at once.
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
    // 999 bytes of pixels in a row of 1000, so one byte of padding follows each row.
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
    // Gamma and contrast are set for all rows, so the two ways of drawing are compared with these
    // tone settings in play as well.
    s.gamma = 140;
    s.contrast = 20;
    s.frameSeed = 7;
    const size_t stride = sim::paddedStride(s.width);
    std::vector<uint8_t> quick(stride * s.height, 0), general(stride * s.height, 0);
    sim::PictureStats quickStats, generalStats;
    // The one difference between the two calls: asking for the histogram sends the second frame
    // through the general row. Settings and seed are shared, so the noise is the same in both.
    generalStats.wantHistogram = true;
    sim::renderPicture(sim::Specimen::shared(), s, quick.data(), stride, &quickStats);
    sim::renderPicture(sim::Specimen::shared(), s, general.data(), stride, &generalStats);
    QVERIFY(quick == general);
    QCOMPARE(quickStats.luma, generalStats.luma);
}

// The changes are laid over the settings made in vectorRowsAsPlain, which start at binning 1 with
// an offset region and a fractional stage; rows that name a binning override it.
void TstPicturePaths::vectorRowsAsPlain_data()
{
    QTest::addColumn<Change>("change");
    const auto row = [](const char *name, const Change &change) { QTest::newRow(name) << change; };
    row("monoDefocusedNear", [](sim::PictureSettings &s) {
        s.mono = true;
        s.focus = 45;
    });
    row("monoDefocusedFarFlipped", [](sim::PictureSettings &s) {
        s.mono = true;
        s.focus = -140;
        s.hflip = true;
    });
    row("monoLevelsDefocusedBgr", [](sim::PictureSettings &s) {
        s.mono = true;
        s.levelLow[3] = 30;
        s.levelHigh[3] = 210;
        s.focus = 70;
        s.bgr = true;
    });
    row("monoGammaInFocus", [](sim::PictureSettings &s) {
        s.mono = true;
        s.gamma = 60;
    });
    row("colourDefocusedBinning2", [](sim::PictureSettings &s) {
        s.binning = 2;
        s.focus = 70;
    });
    row("colourFlippedBgr", [](sim::PictureSettings &s) {
        s.hflip = true;
        s.bgr = true;
    });
    row("deepSceneMono", [](sim::PictureSettings &s) {
        s.scene = sim::kSceneDeep;
        s.mono = true;
        s.focus = 40;
    });
    row("deepSceneBreathing", [](sim::PictureSettings &s) {
        s.scene = sim::kSceneDeep;
        s.breathing = 0.002;
        s.focus = 40;
    });
    row("deepSceneBinning3Flipped", [](sim::PictureSettings &s) {
        s.scene = sim::kSceneDeep;
        s.binning = 3;
        s.hflip = true;
        s.focus = 40;
    });
}

void TstPicturePaths::vectorRowsAsPlain()
{
    QFETCH(Change, change);
    // Ask for the AVX2 rows first, then read back whether they are on. If they are still off,
    // there is nothing to compare and the row is skipped.
    sim::setAvx2Rows(true);
    if (!sim::avx2Rows()) {
        QSKIP("this processor has no AVX2");
    }
    std::vector<int> widths;
    // These widths leave every possible remainder for groups of 8, 16 or 32 pixels: 33, for
    // example, is one group of 32 and one pixel over, while 1920 is 60 such groups with none left.
    for (int w = 1; w <= 64; ++w) {
        widths.push_back(w);
    }
    widths.push_back(1920);
    for (int width : widths) {
        sim::PictureSettings s;
        s.width = width;
        s.height = 5; // a whole band of rows and one more
        s.binning = 1;
        s.roiX = 37;
        s.roiY = 11;
        s.stageX = 0.37;
        s.stageY = 1.5;
        // The seed differs from width to width but is the same for the two frames compared.
        s.frameSeed = static_cast<uint64_t>(width);
        change(s);
        const size_t stride = sim::paddedStride(s.width);
        // Each frame on a thread of its own: a thread keeps the transmission of its last frame.
        const auto render = [&](bool vector, std::vector<uint8_t> &frame, double &luma) {
            // Set before the drawing thread starts, and that thread is joined before the next
            // call, so the switch never changes while a frame is being drawn.
            sim::setAvx2Rows(vector);
            std::thread([&] {
                // Filled with zeros because the comparison takes in the padding at the end of each
                // row.
                frame.assign(stride * static_cast<size_t>(s.height), 0);
                sim::PictureStats stats;
                sim::renderPicture(sim::sceneFor(s.scene), s, frame.data(), stride, &stats);
                luma = stats.luma;
            }).join();
        };
        std::vector<uint8_t> vector, plain;
        double vectorLuma = 0, plainLuma = 0;
        render(true, vector, vectorLuma);
        render(false, plain, plainLuma);
        // The message gives the width, since one data row runs through 65 of them and stops at the
        // first that differs.
        QVERIFY2(vector == plain, qPrintable(QStringLiteral("width %1").arg(width)));
        QCOMPARE(vectorLuma, plainLuma);
    }
}

void TstPicturePaths::cleanup()
{
    // The last frame drawn leaves the plain rows switched on, and a failed comparison leaves the
    // test at that point, so the switch is set back here and not at the end of the test.
    sim::setAvx2Rows(true);
}

QTEST_GUILESS_MAIN(TstPicturePaths)
#include "tst_picturepaths.moc"
