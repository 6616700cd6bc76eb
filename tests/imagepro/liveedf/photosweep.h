// Focus sweeps made from a real photograph, for the fusion engine's tests and its benchmark: the
// photograph, upscaled, is the all-in-focus truth; a smooth height map (a tilted plane and two
// domes) blurs every pixel by its distance from the focus; each focus step has transition frames
// and steady frames, with flicker, noise, drift and focus breathing as a microscope shows them.
#pragma once

#include <QString>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "gkworkers.h"
#include "photofile.h"

namespace edftest {

// The photographs of the system's OpenCV documentation package.
inline QString photoPath(const char *name)
{
    return QString::fromStdString(photofile::dataDir()) + "/" + name;
}

// The photographs the set-up fetches (a fundus, a deep field, a stained micrograph).
inline QString setupPhotoPath(const char *name)
{
    return QString::fromStdString(photofile::setupPhotoDir()) + "/" + name;
}

// The photograph as 8-bit red, green, blue; empty when it cannot be read.
inline cv::Mat loadPhoto(const QString &path)
{
    return photofile::readRgb(path);
}

// A dark spot on the sensor (dust on its window): the light there dimmed by depth (0 … 1) at the
// centre, falling off as a Gaussian of sigma px. It stays where the sensor has it whatever the
// stage and the focus do.
struct DustSpot
{
    cv::Point2d at;
    double depth = 0.18;
    double sigma = 9.0;
};

struct PhotoSweepOptions
{
    cv::Size size { 1280, 960 };
    int steps = 10;
    int transition = 3; // frames while the focus moves to the next step
    int steady = 8; // frames at each step (the first step has only these)
    double flicker = 0.03; // gain drawn in [1 - flicker, 1 + flicker], every frame but the first
    double noise = 2.0; // Gaussian, sigma in DN
    double driftPerStep = 0.0; // px from one step to the next, in a direction drawn per step
    // px from one step to the next, always this way; used instead of driftPerStep when not zero.
    cv::Point2d drift { 0, 0 };
    // The view moved with a Lanczos kernel (order 4), which adds next to no blur of its own;
    // else bicubic.
    bool lanczos = false;
    double breathing = 0.0; // magnification change over the whole sweep
    uint64_t seed = 1;
    // The focus turned by hand: steps of uneven depth (half to one and a half of a regular one,
    // now and then a little back), each reached through 1 to 2 transition frames more than
    // `transition`, moving unevenly, and held for `steady` to `steady` + 5 frames.
    bool byHand = false;
    std::vector<DustSpot> dust;
};

struct PhotoFrame
{
    int step = 0; // the step the focus moves to or rests at
    bool steady = false;
    double focus = 0; // in height units, 0 … 1
    double dx = 0, dy = 0; // the content moves right and down by this
    double scale = 1; // magnification about the frame centre
    double gain = 1;
};

class PhotoSweep
{
public:
    // Blur sigma in px per height unit beyond half a step's depth of field, and its cap.
    static constexpr double kBlurPerUnit = 20.0;
    static constexpr double kMaxBlur = 8.0;

    PhotoSweep(const cv::Mat &photo, const PhotoSweepOptions &o)
        : m_options(o)
    {
        // The photograph's middle at the frame's aspect, upscaled.
        const double aspect = double(o.size.width) / o.size.height;
        cv::Rect crop(0, 0, photo.cols, photo.rows);
        if (double(photo.cols) / photo.rows > aspect) {
            crop.width = int(std::lround(photo.rows * aspect));
            crop.x = (photo.cols - crop.width) / 2;
        } else {
            crop.height = int(std::lround(photo.cols / aspect));
            crop.y = (photo.rows - crop.height) / 2;
        }
        cv::resize(photo(crop), m_truth, o.size, 0, 0, cv::INTER_CUBIC);
        makeDepth();
        for (int i = 0; i < kLevels; ++i) {
            const double s = levelSigma(i);
            m_levels.push_back(s == 0 ? m_truth : blurred(s));
        }
        makeScript();
        makeDust();
        cv::RNG rng(o.seed * 7919 + 17);
        for (cv::Mat &n : m_noise) {
            n.create(o.size.height + kNoiseMargin, (o.size.width + kNoiseMargin) * 3, CV_16S);
            rng.fill(n, cv::RNG::NORMAL, 0, o.noise * 16); // in 1/16 DN
        }
    }

    const cv::Mat &truth() const { return m_truth; }
    const cv::Mat &depth() const { return m_depth; }
    int frameCount() const { return int(m_frames.size()); }
    const PhotoFrame &frame(int i) const { return m_frames[size_t(i)]; }
    double stepFocus(int k) const
    {
        return m_stepFocus.empty() ? (k + 0.5) / m_options.steps : m_stepFocus[size_t(k)];
    }
    int steps() const { return m_options.steps; }

    // Where the truth's pixel lies in frame i: the inverse of its view (for warpAffine with
    // WARP_INVERSE_MAP, which brings the frame back into the truth's place).
    cv::Mat frameFromTruth(int i) const
    {
        const PhotoFrame &f = frame(i);
        const double cx = (m_truth.cols - 1) / 2.0, cy = (m_truth.rows - 1) / 2.0;
        return (cv::Mat_<double>(2, 3) << f.scale,
                0,
                cx + f.dx - cx * f.scale,
                0,
                f.scale,
                cy + f.dy - cy * f.scale);
    }

    // The truth as the optics show it at a focus: every pixel blurred by its own sigma.
    cv::Mat defocused(double focus) const
    {
        cv::Mat out(m_truth.size(), CV_8UC3);
        const double dof = 0.5 / m_options.steps;
        // Every pixel on its own: rows spread over the cores (the fixtures at the large sizes
        // cost more than the engine), on the engines' pool, whose threads a thread sanitizer sees.
        m_workers->forRows(out.rows, kBandRows, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const float *z = m_depth.ptr<float>(y);
                uchar *o = out.ptr<uchar>(y);
                for (int x = 0; x < out.cols; ++x) {
                    const double sigma = std::min(
                        kMaxBlur, kBlurPerUnit * std::max(0.0, std::abs(z[x] - focus) - dof));
                    int lo = 0;
                    while (lo + 1 < kLevels - 1 && levelSigma(lo + 1) <= sigma) {
                        ++lo;
                    }
                    const double w = std::clamp(
                        (sigma - levelSigma(lo)) / (levelSigma(lo + 1) - levelSigma(lo)), 0.0, 1.0);
                    const uchar *a = m_levels[size_t(lo)].ptr<uchar>(y) + 3 * x;
                    const uchar *b = m_levels[size_t(lo + 1)].ptr<uchar>(y) + 3 * x;
                    for (int c = 0; c < 3; ++c) {
                        o[3 * x + c] = uchar(a[c] + w * (b[c] - a[c]) + 0.5);
                    }
                }
            }
        });
        return out;
    }

    // Frame i as the camera hands it over: packed rows, red first.
    cv::Mat render(int i) const
    {
        const PhotoFrame &f = frame(i);
        // The steady frames of a step share their view: made once.
        if (m_viewedFocus != f.focus || m_viewedDx != f.dx || m_viewedDy != f.dy
            || m_viewedScale != f.scale) {
            const cv::Mat defocusedView = defocused(f.focus);
            if (f.dx == 0 && f.dy == 0 && f.scale == 1) {
                m_viewed = defocusedView;
            } else {
                cv::Mat inverse;
                cv::invertAffineTransform(frameFromTruth(i), inverse);
                cv::warpAffine(defocusedView,
                               m_viewed,
                               inverse,
                               defocusedView.size(),
                               (m_options.lanczos ? cv::INTER_LANCZOS4 : cv::INTER_CUBIC)
                                   | cv::WARP_INVERSE_MAP,
                               cv::BORDER_REFLECT_101);
            }
            if (!m_dust.empty()) {
                cv::Mat dimmed;
                cv::multiply(m_viewed, m_dust, dimmed, 1.0, CV_8UC3);
                m_viewed = dimmed;
            }
            m_viewedFocus = f.focus;
            m_viewedDx = f.dx;
            m_viewedDy = f.dy;
            m_viewedScale = f.scale;
        }
        // Gain and noise in 1/256 DN: one pass, rounded and saturated.
        cv::RNG rng(m_options.seed * 1000003 + uint64_t(i));
        const cv::Mat &pool = m_noise[size_t(i) % kNoiseFields];
        const int ox = rng.uniform(0, kNoiseMargin) * 3, oy = rng.uniform(0, kNoiseMargin);
        const int gain256 = int(std::lround(f.gain * 256));
        cv::Mat out(m_viewed.size(), CV_8UC3);
        m_workers->forRows(out.rows, kBandRows, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const uchar *v = m_viewed.ptr<uchar>(y);
                const int16_t *n = pool.ptr<int16_t>(oy + y) + ox;
                uchar *o = out.ptr<uchar>(y);
                for (int x = 0; x < out.cols * 3; ++x) {
                    const int value = (v[x] * gain256 + n[x] * 16 + 128) >> 8;
                    o[x] = uchar(std::clamp(value, 0, 255));
                }
            }
        });
        return out;
    }

private:
    static constexpr int kLevels = 13; // sigma 0 … 4 in steps of 0.5, then 5 … 8
    static constexpr int kNoiseMargin = 64;

    static double levelSigma(int i) { return i <= 8 ? 0.5 * i : double(i - 4); }

    cv::Mat blurred(double sigma) const
    {
        cv::Mat out;
        cv::GaussianBlur(m_truth, out, cv::Size(), sigma, sigma, cv::BORDER_REFLECT_101);
        return out;
    }

    // The light the sensor's dust leaves, per pixel and channel (1 where there is none).
    void makeDust()
    {
        if (m_options.dust.empty()) {
            return;
        }
        cv::Mat left(m_truth.size(), CV_32F, cv::Scalar(1.0));
        for (int y = 0; y < left.rows; ++y) {
            float *l = left.ptr<float>(y);
            for (int x = 0; x < left.cols; ++x) {
                for (const DustSpot &d : m_options.dust) {
                    const double r2 = (x - d.at.x) * (x - d.at.x) + (y - d.at.y) * (y - d.at.y);
                    l[x] *= float(1.0 - d.depth * std::exp(-r2 / (2 * d.sigma * d.sigma)));
                }
            }
        }
        cv::merge(std::vector<cv::Mat> { left, left, left }, m_dust);
    }

    // Heights 0 … 1: a plane rising to the right, a dome rising above it and one sinking below.
    void makeDepth()
    {
        const int w = m_truth.cols, h = m_truth.rows;
        m_depth.create(h, w, CV_32F);
        const auto dome = [&](int x, int y, double cx, double cy, double r) {
            const double d2
                = (std::pow(x - cx * w, 2) + std::pow(y - cy * h, 2)) / std::pow(r * h, 2);
            return d2 < 1 ? std::sqrt(1 - d2) : 0.0;
        };
        for (int y = 0; y < h; ++y) {
            float *z = m_depth.ptr<float>(y);
            for (int x = 0; x < w; ++x) {
                const double plane = 0.15 + 0.55 * x / (w - 1.0) + 0.1 * y / (h - 1.0);
                z[x] = float(std::clamp(plane + 0.3 * dome(x, y, 0.28, 0.35, 0.3)
                                            - 0.25 * dome(x, y, 0.7, 0.62, 0.28),
                                        0.0,
                                        1.0));
            }
        }
    }

    // Where each step of a sweep turned by hand rests, from the first step's regular place to the
    // last one's.
    void makeHandSteps(cv::RNG &rng)
    {
        const int n = m_options.steps;
        std::vector<double> depth(size_t(std::max(n - 1, 0)));
        double total = 0;
        for (double &d : depth) {
            d = rng.uniform(0.0, 1.0) < 0.15 ? -rng.uniform(0.1, 0.3) : rng.uniform(0.5, 1.5);
            total += d;
        }
        const double span = double(n - 1) / n;
        double focus = 0.5 / n;
        m_stepFocus.push_back(focus);
        for (const double d : depth) {
            focus += total > 0 ? d * span / total : 0.0;
            m_stepFocus.push_back(std::clamp(focus, 0.0, 1.0));
        }
    }

    void makeScript()
    {
        const PhotoSweepOptions &o = m_options;
        cv::RNG rng(o.seed);
        if (o.byHand) {
            makeHandSteps(rng);
        }
        double dx = 0, dy = 0;
        const auto scaleAt = [&](double focus) {
            return 1.0
                + o.breathing * (focus - stepFocus(0)) / (stepFocus(o.steps - 1) - stepFocus(0));
        };
        const auto gain
            = [&](bool first) { return first ? 1.0 : 1.0 + rng.uniform(-o.flicker, o.flicker); };
        for (int k = 0; k < o.steps; ++k) {
            const double focus = stepFocus(k);
            double nx = dx, ny = dy;
            if (k > 0) {
                const double angle = rng.uniform(0.0, 2 * CV_PI);
                if (o.drift.x != 0 || o.drift.y != 0) {
                    nx += o.drift.x;
                    ny += o.drift.y;
                } else {
                    nx += o.driftPerStep * std::cos(angle);
                    ny += o.driftPerStep * std::sin(angle);
                }
                const double from = stepFocus(k - 1);
                const int transition = o.byHand ? o.transition + rng.uniform(1, 3) : o.transition;
                for (int t = 1; t <= transition; ++t) {
                    double a = double(t) / (transition + 1);
                    if (o.byHand) {
                        a = std::clamp(a + rng.uniform(-0.15, 0.15), 0.0, 1.0);
                    }
                    PhotoFrame f;
                    f.step = k;
                    f.focus = from + a * (focus - from);
                    f.dx = dx + a * (nx - dx);
                    f.dy = dy + a * (ny - dy);
                    f.scale = scaleAt(f.focus);
                    f.gain = gain(false);
                    m_frames.push_back(f);
                }
            }
            dx = nx;
            dy = ny;
            const int steady = o.byHand ? o.steady + rng.uniform(0, 6) : o.steady;
            for (int t = 0; t < steady; ++t) {
                PhotoFrame f;
                f.step = k;
                f.steady = true;
                f.focus = focus;
                f.dx = dx;
                f.dy = dy;
                f.scale = scaleAt(focus);
                f.gain = gain(m_frames.empty());
                m_frames.push_back(f);
            }
        }
    }

    PhotoSweepOptions m_options;
    cv::Mat m_truth, m_depth;
    std::vector<cv::Mat> m_levels;
    static constexpr int kBandRows = 16;
    std::shared_ptr<CGkWorkers> m_workers = std::make_shared<CGkWorkers>();
    std::vector<PhotoFrame> m_frames;
    std::vector<double> m_stepFocus; // by hand only
    cv::Mat m_dust; // CV_32FC3, empty without dust
    static constexpr size_t kNoiseFields = 4;
    cv::Mat m_noise[kNoiseFields];
    mutable cv::Mat m_viewed;
    mutable double m_viewedFocus = -1, m_viewedDx = 0, m_viewedDy = 0, m_viewedScale = 1;
};

} // namespace edftest
