// Live depth-of-field fusion against offline fusion of the same focus sweep, on one core: picture
// quality against the sweep's ground truth, worker time per pushed frame and the largest sum of
// live image buffers; memory over long sweeps; the alignment search against OpenCV's ECC.
// One run of each row; nothing is asserted.
#include "deepscene.h"
#include "edfpro.h"
#include "focussweep.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of the calling thread: what the work costs when other processes share the cores.
double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// ---- the live image buffers, counted ---------------------------------------------------------

// Every cv::Mat buffer of the process goes through this allocator, which keeps the sum of those
// alive and its largest value since the last reset.
class CountingAllocator : public cv::MatAllocator
{
public:
    cv::UMatData *allocate(int dims,
                           const int *sizes,
                           int type,
                           void *data0,
                           size_t *step,
                           cv::AccessFlag,
                           cv::UMatUsageFlags) const override
    {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP) {
                    CV_Assert(total <= step[i]);
                    total = step[i];
                } else {
                    step[i] = total;
                }
            }
            total *= size_t(sizes[i]);
        }
        uchar *data
            = data0 ? static_cast<uchar *>(data0) : static_cast<uchar *>(cv::fastMalloc(total));
        cv::UMatData *u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        if (data0) {
            u->flags |= cv::UMatData::USER_ALLOCATED;
        } else {
            const int64_t now = m_live.fetch_add(int64_t(total)) + int64_t(total);
            int64_t peak = m_peak.load();
            while (now > peak && !m_peak.compare_exchange_weak(peak, now)) { }
        }
        return u;
    }
    bool allocate(cv::UMatData *u, cv::AccessFlag, cv::UMatUsageFlags) const override
    {
        return u != nullptr;
    }
    void deallocate(cv::UMatData *u) const override
    {
        if (!u) {
            return;
        }
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
            m_live.fetch_sub(int64_t(u->size));
            cv::fastFree(u->origdata);
            u->origdata = nullptr;
        }
        delete u;
    }

    int64_t live() const { return m_live.load(); }
    // Starts a new peak at what is alive now.
    void resetPeak() { m_peak.store(m_live.load()); }
    int64_t peak() const { return m_peak.load(); }

private:
    mutable std::atomic<int64_t> m_live { 0 };
    mutable std::atomic<int64_t> m_peak { 0 };
};

CountingAllocator g_allocator;

// The process's resident high-water mark, reset at the start of a row.
void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakRssMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

constexpr double kMB = 1024.0 * 1024.0;

// ---- the scenes ------------------------------------------------------------------------------

constexpr int kWidth = 1920, kHeight = 1080, kSteps = 12;

struct Scene
{
    std::unique_ptr<sim::FocusSweep> sweep;
    cv::Mat truth; // all in focus, in the first step's frame
    cv::Mat depth; // CV_32F heights
    cv::Rect crop; // inside the largest displacement plus 16 px
    // Per focus step: the average the settle check released, registered to the truth with the
    // true transform and gain; its focus; the frame it was released at.
    std::vector<cv::Mat> registered;
    std::vector<double> stepFocus;
    std::vector<int> releasedAt;
    size_t registeredBytes = 0;
};

sim::SweepOptions sceneOptions(bool real)
{
    sim::SweepOptions o;
    o.noise = 2.0;
    if (real) {
        o.flicker = 0.05;
        o.driftPerStep = 1.0;
        const double range = sim::DeepScene::sweepFocus(kSteps - 1, kSteps)
            - sim::DeepScene::sweepFocus(0, kSteps);
        o.breathing = 0.02 / range;
    }
    return o;
}

// Where the truth's pixel (X, Y) lies in a frame: the inverse of the sweep's view.
cv::Mat frameFromTruth(const sim::SweepFrame &f, int width, int height)
{
    const double s = f.scale;
    return (cv::Mat_<double>(2, 3) << s,
            0,
            (0.5 - width / 2.0) * s + width / 2.0 + f.dx - 0.5,
            0,
            s,
            (0.5 - height / 2.0) * s + height / 2.0 + f.dy - 0.5);
}

struct Frames
{
    explicit Frames(const sim::FocusSweep &sweep)
        : sweep(sweep)
        , bytes(sweep.stride() * size_t(sweep.height()))
    { }
    // The frame as the camera hands it over, wrapped without a copy (and not counted).
    cv::Mat render(int index)
    {
        sweep.render(index, bytes.data(), sweep.stride());
        return cv::Mat(sweep.height(), sweep.width(), CV_8UC3, bytes.data(), sweep.stride());
    }
    const sim::FocusSweep &sweep;
    std::vector<uint8_t> bytes;
};

Scene &scene(bool real)
{
    static std::map<bool, std::unique_ptr<Scene>> scenes;
    std::unique_ptr<Scene> &slot = scenes[real];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<Scene>();
    Scene &sc = *slot;
    sc.sweep = std::make_unique<sim::FocusSweep>(
        sim::FocusSweep::steps(kWidth, kHeight, kSteps, sceneOptions(real)));
    const sim::FocusSweep &sweep = *sc.sweep;
    std::vector<uint8_t> texture = sweep.truthTexture();
    sc.truth = cv::Mat(kHeight, kWidth, CV_8UC3, texture.data(), sweep.stride()).clone();
    std::vector<float> depth = sweep.truthDepth();
    sc.depth = cv::Mat(kHeight, kWidth, CV_32F, depth.data()).clone();

    double largest = 0;
    for (const sim::SweepFrame &f : sweep.frames()) {
        const cv::Mat m = frameFromTruth(f, kWidth, kHeight);
        for (const cv::Point2d corner : { cv::Point2d(0, 0),
                                          cv::Point2d(kWidth - 1, 0),
                                          cv::Point2d(0, kHeight - 1),
                                          cv::Point2d(kWidth - 1, kHeight - 1) }) {
            const double x = m.at<double>(0, 0) * corner.x + m.at<double>(0, 2);
            const double y = m.at<double>(1, 1) * corner.y + m.at<double>(1, 2);
            largest = std::max({ largest, std::abs(x - corner.x), std::abs(y - corner.y) });
        }
    }
    const int margin = int(std::ceil(largest)) + 16;
    sc.crop = cv::Rect(margin, margin, kWidth - 2 * margin, kHeight - 2 * margin);

    // What the settle check releases, once per focus step.
    CGkPrePcs settle;
    Frames frames(sweep);
    const double weights[7] = { 1 / 64.0, 1 / 64.0, 1 / 32.0, 1 / 16.0, 1 / 8.0, 1 / 4.0, 1 / 2.0 };
    for (int i = 0; i < sweep.frameCount(); ++i) {
        cv::Mat frame = frames.render(i).clone();
        if (!settle.checkAndStack(frame) || i == 0) {
            continue;
        }
        const sim::SweepFrame &f = sweep.frame(i);
        double gain = 0;
        for (int k = 0; k < 7; ++k) {
            gain += weights[k] * sweep.frame(std::max(0, i - 6 + k)).gain;
        }
        cv::Mat registered;
        cv::warpAffine(frame,
                       registered,
                       frameFromTruth(f, kWidth, kHeight),
                       frame.size(),
                       cv::INTER_LANCZOS4 | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        registered.convertTo(registered, CV_8UC3, 1.0 / gain);
        sc.registered.push_back(registered);
        sc.stepFocus.push_back(f.focus);
        sc.releasedAt.push_back(i);
        sc.registeredBytes += registered.total() * registered.elemSize();
    }
    return sc;
}

// ---- quality ---------------------------------------------------------------------------------

cv::Mat luma(const cv::Mat &rgb)
{
    cv::Mat f, y;
    rgb.convertTo(f, CV_32FC3);
    cv::cvtColor(f, y, cv::COLOR_RGB2GRAY);
    return y;
}

double ssim(const cv::Mat &a, const cv::Mat &b)
{
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    const auto blur = [](const cv::Mat &m) {
        cv::Mat out;
        cv::GaussianBlur(m, out, cv::Size(11, 11), 1.5, 1.5, cv::BORDER_REFLECT_101);
        return out;
    };
    const cv::Mat ma = blur(a), mb = blur(b);
    const cv::Mat saa = blur(a.mul(a)) - ma.mul(ma);
    const cv::Mat sbb = blur(b.mul(b)) - mb.mul(mb);
    const cv::Mat sab = blur(a.mul(b)) - ma.mul(mb);
    cv::Mat num = (2 * ma.mul(mb) + c1).mul(2 * sab + c2);
    cv::Mat den = (ma.mul(ma) + mb.mul(mb) + c1).mul(saa + sbb + c2);
    cv::Mat map;
    cv::divide(num, den, map);
    return cv::mean(map)[0];
}

struct Quality
{
    double psnr = 0, ssim = 0;
};

// On luma in the crop, after the one gain and offset that bring the picture closest to the truth.
Quality quality(const cv::Mat &picture, const Scene &sc)
{
    if (picture.empty()) {
        return {};
    }
    cv::Mat x = luma(picture(sc.crop)), y = luma(sc.truth(sc.crop));
    cv::Mat xd, yd;
    x.convertTo(xd, CV_64F);
    y.convertTo(yd, CV_64F);
    const double n = double(xd.total()), sx = cv::sum(xd)[0], sy = cv::sum(yd)[0];
    const double sxx = xd.dot(xd), sxy = xd.dot(yd);
    const double den = n * sxx - sx * sx;
    const double gain = den > 0 ? (n * sxy - sx * sy) / den : 1.0;
    const double offset = (sy - gain * sx) / n;
    cv::Mat fitted = x * gain + offset;
    cv::Mat e = fitted - y;
    const double mse = e.dot(e) / n;
    Quality q;
    q.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
    q.ssim = ssim(fitted, y);
    return q;
}

// ---- rows ------------------------------------------------------------------------------------

struct Timings
{
    std::vector<double> ms; // wall clock per frame
    std::vector<double> cpuMs; // the thread's CPU time per frame
    double settleMax = 0; // frames that gave no result
    double settleMaxWarm = 0; // the same after the first fusion, when every working image exists
    double warmMax = 0; // frames after the first fusion, when every working image exists
    std::vector<double> fusionMs; // frames that fused, the first fusion left out
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[size_t(std::min(v.size() - 1.0, std::floor(p * (v.size() - 1) + 0.5)))];
}

void report(benchmark::State &state, const Quality &q, const Timings &t, double peakMB)
{
    state.counters["psnr_db"] = q.psnr;
    state.counters["ssim"] = q.ssim;
    state.counters["ms_frame_p50"] = percentile(t.ms, 0.50);
    state.counters["ms_frame_p95"] = percentile(t.ms, 0.95);
    state.counters["ms_frame_max"] = t.ms.empty() ? 0 : *std::max_element(t.ms.begin(), t.ms.end());
    if (!t.cpuMs.empty()) {
        state.counters["cpu_ms_frame_p95"] = percentile(t.cpuMs, 0.95);
        state.counters["cpu_ms_frame_max"] = *std::max_element(t.cpuMs.begin(), t.cpuMs.end());
        state.counters["ms_frame_max_warm"] = t.warmMax;
        state.counters["ms_fusion_p50"] = percentile(t.fusionMs, 0.5);
        state.counters["ms_settle_max"] = t.settleMax;
        state.counters["ms_settle_max_warm"] = t.settleMaxWarm;
    }
    state.counters["peak_MB"] = peakMB;
    state.counters["rss_peak_MB"] = peakRssMB();
}

struct Collected
{
    int results = 0;
};

void countResult(void *user, int, void *, int, int, int, int)
{
    ++static_cast<Collected *>(user)->results;
}

// The engine's own cycle, frame by frame, timed around each frame; frame `order(i)` of the sweep
// is pushed as the i-th.
template<class Order>
cv::Mat runEngine(eImageproEdfMethod method,
                  const sim::FocusSweep &sweep,
                  int count,
                  Order order,
                  Timings &timings,
                  int &results)
{
    Frames frames(sweep);
    Collected collected;
    cv::Mat result;
    {
        CEdfPro engine(method, countResult, nullptr, &collected);
        for (int i = 0; i < count; ++i) {
            cv::Mat frame = frames.render(order(i));
            const int before = collected.results;
            const double c0 = threadCpuMs();
            const auto t0 = Clock::now();
            engine.processBuffer(frame);
            const double ms = msSince(t0);
            timings.ms.push_back(ms);
            timings.cpuMs.push_back(threadCpuMs() - c0);
            if (collected.results == before) {
                timings.settleMax = std::max(timings.settleMax, ms);
            }
            if (before >= 2) { // the first frame and the first fusion have made every buffer
                timings.warmMax = std::max(timings.warmMax, ms);
                if (collected.results == before) {
                    timings.settleMaxWarm = std::max(timings.settleMaxWarm, ms);
                }
                if (collected.results > before) {
                    timings.fusionMs.push_back(ms);
                }
            }
        }
        result.create(sweep.height(), sweep.width(), CV_8UC3);
        engine.readData(result.data, int(result.step[0]));
    }
    results = collected.results;
    return result;
}

void BM_Engine(benchmark::State &state, bool real, eImageproEdfMethod method)
{
    Scene &sc = scene(real);
    for (auto _ : state) {
        Timings timings;
        int results = 0;
        resetPeakRss();
        g_allocator.resetPeak();
        const int64_t before = g_allocator.live();
        cv::Mat fused = runEngine(
            method, *sc.sweep, sc.sweep->frameCount(), [](int i) { return i; }, timings, results);
        const double peakMB = double(g_allocator.peak() - before) / kMB;
        report(state, quality(fused, sc), timings, peakMB);
        state.counters["results"] = results;
        state.counters["frames"] = sc.sweep->frameCount();
    }
}

// The offline methods work on the registered stack at once, at the end of the sweep: the time is
// that one call, reported as the last frame's.
template<class Method>
void BM_Offline(benchmark::State &state, bool real, Method method)
{
    Scene &sc = scene(real);
    for (auto _ : state) {
        resetPeakRss();
        g_allocator.resetPeak();
        const int64_t before = g_allocator.live();
        const auto t0 = Clock::now();
        const cv::Mat fused = method(sc);
        const double ms = msSince(t0);
        const double peakMB
            = double(g_allocator.peak() - before + int64_t(sc.registeredBytes)) / kMB;
        Timings timings;
        timings.ms.assign(size_t(sc.sweep->frameCount()), 0.0);
        timings.ms.back() = ms;
        report(state, quality(fused, sc), timings, peakMB);
        state.counters["steps"] = double(sc.registered.size());
    }
}

cv::Mat offlineLaplacian(const Scene &sc)
{
    std::vector<cv::Mat> channels(3);
    for (int c = 0; c < 3; ++c) {
        std::vector<cv::Mat> fused;
        for (size_t k = 0; k < sc.registered.size(); ++k) {
            cv::Mat channel;
            cv::extractChannel(sc.registered[k], channel, c);
            std::vector<cv::Mat> pyr;
            CPyrFuser::buildPyra(channel, pyr);
            if (k == 0) {
                fused = pyr;
                continue;
            }
            for (size_t l = 0; l + 1 < pyr.size(); ++l) {
                const cv::Mat larger = cv::abs(pyr[l]) > cv::abs(fused[l]);
                pyr[l].copyTo(fused[l], larger);
            }
            fused.back() += pyr.back();
        }
        fused.back() /= double(sc.registered.size());
        cv::Mat current = fused.back();
        for (int l = int(fused.size()) - 2; l >= 0; --l) {
            cv::Mat up;
            cv::pyrUp(current, up, fused[size_t(l)].size());
            current = fused[size_t(l)] + up;
        }
        current.convertTo(channels[size_t(c)], CV_8U, 255);
    }
    cv::Mat out;
    cv::merge(channels, out);
    return out;
}

// Each pixel from the step of largest |Laplacian of Gaussian| (sigma 1), smoothed over a focus
// window (sigma 4).
cv::Mat argmaxLog(const Scene &sc)
{
    cv::Mat best(sc.truth.size(), CV_32F, cv::Scalar(-1)), out(sc.truth.size(), CV_8UC3);
    for (const cv::Mat &step : sc.registered) {
        cv::Mat gray, smooth, lap, measure;
        cv::cvtColor(step, gray, cv::COLOR_RGB2GRAY);
        gray.convertTo(gray, CV_32F);
        cv::GaussianBlur(gray, smooth, cv::Size(), 1.0);
        cv::Laplacian(smooth, lap, CV_32F, 3);
        cv::GaussianBlur(cv::abs(lap), measure, cv::Size(), 4.0);
        const cv::Mat better = measure > best;
        measure.copyTo(best, better);
        step.copyTo(out, better);
    }
    return out;
}

cv::Mat mertens(const Scene &sc)
{
    cv::Ptr<cv::MergeMertens> merge = cv::createMergeMertens(1.0f, 0.0f, 0.0f);
    cv::Mat fused, out;
    merge->process(sc.registered, fused);
    fused.convertTo(out, CV_8UC3, 255);
    return out;
}

// Each pixel from the step whose focus is nearest its true height.
cv::Mat oracle(const Scene &sc)
{
    cv::Mat out(sc.truth.size(), CV_8UC3);
    for (int y = 0; y < out.rows; ++y) {
        const float *z = sc.depth.ptr<float>(y);
        for (int x = 0; x < out.cols; ++x) {
            size_t nearest = 0;
            for (size_t k = 1; k < sc.stepFocus.size(); ++k) {
                if (std::abs(sc.stepFocus[k] - z[x]) < std::abs(sc.stepFocus[nearest] - z[x])) {
                    nearest = k;
                }
            }
            out.at<cv::Vec3b>(y, x) = sc.registered[nearest].at<cv::Vec3b>(y, x);
        }
    }
    return out;
}

// The sharpest single steady frame: the registered step nearest the truth.
cv::Mat bestSingle(const Scene &sc)
{
    size_t best = 0;
    double bestPsnr = -1;
    for (size_t k = 0; k < sc.registered.size(); ++k) {
        const double p = quality(sc.registered[k], sc).psnr;
        if (p > bestPsnr) {
            bestPsnr = p;
            best = k;
        }
    }
    return sc.registered[best].clone();
}

// Memory over long sweeps: the "real" sweep played forward and back for `frames` frames.
void BM_Memory(benchmark::State &state)
{
    const int count = int(state.range(0));
    Scene &sc = scene(true);
    const int n = sc.sweep->frameCount();
    for (auto _ : state) {
        Timings timings;
        int results = 0;
        resetPeakRss();
        g_allocator.resetPeak();
        const int64_t before = g_allocator.live();
        runEngine(
            EDF_PYRAMID,
            *sc.sweep,
            count,
            [n](int i) {
                const int k = i % (2 * n - 2);
                return k < n ? k : 2 * n - 2 - k;
            },
            timings,
            results);
        state.counters["peak_MB"] = double(g_allocator.peak() - before) / kMB;
        state.counters["rss_peak_MB"] = peakRssMB();
        state.counters["ms_frame_max"] = *std::max_element(timings.ms.begin(), timings.ms.end());
        state.counters["ms_frame_max_warm"] = timings.warmMax;
        state.counters["results"] = results;
    }
}

// ---- alignment against ECC -------------------------------------------------------------------

// Largest distance, over the picture's corners, between where two mappings from the truth's
// frame into the frame put a corner.
double cornerError(const cv::Mat &estimated, const cv::Mat &truth, cv::Size size)
{
    double worst = 0;
    for (const cv::Point2d p : { cv::Point2d(0, 0),
                                 cv::Point2d(size.width - 1, 0),
                                 cv::Point2d(0, size.height - 1),
                                 cv::Point2d(size.width - 1, size.height - 1) }) {
        const auto map = [&](const cv::Mat &m) {
            return cv::Point2d(
                m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
                m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2));
        };
        worst = std::max(worst, cv::norm(map(estimated) - map(truth)));
    }
    return worst;
}

// The search's (dx, dy, scale) as a mapping from the aligned picture into the frame.
cv::Mat searchMapping(int dx, int dy, float scale, cv::Size size)
{
    const double hx = size.width / 2, hy = size.height / 2;
    return (cv::Mat_<double>(2, 3) << scale,
            0,
            (-dx - hx) * scale + hx,
            0,
            scale,
            (-dy - hy) * scale + hy);
}

enum class Pair { Shift, Shift40, Scale, ShiftScale, Gain, Defocus };

sim::FocusSweep makePair(Pair pair)
{
    sim::SweepOptions o;
    o.noise = 2.0;
    o.focus = sim::DeepScene::sweepFocus(5, kSteps);
    switch (pair) {
    case Pair::Shift:
        return sim::FocusSweep::shiftPair(kWidth, kHeight, 7.0, -4.0, o);
    case Pair::Shift40:
        return sim::FocusSweep::shiftPair(kWidth, kHeight, -40.0, 25.0, o);
    case Pair::Scale:
        return sim::FocusSweep::scalePair(kWidth, kHeight, 1.02, o);
    case Pair::ShiftScale:
        return sim::FocusSweep::shiftScalePair(kWidth, kHeight, 5.0, 3.0, 1.02, o);
    case Pair::Gain:
        return sim::FocusSweep::gainPair(kWidth, kHeight, 0.8, o);
    case Pair::Defocus:
        break;
    }
    return sim::FocusSweep::defocusPair(kWidth,
                                        kHeight,
                                        sim::DeepScene::sweepFocus(5, kSteps),
                                        sim::DeepScene::sweepFocus(6, kSteps),
                                        o);
}

void BM_AlignSearch(benchmark::State &state, Pair pair)
{
    const sim::FocusSweep sweep = makePair(pair);
    Frames a(sweep), b(sweep);
    const cv::Mat reference = a.render(0).clone(), frame = b.render(1).clone();
    const cv::Mat truth = frameFromTruth(sweep.frame(1), kWidth, kHeight);
    for (auto _ : state) {
        CGkProcess process(EDF_PYRAMID);
        cv::Mat f = frame.clone(), r = reference.clone(), ft, rt;
        int dx = 0, dy = 0;
        float scale = 1.0f;
        const auto t0 = Clock::now();
        CGkProcess::balanceTables(f, r, ft, rt);
        cv::LUT(f, ft, f);
        cv::LUT(r, rt, r);
        process.setMovePara(f, r, dx, dy, scale);
        const double ms = msSince(t0);
        state.counters["err_px"]
            = cornerError(searchMapping(dx, dy, scale, f.size()), truth, f.size());
        state.counters["ms"] = ms;
        state.counters["dx"] = dx;
        state.counters["dy"] = dy;
        state.counters["scale"] = scale;
    }
}

// ECC with an affine motion, coarse to fine over three levels (1/4, 1/2, full size).
void BM_AlignEcc(benchmark::State &state, Pair pair)
{
    const sim::FocusSweep sweep = makePair(pair);
    Frames a(sweep), b(sweep);
    const cv::Mat reference = a.render(0).clone(), frame = b.render(1).clone();
    const cv::Mat truth = frameFromTruth(sweep.frame(1), kWidth, kHeight);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        cv::Mat r, f;
        cv::cvtColor(reference, r, cv::COLOR_RGB2GRAY);
        cv::cvtColor(frame, f, cv::COLOR_RGB2GRAY);
        std::vector<cv::Mat> rp { r }, fp { f };
        for (int l = 1; l < 3; ++l) {
            rp.emplace_back();
            fp.emplace_back();
            cv::pyrDown(rp[size_t(l - 1)], rp[size_t(l)]);
            cv::pyrDown(fp[size_t(l - 1)], fp[size_t(l)]);
        }
        cv::Mat warp = cv::Mat::eye(2, 3, CV_32F);
        bool converged = true;
        for (int l = 2; l >= 0; --l) {
            try {
                cv::findTransformECC(
                    rp[size_t(l)],
                    fp[size_t(l)],
                    warp,
                    cv::MOTION_AFFINE,
                    cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 50, 1e-4),
                    cv::noArray(),
                    5);
            } catch (const cv::Exception &) {
                converged = false;
            }
            if (l > 0) {
                warp.at<float>(0, 2) *= 2;
                warp.at<float>(1, 2) *= 2;
            }
        }
        const double ms = msSince(t0);
        cv::Mat w;
        warp.convertTo(w, CV_64F);
        state.counters["err_px"] = cornerError(w, truth, frame.size());
        state.counters["ms"] = ms;
        state.counters["converged"] = converged ? 1 : 0;
    }
}

// Baseline: a plain copy of one frame.
void BM_CopyFrame(benchmark::State &state)
{
    std::vector<uint8_t> a(size_t(kWidth) * kHeight * 3, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
}

void registerRows()
{
    for (const bool real : { false, true }) {
        const std::string prefix = std::string("edf/") + (real ? "real" : "still") + "/";
        const auto engineRow = [&](const char *name, eImageproEdfMethod method) {
            benchmark::RegisterBenchmark((prefix + name).c_str(),
                                         [=](benchmark::State &s) { BM_Engine(s, real, method); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        };
        const auto offlineRow = [&](const char *name, cv::Mat (*method)(const Scene &)) {
            benchmark::RegisterBenchmark((prefix + name).c_str(),
                                         [=](benchmark::State &s) { BM_Offline(s, real, method); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        };
        engineRow("pyramid_weighted", EDF_PYRAMID);
        engineRow("stack", EDF_STACK);
        offlineRow("laplacian_offline", offlineLaplacian);
        offlineRow("argmax_log", argmaxLog);
        offlineRow("mertens", mertens);
        offlineRow("oracle", oracle);
        offlineRow("best_single", bestSingle);
    }
    for (const int frames : { 60, 600 }) {
        benchmark::RegisterBenchmark(
            ("edf_memory/pyramid_weighted/" + std::to_string(frames)).c_str(), BM_Memory)
            ->Arg(frames)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    const std::pair<const char *, Pair> pairs[]
        = { { "shift", Pair::Shift }, { "shift40", Pair::Shift40 },
            { "scale", Pair::Scale }, { "shift_scale", Pair::ShiftScale },
            { "gain", Pair::Gain },   { "defocus", Pair::Defocus } };
    for (const auto &[name, pair] : pairs) {
        benchmark::RegisterBenchmark(
            (std::string("edf_align/") + name + "/search").c_str(),
            [pair = pair](benchmark::State &s) { BM_AlignSearch(s, pair); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("edf_align/") + name + "/ecc_affine").c_str(),
                                     [pair = pair](benchmark::State &s) { BM_AlignEcc(s, pair); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("edf_baseline/memcpy_frame_1080p", BM_CopyFrame)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    cv::setNumThreads(1);
    cv::Mat::setDefaultAllocator(&g_allocator);
    registerRows();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
