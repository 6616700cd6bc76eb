// A simulated camera's stream thread and its pace, the same for both camera libraries: starting
// and ending the thread (from its own callback too), a frame a step in step mode or on the
// stream's own clock otherwise, what wakes the thread, whether the stream has settled, and the
// device error raised for it. The device's mutex guards all of it: the ...Locked calls are made
// with it held, the others take it.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace sim {

class StreamGate
{
public:
    using Clock = std::chrono::steady_clock;

    explicit StreamGate(std::mutex &mutex)
        : m_mutex(mutex)
    { }
    StreamGate(const StreamGate &) = delete;
    StreamGate &operator=(const StreamGate &) = delete;

    // A new stream, with no steps banked, no error pending and not settled, on a thread of its own
    // that runs run.
    void startLocked(std::function<void()> run)
    {
        if (m_thread.joinable()) {
            m_thread.detach(); // stopped from its own callback, still finishing
        }
        m_streaming = true;
        m_stopRequested = false;
        m_settled = false;
        m_errorPending = false;
        m_stepTokens = 0;
        m_thread = std::thread(std::move(run));
    }
    // Asks the stream thread to end and waits until it has, the lock given up meanwhile and held
    // again on return; called from the thread itself (a callback that stops its own stream), the
    // thread ends when the callback returns.
    void endLocked(std::unique_lock<std::mutex> &lock)
    {
        m_streaming = false;
        m_stopRequested = true;
        wakeLocked();
        if (!m_thread.joinable()) {
            return;
        }
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
            return;
        }
        std::thread thread = std::move(m_thread);
        lock.unlock();
        thread.join();
        lock.lock();
    }
    bool streamingLocked() const { return m_streaming; }
    // The stream thread ends as soon as it sees this.
    bool stopRequestedLocked() const { return m_stopRequested; }

    // The error event is raised once by the stream thread, which then halts.
    void raiseError()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_streaming) {
            m_errorPending = true;
            wakeLocked();
        }
    }
    // Lets a stream in step mode make that many more frames.
    void step(int frames)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_streaming && frames > 0) {
            m_stepTokens += frames;
            wakeLocked();
        }
    }
    void wake()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wakeLocked();
    }
    // Lets the stream look again at what it may do.
    void wakeLocked()
    {
        m_settled = false;
        m_cv.notify_all();
    }
    // True when nothing streams, or the stream waits for something new; a stream on its own clock
    // never settles.
    bool settled() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_streaming || m_settled;
    }

    // The error raised for the stream, taken once.
    bool takeErrorLocked()
    {
        const bool raised = m_errorPending;
        m_errorPending = false;
        return raised;
    }

    // True when the stream wants a frame and one is due: a step banked in step mode, which it
    // takes, or the frame's time come on the stream's clock. Otherwise it waits, at most idleWait,
    // for a wake-up or the frame's time and says false; until something wakes it, nothing more
    // comes of a stream that wants no frame or waits for a step, so that one has settled.
    bool frameDueLocked(std::unique_lock<std::mutex> &lock,
                        bool wanted,
                        bool stepMode,
                        Clock::time_point now,
                        Clock::time_point nextFrame,
                        Clock::duration idleWait)
    {
        const bool due = wanted && (stepMode ? m_stepTokens > 0 : now >= nextFrame);
        if (!due) {
            m_settled = !wanted || stepMode;
            if (!wanted || stepMode) {
                m_cv.wait_for(lock, idleWait);
            } else {
                m_cv.wait_until(lock, std::min(nextFrame, now + idleWait));
            }
            return false;
        }
        m_settled = false;
        if (stepMode) {
            --m_stepTokens;
        }
        return true;
    }
    // A step's frame thrown away before it was sent is made again.
    void returnStepLocked() { ++m_stepTokens; }

private:
    std::mutex &m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    bool m_streaming = false;
    bool m_stopRequested = false;
    bool m_errorPending = false;
    int m_stepTokens = 0;
    bool m_settled = false; // cleared by everything that wakes the stream (wakeLocked)
};

} // namespace sim
