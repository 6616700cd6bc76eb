// Frames the simulated USB cameras make per second at 1920x1080 and 3840x2160: the picture
// generator alone on one thread, and the whole library path (stream thread, event, pull), next
// to a plain copy of a frame of the same size; the smear and the deep scene side by side; the
// stage resting and moving over the smear and the large specimen; the scripted focus sweeps per
// frame, and the memory and making of the deep scene's copies.
#include "deeppicture.h"
#include "deepscene.h"
#include "focussweep.h"
#include "geskcam.h"
#include "geskcam_sim.h"
#include "largespecimen.h"
#include "picture.h"
#include "scene.h"
#include "specimen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

void BM_CopyFrame(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> a(sim::paddedStride(w) * static_cast<size_t>(h), 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["frames/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// range(2): 0 in focus, 1 partly out of focus, 2 colour matrix (hue turned); the deep scene
// 3 with its focus held (frames share one defocused scene), 4 with the focus moving on every frame
// (each frame defocuses the whole scene anew, on this one thread).
void BM_Picture(benchmark::State &state)
{
    const sim::Specimen &specimen = sim::Specimen::shared();
    sim::PictureSettings s;
    s.width = static_cast<int>(state.range(0));
    s.height = static_cast<int>(state.range(1));
    s.binning = 3840 / s.width;
    s.sensorWidth = 3840;
    s.sensorHeight = 2160;
    const int64_t mode = state.range(2);
    s.focus = mode == 1 ? 70 : 0;
    s.hue = mode == 2 ? 40 : 0;
    s.scene = mode >= 3 ? sim::kSceneDeep : sim::kSceneSmear;
    const std::vector<sim::HotPixel> hot = sim::makeHotPixels(1, 3840, 2160);
    s.hotPixels = &hot;
    specimen.level(s.binning);
    std::vector<uint8_t> frame(sim::paddedStride(s.width) * static_cast<size_t>(s.height));
    sim::PictureStats stats;
    // The scene and its copies are made once per process: not part of what is measured.
    sim::renderPicture(specimen, s, frame.data(), sim::paddedStride(s.width), &stats);
    uint64_t n = 0;
    for (auto _ : state) {
        s.frameSeed = ++n;
        if (mode == 4) {
            s.focus = -140.0 + static_cast<double>(n % 280);
        }
        sim::renderPicture(specimen, s, frame.data(), sim::paddedStride(s.width), &stats);
        benchmark::DoNotOptimize(frame.data());
    }
    static const char *const labels[] = { "smear in focus",
                                          "smear defocused",
                                          "smear, hue turned",
                                          "deep scene, focus held",
                                          "deep scene, focus moving" };
    state.SetLabel(labels[mode]);
    state.counters["frames/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The generator alone over a scene: range(2) the scene, range(3) the stage's speed in hundredths
// of a specimen pixel a frame, range(4) 1 for a diagonal way (both axes by fractions), 0 along x.
void BM_PictureMoving(benchmark::State &state)
{
    const sim::Scene &scene = sim::sceneFor(static_cast<int>(state.range(2)));
    const double speed = state.range(3) / 100.0;
    const bool diagonal = state.range(4) != 0;
    sim::PictureSettings s;
    s.width = static_cast<int>(state.range(0));
    s.height = static_cast<int>(state.range(1));
    s.binning = 3840 / s.width;
    s.sensorWidth = 3840;
    s.sensorHeight = 2160;
    s.scene = static_cast<int>(state.range(2));
    std::vector<uint8_t> frame(sim::paddedStride(s.width) * static_cast<size_t>(s.height));
    sim::PictureStats stats;
    sim::renderPicture(scene, s, frame.data(), sim::paddedStride(s.width), &stats);
    uint64_t n = 0;
    for (auto _ : state) {
        ++n;
        s.frameSeed = n;
        s.stageX = n * speed * (diagonal ? 0.8 : 1.0);
        s.stageY = n * speed * (diagonal ? 0.6 : 0.0);
        sim::renderPicture(scene, s, frame.data(), sim::paddedStride(s.width), &stats);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["frames/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Every frame of a scripted sweep of 12 focus steps at 1920x1080, with noise, flicker, drift and
// breathing (range(0) 1), or a hold that differs by noise only (0).
void BM_FocusSweepFrame(benchmark::State &state)
{
    sim::SweepOptions o;
    o.noise = 2.0;
    const bool sweep = state.range(0) == 1;
    if (sweep) {
        o.flicker = 0.05;
        o.driftPerStep = 0.7;
        o.breathing = 0.02 / 300;
    }
    const sim::FocusSweep script = sweep ? sim::FocusSweep::steps(1920, 1080, 12, o)
                                         : sim::FocusSweep::hold(1920, 1080, 50, o);
    std::vector<uint8_t> frame(script.stride() * 1080);
    script.render(0, frame.data(), script.stride());
    int i = 0;
    for (auto _ : state) {
        script.render(i, frame.data(), script.stride());
        benchmark::DoNotOptimize(frame.data());
        i = (i + 1) % script.frameCount();
    }
    state.SetLabel(sweep ? "12-step sweep, every frame" : "noise-only hold");
    state.counters["frames/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Making a deep scene and its pre-blurred copies (once per process in use), and their memory.
void BM_DeepSceneCopies(benchmark::State &state)
{
    for (auto _ : state) {
        sim::DeepScene scene(sim::DeepScene::kDefaultSeed + 1);
        benchmark::DoNotOptimize(scene.plane(sim::DeepScene::kLevels - 1, 2));
    }
    const double pixels = double(sim::DeepScene::kWidth) * sim::DeepScene::kHeight;
    state.counters["copies MB"] = double(sim::DeepScene::copyBytes()) / 1e6;
    state.counters["texture+heights MB"] = pixels * (3 + 4 + 1) / 1e6;
    state.counters["defocused kept MB"] = 3 * pixels * 3 / 1e6;
}

struct Waiter
{
    std::mutex mutex;
    std::condition_variable cv;
    unsigned frames = 0;
};

void onEvent(unsigned event, void *ctx)
{
    if (event != GESKCAM_EVENT_IMAGE) {
        return;
    }
    auto *w = static_cast<Waiter *>(ctx);
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        ++w->frames;
    }
    w->cv.notify_all();
}

// The first frame of the process: the camera listed, then opened range(0) milliseconds later (a
// user's click on the list), and the time from the open to the first frame at 1920x1080. Only the
// first run in a process is a first frame: it is registered first and runs once.
void BM_FirstFrame(benchmark::State &state)
{
    for (auto _ : state) {
        SimUsb_Reset();
        SimUsb_SetStepMode(1);
        GeskcamDevice devices[GESKCAM_MAX];
        Geskcam_Enum(devices);
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        const auto start = std::chrono::steady_clock::now();
        HGeskcam h = Geskcam_Open(devices[0].id);
        const std::chrono::duration<double, std::milli> opened
            = std::chrono::steady_clock::now() - start;
        state.counters["open_ms"] = opened.count();
        Geskcam_put_eSize(h, 1);
        Waiter waiter;
        Geskcam_StartPullModeWithCallback(h, &onEvent, &waiter);
        SimUsb_Step(1);
        {
            std::unique_lock<std::mutex> lock(waiter.mutex);
            waiter.cv.wait(lock, [&] { return waiter.frames >= 1; });
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        // The baseline of the same run: the next frame of the stream.
        const auto next = std::chrono::steady_clock::now();
        SimUsb_Step(1);
        {
            std::unique_lock<std::mutex> lock(waiter.mutex);
            waiter.cv.wait(lock, [&] { return waiter.frames >= 2; });
        }
        const std::chrono::duration<double, std::milli> nextTook
            = std::chrono::steady_clock::now() - next;
        state.counters["next_frame_ms"] = nextTook.count();
        Geskcam_Close(h);
    }
    state.SetLabel("open " + std::to_string(state.range(0)) + " ms after the listing");
}

// The cooled colour camera at resolution index range(0), one frame at a time in step mode, over
// the scene range(1) (the deep scene with its focus held), its stage resting (range(2) 0) or moving
// range(2) hundredths of a specimen pixel a frame, along x (range(3) 0) or diagonally.
void BM_LibraryStream(benchmark::State &state)
{
    SimUsb_Reset();
    SimUsb_SetStepMode(1);
    SimUsb_SetScene(static_cast<int>(state.range(1)));
    const double speed = state.range(2) / 100.0;
    if (speed > 0) {
        const double far = 4e6;
        const double path[]
            = { 0, 0, far * (state.range(3) ? 0.8 : 1.0), far * (state.range(3) ? 0.6 : 0.0) };
        SimUsb_SetStagePath(path, 2, speed);
    }
    GeskcamDevice devices[GESKCAM_MAX];
    Geskcam_Enum(devices);
    HGeskcam h = Geskcam_Open(devices[0].id);
    Geskcam_put_eSize(h, static_cast<unsigned>(state.range(0)));
    Geskcam_put_AutoExpoEnable(h, 0);
    int w = 0, hh = 0;
    Geskcam_get_Size(h, &w, &hh);
    std::vector<uint8_t> frame(sim::paddedStride(w) * static_cast<size_t>(hh));
    Waiter waiter;
    Geskcam_StartPullModeWithCallback(h, &onEvent, &waiter);
    // The first frame makes the specimen: not part of what is measured.
    unsigned want = 1;
    SimUsb_Step(1);
    {
        std::unique_lock<std::mutex> lock(waiter.mutex);
        waiter.cv.wait(lock, [&] { return waiter.frames >= want; });
    }
    for (auto _ : state) {
        ++want;
        SimUsb_Step(1);
        std::unique_lock<std::mutex> lock(waiter.mutex);
        waiter.cv.wait(lock, [&] { return waiter.frames >= want; });
        lock.unlock();
        unsigned pw, ph;
        Geskcam_PullImage(h, frame.data(), 24, &pw, &ph);
    }
    Geskcam_Close(h);
    state.SetLabel(std::to_string(w) + "x" + std::to_string(hh)
                   + (state.range(1) == 1 ? " deep scene"
                                          : (state.range(1) == 2 ? " large specimen" : " smear"))
                   + (speed > 0 ? " moving" : " resting"));
    state.counters["frames/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_FirstFrame)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFrame)->Args({ 1920, 1080 })->Args({ 3840, 2160 })->UseRealTime();
BENCHMARK(BM_Picture)
    ->Args({ 1920, 1080, 0 })
    ->Args({ 1920, 1080, 3 })
    ->Args({ 1920, 1080, 4 })
    ->Args({ 3840, 2160, 0 })
    ->Args({ 3840, 2160, 3 })
    ->Args({ 1920, 1080, 1 })
    ->Args({ 1920, 1080, 2 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PictureMoving)
    ->Args({ 1920, 1080, 2, 0, 0 })
    ->Args({ 1920, 1080, 2, 4000, 0 })
    ->Args({ 1920, 1080, 2, 3730, 1 })
    ->Args({ 1920, 1080, 0, 750, 1 })
    ->Args({ 3840, 2160, 2, 0, 0 })
    ->Args({ 3840, 2160, 2, 4000, 0 })
    ->Args({ 3840, 2160, 2, 3730, 1 })
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3)
    ->UseRealTime();
// Resting and moving, at 1920x1080 (index 1) and 3840x2160 (index 0). Moving rows run long enough
// for the large specimen's cache to fill and recycle, as it does in a long scan.
BENCHMARK(BM_LibraryStream)
    ->Args({ 1, 0, 0, 0 })
    ->Args({ 1, 1, 0, 0 })
    ->Args({ 0, 1, 0, 0 })
    ->Args({ 1, 0, 750, 1 })
    ->Args({ 1, 2, 0, 0 })
    ->Args({ 1, 2, 4000, 0 })
    ->Args({ 1, 2, 3730, 1 })
    ->Args({ 0, 0, 0, 0 })
    ->Args({ 0, 2, 0, 0 })
    ->Args({ 0, 2, 4000, 0 })
    ->Args({ 0, 2, 3730, 1 })
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3)
    ->UseRealTime();
BENCHMARK(BM_FocusSweepFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeepSceneCopies)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
