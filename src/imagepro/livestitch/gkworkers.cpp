#include "gkworkers.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

namespace {

// The camera's delivery and the GUI keep a core each.
constexpr int kReservedCores = 2;

std::atomic<int> g_count { 0 }; // 0: not set, follow the cores
std::mutex g_applyMutex;
int g_applied = 0; // the count OpenCV was last given (guarded by g_applyMutex)

int coresAllowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) {
        return std::max(cv::getNumberOfCPUs(), 1);
    }
    return std::max(CPU_COUNT(&set), 1);
}

// OpenCV's pool is global: it is sized again only when the count changed.
void apply(int n)
{
    std::lock_guard<std::mutex> lock(g_applyMutex);
    if (g_applied != n) {
        cv::setNumThreads(n);
        g_applied = n;
    }
}

// OpenCV's own setting of its pool, when the environment gives one (a build under the thread
// sanitizer pins it to one, as that pool is not built with the sanitizer); 0 when it gives none.
int pinnedByEnvironment()
{
    const char *text = std::getenv("OPENCV_FOR_THREADS_NUM");
    if (!text) {
        return 0;
    }
    char *end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end != text && n > 0 && n <= 1024 ? int(n) : 0;
}

} // namespace

int GkWorkers::available()
{
    return std::max(coresAllowed() - kReservedCores, 1);
}

int GkWorkers::count()
{
    const int set = g_count.load();
    static const int pinned = pinnedByEnvironment();
    const int n = set > 0 ? set : pinned > 0 ? pinned : available();
    apply(n);
    return n;
}

void GkWorkers::setCount(int n)
{
    g_count = std::max(n, 0);
    count();
}

void GkWorkers::run(int bands, const std::function<void(int band)> &body)
{
    if (bands <= 0) {
        return;
    }
    if (bands == 1 || count() == 1) {
        for (int band = 0; band < bands; ++band) {
            body(band);
        }
        return;
    }
    // Each band keeps its own exception and the first band's reaches the caller, as on one
    // thread, whichever band raised first and whatever OpenCV's pool does with one: the workers
    // tell out of memory from other failures by its code.
    std::vector<std::exception_ptr> errors(static_cast<size_t>(bands));
    cv::parallel_for_(
        cv::Range(0, bands),
        [&body, &errors](const cv::Range &range) {
            for (int band = range.start; band < range.end; ++band) {
                try {
                    body(band);
                } catch (...) {
                    errors[size_t(band)] = std::current_exception();
                }
            }
        },
        double(bands));
    for (const std::exception_ptr &error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}

void GkWorkers::runRows(int rows, int bandRows, const std::function<void(int first, int end)> &body)
{
    if (rows <= 0) {
        return;
    }
    const int bands = std::max((rows + std::max(bandRows, 1) - 1) / std::max(bandRows, 1), 1);
    run(bands, [&](int band) {
        const int first = int(std::int64_t(rows) * band / bands);
        const int end = int(std::int64_t(rows) * (band + 1) / bands);
        if (end > first) {
            body(first, end);
        }
    });
}
