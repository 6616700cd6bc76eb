// The camera base: what a camera without a kind answers, the parameters it stores per device and
// loads back within their ranges, the exposure-slider scale, the status-bar texts, the byte
// swap of padded frames and the camera's side of dark-frame capture.
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <vector>

#include "buildinfo.h"
#include "fakecamera.h"
#include "gkdfc.h"
#include "maploader.h"
#include "testsettings.h"

namespace {

// The 33 keys as they are stored, in the order of the parameter record.
const char *const kKeys[] = {
    "PreviewResolution",
    "SnapResolution",
    "AutoExposureEnable",
    "AutoExposureTarget",
    "ExposureComp",
    "ExposureTime",
    "ExposureAGain",
    "WhiteBalanceTemp",
    "WhiteBalanceTint",
    "AutoWhiteBalance",
    "WhiteBalanceR",
    "WhiteBalanceG",
    "WhiteBalanceB",
    "Sharpnesss",
    "Denoise",
    "Saturation",
    "Gamma",
    "Contrast",
    "Hue",
    "Brightness",
    "PowerFrequency",
    "BitDepth",
    "FrameSpeed",
    "HFlip",
    "VFlip",
    "MonochromeEnable",
    "BinSkip",
    "TecSwitch",
    "TargetTempture",
    "FanSpeedValue",
    "TriggerSwitch",
    "TriggerSource",
    "TriggerNumber",
};

// Writes under "group/key" through a QSettings of its own, which finds the camera's entries only
// because it uses the same organisation and application names. The object ends with the call, so
// the value is in the store before a test opens its camera.
void storeValue(const char *key, const QVariant &value)
{
    QSettings s(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                QString::fromLocal8Bit(get__APP_NAME()));
    s.setValue(QString(FakeCamera::kGroup) + "/" + key, value);
}

// Reads back from the same place as storeValue(). An absent key gives an invalid QVariant, which
// lets a test tell "never stored" from a stored zero.
QVariant storedValue(const char *key)
{
    QSettings s(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                QString::fromLocal8Bit(get__APP_NAME()));
    return s.value(QString(FakeCamera::kGroup) + "/" + key);
}

} // namespace

// Qt Test runs init() and cleanup() around every test and every data row, so each row gets a
// settings object of its own. The load tests depend on that: one row stores an ExposureTime of 5,
// and the next expects the default because the key is absent.
class TstGkCamera : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void baseCameraAnswers();
    void parametersRoundTrip();
    void loadLimits_data();
    void loadLimits();
    void failedOpenKeepsStoredParameters();
    void exposureSlider_data();
    void exposureSlider();
    void statusTexts();
    void bgr2rgbRows_data();
    void bgr2rgbRows();
    void bgr2rgbFlat();
    void darkFrameThroughCamera();

private:
    QScopedPointer<TemporarySettings> m_settings;
};

void TstGkCamera::init()
{
    // reset() takes the new object before it deletes an old one. As cleanup() has already emptied
    // the pointer, two of these objects are never alive together.
    m_settings.reset(new TemporarySettings);
}

void TstGkCamera::cleanup()
{
    m_settings.reset();
}

// The base class is used directly, without a device behind it, so openDevice() answers 1, where a
// successful open answers 0.
void TstGkCamera::baseCameraAnswers()
{
    GkCamera camera;
    QCOMPARE(camera.camType(), 5);
    QVERIFY(camera.displayName().isEmpty());
    QCOMPARE(camera.getTemp(), -999.0f);
    QCOMPARE(camera.openDevice(), 1);
    QVERIFY(!camera.loadParamsCfg());
    QCOMPARE(camera.getResolutionRatio(2), 1.0);
    QVERIFY(!camera.isProcessing());
    QCOMPARE(camera.m_fFps, 25.0f);
}

// One camera stores its values on closing, the raw keys are checked, then a second camera loads
// them on opening. The check in the middle catches a key that is misspelt alike in saving and
// loading, which the round trip alone would let pass.
void TstGkCamera::parametersRoundTrip()
{
    {
        FakeCamera camera;
        QCOMPARE(camera.openDevice(), 0);
        // Every entry gets a value of its own; an unsupported one is stored like the others.
        for (int i = 0; i < 33; ++i) {
            // Distinct values expose two entries that swap keys. entries() views the record as an
            // array in the order of kKeys, so entry 5 gets 1005 and belongs to "ExposureTime".
            entries(camera.m_curParam)[i].value = 1000 + i;
        }
        // These entries get values of their own. Hue would otherwise hold 1018 and the two
        // resolution indices 1000 and 1001, which loading would pull back into their ranges.
        camera.m_curParam.Hue.value = -170;
        camera.m_curParam.PreviewResolution.value = 2;
        camera.m_curParam.SnapResolution.value = 1;
        camera.m_curParam.Denoise.value = 7;
        camera.closeDevice();
    }
    QSettings s(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                QString::fromLocal8Bit(get__APP_NAME()));
    s.beginGroup(FakeCamera::kGroup);
    // The count rules out extra keys and the loop below rules out missing ones; together they fix
    // the exact set of names.
    QCOMPARE(s.childKeys().size(), 33);
    for (const char *key : kKeys) {
        QVERIFY2(s.contains(key), key);
    }
    // The last entry has index 32, hence 1000 + 32.
    QCOMPARE(s.value("TriggerNumber").toLongLong(), 1032LL);
    QCOMPARE(s.value("Denoise").toLongLong(), 7LL);
    s.endGroup();

    FakeCamera again;
    QCOMPARE(again.openDevice(), 0);
    for (int i = 0; i < 33; ++i) {
        // PreviewResolution, SnapResolution, Denoise and Hue, which were given other values above
        // and are compared one by one below.
        if (i == 0 || i == 1 || i == 14 || i == 18) {
            continue;
        }
        QCOMPARE(entries(again.m_curParam)[i].value, 1000LL + i);
    }
    QCOMPARE(again.m_curParam.Hue.value, -170LL);
    QCOMPARE(again.m_curParam.PreviewResolution.value, 2LL);
    QCOMPARE(again.m_curParam.SnapResolution.value, 1LL);
    QCOMPARE(again.m_curParam.Denoise.value, 7LL);
    // Ranges and support are the device's, never the store's.
    QCOMPARE(again.m_curParam.Hue.min, -180LL);
    // Denoise came back as 7 although the device does not support it: lack of support does not
    // keep a value from being stored or loaded.
    QVERIFY(!again.m_curParam.Denoise.supported);
}

// An invalid QVariant in the "stored" column means that nothing is written for that row.
void TstGkCamera::loadLimits_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<qlonglong>("loaded");

    QTest::addRow("hueAboveMax") << "Hue" << QVariant(500) << 180LL;
    QTest::addRow("hueBelowMin") << "Hue" << QVariant(-500) << -180LL;
    QTest::addRow("exposureBelowMin") << "ExposureTime" << QVariant(5) << 100LL;
    QTest::addRow("absentKeyGivesDefault") << "ExposureTime" << QVariant() << 10000LL;
    // Three resolutions: index 3 is one past the end.
    QTest::addRow("previewIndexOfCount") << "PreviewResolution" << QVariant(3) << 2LL;
    QTest::addRow("snapIndexOfCount") << "SnapResolution" << QVariant(3) << 2LL;
    QTest::addRow("negativeIndex") << "PreviewResolution" << QVariant(-1) << 0LL;
    QTest::addRow("textReadsAsZero") << "Hue" << QVariant("warm") << 0LL;
}

void TstGkCamera::loadLimits()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(qlonglong, loaded);

    const QByteArray name = key.toLatin1();
    if (stored.isValid()) {
        // This has to come before openDevice(), which is where the stored values are loaded.
        storeValue(name.constData(), stored);
    }
    FakeCamera camera;
    QCOMPARE(camera.openDevice(), 0);
    // The position in kKeys is also the index into the record. A key that is not in the list would
    // give 33, one past the last entry, so each row must use a name from kKeys.
    const int index = int(
        std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char *k) { return key == k; })
        - std::begin(kKeys));
    QCOMPARE(entries(camera.m_curParam)[index].value, loaded);
}

void TstGkCamera::failedOpenKeepsStoredParameters()
{
    storeValue("Hue", 42);
    FakeCamera camera;
    camera.m_bFailAfterLoad = true;
    QCOMPARE(camera.openDevice(), 1);
    // A value that differs from the stored 42, so that a close which stored it would show.
    camera.m_curParam.Hue.value = -9;
    // The coordinator closes a camera whose open failed; that close must not store its values.
    camera.closeDevice();
    QCOMPARE(storedValue("Hue").toLongLong(), 42LL);
    // ExposureTime was never written by the test, so its absence shows that the close did not add
    // other parameters either.
    QVERIFY(!storedValue("ExposureTime").isValid());

    // Once an open succeeds, closing stores again.
    camera.m_bFailAfterLoad = false;
    QCOMPARE(camera.openDevice(), 0);
    // The successful open loads again: the stored 42 replaces the -9 left in memory.
    QCOMPARE(camera.m_curParam.Hue.value, 42LL);
    camera.m_curParam.Hue.value = -9;
    camera.closeDevice();
    QCOMPARE(storedValue("Hue").toLongLong(), -9LL);
}

// Each row tests two separate conversions: "slider" to "sliderUs", and "us" to "usSlider". With a
// top position of 1000, a position s between the ends stands for s * s * s / 1000 microseconds.
void TstGkCamera::exposureSlider_data()
{
    QTest::addColumn<qlonglong>("minUs");
    QTest::addColumn<qlonglong>("maxUs");
    QTest::addColumn<int>("sliderMin");
    QTest::addColumn<int>("sliderMax");
    QTest::addColumn<int>("slider");
    QTest::addColumn<qlonglong>("sliderUs");
    QTest::addColumn<qlonglong>("us");
    QTest::addColumn<int>("usSlider");

    // cbrt(100 * 10^12) = 46415.9 -> 47; the ends map exactly, in between the cube.
    QTest::addRow("sliderAtMin") << 100LL << 1000000LL << 47 << 1000 << 47 << 100LL << 100LL << 47;
    // 500 cubed / 1000 = 125000. Back from 130000, the cube root of 130000 * 1000 is 506.6, cut to
    // 506.
    QTest::addRow("sliderMiddle") << 100LL << 1000000LL << 47 << 1000 << 500 << 125000LL << 130000LL
                                  << 506;
    QTest::addRow("sliderAtMax") << 100LL << 1000000LL << 47 << 1000 << 1000 << 1000000LL
                                 << 1000000LL << 1000;
    // 48 cubed / 1000 = 110.6, cut to 110. One microsecond lies below the minimum of 100 and gives
    // the lowest position, 47.
    QTest::addRow("timeBelowRange") << 100LL << 1000000LL << 47 << 1000 << 48 << 110LL << 1LL << 47;
    // 999 cubed / 1000 = 997002.999, cut and not rounded. Five seconds exceed the maximum and give
    // the top position.
    QTest::addRow("timeAboveRange")
        << 100LL << 1000000LL << 47 << 1000 << 999 << 997002LL << 5000000LL << 1000;
    // No whole millisecond at the top: one position, and no division by zero.
    QTest::addRow("maxBelowOneMs") << 10LL << 900LL << 1 << 1 << 1 << 10LL << 500LL << 1;
    // A setting the camera does not support keeps the range 0 to 0.
    QTest::addRow("zeroRange") << 0LL << 0LL << 1 << 1 << 1 << 0LL << 0LL << 1;
    // Position 7 lies outside 1 to 1 and still gives 0; a time of 3 above the empty range gives
    // the only position.
    QTest::addRow("zeroRangeOtherSlider") << 0LL << 0LL << 1 << 1 << 7 << 0LL << 3LL << 1;
}

void TstGkCamera::exposureSlider()
{
    QFETCH(qlonglong, minUs);
    QFETCH(qlonglong, maxUs);
    QFETCH(int, sliderMin);
    QFETCH(int, sliderMax);
    QFETCH(int, slider);
    QFETCH(qlonglong, sliderUs);
    QFETCH(qlonglong, us);
    QFETCH(int, usSlider);

    GkCamera camera;
    // -1 is no row's expected value, so an output that is never written fails the comparison.
    int sMin = -1;
    int sMax = -1;
    // Must come before the two conversions: they take no range and work from what this call leaves
    // in the camera.
    camera.getExpSliderRange(long(minUs), long(maxUs), &sMin, &sMax);
    QCOMPARE(sMin, sliderMin);
    QCOMPARE(sMax, sliderMax);
    QCOMPARE(camera.m_nSliderMin, sliderMin);
    QCOMPARE(camera.m_nSliderMax, sliderMax);
    QCOMPARE(qlonglong(camera.slider2Real(slider)), sliderUs);
    QCOMPARE(camera.real2Slider(long(us)), usSlider);
}

// The camera is not handed the table, yet its texts come from it, so the entries are inserted
// before any text is asked for.
void TstGkCamera::statusTexts()
{
    MapLoader table;
    table.insert("ids_framerate", "Frame Rate", false);
    // A translation that carries printf directives must come out as written.
    table.insert("ids_frame", "Frames %s%d", false);
    table.insert("ids_record", "Recording", false);
    table.insert("ids_stemp", "Temperature", false);
    table.insert("ids_ucelsius", QString::fromUtf8("°C"), false);

    FakeCamera camera;
    camera.m_fFps = 12.34f;
    // Above 2147483647, so a counter printed as a signed 32-bit number would come out negative.
    camera.m_nFrames = 4000000000u;
    QCOMPARE(camera.fpsInfo(), QString("Frame Rate: 12.3, Frames %s%d: 4000000000"));

    QVERIFY(camera.tempInfo().isEmpty());
    camera.m_fTemp = -12.3f;
    QCOMPARE(camera.tempInfo(), QString::fromUtf8("Temperature: -12.3 °C"));

    QVERIFY(camera.recordInfo().isEmpty());
    // A start 3723 seconds ago reads as 01:02:03. The pattern below also accepts 04, as a second
    // may pass before the text is made.
    camera.setRecordingShown(true, QTime::currentTime().addSecs(-(3600 + 2 * 60 + 3)));
    QVERIFY2(QRegularExpression("^Recording: 01:02:0[34]$").match(camera.recordInfo()).hasMatch(),
             qPrintable(camera.recordInfo()));
    camera.setRecordingShown(false, QTime());
}

void TstGkCamera::bgr2rgbRows_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    QTest::addRow("oddWidth1366") << 1366 << 3; // 4098 bytes of pixels in rows of 4100
    QTest::addRow("onePixelRows") << 1 << 4; // 3 bytes in rows of 4
    QTest::addRow("unpaddedWidth4") << 4 << 3;
    // Whole runs of 16 pixels and what is left of a row after them.
    QTest::addRow("oneRunOf16") << 16 << 2;
    // 21 = 16 + 5 pixels, and its 63 bytes lie in rows of 64.
    QTest::addRow("runOf16AndFive") << 21 << 3;
    // Every way a row can end within and after the runs of 16 pixels.
    for (int width = 1; width <= 64; ++width) {
        QTest::addRow("width%d", width) << width << 2;
    }
}

// Blue carries the column and green the row, so a pixel that is swapped wrongly or lands elsewhere
// shows. The column wraps at 256: pixel 300 holds 44, and the check applies the same cast.
void TstGkCamera::bgr2rgbRows()
{
    QFETCH(int, width);
    QFETCH(int, height);

    const int stride = GkCamera::frameStride(width);
    QCOMPARE(stride % 4, 0);
    std::vector<unsigned char> frame(size_t(stride) * size_t(height), 0xAA);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char *p = &frame[size_t(y) * stride + size_t(x) * 3];
            p[0] = static_cast<unsigned char>(x); // blue
            p[1] = static_cast<unsigned char>(y); // green
            p[2] = 200; // red
        }
    }
    GkCamera::bgr2rgb(frame.data(), width, height, stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char *p = &frame[size_t(y) * stride + size_t(x) * 3];
            if (p[0] != 200 || p[1] != static_cast<unsigned char>(y)
                || p[2] != static_cast<unsigned char>(x)) {
                QFAIL(qPrintable(QString("pixel %1,%2 out of step").arg(x).arg(y)));
            }
        }
        // The padding must still hold its 0xAA fill, which shows that the swap stopped at the last
        // pixel. Widths that are multiples of 4 have no padding and skip this loop.
        for (int i = width * 3; i < stride; ++i) {
            QCOMPARE(frame[size_t(y) * stride + i], static_cast<unsigned char>(0xAA));
        }
    }
}

// This overload takes a byte count and knows no rows, so it suits only data without padding.
void TstGkCamera::bgr2rgbFlat()
{
    unsigned char bytes[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // Two bytes are less than one group of three, so nothing may change.
    GkCamera::bgr2rgb(bytes, 2);
    QCOMPARE(bytes[0], static_cast<unsigned char>(1));
    GkCamera::bgr2rgb(bytes, 8); // two whole groups; the last two bytes make none
    const unsigned char swapped[] = { 3, 2, 1, 6, 5, 4, 7, 8 };
    QVERIFY(std::equal(std::begin(bytes), std::end(bytes), std::begin(swapped)));
}

// Two uniform frames are fed to the engine directly, and the camera must pass its progress on as a
// signal.
void TstGkCamera::darkFrameThroughCamera()
{
    FakeCamera camera;
    camera.m_nWidth = 5; // rows of 15 bytes padded to 16
    camera.m_nHeight = 3;
    QCOMPARE(camera.openDevice(), 0);
    QSignalSpy progress(&camera, qOverload<int, int>(&GkCamera::dfcCaptureCallback));

    QVERIFY(!camera.initDfc(2));
    QVERIFY(camera.m_pDfc);
    GkDfc *engine = camera.m_pDfc;
    std::vector<unsigned char> frame(GkCamera::frameBytes(5, 3), 0);
    // The fill covers the padding too, so the check of the dark frame below does not depend on how
    // its rows are laid out.
    std::fill(frame.begin(), frame.end(), 8);
    QVERIFY(!engine->dfcRender(frame.data()));
    std::fill(frame.begin(), frame.end(), 12);
    QVERIFY(!engine->dfcRender(frame.data()));
    QCOMPARE(progress.size(), 2);
    QCOMPARE(progress.at(0), (QList<QVariant> { 1, 2 }));
    // The last frame reports 0, 0 instead of 2, 2: this pair marks the end of the capture.
    QCOMPARE(progress.at(1), (QList<QVariant> { 0, 0 }));

    // The camera gave the engine a dark frame of its own; the engine keeps it after the capture.
    QVERIFY(engine->isDfcReady());
    const unsigned char *dark = engine->darkFrame();
    for (int i = 0; i < 5 * 3 * 3; ++i) {
        // The mean of the two frames: (8 + 12) / 2 = 10.
        QCOMPARE(dark[i], static_cast<unsigned char>(10));
    }
    // Another capture reuses the engine.
    QVERIFY(!camera.initDfc(1));
    QCOMPARE(camera.m_pDfc, engine);
    // Closes while the second capture still waits for its one frame.
    camera.closeDevice();
}

// The .moc include has to follow because the Q_OBJECT class is declared in a source file; without
// it the class's meta-object code would be missing at link time.
QTEST_MAIN(TstGkCamera)
#include "tst_gkcamera.moc"
