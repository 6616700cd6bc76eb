// The frame road of a USB camera: the time from the library's frame event (4) to the frame in the
// live view, at 1920x1080 and 3840x2160 on the simulated cooled colour camera, plain, with a
// snapshot pending, while recording and with dark-field correction on; and the road of the
// network camera at 1920x1080 and 1366x768 (rows with 2 filler bytes), with its blue-red swap row
// by row timed on its own. Each case reports its time as a multiple of a memcpy of the same
// bytes, measured in the same run, and how many whole-frame copies the road makes by design; and
// the median frame's road against a memcpy of the frame in its own iteration, whole and per copy.
// Painting the view is not part of the road (it happens later, at the next paint event).
// The road of a UVC camera at 1280x720 and 1920x1080, MJPEG and YUYV: from the raw buffer on the
// stream thread (decoded to a BGRA block, turned into an RGB888 image, left as the one frame
// waiting for the GUI thread, which is told once) to the frame in the live view, with each of its
// steps timed on its own next to a memcpy of the bytes that step writes. In fusion mode at
// 1920x1080 each of the USB road's copies is timed on its own against a memcpy of the frame, and so
// is what a fused result costs on its way to the view (the callback's copy and presentResult).
// While recording, each copy of the road is also timed on its own, with the hand-over to the
// writer, against a memcpy in the same iteration; and a camera running on its own clock records
// for five seconds, with the counts of the frames it made, pulled, dropped and kept.
#include "edfpro.h"
#include "geskcam_sim.h"
#include "gesknam_sim.h"
#include "gkdfc.h"
#include "gkedfview.h"
#include "gkimageview.h"
#include "gklibloader.h"
#include "gkliverun.h"
#include "gkncamera.h"
#include "gkscamera.h"
#include "gkscmos.h"
#include "gkscmoscameralnx.h"
#include "gkucamera.h"
#include "gkuvcdecoder.h"
#include "gkuvcsimbackend.h"
#include "gkuvcsimencoder.h"
#include "gkvideoview.h"
#include "gkviewhost.h"
#include "picture.h"
#include "specimen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

enum Mode : int {
    kPlain = 0,
    kSnapshot = 1, // a snapshot pending on every frame, shown in an image view as the panel does
    kRecording = 2,
    kDarkField = 3,
};

// Whole-frame copies per frame on the GUI thread. Plain: the library's pull into the camera's
// buffer and the live view's copy into its picture. A snapshot adds the camera's deep copy, which
// the image view shows shared. While recording, the library's thread pulls each frame into the
// queue of frames waiting for the GUI thread, where the newest takes the camera buffer's place
// without a copy: the writer's copy into its queue (its colour conversion and encoding run on its
// own threads) and the view's. Dark-field correction copies nothing but passes once over frame
// and dark frame. A quick save (not timed here: it writes a file) saves the camera's buffer
// itself, and copies it only to burn the shapes in.
constexpr int kCopies[] = { 2, 3, 2, 2 };
// The recording steps, each timed on the GUI thread: the pull, the writer's copy, the view's.
constexpr int kRecordStepCopies = 3;
const char *const kModeNames[] = { "plain", "snapshot", "recording", "darkField" };

class BenchHost : public GkViewHost
{
public:
    QWidget *hostWindow() const override { return nullptr; }
    QString lastFolder() const override { return m_dir.path(); }
    void setLastFolder(QString const &) override { }
    QString getSaveFileName(bool video) override
    {
        return m_dir.path() + QString("/frame%1.%2").arg(++m_count).arg(video ? "mp4" : "png");
    }
    bool withLayer() const override { return true; }
    GkView *currentView() const override { return m_live.get(); }
    GkView *createVideoView() override { return m_live.get(); }
    GkView *videoView() const override { return m_live.get(); }

    std::unique_ptr<GkVideoView> m_live { new GkVideoView(true) };
    std::unique_ptr<GkImageView> m_snapshot { new GkImageView(true) };

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};

// The main window while a fusion runs: its tab is the current one, so that the live frames go to
// its picture-in-picture.
class FusionHost : public BenchHost
{
public:
    GkView *currentView() const override { return m_current; }
    GkView *createEdfView(ePOS pos) override
    {
        m_edf.reset(new GkEdfView(nullptr, pos));
        return m_edf.get();
    }
    void addViewTab(GkView *view, QString, int width, int height, double, bool current) override
    {
        view->setInitSize(width, height);
        if (current) {
            m_current = view;
        }
    }
    GkView *processingView() const override { return m_edf.get(); }
    void endProcessing() override
    {
        if (m_edf) {
            m_edf->setProcessing(false);
        }
    }

    std::unique_ptr<GkEdfView> m_edf;
    GkView *m_current = nullptr;
};

// Lets the simulated camera make one frame and waits until the camera has pulled it.
void stepOne(GkUCamera &camera)
{
    const int before = camera.m_nPulled;
    SimUsb_Step(1);
    while (camera.m_nPulled == before) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

double memcpyMicroseconds(size_t bytes)
{
    std::vector<unsigned char> a(bytes, 1);
    std::vector<unsigned char> b(bytes);
    std::memcpy(b.data(), a.data(), bytes); // the pages are touched before the clock starts
    const int reps = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / reps;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One memcpy of a frame, timed: the baseline of the iteration it runs in.
double memcpyOnce(const std::vector<unsigned char> &from, std::vector<unsigned char> &to)
{
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    return secondsSince(start);
}

// The cooled camera alone on the simulated bus, frames on demand, looking at the given scene.
bool findCooledCamera(benchmark::State &state, int scene, GeskcamDevice &device)
{
    SimUsb_Reset();
    SimUsb_SetStepMode(1);
    if (scene != 0) {
        SimUsb_SetScene(scene);
    }
    SimUsb_DetachAll();
    SimUsb_Attach(0);
    GeskcamDevice devices[GESKCAM_MAX] = {};
    if (g_lib->Geskcam_Enum(devices) != 1) {
        state.SkipWithError("no simulated camera");
        return false;
    }
    device = devices[0];
    return true;
}

// Opened with automatic exposure off, so that every frame costs the same.
bool openAtFixedExposure(benchmark::State &state, GkUCamera &camera)
{
    if (camera.openDevice() != 0) {
        state.SkipWithError("the camera did not open");
        return false;
    }
    camera.onAutoExpStateChanged(0);
    return true;
}

void BM_Memcpy(benchmark::State &state)
{
    const size_t bytes = GkCamera::frameBytes(int(state.range(0)), int(state.range(1)));
    std::vector<unsigned char> a(bytes, 1);
    std::vector<unsigned char> b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// range(0): the preview resolution index of the cooled camera (1 is 1920x1080, 0 3840x2160);
// range(1): the mode.
void BM_FrameRoad(benchmark::State &state)
{
    const int index = int(state.range(0));
    const Mode mode = Mode(state.range(1));
    GeskcamDevice device {};
    if (!findCooledCamera(state, 0, device)) {
        return;
    }
    BenchHost host;
    GkViewHost::install(&host);
    GkUCamera camera(device);
    if (!openAtFixedExposure(state, camera)) {
        return;
    }
    camera.onCurPreviewResIndexChanged(index);
    const int width = camera.frameWidth();
    const int height = camera.frameHeight();
    QObject::connect(&camera, &GkCamera::imageCaptured, [&host](QImage image) {
        host.m_snapshot->present(image);
    });

    if (mode == kDarkField) {
        // The dark frame from frames with the light blocked; then the lit specimen.
        SimUsb_SetLight(0);
        stepOne(camera);
        camera.initDfc(3);
        for (int i = 0; i < 3; ++i) {
            camera.onEventCome(GESKCAM_EVENT_IMAGE, 0);
        }
        SimUsb_SetLight(1);
        camera.m_pDfc->enableDfc(true);
    }
    stepOne(camera);
    if (mode == kSnapshot) {
        // The first snapshot of a run can cost far more than the next ones (up to a second at
        // 3840x2160): taken before the clock starts, so that a row of few frames does not take
        // that one-off as its median.
        camera.onCaptureImageClicked(true);
        camera.onEventCome(GESKCAM_EVENT_IMAGE, 0);
    }
    if (mode == kRecording) {
        camera.onRecordVideoClicked(true);
        if (!camera.isRecording()) {
            state.SkipWithError("the recording did not start");
            return;
        }
    }

    // Every event pulls the library's newest frame again: the road without making the picture.
    // Each frame's road is also taken against a memcpy of the frame just before it, so that a
    // frame on which the machine was busy elsewhere weighs as one frame (the median), not as its
    // time.
    const size_t frameSize = GkCamera::frameBytes(width, height);
    std::vector<unsigned char> from(frameSize, 1);
    std::vector<unsigned char> to(frameSize);
    std::memcpy(to.data(), from.data(), frameSize);
    std::vector<double> ratios;
    double totalSeconds = 0;
    for (auto _ : state) {
        if (mode == kSnapshot) {
            camera.onCaptureImageClicked(true);
        }
        if (mode == kRecording) {
            // The camera makes a frame first, as in use: a recording's frames are pulled from
            // the library as it announces them, before the GUI thread comes to them.
            SimUsb_Step(1);
            while (!SimUsb_Settled()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        const double copied = memcpyOnce(from, to);
        const auto start = std::chrono::steady_clock::now();
        camera.onEventCome(GESKCAM_EVENT_IMAGE, 0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        totalSeconds += took.count();
        ratios.push_back(took.count() / copied);
        if (mode == kRecording) {
            // A slow camera's pace, so that the encoder keeps up and the writer's queue never
            // blocks the road.
            QThread::msleep(100);
        }
    }
    if (mode == kRecording) {
        camera.onRecordVideoClicked(false);
    }
    camera.closeDevice();
    GkViewHost::install(nullptr);

    const size_t bytes = GkCamera::frameBytes(width, height);
    const double copyUs = memcpyMicroseconds(bytes);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " " + kModeNames[mode]);
    state.counters["copies"] = kCopies[mode];
    state.counters["memcpy_us"] = copyUs;
    // The road's time in memcpys of one frame: what a frame costs, counted in copies.
    const double roadUs = state.iterations() ? totalSeconds * 1e6 / double(state.iterations()) : 0;
    state.counters["in_memcpys"] = copyUs > 0 ? roadUs / copyUs : 0;
    // Each copy's share, in memcpys of its bytes: 1 for a road that only copies.
    state.counters["per_copy"] = copyUs > 0 ? roadUs / copyUs / kCopies[mode] : 0;
    // The same against the memcpy of each frame's own iteration, the median frame.
    state.counters["median_in_memcpys"] = median(ratios);
    state.counters["median_per_copy"] = median(ratios) / kCopies[mode];
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Whole-frame copies of the road while a fusion runs and its tab is current: the library's pull
// into the camera's buffer, the picture-in-picture's copy into its picture and the engine's copy
// into its queue. The frame handler's steps are timed one by one on every frame, beside a
// memcpy of the same bytes; frames come at a camera's pace (50 a second), so that the engine's
// worker, running meanwhile, takes each one as it does in use.
constexpr int kFusionCopies = 3;
constexpr auto kFramePace = std::chrono::milliseconds(20);

void BM_FusionRoad(benchmark::State &state)
{
    GeskcamDevice device {};
    if (!findCooledCamera(state, 1, device)) {
        return;
    }
    FusionHost host;
    GkViewHost::install(&host);
    GkUCamera camera(device);
    if (!openAtFixedExposure(state, camera)) {
        return;
    }
    camera.onCurPreviewResIndexChanged(1);
    const int width = camera.frameWidth();
    const int height = camera.frameHeight();
    stepOne(camera);
    GkLiveRun live(&camera);
    live.toggle(ADV_EDF);
    if (!camera.isProcessing() || !host.m_edf) {
        state.SkipWithError("the fusion did not start");
        return;
    }
    // The first frames make the engine's first result and fill its buffers.
    for (int i = 0; i < 8; ++i) {
        camera.onEventCome(GESKCAM_EVENT_IMAGE, 0);
        std::this_thread::sleep_for(kFramePace);
    }

    const size_t bytes = GkCamera::frameBytes(width, height);
    std::vector<unsigned char> from(bytes, 1);
    std::vector<unsigned char> to(bytes);
    std::memcpy(to.data(), from.data(), bytes);
    double copySeconds = 0, pullSeconds = 0, pipSeconds = 0, pushSeconds = 0;
    // Each step against the memcpy of the same frame's iteration, so that a frame on which the
    // machine was busy elsewhere weighs as one frame, not as its time.
    std::vector<double> pullRatios, pipRatios, pushRatios;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        next += kFramePace;
        std::this_thread::sleep_until(next);
        auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const double copied = secondsSince(start);
        copySeconds += copied;

        // The steps of the USB camera's frame handler while a fusion runs.
        start = std::chrono::steady_clock::now();
        unsigned w = 0, h = 0;
        g_lib->Geskcam_PullImage(camera.m_hCam, camera.m_pBuffer, 24, &w, &h);
        benchmark::ClobberMemory();
        const double pulled = secondsSince(start);
        start = std::chrono::steady_clock::now();
        camera.doImageShow(camera.m_pBuffer, width, height);
        const double shown = secondsSince(start);
        start = std::chrono::steady_clock::now();
        camera.doImageProcess(camera.m_pBuffer, width, height, kGkFrameChannelBits);
        const double pushed = secondsSince(start);
        pullSeconds += pulled;
        pipSeconds += shown;
        pushSeconds += pushed;
        pullRatios.push_back(pulled / copied);
        pipRatios.push_back(shown / copied);
        pushRatios.push_back(pushed / copied);
        state.SetIterationTime(pulled + shown + pushed);
    }
    const uint64_t taken = live.m_pEdf ? live.m_pEdf->framesTaken() : 0;
    camera.closeDevice();
    GkViewHost::install(nullptr);

    const double n = state.iterations() ? double(state.iterations()) : 1.0;
    const auto ratio
        = [copySeconds](double seconds) { return copySeconds > 0 ? seconds / copySeconds : 0; };
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " fusion");
    state.counters["copies"] = kFusionCopies;
    state.counters["memcpy_us"] = copySeconds * 1e6 / n;
    // Totals over all frames, and the median frame of each step.
    state.counters["pull_in_memcpys"] = ratio(pullSeconds);
    state.counters["pip_in_memcpys"] = ratio(pipSeconds);
    state.counters["push_in_memcpys"] = ratio(pushSeconds);
    state.counters["in_memcpys"] = ratio(pullSeconds + pipSeconds + pushSeconds);
    state.counters["pull_median"] = median(pullRatios);
    state.counters["pip_median"] = median(pipRatios);
    state.counters["push_median"] = median(pushRatios);
    state.counters["frames_taken"] = double(taken);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The recording road's copies one by one, each against a memcpy of the same frame in the same
// iteration, so that the encoder's threads working meanwhile weigh on both alike: the library's
// pull into the camera's buffer, the hand-over to the video writer and the live view's copy.
// range(0): the preview resolution index (1 is 1920x1080, 0 3840x2160); range(1): milliseconds
// between frames. At 100 ms the encoder keeps up at 1920x1080 on two cores, not at 3840x2160: there
// the hand-over waits for room in the writer's queue, which the row at 250 ms shows without.
void BM_RecordSteps(benchmark::State &state)
{
    GeskcamDevice device {};
    if (!findCooledCamera(state, 0, device)) {
        return;
    }
    BenchHost host;
    GkViewHost::install(&host);
    GkUCamera camera(device);
    if (!openAtFixedExposure(state, camera)) {
        return;
    }
    camera.onCurPreviewResIndexChanged(int(state.range(0)));
    const int width = camera.frameWidth();
    const int height = camera.frameHeight();
    stepOne(camera);
    camera.onRecordVideoClicked(true);
    if (!camera.isRecording()) {
        state.SkipWithError("the recording did not start");
        return;
    }

    const size_t bytes = GkCamera::frameBytes(width, height);
    std::vector<unsigned char> from(bytes, 1);
    std::vector<unsigned char> to(bytes);
    std::memcpy(to.data(), from.data(), bytes);
    std::vector<double> pullRatios, recordRatios, viewRatios, copyUs, recordUs;
    double worstRecordUs = 0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        next += std::chrono::milliseconds(state.range(1));
        std::this_thread::sleep_until(next);
        auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const double copied = secondsSince(start);

        start = std::chrono::steady_clock::now();
        unsigned w = 0, h = 0;
        g_lib->Geskcam_PullImage(camera.m_hCam, camera.m_pBuffer, 24, &w, &h);
        benchmark::ClobberMemory();
        const double pulled = secondsSince(start);
        start = std::chrono::steady_clock::now();
        camera.doImageRecord(camera.m_pBuffer, width, height, GkCamera::captureClockMs());
        const double recorded = secondsSince(start);
        start = std::chrono::steady_clock::now();
        camera.doImageShow(camera.m_pBuffer, width, height);
        const double shown = secondsSince(start);
        pullRatios.push_back(pulled / copied);
        recordRatios.push_back(recorded / copied);
        viewRatios.push_back(shown / copied);
        copyUs.push_back(copied * 1e6);
        recordUs.push_back(recorded * 1e6);
        worstRecordUs = std::max(worstRecordUs, recorded * 1e6);
        state.SetIterationTime(pulled + recorded + shown);
    }
    const bool recording = camera.isRecording();
    camera.onRecordVideoClicked(false);
    camera.closeDevice();
    GkViewHost::install(nullptr);
    if (!recording) {
        state.SkipWithError("the recording ended early");
        return;
    }

    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " recording steps, "
                   + std::to_string(state.range(1)) + " ms a frame");
    state.counters["copies"] = kRecordStepCopies;
    state.counters["memcpy_us"] = median(copyUs);
    // The median frame of each step, in memcpys of the frame.
    state.counters["pull_median"] = median(pullRatios);
    state.counters["record_median"] = median(recordRatios);
    state.counters["view_median"] = median(viewRatios);
    state.counters["record_us"] = median(recordUs);
    // The longest hand-over: a writer's queue that made the GUI thread wait shows here.
    state.counters["record_worst_us"] = worstRecordUs;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The cooled camera that says how many frames of a recording it pulled from the library.
class CountingCamera : public GkUCamera
{
public:
    using GkUCamera::GkUCamera;
    // Into the queue of frames waiting for the GUI thread, which holds them from the pull on.
    unsigned pulledForRecording() const { return m_pulled.announced() - m_pulled.lost(); }
};

unsigned libraryFrames(const GkUCamera &camera)
{
    unsigned frames = 0, ms = 0, total = 0;
    g_lib->Geskcam_get_FrameRate(camera.m_hCam, &frames, &ms, &total);
    return total;
}

// Where a recording's frames go while the cooled camera runs on its own clock for five seconds of
// recording, with the GUI thread idle between events or held up for range(1) ms of every 100 ms
// (a long repaint, a slow save): the frames the camera made, those pulled from the library, those
// the writer did not take and those in the file. range(0): the preview resolution index (1 is
// 1920x1080, 0 3840x2160).
void BM_RecordFreeRun(benchmark::State &state)
{
    GeskcamDevice device {};
    if (!findCooledCamera(state, 0, device)) {
        return;
    }
    SimUsb_SetStepMode(0);
    BenchHost host;
    GkViewHost::install(&host);
    CountingCamera camera(device);
    if (!openAtFixedExposure(state, camera)) {
        return;
    }
    camera.onCurPreviewResIndexChanged(int(state.range(0)));
    const int busyMs = int(state.range(1));
    // The camera's rate is measured over the frames before the recording.
    while (camera.m_nPulled < 20) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    double made = 0, pulled = 0, dropped = 0, kept = 0;
    for (auto _ : state) {
        camera.onRecordVideoClicked(true);
        if (!camera.isRecording()) {
            state.SkipWithError("the recording did not start");
            break;
        }
        // From the writer's start to the user's stop: the frames the recording could hold.
        const unsigned madeBefore = libraryFrames(camera);
        QElapsedTimer recording;
        recording.start();
        QElapsedTimer sinceHold;
        sinceHold.start();
        while (recording.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (busyMs > 0 && sinceHold.elapsed() >= 100) {
                QThread::msleep(unsigned(busyMs));
                sinceHold.restart();
            }
        }
        made += libraryFrames(camera) - madeBefore;
        pulled += camera.pulledForRecording();
        dropped += camera.droppedFrames();
        camera.onRecordVideoClicked(false);
        kept += camera.lastRecordOutcome().keptFrames;
    }
    camera.closeDevice();
    GkViewHost::install(nullptr);
    SimUsb_SetStepMode(1);
    const double runs = double(state.iterations());
    state.SetLabel(std::to_string(camera.frameWidth()) + "x" + std::to_string(camera.frameHeight())
                   + " free-running, GUI held " + std::to_string(busyMs) + " ms of 100");
    state.counters["made"] = made / runs;
    state.counters["pulled"] = pulled / runs;
    state.counters["dropped_while"] = dropped / runs;
    state.counters["kept"] = kept / runs;
    state.counters["kept_pct"] = made > 0 ? 100.0 * kept / made : 0;
}

// One fused result of 1920x1080 on its way to the view: the callback's copy of the engine's
// packed rows into a picture of padded rows, and the view's copy of it into its canvas, each
// beside a memcpy of the same bytes.
void BM_FusionResult(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const int rowStep = width * 3; // the engine's rows are packed
    std::vector<unsigned char> result(size_t(rowStep) * size_t(height));
    for (size_t i = 0; i < result.size(); ++i) {
        result[i] = static_cast<unsigned char>(i * 13);
    }
    const size_t bytes = GkCamera::frameBytes(width, height);
    std::vector<unsigned char> from(bytes, 1);
    std::vector<unsigned char> to(bytes);
    std::memcpy(to.data(), from.data(), bytes);
    GkEdfView view(nullptr, POS_BOTTOMLEFT);
    view.setInitSize(width, height);
    double copySeconds = 0, callbackSeconds = 0, presentSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        copySeconds += secondsSince(start);

        start = std::chrono::steady_clock::now();
        const QImage picture = GkLiveRun::resultImage(result.data(), rowStep, width, height);
        const double copied = secondsSince(start);
        start = std::chrono::steady_clock::now();
        view.presentResult(const_cast<uchar *>(picture.constBits()), width, height);
        const double presented = secondsSince(start);
        callbackSeconds += copied;
        presentSeconds += presented;
        state.SetIterationTime(copied + presented);
    }
    const double n = state.iterations() ? double(state.iterations()) : 1.0;
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " fused result");
    state.counters["memcpy_us"] = copySeconds * 1e6 / n;
    state.counters["callback_in_memcpys"] = copySeconds > 0 ? callbackSeconds / copySeconds : 0;
    state.counters["present_in_memcpys"] = copySeconds > 0 ? presentSeconds / copySeconds : 0;
    state.counters["result_us"] = (callbackSeconds + presentSeconds) * 1e6 / n;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The network camera's events arrive on the library's thread; the road is driven by hand.
std::atomic<int> g_netFrames { 0 };
int g_netContext = 0;

void netCallback(unsigned event, unsigned, void *ctx, GesknamEventExtra *)
{
    if (ctx == &g_netContext && event == GESKNAM_EVENT_IMAGE) {
        ++g_netFrames;
    }
}

// Whole-frame copies of the network road: the library's pull into the camera's buffer and the
// live view's copy into its picture; the swap of blue and red is one more pass over the buffer,
// in place.
constexpr int kNetCopies = 2;

// range(0), range(1): the frame size.
void BM_NetFrameRoad(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    SimNet_Reset();
    SimNet_SetStepMode(1);
    SimNet_SetFrameSize(width, height);
    g_lib->Gesknam_Init(&netCallback, nullptr);
    GesknamDevice device = {};
    for (int i = 0; i < 500 && g_lib->Gesknam_Enum(&device, 1) != 1; ++i) {
        QThread::msleep(10);
    }
    BenchHost host;
    GkViewHost::install(&host);
    GkNCamera::setStreamContext(&g_netContext);
    {
        GkNCamera camera(device);
        if (camera.openDevice() != 0) {
            state.SkipWithError("the network camera did not open");
        } else {
            camera.onAutoExpStateChanged(0);
            const int before = g_netFrames;
            SimNet_Step(1);
            while (g_netFrames == before) {
                QThread::msleep(1);
            }
            // Every event pulls the library's newest frame again: the road without the picture;
            // each frame also against a memcpy of its own iteration, as for the USB road.
            const size_t frameSize = GkCamera::frameBytes(width, height);
            std::vector<unsigned char> from(frameSize, 1);
            std::vector<unsigned char> to(frameSize);
            std::memcpy(to.data(), from.data(), frameSize);
            std::vector<double> ratios;
            double totalSeconds = 0;
            for (auto _ : state) {
                const double copied = memcpyOnce(from, to);
                const auto start = std::chrono::steady_clock::now();
                camera.onEventCome(GESKNAM_EVENT_IMAGE, 0);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                state.SetIterationTime(took.count());
                totalSeconds += took.count();
                ratios.push_back(took.count() / copied);
            }
            const size_t bytes = GkCamera::frameBytes(width, height);
            const double copyUs = memcpyMicroseconds(bytes);
            const double roadUs
                = state.iterations() ? totalSeconds * 1e6 / double(state.iterations()) : 0;
            state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " network");
            state.counters["copies"] = kNetCopies;
            state.counters["memcpy_us"] = copyUs;
            state.counters["in_memcpys"] = copyUs > 0 ? roadUs / copyUs : 0;
            state.counters["per_copy"] = copyUs > 0 ? roadUs / copyUs / kNetCopies : 0;
            state.counters["median_in_memcpys"] = median(ratios);
            state.counters["median_per_copy"] = median(ratios) / kNetCopies;
            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
            camera.closeDevice();
        }
    }
    GkNCamera::setStreamContext(nullptr);
    GkViewHost::install(nullptr);
    g_lib->Gesknam_Fini();
    SimNet_Reset();
}

// The swap of blue and red over the pixels of every row, the filler bytes left alone. Each
// iteration also copies the same frame with memcpy, just before the swap, so that both see the
// same state of the machine and their ratio can be read.
void BM_RowSwap(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const int stride = GkCamera::frameStride(width);
    const size_t bytes = GkCamera::frameBytes(width, height);
    std::vector<unsigned char> frame(bytes);
    std::vector<unsigned char> copy(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        frame[i] = static_cast<unsigned char>(i * 7);
    }
    std::memcpy(copy.data(), frame.data(), bytes); // the pages are touched first
    double copySeconds = 0;
    double swapSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), frame.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const auto copied = std::chrono::steady_clock::now();
        GkCamera::bgr2rgb(frame.data(), width, height, stride);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
        const auto swapped = std::chrono::steady_clock::now();
        const std::chrono::duration<double> copyTook = copied - start;
        const std::chrono::duration<double> swapTook = swapped - copied;
        copySeconds += copyTook.count();
        swapSeconds += swapTook.count();
        state.SetIterationTime(swapTook.count());
    }
    const double n = state.iterations() ? double(state.iterations()) : 1.0;
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " swap");
    state.counters["memcpy_us"] = copySeconds * 1e6 / n;
    state.counters["in_memcpys"] = copySeconds > 0 ? swapSeconds / copySeconds : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The UVC road

// Whole-frame passes of a UVC frame: the decoder's conversion into the BGRA block (for MJPEG
// after the decode into the decoder's own planes), the block to the RGB888 image (one pass with the
// red-blue swap), and the live view's copy. The image waits for the GUI thread shared (a newer one
// replaces it), and the camera reads its pixels without detaching it.
constexpr int kUvcCopies = 3;

// A raw frame as the simulated cameras send it, of the specimen at this size.
std::vector<uint8_t> uvcFrame(int width, int height, uint32_t format)
{
    sim::PictureSettings s;
    s.width = width;
    s.height = height;
    s.sensorWidth = 1920;
    s.sensorHeight = 1080;
    s.binning = 1;
    const size_t stride = sim::paddedStride(width);
    std::vector<uint8_t> rgb(stride * size_t(height));
    sim::renderPicture(sim::Specimen::shared(), s, rgb.data(), stride, nullptr);
    GkUvcSimEncoder encoder;
    std::vector<uint8_t> raw;
    encoder.encode(rgb.data(), stride, width, height, format, &raw);
    raw.resize(raw.size() + 64); // the decoder's input padding
    return raw;
}

// The mean time of one call, over enough calls to be above the clock's grain.
double meanMicroseconds(const std::function<void()> &call)
{
    call(); // caches, pages and contexts made before the clock starts
    int reps = 0;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double, std::micro> took {};
    do {
        call();
        ++reps;
        took = std::chrono::steady_clock::now() - start;
    } while (took.count() < 200000.0 && reps < 1000);
    return took.count() / reps;
}

// Stands for the stream thread: on each request it decodes the buffer and hands the block to the
// device object's frame callback, as the capture does.
class StreamThread
{
public:
    StreamThread(GkSCMOS *device, const GkUvcBuffer &buffer)
        : m_device(device)
        , m_buffer(buffer)
        , m_thread([this] { run(); })
    { }
    ~StreamThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }
    void frame()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_requests;
        }
        m_cv.notify_one();
    }
    std::atomic<bool> failed { false };

private:
    void run()
    {
        GkUvcDecoder decoder;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_stop || m_requests > 0; });
            if (m_stop) {
                return;
            }
            --m_requests;
            lock.unlock();
            uint8_t *bgra = decoder.decode(m_buffer);
            if (!bgra) {
                failed = true;
            } else {
                GkSCMOS::eventCallback(
                    m_device, m_buffer.format.width, m_buffer.format.height, bgra);
            }
            lock.lock();
        }
    }

    GkSCMOS *m_device;
    GkUvcBuffer m_buffer;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_requests = 0;
    bool m_stop = false;
    std::thread m_thread;
};

// range(0): 0 1280x720, 1 1920x1080; range(1): 0 MJPEG, 1 YUYV.
void BM_UvcRoad(benchmark::State &state)
{
    const int width = state.range(0) == 0 ? 1280 : 1920;
    const int height = state.range(0) == 0 ? 720 : 1080;
    const uint32_t format = state.range(1) == 0 ? GkUvcMjpeg : GkUvcYuyv;
    const std::vector<uint8_t> raw = uvcFrame(width, height, format);
    GkUvcBuffer buffer;
    buffer.data = raw.data();
    buffer.bytesUsed = raw.size() - 64;
    buffer.format = { format, width, height };

    // A simulated camera that makes no frames of its own: the road's frames are this one.
    GkUvcSimBackend sim;
    sim.setStepMode(true);
    GkUvcBackend::install(&sim);
    GkSCameraF::m_pSCam = new GKSCMOSCAMERALNX;
    BenchHost host;
    GkViewHost::install(&host);
    GkSCamera camera(GkSCameraF::m_pSCam->enumSCMOSDevice().value(0));
    if (camera.openDevice() != 0) {
        state.SkipWithError("the UVC camera did not open");
        return;
    }

    double totalSeconds = 0;
    {
        StreamThread stream(camera.m_pDevice, buffer);
        for (auto _ : state) {
            const unsigned before = camera.m_nFrames;
            const auto start = std::chrono::steady_clock::now();
            stream.frame();
            while (camera.m_nFrames == before && !stream.failed) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            state.SetIterationTime(took.count());
            totalSeconds += took.count();
        }
        if (stream.failed) {
            state.SkipWithError("the frame was not decoded");
        }
    }

    // Each step alone, in the same run.
    GkUvcDecoder decoder;
    std::vector<uint8_t> bgra(size_t(width) * 4 * size_t(height));
    const double decodeUs = meanMicroseconds([&] { decoder.decodeInto(buffer, bgra.data()); });
    QImage image;
    const double convertUs
        = meanMicroseconds([&] { image = GkSCMOS::rgb888FromBgra(bgra.data(), width, height); });
    // For scale: the same pixels in three steps with the image library's own conversions (a deep
    // copy of the block taken as RGBA, then to RGB888, then red and blue swapped).
    const double stepsUs = meanMicroseconds([&] {
        image = QImage(bgra.data(), width, height, width * 4, QImage::Format_RGBA8888)
                    .copy()
                    .convertToFormat(QImage::Format_RGB888)
                    .rgbSwapped();
    });
    image = GkSCMOS::rgb888FromBgra(bgra.data(), width, height);
    const double presentUs = meanMicroseconds(
        [&] { host.m_live->present(const_cast<uchar *>(image.constBits()), width, height); });
    const size_t rgbBytes = GkCamera::frameBytes(width, height);
    const double memcpyRgbUs = memcpyMicroseconds(rgbBytes);
    const double memcpyBgraUs = memcpyMicroseconds(bgra.size());

    camera.closeDevice();
    GkViewHost::install(nullptr);
    delete GkSCameraF::m_pSCam;
    GkSCameraF::m_pSCam = nullptr;
    GkUvcBackend::install(nullptr);

    state.SetLabel(std::to_string(width) + "x" + std::to_string(height)
                   + (format == GkUvcMjpeg ? " MJPEG" : " YUYV") + " latest-frame hand-over");
    const double roadUs = state.iterations() ? totalSeconds * 1e6 / double(state.iterations()) : 0;
    state.counters["copies"] = kUvcCopies;
    state.counters["memcpy_us"] = memcpyRgbUs;
    state.counters["in_memcpys"] = memcpyRgbUs > 0 ? roadUs / memcpyRgbUs : 0;
    state.counters["per_copy"] = memcpyRgbUs > 0 ? roadUs / memcpyRgbUs / kUvcCopies : 0;
    // The steps: decoding to the block against a memcpy of the block, the conversion and the
    // view's copy against a memcpy of the RGB888 frame they write; what the hand-over to the GUI
    // thread adds is the rest of the road.
    state.counters["decode_us"] = decodeUs;
    state.counters["decode_in_memcpys"] = memcpyBgraUs > 0 ? decodeUs / memcpyBgraUs : 0;
    state.counters["rgb888_us"] = convertUs;
    state.counters["rgb888_in_memcpys"] = memcpyRgbUs > 0 ? convertUs / memcpyRgbUs : 0;
    state.counters["rgb888_steps_us"] = stepsUs;
    state.counters["view_us"] = presentUs;
    state.counters["view_in_memcpys"] = memcpyRgbUs > 0 ? presentUs / memcpyRgbUs : 0;
    state.counters["handover_us"] = roadUs - decodeUs - convertUs - presentUs;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgbBytes));
}

void roadArgs(benchmark::internal::Benchmark *b)
{
    for (int index : { 1, 0 }) {
        for (int mode : { kPlain, kSnapshot, kDarkField }) {
            b->Args({ index, mode });
        }
    }
}

void recordingArgs(benchmark::internal::Benchmark *b)
{
    b->Args({ 1, kRecording })->Args({ 0, kRecording });
}

} // namespace

BENCHMARK(BM_Memcpy)
    ->Args({ 1920, 1080 })
    ->Args({ 1366, 768 })
    ->Args({ 3840, 2160 })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameRoad)->Apply(roadArgs)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UvcRoad)
    ->Args({ 0, 0 })
    ->Args({ 0, 1 })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// Paced like a camera: a fixed number of frames rather than a minimum time.
BENCHMARK(BM_FrameRoad)
    ->Apply(recordingArgs)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_RecordSteps)
    ->Args({ 1, 100 })
    ->Args({ 0, 100 })
    ->Args({ 0, 250 })
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_RecordFreeRun)
    ->Args({ 1, 0 })
    ->Args({ 1, 30 })
    ->Args({ 0, 0 })
    ->Args({ 0, 30 })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FusionRoad)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FusionResult)->Args({ 1920, 1080 })->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_NetFrameRoad)
    ->Args({ 1920, 1080 })
    ->Args({ 1366, 768 })
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowSwap)
    ->Args({ 1920, 1080 })
    ->Args({ 1366, 768 })
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The camera stores its settings when it closes: into a folder of this run, not the user's.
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
