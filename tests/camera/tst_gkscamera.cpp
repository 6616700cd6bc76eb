// The UVC camera: the exposure steps and the two slider scales, the mains-frequency codes, every
// control handler per kind with its guard on the simulated cameras, the parameter rows in the
// order the device is asked, a closed camera, and the road of a frame (shown without a copy,
// frames queued before close, empty frames, the frame rate, a resolution change while recording).
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>
#include <thread>

#include "fakescmos.h"
#include "fakeview.h"
#include "gkhotplug.h"
#include "gklibloader.h"
#include "gkscamera.h"
#include "gkscmoscameralnx.h"
#include "gkscmoslnx.h"
#include "gkuvcsimbackend.h"
#include "gkviewhost.h"
#include "testsettings.h"
#include "uvcrequests.h"
#include "videofacts.h"

using namespace uvctest;

namespace {

// A live view that keeps where the pixels it was given lie.
class RecordingView : public FakeView
{
public:
    RecordingView()
        : FakeView(0)
    { }
    // Keeps the address only and copies no pixels, so a test can tell whether the camera passed on
    // the buffer it received or a duplicate of it.
    void present(void *data, int width, int height) override
    {
        ++shown;
        lastData = data;
        lastSize = QSize(width, height);
    }
    int shown = 0;
    // Meant for comparing addresses, not for reading: the image it points into may be gone as soon
    // as the frame has been handled.
    const void *lastData = nullptr;
    QSize lastSize;
};

// Stands in for the main window. It installs itself as the current host when built and takes
// itself out when destroyed, so one instance at a time covers one test. File names, the layer flag
// and the view come from here without a dialog or a window.
class TestHost : public GkViewHost
{
public:
    TestHost() { install(this); }
    // Leaves no host installed, whoever was installed last. A second host built before this one is
    // destroyed would therefore be taken out along with it.
    ~TestHost() override { install(nullptr); }
    QWidget *hostWindow() const override { return nullptr; }
    QString lastFolder() const override { return QString(); }
    void setLastFolder(QString const &) override { }
    // Answers at once where a real host would ask the user. One counter serves both types of file,
    // so names do not repeat within a host: a first snapshot is img1.png, and a recording after it
    // is rec2.mp4.
    QString getSaveFileName(bool video) override
    {
        return QString("%1/%2%3.%4")
            .arg(dir.path(), video ? "rec" : "img")
            .arg(++count)
            .arg(video ? "mp4" : "png");
    }
    bool withLayer() const override { return true; }
    GkView *currentView() const override { return &view; }

    // Removed with its contents when the host goes, so snapshots and recordings do not outlive the
    // test that made them.
    QTemporaryDir dir;
    int count = 0;
    // Mutable because currentView() is const but has to hand out a pointer through which the view
    // can be changed.
    mutable RecordingView view;
};

using Handler = std::function<void(GkSCamera &)>;

// Lets the data tables name a parameter as text and the tests reach the field through a pointer to
// member, in the current and the default set alike. The keys repeat the spelling of the fields,
// the three s of Sharpnesss too, and a row with a key not listed here cannot be checked.
const QMap<QString, stParam CameraParam::*> &paramsByName()
{
    static const QMap<QString, stParam CameraParam::*> params = {
        { "PreviewResolution", &CameraParam::PreviewResolution },
        { "SnapResolution", &CameraParam::SnapResolution },
        { "AutoExposureEnable", &CameraParam::AutoExposureEnable },
        { "AutoExposureTarget", &CameraParam::AutoExposureTarget },
        { "ExposureTime", &CameraParam::ExposureTime },
        { "ExposureAGain", &CameraParam::ExposureAGain },
        { "WhiteBalanceTemp", &CameraParam::WhiteBalanceTemp },
        { "AutoWhiteBalance", &CameraParam::AutoWhiteBalance },
        { "WhiteBalanceR", &CameraParam::WhiteBalanceR },
        { "WhiteBalanceB", &CameraParam::WhiteBalanceB },
        { "Sharpnesss", &CameraParam::Sharpnesss },
        { "Denoise", &CameraParam::Denoise },
        { "Saturation", &CameraParam::Saturation },
        { "Gamma", &CameraParam::Gamma },
        { "Contrast", &CameraParam::Contrast },
        { "Hue", &CameraParam::Hue },
        { "Brightness", &CameraParam::Brightness },
        { "PowerFrequency", &CameraParam::PowerFrequency },
        { "HFlip", &CameraParam::HFlip },
        { "VFlip", &CameraParam::VFlip },
        { "MonochromeEnable", &CameraParam::MonochromeEnable },
    };
    return params;
}

// Flattens a parameter to text so that one comparison covers its four fields and a failure prints
// them together. The order is value, minimum, maximum, support: 4600 in the range 2800 to 6500
// reads "4600 2800 6500 yes".
QString entry(const stParam &p)
{
    return QString("%1 %2 %3 %4")
        .arg(p.value)
        .arg(p.min)
        .arg(p.max)
        .arg(p.supported ? "yes" : "no");
}

// Turns the recorded sendEvent emissions into "event:value" strings in the order sent, so that
// order and number are compared along with the content. An exposure time of 1000 reported as event
// 6 becomes "6:1000".
QStringList events(const QSignalSpy &spy)
{
    QStringList list;
    for (const QList<QVariant> &e : spy) {
        list << QString("%1:%2").arg(e.at(0).value<eEvent>()).arg(e.at(1).toInt());
    }
    return list;
}

// powExpTime overwrites its argument with the result. The wrapper works on its own copy and
// returns it, so the calls can stand inside a comparison: step 3 gives 977.
long long timeOfStep(long long n)
{
    powExpTime(n);
    return n;
}

// The way back, also in place: a time between two steps reads as the lower one, so 1000 gives step
// 3.
long long stepOfTime(long long t)
{
    logExpTime(t);
    return t;
}

// Puts a manager of device objects without devices in place of the real one for a scope.
struct ManagerSwap
{
    // Takes no ownership: the manager passed in has to outlive the swap. Declared after the
    // manager, the swap is destroyed first and the static pointer is restored while both managers
    // still exist.
    explicit ManagerSwap(GKSCMOSCAMERA *manager)
        : saved(GkSCameraF::m_pSCam)
    {
        GkSCameraF::m_pSCam = manager;
    }
    // The restore matters for cleanup(), which deletes whatever the static pointer holds. Left in
    // place, a manager on the test's stack would be deleted there and the one made by init() would
    // leak.
    ~ManagerSwap() { GkSCameraF::m_pSCam = saved; }
    GKSCMOSCAMERA *saved;
};

// One flat colour per level, so frames of different levels differ. Level 100 gives red 100, green
// 50, blue 155; the level has to stay within 0 to 255 for the colour to be valid.
QImage filledImage(int width, int height, int level)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(level, level / 2, 255 - level));
    return image;
}

} // namespace

// Qt Test calls init() and cleanup() around every data row, not just around every function, so
// each row starts with new settings, a new host, a new simulated backend and a new device manager.
// Nothing a row stores or opens carries over to the next.
class TstGkSCamera : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exposureSteps_data();
    void exposureSteps();
    void exposureSlider_data();
    void exposureSlider();
    void powerCodes();

    void openAndClose();
    void openFailures();
    void handlersPerKind_data();
    void handlersPerKind();
    void parameterRows_data();
    void parameterRows();
    void deviceAskedInOrder_data();
    void deviceAskedInOrder();
    void storedValuesWrittenAtOpen();
    void closedCameraIgnoresEverything();

    void frameShownWithoutCopy();
    void emptyFramesDropped();
    void framesQueuedBeforeCloseDoNothing();
    void frameRateWithoutElapsedTime();
    void resolutionChangeWhileRecording();

private:
    // Opens the built-in device under key as the coordinator would.
    GkSCamera *openCamera(const QString &key);

    // Belongs to the test object and not to a single test, so what it loads stays available until
    // the last test has run.
    GKLibLoader m_loader;
    QScopedPointer<TemporarySettings> m_settings;
    QScopedPointer<TestHost> m_host;
    // Owned by the fixture through a plain pointer, because it has to be deleted at a fixed place
    // in cleanup(): after the manager, and after it is no longer the installed backend.
    GkUvcSimBackend *m_sim = nullptr;
    // Holds the camera opened by a test so that cleanup() can destroy it even when a failed check
    // has left the test function early.
    QScopedPointer<GkSCamera> m_camera;
};

void TstGkSCamera::initTestCase()
{
    // When this fails, Qt Test runs none of the test functions, so a missing library shows up once
    // here and not as a failure in every row.
    QVERIFY(m_loader.initLoader(GK_APP_OUTPUT_DIR));
    qRegisterMetaType<QVector<QString>>();
}

// The order is part of the setup: settings and host stand before any camera can be built, and the
// backend is installed before the manager is created, so the manager exists only while a simulated
// backend is in place.
void TstGkSCamera::init()
{
    m_settings.reset(new TemporarySettings);
    m_host.reset(new TestHost);
    m_sim = new GkUvcSimBackend;
    // No frames unless a test steps them: the settings the camera reads stay as they are.
    m_sim->setStepMode(true);
    GkUvcBackend::install(m_sim);
    GkSCameraF::m_pSCam = new GKSCMOSCAMERALNX;
}

// Undoes init() from the top down: first the camera, which uses the manager's devices, then the
// manager, then the backend below it. Qt Test also runs this after a failed check, so it has to
// cope with a test that stopped halfway.
void TstGkSCamera::cleanup()
{
    m_camera.reset();
    delete GkSCameraF::m_pSCam;
    // Cleared so that nothing can reach the deleted manager through the static pointer before the
    // next init().
    GkSCameraF::m_pSCam = nullptr;
    // Taken out before it is deleted, so the installed pointer at no time refers to a destroyed
    // backend.
    GkUvcBackend::install(nullptr);
    delete m_sim;
    m_sim = nullptr;
    // Has to be empty before the next init(). Otherwise the new host would be built first and the
    // old one destroyed after it, and that destructor would leave no host installed.
    m_host.reset();
    m_settings.reset();
}

// Returns null both when no device matches and when the device does not start, so callers check
// the result before using it. The camera stays owned by the fixture, and calling this again
// destroys the one opened before.
GkSCamera *TstGkSCamera::openCamera(const QString &key)
{
    for (const tagGKSCMOSDev &d : GkSCameraF::m_pSCam->enumSCMOSDevice()) {
        // The device id carries the key without its fifth character. A key of the shape 1234:5678
        // is matched by an id that ends in 12345678, whatever stands in front of it.
        if (d.id.endsWith(key.left(4) + key.mid(5))) {
            m_camera.reset(new GkSCamera(d));
            if (m_camera->openDevice() != 0) {
                return nullptr;
            }
            // Drops the requests made by the open itself, so a test sees just what its own calls
            // cause.
            m_sim->clearLog();
            return m_camera.data();
        }
    }
    return nullptr;
}

void TstGkSCamera::exposureSteps_data()
{
    QTest::addColumn<int>("step");
    // Twenty-four is close to the edge of 32 bits: 122 doubled that many times is about 2047
    // million, while the largest signed 32-bit number is 2147483647. One more doubling would pass
    // it.
    for (int n = 1; n <= 24; ++n) {
        QTest::addRow("step%d", n) << n;
    }
    // Has its own row because it has no lower step to compare with. The same row also carries the
    // checks on fixed numbers, which then run once and not for every step.
    QTest::addRow("step0") << 0;
}

void TstGkSCamera::exposureSteps()
{
    QFETCH(int, step);
    // A step's time falls just short of its power of two, and still reads as that step; a time
    // one below it is the step before.
    QCOMPARE(stepOfTime(timeOfStep(step)), static_cast<long long>(step));
    if (step > 0) {
        // Pins the exact edge between steps. For step 3 the time is 977, so 976 has to read as
        // step 2; an edge off by one would move a slider by a whole position.
        QCOMPARE(stepOfTime(timeOfStep(step) - 1), step - 1LL);
    }
    if (step == 0) {
        QCOMPARE(timeOfStep(0), 122LL);
        // Each step doubles the time. 977 is not 8 times the rounded 122, which would be 976, so
        // rounding comes after the doubling and not before.
        QCOMPARE(timeOfStep(3), 977LL);
        QCOMPARE(stepOfTime(976), 2LL);
        QCOMPARE(stepOfTime(977), 3LL);
        QCOMPARE(stepOfTime(978), 3LL);
        // Well short of twice 977, so it still belongs to step 3: a time is not rounded to the
        // nearest step above it.
        QCOMPARE(stepOfTime(1000), 3LL);
        // No time has no logarithm.
        QCOMPARE(stepOfTime(0), 0LL);
        // Negative times take the same way out as zero and end at step 0.
        QCOMPARE(stepOfTime(-5), 0LL);
    }
}

// Kind 2 has a slider that moves in doublings of the time, kinds 3 and 4 one that moves in single
// units. The rows also cover ranges whose minimum lies above the maximum and an empty range, where
// one usable position has to remain.
void TstGkSCamera::exposureSlider_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<long>("min");
    QTest::addColumn<long>("max");
    // The lowest position is 1 in every row and is checked in the test itself, so only the upper
    // end is listed.
    QTest::addColumn<int>("sliderMax");
    QTest::addColumn<QList<long>>("times"); // the time at each slider position from 1
    QTest::addColumn<QList<long>>("real"); // times and the positions they are shown at
    QTest::addColumn<QList<int>>("positions");
    // Every step of the range has its own position, the top one too.
    QTest::addRow("kind2steps0to3")
        << 2 << 122L << 977L << 4 << QList<long> { 122, 244, 488, 977 }
        << QList<long> { 122, 976, 977, 978 } << QList<int> { 1, 3, 4, 4 };
    // An inverted range shrinks to one position, and that position stands for the given minimum,
    // 977, not for the smaller number.
    QTest::addRow("kind2inverted")
        << 2 << 977L << 122L << 1 << QList<long> { 977 } << QList<long> { 977 } << QList<int> { 1 };
    // A range of zero still gives position 1, but the slider reads back as 122, the time of step
    // 0, because on this scale no position can stand for a time of 0.
    QTest::addRow("kind2zero") << 2 << 0L << 0L << 1 << QList<long> { 122 } << QList<long> { 0 }
                               << QList<int> { 1 };
    // With a minimum of 1, position and time are the same number: 16 sits at 16 and the top, 999,
    // at 999.
    QTest::addRow("kind3linear") << 3 << 1L << 999L << 999 << QList<long> { 1, 2, 3 }
                                 << QList<long> { 1, 16, 999 } << QList<int> { 1, 16, 999 };
    // Shows that linear positions count from the minimum: here position 1 stands for 999.
    QTest::addRow("kind3inverted")
        << 3 << 999L << 1L << 1 << QList<long> { 999 } << QList<long> { 999 } << QList<int> { 1 };
    QTest::addRow("kind4linear") << 4 << 1L << 1000L << 1000 << QList<long> { 1, 2, 3 }
                                 << QList<long> { 20, 1000 } << QList<int> { 20, 1000 };
}

// The two conversions take no range of their own; their expected results depend on the one passed
// to getExpSliderRange, so that call comes first. Each direction is checked separately, since
// several times can share a position.
void TstGkSCamera::exposureSlider()
{
    QFETCH(int, kind);
    QFETCH(long, min);
    QFETCH(long, max);
    QFETCH(int, sliderMax);
    QFETCH(QList<long>, times);
    QFETCH(QList<long>, real);
    QFETCH(QList<int>, positions);
    FakeSCMOSManager fakes(kind);
    ManagerSwap swap(&fakes);
    // Declared after the swap and the fakes, so it is destroyed before them and its device does
    // not outlive the manager that made it.
    GkSCamera camera({ "0x1", "Fake" });
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.camType(), kind);
    // Neither output is expected to be -1, so a call that leaves one of them unwritten fails the
    // comparison.
    int low = -1;
    int high = -1;
    camera.getExpSliderRange(min, max, &low, &high);
    QCOMPARE(low, 1);
    QCOMPARE(high, sliderMax);
    for (int i = 0; i < times.size(); ++i) {
        QCOMPARE(camera.slider2Real(1 + i), times.at(i));
    }
    for (int i = 0; i < real.size(); ++i) {
        QCOMPARE(camera.real2Slider(real.at(i)), positions.at(i));
    }
}

void TstGkSCamera::powerCodes()
{
    // The power panel: 1 AC 50 Hz, 0 AC 60 Hz, 2 DC; the device layer: 0 50 Hz, 1 60 Hz, 2 DC.
    QCOMPARE(GkSCamera::powerToDevice(1), int(POWER_50HZ));
    QCOMPARE(GkSCamera::powerToDevice(0), int(POWER_60HZ));
    QCOMPARE(GkSCamera::powerToDevice(2), int(POWER_DC));
    // A code the panel does not have gives -1, which is none of the device codes; the powerUnknown
    // row further down relies on nothing being written for it.
    QCOMPARE(GkSCamera::powerToDevice(3), -1);
    // Guards against one of the two tables being changed alone: 1 goes to 50 Hz and has to come
    // back as 1, although the device layer numbers 50 and 60 Hz the other way round.
    for (int code = 0; code < 3; ++code) {
        QCOMPARE(GkSCamera::powerFromDevice(GkSCamera::powerToDevice(code)), code);
    }
}

void TstGkSCamera::openAndClose()
{
    GkSCamera *camera = openCamera(kStandardKey);
    QVERIFY(camera);
    QCOMPARE(camera->camType(), 2);
    QCOMPARE(QSize(camera->frameWidth(), camera->frameHeight()), QSize(1280, 720));
    // The order counts, because the preview resolution is an index into this list: index 0 is the
    // 1280 by 720 the camera opens with, and index 1 is used later for the change to 640 by 480.
    QCOMPARE(camera->m_resList, (QList<QSize> { { 1280, 720 }, { 640, 480 } }));
    QVERIFY(camera->isWBSupp());
    QVERIFY(camera->displayName().endsWith("[Simulated UVC Camera]"));
    // One start for the whole open: writing the stored parameters must not restart the stream.
    QCOMPARE(m_sim->streamStarts(kStandardKey), 1);

    // Stored as they are: the device is not read back.
    camera->onBriValueChanged(20);
    // Cleared after the brightness was written, so the lines looked at below come from closing
    // alone.
    m_sim->clearLog();
    camera->closeDevice();
    QVERIFY(!camera->m_pDevice);
    // The kind is still known without a device object, so code that asks for it after closing gets
    // the same answer.
    QCOMPARE(camera->camType(), 2);
    for (const QString &line : requestLines(*m_sim, kStandardKey)) {
        QVERIFY2(!line.startsWith("cur") && !line.startsWith("min"), qPrintable(line));
    }
    // A plain camera object reads the stored set by device name. Its brightness starts at 0, so
    // the 20 found afterwards can only have come from the settings.
    GkCamera probe;
    CameraParam read;
    read.Brightness = { 0, -64, 64, true };
    probe.loadParams("Simulated UVC Camera", &read);
    QCOMPARE(read.Brightness.value, 20LL);
}

void TstGkSCamera::openFailures()
{
    // No device of the id: its device object has nothing to start.
    GkSCamera missing({ "0x11400000c456367", "Gone" });
    QCOMPARE(missing.openDevice(), 1);
    // The kind answers 2 even though no device was found, so callers get a usable value after a
    // failed open.
    QCOMPARE(missing.camType(), 2);
    missing.closeDevice();
    QVERIFY(!missing.m_pDevice);

    // A device that does not start stays until the camera is closed, and stores nothing.
    m_sim->failOnce(GkUvcSimBackend::CallStreamOn, EIO);
    GkSCamera failing(GkSCameraF::m_pSCam->enumSCMOSDevice().first());
    QCOMPARE(failing.openDevice(), 1);
    // A failed start does not tear the device object down. The caller still has to close the
    // camera, which is what clears the pointer.
    QVERIFY(failing.m_pDevice);
    failing.closeDevice();
    QVERIFY(!failing.m_pDevice);
    GkCamera probe;
    CameraParam read;
    // The value -1 is a marker that the minimum of -1 admits. If closing had stored a gamma after
    // all, it would replace the marker.
    read.Gamma = { -1, -1, 1000, true };
    probe.loadParams("Simulated UVC Camera", &read);
    QCOMPARE(read.Gamma.value, -1LL);
}

// Each row is one call of a handler on one device and lists all that may follow: the requests in
// exact order, the one parameter stored, and the events sent. An empty list is an expectation too:
// a handler the device has no control for must stay silent.
void TstGkSCamera::handlersPerKind_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("stored"); // "Name value", or empty when nothing is stored
    QTest::addColumn<QStringList>("sent");

    struct Row
    {
        const char *handler;
        QStringList requests;
        QString stored;
        QStringList sent;
    };
    // Prefixes the row name with the kind, because the same handler appears under several kinds
    // and the names have to tell them apart.
    const auto rows = [](const QString &key, const char *kind, const QVector<Row> &list) {
        for (const Row &r : list) {
            QTest::addRow("%s:%s", kind, r.handler)
                << key << QString(r.handler) << r.requests << r.stored << r.sent;
        }
    };
    // Reading a control means three requests in this order. Kept apart because the temperature is
    // read wherever the automatic balance is switched off.
    const QStringList wbtemp = { "min pu.wbtemp", "max pu.wbtemp", "cur pu.wbtemp" };

    // A time of 1000 is step 3, and the device gets 8, two to the third. A group's defaults end
    // with event 32, whose value names the group: 1 exposure, 2 balance, 3 colour, 4 the rest. In
    // the powerUnknown row the stored 1 is the value already held, so it stands for no change.
    // Target and grey show that a value can be stored without any request.
    rows(
        kStandardKey,
        "kind2",
        {
            { "exposureTime1000", { "set ct.exposure 8" }, "ExposureTime 1000", { "6:1000" } },
            { "gain5", { "set pu.gain 5" }, "ExposureAGain 5", { "7:5" } },
            { "target100", {}, "AutoExposureTarget 100", { "4:100" } },
            // Switched off, the time and gain the device holds are read and written back as
            // the values in force (the standard camera's time on its own step).
            { "autoExposureOff",
              { "set ct.aemode 1",
                "min ct.exposure",
                "max ct.exposure",
                "cur ct.exposure",
                "min pu.gain",
                "max pu.gain",
                "cur pu.gain",
                "set ct.exposure 128",
                "set pu.gain 0" },
              "AutoExposureEnable 0",
              { "6:15632", "7:0" } },
            { "autoWbOff",
              QStringList { "set pu.awb 0" } + wbtemp + QStringList { "set pu.wbtemp 4600" },
              "AutoWhiteBalance 0",
              { "12:0" } },
            { "autoWbOn", { "set pu.awb 1" }, "AutoWhiteBalance 1", { "12:1" } },
            { "temperature5000", { "set pu.wbtemp 5000" }, "WhiteBalanceTemp 5000", { "15:5000" } },
            { "red30", {}, "", {} },
            { "blue31", {}, "", {} },
            { "wbModeManual", {}, "", { "13:0" } },
            { "hue10", { "set pu.hue 10" }, "Hue 10", { "19:10" } },
            { "saturation9", { "set pu.saturation 9" }, "Saturation 9", { "20:9" } },
            { "brightness11", { "set pu.brightness 11" }, "Brightness 11", { "23:11" } },
            { "contrast7", { "set pu.contrast 7" }, "Contrast 7", { "22:7" } },
            { "gamma150", { "set pu.gamma 150" }, "Gamma 150", { "21:150" } },
            // The standard device takes the UVC power-line values: 2 60 Hz, 1 50 Hz, 0 off.
            { "ac60", { "set pu.power 2" }, "PowerFrequency 0", {} },
            { "ac50", { "set pu.power 1" }, "PowerFrequency 1", {} },
            { "dc", { "set pu.power 0" }, "PowerFrequency 2", {} },
            { "powerUnknown", {}, "PowerFrequency 1", {} },
            { "grey", {}, "MonochromeEnable 1", {} },
            { "vflip", {}, "", {} },
            { "hflip", {}, "", {} },
            { "sharpness4", {}, "", {} },
            { "denoise2", {}, "", {} },
            { "exposureDefaults", {}, "", { "3:0", "10:15632", "9:0", "4:0", "32:1" } },
            { "wbDefaults", {}, "", { "15:4600", "12:1", "32:2" } },
            { "colourDefaults",
              { "set pu.hue 0",
                "set pu.brightness 0",
                "set pu.saturation 64",
                "set pu.contrast 32",
                "set pu.gamma 100" },
              "",
              { "19:0", "23:0", "20:64", "22:32", "21:100", "32:3" } },
            { "miscDefaults", {}, "", { "32:4" } },
        });
    // This kind goes through registers for most values. Each helper returns the full request
    // sequence of one access, so the lists are joined in the order the accesses have to happen.
    // The balance gains go out blue first, 20, then red, 18. Temperature stays on the standard
    // control, as the autoWbOff row shows, while hue is stored and reported without reaching the
    // device.
    rows(kRegisterKey,
         "kind3",
         {
             { "exposureTime1000", registerWrite(12, 1000), "ExposureTime 1000", { "6:1000" } },
             { "gain5", registerWrite(14, 5), "ExposureAGain 5", { "7:5" } },
             { "target12", registerWrite(68, 12), "AutoExposureTarget 12", { "4:12" } },
             { "autoExposureOff",
               registerWrite(7, 0) + registerRead(12) + registerRead(14) + registerWrite(12, 16)
                   + registerWrite(14, 0),
               "AutoExposureEnable 0",
               { "6:16", "7:0" } },
             { "autoWbOff",
               registerWrite(8, 0) + wbtemp + QStringList { "set pu.wbtemp 5200" },
               "AutoWhiteBalance 0",
               { "12:0" } },
             { "red30", registerWrite(69, 30), "WhiteBalanceR 30", { "16:30" } },
             { "blue31", registerWrite(71, 31), "WhiteBalanceB 31", { "18:31" } },
             // Manual again: the gains as they were left go back to the device.
             { "wbModeManual",
               registerWrite(8, 0) + registerWrite(71, 20) + registerWrite(69, 18),
               "",
               { "13:0" } },
             // The mode is stored: it is written back at the next open.
             { "wbModeAuto", registerWrite(8, 1), "AutoWhiteBalance 1", { "13:1" } },
             { "hue10", {}, "Hue 10", { "19:10" } },
             { "saturation9", registerWrite(66, 9), "Saturation 9", { "20:9" } },
             { "ac50", registerWrite(6, 0), "PowerFrequency 1", {} },
             { "ac60", registerWrite(6, 1), "PowerFrequency 0", {} },
             { "grey", registerWrite(1, 1), "MonochromeEnable 1", {} },
             { "vflip", registerWrite(4, 1), "VFlip 1", {} },
             { "hflip", registerWrite(3, 1), "HFlip 1", {} },
             { "sharpness4", registerWrite(65, 4), "Sharpnesss 4", { "29:4" } },
             { "denoise2", registerWrite(73, 2), "Denoise 2", { "30:2" } },
             { "wbDefaults",
               registerWrite(71, 20) + registerWrite(69, 18),
               "",
               { "18:20", "16:18", "15:5200", "12:1", "32:2" } },
             { "miscDefaults", {}, "", { "30:5", "29:3", "32:4" } },
         });
    // The exposure time of this kind travels through the brightness control, so 40 is written
    // there unconverted. Rows that match another kind's result are left out; those listed are
    // where this kind differs or has to stay silent.
    rows(kCameraBKey,
         "kind4",
         {
             { "exposureTime40", { "set pu.brightness 40" }, "ExposureTime 40", { "6:40" } },
             // No colour gains, flips or sharpness: nothing is stored or reported for them.
             { "red30", {}, "", {} },
             // The balance is the standard automatic one.
             { "autoWbOn", { "set pu.awb 1" }, "AutoWhiteBalance 1", { "12:1" } },
             // The register access puts the gamma it found back.
             { "dc",
               QStringList { "min pu.gamma", "max pu.gamma", "cur pu.gamma" } + registerWrite(6, 2)
                   + QStringList { "set pu.gamma 100" },
               "PowerFrequency 2",
               {} },
             { "vflip", {}, "", {} },
             { "grey", {}, "MonochromeEnable 1", {} },
             { "sharpness4", {}, "", {} },
         });
    // Without a temperature control nothing takes over: the automatic balance stays reported on.
    rows("noTemp",
         "kind2",
         { { "autoWbOff",
             QStringList { "set pu.awb 0" } + wbtemp,
             "AutoWhiteBalance 1",
             { "12:1" } } });
}

void TstGkSCamera::handlersPerKind()
{
    QFETCH(QString, key);
    QFETCH(QString, handler);
    QFETCH(QStringList, requests);
    QFETCH(QString, stored);
    QFETCH(QStringList, sent);

    // Maps the names used in the data table to calls. It is static because nothing in it depends
    // on the row, so it is built once for the whole table.
    static const QMap<QString, Handler> handlers = {
        { "exposureTime1000", [](GkSCamera &c) { c.onExpTimeValueChanged(1000); } },
        { "exposureTime40", [](GkSCamera &c) { c.onExpTimeValueChanged(40); } },
        { "gain5", [](GkSCamera &c) { c.onExpGainValueChanged(5); } },
        { "target100", [](GkSCamera &c) { c.onExpTgtValueChanged(100); } },
        { "target12", [](GkSCamera &c) { c.onExpTgtValueChanged(12); } },
        { "autoExposureOff", [](GkSCamera &c) { c.onAutoExpStateChanged(Qt::Unchecked); } },
        { "autoWbOff", [](GkSCamera &c) { c.onAWBStateChanged(Qt::Unchecked); } },
        { "autoWbOn", [](GkSCamera &c) { c.onAWBStateChanged(Qt::Checked); } },
        { "temperature5000", [](GkSCamera &c) { c.onWBTempValueChanged(5000); } },
        { "red30", [](GkSCamera &c) { c.onWBRValueChanged(30); } },
        { "blue31", [](GkSCamera &c) { c.onWBBValueChanged(31); } },
        { "wbModeManual", [](GkSCamera &c) { c.onWBMode(0); } },
        { "wbModeAuto", [](GkSCamera &c) { c.onWBMode(1); } },
        { "hue10", [](GkSCamera &c) { c.onHueValueChanged(10); } },
        { "saturation9", [](GkSCamera &c) { c.onSatValueChanged(9); } },
        { "brightness11", [](GkSCamera &c) { c.onBriValueChanged(11); } },
        { "contrast7", [](GkSCamera &c) { c.onContrastValueChanged(7); } },
        { "gamma150", [](GkSCamera &c) { c.onGammaValueChanged(150); } },
        { "ac60", [](GkSCamera &c) { c.onLightFrequencyClicked(0, true); } },
        { "ac50", [](GkSCamera &c) { c.onLightFrequencyClicked(1, true); } },
        { "dc", [](GkSCamera &c) { c.onLightFrequencyClicked(2, true); } },
        { "powerUnknown", [](GkSCamera &c) { c.onLightFrequencyClicked(5, true); } },
        { "grey", [](GkSCamera &c) { c.onColorModeClicked(1, false); } },
        { "vflip", [](GkSCamera &c) { c.onVFlipClicked(true); } },
        { "hflip", [](GkSCamera &c) { c.onHFlipClicked(true); } },
        { "sharpness4", [](GkSCamera &c) { c.onSharpnessValueChanged(4); } },
        { "denoise2", [](GkSCamera &c) { c.onDenoiseValueChanged(2); } },
        { "exposureDefaults", [](GkSCamera &c) { c.onExpDftClicked(true); } },
        { "wbDefaults", [](GkSCamera &c) { c.onWBDftClicked(true); } },
        { "colourDefaults", [](GkSCamera &c) { c.onColorDftClicked(true); } },
        { "miscDefaults", [](GkSCamera &c) { c.onMiscDftClicked(); } },
    };
    // An unknown name would yield an empty function object, and calling that throws. The check
    // turns a misspelt row into a readable failure.
    QVERIFY2(handlers.contains(handler), qPrintable(handler));

    // Builds a fourth device from the first built-in one with its own identity, so that the two
    // differ in the missing control and not in anything else that shapes the requests.
    if (key == "noTemp") {
        GkUvcSimBackend::DeviceDef def = GkUvcSimBackend::builtInDevices().first();
        def.key = key;
        def.vendorId = 0x0ac8;
        def.productId = 0x3370;
        def.portPath = "4";
        // Counts from the end of the built-in list, so it depends on the order of the controls
        // there: if that order changes, another control is removed and the row no longer tests
        // what it says.
        def.controls.removeAt(def.controls.size() - 2); // the colour temperature
        m_sim->addDevice(def);
        // Waits until the manager lists the new device next to the three built-in ones; opening
        // earlier could find no match.
        QTRY_COMPARE_WITH_TIMEOUT(GkSCameraF::m_pSCam->enumSCMOSDevice().size(), 4, 30000);
    }
    // The added device has a key without numbers in it, so its id is spelled from the vendor and
    // product set above. The others follow the rule in openCamera().
    const QString id = key == "noTemp" ? "0ac83370" : key.left(4) + key.mid(5);
    GkSCamera *camera = nullptr;
    for (const tagGKSCMOSDev &d : GkSCameraF::m_pSCam->enumSCMOSDevice()) {
        if (d.id.endsWith(id)) {
            m_camera.reset(new GkSCamera(d));
            QCOMPARE(m_camera->openDevice(), 0);
            camera = m_camera.data();
        }
    }
    QVERIFY(camera);
    // A copy taken after the open, which itself fills and writes the parameters. Comparing with it
    // shows what the handler alone changed.
    const CameraParam before = camera->m_curParam;
    QSignalSpy spy(camera, &GkCamera::sendEvent);
    // Together with the spy set up just before, this keeps the requests and events of the open out
    // of the comparison.
    m_sim->clearLog();

    handlers.value(handler)(*camera);
    QCOMPARE(requestLines(*m_sim, key), requests);
    QCOMPARE(events(spy), sent);
    // Only the one value is stored, and only when the handler stores it.
    const QString storedName = stored.section(' ', 0, 0);
    // Walks the whole map and not just the expected field, so a handler that also changes a
    // neighbour is caught and the neighbour is named.
    for (auto it = paramsByName().begin(); it != paramsByName().end(); ++it) {
        const stParam &now = camera->m_curParam.*(it.value());
        const stParam &was = before.*(it.value());
        if (it.key() == storedName) {
            // A stored value equal to the earlier one passes here as well; such rows rest on the
            // request and event lists to show that something happened.
            QCOMPARE(now.value, stored.section(' ', 1).toLongLong());
        } else {
            QVERIFY2(now.value == was.value, qPrintable(it.key()));
        }
    }
}

// Expected parameters right after an open with empty settings, thus from the device alone.
// Unsupported controls are listed as well, since panels read their support flag; several of them
// show the open range up to 2147483647, the largest signed 32-bit number.
void TstGkSCamera::parameterRows_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("rows"); // "Name value min max supported"
    QTest::addRow("kind2") << kStandardKey
                           << QStringList { "PreviewResolution 0 0 1 yes",
                                            "SnapResolution 0 0 1 no",
                                            "AutoExposureEnable 0 0 1 yes",
                                            "ExposureTime 15632 122 125061 yes",
                                            "ExposureAGain 0 0 100 yes",
                                            "WhiteBalanceTemp 4600 2800 6500 yes",
                                            "AutoWhiteBalance 0 0 1 yes",
                                            "WhiteBalanceR 0 0 2147483647 no",
                                            "Hue 0 -180 180 yes",
                                            "Saturation 64 0 128 yes",
                                            "Brightness 0 -64 64 yes",
                                            "Contrast 32 0 64 yes",
                                            "Gamma 100 72 500 yes",
                                            "PowerFrequency 1 0 2 yes",
                                            "HFlip 0 0 1 no",
                                            "MonochromeEnable 0 0 1 yes" };
    // The rows the device layer does not answer for these kinds start from 0, 0, 0, not from
    // the range the query before them gave.
    QTest::addRow("kind3") << kRegisterKey
                           << QStringList { "PreviewResolution 0 0 1 yes",
                                            "ExposureTime 16 1 999 yes",
                                            "ExposureAGain 0 0 63 yes",
                                            "WhiteBalanceTemp 5200 2800 6500 yes",
                                            "AutoWhiteBalance 0 0 2 yes",
                                            "WhiteBalanceR 18 0 63 yes",
                                            "WhiteBalanceB 20 0 63 yes",
                                            "AutoExposureTarget 9 0 19 yes",
                                            "Sharpnesss 3 0 7 yes",
                                            "Denoise 5 0 7 yes",
                                            "Hue 0 0 0 yes",
                                            "Saturation 8 0 15 yes",
                                            "Brightness 0 0 0 yes",
                                            "Gamma 32 0 63 yes",
                                            "PowerFrequency 1 0 2 yes",
                                            "HFlip 0 0 1 yes",
                                            "VFlip 0 0 1 yes" };
    // Temperature keeps a range here while gains, flips, sharpness and denoising are marked
    // unsupported. Hue and brightness count as supported with an empty range, which is a different
    // state from unsupported.
    QTest::addRow("kind4") << kCameraBKey
                           << QStringList { "PreviewResolution 0 0 1 yes",
                                            "ExposureTime 20 1 1000 yes",
                                            "AutoWhiteBalance 0 0 1 yes",
                                            "WhiteBalanceTemp 5000 2800 6500 yes",
                                            "WhiteBalanceR 0 0 2147483647 no",
                                            "WhiteBalanceB 0 0 2147483647 no",
                                            "AutoExposureTarget 0 0 2147483647 no",
                                            "Sharpnesss 0 0 2147483647 no",
                                            "Denoise 0 0 2147483647 no",
                                            "HFlip 0 0 1 no",
                                            "VFlip 0 0 1 no",
                                            "Hue 0 0 0 yes",
                                            "Brightness 0 0 0 yes",
                                            "Saturation 64 0 128 yes",
                                            "Contrast 19 0 64 yes",
                                            "PowerFrequency 1 0 2 yes" };
}

void TstGkSCamera::parameterRows()
{
    QFETCH(QString, key);
    QFETCH(QStringList, rows);
    GkSCamera *camera = openCamera(key);
    QVERIFY(camera);
    for (const QString &row : rows) {
        const QString name = row.section(' ', 0, 0);
        // Needed before the next line: a name missing from the map would give a null pointer to
        // member, and using that is undefined.
        QVERIFY2(paramsByName().contains(name), qPrintable(name));
        QCOMPARE(name + " " + entry(camera->m_curParam.*(paramsByName().value(name))), row);
        // With nothing stored yet, current and default values have to agree, so one row serves
        // both. For "Gamma 100 72 500 yes" the part after the name, "100 72 500 yes", is compared
        // with each set.
        QCOMPARE(entry(camera->m_dftParam.*(paramsByName().value(name))), row.section(' ', 1));
    }
}

// Pins the sequence of calls on the device, first the questions and then the writes. The order
// matters because a later call can depend on an earlier one, such as a manual value on the mode
// that governs it.
void TstGkSCamera::deviceAskedInOrder_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("written"); // the device's setters at open, in order
    // The questions put to every kind, in one shared list so that a change of order shows up for
    // all three.
    const QStringList standard = { "getSupportResolution",
                                   "isAutoExposureSupport",
                                   "isBacklightCompensationSupport",
                                   "getDefaultExposureTime",
                                   "isGainSupported",
                                   "getDefaultGain",
                                   "isAutoWhiteBalanceSupport",
                                   "isTemptureSupported",
                                   "getDefaultColorTempture",
                                   "getDefaultHue",
                                   "getDefaultSaturation",
                                   "getDefaultBrightness",
                                   "getDefaultContrast",
                                   "getDefaultGamma",
                                   "getPowerFrequency" };
    // Asked in addition for kind 3 only. Exposure time and gain appear a second time here, after
    // the standard round has already asked for them.
    const QStringList makers
        = { "getDefaultSharpness", "getDefaultDenoise",      "getDefaultWBRed", "getDefaultWBBlue",
            "getDefaultTarget",    "getDefaultExposureTime", "getDefaultGain" };
    const QStringList start = { "startSCMOSCamera" };
    // The stored set's order; an automatic mode before the values it governs.
    const QStringList exposure = { "setAutoExposure", "setTarget", "setExposureTime", "setGain" };
    // Shared by all three kinds, although the order differs from the one in which the same values
    // are asked for.
    const QStringList colour
        = { "setSaturation", "setGamma", "setContrast", "setHue", "setBrightness" };
    QTest::addRow("kind2") << 2 << start + standard
                           << exposure + QStringList { "setAutoWhiteBalance", "setColorTempture" }
            + colour + QStringList { "setPowerFrequency", "setColorMode" };
    // The balance mode goes through setWBMode here and not setAutoWhiteBalance, and it still
    // precedes temperature and gains. Only this kind supports both flips, and setFlipMode is
    // expected twice.
    QTest::addRow("kind3") << 3 << start + standard + makers
                           << exposure
            + QStringList { "setWBMode", "setColorTempture", "setWBRed",
                            "setWBBlue", "setSharpness",     "setDenoise" }
            + colour
            + QStringList { "setPowerFrequency", "setFlipMode", "setFlipMode", "setColorMode" };
    // Spelled out because the shared exposure list contains setTarget, and this kind has no
    // exposure target.
    QTest::addRow("kind4") << 4 << start + standard
                           << QStringList { "setAutoExposure",
                                            "setExposureTime",
                                            "setGain",
                                            "setAutoWhiteBalance",
                                            "setColorTempture" }
            + colour + QStringList { "setPowerFrequency", "setColorMode" };
}

void TstGkSCamera::deviceAskedInOrder()
{
    QFETCH(int, kind);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, written);
    FakeSCMOSManager fakes(kind);
    // Only the colour temperature answers: every later unanswered row must not take its range.
    fakes.prepare = [](FakeSCMOS *d) {
        d->ranges["getDefaultColorTempture"] = { 2800, 6500, 5000 };
    };
    ManagerSwap swap(&fakes);
    GkSCamera camera({ "0x1", "Fake" });
    QCOMPARE(camera.openDevice(), 0);
    // A copy of the log, so the slices below keep referring to one fixed sequence.
    const QStringList all = fakes.last->calls;
    // Compares only the leading part; whatever follows belongs to the writing phase and is checked
    // on its own.
    QCOMPARE(all.mid(0, calls.size()), calls);
    // Then the stored set goes onto the device, the resolution first, and the frame size and the
    // resolution list are read from what it then streams.
    const QStringList pushed = all.mid(calls.size());
    QVERIFY(pushed.startsWith("getSupportResolution"));
    // The first resolution is already in force, so index 0 must not be set again. The filtered
    // list below contains no resolution setter either, so setting another index would fail there.
    QVERIFY(!pushed.contains("setPreviewResolution 0"));
    // Questions may stand between the writes, so only the names beginning with "set" are kept
    // before the order is compared.
    QCOMPARE(pushed.filter(QRegularExpression("^set")), written);
    QCOMPARE(pushed.mid(pushed.size() - 2),
             QStringList({ "getResolution", "getSupportResolution" }));
    // Hue is asked after the temperature. If the query reused its variables without clearing them,
    // this would show 2800 and 6500 in place of zeros.
    QCOMPARE(entry(camera.m_curParam.Hue), QString("0 0 0 yes"));
    QCOMPARE(entry(camera.m_curParam.Gamma), QString("0 0 0 yes"));
    QCOMPARE(entry(camera.m_curParam.PreviewResolution), QString("0 0 1 yes"));
}

void TstGkSCamera::storedValuesWrittenAtOpen()
{
    GkSCamera *camera = openCamera(kStandardKey);
    QVERIFY(camera);
    camera->onBriValueChanged(20);
    // Panel code 0 means 60 Hz. It differs from the 1 the camera opens with, so its return after
    // the next open proves that it was stored.
    camera->onLightFrequencyClicked(0, true);
    camera->closeDevice();

    // Plays the device losing its state, as if it had been unplugged. Step mode is set again
    // afterwards, so that no frames arrive by themselves.
    m_sim->reset();
    m_sim->setStepMode(true);
    QTRY_COMPARE_WITH_TIMEOUT(GkSCameraF::m_pSCam->enumSCMOSDevice().size(), 3, 30000);
    m_sim->clearLog();
    // The same camera object is opened a second time, so this also covers whether closing leaves
    // it fit for another open.
    QCOMPARE(camera->openDevice(), 0);
    QCOMPARE(camera->m_curParam.Brightness.value, 20LL);
    QCOMPARE(camera->m_curParam.PowerFrequency.value, 0LL);
    // The device came back at its own defaults (brightness 0, 50 Hz, both automatic modes on
    // after the probes): the open writes what was stored and what the panels will show.
    QCOMPARE(m_sim->controlValue(kStandardKey, 2, 2), 20L);
    // The two numbers are the UVC unit and the control selector. In unit 2, selector 5 is the
    // power-line frequency, where 2 means 60 Hz; the panel's own code for that is 0.
    QCOMPARE(m_sim->controlValue(kStandardKey, 2, 5), 2L);
    // Selector 2 of unit 1 is the exposure mode, and 1 is manual, matching the 0 of
    // AutoExposureEnable.
    QCOMPARE(m_sim->controlValue(kStandardKey, 1, 2), 1L);
    QCOMPARE(m_sim->controlValue(kStandardKey, 2, 11), 0L);
    // The automatic balance is off at this point, so the temperature the panel shows has to be the
    // one the device really uses.
    QCOMPARE(m_sim->controlValue(kStandardKey, 2, 10), camera->m_curParam.WhiteBalanceTemp.value);
    const QStringList lines = requestLines(*m_sim, kStandardKey);
    // The list has to hold exactly one entry: the stored brightness is written once, with no
    // default written ahead of it.
    QCOMPARE(lines.filter("set pu.brightness"), QStringList { "set pu.brightness 20" });
    QCOMPARE(lines.filter("set pu.power"), QStringList { "set pu.power 2" });
}

// The camera is built but not opened, so there is no device object behind any of these calls. Each
// handler has to return without an event, a stored flag or a request.
void TstGkSCamera::closedCameraIgnoresEverything()
{
    GkSCamera camera(GkSCameraF::m_pSCam->enumSCMOSDevice().first());
    QSignalSpy spy(&camera, &GkCamera::sendEvent);
    camera.onExpTimeValueChanged(1000);
    camera.onAutoExpStateChanged(0);
    camera.onExpDftClicked(true);
    camera.onAWBStateChanged(0);
    camera.onWBDftClicked(true);
    camera.onWBMode(0);
    camera.onColorDftClicked(true);
    camera.onHueValueChanged(1);
    camera.onLightFrequencyClicked(1, true);
    camera.onColorModeClicked(1, true);
    camera.onMiscDftClicked();
    camera.onCurPreviewResIndexChanged(1);
    camera.onRecordVideoClicked(true);
    camera.onCaptureImageClicked(true);
    camera.enableQuickSave(true);
    // A frame arriving at a closed camera must not reach the view either, even though it is a
    // valid image.
    camera.onImageCome(filledImage(8, 8, 100));
    QVERIFY(!camera.loadParamsCfg());
    camera.saveParamsCfg();
    QCOMPARE(spy.count(), 0);
    QVERIFY(!camera.m_bCapture);
    QVERIFY(!camera.m_bQuickSave);
    QVERIFY(!camera.isRecording());
    QCOMPARE(m_host->view.shown, 0);
    // The log is not cleared anywhere in this test, so this also shows that building the camera
    // sends no request to the device.
    QVERIFY(m_sim->requestLog(kStandardKey).isEmpty());
}

void TstGkSCamera::frameShownWithoutCopy()
{
    GkSCamera *camera = openCamera(kStandardKey);
    QVERIFY(camera);
    QSignalSpy snapshots(camera, &GkCamera::imageCaptured);
    // Both requests are armed before the frame comes, so a single frame has to serve the view, the
    // snapshot and the quick save.
    camera->onCaptureImageClicked(true);
    camera->enableQuickSave(true);
    // An odd width on purpose: 17 pixels take 51 bytes, which QImage pads to 52 per line, so pixel
    // rows do not lie back to back.
    const QImage frame = filledImage(17, 5, 90);
    camera->onImageCome(frame);

    // The pixels the view copies are the received image's own.
    QCOMPARE(m_host->view.shown, 1);
    // constBits() is essential. bits() on an image that shares its data would detach it first, and
    // the address would then differ for a reason that has nothing to do with the camera.
    QCOMPARE(m_host->view.lastData, static_cast<const void *>(frame.constBits()));
    QCOMPARE(m_host->view.lastSize, QSize(17, 5));
    // The same frame serves the snapshot and the quick save.
    QCOMPARE(snapshots.count(), 1);
    QCOMPARE(snapshots.first().first().value<QImage>(), frame);
    QCOMPARE(QDir(m_host->dir.path()).entryList({ "*.png" }).size(), 1);
    // Counted once, however many uses the frame had; the frame rate is based on this number.
    QCOMPARE(camera->m_nFrames, 1u);
}

void TstGkSCamera::emptyFramesDropped()
{
    GkSCamera *camera = openCamera(kStandardKey);
    QVERIFY(camera);
    camera->onCaptureImageClicked(true);
    camera->onImageCome(QImage());
    camera->onImageCome(QImage(0, 4, QImage::Format_RGB888));
    QCOMPARE(m_host->view.shown, 0);
    QCOMPARE(camera->m_nFrames, 0u);
    // The snapshot request survives the empty frames and is still waiting for the first real one.
    QVERIFY(camera->m_bCapture);
}

void TstGkSCamera::framesQueuedBeforeCloseDoNothing()
{
    GkSCamera *camera = openCamera(kStandardKey);
    QVERIFY(camera);
    // Frames the stream thread handed on while the camera was being closed.
    GkSCMOS *device = camera->m_pDevice;
    // A signal emitted outside the receiver's thread is delivered through the event queue under
    // Qt's automatic connection type, so the three frames wait there instead of being handled at
    // once.
    std::thread stream([device] {
        for (int i = 0; i < 3; ++i) {
            emit device->imageCome(filledImage(16, 8, 10 * i));
        }
    });
    // Joined before closing, so all three emissions are certain to have happened and the thread no
    // longer uses the device pointer when the device goes away.
    stream.join();
    camera->closeDevice();
    // Gives anything still queued the chance to be delivered. Without this the check would pass
    // merely because the event loop had not run.
    QCoreApplication::processEvents();
    QCOMPARE(m_host->view.shown, 0);
    QCOMPARE(camera->m_nFrames, 0u);

    // Open again, those of the new device object are shown.
    QCOMPARE(camera->openDevice(), 0);
    // Fetched again, since the pointer taken before the close refers to the former device object.
    device = camera->m_pDevice;
    std::thread again([device] { emit device->imageCome(filledImage(16, 8, 30)); });
    again.join();
    // Runs the event loop while waiting. The count has to be 1, so a late delivery of one of the
    // three earlier frames would show up as well.
    QTRY_COMPARE_WITH_TIMEOUT(m_host->view.shown, 1, 30000);
}

void TstGkSCamera::frameRateWithoutElapsedTime()
{
    GkSCamera *camera = openCamera(kStandardKey);
    QVERIFY(camera);
    const QImage frame = filledImage(8, 8, 50);
    // Until a frame is handled within the clock's first millisecond, which a loaded machine may
    // take many tries to give.
    bool sawNoTime = false;
    const QDeadlineTimer deadline(30000);
    while (!sawNoTime && !deadline.hasExpired()) {
        camera->m_nFrames = 0;
        // Frame count and clock start afresh on each try, which gives every try a new chance of
        // finishing within the first millisecond.
        camera->m_clock.restart();
        camera->onImageCome(frame);
        // Checked on every try, not just the sought one: a division by zero elapsed time would
        // give infinity or no number at all.
        QVERIFY(std::isfinite(camera->m_fFps));
        // Read after the frame was handled. The clock does not run backwards, so zero here means
        // that it was zero during the handling too.
        if (camera->m_clock.elapsed() == 0) {
            // No time passed within the frame: no rate can be known yet.
            sawNoTime = true;
            QCOMPARE(camera->m_fFps, 0.0f);
            QCOMPARE(camera->m_fAvgFps, 0.0f);
        }
    }
    // Fails the test when the case did not occur within 30 seconds, so that it cannot pass without
    // having checked anything.
    QVERIFY(sawNoTime);
}

void TstGkSCamera::resolutionChangeWhileRecording()
{
    GkSCamera *camera = openCamera(kStandardKey);
    QVERIFY(camera);
    QSignalSpy stopped(camera, &GkCamera::stopedRecVideo);
    QSignalSpy changed(camera, &GkCamera::sendEvent);
    // No frame has arrived yet from which a rate could be measured, so one is set by hand before
    // the recording starts.
    camera->m_fAvgFps = 25.0f;
    camera->onRecordVideoClicked(true);
    QVERIFY(camera->isRecording());
    // Kept now, so that the file can be opened after the recording has ended.
    const QString file = camera->recordFile();
    for (int i = 0; i < 4; ++i) {
        camera->onImageCome(filledImage(1280, 720, 20 * i));
    }
    camera->onCurPreviewResIndexChanged(1);
    // The spy has been running since before the recording started. Its first event is skipped, and
    // after it nothing but 26:0 may have been sent.
    QCOMPARE(events(changed).mid(1), QStringList { "26:0" });
    QCOMPARE(QSize(camera->frameWidth(), camera->frameHeight()), QSize(640, 480));
    // The count starts again at the change, so the rate for the new size does not include frames
    // of the old one.
    QCOMPARE(camera->m_nFrames, 0u);
    for (int i = 0; i < 3; ++i) {
        camera->onImageCome(filledImage(640, 480, 20 * i));
    }
    QVERIFY(camera->isRecording());
    // The same call with the same argument that started the recording now ends it: it acts as a
    // toggle.
    camera->onRecordVideoClicked(true);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(stopped.first().at(0).toInt(), 0);
    const VideoFacts video = readVideo(file);
    QVERIFY(video.opened);
    // The file keeps the size it was started with. It holds the four frames sent before the
    // change, while the three of 640 by 480 that came after it are not written, although the
    // recording went on.
    QCOMPARE(QSize(video.width, video.height), QSize(1280, 720));
    QCOMPARE(video.frames, 4);
}

// Supplies main() with an application object, which the queued signals and the waiting checks
// above need in order to run an event loop.
QTEST_MAIN(TstGkSCamera)
#include "tst_gkscamera.moc"
