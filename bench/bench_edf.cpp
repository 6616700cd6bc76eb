// Live depth-of-field fusion against offline fusion of the same focus sweep, on one core: picture
// quality against the sweep's ground truth (fitted and raw PSNR, SSIM, high-pass noise on flat
// ground), the steps fused, worker time per pushed frame and the largest sum of live image
// buffers; the alignment of each fused step against the true transform; memory over long sweeps;
// the alignment search against OpenCV's ECC. Sweeps over the deep scene and over real photographs
// (from the opencv-doc package).
// One run of each row; nothing is asserted.
#include "copyscaling.h"
#include "deepscene.h"
#include "edfpro.h"
#include "focussweep.h"
#include "photosweep.h"

#include <benchmark/benchmark.h>

#include <sched.h>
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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// The sweeps the rows run on: the deep scene held still, the deep scene with drift, breathing and
// flicker, and sweeps made from real photographs of smooth and of finely textured specimens. The
// sweeps whose stage drifts by a fraction of a pixel a step (the view moved with a Lanczos kernel,
// which adds no blur of its own) each have a still twin, the same sweep on a still stage.
enum class Sweep {
    Still,
    Real,
    Smooth, // fruits, flicker and noise
    SmoothDrift, // the same with drift and breathing
    Smarties,
    Textured, // starry night, flicker and noise
    TexturedDrift,
    Aero,
    TexturedFraction, // starry night drifting by (0.55, -0.35) px a step
    Micrograph, // a stained micrograph, flicker and noise
    MicrographFraction, // the same drifting by (0.55, -0.35) px a step
    MicrographQuarter, // by (0.25, 0)
    MicrographHalf, // by (0.5, 0.5)
};

// The drift a step of a fractionally drifting sweep moves; zero for the others.
cv::Point2d fractionalDrift(Sweep s)
{
    switch (s) {
    case Sweep::TexturedFraction:
    case Sweep::MicrographFraction:
        return { 0.55, -0.35 };
    case Sweep::MicrographQuarter:
        return { 0.25, 0.0 };
    case Sweep::MicrographHalf:
        return { 0.5, 0.5 };
    default:
        return { 0.0, 0.0 };
    }
}

// The same sweep on a still stage, of a fractionally drifting one.
Sweep stillTwin(Sweep s)
{
    return s == Sweep::TexturedFraction ? Sweep::Textured : Sweep::Micrograph;
}

const char *sweepName(Sweep s)
{
    switch (s) {
    case Sweep::Still:
        return "still";
    case Sweep::Real:
        return "real";
    case Sweep::Smooth:
        return "smooth";
    case Sweep::SmoothDrift:
        return "photo_fruits_drift";
    case Sweep::Smarties:
        return "photo_smarties_drift";
    case Sweep::Textured:
        return "photo_starry";
    case Sweep::TexturedDrift:
        return "photo_starry_drift";
    case Sweep::Aero:
        return "photo_aero_drift";
    case Sweep::TexturedFraction:
        return "photo_starry_drift0.55x-0.35";
    case Sweep::Micrograph:
        return "photo_ihc";
    case Sweep::MicrographFraction:
        return "photo_ihc_drift0.55x-0.35";
    case Sweep::MicrographQuarter:
        return "photo_ihc_drift0.25x0";
    case Sweep::MicrographHalf:
        return "photo_ihc_drift0.5x0.5";
    }
    return "";
}

// One sweep's frames as the camera hands them over, with where each frame shows the truth.
class Source
{
public:
    virtual ~Source() = default;
    virtual int frameCount() const = 0;
    // Rendered into the caller's packed buffer.
    virtual void render(int index, cv::Mat &frame) const = 0;
    // Where the truth's pixel (X, Y) lies in the frame (for warpAffine with WARP_INVERSE_MAP).
    virtual cv::Mat frameFromTruth(int index) const = 0;
    virtual double gain(int index) const = 0;
    virtual double focus(int index) const = 0;
};

// Where the truth's pixel (X, Y) lies in a frame of the deep scene's sweep: the inverse of its
// view.
cv::Mat deepFrameFromTruth(const sim::SweepFrame &f)
{
    const double s = f.scale;
    return (cv::Mat_<double>(2, 3) << s,
            0,
            (0.5 - kWidth / 2.0) * s + kWidth / 2.0 + f.dx - 0.5,
            0,
            s,
            (0.5 - kHeight / 2.0) * s + kHeight / 2.0 + f.dy - 0.5);
}

class DeepSource : public Source
{
public:
    explicit DeepSource(bool real)
        : m_sweep(sim::FocusSweep::steps(kWidth, kHeight, kSteps, options(real)))
        , m_bytes(m_sweep.stride() * size_t(kHeight))
    { }
    int frameCount() const override { return m_sweep.frameCount(); }
    void render(int index, cv::Mat &frame) const override
    {
        m_sweep.render(index, m_bytes.data(), m_sweep.stride());
        cv::Mat(kHeight, kWidth, CV_8UC3, m_bytes.data(), m_sweep.stride()).copyTo(frame);
    }
    cv::Mat frameFromTruth(int index) const override
    {
        return deepFrameFromTruth(m_sweep.frame(index));
    }
    double gain(int index) const override { return m_sweep.frame(index).gain; }
    double focus(int index) const override { return m_sweep.frame(index).focus; }

    const sim::FocusSweep &sweep() const { return m_sweep; }

private:
    static sim::SweepOptions options(bool real)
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

    sim::FocusSweep m_sweep;
    mutable std::vector<uint8_t> m_bytes;
};

class PhotoSource : public Source
{
public:
    PhotoSource(const cv::Mat &photo, bool drift, cv::Point2d fraction)
        : m_sweep(photo, options(drift, fraction))
    { }
    int frameCount() const override { return m_sweep.frameCount(); }
    void render(int index, cv::Mat &frame) const override { m_sweep.render(index).copyTo(frame); }
    cv::Mat frameFromTruth(int index) const override { return m_sweep.frameFromTruth(index); }
    double gain(int index) const override { return m_sweep.frame(index).gain; }
    double focus(int index) const override { return m_sweep.frame(index).focus; }

    const edftest::PhotoSweep &sweep() const { return m_sweep; }

private:
    static edftest::PhotoSweepOptions options(bool drift, cv::Point2d fraction)
    {
        edftest::PhotoSweepOptions o;
        o.size = cv::Size(kWidth, kHeight);
        o.steps = 10;
        if (drift) {
            o.driftPerStep = 1.0;
            o.breathing = 0.02;
        }
        o.drift = fraction;
        o.lanczos = fraction != cv::Point2d(0, 0);
        return o;
    }

    edftest::PhotoSweep m_sweep;
};

struct Scene
{
    std::unique_ptr<Source> source;
    cv::Mat truth; // all in focus, in the first step's frame
    cv::Mat depth; // CV_32F heights
    cv::Rect crop; // inside the largest displacement plus 16 px
    cv::Mat flat; // 255 where the truth has no texture, inside the crop
    // Per focus step: the average the settle check released, registered to the truth with the
    // true transform and gain; its focus; the frame it was released at.
    std::vector<cv::Mat> registered;
    std::vector<double> stepFocus;
    std::vector<int> releasedAt;
    size_t registeredBytes = 0;
    cv::Mat firstFrame; // the first frame, which starts every live result
    int steps = 0; // focus steps of the sweep
    double releasedNoise = 0; // what the settle check measured in the averages it released
};

// Pixels whose truth varies by less than 1.5 DN per pixel over a 9 x 9 neighbourhood.
cv::Mat flatMask(const cv::Mat &truth, const cv::Rect &crop)
{
    cv::Mat gray, smooth, gx, gy, magnitude, flat;
    cv::cvtColor(truth, gray, cv::COLOR_RGB2GRAY);
    gray.convertTo(gray, CV_32F);
    cv::GaussianBlur(gray, smooth, cv::Size(), 1.0);
    cv::Sobel(smooth, gx, CV_32F, 1, 0, 3, 1.0 / 8);
    cv::Sobel(smooth, gy, CV_32F, 0, 1, 3, 1.0 / 8);
    cv::magnitude(gx, gy, magnitude);
    flat = magnitude < 1.5;
    cv::erode(flat, flat, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
    cv::Mat inside = cv::Mat::zeros(truth.size(), CV_8U);
    inside(crop).setTo(255);
    return flat & inside;
}

Scene &scene(Sweep which)
{
    // One scene at a time: the rows of a sweep run together, and the photo sweeps are large.
    static Sweep current = Sweep::Still;
    static std::unique_ptr<Scene> slot;
    if (slot && current == which) {
        return *slot;
    }
    slot.reset();
    current = which;
    slot = std::make_unique<Scene>();
    Scene &sc = *slot;
    if (which == Sweep::Still || which == Sweep::Real) {
        auto deep = std::make_unique<DeepSource>(which == Sweep::Real);
        const sim::FocusSweep &sweep = deep->sweep();
        std::vector<uint8_t> texture = sweep.truthTexture();
        sc.truth = cv::Mat(kHeight, kWidth, CV_8UC3, texture.data(), sweep.stride()).clone();
        std::vector<float> depth = sweep.truthDepth();
        sc.depth = cv::Mat(kHeight, kWidth, CV_32F, depth.data()).clone();
        sc.steps = kSteps;
        sc.source = std::move(deep);
    } else {
        const cv::Point2d fraction = fractionalDrift(which);
        const bool micrograph = which == Sweep::Micrograph || which == Sweep::MicrographFraction
            || which == Sweep::MicrographQuarter || which == Sweep::MicrographHalf;
        const char *file = which == Sweep::Smooth || which == Sweep::SmoothDrift ? "fruits.jpg"
            : which == Sweep::Smarties                                           ? "smarties.png"
            : which == Sweep::Aero                                               ? "aero3.jpg"
            : micrograph                                                         ? "ihc.png"
                         : "starry_night.jpg";
        const QString path = micrograph ? edftest::setupPhotoPath(file) : edftest::photoPath(file);
        const cv::Mat photo = edftest::loadPhoto(path);
        if (photo.empty()) {
            std::fprintf(stderr,
                         "bench_edf: cannot read %s (%s)\n",
                         qPrintable(path),
                         micrograph ? "the set-up, dev.sh, fetches it"
                                    : "the opencv-doc package installs it");
            std::exit(1);
        }
        const bool drift = which == Sweep::SmoothDrift || which == Sweep::Smarties
            || which == Sweep::TexturedDrift || which == Sweep::Aero;
        auto photoSource = std::make_unique<PhotoSource>(photo, drift, fraction);
        sc.truth = photoSource->sweep().truth().clone();
        sc.depth = photoSource->sweep().depth().clone();
        sc.steps = photoSource->sweep().steps();
        sc.source = std::move(photoSource);
    }
    const Source &source = *sc.source;

    double largest = 0;
    for (int i = 0; i < source.frameCount(); ++i) {
        const cv::Mat m = source.frameFromTruth(i);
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
    sc.flat = flatMask(sc.truth, sc.crop);

    // What the settle check releases, once per focus step.
    CGkPrePcs settle;
    cv::Mat frame;
    const double weights[7] = { 1 / 64.0, 1 / 64.0, 1 / 32.0, 1 / 16.0, 1 / 8.0, 1 / 4.0, 1 / 2.0 };
    for (int i = 0; i < source.frameCount(); ++i) {
        source.render(i, frame);
        if (i == 0) {
            sc.firstFrame = frame.clone();
        }
        if (!settle.checkAndStack(frame) || i == 0) {
            continue;
        }
        sc.releasedNoise = settle.releasedNoise();
        double gain = 0;
        for (int k = 0; k < 7; ++k) {
            gain += weights[k] * source.gain(std::max(0, i - 6 + k));
        }
        cv::Mat registered;
        cv::warpAffine(frame,
                       registered,
                       source.frameFromTruth(i),
                       frame.size(),
                       cv::INTER_LANCZOS4 | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        registered.convertTo(registered, CV_8UC3, 1.0 / gain);
        sc.registered.push_back(registered);
        sc.stepFocus.push_back(source.focus(i));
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

// High-pass noise of luma where the truth is flat: the standard deviation of what a Gaussian of
// sigma 2 takes away.
double flatNoise(const cv::Mat &picture, const Scene &sc)
{
    if (cv::countNonZero(sc.flat) == 0) {
        return 0;
    }
    const cv::Mat y = luma(picture);
    cv::Mat smooth;
    cv::GaussianBlur(y, smooth, cv::Size(), 2.0);
    cv::Scalar mean, sd;
    cv::meanStdDev(y - smooth, mean, sd, sc.flat);
    return sd[0];
}

struct Quality
{
    double psnr = 0, psnrRaw = 0, ssim = 0, flatNoiseRatio = 0;
    double meanRatio = 0; // mean luma against the truth's: what the raw PSNR sees of the look
};

// Luma of the picture and the truth in `part`, the picture's after the one gain and offset that
// bring it closest to the truth; its PSNR so fitted, and raw as it is.
struct LumaFit
{
    cv::Mat fitted, truth;
    double psnr = 0, psnrRaw = 0, meanRatio = 0;
};

LumaFit fitLuma(const cv::Mat &picture, const cv::Mat &truth, const cv::Rect &part)
{
    cv::Mat x = luma(picture(part)), y = luma(truth(part));
    cv::Mat xd, yd;
    x.convertTo(xd, CV_64F);
    y.convertTo(yd, CV_64F);
    const double n = double(xd.total()), sx = cv::sum(xd)[0], sy = cv::sum(yd)[0];
    const double sxx = xd.dot(xd), sxy = xd.dot(yd);
    const double den = n * sxx - sx * sx;
    const double gain = den > 0 ? (n * sxy - sx * sy) / den : 1.0;
    const double offset = (sy - gain * sx) / n;
    LumaFit f;
    f.fitted = x * gain + offset;
    f.truth = y;
    cv::Mat e = f.fitted - y;
    const double mse = e.dot(e) / n;
    cv::Mat raw = x - y;
    const double mseRaw = raw.dot(raw) / n;
    f.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
    f.psnrRaw = mseRaw > 0 ? 10 * std::log10(255.0 * 255.0 / mseRaw) : 99.0;
    f.meanRatio = sy > 0 ? sx / sy : 0;
    return f;
}

// On luma in the crop: fitted after the one gain and offset that bring the picture closest to the
// truth, and raw as it is.
Quality quality(const cv::Mat &picture, const Scene &sc)
{
    if (picture.empty()) {
        return {};
    }
    const LumaFit f = fitLuma(picture, sc.truth, sc.crop);
    Quality q;
    q.psnr = f.psnr;
    q.psnrRaw = f.psnrRaw;
    q.ssim = ssim(f.fitted, f.truth);
    q.meanRatio = f.meanRatio;
    // Against the median of the single steps'.
    std::vector<double> single;
    for (const cv::Mat &step : sc.registered) {
        single.push_back(flatNoise(step, sc));
    }
    if (!single.empty()) {
        std::nth_element(single.begin(), single.begin() + long(single.size() / 2), single.end());
        const double reference = single[single.size() / 2];
        q.flatNoiseRatio = reference > 0 ? flatNoise(picture, sc) / reference : 0;
    }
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
    std::vector<double> settleMs; // frames that did not fuse, after the first fusion
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[size_t(std::min(v.size() - 1.0, std::floor(p * (v.size() - 1) + 0.5)))];
}

void reportQuality(benchmark::State &state, const Quality &q)
{
    state.counters["psnr_db"] = q.psnr;
    state.counters["psnr_raw_db"] = q.psnrRaw;
    state.counters["ssim"] = q.ssim;
    state.counters["flat_noise_ratio"] = q.flatNoiseRatio;
    state.counters["mean_ratio"] = q.meanRatio;
}

void report(benchmark::State &state, const Quality &q, const Timings &t, double peakMB)
{
    reportQuality(state, q);
    state.counters["ms_frame_p50"] = percentile(t.ms, 0.50);
    state.counters["ms_frame_p95"] = percentile(t.ms, 0.95);
    state.counters["ms_frame_max"] = t.ms.empty() ? 0 : *std::max_element(t.ms.begin(), t.ms.end());
    if (!t.cpuMs.empty()) {
        state.counters["cpu_ms_frame_p95"] = percentile(t.cpuMs, 0.95);
        state.counters["cpu_ms_frame_max"] = *std::max_element(t.cpuMs.begin(), t.cpuMs.end());
        state.counters["ms_frame_max_warm"] = t.warmMax;
        state.counters["ms_fusion_p50"] = percentile(t.fusionMs, 0.5);
        state.counters["ms_per_fused_step"] = percentile(t.fusionMs, 0.5);
        state.counters["ms_per_frame"] = percentile(t.settleMs, 0.95);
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
                  const Source &source,
                  int count,
                  Order order,
                  Timings &timings,
                  int &results)
{
    Collected collected;
    cv::Mat result, frame;
    {
        CEdfPro engine(method, countResult, nullptr, &collected);
        for (int i = 0; i < count; ++i) {
            source.render(order(i), frame);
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
                    timings.settleMs.push_back(ms);
                }
                if (collected.results > before) {
                    timings.fusionMs.push_back(ms);
                }
            }
        }
        result.create(frame.size(), CV_8UC3);
        engine.readData(result.data, int(result.step[0]));
    }
    results = collected.results;
    return result;
}

// The still twins' fused pictures of this run, by sweep and method.
std::map<std::pair<Sweep, int>, cv::Mat> &stillFused()
{
    static std::map<std::pair<Sweep, int>, cv::Mat> fused;
    return fused;
}

void BM_Engine(benchmark::State &state, Sweep which, eImageproEdfMethod method)
{
    Scene &sc = scene(which);
    for (auto _ : state) {
        Timings timings;
        int results = 0;
        resetPeakRss();
        g_allocator.resetPeak();
        const int64_t before = g_allocator.live();
        cv::Mat fused = runEngine(
            method, *sc.source, sc.source->frameCount(), [](int i) { return i; }, timings, results);
        const double peakMB = double(g_allocator.peak() - before) / kMB;
        report(state, quality(fused, sc), timings, peakMB);
        state.counters["results"] = results;
        state.counters["steps_fused"] = results - 1; // the first frame is not a fusion
        state.counters["steps"] = sc.steps;
        state.counters["frames"] = sc.source->frameCount();
        state.counters["psnr_whole_db"]
            = fitLuma(fused, sc.truth, cv::Rect(cv::Point(0, 0), sc.truth.size())).psnr;
        if (which == Sweep::Micrograph || which == Sweep::Textured) {
            stillFused()[{ which, int(method) }] = fused;
        }
    }
}

// A sweep drifting by a fraction of a pixel a step through the engine, as BM_Engine, beside its
// still twin fused in the same run (the twin's row, or here when it did not run): both read in the
// drifting row's crop, which leaves out what the drift brought into or out of the picture, and
// over all of it.
void BM_EngineDrifting(benchmark::State &state, Sweep which, eImageproEdfMethod method)
{
    const std::pair<Sweep, int> key(stillTwin(which), int(method));
    if (!stillFused().count(key)) {
        const Scene &still = scene(key.first);
        Timings timings;
        int results = 0;
        stillFused()[key] = runEngine(
            method,
            *still.source,
            still.source->frameCount(),
            [](int i) { return i; },
            timings,
            results);
    }
    const cv::Mat twin = stillFused()[key];
    BM_Engine(state, which, method);
    const Scene &sc = scene(which);
    const double still = fitLuma(twin, sc.truth, sc.crop).psnr;
    const double stillWhole
        = fitLuma(twin, sc.truth, cv::Rect(cv::Point(0, 0), sc.truth.size())).psnr;
    state.counters["still_psnr_db"] = still;
    state.counters["psnr_db_vs_still"] = state.counters["psnr_db"] - still;
    state.counters["still_psnr_whole_db"] = stillWhole;
    state.counters["psnr_whole_db_vs_still"] = state.counters["psnr_whole_db"] - stillWhole;
}

// The same fuser on the released averages brought back into the truth's place with the true
// transform and gain: what the live result would be with perfect alignment.
void BM_Registered(benchmark::State &state, Sweep which, eImageproEdfMethod method)
{
    Scene &sc = scene(which);
    for (auto _ : state) {
        CEdfFuser fuser(method);
        fuser.init(sc.firstFrame);
        cv::Mat out = sc.firstFrame.clone();
        for (const cv::Mat &step : sc.registered) {
            fuser.setNoise(sc.releasedNoise);
            cv::Mat next;
            if (fuser.fuse(step, next)) {
                out = next;
            }
        }
        reportQuality(state, quality(out, sc));
        state.counters["steps_fused"] = double(sc.registered.size());
        state.counters["steps"] = sc.steps;
    }
}

// The offline methods work on the registered stack at once, at the end of the sweep: the time is
// that one call, reported as the last frame's.
template<class Method>
void BM_Offline(benchmark::State &state, Sweep which, Method method)
{
    Scene &sc = scene(which);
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
        timings.ms.assign(size_t(sc.source->frameCount()), 0.0);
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
    Scene &sc = scene(Sweep::Real);
    const int n = sc.source->frameCount();
    for (auto _ : state) {
        Timings timings;
        int results = 0;
        resetPeakRss();
        g_allocator.resetPeak();
        const int64_t before = g_allocator.live();
        runEngine(
            EDF_PYRAMID,
            *sc.source,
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

// A pair's frame as the camera hands it over, wrapped without a copy.
struct Frames
{
    explicit Frames(const sim::FocusSweep &sweep)
        : sweep(sweep)
        , bytes(sweep.stride() * size_t(sweep.height()))
    { }
    cv::Mat render(int index)
    {
        sweep.render(index, bytes.data(), sweep.stride());
        return cv::Mat(sweep.height(), sweep.width(), CV_8UC3, bytes.data(), sweep.stride());
    }
    const sim::FocusSweep &sweep;
    std::vector<uint8_t> bytes;
};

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
cv::Mat searchMapping(double dx, double dy, double scale, cv::Size size)
{
    const double hx = size.width / 2, hy = size.height / 2;
    return (cv::Mat_<double>(2, 3) << scale,
            0,
            (-dx - hx) * scale + hx,
            0,
            scale,
            (-dy - hy) * scale + hy);
}

// The engine's cycle on a sweep with drift, the alignment of every fused step checked against
// the true transform: the error at the corners (mean, largest, last step) and the result's
// quality, which is the engine row's.
void BM_AlignDrift(benchmark::State &state, Sweep which, eImageproEdfMethod method)
{
    Scene &sc = scene(which);
    const Source &source = *sc.source;
    for (auto _ : state) {
        CGkPrePcs settle;
        CGkProcess process(method);
        cv::Mat frame, result, next;
        std::vector<double> errors;
        for (int i = 0; i < source.frameCount(); ++i) {
            source.render(i, frame);
            if (!settle.checkAndStack(frame)) {
                continue;
            }
            process.fuser().setNoise(settle.releasedNoise());
            if (result.empty()) {
                process.initProcessor(frame);
                result = frame.clone();
                continue;
            }
            process.alignAndBalance(frame, result);
            errors.push_back(cornerError(
                cv::Mat(process.lastMapping()), source.frameFromTruth(i), frame.size()));
            if (process.doFuse(frame, next)) {
                std::swap(result, next);
            }
        }
        double sum = 0, worst = 0;
        std::string line;
        for (const double e : errors) {
            sum += e;
            worst = std::max(worst, e);
            line += " " + std::to_string(e).substr(0, 5);
        }
        std::fprintf(stderr, "%s corner error per step:%s\n", sweepName(which), line.c_str());
        reportQuality(state, quality(result, sc));
        state.counters["corner_err_mean_px"] = errors.empty() ? 0 : sum / double(errors.size());
        state.counters["corner_err_max_px"] = worst;
        state.counters["corner_err_last_px"] = errors.empty() ? 0 : errors.back();
        state.counters["steps_fused"] = double(errors.size());
    }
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
    const cv::Mat truth = deepFrameFromTruth(sweep.frame(1));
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
        // The search refined to a fraction of a pixel, as the engine aligns.
        double rx = 0, ry = 0, rs = 1;
        const auto t1 = Clock::now();
        process.findMotion(f, r, rx, ry, rs);
        state.counters["ms_refined"] = msSince(t1);
        state.counters["err_refined_px"]
            = cornerError(searchMapping(rx, ry, rs, f.size()), truth, f.size());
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
    const cv::Mat truth = deepFrameFromTruth(sweep.frame(1));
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

// ---- pace: the engine's threads at the camera's sizes ------------------------------------------

// A regular sweep over a real photograph with drift and breathing, every frame rendered once and
// kept, so that the rows of one size fuse the same frames.
struct PaceSweep
{
    cv::Size size;
    int steps = 0;
    std::vector<cv::Mat> frames;
    std::vector<int> stepOf; // the focus step each frame moves to or rests at
};

PaceSweep &paceSweep(cv::Size size)
{
    static PaceSweep sweep;
    if (sweep.size != size) {
        sweep = PaceSweep();
        const cv::Mat photo = edftest::loadPhoto(edftest::photoPath("aero3.jpg"));
        if (photo.empty()) {
            std::fprintf(stderr, "aero3.jpg cannot be read: the opencv-doc package installs it\n");
            std::exit(1);
        }
        edftest::PhotoSweepOptions o;
        o.size = size;
        o.steps = 6;
        o.transition = 3;
        o.steady = 8;
        o.driftPerStep = 1.0;
        o.breathing = 0.02;
        const edftest::PhotoSweep photoSweep(photo, o);
        for (int i = 0; i < photoSweep.frameCount(); ++i) {
            sweep.frames.push_back(photoSweep.render(i));
            sweep.stepOf.push_back(photoSweep.frame(i).step);
        }
        sweep.steps = o.steps;
        sweep.size = size;
    }
    return sweep;
}

struct PaceRun
{
    std::vector<double> fusedMs, settleMs;
    std::vector<cv::Mat> results;
    double peakMB = 0;
    // The engine's image buffers alive after a fused step, the most of any: what the step works
    // on, every byte of it read or written at least once in a fused step.
    double workingMB = 0;
};

struct PaceCollected
{
    std::vector<cv::Mat> *results = nullptr;
};

void keepResult(void *user, int, void *data, int rowStep, int width, int height, int)
{
    auto *c = static_cast<PaceCollected *>(user);
    c->results->push_back(data ? cv::Mat(height, width, CV_8UC3, data, size_t(rowStep)).clone()
                               : cv::Mat());
}

// The sweep through the engine's own cycle on `threads` workers, each frame timed; the results'
// copies are made outside the timing's reach only in part (a clone per fused step), as a
// receiver does.
PaceRun runPace(const PaceSweep &sweep, int threads)
{
    PaceRun run;
    PaceCollected collected { &run.results };
    g_allocator.resetPeak();
    const int64_t before = g_allocator.live();
    {
        cv::Mat frame(sweep.size, CV_8UC3);
        int64_t kept = int64_t(frame.total() * frame.elemSize()); // the frame and the results
        CEdfPro engine(EDF_PYRAMID, keepResult, nullptr, &collected);
        engine.setWorkerCount(threads);
        for (size_t i = 0; i < sweep.frames.size(); ++i) {
            sweep.frames[i].copyTo(frame);
            const size_t results = run.results.size();
            const auto t0 = Clock::now();
            engine.processBuffer(frame);
            const double ms = msSince(t0);
            for (size_t r = results; r < run.results.size(); ++r) {
                kept += int64_t(run.results[r].total() * run.results[r].elemSize());
            }
            if (results >= 1) { // after the first frame, which makes the buffers
                const bool fused = run.results.size() > results;
                (fused ? run.fusedMs : run.settleMs).push_back(ms);
                if (fused) {
                    run.workingMB
                        = std::max(run.workingMB, double(g_allocator.live() - before - kept) / kMB);
                }
            }
        }
    }
    run.peakMB = double(g_allocator.peak() - before) / kMB;
    return run;
}

double frameCopyMs(cv::Size size)
{
    cv::Mat a(size, CV_8UC3, cv::Scalar::all(7)), b(size, CV_8UC3);
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        std::memcpy(b.data, a.data, a.total() * a.elemSize());
        benchmark::DoNotOptimize(b.data);
        ms.push_back(msSince(t0));
    }
    return percentile(ms, 0.5);
}

// The cores the process may run on: "all cores" of the rows.
int allCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Pace/edf/<size>/<threads>: ms per fused step and settle ms p50 / p95 on that many workers,
// beside the same sweep on one worker and a frame copy in the same run; whether the results are
// the one worker's to the byte; the largest sum of live image buffers; how much faster that many
// threads copy frames at once than one does (copy_scaling, the most a stage bound by memory can
// gain). OpenCV's own threads are held at one, so that the figures are the engine's bands alone.
// The memory floor: the step's working set (step_MB, each byte of it read or written at least
// once) over the bytes a second that many threads read and write copying buffers far larger than
// the caches, measured in the same run (bandwidth_GBps; the machine's other users share it), and
// the step's time as a multiple of that floor.
void BM_Pace(benchmark::State &state, cv::Size size, int threads)
{
    static std::map<std::pair<int, int>, PaceRun> oneWorker;
    const PaceSweep &sweep = paceSweep(size);
    const std::pair<int, int> key(size.width, size.height);
    for (auto _ : state) {
        if (!oneWorker.count(key)) {
            oneWorker[key] = runPace(sweep, 1);
        }
        const PaceRun &one = oneWorker[key];
        const PaceRun run = threads == 1 ? one : runPace(sweep, threads);
        bool same = run.results.size() == one.results.size();
        for (size_t i = 0; same && i < run.results.size(); ++i) {
            same = cv::norm(run.results[i], one.results[i], cv::NORM_INF) == 0;
        }
        const double fused = percentile(run.fusedMs, 0.5), fusedOne = percentile(one.fusedMs, 0.5);
        state.counters["threads"] = threads;
        state.counters["ms_fused_step"] = fused;
        state.counters["ms_fused_step_1thread"] = fusedOne;
        state.counters["speedup"] = fused > 0 ? fusedOne / fused : 0;
        state.counters["ms_settle_p50"] = percentile(run.settleMs, 0.5);
        state.counters["ms_settle_p95"] = percentile(run.settleMs, 0.95);
        state.counters["ms_settle_p95_1thread"] = percentile(one.settleMs, 0.95);
        state.counters["ms_frame_copy"] = frameCopyMs(size);
        state.counters["copy_scaling"] = benchcopy::copyScaling(size_t(size.area()) * 3, threads);
        state.counters["peak_MB"] = run.peakMB;
        state.counters["steps_fused"] = double(run.fusedMs.size());
        state.counters["same_bytes_as_1thread"] = same ? 1 : 0;
        const double bandwidth = 2 * benchcopy::copyRate(size_t(64) << 20, threads);
        const double floorMs = bandwidth > 0 ? run.workingMB * kMB / bandwidth * 1e3 : 0;
        state.counters["step_MB"] = run.workingMB;
        state.counters["bandwidth_GBps"] = bandwidth / 1e9;
        state.counters["floor_ms"] = floorMs;
        state.counters["x_floor"] = floorMs > 0 ? fused / floorMs : 0;
    }
}

// The camera's road at 3840 x 2160: frames pushed on a 30 frames/s clock from another thread, the
// worker on its own pace, the queue dropping the oldest; reports the frames the worker took, the
// steps fused (each exactly once: a step with two results or none is counted apart) and the time
// from the frame that released a step to its result.
void BM_PaceCamera(benchmark::State &state, int threads)
{
    const cv::Size size(3840, 2160);
    const PaceSweep &sweep = paceSweep(size);
    // Each frame carries its index in its first pixel's place of a copy kept for the road, read
    // back by the worker's hook: which frame released which result.
    struct Road
    {
        std::mutex mutex;
        std::vector<int> releasedBy; // per result, the frame the worker took last
        std::vector<double> latencyMs;
        std::vector<Clock::time_point> pushedAt;
        int lastTaken = -1;
    } road;
    road.pushedAt.resize(sweep.frames.size());
    std::vector<cv::Mat> stamped(sweep.frames.size());
    for (size_t i = 0; i < sweep.frames.size(); ++i) {
        stamped[i] = sweep.frames[i].clone();
        // The frame's index in the last pixel's three bytes: far too little to move a check.
        uchar *last = stamped[i].ptr<uchar>(size.height - 1) + 3 * (size.width - 1);
        last[0] = uchar(i & 0xff);
        last[1] = uchar((i >> 8) & 0xff);
        last[2] = 0x5a;
    }
    const auto onResult = [](void *user, int, void *, int, int, int, int) {
        auto *r = static_cast<Road *>(user);
        std::lock_guard<std::mutex> lock(r->mutex);
        if (r->lastTaken >= 0) {
            r->latencyMs.push_back(std::chrono::duration<double, std::milli>(
                                       Clock::now() - r->pushedAt[size_t(r->lastTaken)])
                                       .count());
        }
        r->releasedBy.push_back(r->lastTaken);
    };
    for (auto _ : state) {
        {
            CEdfPro engine(EDF_PYRAMID, onResult, nullptr, &road);
            engine.setWorkerCount(threads);
            engine.setCycleHook([&road, size](const cv::Mat &frame) {
                // Read as the frame comes in, before the settle check averages it.
                const uchar *last = frame.ptr<uchar>(size.height - 1) + 3 * (size.width - 1);
                std::lock_guard<std::mutex> lock(road.mutex);
                road.lastTaken = last[0] | (last[1] << 8);
            });
            engine.startProcess();
            const auto start = Clock::now();
            for (size_t i = 0; i < stamped.size(); ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(33333) * i);
                {
                    std::lock_guard<std::mutex> lock(road.mutex);
                    road.pushedAt[i] = Clock::now();
                }
                engine.pushBack(
                    stamped[i].data, size.width, size.height, 0, int(stamped[i].step[0]));
            }
            // The frames still queued are worked off: until the worker has taken none for five
            // seconds (at most two minutes), then the engine stops.
            uint64_t taken = engine.framesTaken();
            for (int quiet = 0, waited = 0; quiet < 50 && waited < 1200; ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const uint64_t now = engine.framesTaken();
                quiet = now == taken ? quiet + 1 : 0;
                taken = now;
            }
            engine.stopProcess();
            state.counters["frames_pushed"] = double(stamped.size());
            state.counters["frames_taken"] = double(engine.framesTaken());
        }
        std::vector<int> perStep(size_t(sweep.steps), 0);
        for (size_t i = 1; i < road.releasedBy.size(); ++i) { // the first: the first frame
            const int frame = road.releasedBy[i];
            if (frame >= 0) {
                ++perStep[size_t(sweep.stepOf[size_t(frame)])];
            }
        }
        int once = 0, missed = 0, twice = 0;
        for (int k = 1; k < sweep.steps; ++k) { // step 0 is the first frame, returned as it is
            const int n = perStep[size_t(k)];
            once += n == 1;
            missed += n == 0;
            twice += n > 1;
        }
        state.counters["threads"] = threads;
        state.counters["steps"] = sweep.steps - 1;
        state.counters["steps_fused_once"] = once;
        state.counters["steps_missed"] = missed;
        state.counters["steps_fused_twice"] = twice;
        state.counters["ms_result_after_release_p50"] = percentile(road.latencyMs, 0.5);
        state.counters["ms_result_after_release_max"] = road.latencyMs.empty()
            ? 0
            : *std::max_element(road.latencyMs.begin(), road.latencyMs.end());
    }
}

// A long run at 3840 x 2160 on four workers: the sweep forth and back `passes` times through one
// engine; the largest sum of live image buffers, and what is alive after the first pass and after
// the last (a growth would show between them), with the engine still running.
void BM_PaceMemory(benchmark::State &state, int passes)
{
    const PaceSweep &sweep = paceSweep(cv::Size(3840, 2160));
    const int n = int(sweep.frames.size());
    for (auto _ : state) {
        resetPeakRss();
        g_allocator.resetPeak();
        const int64_t before = g_allocator.live();
        double afterFirstMB = 0, afterLastMB = 0;
        int results = 0;
        {
            Collected collected;
            CEdfPro engine(EDF_PYRAMID, countResult, nullptr, &collected);
            engine.setWorkerCount(4);
            cv::Mat frame;
            for (int pass = 0; pass < passes; ++pass) {
                for (int i = 0; i < n; ++i) {
                    sweep.frames[size_t(pass % 2 == 0 ? i : n - 1 - i)].copyTo(frame);
                    engine.processBuffer(frame);
                }
                const double liveMB = double(g_allocator.live() - before) / kMB;
                (pass == 0 ? afterFirstMB : afterLastMB) = liveMB;
            }
            results = collected.results;
        }
        state.counters["frames"] = double(n) * passes;
        state.counters["results"] = results;
        state.counters["peak_MB"] = double(g_allocator.peak() - before) / kMB;
        state.counters["live_MB_after_first_pass"] = afterFirstMB;
        state.counters["live_MB_after_last_pass"] = afterLastMB;
        state.counters["rss_peak_MB"] = peakRssMB();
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
    for (const Sweep which : { Sweep::Still,
                               Sweep::Real,
                               Sweep::Smooth,
                               Sweep::SmoothDrift,
                               Sweep::Smarties,
                               Sweep::Textured,
                               Sweep::TexturedDrift,
                               Sweep::Aero,
                               Sweep::TexturedFraction,
                               Sweep::Micrograph,
                               Sweep::MicrographFraction,
                               Sweep::MicrographQuarter,
                               Sweep::MicrographHalf }) {
        const std::string prefix = std::string("edf/") + sweepName(which) + "/";
        const auto row = [&](const std::string &name, std::function<void(benchmark::State &)> f) {
            benchmark::RegisterBenchmark((prefix + name).c_str(), std::move(f))
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        };
        const auto offlineRow = [&](const char *name, cv::Mat (*method)(const Scene &)) {
            row(name, [=](benchmark::State &s) { BM_Offline(s, which, method); });
        };
        if (fractionalDrift(which) != cv::Point2d(0, 0)) {
            // Beside the still twin's rows of the same names: the engine's, and its alignment.
            for (const auto &[name, method] :
                 { std::pair("pyramid_weighted", EDF_PYRAMID), std::pair("stack", EDF_STACK) }) {
                row(name, [=, method = method](benchmark::State &s) {
                    BM_EngineDrifting(s, which, method);
                });
            }
            row("registered", [=](benchmark::State &s) { BM_Registered(s, which, EDF_PYRAMID); });
            row("pyramid_alignment",
                [=](benchmark::State &s) { BM_AlignDrift(s, which, EDF_PYRAMID); });
            continue;
        }
        row("pyramid_weighted", [=](benchmark::State &s) { BM_Engine(s, which, EDF_PYRAMID); });
        row("registered", [=](benchmark::State &s) { BM_Registered(s, which, EDF_PYRAMID); });
        row("stack", [=](benchmark::State &s) { BM_Engine(s, which, EDF_STACK); });
        row("stack_registered", [=](benchmark::State &s) { BM_Registered(s, which, EDF_STACK); });
        row("pyramid_alignment",
            [=](benchmark::State &s) { BM_AlignDrift(s, which, EDF_PYRAMID); });
        row("stack_alignment", [=](benchmark::State &s) { BM_AlignDrift(s, which, EDF_STACK); });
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
    for (const cv::Size size : { cv::Size(1920, 1080), cv::Size(3840, 2160) }) {
        const std::string prefix
            = "Pace/edf/" + std::to_string(size.width) + "x" + std::to_string(size.height) + "/";
        const int cores = allCores();
        const std::vector<int> rows
            = cores == 4 ? std::vector<int> { 1, 2, 4 } : std::vector<int> { 1, 2, 4, cores };
        for (const int threads : rows) {
            benchmark::RegisterBenchmark(
                (prefix
                 + (threads == cores ? "all" + std::to_string(cores) : std::to_string(threads)))
                    .c_str(),
                [size, threads](benchmark::State &s) { BM_Pace(s, size, threads); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("Pace/edf/3840x2160/memory_long/4",
                                 [](benchmark::State &s) { BM_PaceMemory(s, 4); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (const int threads : { 1, 2, 4 }) {
        benchmark::RegisterBenchmark(
            ("Pace/edf/3840x2160/camera30fps/" + std::to_string(threads)).c_str(),
            [threads](benchmark::State &s) { BM_PaceCamera(s, threads); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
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
