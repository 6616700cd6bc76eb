// How much faster several threads copy frame-sized buffers at once than one thread does: the
// most a stage bound by the memory's speed can gain from that many workers on this machine.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

namespace benchcopy {

// Bytes a second that `threads` threads copy together, each its own buffer of `bytes`.
inline double copyRate(std::size_t bytes, int threads)
{
    constexpr int kRepeats = 8;
    const std::size_t n = std::size_t(threads);
    std::vector<std::vector<unsigned char>> from(n, std::vector<unsigned char>(bytes, 7));
    std::vector<std::vector<unsigned char>> to(n, std::vector<unsigned char>(bytes, 0));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> copiers;
    for (std::size_t i = 0; i < n; ++i) {
        copiers.emplace_back([&, i] {
            for (int k = 0; k < kRepeats; ++k) {
                std::memcpy(to[i].data(), from[i].data(), bytes);
                benchmark::ClobberMemory();
            }
        });
    }
    for (std::thread &t : copiers) {
        t.join();
    }
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds > 0 ? double(n) * kRepeats * double(bytes) / seconds : 0.0;
}

// The copy rate of `threads` threads over one thread's, for buffers of `bytes`.
inline double copyScaling(std::size_t bytes, int threads)
{
    const double one = copyRate(bytes, 1);
    return threads > 1 && one > 0 ? copyRate(bytes, threads) / one : 1.0;
}

} // namespace benchcopy
