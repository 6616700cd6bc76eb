// Test helpers for the simulated USB cameras: an open camera reached through the function table,
// the events it reported, and frames made one at a time in step mode.
#pragma once

#include <QElapsedTimer>
#include <QtTest>

#include <functional>
#include <mutex>
#include <vector>

#include "geskcam_sim.h"
#include "gklibloader.h"

// Records the events of a stream callback, which arrive on a library thread.
class EventLog
{
public:
    void add(unsigned event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    int count(unsigned event) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (unsigned e : m_events) {
            n += e == event ? 1 : 0;
        }
        return n;
    }
    std::vector<unsigned> all() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    static void callback(unsigned event, void *ctx) { static_cast<EventLog *>(ctx)->add(event); }

private:
    mutable std::mutex m_mutex;
    std::vector<unsigned> m_events;
};

// Polls until the condition holds or the deadline passes.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(2);
    }
    return true;
}

// Waits until the library has delivered all it may deliver now (SimUsb_Settled): after it, a
// count of events is final until the test lets something more happen.
inline bool settled(int timeoutMs = 60000)
{
    return waitFor([] { return SimUsb_Settled() != 0; }, timeoutMs);
}

inline size_t strideOf(int width)
{
    return static_cast<size_t>(((width * 24 + 31) / 32) * 4);
}

class SimCamera
{
public:
    ~SimCamera() { close(); }

    // Opens the first attached device of a model; nothing is streamed yet.
    bool open(int model)
    {
        GeskcamDevice devices[GESKCAM_MAX];
        const unsigned n = g_lib->Geskcam_Enum(devices);
        for (unsigned i = 0; i < n; ++i) {
            if (devices[i].model == SimUsb_Model(model)) {
                m_device = devices[i];
                m_handle = g_lib->Geskcam_Open(devices[i].id);
                return m_handle != nullptr;
            }
        }
        return false;
    }

    bool start()
    {
        return g_lib->Geskcam_StartPullModeWithCallback(m_handle, &EventLog::callback, &m_events)
            == 0;
    }

    void close()
    {
        if (m_handle) {
            g_lib->Geskcam_Close(m_handle);
            m_handle = nullptr;
        }
    }

    HGeskcam handle() const { return m_handle; }
    const GeskcamDevice &device() const { return m_device; }
    EventLog &events() { return m_events; }

    QSize size() const
    {
        int w = 0, h = 0;
        g_lib->Geskcam_get_Size(m_handle, &w, &h);
        return QSize(w, h);
    }

    // In step mode: lets the stream make one frame, waits for its event and pulls it.
    bool nextFrame(std::vector<uint8_t> &frame)
    {
        const int before = m_events.count(GESKCAM_EVENT_IMAGE);
        SimUsb_Step(1);
        if (!waitFor([&] { return m_events.count(GESKCAM_EVENT_IMAGE) > before; })) {
            return false;
        }
        const QSize s = size();
        frame.assign(strideOf(s.width()) * static_cast<size_t>(s.height()), 0);
        unsigned w = 0, h = 0;
        return g_lib->Geskcam_PullImage(m_handle, frame.data(), 24, &w, &h) == 0
            && int(w) == s.width() && int(h) == s.height();
    }

private:
    HGeskcam m_handle = nullptr;
    GeskcamDevice m_device = {};
    EventLog m_events;
};

// Mean of one channel (0 red, 1 green, 2 blue) of a frame, or of all three with channel -1.
inline double meanOf(const std::vector<uint8_t> &frame, QSize size, int channel = -1)
{
    const size_t stride = strideOf(size.width());
    double sum = 0;
    long long n = 0;
    for (int y = 0; y < size.height(); ++y) {
        const uint8_t *row = frame.data() + stride * static_cast<size_t>(y);
        for (int x = 0; x < size.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                if (channel < 0 || channel == c) {
                    sum += row[3 * x + c];
                    ++n;
                }
            }
        }
    }
    return n ? sum / n : 0.0;
}

// Mean absolute difference of horizontal neighbours: high for a sharp picture.
inline double sharpnessOf(const std::vector<uint8_t> &frame, QSize size)
{
    const size_t stride = strideOf(size.width());
    double sum = 0;
    long long n = 0;
    for (int y = 0; y < size.height(); y += 2) {
        const uint8_t *row = frame.data() + stride * static_cast<size_t>(y);
        for (int x = 3; x < size.width() * 3; ++x) {
            sum += std::abs(int(row[x]) - int(row[x - 3]));
            ++n;
        }
    }
    return n ? sum / n : 0.0;
}
