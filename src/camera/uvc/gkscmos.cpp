#include "gkscmos.h"

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gkuvccapture.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define GK_HAVE_SSSE3_PATH 1
#endif

namespace {

// One row of blue, green, red, alpha pixels to red, green, blue.
void convertRowPlain(const uint8_t *s, uint8_t *d, int width)
{
    int x = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // Four pixels at a time as words: the compiler keeps them in registers.
    for (; x + 4 <= width; x += 4, s += 16, d += 12) {
        uint32_t p0, p1, p2, p3;
        std::memcpy(&p0, s, 4);
        std::memcpy(&p1, s + 4, 4);
        std::memcpy(&p2, s + 8, 4);
        std::memcpy(&p3, s + 12, 4);
        const uint32_t o0 = ((p0 >> 16) & 0xff) | (p0 & 0xff00) | ((p0 & 0xff) << 16)
            | (((p1 >> 16) & 0xff) << 24);
        const uint32_t o1 = ((p1 >> 8) & 0xff) | ((p1 & 0xff) << 8) | (((p2 >> 16) & 0xff) << 16)
            | (((p2 >> 8) & 0xff) << 24);
        const uint32_t o2
            = (p2 & 0xff) | (((p3 >> 16) & 0xff) << 8) | ((p3 & 0xff00) << 8) | ((p3 & 0xff) << 24);
        std::memcpy(d, &o0, 4);
        std::memcpy(d + 4, &o1, 4);
        std::memcpy(d + 8, &o2, 4);
    }
#endif
    for (; x < width; ++x, s += 4, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
    }
}

#ifdef GK_HAVE_SSSE3_PATH
// Sixteen pixels a step with byte shuffles; the rest of the row the plain way.
__attribute__((target("ssse3"))) void convertRowSsse3(const uint8_t *s, uint8_t *d, int width)
{
    const __m128i pick = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= width; x += 16, s += 64, d += 48) {
        const __m128i a
            = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), pick);
        const __m128i b
            = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16)), pick);
        const __m128i c
            = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32)), pick);
        const __m128i e
            = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 48)), pick);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
    }
    convertRowPlain(s, d, width - x);
}
#endif

using RowConverter = void (*)(const uint8_t *, uint8_t *, int);

RowConverter rowConverter()
{
#ifdef GK_HAVE_SSSE3_PATH
    if (__builtin_cpu_supports("ssse3")) {
        return convertRowSsse3;
    }
#endif
    return convertRowPlain;
}

} // namespace

void powExpTime(long long &value)
{
    const double t = std::ldexp(1.0, static_cast<int>(value)) * 1000.0 / 8.188;
    // A step no exposure control has would not fit; it saturates instead of overflowing.
    value = t < 9.2e18 ? static_cast<long long>(t) : LLONG_MAX;
}

void logExpTime(long long &value)
{
    // There is no step for no time: the logarithm of 0 or less is not taken.
    if (value <= 0) {
        value = 0;
        return;
    }
    const long long time = value;
    long long step = static_cast<long long>(
        std::log(static_cast<double>(time) * 8.188 / 1000.0) / 0.6931471805599453);
    step = std::max(0LL, step);
    // A step's own time is truncated, so it lies just below its power of two and the logarithm
    // alone would give the step below: the step is the highest whose time is not above this one.
    auto timeOf = [](long long n) {
        powExpTime(n);
        return n;
    };
    while (step < 62 && timeOf(step + 1) <= time) {
        ++step;
    }
    while (step > 0 && timeOf(step) > time) {
        --step;
    }
    value = step;
}

GkSCMOS::~GkSCMOS() = default;

QImage GkSCMOS::rgb888FromBgra(const void *data, int width, int height)
{
    if (!data || width < 1 || height < 1) {
        return QImage();
    }
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull()) {
        return image;
    }
    static const RowConverter convert = rowConverter();
    const auto *src = static_cast<const uint8_t *>(data);
    const size_t srcStride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        convert(src + srcStride * static_cast<size_t>(y), image.scanLine(y), width);
    }
    return image;
}

void GkSCMOS::eventCallback(void *context, int width, int height, void *data)
{
    auto *self = static_cast<GkSCMOS *>(context);
    if (self) {
        const QImage image = rgb888FromBgra(data, width, height);
        if (!image.isNull()) {
            // The stream thread: receivers on the GUI thread get the image queued.
            emit self->imageCome(image);
        }
    }
    std::free(data);
}

std::chrono::steady_clock::time_point GkSCMOS::imageCaptured()
{
    return GkUvcCapture::frameCaptured();
}

bool GkSCMOS::isGainSupported()
{
    return true;
}

bool GkSCMOS::isTemptureSupported()
{
    long min = -1;
    long max = -1;
    long def = -1;
    getDefaultColorTempture(&min, &max, &def);
    return min > 0 && max > min && def >= min && def <= max;
}
