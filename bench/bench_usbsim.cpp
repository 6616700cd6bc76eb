// Frames the simulated USB cameras make per second at 1920x1080 and 3840x2160: the picture
// generator alone on one thread, and the whole library path (stream thread, event, pull), next
// to a plain copy of a frame of the same size; the smear and the deep scene side by side; the
// stage resting and moving over the smear and the large specimen; the scripted focus sweeps per
// frame, and the memory and making of the deep scene's copies; every picture state of every
// simulated model at 1920x1080, the generator alone on one thread; and the first frame after a
// listing.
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
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// After the camera libraries were loaded: they initialise before the executable.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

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
        benchmark::DoNotOptimize(scene.levelRow(sim::DeepScene::kLevels - 1, 0));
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
    // Only one row a process measures a first frame: run each alone
    // (--benchmark_filter=BM_FirstFrame/1000).
    static bool first = true;
    if (!first) {
        state.SkipWithError("not the first stream of the process: run this row alone");
        for (auto _ : state) { }
        return;
    }
    first = false;
    for (auto _ : state) {
        SimUsb_Reset();
        SimUsb_SetStepMode(1);
        GeskcamDevice devices[GESKCAM_MAX];
        Geskcam_Enum(devices);
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        const auto start = std::chrono::steady_clock::now();
        state.counters["since_load_ms"]
            = std::chrono::duration<double, std::milli>(start - kProcessStart).count();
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

// The simulated models as their libraries set the generator up for a 1920x1080 frame: the cooled
// colour camera at its 1080p size (binned two by two), the monochrome camera and the basic colour
// camera on a 1080p window at full resolution (more pixels a frame than any size of theirs), and
// the network camera at its own size (binned, blue first).
enum class Model { CooledColour, Monochrome, BasicColour, Network };

struct ModelRow
{
    Model model;
    const char *name;
};

const ModelRow kModels[] = {
    { Model::CooledColour, "cooled colour" },
    { Model::Monochrome, "monochrome" },
    { Model::BasicColour, "basic colour" },
    { Model::Network, "network" },
};

const std::vector<sim::HotPixel> &hotPixelsOf(Model m)
{
    static const std::vector<sim::HotPixel> big = sim::makeHotPixels(1, 3840, 2160);
    static const std::vector<sim::HotPixel> mono = sim::makeHotPixels(2, 2732, 2048);
    static const std::vector<sim::HotPixel> basic = sim::makeHotPixels(3, 1280, 960);
    return m == Model::Monochrome ? mono : (m == Model::BasicColour ? basic : big);
}

sim::PictureSettings modelSettings(Model m)
{
    sim::PictureSettings s;
    s.width = 1920;
    s.height = 1080;
    switch (m) {
    case Model::CooledColour:
    case Model::Network:
        s.binning = 2;
        s.sensorWidth = 3840;
        s.sensorHeight = 2160;
        break;
    case Model::Monochrome:
        s.sensorWidth = 2732;
        s.sensorHeight = 2048;
        s.roiX = (2732 - 1920) / 2;
        s.roiY = (2048 - 1080) / 2;
        s.mono = true;
        break;
    case Model::BasicColour:
        s.sensorWidth = 1280;
        s.sensorHeight = 960;
        break;
    }
    if (m == Model::Monochrome) {
        double lamp[3];
        sim::lightColour(s.lampKelvin, s.lampTint, lamp);
        for (int c = 0; c < 3; ++c) {
            s.wbGain[c] = 1.0 / lamp[c];
        }
    } else {
        sim::whiteBalanceGains(6503, 1000, s.wbGain);
    }
    s.sensorCelsius = m == Model::CooledColour ? 0.0 : 32.0;
    s.bgr = m == Model::Network;
    s.lineTimeUs = 1e6 / 30 / s.height;
    s.hotPixels = &hotPixelsOf(m);
    return s;
}

// A picture state: what it changes, whether it changes on every frame (a knob being turned, a
// stage moving), and which models have it. A knob turned through a sweep makes frames of unequal
// work, so such a row runs exactly one whole sweep of sweepFrames frames: every build measures
// the same frames, however fast it is.
struct StateRow
{
    const char *name;
    std::function<void(sim::PictureSettings &, uint64_t frame)> apply;
    std::function<bool(Model)> has;
    bool histogram = false;
    int sweepFrames = 0;
};

// Frames of a focus sweep: the focus goes one way through 280 positions, then starts again.
constexpr int kFocusSweepFrames = 280;

bool anyModel(Model)
{
    return true;
}

bool colourModel(Model m)
{
    return m != Model::Monochrome;
}

bool binningModel(Model m)
{
    return m == Model::CooledColour || m == Model::Network;
}

const std::vector<StateRow> &states()
{
    using S = sim::PictureSettings;
    static const std::vector<StateRow> rows = {
        { "in focus", [](S &, uint64_t) {}, anyModel },
        { "slightly defocused", [](S &s, uint64_t) { s.focus = 45; }, anyModel },
        { "defocused", [](S &s, uint64_t) { s.focus = 70; }, anyModel },
        { "far out of focus", [](S &s, uint64_t) { s.focus = -140; }, anyModel },
        { "focus being turned",
          [](S &s, uint64_t n) {
              s.focus = -100.0 + 0.7 * static_cast<double>(n % kFocusSweepFrames);
          },
          anyModel,
          false,
          kFocusSweepFrames },
        { "stage moving",
          [](S &s, uint64_t n) {
              s.stageX = 37.3 * 0.8 * static_cast<double>(n);
              s.stageY = 37.3 * 0.6 * static_cast<double>(n);
          },
          anyModel },
        { "stage moving, defocused",
          [](S &s, uint64_t n) {
              s.stageX = 7.5 * static_cast<double>(n);
              s.focus = 70;
          },
          anyModel },
        { "hue turned", [](S &s, uint64_t) { s.hue = 40; }, colourModel },
        { "saturation", [](S &s, uint64_t) { s.saturation = 200; }, colourModel },
        { "hue turned, defocused",
          [](S &s, uint64_t) {
              s.hue = -60;
              s.focus = 70;
          },
          colourModel },
        { "gamma, contrast, brightness",
          [](S &s, uint64_t) {
              s.gamma = 60;
              s.contrast = 40;
              s.brightness = -20;
          },
          anyModel },
        { "white balance",
          [](S &s, uint64_t) { sim::whiteBalanceGains(3400, 1400, s.wbGain); },
          colourModel },
        { "levels",
          [](S &s, uint64_t) {
              for (int c = 0; c < 4; ++c) {
                  s.levelLow[c] = 20;
                  s.levelHigh[c] = 220;
              }
          },
          anyModel },
        { "flipped", [](S &s, uint64_t) { s.hflip = s.vflip = true; }, anyModel },
        { "skipping", [](S &s, uint64_t) { s.skip = true; }, binningModel },
        { "skipping, defocused",
          [](S &s, uint64_t) {
              s.skip = true;
              s.focus = 70;
          },
          binningModel },
        { "monochrome", [](S &s, uint64_t) { s.mono = true; }, anyModel },
        { "monochrome, defocused",
          [](S &s, uint64_t) {
              s.mono = true;
              s.focus = 70;
          },
          anyModel },
        { "cooled, long exposure",
          [](S &s, uint64_t) {
              s.sensorCelsius = -10;
              s.exposureUs = 400000;
              s.gain = 0.5;
          },
          [](Model m) { return m == Model::CooledColour; } },
        { "dark field",
          [](S &s, uint64_t) {
              s.light = 0;
              s.exposureUs = 1000000;
              s.gain = 8;
          },
          anyModel },
        { "mains flicker",
          [](S &s, uint64_t) {
              s.flickerHz = 100;
              s.exposureUs = 6500;
          },
          anyModel },
        { "histogram frame", [](S &, uint64_t) {}, anyModel, true },
        { "histogram frame, hue turned, defocused",
          [](S &s, uint64_t) {
              s.hue = 40;
              s.focus = 70;
          },
          colourModel,
          true },
        { "sharpened, denoised",
          [](S &s, uint64_t) {
              s.sharpen = 60;
              s.noise = 0.44;
          },
          [](Model m) { return m == Model::Network; } },
        { "deep scene, focus held",
          [](S &s, uint64_t) {
              s.scene = sim::kSceneDeep;
              s.focus = 40;
          },
          anyModel },
        { "deep scene, focus being turned",
          [](S &s, uint64_t n) {
              s.scene = sim::kSceneDeep;
              s.focus = -140.0 + static_cast<double>(n % kFocusSweepFrames);
          },
          anyModel,
          false,
          kFocusSweepFrames },
        { "large specimen", [](S &s, uint64_t) { s.scene = sim::kSceneLarge; }, anyModel },
        { "large specimen, stage moving",
          [](S &s, uint64_t n) {
              s.scene = sim::kSceneLarge;
              s.stageX = 37.3 * 0.8 * static_cast<double>(n);
              s.stageY = 37.3 * 0.6 * static_cast<double>(n);
          },
          anyModel },
    };
    return rows;
}

// One picture state of one model, frame after frame, as the library makes them (statistics
// included) on this one thread.
void BM_State(benchmark::State &state, Model model, size_t stateIndex)
{
    const StateRow &row = states()[stateIndex];
    sim::PictureSettings s = modelSettings(model);
    row.apply(s, 0);
    const sim::Scene &scene = sim::sceneFor(s.scene);
    const size_t stride = sim::paddedStride(s.width);
    std::vector<uint8_t> frame(stride * static_cast<size_t>(s.height));
    sim::PictureStats stats;
    stats.meterX = s.width / 4;
    stats.meterY = s.height / 4;
    stats.meterW = s.width / 2;
    stats.meterH = s.height / 2;
    // The scene and its copies are made once per process: not part of what is measured, nor are
    // the binned copies at the other whole offsets that a moving stage reads.
    for (int offset = 0; offset < 4; ++offset) {
        sim::PictureSettings at = s;
        at.stageX += offset & 1;
        at.stageY += offset >> 1;
        sim::renderPicture(scene, at, frame.data(), stride, &stats);
    }
    uint64_t n = 0;
    for (auto _ : state) {
        ++n;
        s.frameSeed = n;
        row.apply(s, n);
        stats.wantHistogram = row.histogram;
        sim::renderPicture(scene, s, frame.data(), stride, &stats);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["frames/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

bool registerStates()
{
    for (const ModelRow &m : kModels) {
        for (size_t i = 0; i < states().size(); ++i) {
            if (!states()[i].has(m.model)) {
                continue;
            }
            const std::string name
                = std::string("BM_State/") + m.name + "/" + states()[i].name + "/1920x1080";
            benchmark::internal::Benchmark *b
                = benchmark::RegisterBenchmark(name.c_str(), &BM_State, m.model, i)
                      ->Unit(benchmark::kMillisecond)
                      ->UseRealTime();
            if (states()[i].sweepFrames > 0) {
                b->Iterations(states()[i].sweepFrames);
            } else {
                b->MinTime(0.5);
            }
        }
    }
    return true;
}

} // namespace

BENCHMARK(BM_FirstFrame)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(3000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Registered after the first-frame rows, which run first.
[[maybe_unused]] const bool kStatesRegistered = registerStates();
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
