// The stitching mosaic: growing the canvas within its memory budget, and reading it for the view
// at three zooms next to a memcpy of the view's buffer. OpenCV runs on one thread. peak_MB is the
// peak resident memory of a fresh child process that runs the row's work once.
#include "gkblend.h"

#include <opencv2/core/utility.hpp>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr double kMB = 1024.0 * 1024.0;

// The work of one row, run once, by name: what a child measures the peak memory of.
std::map<std::string, std::function<void()>> &rowWork()
{
    static std::map<std::string, std::function<void()>> work;
    return work;
}

double msPerIteration(std::chrono::steady_clock::time_point start, const benchmark::State &state)
{
    const double ms
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    return state.iterations() ? ms / double(state.iterations()) : 0.0;
}

// The peak resident memory of this process so far, in MB. Read from inside: the high-water mark
// that wait4 reports of a child would include its parent's from before the exec.
double ownPeakMB()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status) {
        return -1;
    }
    char line[256];
    double kB = -1;
    while (std::fgets(line, sizeof(line), status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kB = std::atof(line + 6);
        }
    }
    std::fclose(status);
    return kB / 1024.0;
}

// Runs the row's work once in a fresh copy of this program and returns its peak resident MB.
double peakOfChild(const std::string &row)
{
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    int fds[2];
    if (n <= 0 || pipe(fds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string flag = "--peak-of";
    std::string name = row;
    char *argv[] = { self, flag.data(), name.data(), nullptr };
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(fds[0], buffer, sizeof(buffer))) > 0) {
        out.append(buffer, size_t(got));
    }
    close(fds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::atof(out.c_str());
}

// Growth of a run whose frames leave the canvas to the right (and, for "both", also downwards)
// at every step, until the budget refuses: the canvas and mask after each enlargement, and the
// old and new images together while it copied.
struct GrowResult
{
    std::vector<double> canvasMB;
    std::vector<double> peakMB;
    double msPerExpansion = 0;
};

GrowResult grow(int width, int height, bool both)
{
    GrowResult r;
    CGkBlend engine(
        width, height, 8 * width, 8 * height, cv::Point(4 * width, 4 * height), nullptr, nullptr);
    double totalMs = 0;
    for (;;) {
        int x = 0;
        int y = 0;
        double oldMB = 0;
        {
            std::lock_guard<std::mutex> lock(engine.m_mutex);
            x = engine.m_canvasWidth;
            y = both ? engine.m_canvasHeight : 10;
            oldMB = double(engine.m_canvas.total()) * 4 / kMB;
        }
        const auto start = std::chrono::steady_clock::now();
        try {
            engine.expandImg(x, y);
        } catch (const cv::Exception &) {
            break;
        }
        totalMs
            += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count();
        std::lock_guard<std::mutex> lock(engine.m_mutex);
        const double newMB = double(engine.m_canvas.total()) * 4 / kMB;
        r.canvasMB.push_back(newMB);
        r.peakMB.push_back(oldMB + newMB);
    }
    r.msPerExpansion = r.canvasMB.empty() ? 0 : totalMs / double(r.canvasMB.size());
    return r;
}

void BM_Grow(benchmark::State &state, int width, int height, bool both, const std::string &row)
{
    GrowResult r;
    for (auto _ : state) {
        r = grow(width, height, both);
    }
    const cv::Size start = CGkBlend::initialCanvasSize(
        width, height, 8 * width, 8 * height, CGkBlend::memoryBudget());
    state.counters["budget_MB"] = double(CGkBlend::memoryBudget()) / kMB;
    state.counters["start_MB"] = double(start.area()) * 4 / kMB;
    state.counters["start_frames_x"] = start.width / width;
    state.counters["start_frames_y"] = start.height / height;
    state.counters["expansions"] = double(r.canvasMB.size());
    for (size_t i = 0; i < r.canvasMB.size(); ++i) {
        state.counters["exp" + std::to_string(i + 1) + "_MB"] = r.canvasMB[i];
        state.counters["exp" + std::to_string(i + 1) + "_peak_MB"] = r.peakMB[i];
    }
    state.counters["ms_per_expansion"] = r.msPerExpansion;
    state.counters["peak_MB"] = peakOfChild(row);
}

// The view's read of a 1920x1080 screen from a 1080p run's canvas, at zoom 1, 0.5 and 0.25 (area
// filter when zoomed out, bicubic at zoom 1).
void getDataOnce(CGkBlend &engine, std::vector<uchar> &buffer, double zoom)
{
    const int w = 1920;
    const int h = 1080;
    const int rw = int(w / zoom);
    const int rh = int(h / zoom);
    const int rx = (engine.m_canvasWidth - rw) / 2;
    const int ry = (engine.m_canvasHeight - rh) / 2;
    if (!engine.getData(buffer.data(), w, h, rx, ry, rw, rh)) {
        std::abort();
    }
}

void BM_GetData(benchmark::State &state, double zoom, const std::string &row)
{
    CGkBlend engine(
        1920, 1080, 8 * 1920, 8 * 1080, cv::Point(4 * 1920, 4 * 1080), nullptr, nullptr);
    std::vector<uchar> buffer(size_t(1920) * 3 * 1080);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        getDataOnce(engine, buffer, zoom);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["ms_per_report"] = msPerIteration(start, state);
    state.counters["peak_MB"] = peakOfChild(row);
}

void BM_MemcpyScreen(benchmark::State &state)
{
    std::vector<uchar> a(size_t(1920) * 3 * 1080, 1), b(a.size());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["ms_per_report"] = msPerIteration(start, state);
}

void registerRows()
{
    struct GrowRow
    {
        const char *name;
        int width;
        int height;
        bool both;
    };
    const GrowRow growRows[] = {
        { "Grow/ours/1920x1080", 1920, 1080, false },
        { "Grow/ours/1920x1080/both", 1920, 1080, true },
        { "Grow/ours/3840x2160", 3840, 2160, false },
    };
    for (const GrowRow &g : growRows) {
        const std::string name = g.name;
        rowWork()[name] = [g] { grow(g.width, g.height, g.both); };
        benchmark::RegisterBenchmark(
            name.c_str(),
            [g, name](benchmark::State &s) { BM_Grow(s, g.width, g.height, g.both, name); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }

    for (const double zoom : { 1.0, 0.5, 0.25 }) {
        const std::string name = "GetData/ours/"
            + std::string(zoom == 1.0       ? "1"
                              : zoom == 0.5 ? "0.5"
                                            : "0.25");
        rowWork()[name] = [zoom] {
            CGkBlend engine(
                1920, 1080, 8 * 1920, 8 * 1080, cv::Point(4 * 1920, 4 * 1080), nullptr, nullptr);
            std::vector<uchar> buffer(size_t(1920) * 3 * 1080);
            getDataOnce(engine, buffer, zoom);
        };
        benchmark::RegisterBenchmark(
            name.c_str(), [zoom, name](benchmark::State &s) { BM_GetData(s, zoom, name); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("GetData/memcpy/1", BM_MemcpyScreen)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

int main(int argc, char **argv)
{
    // One core, as the figures are read against a frame interval.
    cv::setNumThreads(1);
    registerRows();
    if (argc == 3 && std::strcmp(argv[1], "--peak-of") == 0) {
        const auto it = rowWork().find(argv[2]);
        if (it == rowWork().end()) {
            return 2;
        }
        it->second();
        std::printf("%.1f\n", ownPeakMB());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
