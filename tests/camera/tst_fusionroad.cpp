// The camera's road of a live depth-of-field fusion: starting it opens a processing tab and an
// engine, the frames reach the engine and the fused pictures its own tab, a second call ends it
// with the engine's last picture shown, reports of another run are dropped and freed, and an
// engine that cannot start or fails ends the run with one message and the tool bar reset.
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <opencv2/core.hpp>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "edfpro.h"
#include "fakecamera.h"
#include "gkadditionwidget.h"
#include "gkedfview.h"
#include "gkedfwidget.h"
#include "gkmeasuremanager.h"
#include "gkvideoview.h"
#include "gkviewhost.h"
#include "liverunof.h"
#include "maploader.h"
#include "modalwatch.h"
#include "processinghost.h"
#include "testsettings.h"

namespace {

using Tab = ProcessingHost::Tab;

// The main window with real fusion views, and where each asked the live picture to be.
class FusionHost : public ProcessingHost
{
public:
    FusionHost()
        : ProcessingHost(ADV_EDF, 2500)
    { }
    GkView *createEdfView(ePOS pos) override
    {
        positions.append(pos);
        views.emplace_back(new GkEdfView(nullptr, pos));
        return views.back().get();
    }

    GkEdfView *edfView(int i) const { return static_cast<GkEdfView *>(views.at(size_t(i)).get()); }

    QList<ePOS> positions;
};

std::vector<uchar> makeFrame(int width, int height, uchar seed = 0)
{
    const int stride = GkCamera::frameStride(width);
    std::vector<uchar> frame(size_t(stride) * size_t(height), 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uchar *p = &frame[size_t(y) * stride + size_t(x) * 3];
            p[0] = uchar(x * 5 + seed);
            p[1] = uchar(y * 7);
            p[2] = uchar(90 + seed);
        }
    }
    return frame;
}

// Whether the fused picture of the view is the frame, row by row (the frame's padding aside).
bool showsFrame(GkEdfView *view, const std::vector<uchar> &frame, int width, int height)
{
    GkPresentWidget *canvas = view->m_pCanvas;
    if (canvas->getFrameSize() != QSize(width, height)) {
        return false;
    }
    const int stride = GkCamera::frameStride(width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uchar *p = &frame[size_t(y) * stride + size_t(x) * 3];
            if (canvas->getImageValue(x, y) != qRgb(p[0], p[1], p[2])) {
                return false;
            }
        }
    }
    return true;
}

bool isGrey(GkEdfView *view)
{
    return view->m_pCanvas->getImageValue(3, 3) == qRgb(171, 171, 171);
}

// Waits for the engine's worker without running the event loop, so that its reports stay queued.
bool waitTaken(GkCamera &camera, uint64_t frames)
{
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (edfEngineOf(&camera) && edfEngineOf(&camera)->framesTaken() >= frames) {
            return true;
        }
        QThread::msleep(1);
    }
    return false;
}

// Delivers what was posted to the GUI thread before the call: a marker posted now comes after
// it.
bool deliverPosted()
{
    bool delivered = false;
    QObject marker; // dies first, with what is still posted to it
    QMetaObject::invokeMethod(
        &marker, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&delivered] { return delivered; }, 60000);
}

int g_freed = 0;

void freeBuffer(void *buffer)
{
    delete[] static_cast<uchar *>(buffer);
    ++g_freed;
}

// A result picture whose buffer counts its release.
QImage trackedPicture(int width, int height)
{
    const int stride = GkCamera::frameStride(width);
    auto *buffer = new uchar[size_t(stride) * size_t(height)];
    std::memset(buffer, 0x40, size_t(stride) * size_t(height));
    return QImage(buffer, width, height, stride, QImage::Format_RGB888, freeBuffer, buffer);
}

// A cycle of the engine's worker that fails as the image library or the memory would.
enum Failure { NoMemoryCv, BadAlloc, LibraryError, OtherException };

void fail(int failure)
{
    switch (failure) {
    case NoMemoryCv:
        throw cv::Exception(cv::Error::StsNoMem, "no memory", "cycle", __FILE__, __LINE__);
    case BadAlloc:
        throw std::bad_alloc();
    case LibraryError:
        throw cv::Exception(cv::Error::StsError, "broken", "cycle", __FILE__, __LINE__);
    default:
        throw std::runtime_error("broken");
    }
}

} // namespace

class TstFusionRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startOpensTabAndEngine();
    void secondCallEndsTheRun_data();
    void secondCallEndsTheRun();
    void stitchingStartsNothing();
    void resultsReachTheirTab_data();
    void resultsReachTheirTab();
    void lastResultShownAtTheEnd();
    void reportsOfAnotherRunDropped_data();
    void reportsOfAnotherRunDropped();
    void resultWithoutPictureEndsRun();
    void engineFailureEndsRun_data();
    void engineFailureEndsRun();
    void engineThatCannotStart_data();
    void engineThatCannotStart();
    void stopWithoutRunTellsTheHost();
    void closingTheCameraEndsTheRun();

private:
    void open(int width, int height);

    MapLoader m_table;
    QScopedPointer<TemporarySettings> m_settings;
    QScopedPointer<FusionHost> m_host;
    QScopedPointer<FakeCamera> m_camera;
};

void TstFusionRoad::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstFusionRoad::init()
{
    m_settings.reset(new TemporarySettings);
    m_host.reset(new FusionHost);
    g_freed = 0;
}

void TstFusionRoad::cleanup()
{
    if (m_host->run) {
        m_host->run->stop();
    }
    m_camera.reset();
    m_host.reset();
    m_settings.reset();
}

void TstFusionRoad::open(int width, int height)
{
    m_camera.reset(new FakeCamera);
    m_camera->m_nWidth = width;
    m_camera->m_nHeight = height;
    QCOMPARE(m_camera->openDevice(), 0);
    m_host->camera = m_camera.data();
}

void TstFusionRoad::startOpensTabAndEngine()
{
    open(160, 120);
    QSignalSpy events(m_camera.data(), &GkCamera::sendEvent);
    m_host->liveRun()->toggle(ADV_EDF);

    QVERIFY(m_camera->isProcessing());
    QCOMPARE(m_host->positions, QList<ePOS>({ POS_BOTTOMLEFT }));
    QCOMPARE(m_host->tabs.size(), 1);
    const Tab tab = m_host->tabs.first();
    QCOMPARE(tab.title, m_table.value("ids_edf"));
    QCOMPARE(tab.size, QSize(160, 120));
    QCOMPARE(tab.resolution, 2500.0);
    QVERIFY(tab.current);
    GkEdfView *view = m_host->edfView(0);
    QCOMPARE(tab.view, view);
    QCOMPARE(m_host->liveRun()->runView(), view);
    QVERIFY(view->m_bProcessing);
    QVERIFY(!view->m_pCanvas->additionWidget()->isHidden());
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().at(0).value<eEvent>(), EV_AUTOEXPOSURE);
    QCOMPARE(events.first().at(1).toInt(), 0);
}

void TstFusionRoad::secondCallEndsTheRun_data()
{
    QTest::addColumn<int>("mode");
    QTest::addRow("fusionAgain") << int(ADV_EDF);
    QTest::addRow("stitching") << int(ADV_STITCH);
}

void TstFusionRoad::secondCallEndsTheRun()
{
    QFETCH(int, mode);
    open(160, 120);
    m_host->liveRun()->toggle(ADV_EDF);
    QSignalSpy events(m_camera.data(), &GkCamera::sendEvent);
    m_host->liveRun()->toggle(eAdvMode(mode));

    QVERIFY(!m_camera->isProcessing());
    QVERIFY(!edfEngineOf(m_camera.data()));
    QVERIFY(!m_host->liveRun()->runView());
    QCOMPARE(m_host->ended, 1);
    GkEdfView *view = m_host->edfView(0);
    QVERIFY(!view->m_bProcessing);
    QVERIFY(view->m_pCanvas->additionWidget()->isHidden());
    QCOMPARE(m_host->tabs.size(), 1);
    // Only automatic exposure, which the run had switched off, comes back as it was.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().at(0).value<eEvent>(), EV_AUTOEXPOSURE);
    QCOMPARE(events.first().at(1).toInt(), 1);
    // Frames after the end go nowhere.
    auto frame = makeFrame(160, 120);
    m_camera->doImageProcess(frame.data(), 160, 120, kGkFrameChannelBits);
}

void TstFusionRoad::stitchingStartsNothing()
{
    open(160, 120);
    m_host->liveRun()->toggle(ADV_STITCH);
    QVERIFY(!m_camera->isProcessing());
    QVERIFY(m_host->tabs.isEmpty());
    QVERIFY(m_host->positions.isEmpty());
}

void TstFusionRoad::resultsReachTheirTab_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("otherTabCurrent");
    QTest::addRow("fusionTabCurrent") << 160 << 120 << false;
    QTest::addRow("liveTabCurrent") << 160 << 120 << true;
    // Rows of 4098 bytes from the engine, 4100 in the picture the view reads.
    QTest::addRow("oddWidth1366") << 1366 << 20 << false;
}

void TstFusionRoad::resultsReachTheirTab()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, otherTabCurrent);
    open(width, height);
    m_host->liveRun()->toggle(ADV_EDF);
    GkEdfView *view = m_host->edfView(0);
    GkVideoView live(false);
    // The run goes on until cleanup: the host must not keep a view of this function's.
    const auto forget = qScopeGuard([this, &live] {
        if (m_host->current == &live) {
            m_host->current = nullptr;
        }
    });
    if (otherTabCurrent) {
        m_host->current = &live;
    }

    // The first frame of a run comes back from the engine as the first result, unchanged.
    auto frame = makeFrame(width, height, 3);
    m_camera->doImageProcess(frame.data(), width, height, kGkFrameChannelBits);
    std::fill(frame.begin(), frame.end(), 0); // the engine took a copy
    const auto expected = makeFrame(width, height, 3);
    QTRY_VERIFY_WITH_TIMEOUT(showsFrame(view, expected, width, height), 30000);
    QCOMPARE(edfEngineOf(m_camera.data())->framesTaken(), uint64_t(1));
}

void TstFusionRoad::lastResultShownAtTheEnd()
{
    open(160, 120);
    m_host->liveRun()->toggle(ADV_EDF);
    GkEdfView *view = m_host->edfView(0);
    auto frame = makeFrame(160, 120, 9);
    m_camera->doImageProcess(frame.data(), 160, 120, kGkFrameChannelBits);
    // Fused, but its report still waits in the event queue when the run ends.
    QVERIFY(waitTaken(*m_camera, 1));
    QVERIFY(isGrey(view));

    m_host->liveRun()->toggle(ADV_EDF);
    QVERIFY(showsFrame(view, frame, 160, 120));
    QCoreApplication::processEvents();
    QVERIFY(showsFrame(view, frame, 160, 120));
}

void TstFusionRoad::reportsOfAnotherRunDropped_data()
{
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("event");
    QTest::addRow("resultAfterTheEnd") << false << false;
    QTest::addRow("resultAfterARestart") << true << false;
    QTest::addRow("errorAfterARestart") << true << true;
}

void TstFusionRoad::reportsOfAnotherRunDropped()
{
    QFETCH(bool, restart);
    QFETCH(bool, event);
    open(160, 120);
    m_host->liveRun()->toggle(ADV_EDF);
    const int oldRun = runNumberOf(m_camera.data());
    m_host->liveRun()->toggle(ADV_EDF);
    if (restart) {
        m_host->liveRun()->toggle(ADV_EDF);
        QVERIFY(m_camera->isProcessing());
        QVERIFY(runNumberOf(m_camera.data()) != oldRun);
    }
    GkEdfView *current = m_host->edfView(restart ? 1 : 0);
    MessageWatch messages;

    // As the old engine's worker would have sent it: from another thread, queued.
    {
        QImage picture = trackedPicture(160, 120);
        GkLiveRun *run = m_host->liveRun();
        std::thread worker([run, oldRun, event, picture] {
            if (event) {
                emit run->doEdfEvent(oldRun, EDF_EVENT_ERROR);
            } else {
                emit run->showEdfImage(oldRun, 0, picture);
            }
        });
        worker.join();
    }
    QTRY_COMPARE_WITH_TIMEOUT(g_freed, 1, 30000);
    QCoreApplication::processEvents();

    QVERIFY(isGrey(current));
    QCOMPARE(m_camera->isProcessing(), restart);
    QCOMPARE(current->m_bProcessing, restart);
    QVERIFY(messages.texts.isEmpty());
    QCOMPARE(m_host->resets.size(), 0);
}

void TstFusionRoad::resultWithoutPictureEndsRun()
{
    open(160, 120);
    m_host->liveRun()->toggle(ADV_EDF);
    m_host->barRunning = true;
    MessageWatch messages;
    emit m_host->liveRun()->showEdfImage(runNumberOf(m_camera.data()), 0, QImage());

    QVERIFY(!m_camera->isProcessing());
    QVERIFY(!m_host->edfView(0)->m_bProcessing);
    QCOMPARE(m_host->resets, QList<bool>({ true }));
    QCOMPARE(m_host->edfEngines, 1);
    QVERIFY(messages.texts.isEmpty());
}

void TstFusionRoad::engineFailureEndsRun_data()
{
    QTest::addColumn<int>("failure");
    QTest::addRow("noMemoryOfTheImageLibrary") << int(NoMemoryCv);
    QTest::addRow("badAlloc") << int(BadAlloc);
    QTest::addRow("imageLibraryError") << int(LibraryError);
    QTest::addRow("otherException") << int(OtherException);
}

void TstFusionRoad::engineFailureEndsRun()
{
    QFETCH(int, failure);
    open(160, 120);
    m_host->makeEdfEngine = [failure](void *context) {
        auto *engine = new CEdfPro(
            EDF_PYRAMID, &GkLiveRun::edfCallback, &GkLiveRun::edfEventCallback, context);
        engine->setCycleHook([failure](const cv::Mat &) { fail(failure); });
        engine->startProcess();
        return engine;
    };
    m_host->liveRun()->toggle(ADV_EDF);
    m_host->barRunning = true;
    MessageWatch messages;
    auto frame = makeFrame(160, 120);
    m_camera->doImageProcess(frame.data(), 160, 120, kGkFrameChannelBits);

    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isProcessing(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, 30000);
    QCOMPARE(messages.texts.first(), m_table.value("ids_errgeneric"));
    QCOMPARE(m_host->resets, QList<bool>({ true }));
    QCOMPARE(m_host->ended, 1);
    QVERIFY(!m_host->edfView(0)->m_bProcessing);
    // The reset that stopped the run through the tool bar started no other one.
    QCOMPARE(m_host->edfEngines, 1);
    QCOMPARE(m_host->tabs.size(), 1);
    // The engine is gone, so whatever its worker reported is posted by now: once a marker posted
    // after it is delivered, a second message would have shown.
    QVERIFY(deliverPosted());
    QCOMPARE(messages.texts.size(), 1);
}

void TstFusionRoad::engineThatCannotStart_data()
{
    QTest::addColumn<int>("thrown");
    QTest::addRow("badAlloc") << 0;
    QTest::addRow("imageLibraryError") << 1;
    QTest::addRow("noThread") << 2;
}

void TstFusionRoad::engineThatCannotStart()
{
    QFETCH(int, thrown);
    open(160, 120);
    m_host->makeEdfEngine = [thrown](void *) -> CEdfPro * {
        if (thrown == 0) {
            throw std::bad_alloc();
        }
        if (thrown == 1) {
            throw cv::Exception(cv::Error::StsNoMem, "no memory", "make", __FILE__, __LINE__);
        }
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    // Started from the tool bar, whose reset calls the camera back.
    m_host->barRunning = true;
    MessageWatch messages;
    QSignalSpy events(m_camera.data(), &GkCamera::sendEvent);
    m_host->liveRun()->toggle(ADV_EDF);

    QCOMPARE(messages.texts, QStringList({ m_table.value("ids_errgeneric") }));
    QVERIFY(!m_camera->isProcessing());
    QVERIFY(m_host->positions.isEmpty());
    QVERIFY(m_host->tabs.isEmpty());
    QCOMPARE(m_host->resets, QList<bool>({ true }));
    QCOMPARE(m_host->edfEngines, 1);
    QCOMPARE(events.size(), 0);
}

void TstFusionRoad::stopWithoutRunTellsTheHost()
{
    open(160, 120);
    auto frame = makeFrame(160, 120);
    m_host->liveRun()->pushFrame(frame.data(), 160, 120, kGkFrameChannelBits);
    QVERIFY(!m_camera->isProcessing());
    m_host->liveRun()->stop();
    QCOMPARE(m_host->ended, 1);
    QVERIFY(m_host->tabs.isEmpty());
}

void TstFusionRoad::closingTheCameraEndsTheRun()
{
    open(160, 120);
    m_host->liveRun()->toggle(ADV_EDF);
    QVERIFY(m_camera->isProcessing());
    auto frame = makeFrame(160, 120);
    m_camera->deliverFrame(frame.data(), 160, 120, GkCamera::captureClockMs());
    QVERIFY(waitTaken(*m_camera, 1));

    m_camera->closeDevice();
    QVERIFY(!m_camera->isProcessing());
    QVERIFY(!edfEngineOf(m_camera.data()));
    QCOMPARE(m_host->ended, 1);
    QVERIFY(!m_host->edfView(0)->m_bProcessing);
    // The frame the run took is in its tab.
    QVERIFY(showsFrame(m_host->edfView(0), frame, 160, 120));
}

QTEST_MAIN(TstFusionRoad)
#include "tst_fusionroad.moc"
