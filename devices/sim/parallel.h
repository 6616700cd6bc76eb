// Work spread over a few threads of the simulation's own, for the tables and the specimen it makes
// once.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace sim {

// Runs work(i) for every i in [0, count) on this thread and up to seven more, each taking the next
// index as it finishes one: a worker the system holds back under load delays no fixed share. The
// threads started share this thread's priority.
inline void parallelFor(int count, const std::function<void(int)> &work)
{
    const unsigned workers = std::max(
        1u, std::min({ 8u, std::thread::hardware_concurrency(), static_cast<unsigned>(count) }));
    std::atomic<int> next { 0 };
    const auto run = [&] {
        for (int i = next++; i < count; i = next++) {
            work(i);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) {
        threads.emplace_back(run);
    }
    run();
    for (std::thread &t : threads) {
        t.join();
    }
}

} // namespace sim
