// A scan paced as a camera delivers it at 30 frames/s through the whole stitching engine: what
// the registration reported for every frame it took, its events, and the final mosaic as the
// stitching canvas reads it (the stitched bounds at full size), with frame 0's place on it.
#pragma once

#include "gkprocessor.h"
#include "mosaictruth.h"
#include "photoscan.h"
#include "stitchreport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pacedscan {

struct Placement
{
    std::uint64_t frame = 0; // among the frames pushed
    int quality = 0;
    cv::Point offset; // registration offset from the first frame, whole pixels, as reported
    cv::Point2d position; // the registration's own position of a placed frame, not rounded
    CGkProcessor::Path path = CGkProcessor::Path::None;
    double seconds = 0; // since the first push
};

struct Run
{
    std::vector<Placement> reports;
    std::vector<int> events;
    cv::Mat mosaic; // RGB, the stitched bounds
    cv::Point origin; // the first frame taken's top-left corner on the mosaic
    double seconds = 0;
};

// How a run went against the truth of the frames' places (relative to frame 0).
struct Score
{
    int reports = 0;
    int placed = 0; // quality 1 or 2
    double share = 0;
    double errMedianPx = 0; // of the placed frames
    double errMaxPx = 0;
    int lostEvents = 0;
};

class Recorder
{
public:
    CGkProcessor *engine = nullptr;
    std::chrono::steady_clock::time_point start;
    std::mutex mutex;
    Run run;
    // Called on the worker after each report, outside the lock: Pace::Bursts and Pace::Pairs push
    // from there.
    std::function<void()> afterReport;

    static const ImageproStitchCallback onReport; // through stitchReportTrampoline
    void takeReport(const GkStitchReport &report)
    {
        Recorder *r = this;
        const CGkProcessor::Trace t = r->engine->lastTrace();
        Placement p;
        p.frame = t.frame;
        p.quality = report.quality;
        p.position = t.position;
        p.path = t.path;
        p.seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - r->start).count();
        int x = report.frameX;
        int y = report.frameY;
        // On the registration worker, which alone enlarges the canvas: the conversion holds.
        r->engine->m_blend.offsetFromView(x, y);
        p.offset = cv::Point(x, y);
        {
            std::lock_guard<std::mutex> lock(r->mutex);
            r->run.reports.push_back(p);
        }
        if (r->afterReport) {
            r->afterReport();
        }
    }
    static void onEvent(void *user, eImageproStitchEvent event)
    {
        auto *r = static_cast<Recorder *>(user);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->run.events.push_back(int(event));
    }
};

inline const ImageproStitchCallback Recorder::onReport
    = &stitchReportTrampoline<Recorder, &Recorder::takeReport>;

// How frames are handed to the engine: as a camera delivers them (30 a second, waiting while the
// registration is two frames behind; the worker takes the sharper of two frames that wait, so
// which frames are registered depends on the machine), as fast as the queue takes them, each as
// soon as the worker has taken up the one before (a camera just as fast as the registration), or
// each only after the one before was reported (as a camera slower than the registration). The last
// two register every frame, in order, on any machine. Bursts: as a camera faster than the
// registration, the same on any machine: each time a frame is reported, the next frames of a
// fixed pattern of bursts (kBursts) are handed in together, before the worker looks at the queue
// again, and it registers the sharpest of them and skips the others. Pairs: so with two frames
// at each report, a camera twice as fast as the registration. Replayed: the frames a run at the
// camera's pace registered (run's taken), on any machine: at each report the frames it skipped
// before the next one it registered are handed in black, with that frame after them, so that the
// worker takes the same frames under the same indices.
enum class Pace { Camera, QueueFull, EachAwaited, EachTaken, Bursts, Pairs, Replayed };

// The frames handed in together at each report under Pace::Bursts, in turn: a camera about
// three quarters faster than the registration, whose queue fills until the worker takes the
// sharpest of several waiting frames and skips the rest.
constexpr size_t kBursts[] = { 2, 2, 2, 1 };

// How long a frame of the last two paces is waited for: a registration takes a small part of it
// on a machine loaded many times over and under a sanitizer.
constexpr auto kFrameDeadline = std::chrono::seconds(120);

// Pushes count frames of width x height into an engine with the camera's canvas of eight frames
// a side, waits for the queue and the blending to finish, and reads the mosaic. frameAt(i) gives
// frame i (RGB) on the pushing thread, before the wait for its turn: it is made while the worker
// registers the frames before. workers: the registration's and the blending's worker count (0:
// as many as the cores allow). taken: the frames Pace::Replayed registers, in order from frame 0,
// each at most five after the one before (the frames the worker scores together), as a camera's
// waiting queue leaves them.
inline Run run(int w,
               int h,
               size_t count,
               const std::function<cv::Mat(size_t)> &frameAt,
               Pace pace = Pace::Camera,
               unsigned seed = 1,
               int workers = 0,
               const std::vector<size_t> &taken = {})
{
    Recorder rec;
    CGkProcessor engine(w, h, 8LL * w, 8LL * h, Recorder::onReport, &Recorder::onEvent, &rec);
    engine.setWorkerCount(workers);
    engine.m_blend.setWorkerCount(workers);
    rec.engine = &engine;
    engine.seedGenerator(seed);
    using Clock = std::chrono::steady_clock;
    rec.start = Clock::now();
    engine.startProcess();
    const auto interval = std::chrono::microseconds(33333);
    const auto reported = [&rec] {
        std::lock_guard<std::mutex> lock(rec.mutex);
        return rec.run.reports.size();
    };
    auto due = rec.start;
    size_t before = 0; // the reports when the last frame was pushed
    const bool bursts = pace == Pace::Bursts || pace == Pace::Pairs || pace == Pace::Replayed;
    if (pace == Pace::Replayed) {
        count = taken.empty() ? 0 : std::min(count, taken.back() + 1);
    }
    if (bursts && count > 0) {
        // Pushed from the report of the frame before, on the worker: it finds the whole burst
        // when it next looks at the queue.
        std::mutex pushing;
        std::condition_variable pushed;
        size_t next = 0;
        size_t burst = 0;
        size_t replayed = 0; // of taken
        const cv::Mat black = cv::Mat::zeros(h, w, CV_8UC3);
        const auto pushUpTo = [&](size_t end) {
            for (; next < end && next < count; ++next) {
                const bool skipped = pace == Pace::Replayed && next != taken[replayed];
                const cv::Mat f = skipped ? black : frameAt(next);
                engine.pushBack(f.data, w, h, 0, int(f.step[0]));
            }
        };
        const auto burstEnd = [&] {
            if (pace == Pace::Replayed) {
                return replayed < taken.size() ? taken[replayed] + 1 : count;
            }
            return next + (pace == Pace::Pairs ? 2 : kBursts[burst++ % std::size(kBursts)]);
        };
        rec.afterReport = [&] {
            std::lock_guard<std::mutex> lock(pushing);
            replayed += pace == Pace::Replayed && replayed < taken.size() ? 1 : 0;
            pushUpTo(burstEnd());
            pushed.notify_all();
        };
        {
            std::lock_guard<std::mutex> lock(pushing);
            pushUpTo(pace == Pace::Replayed ? burstEnd() : 1);
        }
        std::unique_lock<std::mutex> lock(pushing);
        pushed.wait_for(lock, kFrameDeadline * 4, [&] { return next >= count; });
        lock.unlock();
        while (engine.queuedFrames() > 0 && engine.running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        engine.stopProcess();
        rec.afterReport = nullptr;
    }
    for (size_t i = 0; i < count && engine.running() && !bursts; ++i) {
        const cv::Mat f = frameAt(i);
        if (pace == Pace::Camera) {
            // On a machine too busy for the registration to keep up, the camera waits while two
            // frames wait, instead of the queue dropping frames that the registration may not
            // bridge.
            bool waited = false;
            while (engine.running() && engine.queuedFrames() >= 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                waited = true;
            }
            if (waited) {
                due = std::max(due, Clock::now());
            }
            std::this_thread::sleep_until(due);
            due += interval;
        } else if (pace == Pace::QueueFull) {
            while (engine.queuedFrames() >= 21 && engine.running()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } else if (i > 0) {
            // The frame before first, this one made meanwhile. Taken up: the worker scores the
            // queued frames before it pops them, so with that one gone from the queue this one
            // is the only frame it finds.
            const auto deadline = Clock::now() + kFrameDeadline;
            while (
                engine.running() && Clock::now() < deadline
                && (pace == Pace::EachTaken ? engine.queuedFrames() > 0 : reported() == before)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        before = reported();
        engine.pushBack(f.data, w, h, 0, int(f.step[0]));
    }
    while (engine.queuedFrames() > 0 && engine.running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine.stopProcess();
    engine.m_blend.waitForQueueDrained(60000);
    Run out;
    out.seconds = std::chrono::duration<double>(Clock::now() - rec.start).count();
    int x = 0;
    int y = 0;
    int cw = 0;
    int ch = 0;
    engine.getCropParams(x, y, cw, ch);
    // A frame placed a pixel past the canvas's edge widens the stitched bounds past it too: what
    // the canvas holds is read, as the benchmark reads it.
    const cv::Rect onCanvas = cv::Rect(x, y, cw, ch)
        & cv::Rect(0, 0, engine.m_blend.m_canvasWidth, engine.m_blend.m_canvasHeight);
    x = onCanvas.x;
    y = onCanvas.y;
    cw = onCanvas.width;
    ch = onCanvas.height;
    if (cw > 0 && ch > 0) {
        // The canvas as the stitching canvas saves it: rows padded to 4 bytes.
        const size_t stride = (size_t(cw) * 3 + 3) / 4 * 4;
        std::vector<uint8_t> data(stride * size_t(ch));
        if (engine.m_blend.getData(data.data(), cw, ch, x, y, cw, ch)) {
            out.mosaic = cv::Mat(ch, cw, CV_8UC3, data.data(), stride).clone();
        }
    }
    int ox = 0;
    int oy = 0;
    engine.m_blend.offsetFromView(ox, oy);
    out.origin = cv::Point(-ox - x, -oy - y);
    std::lock_guard<std::mutex> lock(rec.mutex);
    out.reports = rec.run.reports;
    out.events = rec.run.events;
    return out;
}

inline Run run(const std::vector<cv::Mat> &frames, Pace pace = Pace::Camera, unsigned seed = 1)
{
    return run(
        frames.front().cols,
        frames.front().rows,
        frames.size(),
        [&frames](size_t i) { return frames[i]; },
        pace,
        seed);
}

// truth[i]: frame i's top-left corner (any origin); how far the placed frames lie from it,
// relative to frame 0, at the registration's own precision.
// The frame the engine took first, among the frames pushed: its positions and the mosaic's origin
// refer to it. A camera faster than the worker may have it skip frame 0.
inline size_t firstTaken(const Run &run, size_t frames)
{
    if (run.reports.empty() || frames == 0) {
        return 0;
    }
    return std::min(size_t(run.reports.front().frame), frames - 1);
}

inline Score score(const Run &run, const std::vector<cv::Point2d> &truth)
{
    Score s;
    const size_t first = firstTaken(run, truth.size());
    std::vector<double> errors;
    for (const Placement &p : run.reports) {
        ++s.reports;
        if (p.quality > STITCH_Q_REGISTERED || p.frame >= truth.size()) {
            continue;
        }
        ++s.placed;
        const cv::Point2d t = truth[size_t(p.frame)] - truth[first];
        errors.push_back(std::hypot(p.position.x - t.x, p.position.y - t.y));
    }
    s.share = s.reports > 0 ? double(s.placed) / s.reports : 0;
    std::sort(errors.begin(), errors.end());
    s.errMedianPx = errors.empty() ? 0 : errors[errors.size() / 2];
    s.errMaxPx = errors.empty() ? 0 : errors.back();
    s.lostEvents = int(std::count(run.events.begin(), run.events.end(), int(STITCH_EV_LOST)));
    return s;
}

// One line for a test's message: the run's frames, reports, share placed, worst error and lost
// events, and the mosaic's reading.
inline std::string summaryOf(int frames, const Score &score, const mosaictruth::Reading &reading)
{
    char line[192];
    std::snprintf(
        line,
        sizeof line,
        "%d frames, %d reports, placed %.4g %%, error max %.4g px, lost %d times; mosaic: ",
        frames,
        score.reports,
        100 * score.share,
        score.errMaxPx,
        score.lostEvents);
    return line + reading.summary();
}

inline std::vector<cv::Point2d> truthOf(const sim::ScanScene &scene)
{
    std::vector<cv::Point2d> out;
    for (const sim::ScanScene::FrameTruth &t : scene.truth()) {
        out.emplace_back(t.x, t.y);
    }
    return out;
}

inline std::vector<cv::Mat> framesOf(const sim::ScanScene &scene)
{
    std::vector<cv::Mat> out;
    for (int i = 0; i < scene.frameCount(); ++i) {
        cv::Mat f(scene.config().height, scene.config().width, CV_8UC3);
        scene.frame(i, f.data, f.step[0]);
        out.push_back(f);
    }
    return out;
}

// The run's mosaic read tile by tile against the scene's perfect stitch; truth holds the places
// of the frames pushed, frame 0 being the scene's (scenes move by whole pixels).
inline mosaictruth::Reading
readMosaic(const sim::ScanScene &scene, const Run &run, const std::vector<cv::Point2d> &truth)
{
    if (run.mosaic.empty() || truth.empty()) {
        return mosaictruth::Reading();
    }
    const cv::Point2d taken = truth[firstTaken(run, truth.size())] - truth.front();
    const cv::Point frame0
        = run.origin - cv::Point(int(std::lround(taken.x)), int(std::lround(taken.y)));
    return mosaictruth::readMosaic(
        scene, run.mosaic, mosaictruth::blendedFromFill(run.mosaic), frame0, 1.0);
}

// The run's mosaic read tile by tile against the perfect stitch of a scan cut from a photograph:
// the specimen as the frames saw it over the frames' true places, the first frame taken at the
// run's origin. without: a part of the specimen (frame pixels, as the scan's truth gives places)
// left out of the scanned path, such as ground without detail that no frame can be placed on.
inline mosaictruth::Reading readMosaic(const photoscan::PhotoScan &scan,
                                       const Run &run,
                                       const cv::Rect2d &without = cv::Rect2d())
{
    if (run.mosaic.empty() || scan.frameCount() == 0) {
        return mosaictruth::Reading();
    }
    const cv::Size frame(scan.config().width, scan.config().height);
    const cv::Point2d first = scan.truth()[firstTaken(run, scan.truth().size())];
    std::vector<cv::Rect> places;
    cv::Rect bounds;
    for (const cv::Point2d &p : scan.truth()) {
        const cv::Rect r(
            run.origin
                + cv::Point(int(std::llround(p.x - first.x)), int(std::llround(p.y - first.y))),
            frame);
        places.push_back(r);
        bounds = bounds.empty() ? r : (bounds | r);
    }
    // The truth reaches as far beyond the path as a tile at its edge is looked for.
    const cv::Rect area = bounds + cv::Point(-mosaictruth::kSearchPx, -mosaictruth::kSearchPx)
        + cv::Size(2 * mosaictruth::kSearchPx, 2 * mosaictruth::kSearchPx);
    cv::Mat path = cv::Mat::zeros(area.size(), CV_8UC1);
    for (const cv::Rect &r : places) {
        path(r - area.tl()).setTo(255);
    }
    if (!without.empty()) {
        const cv::Point from = run.origin - area.tl()
            + cv::Point(int(std::floor(without.x - first.x)), int(std::floor(without.y - first.y)));
        const cv::Point to = run.origin - area.tl()
            + cv::Point(int(std::ceil(without.br().x - first.x)),
                        int(std::ceil(without.br().y - first.y)));
        const cv::Rect cut = cv::Rect(from, to) & cv::Rect(cv::Point(), area.size());
        if (!cut.empty()) {
            path(cut).setTo(0);
        }
    }
    const cv::Point corner = area.tl() - run.origin; // from frame 0's corner
    const cv::Mat truth = scan.specimen(first + cv::Point2d(corner.x, corner.y), area.size());
    return mosaictruth::readMosaic(
        truth, path, area.tl(), run.mosaic, mosaictruth::blendedFromFill(run.mosaic), 1.0);
}

} // namespace pacedscan
