// Small helpers both simulated libraries use.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace sim {

// A 64-bit mixing function: a well spread hash of its argument, the source of every seeded value.
inline uint64_t mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Copies text into a fixed field of a record, cut to fit and always NUL-terminated.
inline void copyText(char *dst, size_t size, const std::string &src)
{
    if (!dst || size == 0) {
        return;
    }
    const size_t n = src.size() < size - 1 ? src.size() : size - 1;
    std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, size - n);
}

} // namespace sim
