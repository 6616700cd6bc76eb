// The worker count and the band pool of the image engines.
#include "gkworkers.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

// The pool whose band this thread is running, if any: a run from inside a band stays on its
// thread instead of waiting for the helpers that are busy with the outer run.
thread_local const CGkWorkers *t_inBandOf = nullptr;

// The camera's delivery thread and the GUI thread each keep a core once there are enough.
int reservedCores(int cores)
{
    // One core gives 0, three give 1 and four give 2, so gkDefaultWorkerCount comes to 1, 2 and 2.
    return cores >= 4 ? 2 : (cores >= 2 ? 1 : 0);
}

} // namespace

int gkAllowedCores()
{
    int cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        cores = CPU_COUNT(&set);
    }
    // The mask read fails where the system has more CPUs than cpu_set_t can hold; sysconf may fail
    // too, giving -1, which ends as one core.
    if (cores <= 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        cores = online > 0 ? int(std::min<long>(online, 1024)) : 1;
    }
    return cores;
}

int gkDefaultWorkerCount()
{
    const int cores = gkAllowedCores();
    return std::max(1, cores - reservedCores(cores));
}

CGkWorkers::CGkWorkers(int count)
{
    setCount(count);
}

CGkWorkers::~CGkWorkers()
{
    stopHelpers();
}

void CGkWorkers::setCount(int count)
{
    // Only the number is stored; run starts or ends threads, since a run in progress may still be
    // using them.
    m_count = count > 0 ? count : gkDefaultWorkerCount();
}

void CGkWorkers::stopHelpers()
{
    {
        // Set under the lock, so that a helper between testing its condition and going to sleep
        // cannot miss the notification.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_start.notify_all();
    for (std::thread &t : m_helpers) {
        t.join();
    }
    m_helpers.clear();
    // Cleared only after the joins; a helper still waiting would otherwise go back to sleep and
    // its join would hang.
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = false;
}

void CGkWorkers::helperLoop(size_t index)
{
    // A helper made after earlier runs finds the generation already ahead and wakes at once; if
    // the new run is not yet published, m_bands is 0 and it goes back to waiting.
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_start.wait(lock, [&] { return m_stopping || m_generation != seen; });
        if (m_stopping) {
            return;
        }
        seen = m_generation;
        // Helpers beyond what this run can use stay asleep.
        if (index + 1 >= size_t(m_bands)) {
            continue;
        }
        // Raised before the lock is let go, so the caller in run cannot see no busy helper while
        // this one is about to enter work().
        ++m_busy;
        lock.unlock();
        work();
        lock.lock();
        --m_busy;
        m_done.notify_all();
    }
}

void CGkWorkers::work()
{
    for (;;) {
        int band = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_next >= m_bands) {
                return;
            }
            band = m_next++;
        }
        const CGkWorkers *outer = t_inBandOf;
        t_inBandOf = this;
        try {
            (*m_body)(band);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_lock);
            // Bands end in any order: if band 5 fails first and band 2 later, band 2's exception
            // replaces it.
            if (!m_failure || band < m_failedBand) {
                m_failure = std::current_exception();
                m_failedBand = band;
            }
        }
        t_inBandOf = outer;
        std::lock_guard<std::mutex> lock(m_lock);
        // Counted after a failure is stored, so a caller that sees all bands finished also sees
        // the exception.
        ++m_finished;
    }
}

void CGkWorkers::runHere(int bands, const std::function<void(int)> &body)
{
    const CGkWorkers *outer = t_inBandOf;
    t_inBandOf = this;
    std::exception_ptr failure;
    for (int band = 0; band < bands; ++band) {
        try {
            body(band);
        } catch (...) {
            // Bands go upwards here, so the first failure is the lowest band's.
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    t_inBandOf = outer;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void CGkWorkers::run(int bands, const std::function<void(int)> &body)
{
    if (bands <= 0) {
        return;
    }
    const int count = m_count.load();
    // The band test comes before try_lock, because trying a std::mutex the same thread already
    // holds is undefined.
    if (std::min(count, bands) <= 1 || t_inBandOf == this) {
        runHere(bands, body);
        return;
    }
    std::unique_lock<std::mutex> running(m_running, std::try_to_lock);
    if (!running.owns_lock()) {
        runHere(bands, body);
        return;
    }
    // The caller works too: a count of 4 needs 2 helpers for 3 bands and 3 helpers for 10.
    const size_t helpers = size_t(std::min(count, bands) - 1);
    // Measured against the count and not this run's bands, so a small run does not end threads
    // that a larger one will want.
    if (m_helpers.size() > size_t(count - 1)) {
        stopHelpers();
    }
    while (m_helpers.size() < helpers) {
        m_helpers.emplace_back(&CGkWorkers::helperLoop, this, m_helpers.size());
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_body = &body;
        m_bands = bands;
        m_next = 0;
        m_finished = 0;
        m_failure = nullptr;
        m_failedBand = 0;
        ++m_generation;
    }
    m_start.notify_all();
    work();
    std::exception_ptr failure;
    {
        // Every band ended and every helper out of work(), so that none reads m_body after this.
        std::unique_lock<std::mutex> lock(m_lock);
        m_done.wait(lock, [&] { return m_finished == m_bands && m_busy == 0; });
        m_body = nullptr;
        // A helper that wakes only now finds no bands and skips the run.
        m_bands = 0;
        failure = m_failure;
        m_failure = nullptr;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void CGkWorkers::forRows(int rows, int minRows, const std::function<void(int, int)> &body)
{
    if (rows <= 0) {
        return;
    }
    // With 100 rows, minRows 30 and a count of 8 this gives 3 bands: 0 to 33, 33 to 66 and 66 to
    // 100.
    const int bands = std::max(1, std::min(m_count.load(), rows / std::max(1, minRows)));
    run(bands, [&](int band) {
        body(int(int64_t(rows) * band / bands), int(int64_t(rows) * (band + 1) / bands));
    });
}

void CGkWorkers::run(CGkWorkers *workers, int bands, const std::function<void(int)> &body)
{
    static CGkWorkers alone(1);
    (workers ? workers : &alone)->run(bands, body);
}

void CGkWorkers::forRowBands(CGkWorkers *workers,
                             int rows,
                             int bandRows,
                             const std::function<void(int, int)> &body)
{
    static CGkWorkers alone(1);
    (workers ? workers : &alone)->forRowBands(rows, bandRows, body);
}

void CGkWorkers::forRowBands(int rows, int bandRows, const std::function<void(int, int)> &body)
{
    if (rows <= 0) {
        return;
    }
    const int step = std::max(1, bandRows);
    // Rounded up: 10 rows in bands of 4 make 3 bands, of 3, 3 and 4 rows.
    const int bands = std::max(1, (rows + step - 1) / step);
    run(bands, [&](int band) {
        const int first = int(int64_t(rows) * band / bands);
        const int end = int(int64_t(rows) * (band + 1) / bands);
        if (end > first) {
            body(first, end);
        }
    });
}
