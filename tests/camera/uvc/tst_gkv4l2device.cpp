// The V4L2 code of the capture object against a scripted node: the order of its kernel calls at
// start, resolution change and stop; formats; controls as the kernel treats them; removal, a
// failing STREAMON, a stall and damaged buffers while streaming; the video-control descriptors.
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "gkuvccapture.h"
#include "gkv4l2device.h"
#include "scriptedv4l2.h"
#include "testsettings.h"
#include "uvcframes.h"

namespace {

using uvctest::FrameRecorder;

const QString kId = "0x11400000c456366";

// One camera on the bus whose capture node is the scripted one.
class ScriptedBackend : public GkUvcBackend
{
public:
    explicit ScriptedBackend(ScriptedV4l2 *node)
        : m_node(node)
    { }
    QVector<GkUvcDeviceInfo> devices() override
    {
        GkUvcDeviceInfo d;
        d.vendorId = 0x0c45;
        d.productId = 0x6366;
        d.busNumber = 1;
        d.deviceNumber = 4;
        d.portPath = "1.4";
        d.key = "scripted";
        return { d };
    }
    int monitorFd() const override { return -1; }
    int drainMonitor() override { return -1; }
    std::unique_ptr<GkUvcDevice> open(const GkUvcDeviceInfo &) override
    {
        auto device = std::make_unique<GkV4l2Device>(m_node, "/dev/video-scripted");
        if (!device->open()) {
            return nullptr;
        }
        return device;
    }
    bool hasRegisterAccess() const override { return false; }

private:
    ScriptedV4l2 *m_node;
};

QStringList buffersSetUp()
{
    return {
        "REQBUFS 4",  "QUERYBUF 0", "mmap 0", "QUERYBUF 1", "mmap 1", "QUERYBUF 2", "mmap 2",
        "QUERYBUF 3", "mmap 3",     "QBUF 0", "QBUF 1",     "QBUF 2", "QBUF 3",     "STREAMON"
    };
}

QStringList buffersFreed()
{
    return { "munmap", "munmap", "munmap", "munmap", "REQBUFS 0" };
}

// The calls appear in the log in this order, others between them.
bool inOrder(const QStringList &log, const QStringList &expected)
{
    int at = 0;
    for (const QString &line : log) {
        if (at < expected.size() && line == expected.at(at)) {
            ++at;
        }
    }
    return at == expected.size();
}

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray d;
    for (int b : list) {
        d.append(char(b));
    }
    return d;
}

} // namespace

class TstGkV4l2Device : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void callOrder_data();
    void callOrder();
    void formatsShown();
    void fastestFormatAndInterval();
    void automaticExposureFromTheMenu_data();
    void automaticExposureFromTheMenu();
    void notACaptureNode_data();
    void notACaptureNode();

    void controlsAsTheKernelTreatsThem_data();
    void controlsAsTheKernelTreatsThem();
    void signedAndModeControls();
    void missingControlsFail();

    void removalAfterFiveFrames();
    void pollErrorWithoutBufferEndsTheStream();
    void streamOnFails();
    void sizeWithoutBandwidthGoesBack();
    void stallThenStop();
    void damagedBuffers();
    void captureTimes_data();
    void captureTimes();

    void videoControlDescriptors_data();
    void videoControlDescriptors();

private:
    TemporarySettings m_settings;
    ScriptedV4l2 *m_node = nullptr;
    ScriptedBackend *m_backend = nullptr;
};

void TstGkV4l2Device::init()
{
    m_node = new ScriptedV4l2;
    m_backend = new ScriptedBackend(m_node);
    GkUvcBackend::install(m_backend);
}

void TstGkV4l2Device::cleanup()
{
    GkUvcBackend::install(nullptr);
    delete m_backend;
    delete m_node;
}

void TstGkV4l2Device::callOrder_data()
{
    QTest::addColumn<bool>("listedAtStart");
    QTest::addRow("streamsAListedFormat") << true;
    QTest::addRow("streamsAnUnlistedFormat") << false;
}

void TstGkV4l2Device::callOrder()
{
    QFETCH(bool, listedAtStart);
    if (!listedAtStart) {
        m_node->current = { V4L2_PIX_FMT_YUYV, 320, 240 };
    }
    m_node->frameIntervalMs = 60000; // no frames: only the set-up calls are logged
    // Deleted in the test, and on any way out before: its stream thread polls the node, which
    // cleanup deletes.
    auto capture = std::make_unique<GkUvcCapture>(kId);
    QVERIFY(capture->isValid());
    QCOMPARE(m_node->calls(), QStringList({ "open rw-nonblock-cloexec", "QUERYCAP", "G_FMT" }));
    QCOMPARE(capture->getRes(), QSize(64, 48));

    m_node->clearCalls();
    QVERIFY(capture->startCamera());
    QStringList start = buffersSetUp();
    if (!listedAtStart) {
        start.prepend("S_FMT 64x48");
    }
    QCOMPARE(m_node->calls(), start);

    m_node->clearCalls();
    capture->setPreviewRes(1);
    QCOMPARE(m_node->calls(),
             QStringList("STREAMOFF") + buffersFreed() + QStringList("S_FMT 128x96")
                 + buffersSetUp());
    QCOMPARE(capture->getRes(), QSize(128, 96));

    m_node->clearCalls();
    capture->stopCamera();
    QCOMPARE(m_node->calls(), QStringList("STREAMOFF") + buffersFreed() + QStringList("close"));
    capture.reset();
    QCOMPARE(m_node->calls().size(), 7);
}

void TstGkV4l2Device::formatsShown()
{
    m_node->formats = {
        { V4L2_PIX_FMT_H264, { { 1920, 1080 } } },
        { V4L2_PIX_FMT_MJPEG, { { 1280, 720 }, { 640, 480 } } },
        { V4L2_PIX_FMT_YUYV, {} }, // a stepwise range: not listed
        { V4L2_PIX_FMT_RGB24, { { 320, 240 }, { 0, 240 } } },
    };
    m_node->current = { V4L2_PIX_FMT_MJPEG, 640, 480 };
    GkUvcCapture capture(kId);
    const QVector<GkUvcFormat> expected
        = { { GkUvcMjpeg, 1280, 720 }, { GkUvcMjpeg, 640, 480 }, { GkUvcRgb24, 320, 240 } };
    QCOMPARE(capture.formats().size(), expected.size());
    QVERIFY(capture.formats() == expected);
    QCOMPARE(capture.activeFormat(), 1);
    QCOMPARE(capture.getReso(),
             QList<QSize>({ QSize(1280, 720), QSize(640, 480), QSize(320, 240) }));
}

void TstGkV4l2Device::fastestFormatAndInterval()
{
    // As a webcam on USB 2: YUYV listed first, at its largest size only at a few frames a second.
    m_node->formats = { { V4L2_PIX_FMT_YUYV, { { 64, 48 }, { 128, 96 } } },
                        { V4L2_PIX_FMT_MJPEG, { { 64, 48 }, { 128, 96 } } } };
    m_node->intervals = {
        { V4L2_PIX_FMT_YUYV, 64, 48, 1, 30 },      { V4L2_PIX_FMT_YUYV, 64, 48, 1, 15 },
        { V4L2_PIX_FMT_YUYV, 128, 96, 1, 5 },      { V4L2_PIX_FMT_YUYV, 128, 96, 1, 10 },
        { V4L2_PIX_FMT_MJPEG, 64, 48, 1, 30 },     { V4L2_PIX_FMT_MJPEG, 128, 96, 1, 15 },
        { V4L2_PIX_FMT_MJPEG, 128, 96, 333333, 10000000 },
    };
    m_node->current = { V4L2_PIX_FMT_YUYV, 128, 96 };
    m_node->frameIntervalMs = 60000;
    GkUvcCapture capture(kId);
    const QVector<GkUvcFormat> formats = capture.formats();
    QCOMPARE(formats.size(), 4);
    QCOMPARE(formats.at(1).framesPerSecond(), 10.0);
    QCOMPARE(formats.at(0).framesPerSecond(), 30.0);
    // The size the camera was left at, in its fastest format and interval.
    QCOMPARE(capture.getRes(), QSize(128, 96));
    QCOMPARE(formats.at(capture.activeFormat()).pixelFormat, uint32_t(GkUvcMjpeg));
    QVERIFY2(inOrder(m_node->calls(), { "G_FMT", "S_FMT 128x96 MJPEG", "S_PARM 333333/10000000" }),
             qPrintable(m_node->calls().join(", ")));

    // Equal rates: MJPEG, though YUYV comes first.
    QVERIFY(capture.startCamera());
    m_node->clearCalls();
    QCOMPARE(capture.setPreviewRes(0), GkUvcCapture::ResolutionChanged);
    QCOMPARE(formats.at(capture.activeFormat()).pixelFormat, uint32_t(GkUvcMjpeg));
    QVERIFY2(inOrder(m_node->calls(), { "S_FMT 64x48 MJPEG", "S_PARM 1/30", "STREAMON" }),
             qPrintable(m_node->calls().join(", ")));
}

void TstGkV4l2Device::automaticExposureFromTheMenu_data()
{
    QTest::addColumn<QVector<uint32_t>>("menu");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<int>("set"); // the V4L2 mode written
    QTest::addRow("aperturePriority") << QVector<uint32_t> { V4L2_EXPOSURE_MANUAL,
                                                             V4L2_EXPOSURE_APERTURE_PRIORITY }
                                      << true << int(V4L2_EXPOSURE_APERTURE_PRIORITY);
    QTest::addRow("fullAutomaticOnly")
        << QVector<uint32_t> { V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL } << true
        << int(V4L2_EXPOSURE_AUTO);
    QTest::addRow("shutterPriorityOnly")
        << QVector<uint32_t> { V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_SHUTTER_PRIORITY } << false
        << int(V4L2_EXPOSURE_MANUAL);
}

void TstGkV4l2Device::automaticExposureFromTheMenu()
{
    QFETCH(QVector<uint32_t>, menu);
    QFETCH(bool, supported);
    QFETCH(int, set);
    m_node->controls[V4L2_CID_EXPOSURE_AUTO] = { 0, 3, 1, V4L2_EXPOSURE_MANUAL, 0 };
    m_node->exposureMenu = menu;
    GkUvcCapture capture(kId);
    QCOMPARE(capture.isAutoExposureSupport(), supported);
    QCOMPARE(m_node->controlValue(V4L2_CID_EXPOSURE_AUTO), set);
}

void TstGkV4l2Device::notACaptureNode_data()
{
    QTest::addColumn<uint>("capabilities");
    QTest::addColumn<uint>("deviceCaps");
    QTest::addColumn<bool>("valid");
    QTest::addRow("capture") << uint(V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING) << 0u << true;
    QTest::addRow("metadataNodeOfACamera")
        << uint(V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING
                | V4L2_CAP_DEVICE_CAPS)
        << uint(V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING) << false;
    QTest::addRow("noStreaming") << uint(V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE) << 0u
                                 << false;
}

void TstGkV4l2Device::notACaptureNode()
{
    QFETCH(uint, capabilities);
    QFETCH(uint, deviceCaps);
    QFETCH(bool, valid);
    m_node->capabilities = capabilities;
    m_node->deviceCaps = deviceCaps;
    GkUvcCapture capture(kId);
    QCOMPARE(capture.isValid(), valid);
    QVERIFY(!capture.hasRegisterAccess());
}

void TstGkV4l2Device::controlsAsTheKernelTreatsThem_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("stored");
    QTest::addRow("inRange") << 0 << 100 << 1 << 57 << 57;
    QTest::addRow("roundedToStep") << 0 << 100 << 10 << 57 << 60;
    QTest::addRow("roundedDown") << 0 << 100 << 10 << 54 << 50;
    QTest::addRow("aboveMaximum") << 0 << 100 << 1 << 250 << 100;
    // A register address below the gamma range lands on another value: why the maker's own
    // models get no register access on V4L2.
    QTest::addRow("registerAddressClamped") << 100 << 300 << 1 << 12 << 100;
}

void TstGkV4l2Device::controlsAsTheKernelTreatsThem()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, step);
    QFETCH(int, set);
    QFETCH(int, stored);
    ScriptedV4l2::Control gamma;
    gamma.minimum = minimum;
    gamma.maximum = maximum;
    gamma.step = step;
    gamma.value = minimum;
    m_node->controls[V4L2_CID_GAMMA] = gamma;
    GkUvcCapture capture(kId);
    QVERIFY(capture.setGamma(set));
    QCOMPARE(m_node->controlValue(V4L2_CID_GAMMA), stored);
    long current = 0, lo = 0, hi = 0;
    capture.getDefGamma(&current, &lo, &hi);
    QCOMPARE(current, long(stored));
    QCOMPARE(lo, long(minimum));
    QCOMPARE(hi, long(maximum));
}

void TstGkV4l2Device::signedAndModeControls()
{
    m_node->controls[V4L2_CID_BRIGHTNESS] = { -64, 64, 1, 0, 0 };
    m_node->controls[V4L2_CID_EXPOSURE_AUTO] = { 0, 3, 1, V4L2_EXPOSURE_APERTURE_PRIORITY, 0 };
    m_node->controls[V4L2_CID_EXPOSURE_ABSOLUTE] = { 3, 2047, 1, 156, 0 };
    GkUvcCapture capture(kId);

    long current = 0, minimum = 0, maximum = 0;
    capture.getDefBrightness(&current, &minimum, &maximum);
    QCOMPARE(minimum, -64L);
    QCOMPARE(maximum, 64L);
    // The request carries -30 as two bytes; the driver must get -30, not 65506.
    QVERIFY(capture.setBrightness(-30));
    QCOMPARE(m_node->controlValue(V4L2_CID_BRIGHTNESS), -30);
    capture.getDefBrightness(&current, &minimum, &maximum);
    QCOMPARE(current, -30L);

    // UVC 8 (aperture priority) and 1 (manual) are V4L2's 3 and 1.
    QVERIFY(capture.isAutoExposureSupport());
    QCOMPARE(m_node->controlValue(V4L2_CID_EXPOSURE_AUTO), int(V4L2_EXPOSURE_APERTURE_PRIORITY));
    QVERIFY(capture.setAutoExposure(false));
    QCOMPARE(m_node->controlValue(V4L2_CID_EXPOSURE_AUTO), int(V4L2_EXPOSURE_MANUAL));
    GkV4l2Device node(m_node, "/dev/video-scripted");
    QVERIFY(node.open());
    UVCCameraControl control(&node);
    m_node->controls[V4L2_CID_EXPOSURE_AUTO].value = V4L2_EXPOSURE_AUTO;
    QCOMPARE(control.getValueForControl(UVCCameraControl::kAutoExposureMode), 2L);
    // Full automatic exposure is automatic too; shutter priority leaves the time fixed.
    QVERIFY(control.getAutoExposure());
    m_node->controls[V4L2_CID_EXPOSURE_AUTO].value = V4L2_EXPOSURE_SHUTTER_PRIORITY;
    QCOMPARE(control.getValueForControl(UVCCameraControl::kAutoExposureMode), 4L);
    QVERIFY(!control.getAutoExposure());
    // A mode V4L2 has no name for is refused, not sent as something else.
    QVERIFY(!control.setValue(3, UVCCameraControl::kAutoExposureMode));

    // Exposure in the same 100 us units, by steps.
    QVERIFY(capture.setExposureTime(3));
    QCOMPARE(m_node->controlValue(V4L2_CID_EXPOSURE_ABSOLUTE), 8);
    capture.getDefExposureTime(&current, &minimum, &maximum);
    QCOMPARE(current, 3L);
    QCOMPARE(minimum, 1L);
    QCOMPARE(maximum, 10L);
}

void TstGkV4l2Device::missingControlsFail()
{
    ScriptedV4l2::Control disabled;
    disabled.maximum = 100;
    disabled.value = 40;
    disabled.flags = V4L2_CTRL_FLAG_DISABLED;
    m_node->controls[V4L2_CID_SATURATION] = disabled;
    GkUvcCapture capture(kId);
    long current = -1, minimum = -1, maximum = -1;
    capture.getDefHue(&current, &minimum, &maximum);
    QCOMPARE(current, 0L);
    QCOMPARE(minimum, 0L);
    QCOMPARE(maximum, 0L);
    QVERIFY(!capture.setHue(5));
    capture.getDefSaturation(&current, &minimum, &maximum);
    QCOMPARE(maximum, 0L);
    QVERIFY(!capture.isWhiteBalanceSupport());
}

void TstGkV4l2Device::removalAfterFiveFrames()
{
    m_node->removeAfterFrames = 5;
    FrameRecorder frames;
    GkUvcCapture capture(kId);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    QVERIFY(capture.startCamera());
    QTRY_VERIFY_WITH_TIMEOUT(!capture.isCameraRunning(), 30000);
    QCOMPARE(frames.frames.load(), 5);
    // The last frame handed on is the fifth, not a buffer left over from before.
    const std::vector<uint8_t> last = frames.lastFrame();
    QVERIFY(!last.empty());
    const int expectedGrey = int(std::lround(1.164 * (10 * 5)));
    QVERIFY(std::abs(int(last[1]) - expectedGrey) <= 1);
    // The error ends the thread at once: no poll after poll on the dead node.
    const int polls = m_node->polls();
    QVERIFY2(polls <= 5 + 2, qPrintable(QString::number(polls)));

    m_node->clearCalls();
    capture.stopCamera();
    QCOMPARE(m_node->calls(),
             QStringList({ "STREAMOFF ENODEV",
                           "munmap",
                           "munmap",
                           "munmap",
                           "munmap",
                           "REQBUFS ENODEV",
                           "close" }));
    // The stop has joined the stream thread: a thread still polling after the stream ended would
    // have added polls up to here.
    QCOMPARE(m_node->polls(), polls);
}

void TstGkV4l2Device::pollErrorWithoutBufferEndsTheStream()
{
    m_node->pollErrorWithoutBuffer = true;
    FrameRecorder frames;
    GkUvcCapture capture(kId);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    QVERIFY(capture.startCamera());
    QTRY_VERIFY_WITH_TIMEOUT(!capture.isCameraRunning(), 30000);
    // On a busy machine a second frame can be due before the first poll's buffers are drained:
    // every frame taken is handed on, and the error after them ends the stream.
    QVERIFY(frames.frames.load() >= 1);
    QCOMPARE(frames.frames.load(), m_node->framesMade());
    QVERIFY2(m_node->polls() <= m_node->framesMade() + 2,
             qPrintable(QString::number(m_node->polls())));
}

void TstGkV4l2Device::streamOnFails()
{
    m_node->streamOnError = EIO;
    GkUvcCapture capture(kId);
    m_node->clearCalls();
    QVERIFY(!capture.startCamera());
    QVERIFY(!capture.isCameraRunning());
    QCOMPARE(m_node->calls(), buffersSetUp() + buffersFreed());

    m_node->streamOnError = 0;
    QVERIFY(capture.startCamera());
    QVERIFY(capture.isCameraRunning());
}

void TstGkV4l2Device::sizeWithoutBandwidthGoesBack()
{
    m_node->frameIntervalMs = 60000;
    GkUvcCapture capture(kId);
    QVERIFY(capture.startCamera());
    m_node->clearCalls();
    // uvcvideo answers STREAMON with ENOSPC when the USB bus cannot carry the new size.
    m_node->streamOnError = ENOSPC;
    QCOMPARE(capture.setPreviewRes(1), GkUvcCapture::ResolutionNoStream);
    QVERIFY(!capture.isCameraRunning());
    m_node->streamOnError = 0;
    QVERIFY(capture.startCamera());

    // Only the larger size is short of bandwidth: the smaller one streams again.
    QCOMPARE(capture.setPreviewRes(0), GkUvcCapture::ResolutionChanged);
    m_node->clearCalls();
    m_node->failNextStreamOn = ENOSPC;
    QCOMPARE(capture.setPreviewRes(1), GkUvcCapture::ResolutionKept);
    QVERIFY(capture.isCameraRunning());
    QCOMPARE(capture.getRes(), QSize(64, 48));
    QVERIFY2(inOrder(m_node->calls(), { "S_FMT 128x96", "STREAMON", "S_FMT 64x48", "STREAMON" }),
             qPrintable(m_node->calls().join(", ")));
}

void TstGkV4l2Device::stallThenStop()
{
    FrameRecorder frames;
    GkUvcCapture capture(kId);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    QVERIFY(capture.startCamera());
    QTRY_VERIFY_WITH_TIMEOUT(frames.frames >= 2, 30000);
    // No frame comes until the test lifts the stall.
    m_node->stallFor(24 * 3600 * 1000);
    const int before = m_node->framesMade();
    // Two polls begun since the stall: the stream waits in its polls, one after the other.
    const int polls = m_node->polls();
    QVERIFY(QTest::qWaitFor([&] { return m_node->polls() >= polls + 2; }, 30000));
    QVERIFY(m_node->framesMade() <= before + 1);
    QVERIFY(capture.isCameraRunning());

    // Stopped on a thread of its own: a stop that waited for the camera's next frame would not
    // return, and lifting the stall at the end releases it.
    std::atomic<bool> stopped { false };
    std::thread stopper([&] {
        capture.stopCamera();
        stopped = true;
    });
    const auto join = qScopeGuard([&] {
        m_node->stallFor(0);
        stopper.join();
    });
    // Within the stream's own wait, not the stall.
    QVERIFY2(QTest::qWaitFor([&] { return stopped.load(); }, 30000),
             "the stop waits for the camera's next frame");
    QVERIFY(m_node->framesMade() <= before + 1);
}

void TstGkV4l2Device::damagedBuffers()
{
    m_node->errorFlagFrames = { 2 };
    m_node->halfFrames = { 4 };
    m_node->overlongFrames = { 5 };
    m_node->removeAfterFrames = 6;
    FrameRecorder frames;
    GkUvcCapture capture(kId);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    QVERIFY(capture.startCamera());
    QTRY_VERIFY_WITH_TIMEOUT(!capture.isCameraRunning(), 30000);
    // Frames 2 (flagged) and 4 (short) are dropped; 5 claims more bytes than its buffer holds and
    // is read only as far as the buffer goes.
    QCOMPARE(frames.frames.load(), 4);
}

void TstGkV4l2Device::captureTimes_data()
{
    QTest::addColumn<int>("ageMs"); // how long before it is taken a buffer says it was captured
    QTest::addColumn<uint>("flags");
    QTest::addColumn<bool>("driverTime"); // the frames carry the buffers' times
    QTest::addRow("monotonic") << 1000 << uint(V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) << true;
    QTest::addRow("copied from the application")
        << 1000 << uint(V4L2_BUF_FLAG_TIMESTAMP_COPY) << false;
    QTest::addRow("of no known clock") << 1000 << uint(V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN) << false;
    QTest::addRow("ahead of now") << -1000 << uint(V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) << false;
}

void TstGkV4l2Device::captureTimes()
{
    QFETCH(int, ageMs);
    QFETCH(uint, flags);
    QFETCH(bool, driverTime);
    m_node->stampAgeMs = ageMs;
    m_node->stampFlags = flags;
    FrameRecorder frames;
    GkUvcCapture capture(kId);
    capture.installCallBack(&FrameRecorder::callback, &frames);
    QVERIFY(capture.startCamera());
    QVERIFY(QTest::qWaitFor([&] { return frames.frames >= 3; }, 30000));
    capture.stopCamera();

    const auto captured = frames.capturedTimes();
    const auto arrived = frames.arrivalTimes();
    const auto stamps = m_node->bufferStamps();
    QVERIFY(captured.size() >= 3);
    QVERIFY(stamps.size() >= captured.size());
    QVERIFY(std::is_sorted(captured.begin(), captured.end()));
    for (size_t i = 0; i < captured.size(); ++i) {
        if (driverTime) {
            QVERIFY(captured[i] == stamps[i]);
        } else {
            // The time the frame was taken off the device instead.
            QVERIFY(captured[i] <= arrived[i]);
            const auto apart
                = captured[i] > stamps[i] ? captured[i] - stamps[i] : stamps[i] - captured[i];
            QVERIFY(apart >= std::chrono::milliseconds(500));
        }
    }
}

void TstGkV4l2Device::videoControlDescriptors_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("interfaceNumber");
    QTest::addColumn<QByteArray>("descriptors");

    const QByteArray device
        = bytes({ 18, 1, 0, 2, 0xef, 2, 1, 64, 0x45, 0x0c, 0x66, 0x63, 0, 1, 1, 2, 0, 1 });
    const QByteArray config = bytes({ 9, 2, 0, 1, 2, 1, 0, 0x80, 250 });
    const QByteArray association = bytes({ 8, 11, 0, 2, 14, 3, 0, 2 });
    const QByteArray control = bytes({ 9, 4, 2, 0, 1, 14, 1, 0, 2 });
    const QByteArray classSpecific = bytes({ 13, 0x24, 1, 0, 1, 0x4d, 0, 0, 0, 0, 0, 1, 1 })
        + bytes({ 18, 0x24, 2, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0 })
        + bytes({ 11, 0x24, 5, 2, 1, 0, 0, 2, 0x7f, 0x17, 0 });
    const QByteArray endpoint = bytes({ 7, 5, 0x83, 3, 16, 0, 6 }) + bytes({ 5, 0x25, 3, 16, 0 });
    const QByteArray streaming = bytes({ 9, 4, 3, 0, 1, 14, 2, 0, 0 })
        + bytes({ 14, 0x24, 1, 1, 0, 0, 0x81, 0, 2, 0, 0, 0, 1, 0 });

    QTest::addRow("camera") << device + config + association + control + classSpecific + endpoint
            + streaming << true
                            << 2 << classSpecific + endpoint;
    QTest::addRow("noVideoControl") << device + config + streaming << false << 0 << QByteArray();
    QTest::addRow("truncatedAfterControl") << device + config + control + classSpecific.left(20)
                                           << true << 2 << classSpecific.left(13);
    QTest::addRow("zeroLengthStops")
        << device + bytes({ 0, 4 }) + control << false << 0 << QByteArray();
    QTest::addRow("empty") << QByteArray() << false << 0 << QByteArray();
}

void TstGkV4l2Device::videoControlDescriptors()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, found);
    QFETCH(int, interfaceNumber);
    QFETCH(QByteArray, descriptors);
    QByteArray got;
    int number = -1;
    QCOMPARE(GkV4l2Device::videoControlDescriptors(raw, &got, &number), found);
    if (found) {
        QCOMPARE(number, interfaceNumber);
        QCOMPARE(got.toHex(), descriptors.toHex());
    }
}

QTEST_GUILESS_MAIN(TstGkV4l2Device)
#include "tst_gkv4l2device.moc"
