/*
 * Swaps bytes 0 and 2 of packed 3-byte pixels in place. The entry point rejects empty input, then
 * picks a path by compile-time architecture and a processor check at run time. The vector path
 * handles blocks of 16 pixels and hands the remainder to the scalar loop, which also serves as the
 * fallback.
 */
#include "bgrswap.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define GK_BGRSWAP_SSSE3 1
#endif

namespace {

void swapScalar(unsigned char *p, int pixels)
{
    for (int i = 0; i < pixels; ++i, p += 3) {
        const unsigned char first = p[0];
        p[0] = p[2];
        p[2] = first;
    }
}

#ifdef GK_BGRSWAP_SSSE3

// The byte masks that gather output block `out` of 16 bytes from input block `in` of a run of
// 48 bytes (16 pixels); a lane whose source lies in another block gets 0x80 (zero).
struct Masks
{
    // The aligned load of these masks faults without 16-byte alignment.
    alignas(16) signed char m[3][3][16];

    Masks()
    {
        for (int out = 0; out < 3; ++out) {
            for (int in = 0; in < 3; ++in) {
                for (int lane = 0; lane < 16; ++lane) {
                    const int k = 16 * out + lane;
                    // Mirrors k within its pixel: output byte 15 comes from byte 17, which is lane
                    // 1 of input block 1.
                    const int j = 3 * (k / 3) + 2 - k % 3;
                    m[out][in][lane] = static_cast<signed char>(j / 16 == in ? j % 16 : 0x80);
                }
            }
        }
    }
};

// Call only after hasSsse3() returns true; the attribute enables these instructions for this
// function alone.
__attribute__((target("ssse3"))) void swapSsse3(unsigned char *p, int pixels)
{
    static const Masks masks;
    const auto mask = [](int out, int in) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(masks.m[out][in]));
    };
    // Pairs (0, 2) and (2, 0) are left out because no pixel spans those blocks.
    const __m128i a0 = mask(0, 0), b0 = mask(0, 1);
    const __m128i a1 = mask(1, 0), b1 = mask(1, 1), c1 = mask(1, 2);
    const __m128i b2 = mask(2, 1), c2 = mask(2, 2);
    int i = 0;
    for (; i + 16 <= pixels; i += 16, p += 48) {
        // All three blocks are loaded before any store, since pixels straddle block borders and
        // the stores overwrite the input.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
        const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, b0));
        const __m128i o1
            = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a1), _mm_shuffle_epi8(b, b1)),
                           _mm_shuffle_epi8(c, c1));
        const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(b, b2), _mm_shuffle_epi8(c, c2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), o0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16), o1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 32), o2);
    }
    // With 35 pixels, two rounds leave i at 32 and 3 pixels here.
    swapScalar(p, pixels - i);
}

bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

#endif

} // namespace

void swapFirstAndThird(unsigned char *data, int pixels)
{
    if (!data || pixels < 1) {
        return;
    }
#ifdef GK_BGRSWAP_SSSE3
    if (hasSsse3()) {
        swapSsse3(data, pixels);
        return;
    }
#endif
    swapScalar(data, pixels);
}
