// The live depth-of-field fusion engine: frames of a focus sweep go in from the owner's thread; a
// worker waits for the picture to settle after each focus step, averages the steady frames,
// aligns and balances the average against the result so far and fuses it in, and reports every
// new result through a plain callback.
//
// Threads and lifetimes:
// - The owner calls the constructor, startProcess, pushBack, stopProcess, readData and the
//   destructor, all from one thread (in the application the GUI thread). pushBack never waits for
//   the worker beyond a short lock.
// - Both callbacks run on the engine's worker thread, never on the owner's. The result callback
//   follows every fused picture (the first frame of a run comes back at once, unchanged); its
//   data belong to the engine and stay valid and unchanged only until the callback returns. A
//   receiver that needs the picture later copies it before returning, or reads it later with
//   readData. The event callback is called at most once, as the worker stops after a failure.
// - stopProcess and the destructor must never be called from a callback: the destructor would
//   wait for the worker it runs on. stopProcess called from a callback only clears the running
//   flag; the worker then ends as the callback returns and the owner's destructor joins it.
// - processBuffer runs one worker cycle on the caller's thread; only for an engine that has not
//   been started (tests, benchmarks).
// - A cycle's work is spread over helper threads of the engine's own (setWorkerCount), which
//   only ever run bands of it; the callbacks and the cycle hook run on the worker itself.
#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "edftypes.h"
#include "gkprepcs.h"
#include "gkprocess.h"
#include "gkworkers.h"

class CEdfPro
{
public:
    // onResult may be null (results are then only read with readData); onEvent may be null.
    CEdfPro(eImageproEdfMethod method,
            ImageproEdfCallback onResult,
            ImageproEdfEventCallback onEvent,
            void *user);
    virtual ~CEdfPro();

    CEdfPro(const CEdfPro &) = delete;
    CEdfPro &operator=(const CEdfPro &) = delete;

    // Starts the worker; once per engine, later calls do nothing. A failure to create the thread
    // is thrown to the caller (std::system_error).
    void startProcess();
    // While running: copies one frame of 24-bit pixels, red first (stride 0: rows padded to 4
    // bytes), into the queue, dropping the oldest when 3 wait. The fourth argument is not read.
    // Null data, a size of 0 or less, or a stride below width x 3 copies nothing. The caller's
    // buffer may be reused as soon as this returns.
    void pushBack(void *data, int width, int height, int, int stride);
    // Stops the worker and waits for it to end (except from a callback, see above). Queued
    // frames stay until the engine is destroyed.
    void stopProcess();
    // Copies the current result, width x 3 bytes a row, into dst + i x dstStride; copies nothing
    // while there is no result, for a null dst or for a stride below width x 3.
    void readData(void *dst, int dstStride);
    // One worker cycle for the given frame (8-bit, three channels) without the queue, errors
    // thrown to the caller; the frame's pixels may be overwritten (averaged, aligned).
    void processBuffer(cv::Mat &frame);

    // The threads one cycle's work is spread over (the worker and count - 1 helpers); 0 or less:
    // as many as the cores the process may run on allow (gkDefaultWorkerCount). Any thread, at
    // any time: the worker takes the new count before its next cycle. The results do not depend
    // on it.
    void setWorkerCount(int count) { m_wantedWorkers = count; }
    int workerCount() const
    {
        return m_wantedWorkers > 0 ? m_wantedWorkers.load() : gkDefaultWorkerCount();
    }

    // Frames the worker has taken from the queue so far.
    uint64_t framesTaken() const { return m_framesTaken.load(); }
    // For tests: called on the worker with every frame it takes, inside the worker's error guard,
    // before the frame is processed. Set before startProcess.
    void setCycleHook(std::function<void(const cv::Mat &)> hook) { m_cycleHook = std::move(hook); }

private:
    static void sthreadProcess(void *engine);
    void threadProcess();
    void runCycle(cv::Mat &frame);
    void doEdfCallBack(cv::Mat &frame);
    void doEventCallBack(eImageproEdfEvent event);
    cv::Mat takeBuffer(int width, int height);
    void recycle(cv::Mat &frame);

    std::mutex m_lock; // the queue, the buffers for it and the current result
    std::thread m_worker;
    std::deque<cv::Mat> m_queue;
    ImageproEdfCallback m_onResult = nullptr;
    ImageproEdfEventCallback m_onEvent = nullptr;
    void *m_user = nullptr;
    std::atomic<bool> m_running { false };
    cv::Mat m_result;
    CGkProcess m_process;
    CGkPrePcs m_prePcs;

    std::condition_variable m_wake; // a push or a stop ends the worker's idle wait early
    bool m_started = false;
    std::vector<cv::Mat> m_freeBuffers; // frame buffers handed back by the worker
    cv::Mat m_spareResult; // the buffer the next fusion writes into, swapped with the result
    cv::Size m_runSize; // the first frame's; every later frame must have it
    std::atomic<uint64_t> m_framesTaken { 0 };
    std::function<void(const cv::Mat &)> m_cycleHook;
    // Used by the cycle's thread only; the count asked for is taken over at each cycle's start.
    CGkWorkers m_workers;
    std::atomic<int> m_wantedWorkers { 0 };
};
