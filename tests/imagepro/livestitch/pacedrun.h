// The whole stitching engine fed as a camera feeds it: frames of the large specimen rendered along
// a stage path and pushed at a fixed rate, with what happened around every growth of the canvas
// (how long the registration worker was held, frames the queue dropped meanwhile, the memory the
// mosaic took), and at the end the mosaic cropped as the view crops it, beside the specimen's truth.
#pragma once

#include "gkprocessor.h"
#include "largespecimen.h"
#include "picture.h"
#include "scanscene.h"
#include "stitchreport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pacedrun {

using Clock = std::chrono::steady_clock;

// Frames waiting in the registration's queue at which the camera of run() waits.
constexpr size_t kBacklog = 2;

// How the camera of run() delivers. Clock: at the rate given, waiting while kBacklog frames wait
// (the registration takes the sharper of two that wait, so which frames it registers depends on
// the machine). Taken: each frame as soon as the registration has taken up the one before, so
// that it registers every frame, in order, on any machine. Neither waits during a growth of the
// canvas, where the camera keeps to the rate: a growth that held the registration worker still
// shows as frames dropped.
enum class Pace { Clock, Taken };

// How long the camera waits for its turn before it gives up on a worker that makes no progress.
constexpr auto kTurnDeadline = std::chrono::seconds(120);

// Top-left corners of the frames in specimen pixels, in the order the camera delivers them.
struct Path
{
    cv::Size frame;
    std::vector<cv::Point> positions;
    // Frame i as the camera delivers it; empty: the specimen rendered at positions[i].
    std::function<cv::Mat(int)> source;

    // Moves the stage from the last position by (dx, dy) at step pixels a frame across, the
    // same share of the frame's height a frame down.
    void move(int dx, int dy, int step)
    {
        if (dx == 0) {
            step = std::max(1, step * frame.height / frame.width);
        }
        const cv::Point from = positions.empty() ? cv::Point(0, 0) : positions.back();
        if (positions.empty()) {
            positions.push_back(from);
        }
        const int n = std::max(1, int(std::ceil(std::hypot(dx, dy) / step)));
        for (int i = 1; i <= n; ++i) {
            positions.push_back(from
                                + cv::Point(int(std::lround(double(dx) * i / n)),
                                            int(std::lround(double(dy) * i / n))));
        }
    }
};

// Rows of `widths` frame widths' travel, each the next one lower by (1 - overlap) frame heights,
// alternating direction, starting at start.
inline Path serpentine(cv::Size frame, int rows, double widths, double overlap, int step,
                       cv::Point start)
{
    Path p;
    p.frame = frame;
    p.positions.push_back(start);
    const int across = int(std::lround(widths * frame.width));
    const int down = int(std::lround((1 - overlap) * frame.height));
    for (int r = 0; r < rows; ++r) {
        p.move(r % 2 == 0 ? across : -across, 0, step);
        if (r + 1 < rows) {
            p.move(0, down, step);
        }
    }
    return p;
}

// A picture of the specimen at a place, as a camera of that size shows it there.
inline cv::Mat render(cv::Size size, cv::Point at)
{
    const sim::PictureSettings s = sim::ScanScene::settings(size.width, size.height, at.x, at.y);
    cv::Mat picture(size, CV_8UC3);
    sim::renderPicture(sim::LargeSpecimen::shared(), s, picture.data, picture.step[0], nullptr);
    return picture;
}

// A scan scene's frames along its path, at their places rounded as the scene lays them.
inline Path ofScene(const sim::ScanScene &scene)
{
    Path p;
    p.frame = cv::Size(scene.config().width, scene.config().height);
    for (const sim::ScanScene::FrameTruth &t : scene.truth()) {
        p.positions.emplace_back(int(std::lround(t.x)), int(std::lround(t.y)));
    }
    p.source = [&scene](int i) {
        cv::Mat frame(scene.config().height, scene.config().width, CV_8UC3);
        scene.frame(i, frame.data, frame.step[0]);
        return frame;
    };
    return p;
}

struct Growth
{
    double waitMs = 0; // the registration worker from event 3 to event 5
    int dropped = 0; // frames the queue dropped from event 3 to the next report
    double mosaicMB = 0; // the tiles the mosaic took when it grew
    cv::Size canvas; // after the growth
};

struct Result
{
    int pushed = 0;
    int reports = 0;
    int dropped = 0; // by the queue, over the whole run
    std::vector<int> events;
    std::vector<Growth> growths;
    double peakMB = 0; // of the mosaic's tiles
    bool finished = false; // every report came and the queue drained
    // The crop of the mosaic and its coverage, and where the crop lies on the specimen.
    cv::Mat mosaic;
    cv::Mat mask;
    cv::Point specimenOfCrop;
    cv::Point firstInCrop; // the first frame's top-left corner
    // The frames' places on the crop, at their true positions.
    std::vector<cv::Rect> truthInCrop;

    int count(int event) const { return int(std::count(events.begin(), events.end(), event)); }
    double longestWaitMs() const
    {
        double most = 0;
        for (const Growth &g : growths) {
            most = std::max(most, g.waitMs);
        }
        return most;
    }
    int droppedDuringGrowth() const
    {
        int n = 0;
        for (const Growth &g : growths) {
            n += g.dropped;
        }
        return n;
    }
    // What a perfect stitch shows over the crop.
    cv::Mat truth() const { return render(mosaic.size(), specimenOfCrop); }
    // 255 where a frame of the path lies on the crop.
    cv::Mat scanned() const
    {
        cv::Mat m = cv::Mat::zeros(mosaic.size(), CV_8UC1);
        for (const cv::Rect &r : truthInCrop) {
            m(r & cv::Rect(0, 0, m.cols, m.rows)).setTo(255);
        }
        return m;
    }
    // The share of the path's area, in %, that nothing was blended on, beyond the crop too.
    double uncoveredPct() const
    {
        cv::Rect box(0, 0, mosaic.cols, mosaic.rows);
        for (const cv::Rect &r : truthInCrop) {
            box |= r;
        }
        cv::Mat path = cv::Mat::zeros(box.size(), CV_8UC1);
        for (const cv::Rect &r : truthInCrop) {
            path(r - box.tl()).setTo(255);
        }
        cv::Mat covered = cv::Mat::zeros(box.size(), CV_8UC1);
        if (!mask.empty()) {
            mask.copyTo(covered(cv::Rect(-box.tl(), mask.size())));
        }
        const int area = cv::countNonZero(path);
        return area > 0 ? 100.0 * cv::countNonZero(path & ~covered) / area : 100.0;
    }
};

class Recorder
{
public:
    CGkProcessor *engine = nullptr;

    static const ImageproStitchCallback onReport; // through stitchReportTrampoline
    void takeReport(const GkStitchReport &)
    {
        Recorder *self = this;
        std::lock_guard<std::mutex> lock(self->m_mutex);
        ++self->m_reports;
        self->m_growing = false;
        if (self->m_open) {
            self->m_open->dropped = int(self->engine->droppedFrames() - self->m_droppedAtStart);
            self->m_open = nullptr;
        }
        self->m_cv.notify_all();
    }
    static void onEvent(void *user, eImageproStitchEvent event)
    {
        auto *self = static_cast<Recorder *>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_events.push_back(int(event));
        if (event == STITCH_EV_EXPAND_STARTED) {
            self->m_growths.push_back(Growth());
            self->m_growing = true;
            self->m_startedAt = Clock::now();
            self->m_droppedAtStart = self->engine->droppedFrames();
        } else if ((event == STITCH_EV_EXPAND_FINISHED || event == STITCH_EV_EXPAND_FAILED
                    || event == STITCH_EV_NO_MEMORY)
                   && !self->m_growths.empty() && !self->m_open) {
            Growth &g = self->m_growths.back();
            g.waitMs = std::chrono::duration<double, std::milli>(Clock::now() - self->m_startedAt)
                           .count();
            g.mosaicMB = double(self->engine->m_blend.allocatedBytes()) / (1 << 20);
            g.canvas = cv::Size(self->engine->m_blend.m_canvasWidth,
                                self->engine->m_blend.m_canvasHeight);
            self->m_open = &g;
        }
        self->m_cv.notify_all();
    }
    bool waitForReports(int n, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(
            lock, std::chrono::milliseconds(timeoutMs), [&] { return m_reports >= n; });
    }
    // From a growth's start to the next report.
    bool growing()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_growing;
    }
    void take(Result &r)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        r.reports = m_reports;
        r.events = m_events;
        r.growths = m_growths;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_reports = 0;
    std::vector<int> m_events;
    std::vector<Growth> m_growths;
    Growth *m_open = nullptr;
    bool m_growing = false;
    Clock::time_point m_startedAt;
    std::uint64_t m_droppedAtStart = 0;
};

inline const ImageproStitchCallback Recorder::onReport
    = &stitchReportTrampoline<Recorder, &Recorder::takeReport>;

// Pushes the path's frames at fps, or as paced (rendered while the engine works, as a camera
// delivers them), into an engine with a canvas of canvasFrames frame sizes a side, waits for the
// last report and for the blending, and crops the mosaic as the view crops it. workers: the
// registration's and the blending's worker count (0: as many as the cores allow).
inline Result
run(const Path &path, double fps, int canvasFrames = 8, Pace pace = Pace::Clock, int workers = 0)
{
    const cv::Size f = path.frame;
    Recorder rec;
    CGkProcessor engine(f.width,
                        f.height,
                        (long long)canvasFrames * f.width,
                        (long long)canvasFrames * f.height,
                        Recorder::onReport,
                        &Recorder::onEvent,
                        &rec);
    engine.setWorkerCount(workers);
    engine.m_blend.setWorkerCount(workers);
    rec.engine = &engine;
    engine.seedGenerator(5);
    engine.startProcess();
    Result r;
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / fps));
    auto due = Clock::now();
    for (size_t i = 0; i < path.positions.size(); ++i) {
        if (!engine.running()) {
            break;
        }
        const cv::Mat frame = path.source ? path.source(int(i)) : render(f, path.positions[i]);
        // On a machine too busy for the registration to keep up, the camera waits while
        // kBacklog frames wait, instead of the queue skipping frames that the registration may
        // not bridge; paced by the registration, until it has taken up every frame before (it
        // scores the queued frames before it pops them, so this one is then the only frame it
        // finds). Not during a growth, so that a growth holding the worker still shows as frames
        // dropped.
        const size_t backlog = pace == Pace::Taken ? 1 : kBacklog;
        const auto deadline = Clock::now() + kTurnDeadline;
        bool waited = false;
        while (engine.running() && engine.queuedFrames() >= backlog && !rec.growing()
               && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            waited = true;
        }
        if (pace == Pace::Taken && !rec.growing()) {
            due = Clock::now();
        } else if (waited) {
            due = std::max(due, Clock::now());
        }
        std::this_thread::sleep_until(due);
        due += interval;
        engine.pushBack(frame.data, f.width, f.height, 0, int(frame.step[0]));
        ++r.pushed;
    }
    // Every frame the queue did not drop is reported, the sharpest of each burst in its stead.
    bool settled = false;
    for (int waited = 0; waited < 60000 && !settled; waited += 20) {
        settled = engine.queuedFrames() == 0 || !engine.running();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    engine.stopProcess();
    r.finished = settled && engine.m_blend.waitForQueueDrained(60000);
    rec.take(r);
    r.dropped = int(engine.droppedFrames());
    r.peakMB = double(engine.m_blend.peakAllocatedBytes()) / (1 << 20);

    int x = 0, y = 0, w = 0, h = 0;
    engine.getCropParams(x, y, w, h);
    const cv::Rect crop = cv::Rect(x, y, w, h)
        & cv::Rect(0, 0, engine.m_blend.m_canvasWidth, engine.m_blend.m_canvasHeight);
    if (crop.area() > 0) {
        engine.m_blend.copyCanvas(crop, &r.mosaic, &r.mask);
    }
    // The first frame lies at the canvas origin plus the shift of every growth.
    int ox = 0;
    int oy = 0;
    engine.m_blend.offsetFromView(ox, oy);
    r.firstInCrop = cv::Point(-ox, -oy) - crop.tl();
    r.specimenOfCrop = path.positions.front() - r.firstInCrop;
    for (const cv::Point &at : path.positions) {
        r.truthInCrop.emplace_back(at - r.specimenOfCrop, f);
    }
    return r;
}

} // namespace pacedrun
