// What the registration engine tests share: pairs of frames at known shifts cut from one textured
// picture (sub-pixel shifts exact by area averaging a finer rendering), and a recorder of the
// engine's reports and events in the order they came, which can hold the worker inside a report.
#pragma once

#include "blendkit.h"
#include "gkprocessor.h"
#include "stitchreport.h"

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace regkit {

// A frame of size cut from picture with its top-left corner at (x, y), whole pixels.
inline cv::Mat cut(const cv::Mat &picture, int x, int y, cv::Size size)
{
    return picture(cv::Rect(x, y, size.width, size.height)).clone();
}

// A reference and a current frame, current(u, v) = reference(u + dx, v + dy), with dx and dy in
// quarter pixels: both are area averages of 4 x 4 blocks of one picture rendered 4 times finer.
struct Pair
{
    cv::Mat reference;
    cv::Mat current;
};
inline Pair finePair(cv::Size size, double dx, double dy, int seed)
{
    constexpr int k = 4;
    const int mx = int(std::ceil(std::abs(dx))) + 2;
    const int my = int(std::ceil(std::abs(dy))) + 2;
    const cv::Mat fine
        = blendkit::texture(cv::Size((size.width + 2 * mx) * k, (size.height + 2 * my) * k), seed);
    const auto at = [&](double x, double y) {
        const cv::Rect r(
            int(std::lround(x * k)), int(std::lround(y * k)), size.width * k, size.height * k);
        cv::Mat out;
        cv::resize(fine(r), out, size, 0, 0, cv::INTER_AREA);
        return out;
    };
    return Pair { at(mx, my), at(mx + dx, my + dy) };
}

// The engine's gray input: RGB to gray, 32-bit float.
inline cv::Mat gray32(const cv::Mat &rgb)
{
    cv::Mat g;
    cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
    g.convertTo(g, CV_32F);
    return g;
}

struct Report
{
    int quality = 0;
    int x = 0;
    int y = 0;
    float focus = 0;
    bool newBlend = false;
    bool expanded = false;
    int mosaicWidth = 0;
    int mosaicHeight = 0;
};

// One entry per report (event = -1) or event, in arrival order.
struct Entry
{
    int event = -1;
    Report report;
};

class Recorder
{
public:
    static const ImageproStitchCallback onReport; // through stitchReportTrampoline
    void takeReport(const GkStitchReport &report)
    {
        Report r;
        r.quality = report.quality;
        r.x = report.frameX;
        r.y = report.frameY;
        r.focus = report.focus;
        r.newBlend = report.newBlend;
        r.expanded = report.expanded;
        r.mosaicWidth = report.mosaicWidth;
        r.mosaicHeight = report.mosaicHeight;
        add(Entry { -1, r });
    }
    static void onEvent(void *user, eImageproStitchEvent event)
    {
        static_cast<Recorder *>(user)->add(Entry { int(event), Report() });
    }

    // While held, the worker waits inside its next report, so that pushed frames stay queued.
    void hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = false;
        m_cv.notify_all();
    }
    bool waitUntilHeld(int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_held; });
    }
    // Waits until pred holds over the entries so far.
    bool waitFor(const std::function<bool(const std::vector<Entry> &)> &pred, int timeoutMs = 30000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(
            lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_entries); });
    }
    bool waitForEvent(int event, int timeoutMs = 30000)
    {
        return waitFor([event](const std::vector<Entry> &all) { return countIn(all, event) > 0; },
                       timeoutMs);
    }
    bool waitForReports(size_t n, int timeoutMs = 30000)
    {
        return waitFor([n](const std::vector<Entry> &all) { return reportsIn(all).size() >= n; },
                       timeoutMs);
    }
    std::vector<Entry> entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    std::vector<Report> reports() const { return reportsIn(entries()); }
    // The events in order, without the blending engine's forwarded ones unless asked for.
    std::vector<int> events() const
    {
        std::vector<int> out;
        for (const Entry &e : entries()) {
            if (e.event >= 0) {
                out.push_back(e.event);
            }
        }
        return out;
    }
    int count(int event) const { return countIn(entries(), event); }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }
    // Called for every report on the worker, outside the recorder's lock; may throw.
    std::function<void()> onEachReport;

    static std::vector<Report> reportsIn(const std::vector<Entry> &all)
    {
        std::vector<Report> out;
        for (const Entry &e : all) {
            if (e.event < 0) {
                out.push_back(e.report);
            }
        }
        return out;
    }
    static int countIn(const std::vector<Entry> &all, int event)
    {
        int n = 0;
        for (const Entry &e : all) {
            n += e.event == event ? 1 : 0;
        }
        return n;
    }

private:
    void add(const Entry &entry)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
        m_cv.notify_all();
        if (entry.event < 0 && m_hold) {
            m_held = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return !m_hold; });
            m_held = false;
        }
        lock.unlock();
        if (entry.event < 0 && onEachReport) {
            onEachReport();
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Entry> m_entries;
    bool m_hold = false;
    bool m_held = false;
};

inline const ImageproStitchCallback Recorder::onReport
    = &stitchReportTrampoline<Recorder, &Recorder::takeReport>;

// A reference and a current frame (RGB) through a fresh engine with a canvas of three frames a
// side: the two reports and what the second registration measured.
struct PairRun
{
    std::vector<Report> reports;
    CGkProcessor::Trace trace;
};
inline PairRun registerPair(const cv::Mat &reference, const cv::Mat &current, unsigned seed)
{
    Recorder rec;
    CGkProcessor engine(reference.cols,
                        reference.rows,
                        3LL * reference.cols,
                        3LL * reference.rows,
                        Recorder::onReport,
                        &Recorder::onEvent,
                        &rec);
    engine.seedGenerator(seed);
    engine.processFrame(reference);
    engine.processFrame(current);
    PairRun out;
    out.trace = engine.lastTrace();
    out.reports = rec.reports();
    return out;
}

} // namespace regkit
