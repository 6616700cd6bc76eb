/*
 * Converts two neighbouring RGB rows at a time into two luma rows and one row of each chroma
 * plane. On x86 processors with SSSE3, rowPairSsse3 handles blocks of sixteen pixels and hands the
 * remainder to rowPairFrom; elsewhere rowPairFrom does the whole row. Both paths must give the
 * same bytes, so a change to a coefficient, a rounding term or a shift has to be made in both.
 */
#include "rgbtoyuv.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SIM_YUV_SSSE3 1
#endif

namespace sim {

namespace {

// BT.709 at video range in eighths of a bit: 219 levels of luma from 16, 224 of chroma about 128.
// The chroma rows sum to zero, so that grey has no colour; luma's sum to 220, so that white reads
// 235.
inline uint8_t lumaOf(int r, int g, int b)
{
    return static_cast<uint8_t>(16 + ((47 * r + 157 * g + 16 * b + 128) >> 8));
}

// Pure blue gives (112 * 255 + 128) >> 8 = 112 and reads 240; pure yellow gives -28432 >> 8 = -112
// and reads 16. The shift must round down for negative sums, as the vector path's arithmetic shift
// does.
inline uint8_t blueDifferenceOf(int r, int g, int b)
{
    return static_cast<uint8_t>(128 + ((-26 * r - 86 * g + 112 * b + 128) >> 8));
}

inline uint8_t redDifferenceOf(int r, int g, int b)
{
    return static_cast<uint8_t>(128 + ((112 * r - 102 * g - 10 * b + 128) >> 8));
}

void rowPairFrom(const uint8_t *a,
                 const uint8_t *b,
                 int from,
                 int pairs,
                 uint8_t *yA,
                 uint8_t *yB,
                 uint8_t *cb,
                 uint8_t *cr)
{
    for (int x = from; x < pairs; ++x) {
        const uint8_t *p = a + 6 * x;
        const uint8_t *q = b + 6 * x;
        yA[2 * x] = lumaOf(p[0], p[1], p[2]);
        yA[2 * x + 1] = lumaOf(p[3], p[4], p[5]);
        yB[2 * x] = lumaOf(q[0], q[1], q[2]);
        yB[2 * x + 1] = lumaOf(q[3], q[4], q[5]);
        // Adding 2 before the shift rounds to nearest: 10, 11, 11 and 11 sum to 43, and 45 >> 2 is
        // 11.
        const int r = (p[0] + p[3] + q[0] + q[3] + 2) >> 2;
        const int g = (p[1] + p[4] + q[1] + q[4] + 2) >> 2;
        const int bl = (p[2] + p[5] + q[2] + q[5] + 2) >> 2;
        cb[x] = blueDifferenceOf(r, g, bl);
        cr[x] = redDifferenceOf(r, g, bl);
    }
}

#ifdef SIM_YUV_SSSE3

// The same arithmetic sixteen pixels at a time, to the bit: an 8-bit product of each channel and
// its coefficient fits 16 bits unsigned for luma and signed for chroma.
#define SIM_SSSE3 __attribute__((target("ssse3")))

// Splits 48 bytes, sixteen pixels, into one register per channel. A shuffle index with its top bit
// set writes zero, so the three partial results can be joined by OR. Red ends the first load at
// byte 15; its next byte is 18, index 2 of the second load, and the third load starts with byte
// 33, index 1.
SIM_SSSE3 inline void splitChannels(const uint8_t *p, __m128i &r, __m128i &g, __m128i &b)
{
    const __m128i in0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i in1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    const __m128i in2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
    const char z = -128; // a lane that takes no byte
    r = _mm_or_si128(
        _mm_or_si128(
            _mm_shuffle_epi8(in0, _mm_setr_epi8(0, 3, 6, 9, 12, 15, z, z, z, z, z, z, z, z, z, z)),
            _mm_shuffle_epi8(in1, _mm_setr_epi8(z, z, z, z, z, z, 2, 5, 8, 11, 14, z, z, z, z, z))),
        _mm_shuffle_epi8(in2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 1, 4, 7, 10, 13)));
    g = _mm_or_si128(
        _mm_or_si128(
            _mm_shuffle_epi8(in0, _mm_setr_epi8(1, 4, 7, 10, 13, z, z, z, z, z, z, z, z, z, z, z)),
            _mm_shuffle_epi8(in1, _mm_setr_epi8(z, z, z, z, z, 0, 3, 6, 9, 12, 15, z, z, z, z, z))),
        _mm_shuffle_epi8(in2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 2, 5, 8, 11, 14)));
    b = _mm_or_si128(
        _mm_or_si128(
            _mm_shuffle_epi8(in0, _mm_setr_epi8(2, 5, 8, 11, 14, z, z, z, z, z, z, z, z, z, z, z)),
            _mm_shuffle_epi8(in1, _mm_setr_epi8(z, z, z, z, z, 1, 4, 7, 10, 13, z, z, z, z, z, z))),
        _mm_shuffle_epi8(in2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, 0, 3, 6, 9, 12, 15)));
}

// The sum reaches at most 220 * 255 + 128 = 56228, which fits 16 bits unsigned but not signed, so
// the shift must be the logical one.
SIM_SSSE3 inline __m128i luma16(__m128i r, __m128i g, __m128i b)
{
    const __m128i sum
        = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(47)),
                                      _mm_mullo_epi16(g, _mm_set1_epi16(157))),
                        _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(16)), _mm_set1_epi16(128)));
    return _mm_add_epi16(_mm_srli_epi16(sum, 8), _mm_set1_epi16(16));
}

SIM_SSSE3 inline __m128i lumaRow(__m128i r, __m128i g, __m128i b)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = luma16(
        _mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i high = luma16(
        _mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero));
    return _mm_packus_epi16(low, high);
}

// The rounded means of the 2 x 2 blocks of sixteen pixels of two rows.
SIM_SSSE3 inline __m128i blockMeans(__m128i a, __m128i b)
{
    const __m128i ones = _mm_set1_epi8(1);
    // maddubs with ones adds horizontal neighbours, at most 510 a row; two rows give at most 1020,
    // well within 16 bits.
    const __m128i sums = _mm_add_epi16(_mm_maddubs_epi16(a, ones), _mm_maddubs_epi16(b, ones));
    return _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(2)), 2);
}

// The sums lie between -28432 and 28688, within signed 16 bits, and the arithmetic shift keeps
// their sign.
SIM_SSSE3 inline __m128i chroma16(__m128i r, __m128i g, __m128i b, short kr, short kg, short kb)
{
    const __m128i sum
        = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(kr)),
                                      _mm_mullo_epi16(g, _mm_set1_epi16(kg))),
                        _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(kb)), _mm_set1_epi16(128)));
    return _mm_add_epi16(_mm_srai_epi16(sum, 8), _mm_set1_epi16(128));
}

SIM_SSSE3 void rowPairSsse3(const uint8_t *a,
                            const uint8_t *b,
                            int pairs,
                            uint8_t *yA,
                            uint8_t *yB,
                            uint8_t *cb,
                            uint8_t *cr)
{
    int x = 0;
    // A step reads 48 bytes of each row, and x + 8 <= pairs keeps that within 6 * pairs. With 13
    // pairs one step runs, and the call after the loop does pairs 8 to 12.
    for (; x + 8 <= pairs; x += 8) {
        __m128i ra, ga, ba, rb, gb, bb;
        splitChannels(a + 6 * x, ra, ga, ba);
        splitChannels(b + 6 * x, rb, gb, bb);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(yA + 2 * x), lumaRow(ra, ga, ba));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(yB + 2 * x), lumaRow(rb, gb, bb));
        const __m128i r = blockMeans(ra, rb);
        const __m128i g = blockMeans(ga, gb);
        const __m128i bl = blockMeans(ba, bb);
        const __m128i blue = chroma16(r, g, bl, -26, -86, 112);
        const __m128i red = chroma16(r, g, bl, 112, -102, -10);
        // A step makes only eight samples per chroma plane, so just the low half is stored; a full
        // store could write past the end of cb at the last step.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(cb + x), _mm_packus_epi16(blue, blue));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(cr + x), _mm_packus_epi16(red, red));
    }
    rowPairFrom(a, b, x, pairs, yA, yB, cb, cr);
}

bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

#endif

} // namespace

void rgbRowPairToYuv420(const uint8_t *a,
                        const uint8_t *b,
                        int pairs,
                        uint8_t *yA,
                        uint8_t *yB,
                        uint8_t *cb,
                        uint8_t *cr)
{
#ifdef SIM_YUV_SSSE3
    // The SSSE3 functions are compiled for that instruction set whatever the rest of the build
    // targets, so they may run only after this check.
    if (hasSsse3()) {
        rowPairSsse3(a, b, pairs, yA, yB, cb, cr);
        return;
    }
#endif
    rowPairFrom(a, b, 0, pairs, yA, yB, cb, cr);
}

} // namespace sim
