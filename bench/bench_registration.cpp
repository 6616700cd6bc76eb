// Registration against ground truth: pairs of frames of the large specimen at known shifts, each
// measured by the whole engine on a fresh engine and by three OpenCV baselines (full-size phase
// correlation, ECC started from a tenth-size phase correlation, ORB with RANSAC), upward shifts of
// 0.3 to 0.59 of the frame among them; then whole scans (a serpentine, left and up at 20 and 40 px
// a frame, a vignetted serpentine, one on pale ground, two cut from photographs) pushed through
// the engine at the camera's rate (placement, drift, the final mosaic read tile by tile against the
// truth) and with its queue kept full (rate), beside OpenCV's offline scan stitcher on 30 frames;
// at 3840x2160 a run of 150 frames across the specimen; and scans of soft, pale ground (a blurred
// pale photograph, the specimen's faint area magnified, a smooth coloured ground with a stretch of
// no detail) along a serpentine and a turning path at 640x480 and 1280x960, and a fundus along a
// serpentine (the photograph is too small for the turns) at both sizes, at the camera's rate;
// those across smooth ground also with each frame
// delivered after the report of the one before (Soft/<scan>/<size>/each_report); a deep field of
// the sky scanned at half-pixel steps, frame by frame, its mosaic read tile by tile
// (Scan/ours/<size>/deepField). OpenCV and the engine run on one thread, but in the Pace and
// Clock30 rows.
//
// Pace/registration/<size>/<workers>: the first 60 frames of a scan registered one after another
// as the worker does, with one worker and with the row's count in the same run (ms and ms_1t,
// median and p95 a frame, the blending worker running beside), a copy of a frame beside them
// (copy_ms), how much faster that many threads copy frames at once than one does (copy_scaling,
// the most a stage bound by memory can gain), and same_as_1t when both placed every frame alike.
// The last count is every core the process may run on. Clock30/registration/3840x2160/<workers>: the run pushed on a fixed
// 30 frames/s clock as the camera gives it, the queue dropping the oldest: the frames registered
// of those pushed, and how well they were placed.
//
// Every row runs once, in a fresh child process of this program, which prints its counters; the
// row's time is the child's. peak_MB is the child's peak resident memory. The frames are rendered
// once into a cache folder (GK_BENCH_CACHE, else bench-registration-cache beside this program),
// because rendering them costs more than registering them.
#include "copyscaling.h"
#include "gkprocessor.h"
#include "gkworkers.h"
#include "largespecimen.h"
#include "pacedscan.h"
#include "photoscan.h"
#include "scanscene.h"
#include "softscan.h"
#include "stitchreport.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching.hpp>
#include <opencv2/video/tracking.hpp>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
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

using Kind = sim::ScanScene::PairKind;
using Clock = std::chrono::steady_clock;
using Counters = std::map<std::string, double>;

constexpr double kMB = 1024.0 * 1024.0;
constexpr double kNoise = 2.0; // DN, as the scan's
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

std::string selfPath()
{
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    return n > 0 ? std::string(self, size_t(n)) : std::string();
}

std::string cacheDir()
{
    if (const char *env = std::getenv("GK_BENCH_CACHE")) {
        return env;
    }
    const std::string self = selfPath();
    return self.substr(0, self.rfind('/') + 1) + "bench-registration-cache";
}

// --- Pairs ------------------------------------------------------------------------------------

struct SizeSpec
{
    int width;
    int height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

struct CaseSpec
{
    Kind kind;
    const char *name;
};
const CaseSpec kCases[] = {
    { Kind::NonOverlapping, "nonoverlap" }, // first: the baselines' thresholds come from it
    { Kind::Textured, "textured" },           { Kind::LowTexture, "lowtexture" },
    { Kind::Featureless, "featureless" },     { Kind::Periodic, "periodic" },
    { Kind::ExposureHalved, "halfexposure" }, { Kind::Textured, "up" },
};

bool isUp(const CaseSpec &c)
{
    return std::strcmp(c.name, "up") == 0;
}

bool overlapping(Kind k)
{
    return k != Kind::NonOverlapping;
}

// The scene's standard shifts of the kind, and seeded ones beside them in quarter pixels: within
// 0.45 of the frame for overlapping kinds, 1.05 to 2 frames away for the others. The "up" case:
// eight upward shifts from 0.3 to 0.59 of the frame height, a little to either side.
std::vector<std::pair<double, double>> shiftsFor(const CaseSpec &c, const SizeSpec &size)
{
    const Kind kind = c.kind;
    const auto quarter = [](double v) { return std::round(v * 4) / 4; };
    if (isUp(c)) {
        std::vector<std::pair<double, double>> shifts;
        std::mt19937 rng(unsigned(size.width * 13 + 1));
        std::uniform_real_distribution<double> u(-1, 1);
        for (int i = 0; i < 8; ++i) {
            const double share = 0.3 + 0.29 * i / 7.0;
            shifts.emplace_back(quarter(0.05 * size.width * u(rng)),
                                -std::floor(share * size.height * 4) / 4);
        }
        return shifts;
    }
    std::vector<std::pair<double, double>> shifts
        = sim::ScanScene::standardShifts(kind, size.width, size.height);
    std::mt19937 rng(unsigned(size.width * 7 + int(kind)));
    const int extra = overlapping(kind) ? 4 : 6;
    for (int i = 0; i < extra; ++i) {
        std::uniform_real_distribution<double> u(-1, 1);
        if (overlapping(kind)) {
            shifts.emplace_back(quarter(0.45 * size.width * u(rng)),
                                quarter(0.45 * size.height * u(rng)));
        } else {
            std::uniform_real_distribution<double> far(1.05, 2.0);
            const double sx = u(rng) < 0 ? -1 : 1;
            const double sy = u(rng) < 0 ? -1 : 1;
            if (i % 2 == 0) {
                shifts.emplace_back(quarter(sx * far(rng) * size.width),
                                    quarter(0.5 * size.height * u(rng)));
            } else {
                shifts.emplace_back(quarter(0.5 * size.width * u(rng)),
                                    quarter(sy * far(rng) * size.height));
            }
        }
    }
    return shifts;
}

struct PairFrames
{
    double dx = 0;
    double dy = 0;
    cv::Mat reference; // RGB
    cv::Mat current;
};

std::string pairFile(const SizeSpec &size, const CaseSpec &c, size_t i)
{
    return cacheDir() + "/pair_" + size.name() + "_" + c.name + "_" + std::to_string(i) + ".rgb";
}

bool readFile(const std::string &path, std::vector<uint8_t> &data)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    data.resize(size_t(in.tellg()));
    in.seekg(0);
    return bool(in.read(reinterpret_cast<char *>(data.data()), std::streamsize(data.size())));
}

bool writeFile(const std::string &path, const uint8_t *data, size_t bytes)
{
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out.write(reinterpret_cast<const char *>(data), std::streamsize(bytes))) {
            return false;
        }
    }
    return std::rename(part.c_str(), path.c_str()) == 0;
}

// Renders the pairs of a size and case that the cache lacks, on three threads.
void preparePairs(const SizeSpec &size, const CaseSpec &c)
{
    mkdir(cacheDir().c_str(), 0755);
    const auto shifts = shiftsFor(c, size);
    std::atomic<size_t> next { 0 };
    const auto work = [&] {
        for (size_t i = next++; i < shifts.size(); i = next++) {
            struct stat st;
            if (stat(pairFile(size, c, i).c_str(), &st) == 0) {
                continue;
            }
            const sim::ScanScene::Pair p = sim::ScanScene::pair(c.kind,
                                                                size.width,
                                                                size.height,
                                                                shifts[i].first,
                                                                shifts[i].second,
                                                                kNoise,
                                                                uint64_t(i + 1));
            std::vector<uint8_t> both(p.reference);
            both.insert(both.end(), p.current.begin(), p.current.end());
            writeFile(pairFile(size, c, i), both.data(), both.size());
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back(work);
    }
    for (std::thread &t : threads) {
        t.join();
    }
}

std::vector<PairFrames> loadPairs(const SizeSpec &size, const CaseSpec &c)
{
    const auto shifts = shiftsFor(c, size);
    const size_t stride = sim::paddedStride(size.width);
    const size_t frameBytes = stride * size_t(size.height);
    std::vector<PairFrames> out;
    std::vector<uint8_t> data;
    for (size_t i = 0; i < shifts.size(); ++i) {
        if (!readFile(pairFile(size, c, i), data) || data.size() != 2 * frameBytes) {
            throw std::runtime_error("pair cache missing: " + pairFile(size, c, i));
        }
        PairFrames p;
        p.dx = shifts[i].first;
        p.dy = shifts[i].second;
        p.reference = cv::Mat(size.height, size.width, CV_8UC3, data.data(), stride).clone();
        p.current
            = cv::Mat(size.height, size.width, CV_8UC3, data.data() + frameBytes, stride).clone();
        out.push_back(std::move(p));
    }
    return out;
}

// One method's answer for one pair.
struct Answer
{
    bool result = false; // an offset came out
    double dx = 0;
    double dy = 0;
    double score = -std::numeric_limits<double>::infinity();
    bool placed = false; // ours: quality 1 or 2
    int path = 0; // ours: 1 feature, 2 template
    double ms = 0;
};

cv::Mat gray8(const cv::Mat &rgb)
{
    cv::Mat g;
    cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
    return g;
}

cv::Mat gray32(const cv::Mat &rgb)
{
    cv::Mat g;
    gray8(rgb).convertTo(g, CV_32F);
    return g;
}

struct OursContext
{
    int lastQuality = 0;
    static const ImageproStitchCallback onReport; // through stitchReportTrampoline
    void takeReport(const GkStitchReport &report) { lastQuality = report.quality; }
};

inline const ImageproStitchCallback OursContext::onReport
    = &stitchReportTrampoline<OursContext, &OursContext::takeReport>;

Answer ours(const PairFrames &p)
{
    OursContext context;
    // A canvas of three frames a side: room for every pair, without the camera's eightfold one.
    CGkProcessor engine(p.reference.cols,
                        p.reference.rows,
                        3LL * p.reference.cols,
                        3LL * p.reference.rows,
                        OursContext::onReport,
                        nullptr,
                        &context);
    engine.setWorkerCount(g_workers);
    engine.m_blend.setWorkerCount(g_workers);
    engine.seedGenerator(1);
    engine.processFrame(p.reference);
    Answer a;
    const auto start = Clock::now();
    engine.processFrame(p.current);
    a.ms = msSince(start);
    const CGkProcessor::Trace t = engine.lastTrace();
    a.result = true;
    a.dx = t.estimate.dx;
    a.dy = t.estimate.dy;
    a.score = t.estimate.s;
    a.placed
        = context.lastQuality == STITCH_Q_ACCEPTED || context.lastQuality == STITCH_Q_REGISTERED;
    a.path = t.path == CGkProcessor::Path::Feature ? 1
        : t.path == CGkProcessor::Path::Template   ? 2
                                                   : 0;
    if (std::getenv("GK_BENCH_VERBOSE")) {
        std::fprintf(stderr,
                     "truth (%g, %g) est (%.2f, %.2f) s %.3f s2 %.3f path %d quality %d fv %.3f "
                     "matches %d kept %d unique %d second %.3f\n",
                     p.dx,
                     p.dy,
                     a.dx,
                     a.dy,
                     t.estimate.s,
                     t.estimate.s2,
                     a.path,
                     context.lastQuality,
                     engine.focusValue(),
                     t.goodMatches,
                     t.keptPairs,
                     int(t.estimate.unique),
                     t.secondPeak);
    }
    return a;
}

Answer phaseCorr(const PairFrames &p)
{
    Answer a;
    const cv::Mat reference = gray32(p.reference);
    const auto start = Clock::now();
    const cv::Mat current = gray32(p.current);
    cv::Mat window;
    cv::createHanningWindow(window, current.size(), CV_32F);
    double response = 0;
    const cv::Point2d d = cv::phaseCorrelate(current, reference, window, &response);
    a.ms = msSince(start);
    a.result = std::isfinite(d.x) && std::isfinite(d.y);
    a.dx = d.x;
    a.dy = d.y;
    a.score = response;
    return a;
}

Answer ecc(const PairFrames &p)
{
    Answer a;
    const cv::Mat reference = gray8(p.reference);
    const auto start = Clock::now();
    const cv::Mat current = gray8(p.current);
    cv::Mat smallC;
    cv::Mat smallR;
    const cv::Size small(current.cols / 10, current.rows / 10);
    cv::resize(current, smallC, small, 0, 0, cv::INTER_AREA);
    cv::resize(reference, smallR, small, 0, 0, cv::INTER_AREA);
    smallC.convertTo(smallC, CV_32F);
    smallR.convertTo(smallR, CV_32F);
    const cv::Point2d coarse = cv::phaseCorrelate(smallC, smallR);
    cv::Mat warp
        = (cv::Mat_<float>(2, 3) << 1, 0, float(coarse.x * 10), 0, 1, float(coarse.y * 10));
    try {
        // The warp maps the current frame's pixels into the reference: its translation is the
        // offset.
        a.score = cv::findTransformECC(
            current,
            reference,
            warp,
            cv::MOTION_TRANSLATION,
            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 50, 1e-4),
            cv::noArray(),
            5);
        a.result = true;
        a.dx = warp.at<float>(0, 2);
        a.dy = warp.at<float>(1, 2);
    } catch (const cv::Exception &) {
        a.result = false; // did not converge
    }
    a.ms = msSince(start);
    return a;
}

Answer orbRansac(const PairFrames &p)
{
    Answer a;
    const cv::Mat reference = gray8(p.reference);
    const auto start = Clock::now();
    const cv::Mat current = gray8(p.current);
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(5000);
    std::vector<cv::KeyPoint> kc;
    std::vector<cv::KeyPoint> kr;
    cv::Mat dc;
    cv::Mat dr;
    orb->detectAndCompute(current, cv::noArray(), kc, dc);
    orb->detectAndCompute(reference, cv::noArray(), kr, dr);
    a.score = 0;
    if (!dc.empty() && !dr.empty()) {
        cv::BFMatcher matcher(cv::NORM_HAMMING);
        std::vector<std::vector<cv::DMatch>> knn;
        matcher.knnMatch(dc, dr, knn, 2);
        std::vector<cv::Point2f> pc;
        std::vector<cv::Point2f> pr;
        for (const auto &m : knn) {
            if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
                pc.push_back(kc[size_t(m[0].queryIdx)].pt);
                pr.push_back(kr[size_t(m[0].trainIdx)].pt);
            }
        }
        if (pc.size() >= 3) {
            std::vector<uchar> inliers;
            const cv::Mat m = cv::estimateAffinePartial2D(pc, pr, inliers, cv::RANSAC, 3.0);
            if (!m.empty()) {
                a.result = true;
                a.dx = m.at<double>(0, 2);
                a.dy = m.at<double>(1, 2);
                a.score = double(std::count(inliers.begin(), inliers.end(), uchar(1)));
            }
        }
    }
    a.ms = msSince(start);
    return a;
}

using Method = std::function<Answer(const PairFrames &)>;
const std::map<std::string, Method> &methods()
{
    static const std::map<std::string, Method> m = {
        { "ours", ours },
        { "phasecorr", phaseCorr },
        { "ecc", ecc },
        { "orb_ransac", orbRansac },
    };
    return m;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty()) {
        return kNaN;
    }
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const size_t lo = size_t(std::floor(at));
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (at - double(lo)) * (v[hi] - v[lo]);
}

// The row Pairs/<method>/<size>/<case>. threshold: a baseline's placement score (the 99th
// percentile of its scores on this size's non-overlapping pairs); the non-overlapping row itself
// prints it.
Counters
pairsRow(const std::string &method, const SizeSpec &size, const CaseSpec &c, double threshold)
{
    const std::vector<PairFrames> pairs = loadPairs(size, c);
    const Method &m = methods().at(method);
    std::vector<Answer> answers;
    for (const PairFrames &p : pairs) {
        answers.push_back(m(p));
    }
    Counters out;
    if (method != "ours" && c.kind == Kind::NonOverlapping) {
        std::vector<double> scores;
        for (const Answer &a : answers) {
            scores.push_back(a.score);
        }
        threshold = percentile(scores, 0.99);
        out["threshold"] = threshold;
    }
    std::vector<double> errors;
    double ms = 0;
    int placed = 0;
    int falsePlacements = 0;
    int feature = 0;
    int noResult = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        Answer &a = answers[i];
        if (method != "ours") {
            a.placed = a.result && a.score > threshold;
        }
        const double error = a.result ? std::hypot(a.dx - pairs[i].dx, a.dy - pairs[i].dy) : kNaN;
        const bool measurable = overlapping(c.kind) && c.kind != Kind::Featureless;
        if (measurable && a.result) {
            errors.push_back(error);
        }
        noResult += a.result ? 0 : 1;
        placed += a.placed ? 1 : 0;
        if (a.placed && (!measurable || !(error <= 2.0))) {
            ++falsePlacements;
        }
        feature += a.path == 1 ? 1 : 0;
        ms += a.ms;
    }
    out["pairs"] = double(pairs.size());
    out["placed"] = placed;
    out["false_placements"] = falsePlacements;
    out["no_result"] = noResult;
    if (!errors.empty()) {
        out["err_median_px"] = percentile(errors, 0.5);
        out["err_p95_px"] = percentile(errors, 0.95);
        out["err_max_px"] = percentile(errors, 1.0);
    }
    out["ms_per_frame"] = ms / double(pairs.size());
    out["seconds"] = ms / 1000.0;
    if (method == "ours") {
        out["feature_share"] = double(feature) / double(pairs.size());
    }
    return out;
}

// --- Scan --------------------------------------------------------------------------------------

// The serpentine scene: 3 rows of 4 frame widths, 40 % row overlap, noise of 2 DN, gain +-5 %.
// The stage moves 8 px between captures; the camera delivers every first to fourth capture (a
// seeded pattern), so a frame moves 8 to 32 px from the one before.
sim::ScanScene::Config scanConfig(const SizeSpec &size)
{
    sim::ScanScene::Config c;
    c.width = size.width;
    c.height = size.height;
    c.path = sim::ScanScene::Path::Serpentine;
    c.pxPerFrame = 8;
    c.rowOverlap = 0.4;
    c.rows = 3;
    c.degradations.noiseSigma = 2;
    c.degradations.gainJitter = std::getenv("GK_BENCH_NOGAIN") ? 0.0 : 0.05;
    c.seed = 3;
    return c;
}

std::vector<int> deliveredFrames(const sim::ScanScene &scene)
{
    std::vector<int> out;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> step(1, 4);
    for (int i = 0; i < scene.frameCount(); i += step(rng)) {
        out.push_back(i);
    }
    return out;
}

// The scans of the Scan rows: the serpentine above; left and then up at 20 and 40 px a frame;
// a serpentine of two rows at 20 px a frame (60 at 1920x1080) vignetted, and one on the
// specimen's pale ground; two serpentines cut from photographs, vignetted, one at a third of its
// contrast. All with noise of 2 DN and a gain within +-5 %; all frames delivered but the first
// serpentine's.
const char *const kScanPaths[]
    = { "serpentine", "leftup20", "leftup40", "vignetting", "lowcontrast", "photo", "photo_third" };

bool isPhoto(const std::string &path)
{
    return path.rfind("photo", 0) == 0;
}

// The soft scans: "soft_" + the ground's name + "_" + the path's name.
struct SoftScan
{
    softscan::Ground ground;
    photoscan::Config::Path path;
    std::string name() const
    {
        return std::string(softscan::nameOf(ground)) + "_" + softscan::nameOf(path);
    }
};

std::vector<SoftScan> softScans()
{
    using G = softscan::Ground;
    using P = photoscan::Config::Path;
    return { { G::Photo, P::Serpentine },    { G::Photo, P::Turning },
             { G::Specimen, P::Serpentine }, { G::Specimen, P::Turning },
             { G::Smooth, P::Serpentine },   { G::Smooth, P::Turning },
             { G::Fundus, P::Serpentine } };
}

// The scans that cross smooth ground without detail, whose rows are also paced frame by frame.
bool crossesSmoothGround(const SoftScan &soft)
{
    return soft.ground == softscan::Ground::Smooth || soft.ground == softscan::Ground::Fundus;
}

bool isSoft(const std::string &path, SoftScan *which = nullptr)
{
    for (const SoftScan &s : softScans()) {
        if (path == "soft_" + s.name()) {
            if (which) {
                *which = s;
            }
            return true;
        }
    }
    return false;
}

sim::ScanScene::Config sceneConfig(const SizeSpec &size, const std::string &path)
{
    if (path == "serpentine") {
        return scanConfig(size);
    }
    sim::ScanScene::Config c;
    c.width = size.width;
    c.height = size.height;
    c.degradations.noiseSigma = 2;
    c.degradations.gainJitter = 0.05;
    c.seed = 3;
    if (path == "run") {
        // 3840x2160: 150 frames to the right at 40 px a frame (1200 px/s at 30 frames/s),
        // vignetted, which keeps the cached scan under 4 GB and its rendering within minutes.
        c.path = sim::ScanScene::Path::LongRun;
        c.frames = 150;
        c.pxPerFrame = 40;
        c.degradations.vignetting = true;
        return c;
    }
    if (path == "leftup20" || path == "leftup40") {
        c.path = sim::ScanScene::Path::LeftAndUp;
        c.pxPerFrame = path == "leftup20" ? 20 : 40;
        return c;
    }
    c.path = sim::ScanScene::Path::Serpentine;
    c.rows = 2;
    c.pxPerFrame = size.width > 1000 ? 40 : 20;
    c.degradations.vignetting = path == "vignetting";
    if (path == "lowcontrast") {
        const sim::LargeSpecimen::Zone &z = sim::LargeSpecimen::kLowContrast;
        c.startX = double(z.x0 + 2 * sim::LargeSpecimen::kZoneEdge);
        c.startY = double(z.y0 + 2 * sim::LargeSpecimen::kZoneEdge);
    }
    return c;
}

photoscan::Config photoConfig(const SizeSpec &size, const std::string &path)
{
    photoscan::Config c;
    const bool hd = size.width > 1000;
    c.width = size.width;
    c.height = size.height;
    c.file = path == "photo" ? "aero1.jpg" : "starry_night.jpg";
    c.contrast = path == "photo" ? 1.0 : 1.0 / 3.0;
    c.enlarge = hd ? (path == "photo" ? 8 : 7) : 4;
    c.rowTravel = hd ? 1.5 : 2;
    c.pxPerFrame = hd ? 60.25 : 20.25;
    c.vignetting = true;
    return c;
}

// A scan's frames in delivery order with their truth; the scene or the photograph's scan too, for
// reading the mosaic.
struct ScanSource
{
    std::unique_ptr<sim::ScanScene> scene;
    std::vector<int> sceneFrames; // the scene's frame of each delivered frame
    std::unique_ptr<photoscan::PhotoScan> photo;
    std::vector<cv::Point2d> truth; // of each delivered frame

    ScanSource(const SizeSpec &size, const std::string &path)
    {
        SoftScan soft {};
        if (isSoft(path, &soft)) {
            photo = std::make_unique<photoscan::PhotoScan>(
                softscan::config(soft.ground, size.width, size.height, soft.path));
            truth = photo->truth();
            return;
        }
        if (isPhoto(path)) {
            photo = std::make_unique<photoscan::PhotoScan>(photoConfig(size, path));
            truth = photo->truth();
            return;
        }
        scene = std::make_unique<sim::ScanScene>(sceneConfig(size, path));
        if (path == "serpentine") {
            sceneFrames = deliveredFrames(*scene);
        } else {
            for (int i = 0; i < scene->frameCount(); ++i) {
                sceneFrames.push_back(i);
            }
        }
        for (int i : sceneFrames) {
            const sim::ScanScene::FrameTruth &t = scene->truth()[size_t(i)];
            truth.emplace_back(t.x, t.y);
        }
    }
    size_t count() const { return truth.size(); }
    // Frame i in the cache's layout: rows padded to 4 bytes.
    void render(size_t i, uint8_t *rgb, size_t stride) const
    {
        if (scene) {
            scene->frame(sceneFrames[i], rgb, stride);
            return;
        }
        const cv::Mat f = photo->frame(int(i));
        cv::Mat target(f.rows, f.cols, CV_8UC3, rgb, stride);
        f.copyTo(target);
    }
};

std::string scanFile(const SizeSpec &size, const std::string &path = "serpentine")
{
    // The serpentine's file keeps its name from before the other scans.
    const std::string which = path == "serpentine" ? "" : "_" + path;
    return cacheDir() + "/scan_" + size.name() + which
        + (std::getenv("GK_BENCH_NOGAIN") ? "_nogain" : "") + ".rgb";
}

void prepareScan(const SizeSpec &size, const std::string &path = "serpentine")
{
    mkdir(cacheDir().c_str(), 0755);
    struct stat st;
    if (stat(scanFile(size, path).c_str(), &st) == 0) {
        return;
    }
    const ScanSource source(size, path);
    const size_t stride = sim::paddedStride(size.width);
    const size_t frameBytes = stride * size_t(size.height);
    const std::string part = scanFile(size, path) + ".part";
    FILE *out = std::fopen(part.c_str(), "wb");
    if (!out) {
        return;
    }
    // Three renderers, written in order.
    constexpr size_t kBatch = 12;
    std::vector<std::vector<uint8_t>> batch(kBatch, std::vector<uint8_t>(frameBytes));
    for (size_t first = 0; first < source.count(); first += kBatch) {
        const size_t n = std::min(kBatch, source.count() - first);
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&] {
                for (size_t i = next++; i < n; i = next++) {
                    source.render(first + i, batch[i].data(), stride);
                }
            });
        }
        for (std::thread &t : threads) {
            t.join();
        }
        for (size_t i = 0; i < n; ++i) {
            std::fwrite(batch[i].data(), 1, frameBytes, out);
        }
    }
    std::fclose(out);
    std::rename(part.c_str(), scanFile(size, path).c_str());
}

class ScanFrames
{
public:
    ScanFrames(const SizeSpec &size, const std::string &path = "serpentine")
        : m_file(std::fopen(scanFile(size, path).c_str(), "rb"))
        , m_size(size)
        , m_bytes(sim::paddedStride(size.width) * size_t(size.height))
        , m_buffer(m_bytes)
    {
        if (!m_file) {
            throw std::runtime_error("scan cache missing: " + scanFile(size, path));
        }
    }
    ~ScanFrames() { std::fclose(m_file); }
    uint8_t *read(size_t i)
    {
        if (fseeko(m_file, off_t(i * m_bytes), SEEK_SET) != 0
            || std::fread(m_buffer.data(), 1, m_bytes, m_file) != m_bytes) {
            throw std::runtime_error("scan cache short");
        }
        return m_buffer.data();
    }
    // Frame i sharing the reader's buffer, valid until the next read.
    cv::Mat frame(size_t i)
    {
        return cv::Mat(
            m_size.height, m_size.width, CV_8UC3, read(i), sim::paddedStride(m_size.width));
    }

private:
    FILE *m_file;
    SizeSpec m_size;
    size_t m_bytes;
    std::vector<uint8_t> m_buffer;
};

// The scan through a camera-sized engine (canvas eight frames a side), at 30 frames/s for the
// placement and the mosaic, then with its queue kept full for the rate.
Counters scanRow(const SizeSpec &size, const std::string &path)
{
    const ScanSource source(size, path);
    Counters out;
    out["frames_pushed"] = double(source.count());
    ScanFrames frames(size, path);
    const auto frameAt = [&frames](size_t i) { return frames.frame(i); };

    const pacedscan::Run paced = pacedscan::run(
        size.width, size.height, source.count(), frameAt, pacedscan::Pace::Camera, 1, g_workers);
    const pacedscan::Score score = pacedscan::score(paced, source.truth);
    int registered = 0;
    int feature = 0;
    for (const pacedscan::Placement &p : paced.reports) {
        if (p.path != CGkProcessor::Path::None) {
            ++registered;
            feature += p.path == CGkProcessor::Path::Feature ? 1 : 0;
        }
    }
    out["reports"] = score.reports;
    out["placed_share"] = score.share;
    out["err_median_px"] = score.errMedianPx;
    out["err_max_px"] = score.errMaxPx;
    out["drift_pct_fov"] = 100.0 * score.errMaxPx / size.width;
    out["lost_events"] = score.lostEvents;
    out["feature_share"] = registered ? double(feature) / registered : 0;
    out["errors"] = double(std::count(paced.events.begin(), paced.events.end(), int(STITCH_EV_ERROR))
                           + std::count(paced.events.begin(),
                                        paced.events.end(),
                                        int(STITCH_EV_NO_MEMORY)));
    const mosaictruth::Reading reading = source.scene
        ? pacedscan::readMosaic(*source.scene, paced, source.truth)
        : pacedscan::readMosaic(*source.photo, paced);
    out["tiles_read"] = reading.tilesRead;
    out["tiles_off_1px"] = reading.tilesOff;
    out["tile_worst_px"] = reading.worstPx;
    out["unblended_pct"] = 100.0 * reading.uncoveredShare;

    // Rate: the queue kept full; registered frames per second of the run.
    const pacedscan::Run full = pacedscan::run(
        size.width, size.height, source.count(), frameAt, pacedscan::Pace::QueueFull, 1, g_workers);
    if (full.reports.size() > 1) {
        const double s = full.reports.back().seconds - full.reports.front().seconds;
        out["fps"] = double(full.reports.size() - 1) / s;
        out["ms_per_frame"] = 1000.0 * s / double(full.reports.size() - 1);
    }
    out["seconds"] = paced.seconds + full.seconds;
    out["budget_MB"]
        = double(CGkBlend::memoryBudget()) / kMB + 21.0 * size.width * size.height * 3 / kMB;
    return out;
}

// A soft scan through a camera-sized engine at 30 frames/s (pace Camera) or with each frame
// delivered after the report of the one before (EachAwaited): the share of the frames placed, the
// share of the scanned path left unstitched (on the smooth ground also outside its stretch of no
// detail), the tiles of the mosaic more than a pixel off and the worst, whether and how often the
// registration was lost, and how often it found its place again.
Counters softRow(const SizeSpec &size, const std::string &path, pacedscan::Pace pace)
{
    const ScanSource source(size, path);
    ScanFrames frames(size, path);
    const pacedscan::Run paced = pacedscan::run(
        size.width,
        size.height,
        source.count(),
        [&frames](size_t i) { return frames.frame(i); },
        pace,
        1,
        g_workers);
    const pacedscan::Score score = pacedscan::score(paced, source.truth);
    const mosaictruth::Reading reading = pacedscan::readMosaic(*source.photo, paced);
    SoftScan soft {};
    isSoft(path, &soft);
    Counters out;
    out["frames_pushed"] = double(source.count());
    out["reports"] = score.reports;
    out["placed_pct"] = 100.0 * score.share;
    out["err_max_px"] = score.errMaxPx;
    out["uncovered_pct"] = 100.0 * reading.uncoveredShare;
    out["tiles_read"] = reading.tilesRead;
    out["tiles_off_1px"] = reading.tilesOff;
    out["worst_px"] = reading.worstPx;
    out["lost"] = score.lostEvents > 0 ? 1 : 0;
    out["lost_events"] = score.lostEvents;
    out["found_events"]
        = double(std::count(paced.events.begin(), paced.events.end(), int(STITCH_EV_FOUND)));
    if (soft.ground == softscan::Ground::Smooth) {
        const mosaictruth::Reading outside = pacedscan::readMosaic(
            *source.photo, paced, smoothground::area(size.width, soft.path));
        out["uncovered_outside_stretch_pct"] = 100.0 * outside.uncoveredShare;
    }
    out["seconds"] = paced.seconds;
    return out;
}

// A deep field of the sky (small sharp stars and galaxies on black: textured) along a serpentine
// of five rows, each frame delivered after the report of the one before and rendered as it is
// needed (the scan at the larger sizes would not fit the cache): the frames placed, and the mosaic
// read tile by tile, which must lie where its frames were reported.
Counters deepFieldRow(const SizeSpec &size)
{
    photoscan::Config c;
    c.picture = photofile::readRgb(
        QString::fromStdString(photofile::setupPhotoDir() + "/hubble_deep_field.jpg"));
    if (c.picture.empty()) {
        throw std::runtime_error("cannot read the deep field photograph (dev.sh fetches it)");
    }
    c.width = size.width;
    c.height = size.height;
    c.enlarge = 2.0 * size.width / 640;
    c.rows = 5;
    c.rowTravel = 2;
    c.rowOverlap = 0.4;
    c.pxPerFrame = std::round(27.5 * size.width / 640 * 4) / 4; // half pixels at 640x480
    c.noiseSigma = kNoise;
    c.gainDrift = 0.04;
    c.vignetting = false;
    c.seed = 1;
    const photoscan::PhotoScan scan(c);
    const pacedscan::Run paced = pacedscan::run(
        size.width,
        size.height,
        size_t(scan.frameCount()),
        [&scan](size_t i) { return scan.frame(int(i)); },
        pacedscan::Pace::EachAwaited,
        1,
        g_workers);
    const pacedscan::Score score = pacedscan::score(paced, scan.truth());
    const mosaictruth::Reading reading = pacedscan::readMosaic(scan, paced);
    Counters out;
    out["frames_pushed"] = double(scan.frameCount());
    out["placed_pct"] = 100.0 * score.share;
    out["err_max_px"] = score.errMaxPx;
    out["lost_events"] = score.lostEvents;
    out["tiles_read"] = reading.tilesRead;
    out["tiles_off_1px"] = reading.tilesOff;
    out["tile_worst_px"] = reading.worstPx;
    out["unblended_pct"] = 100.0 * reading.uncoveredShare;
    out["mosaic_w"] = paced.mosaic.cols;
    out["mosaic_h"] = paced.mosaic.rows;
    out["seconds"] = paced.seconds;
    return out;
}

// The offline scan stitcher on the first 30 frames at 640x480: time, success, and the PSNR of its
// output against the expected mosaic where it lies on it.
Counters stitcherRow(const SizeSpec &size)
{
    const sim::ScanScene scene(scanConfig(size));
    const std::vector<int> delivered = deliveredFrames(scene);
    constexpr size_t kFrames = 30;
    ScanFrames frames(size);
    std::vector<cv::Mat> images;
    for (size_t i = 0; i < kFrames; ++i) {
        images.push_back(
            cv::Mat(size.height, size.width, CV_8UC3, frames.read(i), sim::paddedStride(size.width))
                .clone());
    }
    Counters out;
    const auto start = Clock::now();
    cv::Mat pano;
    const cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::SCANS);
    const cv::Stitcher::Status status = stitcher->stitch(images, pano);
    const double ms = msSince(start);
    out["ms_total"] = ms;
    out["ms_per_frame"] = ms / kFrames;
    out["seconds"] = ms / 1000.0;
    out["success"] = status == cv::Stitcher::OK ? 1 : 0;
    if (status != cv::Stitcher::OK || pano.empty()) {
        return out;
    }

    // The expected mosaic of those frames, with frame 0 at (0, 0) of its canvas.
    const auto &truth = scene.truth();
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (size_t i = 0; i < kFrames; ++i) {
        const auto &t = truth[size_t(delivered[i])];
        minX = std::min(minX, t.x - truth[0].x);
        minY = std::min(minY, t.y - truth[0].y);
        maxX = std::max(maxX, t.x - truth[0].x);
        maxY = std::max(maxY, t.y - truth[0].y);
    }
    const int ox = int(std::ceil(-minX)) + 1;
    const int oy = int(std::ceil(-minY)) + 1;
    const int cw = int(std::ceil(maxX - minX)) + size.width + 2;
    const int ch = int(std::ceil(maxY - minY)) + size.height + 2;
    cv::Mat expected(ch, cw, CV_8UC3);
    cv::Mat mask(ch, cw, CV_8UC1);
    scene.expectedMosaic(cw, ch, ox, oy, expected.data, expected.step[0]);
    scene.coverage(cw, ch, ox, oy, mask.data, mask.step[0]);

    // Locate the output's central part on the expected mosaic.
    const int pw = std::min(pano.cols, cw) * 6 / 10;
    const int ph = std::min(pano.rows, ch) * 6 / 10;
    const cv::Rect centre((pano.cols - pw) / 2, (pano.rows - ph) / 2, pw, ph);
    cv::Mat r;
    cv::matchTemplate(gray8(expected), gray8(pano(centre)), r, cv::TM_CCOEFF_NORMED);
    double peak = 0;
    cv::Point at;
    cv::minMaxLoc(r, nullptr, &peak, nullptr, &at);
    const cv::Point shift = at - centre.tl(); // pano pixel p lies at expected p + shift
    const cv::Rect onExpected = cv::Rect(shift, pano.size()) & cv::Rect(0, 0, cw, ch);
    double se = 0;
    double n = 0;
    for (int y = onExpected.y; y < onExpected.y + onExpected.height; ++y) {
        const cv::Vec3b *e = expected.ptr<cv::Vec3b>(y);
        const uchar *m = mask.ptr<uchar>(y);
        const cv::Vec3b *p = pano.ptr<cv::Vec3b>(y - shift.y);
        for (int x = onExpected.x; x < onExpected.x + onExpected.width; ++x) {
            const cv::Vec3b &q = p[x - shift.x];
            if (!m[x] || (q[0] == 0 && q[1] == 0 && q[2] == 0)) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const double d = double(q[k]) - double(e[x][k]);
                se += d * d;
            }
            n += 3;
        }
    }
    out["located_ncc"] = peak;
    out["psnr_dB"] = n > 0 ? 10 * std::log10(255.0 * 255.0 / (se / n)) : kNaN;
    out["out_width"] = pano.cols;
    out["out_height"] = pano.rows;
    return out;
}

// --- Pace ----------------------------------------------------------------------------------------

// The frames of the Pace rows: the first of the photograph's scan at 1920x1080 (60 px a frame),
// of the run across the specimen at 3840x2160 (40 px a frame); vignetted, noisy, a gain that
// wanders.
constexpr size_t kPaceFrames = 60;

std::string paceScan(const SizeSpec &size)
{
    return size.width > 2000 ? "run" : "photo";
}

double medianOf(std::vector<double> v)
{
    if (v.empty()) {
        return kNaN;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double p95Of(std::vector<double> v)
{
    if (v.empty()) {
        return kNaN;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::ceil(0.95 * double(v.size()))) - 1)];
}

// The CPU time of every thread of this process: beside the wall clock, how much work a frame
// took whatever else the machine runs.
double processCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// One engine registering the frames in order on this thread, as its worker does (scoring,
// registration, report and hand-over to the blending worker, which runs beside it), with the
// workers at the count given: the wall time of every frame but the first (which only becomes
// the reference), and every report's place and quality.
struct PaceRun
{
    std::vector<double> ms;
    double cpuMsPerFrame = 0; // of every thread of the process, the blending worker's among them
    std::vector<std::tuple<int, int, int>> reports; // x, y, quality
};

PaceRun paceRun(const SizeSpec &size, ScanFrames &frames, size_t count, int threads)
{
    useWorkers(threads);
    PaceRun out;
    struct Sink
    {
        PaceRun *run;
        void take(const GkStitchReport &r)
        {
            run->reports.emplace_back(r.frameX, r.frameY, r.quality);
        }
    } sink { &out };
    CGkProcessor engine(size.width,
                        size.height,
                        8LL * size.width,
                        8LL * size.height,
                        &stitchReportTrampoline<Sink, &Sink::take>,
                        nullptr,
                        &sink);
    engine.setWorkerCount(g_workers);
    engine.m_blend.setWorkerCount(g_workers);
    engine.seedGenerator(1);
    double cpuMs = 0;
    for (size_t i = 0; i < count; ++i) {
        // A copy of its own, as pushBack makes: the blending engine keeps the frame's pixels.
        const cv::Mat frame = frames.frame(i).clone();
        const double cpuStart = processCpuMs();
        const auto start = Clock::now();
        engine.processFrame(frame);
        if (i > 0) {
            out.ms.push_back(msSince(start));
            cpuMs += processCpuMs() - cpuStart;
        }
    }
    engine.m_blend.waitForQueueDrained(120000);
    out.cpuMsPerFrame = out.ms.empty() ? 0 : cpuMs / double(out.ms.size());
    return out;
}

// Registration a frame with one worker and with the count of the row, in the same run, beside a
// copy of a frame.
Counters paceRow(const SizeSpec &size, int threads)
{
    Counters out;
    ScanFrames frames(size, paceScan(size));
    std::vector<double> copies;
    for (size_t i = 0; i < 20; ++i) {
        const cv::Mat f = frames.frame(i);
        const auto start = Clock::now();
        const cv::Mat copy = f.clone();
        copies.push_back(msSince(start));
        benchmark::DoNotOptimize(copy.data);
    }
    const PaceRun one = paceRun(size, frames, kPaceFrames, 1);
    const PaceRun many = threads == 1 ? one : paceRun(size, frames, kPaceFrames, threads);
    out["threads"] = threads;
    out["copy_ms"] = medianOf(copies);
    out["ms_1t"] = medianOf(one.ms);
    out["ms_p95_1t"] = p95Of(one.ms);
    out["ms"] = medianOf(many.ms);
    out["ms_p95"] = p95Of(many.ms);
    out["speedup"] = medianOf(one.ms) / medianOf(many.ms);
    out["cpu_ms_1t"] = one.cpuMsPerFrame;
    out["cpu_ms"] = many.cpuMsPerFrame;
    out["copies_per_frame"] = medianOf(many.ms) / medianOf(copies);
    out["copy_scaling"] = benchcopy::copyScaling(size_t(size.width) * size.height * 3, threads);
    out["same_as_1t"] = one.reports == many.reports ? 1 : 0;
    double total = 0;
    for (double v : many.ms) {
        total += v;
    }
    out["seconds"] = total / 1000.0;
    return out;
}

// The scan's frames pushed on a fixed 30 frames/s clock, as the camera gives them, the engine's
// queue dropping the oldest when full: the frames the registration took up, of those pushed.
Counters clockRow(const SizeSpec &size, int threads)
{
    useWorkers(threads);
    const ScanSource source(size, "run");
    ScanFrames frames(size, "run");
    pacedscan::Recorder rec;
    CGkProcessor engine(size.width,
                        size.height,
                        8LL * size.width,
                        8LL * size.height,
                        pacedscan::Recorder::onReport,
                        &pacedscan::Recorder::onEvent,
                        &rec);
    engine.setWorkerCount(g_workers);
    engine.m_blend.setWorkerCount(g_workers);
    rec.engine = &engine;
    engine.seedGenerator(1);
    rec.start = Clock::now();
    engine.startProcess();
    const auto interval = std::chrono::microseconds(33333);
    int late = 0;
    for (size_t i = 0; i < source.count() && engine.running(); ++i) {
        const cv::Mat f = frames.frame(i);
        if (Clock::now() > rec.start + interval * i + interval) {
            ++late;
        }
        std::this_thread::sleep_until(rec.start + interval * i);
        engine.pushBack(f.data, size.width, size.height, 0, int(f.step[0]));
    }
    const auto pushedAt = Clock::now();
    while (engine.queuedFrames() > 0 && engine.running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine.stopProcess();
    engine.m_blend.waitForQueueDrained(120000);
    Counters out;
    std::lock_guard<std::mutex> lock(rec.mutex);
    pacedscan::Run run;
    run.reports = rec.run.reports;
    run.events = rec.run.events;
    const pacedscan::Score score = pacedscan::score(run, source.truth);
    out["threads"] = threads;
    out["frames_pushed"] = double(source.count());
    out["frames_registered"] = double(rec.run.reports.size());
    out["registered_pct"] = 100.0 * double(rec.run.reports.size()) / double(source.count());
    out["dropped"] = double(engine.droppedFrames());
    out["late_pushes"] = late;
    out["placed_share"] = score.share;
    out["err_max_px"] = score.errMaxPx;
    out["lost_events"] = score.lostEvents;
    out["drain_ms"] = msSince(pushedAt);
    out["mosaic_peak_MB"] = double(engine.m_blend.peakAllocatedBytes()) / kMB;
    out["seconds"] = std::chrono::duration<double>(Clock::now() - rec.start).count();
    return out;
}

// --- Rows and children ---------------------------------------------------------------------------

struct Row
{
    std::string name;
    std::function<void()> prepare; // in the parent, before the child
    std::function<Counters(double threshold)> run; // in the child
    std::string thresholdKey; // a baseline's threshold comes from this row's output
    bool setsThreshold = false;
};

std::vector<Row> &rows()
{
    static std::vector<Row> r;
    return r;
}

const SizeSpec kSizes[] = { { 640, 480 }, { 1920, 1080 }, { 3840, 2160 } };

void buildRows()
{
    for (const SizeSpec &size : kSizes) {
        for (const auto &m : methods()) {
            const std::string method = m.first;
            for (const CaseSpec &c : kCases) {
                Row row;
                row.name = "Pairs/" + method + "/" + size.name() + "/" + c.name;
                row.prepare = [size, c] { preparePairs(size, c); };
                row.run = [method, size, c](double threshold) {
                    return pairsRow(method, size, c, threshold);
                };
                row.thresholdKey = method + "/" + size.name();
                row.setsThreshold = method != "ours" && c.kind == Kind::NonOverlapping;
                rows().push_back(row);
            }
        }
    }
    for (const SizeSpec &size : { SizeSpec { 640, 480 }, SizeSpec { 1920, 1080 } }) {
        for (const char *path : kScanPaths) {
            const std::string p = path;
            Row row;
            row.name = "Scan/ours/" + size.name() + "/" + p;
            row.prepare = [size, p] { prepareScan(size, p); };
            row.run = [size, p](double) { return scanRow(size, p); };
            rows().push_back(row);
        }
    }
    for (const SizeSpec &size : { SizeSpec { 640, 480 }, SizeSpec { 1280, 960 } }) {
        for (const SoftScan &soft : softScans()) {
            const std::string p = "soft_" + soft.name();
            Row row;
            row.name = "Soft/" + soft.name() + "/" + size.name();
            row.prepare = [size, p] { prepareScan(size, p); };
            row.run = [size, p](double) { return softRow(size, p, pacedscan::Pace::Camera); };
            rows().push_back(row);
            if (crossesSmoothGround(soft)) {
                row.name += "/each_report";
                row.run
                    = [size, p](double) { return softRow(size, p, pacedscan::Pace::EachAwaited); };
                rows().push_back(row);
            }
        }
    }
    // Not at 3840x2160: the scan's mosaic and pyramids there take near 5 GB.
    for (const SizeSpec &size :
         { SizeSpec { 640, 480 }, SizeSpec { 1280, 960 }, SizeSpec { 1920, 1080 } }) {
        Row row;
        row.name = "Scan/ours/" + size.name() + "/deepField";
        row.prepare = [] {};
        row.run = [size](double) { return deepFieldRow(size); };
        rows().push_back(row);
    }
    // At the camera's largest size one run across the specimen, its cache kept small.
    const SizeSpec uhd { 3840, 2160 };
    {
        Row row;
        row.name = "Scan/ours/" + uhd.name() + "/run";
        row.prepare = [uhd] { prepareScan(uhd, "run"); };
        row.run = [uhd](double) { return scanRow(uhd, "run"); };
        rows().push_back(row);
    }
    const int cores = gkAllowedCores();
    for (const SizeSpec &size : { SizeSpec { 1920, 1080 }, uhd }) {
        for (int threads : { 1, 2, 4, cores }) {
            Row row;
            row.name = "Pace/registration/" + size.name() + "/" + std::to_string(threads);
            const std::string path = paceScan(size);
            row.prepare = [size, path] { prepareScan(size, path); };
            row.run = [size, threads](double) { return paceRow(size, threads); };
            rows().push_back(row);
        }
    }
    for (int threads : { 1, 4, cores }) {
        Row row;
        row.name = "Clock30/registration/" + uhd.name() + "/" + std::to_string(threads);
        row.prepare = [uhd] { prepareScan(uhd, "run"); };
        row.run = [uhd, threads](double) { return clockRow(uhd, threads); };
        rows().push_back(row);
    }
    const SizeSpec vga { 640, 480 };
    Row row;
    row.name = "Scan/stitcher_scans/" + vga.name();
    row.prepare = [vga] { prepareScan(vga); };
    row.run = [vga](double) { return stitcherRow(vga); };
    rows().push_back(row);
}

std::map<std::string, double> &thresholds()
{
    static std::map<std::string, double> t;
    return t;
}

// Runs a row in a fresh child and parses its "name value" lines.
bool runChild(const Row &row, double threshold, Counters &out)
{
    const std::string self = selfPath();
    int fds[2];
    if (self.empty() || pipe(fds) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string flag = "--row";
    std::string name = row.name;
    char value[64];
    std::snprintf(value, sizeof(value), "%.17g", threshold);
    std::string thresholdText = value;
    char *argv[] = {
        const_cast<char *>(self.c_str()), flag.data(), name.data(), thresholdText.data(), nullptr
    };
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(fds[0], buffer, sizeof(buffer))) > 0) {
        text.append(buffer, size_t(got));
    }
    close(fds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0) {
        return false;
    }
    std::istringstream lines(text);
    std::string key;
    double v = 0;
    while (lines >> key >> v) {
        out[key] = v;
    }
    return true;
}

void runRow(benchmark::State &state, const Row &row)
{
    Counters c;
    bool ok = false;
    for (auto _ : state) {
        row.prepare();
        const auto it = thresholds().find(row.thresholdKey);
        const double threshold
            = it == thresholds().end() ? std::numeric_limits<double>::infinity() : it->second;
        ok = runChild(row, threshold, c);
        state.SetIterationTime(c.count("seconds") ? c["seconds"] : 0.0);
    }
    if (!ok) {
        state.SkipWithError("the row's child failed");
        return;
    }
    if (row.setsThreshold && c.count("threshold")) {
        thresholds()[row.thresholdKey] = c["threshold"];
    }
    c.erase("seconds");
    for (const auto &kv : c) {
        state.counters[kv.first] = kv.second;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // One core, as the figures are read against a frame interval; the Pace and Clock30 rows set
    // their own count of the engines' workers and of OpenCV's pool.
    useWorkers(1);
    buildRows();
    if (argc == 4 && std::strcmp(argv[1], "--row") == 0) {
        for (const Row &row : rows()) {
            if (row.name == argv[2]) {
                try {
                    Counters c = row.run(std::atof(argv[3]));
                    c["peak_MB"] = ownPeakMB();
                    for (const auto &kv : c) {
                        std::printf("%s %.6g\n", kv.first.c_str(), kv.second);
                    }
                    return 0;
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "%s: %s\n", argv[2], e.what());
                    return 1;
                }
            }
        }
        return 2;
    }
    for (const Row &row : rows()) {
        benchmark::RegisterBenchmark(row.name.c_str(),
                                     [&row](benchmark::State &s) { runRow(s, row); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
