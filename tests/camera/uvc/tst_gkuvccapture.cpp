// The capture object on the simulated cameras: finding a camera by its whole id, resolutions,
// frames as BGRA blocks on "grabQuene", the stream's lifetime against a busy callback, removal,
// slow cameras, damaged frames, failures of the device's calls, and controls acting on the picture.
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include "gkhotplug.h"
#include "gkuvccapture.h"
#include "gkuvcsimbackend.h"
#include "testsettings.h"
#include "uvcframes.h"

namespace {

using uvctest::FrameRecorder;

const QString kCamera = "0x11400000c456366";
const QString kRegisterCamera = "0x320000050010547";
const QString kCameraB = "0x23100000547abcd";
const QString kKeyCamera = "0c45:6366";

// Waits until the recorder has at least n frames.
bool framesReach(const FrameRecorder &r, int n, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&] { return r.frames >= n; }, timeoutMs);
}

} // namespace

class TstGkUvcCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void foundByItsWholeId_data();
    void foundByItsWholeId();
    void identicalCamerasOpenTheirOwnDevice();
    void framesAreBgraOnGrabQuene_data();
    void framesAreBgraOnGrabQuene();
    void resolutions();

    void stopWaitsForABusyCallback();
    void removalEndsTheStreamQuietly();
    void failingDequeue_data();
    void failingDequeue();
    void slowCameraIsNoError();
    void stopDuringAStall();
    void heldStreamKeepsTheCameraTimes();
    void damagedFramesAreDropped_data();
    void damagedFramesAreDropped();
    void startFailures_data();
    void startFailures();

    void automaticModeProbes();
    void forwardedControls();
    void controlsActOnThePicture();
    void registersActOnThePicture();

private:
    TemporarySettings m_settings;
    GkUvcSimBackend *m_sim = nullptr;
};

void TstGkUvcCapture::initTestCase()
{
    qRegisterMetaType<QVector<QString>>();
}

void TstGkUvcCapture::init()
{
    m_sim = new GkUvcSimBackend;
    GkUvcBackend::install(m_sim);
}

void TstGkUvcCapture::cleanup()
{
    GkUvcBackend::install(nullptr);
    delete m_sim;
    m_sim = nullptr;
}

void TstGkUvcCapture::foundByItsWholeId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    // On bus 1 the location has seven digits: read back as eight it would take the vendor id's
    // first digit and miss the camera.
    QTest::addRow("busOne") << kCamera << true;
    QTest::addRow("busThree") << kRegisterCamera << true;
    QTest::addRow("busTwo") << kCameraB << true;
    QTest::addRow("keyboardHasNoCapture") << "0x120000012345678" << false;
    QTest::addRow("locationOnly") << "0x1140000" << false;
    QTest::addRow("otherProduct") << "0x11400000c456367" << false;
    QTest::addRow("empty") << "" << false;
}

void TstGkUvcCapture::foundByItsWholeId()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    GkUvcCapture capture(id);
    QCOMPARE(capture.isValid(), valid);
    QCOMPARE(capture.hasRegisterAccess(), valid);
    if (!valid) {
        QVERIFY(!capture.startCamera());
        QCOMPARE(capture.getRes(), QSize(0, 0));
        QVERIFY(capture.getReso().isEmpty());
    }
}

void TstGkUvcCapture::identicalCamerasOpenTheirOwnDevice()
{
    GkUvcSimBackend::DeviceDef twin = GkUvcSimBackend::builtInDevices().at(0);
    twin.key = "twin";
    twin.portPath = "1.5";
    m_sim->addDevice(twin);
    GkUvcCapture capture("0x11500000c456366");
    QVERIFY(capture.isValid());
    QVERIFY(capture.startCamera());
    QCOMPARE(m_sim->streamStarts("twin"), 1);
    QCOMPARE(m_sim->streamStarts(kKeyCamera), 0);
}

void TstGkUvcCapture::framesAreBgraOnGrabQuene_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<QSize>("size");
    QTest::addRow("mjpeg720") << kCamera << 0 << QSize(1280, 720);
    QTest::addRow("mjpegAndYuyv480") << kCamera << 1 << QSize(640, 480);
    QTest::addRow("yuyv960") << kRegisterCamera << 0 << QSize(1280, 960);
    QTest::addRow("mjpeg1080") << kCameraB << 0 << QSize(1920, 1080);
    QTest::addRow("yuyv480") << kCameraB << 1 << QSize(640, 480);
}

void TstGkUvcCapture::framesAreBgraOnGrabQuene()
{
    QFETCH(QString, id);
    QFETCH(int, resolution);
    QFETCH(QSize, size);
    m_sim->setStepMode(true);
    FrameRecorder frames;
    GkUvcCapture capture(id);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    capture.setPreviewRes(resolution);
    QVERIFY(capture.isCameraRunning());
    QCOMPARE(capture.getRes(), size);
    m_sim->step(2);
    QVERIFY(framesReach(frames, 2));
    QCOMPARE(frames.thread(), QString("grabQuene"));
    QCOMPARE(frames.frameSize(), size);
    const std::vector<uint8_t> bgra = frames.lastFrame();
    QCOMPARE(bgra.size(), size_t(size.width()) * 4 * size.height());
    for (size_t i = 3; i < bgra.size(); i += 4 * 97) {
        QCOMPARE(bgra[i], uint8_t(255));
    }
    // A picture of the specimen, neither black nor burnt out.
    QVERIFY(frames.mean(1) > 30 && frames.mean(1) < 230);
    capture.stopCamera();
}

void TstGkUvcCapture::resolutions()
{
    GkUvcSimBackend::DeviceDef def = GkUvcSimBackend::builtInDevices().at(0);
    def.key = "three";
    def.portPath = "3";
    def.formats = { { GkUvcMjpeg, 640, 480 }, { GkUvcYuyv, 640, 480 }, { GkUvcMjpeg, 1280, 720 } };
    m_sim->addDevice(def);
    m_sim->setStepMode(true);
    FrameRecorder frames;
    GkUvcCapture capture("0x13000000c456366");
    capture.installCallBack(&FrameRecorder::callback, &frames);
    QCOMPARE(capture.getReso(), QList<QSize>({ QSize(640, 480), QSize(1280, 720) }));
    QCOMPARE(capture.getRes(), QSize(640, 480));
    QVERIFY(capture.startCamera());

    capture.setPreviewRes(1);
    QCOMPARE(capture.activeFormat(), 2);
    QCOMPARE(capture.getRes(), QSize(1280, 720));
    QCOMPARE(m_sim->streamStarts("three"), 2);
    m_sim->step(1);
    QVERIFY(framesReach(frames, 1));
    QCOMPARE(frames.frameSize(), QSize(1280, 720));

    // Out of range: the stream is not touched.
    capture.setPreviewRes(2);
    capture.setPreviewRes(-1);
    QCOMPARE(capture.activeFormat(), 2);
    QCOMPARE(m_sim->streamStarts("three"), 2);
    QVERIFY(capture.isCameraRunning());

    capture.setPreviewRes(0);
    QCOMPARE(capture.activeFormat(), 0);
    m_sim->step(1);
    QVERIFY(framesReach(frames, 2));
    QCOMPARE(frames.frameSize(), QSize(640, 480));
}

void TstGkUvcCapture::stopWaitsForABusyCallback()
{
    m_sim->setSlow(kKeyCamera, 5, 0);
    FrameRecorder frames;
    frames.busyAtStop = true;
    auto capture = std::make_unique<GkUvcCapture>(kCamera);
    // The stream thread calls the recorder: the capture goes first on every way out, and a
    // callback held for the stop is let go.
    const auto release = qScopeGuard([&] {
        frames.stopping = true;
        capture.reset();
    });
    capture->installCallBack(&FrameRecorder::callback, &frames);
    QVERIFY(capture->startCamera());
    QVERIFY(QTest::qWaitFor([&] { return frames.inside > 0; }, 30000));

    frames.stopping = true;
    capture->stopCamera();
    QCOMPARE(frames.inside.load(), 0);
    QVERIFY(!capture->isCameraRunning());
    const int seen = frames.frames;
    // The device object may go at once; no callback may follow. Nothing the test can wait for
    // comes after a callback that must not come: the stream is gone.
    capture.reset();
    QVERIFY(!QTest::qWaitFor([&] { return frames.frames != seen || frames.inside > 0; }, 300));
}

void TstGkUvcCapture::removalEndsTheStreamQuietly()
{
    GkHotplug watcher;
    QSignalSpy plugs(&watcher, &GkHotplug::devicePlug);
    m_sim->setStepMode(true);
    FrameRecorder frames;
    GkUvcCapture capture(kCamera);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    QVERIFY(capture.startCamera());
    m_sim->removeAfterFrames(kKeyCamera, 3);
    m_sim->step(10);

    QTRY_VERIFY_WITH_TIMEOUT(!capture.isCameraRunning(), 30000);
    QCOMPARE(frames.frames.load(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!plugs.isEmpty(), 30000);
    QCOMPARE(plugs.last().at(0).value<QVector<QString>>(),
             QVector<QString>({ kRegisterCamera, kCameraB }));

    capture.stopCamera();
    QVERIFY(!capture.isValid());
    QVERIFY(!capture.startCamera());
    QCOMPARE(frames.frames.load(), 3);
}

void TstGkUvcCapture::failingDequeue_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("goesOn");
    QTest::addRow("EIO") << EIO << false;
    QTest::addRow("ENODEV") << ENODEV << false;
    QTest::addRow("EAGAIN") << EAGAIN << true;
    QTest::addRow("EINTR") << EINTR << true;
}

void TstGkUvcCapture::failingDequeue()
{
    QFETCH(int, error);
    QFETCH(bool, goesOn);
    m_sim->setStepMode(true);
    FrameRecorder frames;
    GkUvcCapture capture(kCamera);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    QVERIFY(capture.startCamera());
    m_sim->step(1);
    QVERIFY(framesReach(frames, 1));
    m_sim->failOnce(GkUvcSimBackend::CallDequeue, error);
    if (goesOn) {
        m_sim->step(1);
        QVERIFY(framesReach(frames, 2));
        QVERIFY(capture.isCameraRunning());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!capture.isCameraRunning(), 30000);
        // The stream thread has left: nothing is left to come after the frame that must not.
        m_sim->step(1);
        QVERIFY(!framesReach(frames, 2, 300));
    }
}

void TstGkUvcCapture::slowCameraIsNoError()
{
    // A stall several times the stream's own wait, then frames again.
    m_sim->setSlow(kKeyCamera, 20, 4 * GkUvcCapture::kPollPeriodMs);
    FrameRecorder frames;
    GkUvcCapture capture(kCamera);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    QVERIFY(capture.startCamera());
    QVERIFY(framesReach(frames, 4));
    QVERIFY(capture.isCameraRunning());
}

void TstGkUvcCapture::stopDuringAStall()
{
    // One frame, then none until the test lets the camera make another: a stall without end.
    m_sim->setStepMode(true);
    FrameRecorder frames;
    GkUvcCapture capture(kCamera);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    QVERIFY(capture.startCamera());
    m_sim->step(1);
    QVERIFY(framesReach(frames, 1));
    // The stream waits for a frame the camera does not make.
    QVERIFY(!framesReach(frames, 2, 300));

    // Stopped on a thread of its own: a stop that waited for the camera's next frame would not
    // return, and the frame let through at the end releases it.
    std::atomic<bool> stopped { false };
    std::thread stopper([&] {
        capture.stopCamera();
        stopped = true;
    });
    const auto join = qScopeGuard([&] {
        if (!stopped) {
            m_sim->step(1);
        }
        stopper.join();
    });
    // Within the stream's own wait, not the camera's next frame.
    QVERIFY2(QTest::qWaitFor([&] { return stopped.load(); }, 30000),
             "the stop waits for the camera's next frame");
    QCOMPARE(frames.frames.load(), 1);
}

void TstGkUvcCapture::heldStreamKeepsTheCameraTimes()
{
    using namespace std::chrono;
    constexpr int kIntervalMs = 20;
    m_sim->setSlow(kKeyCamera, kIntervalMs, 0);
    FrameRecorder frames;
    frames.holdAt = 2;
    auto capture = std::make_unique<GkUvcCapture>(kCamera);
    const auto release = qScopeGuard([&] {
        frames.released = true;
        capture.reset();
    });
    capture->installCallBack(&FrameRecorder::callback, &frames);
    QVERIFY(capture->startCamera());
    QVERIFY(QTest::qWaitFor([&] { return frames.held.load(); }, 30000));
    // Held for several of the camera's frame intervals from when the held frame arrived, as a
    // busy machine holds the thread.
    const steady_clock::time_point heldFrame = frames.arrivalTimes().at(1);
    QVERIFY(QTest::qWaitFor(
        [&] { return steady_clock::now() - heldFrame >= milliseconds(6 * kIntervalMs); }, 30000));
    frames.released = true;
    QVERIFY(framesReach(frames, 5));
    capture->stopCamera();

    const auto captured = frames.capturedTimes();
    const auto arrived = frames.arrivalTimes();
    for (size_t i = 0; i < captured.size(); ++i) {
        QVERIFY(captured[i] <= arrived[i]);
        // Frames that came one right after the other off a held thread keep the camera's pace.
        if (i > 0) {
            QVERIFY2(
                captured[i] - captured[i - 1] >= milliseconds(kIntervalMs),
                qPrintable(
                    QString("frame %1 %2 ms after the one before")
                        .arg(i + 1)
                        .arg(duration_cast<milliseconds>(captured[i] - captured[i - 1]).count())));
        }
    }
    // The frame that waited for the thread keeps the time it was made, not the time it was taken.
    QVERIFY(arrived[2] - captured[2] >= milliseconds(4 * kIntervalMs));
}

void TstGkUvcCapture::damagedFramesAreDropped_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<bool>("cut");
    QTest::addRow("yuyvShort") << kRegisterCamera << "5001:0547" << 1 << true;
    QTest::addRow("mjpegShort") << kCamera << kKeyCamera << 1 << true;
    QTest::addRow("mjpegUndecodable") << kCamera << kKeyCamera << 0 << false;
}

void TstGkUvcCapture::damagedFramesAreDropped()
{
    QFETCH(QString, id);
    QFETCH(QString, key);
    QFETCH(int, resolution);
    QFETCH(bool, cut);
    m_sim->setStepMode(true);
    FrameRecorder frames;
    GkUvcCapture capture(id);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    capture.setPreviewRes(resolution);
    // The camera is pulled out after the four frames the test lets it make: once its stream has
    // ended by itself, each of them was handed on or dropped, and the count is final.
    m_sim->removeAfterFrames(key, 4);
    m_sim->step(1);
    QVERIFY(framesReach(frames, 1));
    if (cut) {
        m_sim->shortBufferOnce();
    } else {
        m_sim->undecodableFrameOnce();
    }
    m_sim->step(2);
    QVERIFY(framesReach(frames, 2));
    QVERIFY(capture.isCameraRunning());
    m_sim->step(1);
    QVERIFY(framesReach(frames, 3));
    QTRY_VERIFY_WITH_TIMEOUT(!capture.isCameraRunning(), 30000);
    // The damaged frame is the one left out.
    QCOMPARE(frames.frames.load(), 3);
}

void TstGkUvcCapture::startFailures_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addRow("buffers") << int(GkUvcSimBackend::CallBuffers) << ENOMEM;
    QTest::addRow("streamOn") << int(GkUvcSimBackend::CallStreamOn) << EIO;
}

void TstGkUvcCapture::startFailures()
{
    QFETCH(int, call);
    QFETCH(int, error);
    GkUvcCapture capture(kCamera);
    m_sim->failOnce(GkUvcSimBackend::Call(call), error);
    QVERIFY(!capture.startCamera());
    QVERIFY(!capture.isCameraRunning());
    QVERIFY(capture.startCamera());
    QVERIFY(capture.isCameraRunning());

    // A format the device refuses keeps the one in use and the stream.
    const int active = capture.activeFormat();
    m_sim->failOnce(GkUvcSimBackend::CallFormat, EBUSY);
    QCOMPARE(capture.setPreviewRes(1), GkUvcCapture::ResolutionKept);
    QCOMPARE(capture.activeFormat(), active);
    QVERIFY(capture.isCameraRunning());
}

void TstGkUvcCapture::automaticModeProbes()
{
    GkUvcCapture camera(kCamera);
    QCOMPARE(m_sim->controlValue(kKeyCamera, 1, 2), 8L);
    camera.setAutoExposure(false);
    QVERIFY(camera.isAutoExposureSupport());
    QCOMPARE(m_sim->controlValue(kKeyCamera, 1, 2), 8L);
    camera.setWhiteBalance(false);
    QVERIFY(camera.isWhiteBalanceSupport());
    QCOMPARE(m_sim->controlValue(kKeyCamera, 2, 11), 1L);

    // A camera without the automatic controls.
    GkUvcSimBackend::DeviceDef manual = GkUvcSimBackend::builtInDevices().at(0);
    manual.key = "manual";
    manual.portPath = "6";
    manual.controls.erase(std::remove_if(manual.controls.begin(),
                                         manual.controls.end(),
                                         [](const GkUvcSimBackend::Control &c) {
                                             return (c.unitIndex == 1 && c.selector == 2)
                                                 || (c.unitIndex == 2 && c.selector == 11);
                                         }),
                          manual.controls.end());
    m_sim->addDevice(manual);
    GkUvcCapture other("0x16000000c456366");
    QVERIFY(other.isValid());
    QVERIFY(!other.isAutoExposureSupport());
    QVERIFY(!other.isWhiteBalanceSupport());
}

void TstGkUvcCapture::forwardedControls()
{
    GkUvcCapture camera(kCamera);
    long current = -1, minimum = -1, maximum = -1;
    camera.getDefExposureTime(&current, &minimum, &maximum);
    QCOMPARE(current, 7L); // 156
    QCOMPARE(minimum, 0L); // 1
    QCOMPARE(maximum, 10L); // 2047
    QVERIFY(camera.setExposureTime(5));
    QCOMPARE(m_sim->controlValue(kKeyCamera, 1, 4), 32L);

    camera.getDefColorTempture(&current, &minimum, &maximum);
    QCOMPARE(minimum, 2800L);
    QCOMPARE(maximum, 6500L);
    QCOMPARE(current, 4600L);
    QVERIFY(camera.setColorTempture(3000));
    QCOMPARE(m_sim->controlValue(kKeyCamera, 2, 10), 3000L);

    camera.getDefGamma(&current, &minimum, &maximum);
    QCOMPARE(current, 100L);
    QVERIFY(camera.setGamma(200));
    QVERIFY(camera.setSaturation(100));
    QVERIFY(camera.setGain(20));
    QCOMPARE(m_sim->controlValue(kKeyCamera, 2, 9), 200L);
    QCOMPARE(m_sim->controlValue(kKeyCamera, 2, 7), 100L);
    QCOMPARE(m_sim->controlValue(kKeyCamera, 2, 4), 20L);

    // After the stop nothing reaches the device any more.
    camera.stopCamera();
    m_sim->clearLog();
    QVERIFY(!camera.setGain(30));
    camera.getDefGain(&current, &minimum, &maximum);
    QCOMPARE(maximum, 0L);
    QVERIFY(m_sim->requestLog(kKeyCamera).isEmpty());
}

void TstGkUvcCapture::controlsActOnThePicture()
{
    m_sim->setStepMode(true);
    FrameRecorder frames;
    GkUvcCapture capture(kCamera);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    capture.setPreviewRes(1);
    capture.setAutoExposure(false);
    m_sim->step(1);
    QVERIFY(framesReach(frames, 1));
    const double normal = frames.mean(1);

    QVERIFY(capture.setBrightness(64));
    m_sim->step(1);
    QVERIFY(framesReach(frames, 2));
    QVERIFY2(frames.mean(1) > normal + 20, qPrintable(QString::number(frames.mean(1))));

    QVERIFY(capture.setBrightness(0));
    QVERIFY(capture.setExposureTime(4)); // 1.6 ms instead of 15.6
    m_sim->step(1);
    QVERIFY(framesReach(frames, 3));
    QVERIFY2(frames.mean(1) < normal - 20, qPrintable(QString::number(frames.mean(1))));
}

void TstGkUvcCapture::registersActOnThePicture()
{
    m_sim->setStepMode(true);
    FrameRecorder frames;
    GkUvcCapture capture(kRegisterCamera);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    capture.setPreviewRes(1);
    m_sim->step(1);
    QVERIFY(framesReach(frames, 1));
    std::vector<uint8_t> colour = frames.lastFrame();
    bool grey = true;
    for (size_t i = 0; i < colour.size() && grey; i += 4) {
        grey = colour[i] == colour[i + 1] && colour[i + 1] == colour[i + 2];
    }
    QVERIFY(!grey);

    // Register 1, the colour mode, written through gamma (address) and hue (value).
    QVERIFY(capture.setGamma(1));
    QVERIFY(capture.setHue(1));
    QCOMPARE(m_sim->registerValue("5001:0547", 1), 1);
    m_sim->step(1);
    QVERIFY(framesReach(frames, 2));
    const std::vector<uint8_t> mono = frames.lastFrame();
    int worst = 0;
    for (size_t i = 0; i < mono.size(); i += 4) {
        worst = std::max(
            { worst, std::abs(mono[i] - mono[i + 1]), std::abs(mono[i + 1] - mono[i + 2]) });
    }
    // Grey pixels, up to what the YUYV chroma rounding leaves.
    QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
}

QTEST_GUILESS_MAIN(TstGkUvcCapture)
#include "tst_gkuvccapture.moc"
