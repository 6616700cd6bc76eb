// The threads an image engine spreads one frame's work over: how many (the cores the process may
// run on, less room for the camera's and the GUI's threads, or a number the owner sets) and a
// small pool of them that runs numbered bands of work and returns when all are done.
//
// Why a pool of the engine's own rather than OpenCV's parallel_for_: OpenCV's pool is one for the
// process (cv::setNumThreads sets it for everyone), so one engine could not run on one thread
// while another runs on four, and OpenCV runs a parallel_for_ that starts while another is
// running on the caller's thread alone, which would serialise two engines working at once.
//
// OpenCV's own calls inside the engines (cvtColor, pyrDown, resize split their rows over
// OpenCV's threads; the filters do not) compute every row the same whichever thread makes it, so
// the engines' results depend on neither count. For a measurement on one thread, set
// cv::setNumThreads(1) as well.
//
// Threads: run is called from one thread at a time (the engine's worker); the bands run on that
// thread and on count() - 1 helpers made at the first run that needs them. setCount must not be
// called during a run.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Cores the process may run on (its affinity mask), less those left to the camera's and the GUI's
// threads; at least 1.
int gkDefaultWorkerCount();

class CGkWorkers
{
public:
    // count 0 or less: gkDefaultWorkerCount().
    explicit CGkWorkers(int count = 0);
    ~CGkWorkers();

    CGkWorkers(const CGkWorkers &) = delete;
    CGkWorkers &operator=(const CGkWorkers &) = delete;

    // 0 or less: the default. Helpers beyond the new count end at once.
    void setCount(int count);
    int count() const { return m_count; }

    // body(band) for every band 0 … bands - 1, each exactly once, in no set order; returns when
    // every band has run. The first exception a band throws is rethrown here once all have ended
    // (the other bands still run). A failure to make a helper thread is thrown before any band
    // has run (std::system_error).
    void run(int bands, const std::function<void(int)> &body);
    // rows split into at most count() bands of consecutive rows, none under minRows (one band for
    // fewer rows than that); body(first, end) for each.
    void forRows(int rows, int minRows, const std::function<void(int, int)> &body);

private:
    void helperLoop(size_t index);
    void work();
    void stopHelpers();

    int m_count = 1;
    std::vector<std::thread> m_helpers;
    std::mutex m_lock;
    std::condition_variable m_start, m_done;
    // The run in progress: its body, bands, the next band to take and how many have ended.
    const std::function<void(int)> *m_body = nullptr;
    int m_bands = 0;
    int m_next = 0;
    int m_finished = 0;
    int m_busy = 0; // helpers inside work()
    unsigned m_generation = 0; // counts runs, so that a helper takes part in each once
    bool m_stopping = false;
    std::exception_ptr m_failure;
};
