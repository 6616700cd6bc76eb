// Frames the simulated USB cameras make per second at 1920x1080 and 3840x2160: the picture
// generator alone on one thread, and the whole library path (stream thread, event, pull), next
// to a plain copy of a frame of the same size.
#include "geskcam.h"
#include "geskcam_sim.h"
#include "picture.h"
#include "specimen.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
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

// range(2): 0 in focus, 1 partly out of focus, 2 colour matrix (hue turned).
void BM_Picture(benchmark::State &state)
{
    const sim::Specimen &specimen = sim::Specimen::shared();
    sim::PictureSettings s;
    s.width = static_cast<int>(state.range(0));
    s.height = static_cast<int>(state.range(1));
    s.binning = 3840 / s.width;
    s.sensorWidth = 3840;
    s.sensorHeight = 2160;
    s.focus = state.range(2) == 1 ? 70 : 0;
    s.hue = state.range(2) == 2 ? 40 : 0;
    const std::vector<sim::HotPixel> hot = sim::makeHotPixels(1, 3840, 2160);
    s.hotPixels = &hot;
    specimen.level(s.binning);
    std::vector<uint8_t> frame(sim::paddedStride(s.width) * static_cast<size_t>(s.height));
    sim::PictureStats stats;
    uint64_t n = 0;
    for (auto _ : state) {
        s.frameSeed = ++n;
        sim::renderPicture(specimen, s, frame.data(), sim::paddedStride(s.width), &stats);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["frames/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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

// The cooled colour camera at resolution index range(0), one frame at a time in step mode.
void BM_LibraryStream(benchmark::State &state)
{
    SimUsb_Reset();
    SimUsb_SetStepMode(1);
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
    state.SetLabel(std::to_string(w) + "x" + std::to_string(hh));
    state.counters["frames/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_CopyFrame)->Args({ 1920, 1080 })->Args({ 3840, 2160 })->UseRealTime();
BENCHMARK(BM_Picture)
    ->Args({ 1920, 1080, 0 })
    ->Args({ 3840, 2160, 0 })
    ->Args({ 1920, 1080, 1 })
    ->Args({ 1920, 1080, 2 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LibraryStream)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
