// Recording speed of libgesknam's MP4 writer at 1920x1080, next to a plain frame copy and the RGB
// to YUV conversion alone, so that the ratio can be read in one run.
#include "gesknam.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kStride = ((kWidth * 24 + 31) / 32) * 4;
constexpr int kDistinctFrames = 16;
constexpr int kFramesPerFile = 300; // ten seconds at 30 fps: start-up and the final flush count

// Smooth shading, hard-edged tiles and sensor-like grain, drifting a few pixels a frame, so that
// the encoder has motion to search and texture to code as with a live camera.
std::vector<uint8_t> makeFrame(int index)
{
    std::vector<uint8_t> rgb(static_cast<std::size_t>(kStride) * kHeight);
    uint32_t noise = 0x9e3779b9u * static_cast<uint32_t>(index + 1);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t *row = rgb.data() + static_cast<std::size_t>(y) * kStride;
        const int v = y + 2 * index;
        for (int x = 0; x < kWidth; ++x) {
            const int u = x + 4 * index;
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

const std::vector<std::vector<uint8_t>> &frames()
{
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> made;
        for (int i = 0; i < kDistinctFrames; ++i) {
            made.push_back(makeFrame(i));
        }
        return made;
    }();
    return all;
}

// Forth and back through the frames, so that the motion never jumps.
const std::vector<uint8_t> &frameAt(int i)
{
    const int period = 2 * (kDistinctFrames - 1);
    const int phase = i % period;
    return frames()[static_cast<std::size_t>(phase < kDistinctFrames ? phase : period - phase)];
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

void BM_CopyFrame1080p(benchmark::State &state)
{
    const std::vector<uint8_t> &source = frameAt(0);
    std::vector<uint8_t> target(source.size());
    int64_t copied = 0;
    for (auto _ : state) {
        std::memcpy(target.data(), frameAt(static_cast<int>(copied)).data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        ++copied;
    }
    state.counters["fps"]
        = benchmark::Counter(static_cast<double>(copied), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyFrame1080p)->UseRealTime();

// The conversion the writer does before encoding, with the same settings.
void BM_ConvertRgbToYuv1080p(benchmark::State &state)
{
    SwsContext *sws = sws_getContext(kWidth,
                                     kHeight,
                                     AV_PIX_FMT_RGB24,
                                     kWidth,
                                     kHeight,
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
    std::vector<uint8_t> yuv(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
    uint8_t *planes[3]
        = { yuv.data(), yuv.data() + kWidth * kHeight, yuv.data() + kWidth * kHeight * 5 / 4 };
    const int strides[3] = { kWidth, kWidth / 2, kWidth / 2 };
    const int sourceStride[1] = { kStride };
    int64_t converted = 0;
    for (auto _ : state) {
        const uint8_t *source[1] = { frameAt(static_cast<int>(converted)).data() };
        sws_scale(sws, source, sourceStride, 0, kHeight, planes, strides);
        benchmark::DoNotOptimize(yuv.data());
        ++converted;
    }
    sws_freeContext(sws);
    state.counters["fps"]
        = benchmark::Counter(static_cast<double>(converted), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertRgbToYuv1080p)->UseRealTime();

// Whole files, opened and closed inside the timing. Real time, because the encoding runs on the
// writer's and x264's threads, not on the calling one.
void BM_RecordMp4_1080p(benchmark::State &state)
{
    frames(); // made before the clock starts
    TemporaryFolder folder;
    if (!folder.valid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    int64_t written = 0;
    for (auto _ : state) {
        const HGesknamVideo video
            = Gesknam_OpenVideo(kWidth, kHeight, 30, 10000000, 100, folder.file().c_str(), 0);
        if (!video) {
            state.SkipWithError("Gesknam_OpenVideo failed");
            break;
        }
        bool failed = false;
        for (int i = 0; i < kFramesPerFile && !failed; ++i) {
            failed = Gesknam_WriteVideo(video, frameAt(i).data(), static_cast<unsigned>(i * 33))
                != GESKNAM_S_OK;
        }
        if (Gesknam_CloseVideo(video) != GESKNAM_S_OK || failed) {
            state.SkipWithError("the recording failed");
            break;
        }
        written += kFramesPerFile;
    }
    state.counters["fps"]
        = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordMp4_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
