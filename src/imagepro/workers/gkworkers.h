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
// the engines' results depend on neither count. The engines never set OpenCV's count, which is
// the whole process's (the GUI's and the other engine's too): a program that measures on one
// thread sets cv::setNumThreads(1) itself, as the benchmarks do.
//
// Threads: setCount and count from any thread at any time; a new count is taken up by the next
// run that starts. A run on a pool that is running already (from a band of its own, or from
// another thread: a reader of the mosaic beside its blending worker) runs its bands on its
// caller's thread, one after another, which gives the same result; so does a count of one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Cores the process may run on (its affinity mask; the cores online where it cannot be read).
int gkAllowedCores();
// Those less the ones left to the camera's and the GUI's threads; at least 1.
int gkDefaultWorkerCount();

class CGkWorkers
{
public:
    // count 0 or less: gkDefaultWorkerCount().
    explicit CGkWorkers(int count = 0);
    ~CGkWorkers();

    CGkWorkers(const CGkWorkers &) = delete;
    CGkWorkers &operator=(const CGkWorkers &) = delete;

    // 0 or less: the default. Helpers beyond the new count end at the next run.
    void setCount(int count);
    int count() const { return m_count.load(); }

    // body(band) for every band 0 … bands - 1, each exactly once, in no set order; returns when
    // every band has run. Once all have ended, the exception of the lowest band that threw is
    // rethrown here, as on one thread (the other bands still run). A failure to make a helper
    // thread is thrown before any band has run (std::system_error).
    void run(int bands, const std::function<void(int)> &body);
    // rows split into at most count() bands of consecutive rows, none under minRows (one band for
    // fewer rows than that); body(first, end) for each. For work whose every row comes out the
    // same in any split.
    void forRows(int rows, int minRows, const std::function<void(int, int)> &body);
    // rows split into bands of about bandRows rows each, the split fixed by the rows alone (never
    // by the count), so that values gathered per band and added up in band order come out the
    // same on any count; body(first, end) for each.
    void forRowBands(int rows, int bandRows, const std::function<void(int, int)> &body);

    // As run and forRowBands, for parts that may be used without a pool (workers null): then
    // on the caller's thread, one band after another.
    static void run(CGkWorkers *workers, int bands, const std::function<void(int)> &body);
    static void forRowBands(CGkWorkers *workers,
                            int rows,
                            int bandRows,
                            const std::function<void(int, int)> &body);

private:
    void helperLoop(size_t index);
    void work();
    void stopHelpers();
    void runHere(int bands, const std::function<void(int)> &body);

    std::atomic<int> m_count { 1 };
    // Held by the run in progress; one that finds it taken runs on its caller's thread.
    std::mutex m_running;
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
    int m_failedBand = 0;
};
