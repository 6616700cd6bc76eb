// Recording speed of libgesknam's MP4 writer at 1920x1080 and 3840x2160 on 2, 4 and 8 cores, next
// to a plain frame copy and the RGB to YUV conversion on one thread (swscale's, as the writer once
// did it, and the writer's own), so that the ratios can be read in one run. Each recording row
// says the frames a second written (waiting for room, as a program converting a file does), and
// how long the call that hands a frame over keeps its caller, as a multiple of a frame copy in
// the same row: the writer's share of the GUI thread. The paced rows hand frames over at a
// camera's rate without ever waiting, as a camera does, and say how many the file kept.
#include "gesknam.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rgbtoyuv.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDistinctFrames = 16;

int strideOf(int width)
{
    return ((width * 24 + 31) / 32) * 4;
}

// Smooth shading, hard-edged tiles and sensor-like grain, drifting a few pixels a frame, so that
// the encoder has motion to search and texture to code as with a live camera.
std::vector<uint8_t> makeFrame(int width, int height, int index)
{
    const int stride = strideOf(width);
    std::vector<uint8_t> rgb(static_cast<std::size_t>(stride) * height);
    uint32_t noise = 0x9e3779b9u * static_cast<uint32_t>(index + 1);
    // The same picture at every size, as a camera's sensor sees one specimen.
    const double scale = 1920.0 / width;
    for (int y = 0; y < height; ++y) {
        uint8_t *row = rgb.data() + static_cast<std::size_t>(y) * stride;
        const int v = int(y * scale) + 2 * index;
        for (int x = 0; x < width; ++x) {
            const int u = int(x * scale) + 4 * index;
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>(noise >> 28) - 8;
            const int shade = static_cast<int>(90.0 * std::sin(u * 0.013) * std::cos(v * 0.021));
            const int tile = ((u / 24) ^ (v / 24)) & 1 ? 50 : 0;
            const auto clamp = [](int value) {
                return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
            };
            row[x * 3 + 0] = clamp(120 + shade + tile + grain);
            row[x * 3 + 1] = clamp(100 + (u + v) % 80 + grain);
            row[x * 3 + 2] = clamp(140 - shade + tile / 2 + grain);
        }
    }
    return rgb;
}

const std::vector<std::vector<uint8_t>> &frames(int width, int height)
{
    static std::map<std::pair<int, int>, std::vector<std::vector<uint8_t>>> made;
    auto &all = made[{ width, height }];
    if (all.empty()) {
        for (int i = 0; i < kDistinctFrames; ++i) {
            all.push_back(makeFrame(width, height, i));
        }
    }
    return all;
}

// Forth and back through the frames, so that the motion never jumps.
const std::vector<uint8_t> &frameAt(int width, int height, int i)
{
    const int period = 2 * (kDistinctFrames - 1);
    const int phase = i % period;
    return frames(
        width, height)[static_cast<std::size_t>(phase < kDistinctFrames ? phase : period - phase)];
}

class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/bench_mp4_XXXXXX";
        if (mkdtemp(pattern.data())) {
            m_path = pattern;
        }
    }
    ~TemporaryFolder()
    {
        if (!m_path.empty()) {
            unlink(file().c_str());
            rmdir(m_path.c_str());
        }
    }
    bool valid() const { return !m_path.empty(); }
    std::string file() const { return m_path + "/bench.mp4"; }

private:
    std::string m_path;
};

// The calling thread, and the writer's threads it starts, run on the first `cores` processors
// the process may use, until the end of the scope; false when there are fewer.
class Cores
{
public:
    explicit Cores(int cores)
    {
        CPU_ZERO(&m_previous);
        if (sched_getaffinity(0, sizeof(m_previous), &m_previous) != 0
            || CPU_COUNT(&m_previous) < cores) {
            return;
        }
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &m_previous)) {
                CPU_SET(cpu, &chosen);
                ++taken;
            }
        }
        m_set = sched_setaffinity(0, sizeof(chosen), &chosen) == 0;
    }
    ~Cores()
    {
        if (m_set) {
            sched_setaffinity(0, sizeof(m_previous), &m_previous);
        }
    }
    bool set() const { return m_set; }

private:
    cpu_set_t m_previous;
    bool m_set = false;
};

double copyMs(const std::vector<uint8_t> &from, std::vector<uint8_t> &to)
{
    const auto start = Clock::now();
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_CopyFrame(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    std::vector<uint8_t> target(frameAt(width, height, 0).size());
    int64_t copied = 0;
    for (auto _ : state) {
        std::memcpy(
            target.data(), frameAt(width, height, static_cast<int>(copied)).data(), target.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        ++copied;
    }
    state.counters["fps"]
        = benchmark::Counter(static_cast<double>(copied), benchmark::Counter::kIsRate);
}

// The conversion as the writer once did it, on one thread.
void BM_ConvertSwscale(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    SwsContext *sws = sws_getContext(width,
                                     height,
                                     AV_PIX_FMT_RGB24,
                                     width,
                                     height,
                                     AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR,
                                     nullptr,
                                     nullptr,
                                     nullptr);
    if (!sws) {
        state.SkipWithError("swscale refused the conversion");
        return;
    }
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
    std::vector<uint8_t> yuv(lumaBytes * 3 / 2);
    uint8_t *planes[3] = { yuv.data(), yuv.data() + lumaBytes, yuv.data() + lumaBytes * 5 / 4 };
    const int strides[3] = { width, width / 2, width / 2 };
    const int sourceStride[1] = { strideOf(width) };
    int64_t converted = 0;
    for (auto _ : state) {
        const uint8_t *source[1] = { frameAt(width, height, static_cast<int>(converted)).data() };
        sws_scale(sws, source, sourceStride, 0, height, planes, strides);
        benchmark::DoNotOptimize(yuv.data());
        ++converted;
    }
    sws_freeContext(sws);
    state.counters["fps"]
        = benchmark::Counter(static_cast<double>(converted), benchmark::Counter::kIsRate);
}

// The writer's own conversion of a whole frame on one thread (the writer spreads it over bands).
void BM_ConvertWriter(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::size_t stride = static_cast<std::size_t>(strideOf(width));
    std::vector<uint8_t> luma(static_cast<std::size_t>(width) * height);
    std::vector<uint8_t> cb(luma.size() / 4);
    std::vector<uint8_t> cr(luma.size() / 4);
    int64_t converted = 0;
    for (auto _ : state) {
        const uint8_t *rgb = frameAt(width, height, static_cast<int>(converted)).data();
        for (int y = 0; y < height; y += 2) {
            const std::size_t row = static_cast<std::size_t>(y);
            sim::rgbRowPairToYuv420(rgb + row * stride,
                                    rgb + (row + 1) * stride,
                                    width / 2,
                                    luma.data() + row * width,
                                    luma.data() + (row + 1) * width,
                                    cb.data() + row / 2 * (width / 2),
                                    cr.data() + row / 2 * (width / 2));
        }
        benchmark::DoNotOptimize(luma.data());
        ++converted;
    }
    state.counters["fps"]
        = benchmark::Counter(static_cast<double>(converted), benchmark::Counter::kIsRate);
}

// Whole files on `cores` processors, opened and closed inside the timing, at the camera's rate
// as the nominal one. Real time, because the encoding runs on the writer's threads. handOver is
// the mean time of the call that takes a frame, in frame copies timed in the same row.
void BM_RecordMp4(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int fps = static_cast<int>(state.range(2));
    const int cores = static_cast<int>(state.range(3));
    const int framesPerFile = fps * 5;
    frames(width, height); // made before the clock starts
    TemporaryFolder folder;
    const Cores onCores(cores);
    if (!folder.valid() || !onCores.set()) {
        state.SkipWithError(folder.valid() ? "too few cores" : "no temporary folder");
        return;
    }
    std::vector<uint8_t> copy(frameAt(width, height, 0).size());
    int64_t written = 0;
    double handOverMs = 0;
    double copiesMs = 0;
    for (auto _ : state) {
        const HGesknamVideo video
            = Gesknam_OpenVideo(width, height, fps, 10000000, 100, folder.file().c_str(), 0);
        if (!video) {
            state.SkipWithError("Gesknam_OpenVideo failed");
            break;
        }
        bool failed = false;
        for (int i = 0; i < framesPerFile && !failed; ++i) {
            const std::vector<uint8_t> &rgb = frameAt(width, height, i);
            failed = Gesknam_WaitVideo(video, 600000) != GESKNAM_S_OK;
            const auto start = Clock::now();
            failed = failed
                || Gesknam_WriteVideo(video, rgb.data(), static_cast<unsigned>(i * 1000 / fps))
                    != GESKNAM_S_OK;
            handOverMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // A copy of the same frame, timed in the same conditions every tenth frame.
            if (i % 10 == 5) {
                copiesMs += copyMs(rgb, copy) * 10;
            }
        }
        if (Gesknam_CloseVideo(video) != GESKNAM_S_OK || failed) {
            state.SkipWithError("the recording failed");
            break;
        }
        written += framesPerFile;
    }
    state.counters["fps"]
        = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
    state.counters["handOver"] = copiesMs > 0 ? handOverMs / copiesMs : 0;
    state.counters["handOverMs"] = written > 0 ? handOverMs / static_cast<double>(written) : 0;
}

// Five seconds of a camera at its rate on `cores` processors, handed over without waiting: the
// frames the file kept of those the camera made.
void BM_RecordPaced(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int fps = static_cast<int>(state.range(2));
    const int cores = static_cast<int>(state.range(3));
    const int framesPerFile = fps * 5;
    frames(width, height);
    TemporaryFolder folder;
    const Cores onCores(cores);
    if (!folder.valid() || !onCores.set()) {
        state.SkipWithError(folder.valid() ? "too few cores" : "no temporary folder");
        return;
    }
    int64_t made = 0;
    int64_t kept = 0;
    double worstHandOverMs = 0;
    for (auto _ : state) {
        const HGesknamVideo video
            = Gesknam_OpenVideo(width, height, fps, 10000000, 100, folder.file().c_str(), 0);
        if (!video) {
            state.SkipWithError("Gesknam_OpenVideo failed");
            break;
        }
        const auto interval = std::chrono::microseconds(1000000 / fps);
        const auto begin = Clock::now();
        for (int i = 0; i < framesPerFile; ++i) {
            std::this_thread::sleep_until(begin + i * interval);
            const auto start = Clock::now();
            Gesknam_WriteVideo(
                video, frameAt(width, height, i).data(), static_cast<unsigned>(i * 1000 / fps));
            worstHandOverMs
                = std::max(worstHandOverMs,
                           std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        GesknamVideoReport report = {};
        report.size = sizeof(report);
        Gesknam_CloseVideoReport(video, &report);
        made += framesPerFile;
        kept += report.frames;
    }
    state.counters["keptPct"] = made > 0 ? 100.0 * static_cast<double>(kept) / made : 0;
    state.counters["worstHandOverMs"] = worstHandOverMs;
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Args({ 1920, 1080 })->Args({ 3840, 2160 });
}

void recordings(benchmark::internal::Benchmark *b)
{
    for (const int cores : { 2, 4, 8 }) {
        b->Args({ 1920, 1080, 60, cores });
    }
    for (const int cores : { 2, 4, 8 }) {
        b->Args({ 3840, 2160, 30, cores });
    }
}

} // namespace

BENCHMARK(BM_CopyFrame)->Apply(sizes)->UseRealTime();
BENCHMARK(BM_ConvertSwscale)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertWriter)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordMp4)
    ->Apply(recordings)
    ->ArgNames({ "w", "h", "fps", "cores" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_RecordPaced)
    ->Apply(recordings)
    ->ArgNames({ "w", "h", "fps", "cores" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
