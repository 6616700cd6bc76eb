// The camera's road of a live stitching: starting it opens a tab of eight frame sizes with the
// engine installed, a second call ends it whatever the mode, frames reach the engine and its
// reports the tab, coalesced while the GUI thread is busy and dropped when they belong to an ended
// run; the engines' errors end the run with one message and the tool bar reset, the growth events
// switch the busy text, and an engine whose mosaic cannot be made opens no tab.
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "fakecamera.h"
#include "gkmeasuremanager.h"
#include "gkprocessor.h"
#include "gkstitchview.h"
#include "gkstitchwidget.h"
#include "gkviewhost.h"
#include "liverunof.h"
#include "maploader.h"
#include "modalwatch.h"
#include "processinghost.h"
#include "testsettings.h"

namespace {

// The smallest frames the engine registers are about 240 pixels on a side.
constexpr int kW = 400;
constexpr int kH = 300;

using Tab = ProcessingHost::Tab;

// The main window with real stitching views.
class StitchHost : public ProcessingHost
{
public:
    StitchHost()
        : ProcessingHost(ADV_STITCH, 1500)
    { }
    GkView *createStitchView() override
    {
        auto *view = new GkStitchView(nullptr);
        view->m_pCanvas->resize(400, 300);
        views.emplace_back(view);
        return view;
    }

    GkStitchView *view(int i) const
    {
        return static_cast<GkStitchView *>(views.at(size_t(i)).get());
    }
};

// A textured ground, and the frame of it at (x, y): 24-bit rows padded to 4 bytes. Its detail
// spans fine to coarse, as a picture through a lens does: noise independent from pixel to pixel
// would have nothing in common between two frames at the registration's coarse scale.
struct Ground
{
    Ground()
        : pixels(kH + 100, kW + 200, CV_8UC3)
    {
        cv::RNG rng(7);
        cv::Mat noise(pixels.size(), CV_32FC3);
        rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
        cv::Mat sum = cv::Mat::zeros(pixels.size(), CV_32FC3);
        for (const double sigma : { 1.0, 3.0, 9.0 }) {
            cv::Mat blurred;
            cv::GaussianBlur(noise, blurred, cv::Size(0, 0), sigma);
            sum += blurred * sigma;
        }
        cv::normalize(sum.reshape(1), sum, 0, 255, cv::NORM_MINMAX);
        sum.reshape(3).convertTo(pixels, CV_8U);
    }
    std::vector<uchar> frame(int x, int y, int width, int height) const
    {
        const int stride = GkCamera::frameStride(width);
        std::vector<uchar> data(size_t(stride) * size_t(height), 0);
        for (int row = 0; row < height; ++row) {
            std::memcpy(
                &data[size_t(row) * stride], pixels.ptr<uchar>(y + row) + x * 3, size_t(width) * 3);
        }
        return data;
    }
    cv::Mat pixels;
};

// Counts the reports the run posts, which the engine's worker sends on its own thread. A
// signal spy's list is not read while another thread appends to it; the count is shared with the
// connection, so that a report still in flight when the test has returned touches nothing of it.
class PostedReports
{
public:
    explicit PostedReports(GkLiveRun *run)
        : m_connection(
            QObject::connect(run, &GkLiveRun::showStitchImage, [count = m_count] { ++*count; }))
    { }
    ~PostedReports() { QObject::disconnect(m_connection); }
    PostedReports(const PostedReports &) = delete;
    PostedReports &operator=(const PostedReports &) = delete;

    int size() const { return m_count->load(); }
    bool isEmpty() const { return size() == 0; }

private:
    std::shared_ptr<std::atomic<int>> m_count = std::make_shared<std::atomic<int>>(0);
    QMetaObject::Connection m_connection;
};

// Waits, without running the event loop, until the engine's worker has taken every queued frame
// and, with reports given, posted a report.
bool waitProcessed(GkCamera &camera, uint64_t frames, const PostedReports *reports = nullptr)
{
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        CGkProcessor *engine = stitchEngineOf(&camera);
        if (engine && engine->queuedFrames() == 0 && engine->lastTrace().frame + 1 >= frames
            && (!reports || !reports->isEmpty())) {
            return true;
        }
        QThread::msleep(1);
    }
    return false;
}

} // namespace

class TstStitchRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startOpensTabOfEightFrames();
    void secondCallEndsTheRun_data();
    void secondCallEndsTheRun();
    void reportsReachTheTab();
    void slowGuiKeepsOneReport();
    void reportOfAnEndedRunDropped();
    void engineErrorsEndTheRun_data();
    void engineErrorsEndTheRun();
    void growthSwitchesTheBusyText();
    void engineThatCannotBeMade();

private:
    void open(int width, int height);
    void start();

    MapLoader m_table;
    QScopedPointer<TemporarySettings> m_settings;
    QScopedPointer<StitchHost> m_host;
    QScopedPointer<FakeCamera> m_camera;
};

void TstStitchRoad::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstStitchRoad::init()
{
    m_settings.reset(new TemporarySettings);
    m_host.reset(new StitchHost);
}

void TstStitchRoad::cleanup()
{
    if (m_host->run) {
        // A run that stitched nothing says so as it ends.
        ModalWatch watch([](QWidget *box) { box->close(); });
        m_host->run->stop();
    }
    m_camera.reset();
    m_host.reset();
    m_settings.reset();
}

void TstStitchRoad::open(int width, int height)
{
    m_camera.reset(new FakeCamera);
    m_camera->m_nWidth = width;
    m_camera->m_nHeight = height;
    QCOMPARE(m_camera->openDevice(), 0);
    m_host->camera = m_camera.data();
}

void TstStitchRoad::start()
{
    m_host->liveRun()->toggle(ADV_STITCH);
    m_host->barRunning = true;
    QVERIFY(stitchEngineOf(m_camera.data()));
}

void TstStitchRoad::startOpensTabOfEightFrames()
{
    open(1280, 960);
    QSignalSpy events(m_camera.data(), &GkCamera::sendEvent);
    m_host->liveRun()->toggle(ADV_STITCH);

    QVERIFY(m_camera->isProcessing());
    QVERIFY(stitchEngineOf(m_camera.data()));
    QVERIFY(!edfEngineOf(m_camera.data()));
    QCOMPARE(m_host->tabs.size(), 1);
    const Tab tab = m_host->tabs.first();
    QCOMPARE(tab.title, m_table.value("ids_stitch"));
    QCOMPARE(tab.size, QSize(10240, 7680));
    QCOMPARE(tab.resolution, 1500.0);
    QVERIFY(tab.current);
    GkStitchView *view = m_host->view(0);
    QCOMPARE(tab.view, view);
    QCOMPARE(m_host->liveRun()->runView(), view);
    QVERIFY(view->m_bProcessing);
    QCOMPARE(view->m_pCanvas->processor(), stitchEngineOf(m_camera.data()));
    QCOMPARE(stitchEngineOf(m_camera.data())->m_blend.m_canvasWidth, 10240);
    QCOMPARE(stitchEngineOf(m_camera.data())->m_blend.m_canvasHeight, 7680);
    QVERIFY(stitchEngineOf(m_camera.data())->running());
    QCOMPARE(view->getFrameSize(), QSize(2560, 1920));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().at(0).value<eEvent>(), EV_AUTOEXPOSURE);
}

void TstStitchRoad::secondCallEndsTheRun_data()
{
    QTest::addColumn<int>("mode");
    QTest::addRow("stitchingAgain") << int(ADV_STITCH);
    QTest::addRow("fusion") << int(ADV_EDF);
}

void TstStitchRoad::secondCallEndsTheRun()
{
    QFETCH(int, mode);
    open(kW, kH);
    m_host->liveRun()->toggle(ADV_STITCH);
    GkStitchView *view = m_host->view(0);
    QSignalSpy events(m_camera.data(), &GkCamera::sendEvent);
    QStringList texts;
    ModalWatch watch([&](QWidget *box) {
        texts << messageText(box);
        box->close();
    });
    m_host->liveRun()->toggle(eAdvMode(mode));

    QVERIFY(!m_camera->isProcessing());
    QVERIFY(!stitchEngineOf(m_camera.data()));
    QVERIFY(!m_host->liveRun()->runView());
    QCOMPARE(m_host->ended, 1);
    QVERIFY(!view->m_bProcessing);
    QVERIFY(!view->m_pCanvas->isStitching());
    QVERIFY(!view->m_pCanvas->processor());
    QCOMPARE(m_host->tabs.size(), 1);
    // Only automatic exposure, which the run had switched off, comes back as it was.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().at(0).value<eEvent>(), EV_AUTOEXPOSURE);
    QCOMPARE(events.first().at(1).toInt(), 1);
    // Nothing was stitched: the end says so.
    QCOMPARE(texts, QStringList { m_table.value("ids_stitchfail") });
    auto frame = Ground().frame(0, 0, kW, kH);
    m_camera->doImageProcess(frame.data(), kW, kH, kGkFrameChannelBits);
}

void TstStitchRoad::reportsReachTheTab()
{
    open(kW, kH);
    start();
    GkStitchView *view = m_host->view(0);
    Ground ground;
    PostedReports reports(m_host->liveRun());
    for (int i = 0; i < 4; ++i) {
        auto frame = ground.frame(20 + 40 * i, 30 + 15 * i, kW, kH);
        m_camera->doImageProcess(frame.data(), kW, kH, kGkFrameChannelBits);
        QVERIFY(waitProcessed(*m_camera, uint64_t(i + 1), &reports));
        QTRY_VERIFY_WITH_TIMEOUT(view->m_pCanvas->reportCount() >= i + 1, 30000);
        view->present(frame.data(), kW, kH);
    }
    GkStitchWidget *canvas = view->m_pCanvas;
    QVERIFY(canvas->isStitching());
    QCOMPARE(view->getCanvasSize(), QSize(8 * kW, 8 * kH));
    // The fourth frame lies 120 and 45 pixels from the first, which the engine placed at the
    // mosaic's centre.
    int x = canvas->framePos().x();
    int y = canvas->framePos().y();
    stitchEngineOf(m_camera.data())->m_blend.offsetFromView(x, y);
    QVERIFY2(qAbs(x - 120) <= 1 && qAbs(y - 45) <= 1, qPrintable(QString("%1, %2").arg(x).arg(y)));
    QCOMPARE(canvas->liveImage().size(), QSize(kW, kH));

    m_host->liveRun()->toggle(ADV_STITCH);
    QVERIFY(!view->m_bProcessing);
    QVERIFY(!canvas->image().isNull());
    QVERIFY(canvas->image().width() >= kW + 120 - 1);
}

void TstStitchRoad::slowGuiKeepsOneReport()
{
    open(kW, kH);
    start();
    GkStitchView *view = m_host->view(0);
    Ground ground;
    PostedReports posted(m_host->liveRun());
    // The GUI thread does not come to its events while six frames are stitched.
    for (int i = 0; i < 6; ++i) {
        auto frame = ground.frame(10 * i, 4 * i, kW, kH);
        m_camera->doImageProcess(frame.data(), kW, kH, kGkFrameChannelBits);
        QVERIFY(waitProcessed(*m_camera, uint64_t(i + 1), &posted));
        QCOMPARE(posted.size(), 1);
        QCOMPARE(m_host->liveRun()->backlog(), 1);
    }
    QCoreApplication::processEvents();
    // The report shown is the latest: the sixth frame's, in at most two deliveries (the last
    // frame's report may follow the first delivery on a loaded machine).
    const auto place = [&] {
        int x = view->m_pCanvas->framePos().x();
        int y = view->m_pCanvas->framePos().y();
        stitchEngineOf(m_camera.data())->m_blend.offsetFromView(x, y);
        return QPoint(x, y);
    };
    QTRY_VERIFY_WITH_TIMEOUT((place() - QPoint(50, 20)).manhattanLength() <= 2, 30000);
    QVERIFY(view->m_pCanvas->reportCount() <= 2);
    QCOMPARE(m_host->liveRun()->backlog(), 0);
    // The next frame posts again.
    const int before = posted.size();
    auto frame = ground.frame(60, 24, kW, kH);
    m_camera->doImageProcess(frame.data(), kW, kH, kGkFrameChannelBits);
    QVERIFY(waitProcessed(*m_camera, 7));
    QTRY_COMPARE_WITH_TIMEOUT(posted.size(), before + 1, 30000);
}

void TstStitchRoad::reportOfAnEndedRunDropped()
{
    open(kW, kH);
    start();
    Ground ground;
    PostedReports posted(m_host->liveRun());
    auto frame = ground.frame(30, 30, kW, kH);
    m_camera->doImageProcess(frame.data(), kW, kH, kGkFrameChannelBits);
    QVERIFY(waitProcessed(*m_camera, 1, &posted));
    // The first run ends and a second one starts before the first run's report is handled.
    {
        ModalWatch watch([](QWidget *box) { box->close(); });
        m_host->liveRun()->toggle(ADV_STITCH);
    }
    m_host->barRunning = false;
    m_host->liveRun()->toggle(ADV_STITCH);
    QVERIFY(stitchEngineOf(m_camera.data()));
    GkStitchView *second = m_host->view(1);
    QCoreApplication::processEvents();
    QVERIFY(!second->m_pCanvas->isStitching());
    QCOMPARE(second->m_pCanvas->reads(), 0);
    QCOMPARE(second->getCanvasSize(), QSize(8 * kW, 8 * kH));
}

void TstStitchRoad::engineErrorsEndTheRun_data()
{
    QTest::addColumn<int>("event");
    QTest::addRow("error") << int(STITCH_EV_ERROR);
    QTest::addRow("noMemory") << int(STITCH_EV_NO_MEMORY);
}

void TstStitchRoad::engineErrorsEndTheRun()
{
    QFETCH(int, event);
    open(kW, kH);
    start();
    GkStitchView *view = m_host->view(0);
    QStringList texts;
    ModalWatch watch([&](QWidget *box) {
        texts << messageText(box);
        box->close();
    });
    // From the engine's worker, as the engine's event callback sends it.
    const int run = runNumberOf(m_camera.data());
    GkLiveRun *live = m_host->liveRun();
    std::thread worker([&] { emit live->doStitchEvent(run, event); });
    worker.join();
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isProcessing(), 30000);
    // One message for the error (the crop of an empty mosaic adds none).
    QCOMPARE(texts.count(m_table.value("ids_stitchfail")), 1);
    QCOMPARE(m_host->resets, QList<bool>({ true }));
    QVERIFY(!view->m_bProcessing);
    QVERIFY(!stitchEngineOf(m_camera.data()));
    // Another error of the ended run changes nothing.
    emit m_host->liveRun()->doStitchEvent(runNumberOf(m_camera.data()), event);
    QCOMPARE(m_host->resets.size(), 1);
}

void TstStitchRoad::growthSwitchesTheBusyText()
{
    open(kW, kH);
    start();
    GkStitchWidget *canvas = m_host->view(0)->m_pCanvas;
    const int run = runNumberOf(m_camera.data());
    emit m_host->liveRun()->doStitchEvent(run, STITCH_EV_EXPAND_STARTED);
    QVERIFY(canvas->m_bExpanding);
    emit m_host->liveRun()->doStitchEvent(run, STITCH_EV_EXPAND_FINISHED);
    QVERIFY(!canvas->m_bExpanding);
    emit m_host->liveRun()->doStitchEvent(run, STITCH_EV_EXPAND_STARTED);
    emit m_host->liveRun()->doStitchEvent(run, STITCH_EV_EXPAND_FAILED);
    QVERIFY(!canvas->m_bExpanding);
    // Another run's event, and the events the camera does not act on.
    emit m_host->liveRun()->doStitchEvent(run - 1, STITCH_EV_EXPAND_STARTED);
    emit m_host->liveRun()->doStitchEvent(run, STITCH_EV_LOST);
    QVERIFY(!canvas->m_bExpanding);
    QVERIFY(m_camera->isProcessing());
}

void TstStitchRoad::engineThatCannotBeMade()
{
    open(kW, kH);
    m_host->makeStitchEngine = [](void *, int, int) -> CGkProcessor * {
        throw cv::Exception(cv::Error::StsNoMem, "no memory", "canvas", __FILE__, __LINE__);
    };
    QStringList texts;
    ModalWatch watch([&](QWidget *box) {
        texts << messageText(box);
        box->close();
    });
    m_host->liveRun()->toggle(ADV_STITCH);
    QCOMPARE(texts, QStringList { m_table.value("ids_stitchfail") });
    QVERIFY(!m_camera->isProcessing());
    QVERIFY(m_host->tabs.isEmpty());
    QVERIFY(m_host->views.empty());
    QCOMPARE(m_host->resets, QList<bool>({ true }));
    // The next try, with an engine that can be made, runs.
    m_host->makeStitchEngine = nullptr;
    m_host->liveRun()->toggle(ADV_STITCH);
    QVERIFY(m_camera->isProcessing());
}

QTEST_MAIN(TstStitchRoad)
#include "tst_stitchroad.moc"
