// The stitching view on the GUI thread: reading the visible part of a 1920 x 1080 camera's mosaic
// into a 1920 x 1080 canvas at three zooms; how late a report is painted, and how many wait, when
// the GUI thread is slower than the engine; and a run from the simulated camera at 30 frames a
// second over the moving stage, with the frames shown and pushed and the peak memory.
#include "geskcam_sim.h"
#include "gesknam_sim.h"
#include "gklibloader.h"
#include "gkliverun.h"
#include "gkprocessor.h"
#include "gkstitchview.h"
#include "gkstitchwidget.h"
#include "gkucamera.h"
#include "gkviewhost.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFramePace = std::chrono::microseconds(33333);

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The main window while a stitching runs: its tab is the current one.
class StitchHost : public GkViewHost
{
public:
    QWidget *hostWindow() const override { return nullptr; }
    QString lastFolder() const override { return QString(); }
    void setLastFolder(QString const &) override { }
    QString getSaveFileName(bool) override { return QString(); }
    bool withLayer() const override { return true; }
    GkView *currentView() const override { return m_current; }
    GkView *createStitchView() override
    {
        m_view.reset(new GkStitchView(nullptr));
        m_view->m_pCanvas->setFixedSize(1920, 1080);
        m_view->show(); // painted as on screen, whenever a report or a live frame asks
        return m_view.get();
    }
    void addViewTab(GkView *view, QString, int width, int height, double, bool current) override
    {
        view->setInitSize(width, height);
        if (current) {
            m_current = view;
        }
    }
    GkView *processingView() const override { return m_view.get(); }
    void endProcessing() override
    {
        if (m_view) {
            m_view->setProcessing(false);
        }
    }

    std::unique_ptr<GkStitchView> m_view;
    GkView *m_current = nullptr;
};

// The simulated cooled camera at 1920 x 1080 over the large specimen, its stage on a serpentine
// of 24 frame pixels a frame, stitching.
struct LiveRun
{
    bool start(benchmark::State &state)
    {
        SimUsb_Reset();
        SimUsb_SetStepMode(1);
        SimUsb_SetScene(SIMUSB_SCENE_LARGE);
        SimUsb_DetachAll();
        SimUsb_Attach(0);
        GeskcamDevice devices[GESKCAM_MAX] = {};
        if (g_lib->Geskcam_Enum(devices) != 1) {
            state.SkipWithError("no simulated camera");
            return false;
        }
        GkViewHost::install(&host);
        camera.reset(new GkUCamera(devices[0]));
        if (camera->openDevice() != 0) {
            state.SkipWithError("the camera did not open");
            return false;
        }
        camera->onAutoExpStateChanged(0);
        camera->onCurPreviewResIndexChanged(1);
        stepOne();
        if (camera->frameWidth() != 1920 || camera->frameHeight() != 1080) {
            state.SkipWithError("no 1920 x 1080 preview");
            return false;
        }
        const double w = 2 * 1920.0, h = 2 * 1080.0; // specimen pixels: binned by 2
        const double path[]
            = { 0, 0, 2 * w, 0, 2 * w, 0.6 * h, 0, 0.6 * h, 0, 1.2 * h, 2 * w, 1.2 * h };
        SimUsb_SetStagePath(path, 6, 48.0);
        live = std::make_unique<GkLiveRun>(camera.get());
        live->toggle(ADV_STITCH);
        if (!live->m_pStitch || !host.m_view) {
            state.SkipWithError("the stitching did not start");
            return false;
        }
        return true;
    }
    void stepOne()
    {
        const int before = camera->m_nPulled;
        SimUsb_Step(1);
        while (camera->m_nPulled == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    }
    ~LiveRun()
    {
        if (camera) {
            camera->closeDevice();
        }
        camera.reset();
        GkViewHost::install(nullptr);
        SimUsb_SetStepMode(0);
    }

    StitchHost host;
    std::unique_ptr<GkUCamera> camera;
    // The run on the camera's frames, as the main window keeps it.
    std::unique_ptr<GkLiveRun> live;
};

// One report's read of the visible mosaic at a zoom of 1, 1/2 or 1/4 (the argument's reciprocal).
void BM_GetData(benchmark::State &state)
{
    const double zoom = 1.0 / double(state.range(0));
    CGkProcessor engine(1920, 1080, 8 * 1920, 8 * 1080, nullptr, nullptr, nullptr);
    GkStitchWidget canvas;
    canvas.resize(1920, 1080);
    canvas.setInitSize(8 * 1920, 8 * 1080);
    canvas.installProcessor(&engine);
    canvas.setScale(zoom);
    canvas.setTrack(true);
    canvas.present({ &engine.m_blend,
                     8 * 1920,
                     8 * 1080,
                     1920,
                     1080,
                     7 * 1920 / 2,
                     7 * 1080 / 2,
                     1,
                     0.5f,
                     true,
                     false });
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        canvas.updateRoiImage(true);
        benchmark::DoNotOptimize(canvas.viewImage().constBits());
        const double took = secondsSince(start);
        seconds += took;
        state.SetIterationTime(took);
    }
    state.SetLabel(QString("zoom %1, visible %2 x %3 mosaic pixels")
                       .arg(zoom)
                       .arg(canvas.visibleRect().width())
                       .arg(canvas.visibleRect().height())
                       .toStdString());
    state.counters["ms_per_report"] = 1000.0 * seconds / double(state.iterations());
}

// Reports of a live run reach a GUI thread that spends 100 ms on each turn (three frames' time):
// how long the latest waits from its post to its paint, and how many wait at most.
void BM_ReportLatency(benchmark::State &state)
{
    LiveRun run;
    if (!run.start(state)) {
        return;
    }
    std::atomic<long long> postedAt { 0 };
    QObject::connect(
        run.live.get(),
        &GkLiveRun::showStitchImage,
        run.live.get(),
        [&](int) { postedAt = Clock::now().time_since_epoch().count(); },
        Qt::DirectConnection);
    GkStitchWidget *canvas = run.host.m_view->m_pCanvas;
    std::vector<double> latencies;
    int backlog = 0;
    for (auto _ : state) {
        // Three frames while the GUI thread is busy elsewhere.
        for (int i = 0; i < 3; ++i) {
            SimUsb_Step(1);
            run.camera->onEventCome(GESKCAM_EVENT_IMAGE, 0);
            std::this_thread::sleep_for(kFramePace);
        }
        backlog = std::max(backlog, run.live->backlog());
        const int reports = canvas->reportCount();
        const auto start = Clock::now();
        QCoreApplication::processEvents();
        if (canvas->reportCount() != reports) {
            canvas->repaint();
            const long long posted = postedAt.load();
            const auto paintedAt = Clock::now().time_since_epoch().count();
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::duration(paintedAt - posted))
                    .count());
        }
        state.SetIterationTime(secondsSince(start));
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["latency_ms"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    state.counters["backlog"] = backlog;
}

// Frames from the simulated camera at 30 a second, each shown on the stitching tab and pushed into
// the engine, for 300 frames.
void BM_Live(benchmark::State &state)
{
    LiveRun run;
    if (!run.start(state)) {
        return;
    }
    GkStitchWidget *canvas = run.host.m_view->m_pCanvas;
    int frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto next = start;
        for (int i = 0; i < 300; ++i) {
            next += kFramePace;
            SimUsb_Step(1);
            run.camera->onEventCome(GESKCAM_EVENT_IMAGE, 0);
            QCoreApplication::processEvents();
            ++frames;
            std::this_thread::sleep_until(next);
        }
        const double took = secondsSince(start);
        seconds += took;
        state.SetIterationTime(took);
    }
    state.counters["fps"] = double(frames) / seconds;
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["reports"] = canvas->reportCount();
}

} // namespace

BENCHMARK(BM_Live)
    ->Name("Live/1920x1080")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_GetData)
    ->Name("GetData")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportLatency)
    ->Name("Report/latency")
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    GKLibLoader loader;
    if (!loader.initLoader(GK_APP_OUTPUT_DIR)) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SimUsb_Reset();
    SimNet_Reset();
    return 0;
}
