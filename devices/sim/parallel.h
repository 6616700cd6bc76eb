// Work spread over a few threads of the simulation's own, for the tables and the specimen it makes
// once, and the waits between them.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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

// Waits until done() holds, for a thread that runs behind the host: without taking a lock that a
// frame's thread may need (the system may keep such a thread from running for long while it holds
// one). Checked every millisecond.
template<typename Done>
void pollUntil(Done done)
{
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits until done() holds. Those who make what is waited for store it and wake the waiters
// without the mutex (they may run behind the host); a wake-up lost between the check and the wait
// costs a millisecond.
template<typename Done>
void waitWoken(std::mutex &mutex, std::condition_variable &changed, Done done)
{
    if (done()) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    while (!done()) {
        changed.wait_for(lock, std::chrono::milliseconds(1));
    }
}

} // namespace sim
