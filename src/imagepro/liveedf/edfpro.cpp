// The fusion engine: queue, worker loop, one fusion cycle and the callbacks.
#include "edfpro.h"

#include <chrono>
#include <cstring>
#include <new>

namespace {

constexpr size_t kMaxQueued = 3;
// Queue, the frame in work and one spare: enough that a steady stream allocates nothing.
constexpr size_t kMaxFreeBuffers = 2;
constexpr auto kIdleWait = std::chrono::milliseconds(20);

} // namespace

CEdfPro::CEdfPro(eImageproEdfMethod method,
                 ImageproEdfCallback onResult,
                 ImageproEdfEventCallback onEvent,
                 void *user)
    : m_onResult(onResult)
    , m_onEvent(onEvent)
    , m_user(user)
    , m_process(method)
{
    // Handing a buffer back after a cycle runs outside the worker's error guard: it must not
    // allocate.
    m_freeBuffers.reserve(kMaxFreeBuffers);
    m_process.setWorkers(&m_workers);
    m_prePcs.setWorkers(&m_workers);
}

CEdfPro::~CEdfPro()
{
    stopProcess();
}

void CEdfPro::startProcess()
{
    if (m_started) {
        return;
    }
    m_running = true;
    try {
        m_worker = std::thread(&CEdfPro::sthreadProcess, this);
    } catch (...) {
        m_running = false;
        throw;
    }
    m_started = true;
}

void CEdfPro::stopProcess()
{
    {
        // Under the lock, so that the worker cannot miss the wake-up between its check and wait.
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = false;
    }
    m_wake.notify_all();
    if (!m_worker.joinable() || std::this_thread::get_id() == m_worker.get_id()) {
        return;
    }
    m_worker.join();
}

cv::Mat CEdfPro::takeBuffer(int width, int height)
{
    std::lock_guard<std::mutex> lock(m_lock);
    while (!m_freeBuffers.empty()) {
        cv::Mat buffer = std::move(m_freeBuffers.back());
        m_freeBuffers.pop_back();
        if (buffer.rows == height && buffer.cols == width) {
            return buffer;
        }
    }
    return cv::Mat();
}

void CEdfPro::recycle(cv::Mat &frame)
{
    // Only a buffer that nothing else refers to may be written by the next push.
    if (frame.empty() || !frame.u || frame.u->refcount != 1 || !frame.isContinuous()) {
        frame.release();
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_freeBuffers.size() < kMaxFreeBuffers) {
        m_freeBuffers.push_back(std::move(frame));
    }
    frame.release();
}

void CEdfPro::pushBack(void *data, int width, int height, int, int stride)
{
    if (!m_running || !data || width <= 0 || height <= 0) {
        return;
    }
    const size_t row = size_t(width) * 3;
    const size_t step
        = stride == 0 ? ((size_t(width) * 24 + 31) / 32) * 4 : (stride < 0 ? 0 : size_t(stride));
    if (step < row) {
        return;
    }
    cv::Mat copy = takeBuffer(width, height);
    cv::Mat(height, width, CV_8UC3, data, step).copyTo(copy);

    cv::Mat dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_queue.size() >= kMaxQueued) {
            dropped = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_queue.push_back(std::move(copy));
    }
    m_wake.notify_one();
    recycle(dropped);
}

void CEdfPro::readData(void *dst, int dstStride)
{
    if (!dst) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_result.empty() || dstStride < 0 || size_t(dstStride) < size_t(m_result.cols) * 3) {
        return;
    }
    const size_t row = size_t(m_result.cols) * 3;
    for (int i = 0; i < m_result.rows; ++i) {
        std::memcpy(
            static_cast<uchar *>(dst) + size_t(i) * size_t(dstStride), m_result.ptr(i), row);
    }
}

void CEdfPro::processBuffer(cv::Mat &frame)
{
    runCycle(frame);
}

void CEdfPro::sthreadProcess(void *engine)
{
    static_cast<CEdfPro *>(engine)->threadProcess();
}

void CEdfPro::threadProcess()
{
    while (m_running) {
        cv::Mat frame;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_queue.empty()) {
                m_wake.wait_for(lock, kIdleWait, [this] { return !m_queue.empty() || !m_running; });
            }
            if (!m_running) {
                break;
            }
            if (!m_queue.empty()) {
                frame = std::move(m_queue.front());
                m_queue.pop_front();
                ++m_framesTaken;
            }
        }
        if (frame.empty()) {
            continue;
        }
        // The whole cycle is guarded: an exception must end the run with an event, never escape
        // the thread.
        try {
            if (m_cycleHook) {
                m_cycleHook(frame);
            }
            runCycle(frame);
        } catch (const cv::Exception &e) {
            m_running = false;
            // Told by the frame, not by the code: the library raises unmatched sizes for faults
            // of its own too, and only the run-size check fails with a frame of another size.
            const bool resized = !m_runSize.empty() && frame.size() != m_runSize;
            doEventCallBack(resized                             ? EDF_EVENT_SIZE
                                : e.code == cv::Error::StsNoMem ? EDF_EVENT_NOMEM
                                                                : EDF_EVENT_ERROR);
        } catch (const std::bad_alloc &) {
            m_running = false;
            doEventCallBack(EDF_EVENT_NOMEM);
        } catch (...) {
            m_running = false;
            doEventCallBack(EDF_EVENT_ERROR);
        }
        recycle(frame);
    }
}

void CEdfPro::runCycle(cv::Mat &frame)
{
    if (frame.empty()) {
        return;
    }
    const int workers = m_wantedWorkers.load();
    if ((workers > 0 ? workers : gkDefaultWorkerCount()) != m_workers.count()) {
        m_workers.setCount(workers);
    }
    if (frame.type() != CV_8UC3) {
        CV_Error(cv::Error::StsUnsupportedFormat, "frames have 8-bit pixels of three channels");
    }
    // Checked before any step reads two pictures with one size: a run keeps its first size.
    if (m_runSize.empty()) {
        m_runSize = frame.size();
    } else if (frame.size() != m_runSize) {
        CV_Error(cv::Error::StsUnmatchedSizes, "the frame size changed during the run");
    }
    if (m_prePcs.checkAndStack(frame)) {
        // The fuser tells detail from noise by the noise the settle check measured.
        m_process.fuser().setNoise(m_prePcs.releasedNoise());
        doEdfCallBack(frame);
    }
}

void CEdfPro::doEdfCallBack(cv::Mat &frame)
{
    if (frame.empty()) {
        return;
    }
    // Only this thread replaces the result, so reading it here needs no lock; the swap does.
    cv::Mat next = m_spareResult;
    if (!m_result.empty()) {
        m_process.alignAndBalance(frame, m_result);
        if (!m_process.doFuse(frame, next)) {
            next = cv::Mat(); // a method without a fuser: the result is empty
        }
    } else {
        m_process.initProcessor(frame);
        frame.copyTo(next); // a copy: the frame's buffer goes back to the queue
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_spareResult = m_result;
        m_result = next;
    }
    if (m_onResult) {
        m_onResult(m_user,
                   0,
                   m_result.empty() ? nullptr : m_result.data,
                   int(m_result.step[0]),
                   m_result.cols,
                   m_result.rows,
                   m_result.type() & 0xfff);
    }
}

void CEdfPro::doEventCallBack(eImageproEdfEvent event)
{
    if (m_onEvent) {
        m_onEvent(m_user, event);
    }
}
