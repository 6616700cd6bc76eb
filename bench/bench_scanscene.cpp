// Milliseconds per frame of a scan scene at each frame size, its pictures plain and with every
// degradation of a rough scan, next to a plain copy of a frame of the same size.
#include "scanscene.h"

#include <benchmark/benchmark.h>

#include <cstring>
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
}

// range(2): 0 plain, 1 a rough scan (noise, motion blur, defocused frames, gain, vignetting,
// dropped and duplicated frames).
void BM_ScanFrame(benchmark::State &state)
{
    sim::ScanScene::Config c;
    c.width = static_cast<int>(state.range(0));
    c.height = static_cast<int>(state.range(1));
    c.path = sim::ScanScene::Path::Serpentine;
    c.pxPerFrame = 17.3; // a fraction of a pixel in every frame
    c.rows = 3;
    if (state.range(2)) {
        c.degradations = sim::ScanScene::rough();
    }
    const sim::ScanScene scene(c);
    std::vector<uint8_t> frame(scene.stride() * static_cast<size_t>(c.height));
    int i = 0;
    for (auto _ : state) {
        scene.frame(i, frame.data(), scene.stride());
        benchmark::DoNotOptimize(frame.data());
        i = (i + 1) % scene.frameCount();
    }
    state.counters["frames/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void sizes(benchmark::internal::Benchmark *b, bool degraded)
{
    const int list[][2]
        = { { 320, 240 }, { 640, 480 }, { 1366, 768 }, { 1920, 1080 }, { 3840, 2160 } };
    for (const auto &s : list) {
        if (degraded) {
            b->Args({ s[0], s[1], 0 })->Args({ s[0], s[1], 1 });
        } else {
            b->Args({ s[0], s[1] });
        }
    }
}

} // namespace

BENCHMARK(BM_CopyFrame)->Apply([](auto *b) { sizes(b, false); }) -> Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFrame)
    ->Apply([](auto *b) { sizes(b, true); }) -> Unit(benchmark::kMillisecond) -> UseRealTime();

BENCHMARK_MAIN();
