// Every picture state of the simulated cameras keeps its bytes: a frame of each, with its
// statistics, against a digest taken from the generator as it stood before its quick paths, so
// that making a state faster can never change what a camera shows or measures.
#include <QtTest>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "digest.h"
#include "picture.h"
#include "scene.h"

using Change = std::function<void(sim::PictureSettings &)>;
// Test data travels through QVariant, so a std::function type has to be known to Qt's meta-type
// system before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(Change)
// A state that changes on every frame: the settings of frame n.
using Motion = std::function<void(sim::PictureSettings &, int n)>;
// Motion is a type of its own, with the frame number as a second argument, so it needs its own
// declaration beside that of Change.
Q_DECLARE_METATYPE(Motion)

namespace {

// The list is made on the first call and lives until the process ends. Settings hold only a
// pointer to it, so it has to outlast the frames drawn from them. Its size arguments match the
// sensor size in baseSettings; change the two together.
const std::vector<sim::HotPixel> &hotPixels()
{
    static const std::vector<sim::HotPixel> pixels = sim::makeHotPixels(5, 3840, 2160);
    return pixels;
}

} // namespace

// QtTest runs the slots in the order they are declared. It calls a slot with the suffix _data
// first and then runs the slot of the same name once for each row. They share one thread, so what
// that thread keeps from earlier frames is carried from row to row and from slot to slot, and a
// digest must come out the same whichever rows ran before it.
class TstPictureBytes : public QObject
{
    Q_OBJECT

private slots:
    void stateKeepsItsBytes_data();
    void stateKeepsItsBytes();
    void movingStateKeepsItsBytes_data();
    void movingStateKeepsItsBytes();
    void framesAfterOthersAsFresh();
};

// A row is a name, a change laid over baseSettings, and the digest expected of the result. The
// name does more than label a failure: stateKeepsItsBytes reads its beginning to decide whether
// the full histogram is asked for.
void TstPictureBytes::stateKeepsItsBytes_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QByteArray>("digest");
    // Taking a Change turns the bare lambda into the column's exact type before it is streamed,
    // and QByteArray(digest) does the same for the literal. QtTest rejects a value whose type
    // differs from its column's.
    const auto row = [](const char *name, const Change &change, const char *digest) {
        QTest::newRow(name) << change << QByteArray(digest);
    };
    // A stage position with a fraction on both axes, one positive and one negative, so that
    // rounding is tried on either side of zero.
    const auto fractional = [](sim::PictureSettings &s) {
        s.stageX = 1234.567;
        s.stageY = -77.31;
    };
    row(
        "inFocus", [](sim::PictureSettings &) {}, "73f7f7f46f85ab6d");
    row("inFocusFractionalStage", fractional, "ed07b5af12df18dd");
    // Coordinates in the millions and of opposite sign, where a loss of precision or an overflow
    // in working out positions would show.
    row(
        "inFocusFarAway",
        [](sim::PictureSettings &s) {
            s.stageX = -3.9e6;
            s.stageY = 2.7e6;
        },
        "fe52ca3c2795a364");
    // This row and the two after it take three distances from focus, 45, 70 and 140, the last on
    // the negative side, so blurs of different size are pinned as well as both signs.
    row(
        "defocusedNear", [](sim::PictureSettings &s) { s.focus = 45; }, "8007320429b6d42e");
    row(
        "defocusedMid", [](sim::PictureSettings &s) { s.focus = 70; }, "e5312adeedb604bc");
    row(
        "defocusedFar", [](sim::PictureSettings &s) { s.focus = -140; }, "2c2f1ba1d0cd9c97");
    row(
        "defocusedFractionalStage",
        [&](sim::PictureSettings &s) {
            fractional(s);
            s.focus = 85;
        },
        "5e4b9bf82acd7fd3");
    row(
        "defocusedOddStage",
        [](sim::PictureSettings &s) {
            s.stageX = 0.123456789;
            s.stageY = 3001.9;
            s.focus = -75;
        },
        "3136ede238571a89");
    row(
        "defocusedFlipped",
        [](sim::PictureSettings &s) {
            s.focus = 70;
            s.hflip = s.vflip = true;
        },
        "5d95a3bb90f101d");
    row(
        "defocusedBinning1",
        [](sim::PictureSettings &s) {
            s.binning = 1;
            s.focus = 70;
        },
        "ed5a34dcbecc3f1d");
    row(
        "defocusedBinning3",
        [](sim::PictureSettings &s) {
            s.binning = 3;
            s.focus = 60;
        },
        "45d04cb0e9c7b011");
    row(
        "defocusedSkipping",
        [&](sim::PictureSettings &s) {
            fractional(s);
            s.skip = true;
            s.focus = 70;
        },
        "35125e458b921848");
    row(
        "defocusedRoi",
        [](sim::PictureSettings &s) {
            s.roiX = 322;
            s.roiY = 140;
            s.focus = 70;
        },
        "1df5d5a38843f828");
    row(
        "hueTurned", [](sim::PictureSettings &s) { s.hue = 40; }, "a26d71c1798c95be");
    row(
        "hueBackwards", [](sim::PictureSettings &s) { s.hue = -150; }, "e99fb4f00cc4efc");
    row(
        "saturated", [](sim::PictureSettings &s) { s.saturation = 230; }, "843cf1c087c35d27");
    row(
        "greyed", [](sim::PictureSettings &s) { s.saturation = 0; }, "794ace6164a1c7e1");
    row(
        "hueDefocused",
        [](sim::PictureSettings &s) {
            s.hue = 70;
            s.saturation = 200;
            s.focus = 70;
        },
        "716044c32c73cea2");
    row(
        "gammaContrastBrightness",
        [](sim::PictureSettings &s) {
            s.gamma = 60;
            s.contrast = 40;
            s.brightness = -20;
        },
        "ca63d9d9e456b0f8");
    row(
        "gammaHigh",
        [](sim::PictureSettings &s) {
            s.gamma = 180;
            s.contrast = -60;
            s.brightness = 30;
        },
        "9de1b1e891a3c036");
    // The gains are written into s.wbGain by the library's own function and not spelled out here,
    // so this digest also changes when the arithmetic of whiteBalanceGains does.
    row(
        "whiteBalanceWarmLamp",
        [](sim::PictureSettings &s) {
            s.lampKelvin = 3200;
            sim::whiteBalanceGains(4500, 1300, s.wbGain);
        },
        "2ea264400119f43c");
    row(
        "levels",
        [](sim::PictureSettings &s) {
            // Four entries each, with low below high in every place, for example 20 to 200 in the
            // first. The arrays are copied whole, so levelLow and levelHigh must have room for
            // four uint16_t values, 8 bytes each.
            const uint16_t low[4] = { 20, 35, 10, 5 }, high[4] = { 200, 240, 180, 250 };
            std::memcpy(s.levelLow, low, sizeof(low));
            std::memcpy(s.levelHigh, high, sizeof(high));
        },
        "f5a781a2a0ba1d61");
    row(
        "flippedBoth",
        [](sim::PictureSettings &s) { s.hflip = s.vflip = true; },
        "744e78bac63655f2");
    row(
        "flippedAcross", [](sim::PictureSettings &s) { s.hflip = true; }, "fc473959b6d2dda4");
    row(
        "binning1", [](sim::PictureSettings &s) { s.binning = 1; }, "6170cfd79140b047");
    row(
        "binning3Fractional",
        [&](sim::PictureSettings &s) {
            fractional(s);
            s.binning = 3;
        },
        "e0fa916dc9eb7ede");
    row(
        "binning4", [](sim::PictureSettings &s) { s.binning = 4; }, "fc89a6d068021fc6");
    row(
        "skipping", [](sim::PictureSettings &s) { s.skip = true; }, "1cc91d6f2f36326c");
    row(
        "skippingFractional",
        [&](sim::PictureSettings &s) {
            fractional(s);
            s.skip = true;
        },
        "f182d7084af44279");
    row(
        "mono", [](sim::PictureSettings &s) { s.mono = true; }, "7a6a12f692664232");
    row(
        "monoDefocusedFlipped",
        [](sim::PictureSettings &s) {
            s.mono = true;
            s.focus = -70;
            s.hflip = true;
        },
        "e4ce093b4f4841a0");
    // Only the last of the four level entries is changed, 30 to 210, and the other three keep
    // their defaults.
    row(
        "monoLevels",
        [](sim::PictureSettings &s) {
            s.mono = true;
            s.levelLow[3] = 30;
            s.levelHigh[3] = 210;
        },
        "7be13646afe4fead");
    row(
        "cooledLongExposure",
        [](sim::PictureSettings &s) {
            s.sensorCelsius = -10;
            s.exposureUs = 400000;
            s.gain = 0.5;
        },
        "b4b4fa8141742187");
    row(
        "warmSensorHighGain",
        [](sim::PictureSettings &s) {
            s.sensorCelsius = 45;
            s.gain = 12;
            s.exposureUs = 3000;
        },
        "d35ff9f4cc42b55");
    row(
        "darkField",
        [](sim::PictureSettings &s) {
            s.light = 0;
            s.exposureUs = 1000000;
            s.gain = 8;
        },
        "e7cdf05e75389c83");
    // A period at 100 Hz is 10000 us, so this exposure takes in 0.65 of one. The next row does the
    // same at 120 Hz, where 2500 us is 0.3 of a period of about 8333 us.
    row(
        "flicker100",
        [](sim::PictureSettings &s) {
            s.flickerHz = 100;
            s.exposureUs = 6500; // not whole light periods: bands
        },
        "dc6cda126498ee25");
    row(
        "flicker120Short",
        [](sim::PictureSettings &s) {
            s.flickerHz = 120;
            s.exposureUs = 2500;
            s.gain = 4;
        },
        "de2b3e999483a7c9");
    // The same settings as inFocus, yet another digest, because the name begins with "histogram"
    // and the full histogram is then added to it. Renaming this row or the two after it would drop
    // the histogram and make them fail.
    row(
        "histogram", [](sim::PictureSettings &) {}, "b982034d631511c7");
    row(
        "histogramHueDefocused",
        [](sim::PictureSettings &s) {
            s.hue = -40;
            s.focus = 70;
        },
        "3bad76fe303e4754");
    row(
        "histogramMonoFlipped",
        [](sim::PictureSettings &s) {
            s.mono = true;
            s.vflip = true;
        },
        "6168395546999a80");
    row(
        "networkSharpenedDenoised",
        [](sim::PictureSettings &s) {
            s.bgr = true;
            s.sharpen = 60;
            s.noise = 0.44;
        },
        "8531e0cf64ab7846");
    row(
        "bgrHueFlipped",
        [](sim::PictureSettings &s) {
            s.bgr = true;
            s.hue = 100;
            s.hflip = true;
        },
        "542fce7e86f95bd2");
    // Focus stays at 70 while allInFocus is set, so the row pins what the two give together, with
    // the noise at 0.
    row(
        "groundTruth",
        [](sim::PictureSettings &s) {
            s.focus = 70;
            s.noise = 0;
            s.allInFocus = true;
        },
        "47fef25776316c2c");
    row(
        "deepSceneInFocus",
        [](sim::PictureSettings &s) { s.scene = sim::kSceneDeep; },
        "cf8a22521b3aef6a");
    row(
        "deepSceneDefocused",
        [](sim::PictureSettings &s) {
            s.scene = sim::kSceneDeep;
            s.focus = 95;
        },
        "65474ed813e6e0ee");
    row(
        "deepSceneBreathingSkipping",
        [](sim::PictureSettings &s) {
            s.scene = sim::kSceneDeep;
            s.focus = -60;
            s.breathing = 0.0005;
            s.skip = true;
        },
        "608448caad826b4c");
    row(
        "deepSceneBinning1Hue",
        [](sim::PictureSettings &s) {
            s.scene = sim::kSceneDeep;
            s.binning = 1;
            s.focus = 30;
            s.hue = 25;
        },
        "ac3fe4cac3c8d538");
    row(
        "largeSpecimen",
        [](sim::PictureSettings &s) { s.scene = sim::kSceneLarge; },
        "227f85ab91ca2572");
    row(
        "largeSpecimenFractionalDefocused",
        [&](sim::PictureSettings &s) {
            fractional(s);
            s.scene = sim::kSceneLarge;
            s.focus = 70;
        },
        "ba3b8bbe64d74974");
    // Stage fractions of .5 and .25 can be held exactly in binary, unlike those of the fractional
    // rows, and here they meet skipping and defocus on the large scene.
    row(
        "largeSpecimenSkippingGrid",
        [](sim::PictureSettings &s) {
            s.scene = sim::kSceneLarge;
            s.stageX = 40000.5;
            s.stageY = -20000.25;
            s.skip = true;
            s.focus = -50;
        },
        "546156ce22071dc9");
}

namespace {

// The frame of the settings with its statistics, and what one-push white balance measures of it.
void addFrame(Digest &d, const sim::PictureSettings &s, bool wantHistogram)
{
    // At the base width of 650 a row has 1950 bytes of pixels and a stride of 1952, padded to a
    // multiple of 4.
    const size_t stride = sim::paddedStride(s.width);
    std::vector<uint8_t> frame(stride * static_cast<size_t>(s.height), 0);
    // The metering rectangle covers columns 100 to 399 and rows 50 to 249, well inside the 650 by
    // 366 frame. The measured values depend on it, so moving it changes the digests.
    sim::PictureStats stats;
    stats.meterX = 100;
    stats.meterY = 50;
    stats.meterW = 300;
    stats.meterH = 200;
    stats.wantHistogram = wantHistogram;
    sim::renderPicture(sim::sceneFor(s.scene), s, frame.data(), stride, &stats);
    // Only the pixels of a row are added, 1950 of its 1952 bytes, so the digest does not depend on
    // what is in the padding.
    for (int y = 0; y < s.height; ++y) {
        d.add(frame.data() + static_cast<size_t>(y) * stride, static_cast<size_t>(s.width) * 3);
    }
    // The statistics go in as raw bytes, so a difference in the last bit of a value counts, even
    // one too small to see when printed.
    d.add(stats.mean, sizeof(stats.mean));
    d.add(stats.rawMean, sizeof(stats.rawMean));
    d.add(&stats.luma, sizeof(stats.luma));
    d.add(stats.sampleHistogram, sizeof(stats.sampleHistogram));
    // The full histogram is added only when it was asked for; the sample histogram above is added
    // for every frame.
    if (stats.wantHistogram) {
        d.add(stats.histogram, sizeof(stats.histogram));
    }
    // A second object with another rectangle, columns 200 to 299 and rows 80 to 179, so nothing
    // from the drawn frame's statistics can stand in for what measurePicture works out itself.
    sim::PictureStats measured;
    measured.meterX = 200;
    measured.meterY = 80;
    measured.meterW = 100;
    measured.meterH = 100;
    sim::measurePicture(sim::sceneFor(s.scene), s, &measured);
    d.add(measured.rawMean, sizeof(measured.rawMean));
    d.add(measured.mean, sizeof(measured.mean));
}

// The common start of both digest tests, returned by value, so a row's change touches its own copy
// and never the next row. Changing a value here changes the digests of the rows that do not
// override it.
sim::PictureSettings baseSettings()
{
    sim::PictureSettings s;
    s.width = 650; // rows padded to 4 bytes, the last blur chunk short
    s.height = 366;
    // With binning 4, the largest a row asks for, the frame spans 2600 by 1464 sensor pixels and
    // still fits the 3840 by 2160 sensor.
    s.binning = 2;
    s.sensorWidth = 3840;
    s.sensorHeight = 2160;
    s.hotPixels = &hotPixels();
    // The seed is fixed so that a frame can be made again byte for byte; the still rows share it,
    // and two of their digests then differ through their settings or the histogram and not through
    // the seed.
    s.frameSeed = 11;
    return s;
}

} // namespace

void TstPictureBytes::stateKeepsItsBytes()
{
    QFETCH(Change, change);
    QFETCH(QByteArray, digest);
    sim::PictureSettings s = baseSettings();
    // Applied last, so that a row can override any base value, as the binning rows do.
    change(s);
    Digest d;
    addFrame(d, s, QByteArray(QTest::currentDataTag()).startsWith("histogram"));
    // The digests are compared as text, digit for digit. Some are shorter than sixteen digits and
    // must stay so: a zero put in front would fail the row.
    QCOMPARE(d.hex(), digest);
}

// A motion gives the whole state of frame n from n alone, for n from 0 to 5. It sets values and
// does not add to those of the frame before, since the test hands it fresh base settings each
// time.
void TstPictureBytes::movingStateKeepsItsBytes_data()
{
    QTest::addColumn<Motion>("motion");
    QTest::addColumn<QByteArray>("digest");
    const auto row = [](const char *name, const Motion &motion, const char *digest) {
        QTest::newRow(name) << motion << QByteArray(digest);
    };
    // Steps large enough that a few frames pass from sharp through every blur.
    row(
        "focusTurned",
        [](sim::PictureSettings &s, int n) { s.focus = -100 + 33.7 * n; },
        "fefe7f87f56bcb3f");
    // Focus runs through 95, 65.7, 36.4, 7.1, -22.2 and -51.5, crossing zero between the fourth
    // frame and the fifth.
    row(
        "focusTurnedMonoRoiBinning1",
        [](sim::PictureSettings &s, int n) {
            s.binning = 1;
            s.roiX = 406;
            s.roiY = 484;
            s.mono = true;
            s.focus = 95 - 29.3 * n;
        },
        "208a0ce0504f439e");
    // Only the stage moves, 7.5 a frame from 0 to 37.5, while the blur stays the same. This is the
    // case where work kept from the last frame could be reused at the wrong place.
    row(
        "stageMovingDefocused",
        [](sim::PictureSettings &s, int n) {
            s.stageX = 7.5 * n;
            s.focus = 70;
        },
        "70c5b102c8dcc6ae");
    row(
        "stageMovingDiagonallyDefocusedBinning1",
        [](sim::PictureSettings &s, int n) {
            s.binning = 1;
            s.stageX = 29.84 * n;
            s.stageY = 22.38 * n;
            s.focus = -85;
        },
        "e73217327e7a1f47");
    row(
        "stageMovingInFocus",
        [](sim::PictureSettings &s, int n) {
            s.stageX = 29.84 * n;
            s.stageY = 22.38 * n;
        },
        "6ce2e268ab99d609");
    // Focus steps through -140, -93, -46, 1, 48 and 95, so the fourth frame is almost sharp and
    // the blur grows again on the other side.
    row(
        "deepSceneRefocused",
        [](sim::PictureSettings &s, int n) {
            s.scene = sim::kSceneDeep;
            s.focus = -140 + 47.0 * n;
        },
        "add09bad8e822fbe");
    row(
        "deepSceneRefocusedBinning1Roi",
        [](sim::PictureSettings &s, int n) {
            s.scene = sim::kSceneDeep;
            s.binning = 1;
            s.roiX = 900;
            s.roiY = 500;
            s.focus = 120 - 41.0 * n;
        },
        "b8d004b7db585ac5");
    // Smaller steps than in the rows above, from -35.5 to 30.75, keep these frames near focus
    // while both flips and a hue turn are on.
    row(
        "deepSceneRefocusedFlippedHue",
        [](sim::PictureSettings &s, int n) {
            s.scene = sim::kSceneDeep;
            s.hflip = s.vflip = true;
            s.hue = -30;
            s.focus = -35.5 + 13.25 * n;
        },
        "4d863d95298719ab");
    // Stage and focus change together: x goes from -700 to -682.5 while focus falls from 60 to
    // -125.
    row(
        "deepSceneRefocusedMirroredEdges",
        [](sim::PictureSettings &s, int n) {
            s.scene = sim::kSceneDeep;
            s.stageX = -700 + 3.5 * n;
            s.stageY = 1650;
            s.focus = 60 - 37.0 * n;
        },
        "e70f12b16ce7228b");
    row(
        "largeSpecimenMoving",
        [](sim::PictureSettings &s, int n) {
            s.scene = sim::kSceneLarge;
            s.stageX = 29.84 * n;
            s.stageY = 22.38 * n;
        },
        "a62d86577ffeb903");
    // Both axes move by uneven fractions far from the origin, x from 250000 down to 249434.5 and y
    // from -7000 up to -6691.5.
    row(
        "largeSpecimenMovingDefocused",
        [](sim::PictureSettings &s, int n) {
            s.scene = sim::kSceneLarge;
            s.stageX = 250000 - 113.1 * n;
            s.stageY = -7000 + 61.7 * n;
            s.focus = 70;
        },
        "d62858163e19cb");
}

// Frames of a state that changes on every frame, made one after the other on one thread as a
// streaming camera makes them.
void TstPictureBytes::movingStateKeepsItsBytes()
{
    QFETCH(Motion, motion);
    QFETCH(QByteArray, digest);
    // One digest takes in all six frames, so a mismatch tells that some frame changed but not
    // which one.
    Digest d;
    for (int n = 0; n < 6; ++n) {
        sim::PictureSettings s = baseSettings();
        // Seeds 11 to 16, a new one for each frame, set before the motion so that a motion could
        // still override it.
        s.frameSeed = 11 + n;
        motion(s, n);
        addFrame(d, s, false);
    }
    QCOMPARE(d.hex(), digest);
}

namespace {

// Returns the whole buffer, padding included, and starts it from zero so that bytes the generator
// leaves alone compare equal. The luma pointer is written without a check and must not be null.
std::vector<uint8_t> render(const sim::PictureSettings &s, double *luma)
{
    const size_t stride = sim::paddedStride(s.width);
    std::vector<uint8_t> frame(stride * static_cast<size_t>(s.height), 0);
    sim::PictureStats stats;
    sim::renderPicture(sim::sceneFor(s.scene), s, frame.data(), stride, &stats);
    *luma = stats.luma;
    return frame;
}

} // namespace

// A thread keeps what its last frame saw while nothing moved; whatever changes, or changes back,
// its next frame is the frame a thread that made none before would make.
void TstPictureBytes::framesAfterOthersAsFresh()
{
    // Smaller than baseSettings, since each step is drawn four times. At a width of 322 a row has
    // 966 bytes of pixels in a stride of 968.
    sim::PictureSettings base;
    base.width = 322;
    base.height = 97;
    base.binning = 2;
    base.focus = 50;
    // Each step is laid over base and not over the step before it. Going from one to the next
    // therefore undoes one change and makes another, and the last step goes back to the plain
    // base.
    const std::vector<Change> steps = {
        [](sim::PictureSettings &) {},
        [](sim::PictureSettings &s) { s.frameSeed = 2; },
        [](sim::PictureSettings &s) { s.stageX = 1; },
        [](sim::PictureSettings &s) { s.stageY = 0.3; },
        [](sim::PictureSettings &s) { s.focus = 51; },
        [](sim::PictureSettings &s) { s.focus = 0; },
        [](sim::PictureSettings &s) { s.binning = 1; },
        [](sim::PictureSettings &s) { s.skip = true; },
        [](sim::PictureSettings &s) { s.vflip = true; },
        [](sim::PictureSettings &s) { s.hflip = true; },
        [](sim::PictureSettings &s) { s.roiX = 2; },
        [](sim::PictureSettings &s) { s.roiY = 4; },
        [](sim::PictureSettings &s) { s.height = 96; },
        [](sim::PictureSettings &s) { s.width = 320; },
        [](sim::PictureSettings &s) { s.allInFocus = true; },
        [](sim::PictureSettings &s) { s.hue = 30; },
        [](sim::PictureSettings &s) { s.scene = sim::kSceneLarge; },
        [](sim::PictureSettings &s) { s.scene = sim::kSceneDeep; },
        [](sim::PictureSettings &s) {
            // The scene has to be set again because the step starts from base. Coming after the
            // deep scene step, it differs from that one in breathing alone.
            s.scene = sim::kSceneDeep;
            s.breathing = 0.001;
        },
        [](sim::PictureSettings &) {},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        // The first pass draws the frame just after a change, when what the thread kept must be
        // dropped. The second draws the same settings again, when it can be reused.
        for (int again = 0; again < 2; ++again) {
            sim::PictureSettings s = base;
            steps[i](s);
            double keptLuma = 0, freshLuma = 0;
            const std::vector<uint8_t> kept = render(s, &keptLuma);
            std::vector<uint8_t> fresh;
            // A new thread has kept nothing from earlier frames. It is joined at once, so fresh
            // and freshLuma are complete before they are read and the captured references stay
            // valid.
            std::thread([&] { fresh = render(s, &freshLuma); }).join();
            QVERIFY2(kept == fresh, qPrintable(QStringLiteral("step %1").arg(i)));
            // QCOMPARE allows doubles a tiny relative difference; the bytes above have to match
            // exactly.
            QCOMPARE(keptLuma, freshLuma);
        }
    }
}

QTEST_GUILESS_MAIN(TstPictureBytes)
#include "tst_picturebytes.moc"
