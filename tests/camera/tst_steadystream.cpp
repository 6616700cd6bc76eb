// A steady stream keeps its frame buffers: 100 frames of one size from the simulated camera to the
// live view, and into a recording, make no allocation the size of a frame once the first few have
// passed, on the application's side or the libraries'. Allocations are counted by wrapping the C
// library's own.
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "geskcam_sim.h"
#include "gklibloader.h"
#include "gkucamera.h"
#include "gkvideoview.h"
#include "gkviewhost.h"
#include "testsettings.h"

#if defined(__SANITIZE_ADDRESS__)
#define GK_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define GK_OWN_ALLOCATOR 1
#endif
#endif

namespace {

std::atomic<size_t> g_largeFrom { 0 }; // 0: not counting
std::atomic<int> g_large { 0 };

void count(size_t bytes)
{
    const size_t from = g_largeFrom.load(std::memory_order_relaxed);
    if (from && bytes >= from) {
        g_large.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

#ifndef GK_OWN_ALLOCATOR
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);

void *malloc(size_t bytes)
{
    count(bytes);
    return __libc_malloc(bytes);
}
void *calloc(size_t n, size_t bytes)
{
    count(n * bytes);
    return __libc_calloc(n, bytes);
}
void *realloc(void *p, size_t bytes)
{
    count(bytes);
    return __libc_realloc(p, bytes);
}
int posix_memalign(void **p, size_t alignment, size_t bytes)
{
    count(bytes);
    *p = __libc_memalign(alignment, bytes);
    return *p ? 0 : 12; // ENOMEM
}
void *aligned_alloc(size_t alignment, size_t bytes)
{
    count(bytes);
    return __libc_memalign(alignment, bytes);
}
}
#endif

namespace {

class LiveHost : public GkViewHost
{
public:
    LiveHost() { install(this); }
    ~LiveHost() override { install(nullptr); }
    QWidget *hostWindow() const override { return nullptr; }
    QString lastFolder() const override { return QString(); }
    void setLastFolder(QString const &) override { }
    QString getSaveFileName(bool video) override
    {
        return video ? m_dir.filePath("steady.mp4") : QString();
    }
    bool withLayer() const override { return false; }
    GkView *currentView() const override { return &m_live; }

    mutable GkVideoView m_live { true };
    QTemporaryDir m_dir;
};

} // namespace

class TstSteadyStream : public QObject
{
    Q_OBJECT

private slots:
    void noFrameAllocationsOnceStreaming_data();
    void noFrameAllocationsOnceStreaming();
};

void TstSteadyStream::noFrameAllocationsOnceStreaming_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<int>("warmUpFrames");
    QTest::addRow("liveView") << false << 5;
    // The encoder fills its pipeline of frames in flight first (its frame threads, look-ahead and
    // B-frames), one picture of its own for each.
    QTest::addRow("recording") << true << 60;
}

void TstSteadyStream::noFrameAllocationsOnceStreaming()
{
    QFETCH(bool, recording);
    QFETCH(int, warmUpFrames);
#ifdef GK_OWN_ALLOCATOR
    QSKIP("the sanitizer's allocator is not wrapped");
#endif
    TemporarySettings settings;
    GKLibLoader loader;
    QVERIFY(loader.initLoader(GK_APP_OUTPUT_DIR));
    SimUsb_Reset();
    SimUsb_SetStepMode(1);
    SimUsb_DetachAll();
    SimUsb_Attach(0);
    GeskcamDevice devices[GESKCAM_MAX] = {};
    QCOMPARE(g_lib->Geskcam_Enum(devices), 1u);
    LiveHost host;
    GkUCamera camera(devices[0]);
    QCOMPARE(camera.openDevice(), 0);
    camera.onAutoExpStateChanged(0);
    camera.onCurPreviewResIndexChanged(camera.m_curParam.PreviewResolution.max);
    // Lets one frame through and waits until the camera has pulled it; false when it never
    // comes, so that the test ends there instead of waiting for every frame after it.
    const auto frame = [&] {
        const int before = camera.m_nPulled;
        SimUsb_Step(1);
        if (!QTest::qWaitFor([&] { return camera.m_nPulled > before; }, 60000)) {
            return false;
        }
        QCoreApplication::processEvents();
        return true;
    };
    QVERIFY(frame());
    if (recording) {
        QVERIFY(host.m_dir.isValid());
        camera.onRecordVideoClicked(true);
        QVERIFY(camera.isRecording());
    }
    for (int i = 0; i < warmUpFrames; ++i) {
        QVERIFY(frame());
    }
    const size_t bytes = GkCamera::frameBytes(camera.frameWidth(), camera.frameHeight());
    QVERIFY(bytes > 0);
    QCOMPARE(host.m_live.getFrameSize(), QSize(camera.frameWidth(), camera.frameHeight()));
    // Anything of half a frame or more counts: the frame buffers and the pictures they fill.
    g_large = 0;
    g_largeFrom = bytes / 2;
    // The counting itself: one frame's worth asked for is one counted.
    {
        std::vector<unsigned char> probe(bytes);
        QVERIFY(probe.data());
    }
    QCOMPARE(g_large.exchange(0), 1);
    for (int i = 0; i < 100; ++i) {
        QVERIFY(frame());
    }
    g_largeFrom = 0;
    QCOMPARE(g_large.load(), 0);
    if (recording) {
        QSignalSpy stopped(&camera, &GkCamera::stopedRecVideo);
        camera.onRecordVideoClicked(false);
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(stopped.at(0).at(0).toInt(), 0); // every frame made it into the file
    }
    camera.closeDevice();
    SimUsb_Reset();
}

QTEST_MAIN(TstSteadyStream)
#include "tst_steadystream.moc"
