// The stitching mosaic. Blending a serpentine scan at its ground-truth positions (the frames our
// engine's rules queue and blend): ours, a plain paste, and OpenCV's feather and multi-band
// blenders given the seams ours made and the band count it used most; the whole engine growing the
// canvas within its memory budget; reading it for the view at three zooms next to a memcpy of the
// view's buffer.
// OpenCV and our engines run on one thread, but in the Pace rows.
//
// Counters of the Blend rows: ms_per_frame (blending only, the frames rendered beforehand, by the
// wall clock) and cpu_ms_per_frame (the blending thread's own CPU time, which other work on the
// machine does not inflate); psnr_db against the specimen over the stitched area less its outer 8
// pixels; seam, the gradient energy within 2 pixels of each method's seams over that inside the
// frames (about 1 for a seamless mosaic, lower is better; ours and multiband_cv share ours' seams,
// the paste's and the feathering's, which weighs whole frames, are the frame edges); peak_MB, the
// peak resident memory of a fresh child process that renders the frames and runs the method once
// (Scene/render rows give the rendering's share alone). The Grow rows run the whole engine at 30
// frames a second along a path that grows the canvas: worker_wait_ms_max, the longest the
// registration worker was held by a growth; dropped_during_growth, frames the queue dropped from a
// growth's start to the next report; growN_MB, the mosaic's tiles after each growth;
// mosaic_peak_MB, the tiles at most; peak_MB, the whole process's resident peak.
//
// The Mosaic rows run the whole engine (registration and blending) on a serpentine scan of 3 rows
// of 4 frame widths, the frames pushed at 30 frames/s, and read the mosaic it ends with against
// the scene's truth, cut into 96-pixel tiles: tiles_off_1px (tiles farther than a pixel from
// their place), worst_px, uncovered_pct (of the scanned path, never blended), psnr_db (over the
// blended path); beside them OpenCV's offline scan stitcher on the same scene at 640x480, given
// the frames half a frame apart. late_pushes counts frames the renderers did not have ready in
// time (the rate falls below 30 frames/s by as many).
//
// Pace/blending/<size>/<workers>: ours blending the Blend rows' frames with one worker and with
// the row's count in the same run (ms_per_frame_1t, ms_per_frame), a copy of a frame beside them,
// how much faster that many threads copy frames at once than one does (copy_scaling), and
// same_as_1t when both mosaics are equal byte for byte. The last count is every core the
// process may run on.
#include "copyscaling.h"
#include "gkblend.h"
#include "gkprocessor.h"
#include "gkworkers.h"
#include "mosaictruth.h"
#include "pacedrun.h"
#include "scenerun.h"
#include "stitchreport.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/stitching.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char **environ;

namespace {

// The worker count of every engine the row being run makes, and of OpenCV's pool, which is this
// process's alone: one but in the Pace and Clock30 rows.
int g_workers = 1;

void useWorkers(int count)
{
    g_workers = count;
    cv::setNumThreads(count);
}

using Clock = std::chrono::steady_clock;
constexpr double kMB = 1024.0 * 1024.0;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the calling thread: on a machine shared with other work, the time the blend itself
// took on its one core, whatever the wall clock says.
double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The work of one row, run once by name in a child; the argument is the row's data file.
std::map<std::string, std::function<void(const std::string &)>> &rowWork()
{
    static std::map<std::string, std::function<void(const std::string &)>> work;
    return work;
}

// The peak resident memory of this process so far, in MB. Read from inside: the high-water mark
// that wait4 reports of a child includes its parent's from before the exec.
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
double peakOfChild(const std::string &row, const std::string &data = std::string())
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
    std::string file = data;
    char *argv[] = { self, flag.data(), name.data(), file.data(), nullptr };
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

// ---- Blending a scan -------------------------------------------------------------------------

sim::ScanScene::Config sceneConfig(int width, int height, bool gain)
{
    sim::ScanScene::Config config;
    config.width = width;
    config.height = height;
    config.pxPerFrame = width >= 1920 ? 40 : 24;
    // 3840x2160 (the Pace rows alone): one row, whose frames take minutes to render already.
    config.rows = width > 1920 ? 1 : config.rows;
    config.degradations.noiseSigma = 2;
    if (gain) {
        config.degradations.gainJitter = 0.1;
        config.degradations.vignetting = true;
    }
    config.seed = 3;
    return config;
}

// What every method is given: the frames ours queued, at their canvas positions on ours' canvas
// of eight frame sizes, the seams ours made (per pixel of the frames' union, the queued frame that
// won it) and the band count it used most.
struct Layout
{
    int width = 0;
    int height = 0;
    bool gain = false;
    std::vector<int> indices;
    std::vector<cv::Point> positions;
    cv::Rect box; // the frames' union on the canvas; results are compared within it
    int bands = 1;
    cv::Mat oursLabels; // CV_32SC1 over box
};

struct Prepared
{
    Layout layout;
    std::unique_ptr<sim::ScanScene> scene;
    std::vector<cv::Mat> frames;
    cv::Mat pasteLabels;
    cv::Mat area; // the stitched area less its outer 8 pixels, over box
    cv::Mat expected;
    std::string file; // the layout, for the children
};

std::vector<cv::Mat> renderFrames(const sim::ScanScene &scene, const std::vector<int> &indices)
{
    std::vector<cv::Mat> frames;
    for (int i : indices) {
        frames.push_back(blendkit::sceneFrame(scene, i));
    }
    return frames;
}

bool saveLayout(const Layout &l, const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const int head[]
        = { l.width,     l.height,     l.gain ? 1 : 0, int(l.indices.size()), l.box.x, l.box.y,
            l.box.width, l.box.height, l.bands };
    bool ok = std::fwrite(head, sizeof(head), 1, f) == 1;
    for (size_t k = 0; k < l.indices.size(); ++k) {
        const int item[] = { l.indices[k], l.positions[k].x, l.positions[k].y };
        ok = ok && std::fwrite(item, sizeof(item), 1, f) == 1;
    }
    for (int r = 0; r < l.oursLabels.rows; ++r) {
        ok = ok
            && std::fwrite(l.oursLabels.ptr<int>(r), sizeof(int), size_t(l.oursLabels.cols), f)
                == size_t(l.oursLabels.cols);
    }
    return std::fclose(f) == 0 && ok;
}

bool loadLayout(const std::string &path, Layout &l)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    int head[9] = {};
    bool ok
        = std::fread(head, sizeof(head), 1, f) == 1 && head[3] > 0 && head[6] > 0 && head[7] > 0;
    if (ok) {
        l.width = head[0];
        l.height = head[1];
        l.gain = head[2] != 0;
        l.box = cv::Rect(head[4], head[5], head[6], head[7]);
        l.bands = head[8];
        for (int k = 0; ok && k < head[3]; ++k) {
            int item[3] = {};
            ok = std::fread(item, sizeof(item), 1, f) == 1;
            l.indices.push_back(item[0]);
            l.positions.emplace_back(item[1], item[2]);
        }
        l.oursLabels.create(l.box.size(), CV_32SC1);
        for (int r = 0; ok && r < l.oursLabels.rows; ++r) {
            ok = std::fread(l.oursLabels.ptr<int>(r), sizeof(int), size_t(l.oursLabels.cols), f)
                == size_t(l.oursLabels.cols);
        }
    }
    std::fclose(f);
    return ok;
}

std::unique_ptr<Prepared> prepare(int width, int height, bool gain)
{
    auto p = std::make_unique<Prepared>();
    Layout &l = p->layout;
    l.width = width;
    l.height = height;
    l.gain = gain;
    p->scene = std::make_unique<sim::ScanScene>(sceneConfig(width, height, gain));
    const sim::ScanScene &scene = *p->scene;
    blendkit::MosaicRun run;
    {
        // The engine's own rules choose the frames, queued and blended one at a time.
        CGkBlend selector(width,
                          height,
                          8 * width,
                          8 * height,
                          cv::Point(4 * width, 4 * height),
                          nullptr,
                          nullptr);
        selector.setWorkerCount(g_workers);
        run = blendkit::runEngine(scene, selector);
    }
    l.indices = run.written;
    p->frames = renderFrames(scene, l.indices);
    for (int i : l.indices) {
        l.positions.push_back(run.origin + run.offsets[size_t(i)]);
    }
    l.box = cv::Rect(l.positions.front(), cv::Size(width, height));
    for (const cv::Point &pos : l.positions) {
        l.box |= cv::Rect(pos, cv::Size(width, height));
    }

    // Ours once more, step by step, to see the seam each frame got and its depth.
    CGkBlend engine(
        width, height, 8 * width, 8 * height, cv::Point(4 * width, 4 * height), nullptr, nullptr);
    engine.setWorkerCount(g_workers);
    l.oursLabels = cv::Mat(l.box.size(), CV_32SC1, cv::Scalar(-1));
    p->pasteLabels = cv::Mat(l.box.size(), CV_32SC1, cv::Scalar(-1));
    std::map<int, int> depths;
    for (size_t k = 0; k < p->frames.size(); ++k) {
        int x = l.positions[k].x;
        int y = l.positions[k].y;
        cv::Mat region(height, width, CV_8UC3);
        cv::Mat mask(height, width, CV_8UC1);
        CGkBlend::CanvasEpoch epoch = engine.currentEpoch();
        engine.readAndWrite(region, mask, x, y, true, epoch);
        int difference = 0;
        int seamWidth = 0;
        int levels = 1;
        engine.diffBrightness(region, p->frames[k], mask, difference);
        engine.calMinWidth(mask, seamWidth, levels, difference);
        ++depths[levels];
        cv::Mat out;
        engine.fillOverlapArea(region.clone(), mask, p->frames[k], out);
        const cv::Rect inBox(l.positions[k] - l.box.tl(), cv::Size(width, height));
        // Where the frame outweighs the mosaic under it.
        l.oursLabels(inBox).setTo(int(k), mask < 128);
        p->pasteLabels(inBox).setTo(int(k));
        engine.blend(p->frames[k], x, y);
    }
    l.bands = std::max_element(depths.begin(), depths.end(), [](const auto &a, const auto &b) {
                  return a.second < b.second;
              })->first;
    p->area = blendkit::erodedCoverage(cv::Mat(p->pasteLabels >= 0));
    p->expected = cv::Mat(l.box.size(), CV_8UC3);
    scene.expectedMosaic(l.box.width,
                         l.box.height,
                         run.origin.x - l.box.x,
                         run.origin.y - l.box.y,
                         p->expected.data,
                         p->expected.step[0]);

    char path[] = "/tmp/bench_blend_XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        close(fd);
        p->file = path;
        if (!saveLayout(l, p->file)) {
            p->file.clear();
        }
    }
    return p;
}

const Prepared &prepared(int width, int height, bool gain)
{
    struct Cache
    {
        std::map<std::tuple<int, int, bool>, std::unique_ptr<Prepared>> entries;
        ~Cache()
        {
            for (auto &e : entries) {
                if (e.second && !e.second->file.empty()) {
                    std::remove(e.second->file.c_str());
                }
            }
        }
    };
    static Cache cache;
    auto &slot = cache.entries[std::make_tuple(width, height, gain)];
    if (!slot) {
        slot = prepare(width, height, gain);
    }
    return *slot;
}

enum Method { kOurs, kPaste, kFeather, kMultiBandCv };
const char *const kMethodNames[] = { "ours", "paste", "feather", "multiband_cv" };

struct BlendResult
{
    cv::Mat mosaic; // over the box
    double msPerFrame = 0;
    double cpuMsPerFrame = 0;
};

BlendResult runMethod(const Layout &l, const std::vector<cv::Mat> &frames, Method method)
{
    BlendResult r;
    double ms = 0;
    double cpuMs = 0;
    const cv::Size size(l.width, l.height);
    if (method == kOurs) {
        CGkBlend engine(l.width,
                        l.height,
                        8 * l.width,
                        8 * l.height,
                        cv::Point(4 * l.width, 4 * l.height),
                        nullptr,
                        nullptr);
        engine.setWorkerCount(g_workers);
        for (size_t k = 0; k < frames.size(); ++k) {
            int x = l.positions[k].x;
            int y = l.positions[k].y;
            const auto start = Clock::now();
            const double cpuStart = threadCpuMs();
            engine.blend(frames[k], x, y);
            cpuMs += threadCpuMs() - cpuStart;
            ms += msSince(start);
        }
        engine.copyCanvas(l.box, &r.mosaic);
    } else if (method == kPaste) {
        r.mosaic = cv::Mat::zeros(l.box.size(), CV_8UC3);
        for (size_t k = 0; k < frames.size(); ++k) {
            const auto start = Clock::now();
            const double cpuStart = threadCpuMs();
            cv::Mat target = r.mosaic(cv::Rect(l.positions[k] - l.box.tl(), size));
            frames[k].copyTo(target);
            cpuMs += threadCpuMs() - cpuStart;
            ms += msSince(start);
        }
    } else {
        cv::Ptr<cv::detail::Blender> blender;
        if (method == kFeather) {
            blender = cv::makePtr<cv::detail::FeatherBlender>();
        } else {
            blender = cv::makePtr<cv::detail::MultiBandBlender>(false, l.bands);
        }
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        blender->prepare(l.box);
        const cv::Mat whole(size, CV_8UC1, cv::Scalar(255));
        for (size_t k = 0; k < frames.size(); ++k) {
            // Feathering weighs whole frames by the distance to their edges; the multi-band
            // blender gets the seams ours chose.
            const cv::Mat mask = method == kFeather
                ? whole
                : cv::Mat(l.oursLabels(cv::Rect(l.positions[k] - l.box.tl(), size)) == int(k));
            cv::Mat image;
            frames[k].convertTo(image, CV_16SC3);
            blender->feed(image, mask, l.positions[k]);
        }
        cv::Mat result, resultMask;
        blender->blend(result, resultMask);
        cpuMs += threadCpuMs() - cpuStart;
        ms += msSince(start);
        result.convertTo(r.mosaic, CV_8UC3);
    }
    r.msPerFrame = ms / double(frames.size());
    r.cpuMsPerFrame = cpuMs / double(frames.size());
    return r;
}

void BM_Blend(benchmark::State &state,
              Method method,
              int width,
              int height,
              bool gain,
              const std::string &row)
{
    const Prepared &p = prepared(width, height, gain);
    BlendResult r;
    for (auto _ : state) {
        r = runMethod(p.layout, p.frames, method);
    }
    const cv::Mat &labels
        = method == kPaste || method == kFeather ? p.pasteLabels : p.layout.oursLabels;
    state.counters["ms_per_frame"] = r.msPerFrame;
    state.counters["cpu_ms_per_frame"] = r.cpuMsPerFrame;
    state.counters["psnr_db"] = blendkit::psnr(r.mosaic, p.expected, p.area);
    state.counters["seam"] = blendkit::seamScore(r.mosaic, labels, p.area);
    state.counters["frames"] = double(p.frames.size());
    state.counters["bands"] = p.layout.bands;
    state.counters["peak_MB"] = peakOfChild(row, p.file);
}

// Blending of the same frames with one worker and with the row's count in one run, beside a copy
// of a frame; same_as_1t: the two mosaics are equal byte for byte.
void BM_PaceBlend(benchmark::State &state, int width, int height, int threads)
{
    const Prepared &p = prepared(width, height, false);
    BlendResult one;
    BlendResult many;
    for (auto _ : state) {
        useWorkers(1);
        one = runMethod(p.layout, p.frames, kOurs);
        useWorkers(threads);
        many = threads == 1 ? one : runMethod(p.layout, p.frames, kOurs);
        state.SetIterationTime(many.msPerFrame * double(p.frames.size()) / 1000.0);
    }
    useWorkers(1);
    std::vector<double> copies;
    for (const cv::Mat &f : p.frames) {
        const auto start = Clock::now();
        const cv::Mat copy = f.clone();
        copies.push_back(msSince(start));
        benchmark::DoNotOptimize(copy.data);
    }
    std::sort(copies.begin(), copies.end());
    const double copyMs = copies.empty() ? 0 : copies[copies.size() / 2];
    state.counters["threads"] = threads;
    state.counters["ms_per_frame"] = many.msPerFrame;
    state.counters["ms_per_frame_1t"] = one.msPerFrame;
    state.counters["speedup"] = one.msPerFrame / many.msPerFrame;
    state.counters["copy_ms"] = copyMs;
    state.counters["copies_per_frame"] = copyMs > 0 ? many.msPerFrame / copyMs : 0;
    state.counters["copy_scaling"] = benchcopy::copyScaling(size_t(width) * height * 3, threads);
    state.counters["same_as_1t"] = one.mosaic.size() == many.mosaic.size()
            && cv::norm(one.mosaic, many.mosaic, cv::NORM_INF) == 0
        ? 1
        : 0;
    state.counters["frames"] = double(p.frames.size());
}

void BM_SceneRender(
    benchmark::State &state, int width, int height, bool gain, const std::string &row)
{
    const Prepared &p = prepared(width, height, gain);
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderFrames(*p.scene, p.layout.indices).size());
    }
    state.counters["ms_per_frame"] = msSince(start) / double(state.iterations())
        / double(std::max<size_t>(1, p.frames.size()));
    state.counters["frames"] = double(p.frames.size());
    state.counters["peak_MB"] = peakOfChild(row, p.file);
}

// ---- Growing the canvas ----------------------------------------------------------------------

// The whole engine fed at 30 frames a second along a path that grows the canvas (real
// registration, the frames rendered as a camera delivers them): how long the registration worker
// was held by each growth, the frames the queue dropped meanwhile, the mosaic's tiles after each
// growth and at most.
pacedrun::Path growPath(int width, int height)
{
    const cv::Size f(width, height);
    if (width <= 640) {
        pacedrun::Path p;
        p.frame = f;
        p.move(8 * width, 0, width / 10);
        return p;
    }
    // 1080p: three rows of eight frame widths; uhd: three rows of six.
    const double widths = width <= 1920 ? 8.0 : 6.0;
    return pacedrun::serpentine(f, 3, widths, 0.4, width / 10, cv::Point(0, 0));
}

void BM_Grow(benchmark::State &state, int width, int height, const std::string &row)
{
    pacedrun::Result r;
    for (auto _ : state) {
        r = pacedrun::run(growPath(width, height), 30, 8, pacedrun::Pace::Clock, g_workers);
    }
    state.counters["budget_MB"] = double(CGkBlend::memoryBudget()) / kMB;
    state.counters["frames"] = r.pushed;
    state.counters["growths"] = double(r.growths.size());
    state.counters["worker_wait_ms_max"] = r.longestWaitMs();
    state.counters["dropped_during_growth"] = r.droppedDuringGrowth();
    state.counters["dropped"] = r.dropped;
    state.counters["lost"] = r.count(STITCH_EV_LOST);
    for (size_t i = 0; i < r.growths.size(); ++i) {
        state.counters["grow" + std::to_string(i + 1) + "_MB"] = r.growths[i].mosaicMB;
    }
    state.counters["mosaic_peak_MB"] = r.peakMB;
    state.counters["peak_MB"] = peakOfChild(row);
}

// ---- The whole engine against the scene's truth ------------------------------------------------

// The scan scenes of the Mosaic rows. The stage moves 8 px a frame at 640x480 (240 px/s at 30
// frames/s) and proportionally faster for larger frames, up to the scene's 40 px.
sim::ScanScene::Config mosaicConfig(const std::string &sceneName, int width, int height)
{
    sim::ScanScene::Config c;
    c.width = width;
    c.height = height;
    c.path = sim::ScanScene::Path::Serpentine;
    c.pxPerFrame = std::min(40.0, 8.0 * width / 640.0);
    c.seed = 3;
    if (sceneName == "gain5") {
        c.degradations.gainJitter = 0.05;
    } else if (sceneName == "gain10") {
        c.degradations.gainJitter = 0.1;
    } else if (sceneName == "vignetting") {
        c.degradations.vignetting = true;
    } else if (sceneName == "rough") {
        c.degradations = sim::ScanScene::rough();
    }
    return c;
}

// The scene's frames in order, rendered ahead on three threads into a ring, so that they can be
// pushed at the camera's rate although one large frame takes longer than a frame interval to
// render.
class FrameFeed
{
public:
    explicit FrameFeed(const sim::ScanScene &scene)
        : m_scene(scene)
        , m_bytes(scene.stride() * size_t(scene.config().height))
        , m_slots(kAhead, std::vector<uint8_t>(m_bytes))
        , m_ready(kAhead, -1)
    {
        for (int t = 0; t < 3; ++t) {
            m_threads.emplace_back([this] { render(); });
        }
    }
    ~FrameFeed()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        for (std::thread &t : m_threads) {
            t.join();
        }
    }
    // Frame i, the one after the last asked for; valid until the next call.
    const uint8_t *next(int i)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_consumed = i; // the slot of the frame before is free again
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_ready[size_t(i % kAhead)] == i; });
        return m_slots[size_t(i % kAhead)].data();
    }
    bool ready(int i)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ready[size_t(i % kAhead)] == i;
    }

private:
    static constexpr int kAhead = 24;
    void render()
    {
        for (;;) {
            int i = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [&] {
                    return m_stop
                        || (m_taken < m_scene.frameCount() && m_taken < m_consumed + kAhead);
                });
                if (m_stop) {
                    return;
                }
                i = m_taken++;
            }
            m_scene.frame(i, m_slots[size_t(i % kAhead)].data(), m_scene.stride());
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_ready[size_t(i % kAhead)] = i;
            }
            m_cv.notify_all();
        }
    }

    const sim::ScanScene &m_scene;
    size_t m_bytes = 0;
    std::vector<std::vector<uint8_t>> m_slots;
    std::vector<int> m_ready; // the frame each slot holds, -1 for none
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_taken = 0; // frames handed to a renderer
    int m_consumed = 0; // every frame before this one has been pushed
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

struct MosaicContext
{
    CGkProcessor *engine = nullptr;
    std::mutex mutex;
    int reports = 0;
    int lostReports = 0; // quality lost or failed
    bool haveFirst = false;
    std::uint64_t firstFrame = 0; // among the frames pushed: the one registration offsets refer to
    cv::Point firstOffset; // its registration offset
    std::map<int, int> events;

    static const ImageproStitchCallback onReport; // through stitchReportTrampoline
    void takeReport(const GkStitchReport &report)
    {
        MosaicContext *c = this;
        const CGkProcessor::Trace t = c->engine->lastTrace();
        // On the registration worker, which alone enlarges the canvas: the conversion holds.
        int frameX = report.frameX;
        int frameY = report.frameY;
        c->engine->m_blend.offsetFromView(frameX, frameY);
        std::lock_guard<std::mutex> lock(c->mutex);
        ++c->reports;
        if (report.quality == STITCH_Q_LOST || report.quality == STITCH_Q_FAILED) {
            ++c->lostReports;
        }
        if (!c->haveFirst) {
            c->haveFirst = true;
            c->firstFrame = t.frame;
            c->firstOffset = cv::Point(frameX, frameY);
        }
    }
    static void onEvent(void *user, eImageproStitchEvent event)
    {
        auto *c = static_cast<MosaicContext *>(user);
        std::lock_guard<std::mutex> lock(c->mutex);
        ++c->events[int(event)];
    }
};

inline const ImageproStitchCallback MosaicContext::onReport
    = &stitchReportTrampoline<MosaicContext, &MosaicContext::takeReport>;

using Counters = std::map<std::string, double>;

void putReading(Counters &out, const mosaictruth::Reading &r)
{
    out["tiles_read"] = r.tilesRead;
    out["tiles_off_1px"] = r.tilesOff;
    out["worst_px"] = r.worstPx;
    out["uncovered_pct"] = 100.0 * r.uncoveredShare;
    out["psnr_db"] = r.psnrDb;
}

// Pushes the whole scene through a camera-sized engine (canvas eight frames a side) at 30
// frames/s and reads the mosaic as the view crops it at the end. label says how a run that did
// not get through ended.
Counters mosaicRow(const std::string &sceneName, int width, int height, std::string &label)
{
    const sim::ScanScene scene(mosaicConfig(sceneName, width, height));
    Counters out;
    MosaicContext context;
    CGkProcessor engine(width,
                        height,
                        8LL * width,
                        8LL * height,
                        MosaicContext::onReport,
                        &MosaicContext::onEvent,
                        &context);
    engine.setWorkerCount(g_workers);
    engine.m_blend.setWorkerCount(g_workers);
    context.engine = &engine;
    engine.seedGenerator(1);
    int late = 0;
    const auto start = Clock::now();
    {
        FrameFeed feed(scene);
        engine.startProcess();
        const auto interval = std::chrono::microseconds(33333);
        for (int i = 0; i < scene.frameCount(); ++i) {
            std::this_thread::sleep_until(start + interval * i);
            if (!feed.ready(i)) {
                ++late;
            }
            engine.pushBack(const_cast<uint8_t *>(feed.next(i)), width, height, 0, 0);
        }
    }
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (engine.queuedFrames() > 0 && engine.running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool ranThrough = engine.running();
    engine.stopProcess();
    engine.m_blend.waitForQueueDrained(120000);
    out["seconds"] = msSince(start) / 1000.0;
    out["frames"] = scene.frameCount();
    out["late_pushes"] = late;

    std::lock_guard<std::mutex> lock(context.mutex);
    out["reports"] = context.reports;
    out["lost_reports"] = context.lostReports;
    out["ev_lost"] = context.events[STITCH_EV_LOST];
    out["expansions"] = context.events[STITCH_EV_EXPAND_FINISHED];
    out["expand_failed"] = context.events[STITCH_EV_EXPAND_FAILED];
    out["ev_error"] = context.events[STITCH_EV_ERROR];
    out["ev_no_memory"] = context.events[STITCH_EV_NO_MEMORY];
    if (!ranThrough) {
        label = "the engine stopped after " + std::to_string(context.reports) + " reports";
    } else if (context.events[STITCH_EV_NO_MEMORY] > 0) {
        // A growth the budget refuses is reported and the scan goes on beyond the canvas.
        label = std::to_string(context.events[STITCH_EV_NO_MEMORY])
            + " out-of-memory events (growths the budget refused)";
    } else if (context.events[STITCH_EV_EXPAND_FAILED] > 0) {
        label = std::to_string(context.events[STITCH_EV_EXPAND_FAILED]) + " growths failed";
    }
    int cx = 0;
    int cy = 0;
    int cw = 0;
    int ch = 0;
    engine.getCropParams(cx, cy, cw, ch);
    if (!context.haveFirst || cw <= 0 || ch <= 0) {
        label += label.empty() ? "nothing stitched" : "; nothing stitched";
        return out;
    }
    // A run that stopped on a full budget reports frames beyond the canvas it has: what it holds
    // is read, the rest of the path counts as never blended.
    const cv::Rect onCanvas = cv::Rect(cx, cy, cw, ch)
        & cv::Rect(0, 0, engine.m_blend.m_canvasWidth, engine.m_blend.m_canvasHeight);
    if (onCanvas.area() < cw * ch) {
        label += label.empty() ? "crop cut to the canvas" : "; crop cut to the canvas";
        if (onCanvas.empty()) {
            return out;
        }
        cx = onCanvas.x;
        cy = onCanvas.y;
        cw = onCanvas.width;
        ch = onCanvas.height;
    }
    // As the view saves it: the crop read out at full size, uncovered pixels showing the fill.
    const size_t stride = sim::paddedStride(cw);
    std::vector<uint8_t> pixels(stride * size_t(ch));
    if (!engine.m_blend.getData(pixels.data(), cw, ch, cx, cy, cw, ch)) {
        label += label.empty() ? "the crop could not be read" : "; the crop could not be read";
        return out;
    }
    const cv::Mat crop(ch, cw, CV_8UC3, pixels.data(), stride);
    // The canvas position of registration offset (0, 0), then scene frame 0's, on the crop.
    int zx = 0;
    int zy = 0;
    engine.m_blend.offsetFromView(zx, zy);
    const sim::ScanScene::FrameTruth &first = scene.truth().front();
    const sim::ScanScene::FrameTruth &ref = scene.truth()[size_t(context.firstFrame)];
    const cv::Point refTruth(int(std::llround(ref.x - first.x)), int(std::llround(ref.y - first.y)));
    const cv::Point origin
        = cv::Point(-zx, -zy) + context.firstOffset - refTruth - cv::Point(cx, cy);
    putReading(out, mosaictruth::readMosaic(scene, crop, mosaictruth::blendedFromFill(crop), origin));
    out["crop_MB"] = double(crop.total()) * 3 / kMB;
    return out;
}

// OpenCV's offline scan stitcher, given the scene's frames half a frame apart (the first and the
// last among them): the output found on the truth by its first frame's middle, then read as ours.
Counters stitcherRow(const std::string &sceneName, int width, int height, std::string &label)
{
    const sim::ScanScene scene(mosaicConfig(sceneName, width, height));
    std::vector<int> chosen { 0 };
    const auto &truth = scene.truth();
    for (int i = 1; i < scene.frameCount(); ++i) {
        const auto &last = truth[size_t(chosen.back())];
        if (std::abs(truth[size_t(i)].x - last.x) >= width / 2.0
            || std::abs(truth[size_t(i)].y - last.y) >= height / 2.0 || i + 1 == scene.frameCount()) {
            chosen.push_back(i);
        }
    }
    const std::vector<cv::Mat> images = renderFrames(scene, chosen);
    Counters out;
    out["frames"] = double(images.size());
    const auto start = Clock::now();
    cv::Mat pano;
    const cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::SCANS);
    const cv::Stitcher::Status status = stitcher->stitch(images, pano);
    out["seconds"] = msSince(start) / 1000.0;
    out["success"] = status == cv::Stitcher::OK ? 1 : 0;
    if (status != cv::Stitcher::OK || pano.empty() || pano.type() != CV_8UC3) {
        label = "the stitcher failed (status " + std::to_string(int(status)) + ")";
        return out;
    }
    // The middle half of frame 0, found on the output.
    const cv::Rect middle(width / 4, height / 4, width / 2, height / 2);
    cv::Mat panoGrey;
    cv::Mat frameGrey;
    cv::cvtColor(pano, panoGrey, cv::COLOR_RGB2GRAY);
    cv::cvtColor(images.front()(middle), frameGrey, cv::COLOR_RGB2GRAY);
    if (panoGrey.cols < frameGrey.cols || panoGrey.rows < frameGrey.rows) {
        label = "the stitcher's output is smaller than a frame";
        return out;
    }
    cv::Mat score;
    cv::matchTemplate(panoGrey, frameGrey, score, cv::TM_CCOEFF_NORMED);
    cv::Point at;
    cv::minMaxLoc(score, nullptr, nullptr, nullptr, &at);
    cv::Mat covered;
    cv::cvtColor(pano, covered, cv::COLOR_RGB2GRAY);
    covered = covered > 0;
    putReading(out, mosaictruth::readMosaic(scene, pano, covered, at - middle.tl()));
    return out;
}

void BM_Mosaic(benchmark::State &state,
               const std::function<Counters(std::string &)> &row)
{
    Counters counters;
    std::string label;
    for (auto _ : state) {
        counters = row(label);
    }
    for (const auto &c : counters) {
        state.counters[c.first] = c.second;
    }
    if (!label.empty()) {
        state.SetLabel(label);
    }
}

// ---- Reading the canvas for the view -----------------------------------------------------------

// A 1920x1080 screen from a 1080p run's canvas, at zoom 1, 0.5 and 0.25.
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
    engine.setWorkerCount(g_workers);
    std::vector<uchar> buffer(size_t(1920) * 3 * 1080);
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    for (auto _ : state) {
        getDataOnce(engine, buffer, zoom);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["ms_per_report"] = msSince(start) / double(state.iterations());
    state.counters["cpu_ms_per_report"] = (threadCpuMs() - cpuStart) / double(state.iterations());
    state.counters["peak_MB"] = peakOfChild(row);
}

void BM_MemcpyScreen(benchmark::State &state)
{
    std::vector<uchar> a(size_t(1920) * 3 * 1080, 1), b(a.size());
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["ms_per_report"] = msSince(start) / double(state.iterations());
    state.counters["cpu_ms_per_report"] = (threadCpuMs() - cpuStart) / double(state.iterations());
}

void registerRows()
{
    // Growth first, while nothing else is held in memory, so that the resident peak measured
    // during an enlargement is the engine's.
    struct GrowRow
    {
        const char *name;
        int width;
        int height;
    };
    const GrowRow growRows[] = {
        { "Grow/ours/640x480", 640, 480 },
        { "Grow/ours/1920x1080", 1920, 1080 },
        { "Grow/ours/3840x2160", 3840, 2160 },
    };
    for (const GrowRow &g : growRows) {
        const std::string name = g.name;
        rowWork()[name] = [g](const std::string &) {
            pacedrun::run(growPath(g.width, g.height), 30, 8, pacedrun::Pace::Clock, g_workers);
        };
        benchmark::RegisterBenchmark(
            name.c_str(), [g, name](benchmark::State &s) { BM_Grow(s, g.width, g.height, name); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    struct FrameSize
    {
        int width;
        int height;
    };
    for (const FrameSize size : { FrameSize { 640, 480 }, FrameSize { 1920, 1080 } }) {
        for (const bool gain : { false, true }) {
            const std::string suffix = "/" + std::to_string(size.width) + "x"
                + std::to_string(size.height) + (gain ? "/gain" : "/plain");
            for (const Method method : { kOurs, kPaste, kFeather, kMultiBandCv }) {
                const std::string name = std::string("Blend/") + kMethodNames[method] + suffix;
                rowWork()[name] = [method](const std::string &file) {
                    Layout l;
                    if (!loadLayout(file, l)) {
                        std::exit(3);
                    }
                    const sim::ScanScene scene(sceneConfig(l.width, l.height, l.gain));
                    runMethod(l, renderFrames(scene, l.indices), method);
                };
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [=](benchmark::State &s) {
                        BM_Blend(s, method, size.width, size.height, gain, name);
                    })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
            const std::string name = "Scene/render" + suffix;
            rowWork()[name] = [](const std::string &file) {
                Layout l;
                if (!loadLayout(file, l)) {
                    std::exit(3);
                }
                const sim::ScanScene scene(sceneConfig(l.width, l.height, l.gain));
                renderFrames(scene, l.indices);
            };
            benchmark::RegisterBenchmark(name.c_str(),
                                         [=](benchmark::State &s) {
                                             BM_SceneRender(s, size.width, size.height, gain, name);
                                         })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }

    // Blending spread over the workers: one, two, four and every core this process may use.
    const int cores = gkAllowedCores();
    for (const FrameSize size : { FrameSize { 1920, 1080 }, FrameSize { 3840, 2160 } }) {
        for (const int threads : { 1, 2, 4, cores }) {
            const std::string name = "Pace/blending/" + std::to_string(size.width) + "x"
                + std::to_string(size.height) + "/" + std::to_string(threads);
            benchmark::RegisterBenchmark(
                name.c_str(),
                [=](benchmark::State &s) { BM_PaceBlend(s, size.width, size.height, threads); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }

    // The whole engine, after the blending rows (it needs the cores they leave alone).
    struct MosaicSize
    {
        int width;
        int height;
    };
    for (const char *sceneName : { "plain", "gain5", "gain10", "vignetting", "rough" }) {
        const std::string sceneStr = sceneName;
        for (const MosaicSize size :
             { MosaicSize { 640, 480 }, MosaicSize { 1920, 1080 }, MosaicSize { 3840, 2160 } }) {
            const std::string suffix
                = "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
            benchmark::RegisterBenchmark(("Mosaic/" + sceneStr + suffix).c_str(),
                                         [=](benchmark::State &s) {
                                             BM_Mosaic(s, [=](std::string &label) {
                                                 return mosaicRow(
                                                     sceneStr, size.width, size.height, label);
                                             });
                                         })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
            if (size.width == 640) {
                benchmark::RegisterBenchmark(
                    ("Mosaic/" + sceneStr + suffix + "/stitcher_scans").c_str(),
                    [=](benchmark::State &s) {
                        BM_Mosaic(s, [=](std::string &label) {
                            return stitcherRow(sceneStr, size.width, size.height, label);
                        });
                    })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }

    for (const char *zoomName : { "1", "0.5", "0.25" }) {
        const double zoom = std::atof(zoomName);
        const std::string name = std::string("GetData/ours/") + zoomName;
        rowWork()[name] = [zoom](const std::string &) {
            CGkBlend engine(
                1920, 1080, 8 * 1920, 8 * 1080, cv::Point(4 * 1920, 4 * 1080), nullptr, nullptr);
            engine.setWorkerCount(g_workers);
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
    // One core: the figures are read against a frame interval. The Pace rows set their own count
    // of the engines' workers and of OpenCV's pool.
    useWorkers(1);
    registerRows();
    if (argc >= 3 && std::strcmp(argv[1], "--peak-of") == 0) {
        const auto it = rowWork().find(argv[2]);
        if (it == rowWork().end()) {
            return 2;
        }
        it->second(argc >= 4 ? argv[3] : "");
        std::printf("%.1f\n", ownPeakMB());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
