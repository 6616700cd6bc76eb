#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "bigbuffer.h"
#include "common.h"
#include "deeppicture.h"
#include "noisetable.h"
#include "scene.h"
#include "vectorrows.h"

namespace sim {

namespace {

// Exposure that gives a well exposed picture of the specimen at unity gain.
constexpr double kReferenceExposureUs = 10000.0;
constexpr double kReferenceScale = 0.6;
constexpr double kShotNoise = 0.04; // variance per unit of signal at unity gain
constexpr double kReadNoise = 0.8;
constexpr double kFlickerDepth = 0.35;
constexpr double kDefocusRamp
    = 25.0; // focus units from sharp to the first blur, and on to the next

// Where each output pixel of a row reads a line of a defocused copy: the float index of its left
// entry per byte (3 per entry, the channel added) and its weight towards the next entry. The same
// for every row of a frame, so they are worked out once per frame, exactly as the blur has always
// stepped: from each chunk's start, the position carried from pixel to pixel in floats.
struct LineTaps
{
    std::vector<int32_t> index; // per byte of a row
    std::vector<float> weight;
    // Per group of kGroup bytes: the lowest index it reads, or -1 when its entries lie too far
    // apart for one load.
    std::vector<int32_t> groupBase;
    std::vector<uint8_t> groupNarrow; // 1 where its entries lie within one load of 8 floats
};

// Bytes a vector sample takes at once, and the floats of a line it can reach from its base.
constexpr int kGroup = 8;
constexpr int kGroupReach = 16;
constexpr int kLinePad = kGroupReach;

// One row of a defocused copy, interpolated between its two nearest grid rows, over the grid
// columns that an output row spans; samples between columns are interpolated too.
class BlurLine
{
public:
    void fill(Scene::View &view, int factor, double y, double xStart, double xEnd)
    {
        const double fy = std::floor(y);
        const long long y0 = static_cast<long long>(fy);
        const float ty = static_cast<float>(y - fy);
        m_start = static_cast<long long>(std::floor(xStart));
        const int count = static_cast<int>(static_cast<long long>(std::floor(xEnd)) - m_start) + 2;
        m_rows.resize(static_cast<size_t>(count) * 6);
        uint8_t *row0 = m_rows.data();
        uint8_t *row1 = row0 + static_cast<size_t>(count) * 3;
        view.blurRow(factor, m_start, y0, count, row0);
        view.blurRow(factor, m_start, y0 + 1, count, row1);
        // Padded so that a group's loads never leave the line.
        m_line.resize(static_cast<size_t>(count) * 3 + kLinePad);
        for (int i = 0; i < count * 3; ++i) {
            const float a = row0[i];
            m_line[static_cast<size_t>(i)] = a + (row1[i] - a) * ty;
        }
        m_count = count;
    }

    // Position of a specimen coordinate (in this copy's pixels) along the line.
    float position(double x) const { return static_cast<float>(x - static_cast<double>(m_start)); }

    // The taps of a frame's rows on this line: chunks of `chunk` output pixels start at the
    // positions starts(x0) and step apart.
    template<typename Start>
    void makeTaps(int width, int chunk, float step, Start starts, LineTaps &taps) const
    {
        const size_t bytes = static_cast<size_t>(width) * 3;
        taps.index.resize(bytes);
        taps.weight.resize(bytes);
        for (int x0 = 0; x0 < width; x0 += chunk) {
            float pos = position(starts(x0));
            for (int x = x0; x < std::min(width, x0 + chunk); ++x, pos += step) {
                const int i = static_cast<int>(pos);
                const float tx = pos - static_cast<float>(i);
                for (int c = 0; c < 3; ++c) {
                    taps.index[static_cast<size_t>(3 * x + c)] = 3 * i + c;
                    taps.weight[static_cast<size_t>(3 * x + c)] = tx;
                }
            }
        }
        taps.groupBase.assign(bytes / kGroup, -1);
        taps.groupNarrow.assign(bytes / kGroup, 0);
        for (size_t g = 0; g < taps.groupBase.size(); ++g) {
            const int32_t *index = taps.index.data() + g * kGroup;
            const int32_t lo = *std::min_element(index, index + kGroup);
            const int32_t hi = *std::max_element(index, index + kGroup);
            if (lo >= 0 && hi + 3 - lo < kGroupReach
                && lo + kGroupReach <= m_count * 3 + kLinePad) {
                taps.groupBase[g] = lo;
                taps.groupNarrow[g] = hi + 3 - lo < 8 ? 1 : 0;
            }
        }
    }

    // The line's floats, red, green, blue an entry; a sample reads an entry and the next.
    const float *line() const { return m_line.data(); }

private:
    std::vector<uint8_t> m_rows;
    std::vector<float> m_line;
    long long m_start = 0;
    int m_count = 0;
};

// How a chunk of a row is defocused: towards the near copy, the near copy towards the far one,
// or wholly the far copy.
enum class Blur { Near, Both, Far };

inline float sampleOne(const float *line, const LineTaps &taps, size_t i)
{
    const float *a = line + taps.index[i];
    return a[0] + (a[3] - a[0]) * taps.weight[i];
}

inline uint8_t blendOne(Blur kind, int p, float near, float far, float wNear, float wFar)
{
    switch (kind) {
    case Blur::Near:
        return static_cast<uint8_t>(p + (near - p) * wNear + 0.5f);
    case Blur::Both:
        return static_cast<uint8_t>(near + (far - near) * wFar + 0.5f);
    case Blur::Far:
        break;
    }
    return static_cast<uint8_t>(far + 0.5f);
}

#if defined(__x86_64__)
// The floats of lo:hi at offsets 0 to 15: the low three bits pick within a load, bit 3 which load.
__attribute__((target("avx2"))) inline __m256 pickAvx2(__m256 lo, __m256 hi, __m256i offsets)
{
    const __m256 fromHigh = _mm256_castsi256_ps(_mm256_slli_epi32(offsets, 28));
    return _mm256_blendv_ps(
        _mm256_permutevar8x32_ps(lo, offsets), _mm256_permutevar8x32_ps(hi, offsets), fromHigh);
}

// The samples of the group from byte i on: two loads of the line and permutes in place of a
// lookup per byte; a + (b - a) * t in two roundings as sampleOne, no fused multiply-add.
__attribute__((target("avx2"))) inline __m256
sampleGroupAvx2(const float *line, const LineTaps &taps, size_t i)
{
    const size_t g = i / kGroup;
    const int32_t base = taps.groupBase[g];
    const __m256 lo = _mm256_loadu_ps(line + base);
    const __m256i rel
        = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(&taps.index[i])),
                           _mm256_set1_epi32(base));
    const __m256i next = _mm256_add_epi32(rel, _mm256_set1_epi32(3));
    __m256 a, b;
    if (taps.groupNarrow[g]) {
        // Far copies and small steps: one load holds every entry, one permute a sample.
        a = _mm256_permutevar8x32_ps(lo, rel);
        b = _mm256_permutevar8x32_ps(lo, next);
    } else {
        const __m256 hi = _mm256_loadu_ps(line + base + 8);
        a = pickAvx2(lo, hi, rel);
        b = pickAvx2(lo, hi, next);
    }
    const __m256 t = _mm256_loadu_ps(&taps.weight[i]);
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t));
}

// Eight bytes of samples, truncated as the conversion to a byte does; every value lies within 0
// to 255.5.
__attribute__((target("avx2"))) inline void storeGroupAvx2(__m256 v, uint8_t *p)
{
    const __m256i q = _mm256_cvttps_epi32(v);
    const __m128i words
        = _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(words, words));
}

// blendOne over the groups of bytes from begin on, in the same float operations, up to the
// first group whose entries lie too far apart for its loads; returns where it stopped.
__attribute__((target("avx2"))) size_t defocusGroupsAvx2(Blur kind,
                                                         float wNear,
                                                         float wFar,
                                                         const BlurLine &nearLine,
                                                         const LineTaps &nearTaps,
                                                         const BlurLine &farLine,
                                                         const LineTaps &farTaps,
                                                         uint8_t *row,
                                                         size_t begin,
                                                         size_t end)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 near = _mm256_set1_ps(wNear), far = _mm256_set1_ps(wFar);
    const float *nearFloats = nearLine.line(), *farFloats = farLine.line();
    size_t i = begin;
    switch (kind) {
    case Blur::Near:
        for (; i + kGroup <= end && nearTaps.groupBase[i / kGroup] >= 0; i += kGroup) {
            const __m256 n = sampleGroupAvx2(nearFloats, nearTaps, i);
            const __m256 old = _mm256_cvtepi32_ps(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + i))));
            storeGroupAvx2(
                _mm256_add_ps(_mm256_add_ps(old, _mm256_mul_ps(_mm256_sub_ps(n, old), near)), half),
                row + i);
        }
        break;
    case Blur::Both:
        for (; i + kGroup <= end && nearTaps.groupBase[i / kGroup] >= 0
             && farTaps.groupBase[i / kGroup] >= 0;
             i += kGroup) {
            const __m256 n = sampleGroupAvx2(nearFloats, nearTaps, i);
            const __m256 f = sampleGroupAvx2(farFloats, farTaps, i);
            storeGroupAvx2(
                _mm256_add_ps(_mm256_add_ps(n, _mm256_mul_ps(_mm256_sub_ps(f, n), far)), half),
                row + i);
        }
        break;
    case Blur::Far:
        for (; i + kGroup <= end && farTaps.groupBase[i / kGroup] >= 0; i += kGroup) {
            storeGroupAvx2(_mm256_add_ps(sampleGroupAvx2(farFloats, farTaps, i), half), row + i);
        }
        break;
    }
    return i;
}
#endif

// Defocuses the bytes [begin, end) of a row; begin is a whole number of groups.
void defocusBytes(Blur kind,
                  float wNear,
                  float wFar,
                  const BlurLine &nearLine,
                  const LineTaps &nearTaps,
                  const BlurLine &farLine,
                  const LineTaps &farTaps,
                  uint8_t *row,
                  size_t begin,
                  size_t end)
{
    size_t i = begin;
#if defined(__x86_64__)
    if (avx2Rows()) {
        i = defocusGroupsAvx2(
            kind, wNear, wFar, nearLine, nearTaps, farLine, farTaps, row, begin, end);
    }
#endif
    const bool wantNear = kind != Blur::Far, wantFar = kind != Blur::Near;
    for (; i < end; ++i) {
        const float near = wantNear ? sampleOne(nearLine.line(), nearTaps, i) : 0.0f;
        const float far = wantFar ? sampleOne(farLine.line(), farTaps, i) : 0.0f;
        row[i] = blendOne(kind, row[i], near, far, wNear, wFar);
    }
}

struct RowScratch
{
    BlurLine nearLine;
    BlurLine farLine;
    bool tapsReady = false; // the frame's taps, made with its first defocused row
    LineTaps nearTaps;
    LineTaps farTaps;
    std::vector<uint16_t> sums; // weighted sums down the columns a row is averaged from
    std::unique_ptr<DeepSampler> deep; // the deep scene's rows of this frame
};

// Weights of a sampling tap in 1/64; a specimen pixel's fraction is kept in 1/64 steps.
constexpr int kTapOne = 64;

struct Frame
{
    const PictureSettings &s;
    const Scene &scene;
    std::unique_ptr<Scene::View> view {};
    int binning = 1;
    double posX = 0; // specimen position of output column 0 in sensor order
    double posY = 0;
    long long pixelX = 0; // its whole specimen pixel and the fraction beyond, in 1/64
    long long pixelY = 0;
    int fractionX = 0;
    int fractionY = 0;
    double k[3] = { 0, 0, 0 }; // signal per unit of transmission, before flicker
    double kRaw[3] = { 0, 0, 0 }; // the same without white balance
    int darkFixed = 0; // uniform dark signal, 1/256 units
    int sigma[1024] = {}; // noise deviation by signal, times 256
    uint8_t pre[256] = {}; // brightness, contrast, gamma
    uint8_t finalLut[3][256] = {}; // pre then the level range
    bool matrix = false;
    int m[3][3] = {}; // colour matrix times 1024
    // A monochrome camera's final table, one for every channel (greyLutOne), widened for
    // gathers, and whether it leaves every value as it is.
    bool greyLutOne = false;
    bool greyLutKeeps = false;
    alignas(32) int32_t greyLut[256] = {};
    bool defocus = false;
    double flickerPhase = 0;
};

double flickerFactor(const Frame &f, int sensorRow)
{
    const PictureSettings &s = f.s;
    if (s.flickerHz <= 0 || s.exposureUs <= 0) {
        return 1.0;
    }
    // Mean of 1 + d sin(wt) over the row's exposure: without bands when the exposure holds whole
    // light periods.
    const double w = 2.0 * M_PI * s.flickerHz * 1e-6;
    const double t0 = sensorRow * s.lineTimeUs + f.flickerPhase;
    const double t1 = t0 + s.exposureUs;
    return 1.0 + kFlickerDepth * (std::cos(w * t0) - std::cos(w * t1)) / (w * s.exposureUs);
}

void prepare(Frame &f)
{
    const PictureSettings &s = f.s;
    const int binning = std::clamp(s.binning, 1, kMaxBinning);
    f.binning = binning;
    // Whatever reaches the generator stays within the stage's range, so that no position overflows
    // the arithmetic of the pixels it reads.
    const auto limit
        = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -kStageLimit, kStageLimit); };
    f.posX = limit(s.stageX) + static_cast<double>(s.roiX) * binning;
    f.posY = limit(s.stageY) + static_cast<double>(s.roiY) * binning;
    const auto split = [](double v, long long &pixel, int &fraction) {
        const double whole = std::floor(v);
        pixel = static_cast<long long>(whole);
        fraction = static_cast<int>(std::lround((v - whole) * kTapOne));
        if (fraction == kTapOne) {
            ++pixel;
            fraction = 0;
        }
    };
    split(f.posX, f.pixelX, f.fractionX);
    split(f.posY, f.pixelY, f.fractionY);
    // Enough around the frame for the sampling taps and the defocused copies.
    constexpr long long kMargin = 64;
    f.view = f.scene.view(f.pixelX - kMargin,
                          f.pixelY - kMargin,
                          f.pixelX + static_cast<long long>(s.width) * binning + kMargin,
                          f.pixelY + static_cast<long long>(s.height) * binning + kMargin,
                          s.skip ? 1 : binning);

    double lamp[3];
    lightColour(s.lampKelvin, s.lampTint, lamp);
    const double exposure = std::max(0.0, s.light) * std::max(0.0, s.exposureUs)
        / kReferenceExposureUs * kReferenceScale * std::max(0.0, s.gain);
    for (int c = 0; c < 3; ++c) {
        f.kRaw[c] = exposure * lamp[c];
        f.k[c] = f.kRaw[c] * std::max(0.0, s.wbGain[c]);
    }
    const double dark = s.darkPerSecond * std::pow(2.0, (s.sensorCelsius - 20.0) / 6.0)
        * s.exposureUs * 1e-6 * s.gain;
    f.darkFixed = static_cast<int>(std::min(1023.0, dark) * 256.0);

    for (int v = 0; v < 1024; ++v) {
        const double var = v * s.gain * kShotNoise + (kReadNoise * s.gain) * (kReadNoise * s.gain);
        f.sigma[v] = static_cast<int>(std::min(40000.0, std::sqrt(var) * s.noise * 256.0));
    }

    const double contrast = (100.0 + std::clamp(s.contrast, -100, 100)) / 100.0;
    const double gammaExponent = 100.0 / std::clamp(s.gamma, 20, 180);
    for (int v = 0; v < 256; ++v) {
        double x = (v - 128.0) * contrast + 128.0 + std::clamp(s.brightness, -64, 64);
        x = std::clamp(x, 0.0, 255.0);
        x = 255.0 * std::pow(x / 255.0, gammaExponent);
        f.pre[v] = static_cast<uint8_t>(std::lround(std::clamp(x, 0.0, 255.0)));
    }
    for (int c = 0; c < 3; ++c) {
        const int li = s.mono ? 3 : c;
        const int low = std::min<int>(s.levelLow[li], 254);
        const int high = std::clamp<int>(s.levelHigh[li], low + 1, 255);
        for (int v = 0; v < 256; ++v) {
            const int p = f.pre[v];
            const int out = (p - low) * 255 / (high - low);
            f.finalLut[c][v] = static_cast<uint8_t>(std::clamp(out, 0, 255));
        }
    }

    f.greyLutOne = std::memcmp(f.finalLut[0], f.finalLut[1], 256) == 0
        && std::memcmp(f.finalLut[0], f.finalLut[2], 256) == 0;
    f.greyLutKeeps = true;
    for (int v = 0; v < 256; ++v) {
        f.greyLut[v] = f.finalLut[0][v];
        f.greyLutKeeps = f.greyLutKeeps && f.finalLut[0][v] == v;
    }

    const int hue = std::clamp(s.hue, -180, 180);
    const int sat = std::clamp(s.saturation, 0, 255);
    f.matrix = !s.mono && (hue != 0 || sat != 128);
    if (f.matrix) {
        // Rotation about the grey axis in YIQ, then scaling of the chroma.
        static const double toYiq[3][3]
            = { { 0.299, 0.587, 0.114 }, { 0.596, -0.274, -0.322 }, { 0.211, -0.523, 0.312 } };
        static const double toRgb[3][3]
            = { { 1.0, 0.956, 0.621 }, { 1.0, -0.272, -0.647 }, { 1.0, -1.106, 1.703 } };
        const double a = hue * M_PI / 180.0;
        const double scale = sat / 128.0;
        const double rot[3][3] = { { 1, 0, 0 },
                                   { 0, std::cos(a) * scale, -std::sin(a) * scale },
                                   { 0, std::sin(a) * scale, std::cos(a) * scale } };
        double tmp[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                tmp[i][j] = 0;
                for (int q = 0; q < 3; ++q) {
                    tmp[i][j] += rot[i][q] * toYiq[q][j];
                }
            }
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double v = 0;
                for (int q = 0; q < 3; ++q) {
                    v += toRgb[i][q] * tmp[q][j];
                }
                f.m[i][j] = static_cast<int>(std::lround(v * 1024.0));
            }
        }
    }

    f.defocus = !s.allInFocus && std::fabs(s.focus) + f.scene.relief() > f.scene.depthOfField();
    f.flickerPhase = static_cast<double>(mix(s.frameSeed) % 1000000ULL);
}

// Sums along a row of the column sums: output pixel x takes Taps sums from pixel x * Stride on.
template<int Stride, int Taps, bool Divide>
void sumAlong(const uint16_t *sums, const int *weights, int w, uint32_t total, uint8_t *row)
{
    int wt[Taps];
    for (int t = 0; t < Taps; ++t) {
        wt[t] = weights[t];
    }
    const uint32_t half = total / 2;
    const int bits = Divide ? 0 : __builtin_ctz(total);
    for (int x = 0; x < w; ++x, sums += 3 * Stride, row += 3) {
        for (int c = 0; c < 3; ++c) {
            uint32_t acc = half;
            for (int t = 0; t < Taps; ++t) {
                acc += static_cast<uint32_t>(wt[t]) * sums[3 * t + c];
            }
            row[c] = static_cast<uint8_t>(Divide ? acc / total : acc >> bits);
        }
    }
}

using SumAlong = void (*)(const uint16_t *, const int *, int, uint32_t, uint8_t *);

template<int Stride>
SumAlong sumAlongFor(bool skip, bool fraction)
{
    if (skip) {
        return fraction ? &sumAlong<Stride, 2, false> : &sumAlong<Stride, 1, false>;
    }
    // Totals are powers of two but for binning 3.
    constexpr bool divide = (Stride & (Stride - 1)) != 0;
    return fraction ? &sumAlong<Stride, Stride + 1, divide> : &sumAlong<Stride, Stride, divide>;
}

// One sensor row of transmission at any stage position: each output pixel is the mean of binning x
// binning specimen pixels (or, skipping, one of them) at a whole specimen offset, and a fraction
// of a specimen pixel beyond it blends linearly towards the next offset. Taps are separable: down
// the columns first, then along the row, in fixed point rounded once at the end. Without a
// fraction every tap weighs 1, so whole offsets give exactly the rounded mean.
void sampleRow(const Frame &f, long long specY, uint8_t *row, RowScratch &scratch)
{
    const int w = f.s.width;
    const int b = f.binning;
    const int pitch = f.s.skip ? 1 : b; // taps per output pixel without a fraction
    int wx[kMaxBinning + 1], wy[kMaxBinning + 1];
    const auto taps = [&](int fraction, int *weights) {
        if (fraction == 0) {
            std::fill(weights, weights + pitch, 1);
            return pitch;
        }
        weights[0] = kTapOne - fraction;
        std::fill(weights + 1, weights + pitch, kTapOne);
        weights[pitch] = fraction;
        return pitch + 1;
    };
    const int nx = taps(f.fractionX, wx);
    const int ny = taps(f.fractionY, wy);
    const int span = (w - 1) * b + nx; // specimen pixels a row reads
    scratch.sums.resize(static_cast<size_t>(span) * 3);
    uint16_t *sums = scratch.sums.data();
    for (int j = 0; j < ny; ++j) {
        const uint16_t weight = static_cast<uint16_t>(wy[j]);
        long long x = f.pixelX;
        uint16_t *s = sums;
        for (int left = span; left > 0;) {
            int run = 0;
            const uint8_t *src = f.view->rowRun(x, specY + j, left, &run);
            const int n = run * 3;
            if (j == 0) {
                for (int i = 0; i < n; ++i) {
                    s[i] = static_cast<uint16_t>(weight * src[i]);
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    s[i] = static_cast<uint16_t>(s[i] + weight * src[i]);
                }
            }
            s += n;
            x += run;
            left -= run;
        }
    }
    const uint32_t total = static_cast<uint32_t>(f.fractionX ? kTapOne * pitch : pitch)
        * static_cast<uint32_t>(f.fractionY ? kTapOne * pitch : pitch);
    const bool fraction = f.fractionX != 0;
    SumAlong along = nullptr;
    switch (b) {
    case 1:
        along = sumAlongFor<1>(f.s.skip, fraction);
        break;
    case 2:
        along = sumAlongFor<2>(f.s.skip, fraction);
        break;
    case 3:
        along = sumAlongFor<3>(f.s.skip, fraction);
        break;
    default:
        along = sumAlongFor<4>(f.s.skip, fraction);
        break;
    }
    along(sums, wx, w, total, row);
}

// A run of binned pixels at the position: a copy of the binned pixels at its whole offset, or
// those of the offsets around it blended. Wider vectors where the processor has them.
__attribute__((target_clones("avx2", "default"))) void blendRun(const uint8_t *a,
                                                                const uint8_t *bx,
                                                                const uint8_t *ay,
                                                                const uint8_t *bxy,
                                                                int bytes,
                                                                int fx,
                                                                int fy,
                                                                uint8_t *out)
{
    const uint16_t gx = static_cast<uint16_t>(fx), hx = static_cast<uint16_t>(kTapOne - fx);
    const uint16_t gy = static_cast<uint16_t>(fy), hy = static_cast<uint16_t>(kTapOne - fy);
    if (!fx && !fy) {
        std::memcpy(out, a, static_cast<size_t>(bytes));
    } else if (!fy) {
        for (int i = 0; i < bytes; ++i) {
            out[i] = static_cast<uint8_t>((a[i] * hx + bx[i] * gx + kTapOne / 2) >> 6);
        }
    } else if (!fx) {
        for (int i = 0; i < bytes; ++i) {
            out[i] = static_cast<uint8_t>((a[i] * hy + ay[i] * gy + kTapOne / 2) >> 6);
        }
    } else {
        for (int i = 0; i < bytes; ++i) {
            const uint16_t top = static_cast<uint16_t>((a[i] * hx + bx[i] * gx + kTapOne / 2) >> 6);
            const uint16_t bottom
                = static_cast<uint16_t>((ay[i] * hx + bxy[i] * gx + kTapOne / 2) >> 6);
            out[i] = static_cast<uint8_t>((top * hy + bottom * gy + kTapOne / 2) >> 6);
        }
    }
}

// The same from binned rows that the view keeps at every whole offset, for a band of rows: the
// binned rows of the four offsets around the position, blended; false when the view keeps none.
// The band is taken a run of columns at a time, so that the rows of one tile are read one after
// the other.
bool blendBinned(
    const Frame &f, const long long *specRows, int rows, uint8_t *band, size_t rowBytes)
{
    const int w = f.s.width;
    const int b = f.binning;
    const int fx = f.fractionX, fy = f.fractionY;
    Scene::View &view = *f.view;
    for (int x = 0; x < w;) {
        const long long sx = f.pixelX + static_cast<long long>(x) * b;
        int n = w - x;
        for (int r = 0; r < rows; ++r) {
            const long long sy = specRows[r];
            // Runs end at the same columns on every row. All four are asked for before any is
            // used: the view keeps the last four.
            int run = 0;
            const uint8_t *a = view.binnedRun(b, sx, sy, n, &run);
            if (!a) {
                return false;
            }
            n = std::min(n, run);
            const uint8_t *bx = fx ? view.binnedRun(b, sx + 1, sy, n, &run) : a;
            const uint8_t *ay = fy ? view.binnedRun(b, sx, sy + 1, n, &run) : a;
            const uint8_t *bxy = fx && fy ? view.binnedRun(b, sx + 1, sy + 1, n, &run) : a;
            if (!bx || !ay || !bxy) {
                return false;
            }
            blendRun(a,
                     bx,
                     ay,
                     bxy,
                     n * 3,
                     fx,
                     fy,
                     band + static_cast<size_t>(r) * rowBytes + static_cast<size_t>(x) * 3);
        }
        x += n;
    }
    return true;
}

// Blurs one sensor row where the specimen is out of focus.
void defocusRow(const Frame &f, int sensorRow, uint8_t *row, RowScratch &scratch)
{
    const PictureSettings &s = f.s;
    const int w = s.width;
    const int binning = f.binning;
    if (!f.defocus) {
        return;
    }
    const double specY = f.posY + sensorRow * double(binning);
    const long long heightY = static_cast<long long>(std::floor(specY));
    const long long pixelX = static_cast<long long>(std::floor(f.posX));
    constexpr int kChunk = 16;
    bool linesReady = false;
    for (int x0 = 0; x0 < w; x0 += kChunk) {
        const long long specX = pixelX + static_cast<long long>(x0 + kChunk / 2) * binning;
        const double h = f.view->height(specX, heightY);
        const double d = (std::fabs(s.focus - h) - f.scene.depthOfField()) / kDefocusRamp;
        if (d <= 0) {
            continue;
        }
        if (!linesReady) {
            const double xStart = f.posX;
            const double xEnd = xStart + static_cast<double>(w) * binning;
            scratch.nearLine.fill(*f.view, 4, specY / 4.0, xStart / 4.0, xEnd / 4.0);
            scratch.farLine.fill(*f.view, 16, specY / 16.0, xStart / 16.0, xEnd / 16.0);
            linesReady = true;
            if (!scratch.tapsReady) {
                const auto at = [&](double factor) {
                    return [&f, binning, factor](int x0) {
                        return (f.posX + x0 * double(binning)) / factor;
                    };
                };
                scratch.nearLine.makeTaps(w, kChunk, binning / 4.0f, at(4.0), scratch.nearTaps);
                scratch.farLine.makeTaps(w, kChunk, binning / 16.0f, at(16.0), scratch.farTaps);
                scratch.tapsReady = true;
            }
        }
        const float wNear = static_cast<float>(std::min(1.0, d));
        const float wFar = static_cast<float>(std::clamp(d - 1.0, 0.0, 1.0));
        const Blur kind = wFar <= 0.0f ? Blur::Near : (wFar >= 1.0f ? Blur::Far : Blur::Both);
        const int x1 = std::min(w, x0 + kChunk);
        defocusBytes(kind,
                     wNear,
                     wFar,
                     scratch.nearLine,
                     scratch.nearTaps,
                     scratch.farLine,
                     scratch.farTaps,
                     row,
                     static_cast<size_t>(x0) * 3,
                     static_cast<size_t>(x1) * 3);
    }
}

// The transmission of the sensor rows of output rows y0 to y0 + rows - 1, in sensor order,
// defocused where the specimen is out of focus; one row after the other, rowBytes apart.
constexpr int kBand = 4;

void gatherBand(
    const Frame &f, int y0, int rows, uint8_t *band, size_t rowBytes, RowScratch &scratch)
{
    const PictureSettings &s = f.s;
    int sensorRows[kBand];
    long long specRows[kBand];
    for (int r = 0; r < rows; ++r) {
        sensorRows[r] = s.vflip ? s.height - 1 - (y0 + r) : y0 + r;
        specRows[r] = f.pixelY + static_cast<long long>(sensorRows[r]) * f.binning;
    }
    if (s.scene == kSceneDeep) {
        // The deep scene blurs every point by itself.
        if (!scratch.deep) {
            scratch.deep = std::make_unique<DeepSampler>(DeepScene::shared(), deepViewOf(s));
        }
        for (int r = 0; r < rows; ++r) {
            scratch.deep->row(sensorRows[r], band + static_cast<size_t>(r) * rowBytes);
        }
        return;
    }
    if (s.skip || !blendBinned(f, specRows, rows, band, rowBytes)) {
        for (int r = 0; r < rows; ++r) {
            sampleRow(f, specRows[r], band + static_cast<size_t>(r) * rowBytes, scratch);
        }
    }
    for (int r = 0; r < rows; ++r) {
        defocusRow(f, sensorRows[r], band + static_cast<size_t>(r) * rowBytes, scratch);
    }
}

void rowGains(const Frame &f, int sensorRow, int gains[3])
{
    const double flicker = flickerFactor(f, sensorRow);
    for (int c = 0; c < 3; ++c) {
        // Capped so that the fixed-point products stay within 32 bits.
        gains[c] = static_cast<int>(std::min(f.k[c] * flicker * 256.0, 1024.0 * 256.0));
    }
}

inline int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The statistics of a frame from the transmission of every fourth pixel of every fourth row, the
// rows given in order.
class StatsPass
{
public:
    StatsPass(const Frame &f, PictureStats &st)
        : m_f(f)
        , m_st(st)
    {
        const PictureSettings &s = f.s;
        m_mx0 = st.meterW > 0 ? std::clamp(st.meterX, 0, s.width - 1) : 0;
        m_my0 = st.meterH > 0 ? std::clamp(st.meterY, 0, s.height - 1) : 0;
        m_mx1 = st.meterW > 0 ? std::clamp(st.meterX + st.meterW, m_mx0 + 1, s.width) : s.width;
        m_my1 = st.meterH > 0 ? std::clamp(st.meterY + st.meterH, m_my0 + 1, s.height) : s.height;
        std::memset(st.sampleHistogram, 0, sizeof(st.sampleHistogram));
    }

    static bool wants(int y) { return y % 4 == 0; }

    // The transmission of output row y, in sensor order.
    void addRow(int y, const uint8_t *row)
    {
        const Frame &f = m_f;
        const PictureSettings &s = f.s;
        PictureStats &st = m_st;
        const int sensorRow = s.vflip ? s.height - 1 - y : y;
        int g[3];
        rowGains(f, sensorRow, g);
        const bool meterRow = y >= m_my0 && y < m_my1;
        for (int x = 0; x < s.width; x += 4) {
            const int sx = s.hflip ? s.width - 1 - x : x;
            const uint8_t *t = &row[static_cast<size_t>(sx) * 3];
            int v[3];
            for (int c = 0; c < 3; ++c) {
                v[c] = clamp255((t[c] * g[c] + f.darkFixed) >> 8);
            }
            if (meterRow && x >= m_mx0 && x < m_mx1) {
                for (int c = 0; c < 3; ++c) {
                    m_sum[c] += v[c];
                    m_raw[c] += std::min(255.0, t[c] * f.kRaw[c]);
                }
                ++m_count;
            }
            int p[3];
            if (s.mono) {
                const int yv = (77 * v[0] + 150 * v[1] + 29 * v[2]) >> 8;
                p[0] = p[1] = p[2] = f.pre[yv];
            } else if (f.matrix) {
                for (int c = 0; c < 3; ++c) {
                    p[c] = f.pre[clamp255((f.m[c][0] * v[0] + f.m[c][1] * v[1] + f.m[c][2] * v[2])
                                          >> 10)];
                }
            } else {
                for (int c = 0; c < 3; ++c) {
                    p[c] = f.pre[v[c]];
                }
            }
            ++st.sampleHistogram[0][p[0]];
            ++st.sampleHistogram[1][p[1]];
            ++st.sampleHistogram[2][p[2]];
            ++st.sampleHistogram[3][(77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8];
        }
    }

    void finish()
    {
        for (int c = 0; c < 3; ++c) {
            m_st.mean[c] = m_count ? m_sum[c] / m_count : 0.0;
            m_st.rawMean[c] = m_count ? m_raw[c] / m_count : 0.0;
        }
        m_st.luma = 0.299 * m_st.mean[0] + 0.587 * m_st.mean[1] + 0.114 * m_st.mean[2];
    }

private:
    const Frame &m_f;
    PictureStats &m_st;
    int m_mx0 = 0, m_my0 = 0, m_mx1 = 0, m_my1 = 0;
    double m_sum[3] = { 0, 0, 0 };
    double m_raw[3] = { 0, 0, 0 };
    long long m_count = 0;
};

void computeStats(const Frame &f, PictureStats &st)
{
    StatsPass pass(f, st);
    std::vector<uint8_t> row(static_cast<size_t>(f.s.width) * 3);
    RowScratch scratch;
    for (int y = 0; y < f.s.height; y += 4) {
        gatherBand(f, y, 1, row.data(), row.size(), scratch);
        pass.addRow(y, row.data());
    }
    pass.finish();
}

// The final table widened so that a signal (0 to 1023) with any noise the tables give (within
// +-kWideLow) needs no clamping.
constexpr int kWideLow = 1024;
constexpr int kWideSize = 1024 + 2 * kWideLow;

// One output row of the plain colour path, the cameras' most common: for each transmission byte
// its signal and noise deviation (packed, deviation in the high half), a noise sample, and the
// final table.
void plainRowScalar(const uint8_t *t,
                    int step,
                    int width,
                    uint32_t k,
                    const int16_t *nz,
                    const uint32_t (*packed)[256],
                    const uint8_t (*wide)[kWideSize],
                    int o0,
                    int o2,
                    uint8_t *out)
{
    for (int x = 0; x < width; ++x, t += step, out += 3) {
        const uint32_t p0 = packed[0][t[0]], p1 = packed[1][t[1]], p2 = packed[2][t[2]];
        const int n0 = (nz[k & kNoiseMask] * static_cast<int32_t>(p0 >> 16)) >> 16;
        const int n1 = (nz[(k + 1) & kNoiseMask] * static_cast<int32_t>(p1 >> 16)) >> 16;
        const int n2 = (nz[(k + 2) & kNoiseMask] * static_cast<int32_t>(p2 >> 16)) >> 16;
        k += 3;
        out[o0] = wide[0][static_cast<int>(p0 & 0xffffu) + n0 + kWideLow];
        out[1] = wide[1][static_cast<int>(p1 & 0xffffu) + n1 + kWideLow];
        out[o2] = wide[2][static_cast<int>(p2 & 0xffffu) + n2 + kWideLow];
    }
}

#if defined(__x86_64__)
// Lanes of three vectors: for each lane, lane[i] of the first, the second where from1[i] is set,
// the third where from2[i] is.
__attribute__((target("avx2"))) inline __m256i
pickLanesAvx2(const __m256i *src, const int32_t *lane, const int32_t *from1, const int32_t *from2)
{
    const __m256i l = _mm256_load_si256(reinterpret_cast<const __m256i *>(lane));
    const __m256i r
        = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(src[0], l),
                             _mm256_permutevar8x32_epi32(src[1], l),
                             _mm256_load_si256(reinterpret_cast<const __m256i *>(from1)));
    return _mm256_blendv_epi8(r,
                              _mm256_permutevar8x32_epi32(src[2], l),
                              _mm256_load_si256(reinterpret_cast<const __m256i *>(from2)));
}

// plainRowScalar over whole groups of 8 pixels (24 output bytes, a lane per byte), in the same
// integer steps: the two tables read by gathers, the noise and the transmission loaded straight
// (flipped or in blue-green-red order, then put in place by permutes). Where the final table only
// clamps (plain settings, or the clamping tables of the mixed paths), the packing to bytes clamps
// in its place. Returns the pixels made: none when the row's noise samples wrap around the end of
// the noise table.
__attribute__((target("avx2"))) int plainRowAvx2(const uint8_t *t,
                                                 int step,
                                                 int width,
                                                 uint32_t k,
                                                 const int16_t *nz,
                                                 const uint32_t (*packed)[256],
                                                 const uint8_t (*wide)[kWideSize],
                                                 bool wideClampsOnly,
                                                 int o0,
                                                 uint8_t *out)
{
    const int groups = width / 8;
    const uint32_t first = k & kNoiseMask;
    if (groups == 0 || first + 24u * static_cast<uint32_t>(groups) > kNoiseMask + 1) {
        return 0;
    }
    const int16_t *noise = nz + first;
    // Per output byte b of a group: its signal table and final table, and which of the group's
    // 24 transmission bytes and noise samples it takes, as a lane of one of three vectors.
    alignas(32) int32_t chanPacked[24], chanWide[24];
    alignas(32) int32_t tLane[24], tFrom1[24], tFrom2[24], nLane[24], nFrom1[24], nFrom2[24];
    for (int b = 0; b < 24; ++b) {
        const int x = b / 3;
        const int c = o0 == 0 ? b % 3 : 2 - b % 3;
        chanPacked[b] = c * 256;
        chanWide[b] = wideClampsOnly ? 0 : c * kWideSize + kWideLow;
        const int fromT = (step > 0 ? x : 7 - x) * 3 + c;
        const int fromNoise = x * 3 + c;
        tLane[b] = fromT % 8;
        tFrom1[b] = fromT / 8 == 1 ? -1 : 0;
        tFrom2[b] = fromT / 8 == 2 ? -1 : 0;
        nLane[b] = fromNoise % 8;
        nFrom1[b] = fromNoise / 8 == 1 ? -1 : 0;
        nFrom2[b] = fromNoise / 8 == 2 ? -1 : 0;
    }
    const bool straightT = step > 0 && o0 == 0;
    const bool straightNoise = o0 == 0;
    const int *packedBase = reinterpret_cast<const int *>(&packed[0][0]);
    // Byte tables read four bytes at a time: the highest index (signal 1023 plus the largest
    // noise, 625) lies well inside the last table, so the read stays within the tables.
    const int *wideBase = reinterpret_cast<const int *>(&wide[0][0]);
    const __m256i low16 = _mm256_set1_epi32(0xffff);
    const __m256i lowByte = _mm256_set1_epi32(0xff);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int g = 0; g < groups; ++g) {
        const uint8_t *tg = step > 0 ? t + 24 * g : t - 24 * g - 21;
        const int16_t *ng = noise + 24 * g;
        __m256i tIn[3], nIn[3];
        for (int v = 0; v < 3; ++v) {
            tIn[v] = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(tg + 8 * v)));
            nIn[v] = _mm256_cvtepi16_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(ng + 8 * v)));
        }
        __m256i r[3];
        for (int v = 0; v < 3; ++v) {
            const __m256i tv = straightT
                ? tIn[v]
                : pickLanesAvx2(tIn, tLane + 8 * v, tFrom1 + 8 * v, tFrom2 + 8 * v);
            const __m256i nv = straightNoise
                ? nIn[v]
                : pickLanesAvx2(nIn, nLane + 8 * v, nFrom1 + 8 * v, nFrom2 + 8 * v);
            const __m256i p = _mm256_i32gather_epi32(
                packedBase,
                _mm256_add_epi32(
                    tv, _mm256_load_si256(reinterpret_cast<const __m256i *>(chanPacked + 8 * v))),
                4);
            const __m256i n
                = _mm256_srai_epi32(_mm256_mullo_epi32(nv, _mm256_srli_epi32(p, 16)), 16);
            const __m256i at = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_and_si256(p, low16), n),
                _mm256_load_si256(reinterpret_cast<const __m256i *>(chanWide + 8 * v)));
            r[v] = wideClampsOnly
                ? at
                : _mm256_and_si256(_mm256_i32gather_epi32(wideBase, at, 1), lowByte);
        }
        // Bytes 0-3 and 8-11 in the low half, 4-7 and 12-15 in the high, 16-23 beside them:
        // packed to bytes (saturating to 0 to 255) and put back in order.
        const __m256i words01 = _mm256_packus_epi32(r[0], r[1]);
        const __m256i words2 = _mm256_packus_epi32(r[2], r[2]);
        const __m256i bytes
            = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words01, words2), order);
        uint8_t *o = out + 24 * g;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 16), _mm256_extracti128_si256(bytes, 1));
    }
    return groups * 8;
}
#endif

void plainRow(const uint8_t *t,
              int step,
              int width,
              uint32_t k,
              const int16_t *nz,
              const uint32_t (*packed)[256],
              const uint8_t (*wide)[kWideSize],
              bool wideClampsOnly,
              int o0,
              int o2,
              uint8_t *out)
{
    int done = 0;
#if defined(__x86_64__)
    if (avx2Rows()) {
        done = plainRowAvx2(t, step, width, k, nz, packed, wide, wideClampsOnly, o0, out);
    }
#else
    (void)wideClampsOnly;
#endif
    plainRowScalar(t + done * step,
                   step,
                   width - done,
                   k + 3u * static_cast<uint32_t>(done),
                   nz,
                   packed,
                   wide,
                   o0,
                   o2,
                   out + 3 * done);
}

// The colour of a monochrome camera or a turned hue from a row of signal plus noise (red, green,
// blue), before the final table: plain arithmetic over whole rows without lookups, which the
// compiler turns into vector code, wider where the processor has it.
__attribute__((target_clones("avx2", "default"))) void
colourOf(const int (*m)[3], bool mono, const uint8_t *v, int width, uint8_t *out)
{
    if (mono) {
        for (int x = 0; x < width; ++x) {
            const uint8_t y = static_cast<uint8_t>(
                (77 * v[3 * x] + 150 * v[3 * x + 1] + 29 * v[3 * x + 2]) >> 8);
            out[3 * x] = y;
            out[3 * x + 1] = y;
            out[3 * x + 2] = y;
        }
        return;
    }
    const int m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
    const int m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
    const int m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
    for (int x = 0; x < width; ++x) {
        const int v0 = v[3 * x], v1 = v[3 * x + 1], v2 = v[3 * x + 2];
        out[3 * x] = static_cast<uint8_t>(clamp255((m00 * v0 + m01 * v1 + m02 * v2) >> 10));
        out[3 * x + 1] = static_cast<uint8_t>(clamp255((m10 * v0 + m11 * v1 + m12 * v2) >> 10));
        out[3 * x + 2] = static_cast<uint8_t>(clamp255((m20 * v0 + m21 * v1 + m22 * v2) >> 10));
    }
}

#if defined(__x86_64__)
// One colour of 16 pixels from the three loads that hold them, widened to 16 bits.
__attribute__((target("avx2"))) inline __m256i
channelAvx2(__m128i l0, __m128i l1, __m128i l2, __m128i m0, __m128i m1, __m128i m2)
{
    return _mm256_cvtepu8_epi16(
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(l0, m0), _mm_shuffle_epi8(l1, m1)),
                     _mm_shuffle_epi8(l2, m2)));
}

// The grey of a monochrome camera over whole groups of 16 pixels, in monoRow's integer steps
// (the weighted sum stays below 65536, so 16-bit lanes hold it exactly): the colours pulled apart
// and the grey spread to three bytes by byte shuffles, the final table, the same for every
// channel of a monochrome camera, read by gathers unless it leaves every value as it is.
// Returns the pixels made.
__attribute__((target("avx2"))) int
monoRowAvx2(const uint8_t *v, int width, const int32_t *lut, bool lutKeeps, uint8_t *out)
{
    const int groups = width / 16;
    // Where each colour's 16 bytes lie in the three loads of a group (-1: none of this load).
    const auto pick = [](int channel, int load) {
        alignas(16) int8_t m[16];
        for (int i = 0; i < 16; ++i) {
            const int from = 3 * i + channel - 16 * load;
            m[i] = static_cast<int8_t>(from >= 0 && from < 16 ? from : -1);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i *>(m));
    };
    const auto spread = [](int load) {
        alignas(16) int8_t m[16];
        for (int i = 0; i < 16; ++i) {
            m[i] = static_cast<int8_t>((16 * load + i) / 3);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i *>(m));
    };
    const __m128i r0 = pick(0, 0), r1 = pick(0, 1), r2 = pick(0, 2);
    const __m128i g0 = pick(1, 0), g1 = pick(1, 1), g2 = pick(1, 2);
    const __m128i b0 = pick(2, 0), b1 = pick(2, 1), b2 = pick(2, 2);
    const __m128i s0 = spread(0), s1 = spread(1), s2 = spread(2);
    const __m256i wr = _mm256_set1_epi16(77), wg = _mm256_set1_epi16(150),
                  wb = _mm256_set1_epi16(29);
    for (int g = 0; g < groups; ++g) {
        const __m128i *in = reinterpret_cast<const __m128i *>(v + 48 * g);
        const __m128i l0 = _mm_loadu_si128(in), l1 = _mm_loadu_si128(in + 1),
                      l2 = _mm_loadu_si128(in + 2);
        const __m256i sum = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(channelAvx2(l0, l1, l2, r0, r1, r2), wr),
                             _mm256_mullo_epi16(channelAvx2(l0, l1, l2, g0, g1, g2), wg)),
            _mm256_mullo_epi16(channelAvx2(l0, l1, l2, b0, b1, b2), wb));
        const __m256i grey16 = _mm256_srli_epi16(sum, 8);
        __m128i grey
            = _mm_packus_epi16(_mm256_castsi256_si128(grey16), _mm256_extracti128_si256(grey16, 1));
        if (!lutKeeps) {
            const __m256i lo = _mm256_i32gather_epi32(lut, _mm256_cvtepu8_epi32(grey), 4);
            const __m256i hi
                = _mm256_i32gather_epi32(lut, _mm256_cvtepu8_epi32(_mm_srli_si128(grey, 8)), 4);
            const __m256i words = _mm256_packus_epi32(lo, hi); // lanes 0-3 8-11 | 4-7 12-15
            const __m128i mixedOrder = _mm_packus_epi16(_mm256_castsi256_si128(words),
                                                        _mm256_extracti128_si256(words, 1));
            // Bytes 0-3 8-11 4-7 12-15 back in order.
            grey = _mm_shuffle_epi32(mixedOrder, _MM_SHUFFLE(3, 1, 2, 0));
        }
        __m128i *o = reinterpret_cast<__m128i *>(out + 48 * g);
        _mm_storeu_si128(o, _mm_shuffle_epi8(grey, s0));
        _mm_storeu_si128(o + 1, _mm_shuffle_epi8(grey, s1));
        _mm_storeu_si128(o + 2, _mm_shuffle_epi8(grey, s2));
    }
    return groups * 16;
}
#endif

// The grey of a monochrome camera through the final table, in one tight pass.
void monoRow(const Frame &f, const uint8_t *v, int width, int o0, int o2, uint8_t *out)
{
    const uint8_t *lut0 = f.finalLut[0], *lut1 = f.finalLut[1], *lut2 = f.finalLut[2];
#if defined(__x86_64__)
    if (f.greyLutOne && avx2Rows()) {
        const int done = monoRowAvx2(v, width, f.greyLut, f.greyLutKeeps, out);
        v += 3 * done;
        out += 3 * done;
        width -= done;
    }
#endif
    for (int x = 0; x < width; ++x, v += 3, out += 3) {
        const int yv = (77 * v[0] + 150 * v[1] + 29 * v[2]) >> 8;
        out[o0] = lut0[yv];
        out[1] = lut1[yv];
        out[o2] = lut2[yv];
    }
}

// A row of colour through the final table, in the frame's byte order.
void finalRow(const Frame &f, const uint8_t *p, int width, int o0, int o2, uint8_t *out)
{
    const uint8_t *lut0 = f.finalLut[0], *lut1 = f.finalLut[1], *lut2 = f.finalLut[2];
    for (int x = 0; x < width; ++x, p += 3, out += 3) {
        out[o0] = lut0[p[0]];
        out[1] = lut1[p[1]];
        out[o2] = lut2[p[2]];
    }
}

// The full histogram of a row of colour (before brightness, contrast and gamma), and the row
// through the final table.
void histogramRow(const Frame &f,
                  const uint8_t *p,
                  int width,
                  int o0,
                  int o2,
                  uint32_t (*hist)[256],
                  uint8_t *out)
{
    for (int x = 0; x < width; ++x, p += 3, out += 3) {
        const int p0 = f.pre[p[0]], p1 = f.pre[p[1]], p2 = f.pre[p[2]];
        ++hist[0][p0];
        ++hist[1][p1];
        ++hist[2][p2];
        ++hist[3][(77 * p0 + 150 * p1 + 29 * p2) >> 8];
        out[o0] = f.finalLut[0][p[0]];
        out[1] = f.finalLut[1][p[1]];
        out[o2] = f.finalLut[2][p[2]];
    }
}

void addHotPixels(const Frame &f, uint8_t *dst, size_t stride)
{
    const PictureSettings &s = f.s;
    if (!s.hotPixels || s.exposureUs <= 0) {
        return;
    }
    const int binning = std::clamp(s.binning, 1, kMaxBinning);
    const double scale = std::pow(2.0, (s.sensorCelsius - 20.0) / 6.0) * s.exposureUs * 1e-6
        * s.gain * (s.skip ? 1.0 : 1.0 / (binning * binning));
    for (const HotPixel &hp : *s.hotPixels) {
        if (s.skip && (hp.x % binning || hp.y % binning)) {
            continue;
        }
        const int x = hp.x / binning - s.roiX;
        const int y = hp.y / binning - s.roiY;
        if (x < 0 || y < 0 || x >= s.width || y >= s.height) {
            continue;
        }
        const int ox = s.hflip ? s.width - 1 - x : x;
        const int oy = s.vflip ? s.height - 1 - y : y;
        const int add = static_cast<int>(std::min(255.0, hp.darkPerSecond * scale));
        uint8_t *p = dst + static_cast<size_t>(oy) * stride + static_cast<size_t>(ox) * 3;
        for (int c = 0; c < 3; ++c) {
            p[c] = static_cast<uint8_t>(std::min(255, p[c] + add));
        }
    }
}

void sharpenFrame(const PictureSettings &s, uint8_t *dst, size_t stride)
{
    if (s.sharpen <= 0 || s.width < 3 || s.height < 3) {
        return;
    }
    const int amount = std::clamp(s.sharpen, 0, 100) * 384 / 100; // up to 1.5, times 256
    const size_t rowBytes = static_cast<size_t>(s.width) * 3;
    std::vector<uint8_t> above(dst, dst + rowBytes), current(rowBytes);
    for (int y = 1; y < s.height - 1; ++y) {
        uint8_t *row = dst + static_cast<size_t>(y) * stride;
        const uint8_t *below = row + stride;
        std::memcpy(current.data(), row, rowBytes);
        for (size_t i = 3; i + 3 < rowBytes; ++i) {
            const int v = current[i];
            const int lap = 4 * v - current[i - 3] - current[i + 3] - above[i] - below[i];
            row[i] = static_cast<uint8_t>(clamp255(v + ((lap * amount) >> 10)));
        }
        above.swap(current);
    }
}

// The transmission of a whole frame, kept from one frame to the next on the thread that makes
// them: while the stage, the focus and the frame's geometry stay, the light that reaches the
// sensor stays too, and only the noise and what follows it is made anew. Everything the
// transmission depends on is part of the key.
class KeptTransmission
{
public:
    // The rows for the settings, in output order, rowBytes apart, and whether they are already
    // made; otherwise the caller fills them.
    uint8_t *rows(const Scene &scene, const PictureSettings &s, size_t rowBytes, bool *made)
    {
        const Key key = keyOf(scene, s);
        const size_t bytes = rowBytes * static_cast<size_t>(s.height);
        *made = m_valid && std::memcmp(&key, &m_key, sizeof(Key)) == 0 && m_rows.size() == bytes;
        if (!*made) {
            m_valid = false;
            m_rows.resize(bytes);
            m_key = key;
        }
        return m_rows.data();
    }
    void madeWhole() { m_valid = true; }

private:
    struct Key
    {
        uint64_t scene;
        int sceneId, width, height, binning, roiX, roiY;
        int flags; // skip, vertical flip, all in focus
        double stageX, stageY, focus, breathing;
    };
    static Key keyOf(const Scene &scene, const PictureSettings &s)
    {
        Key k;
        std::memset(&k, 0, sizeof(k)); // padding too: keys are compared byte by byte
        k.scene = scene.serial();
        k.sceneId = s.scene;
        k.width = s.width;
        k.height = s.height;
        k.binning = std::clamp(s.binning, 1, kMaxBinning);
        k.roiX = s.roiX;
        k.roiY = s.roiY;
        k.flags = (s.skip ? 1 : 0) | (s.vflip ? 2 : 0) | (s.allInFocus ? 4 : 0);
        k.stageX = s.stageX;
        k.stageY = s.stageY;
        k.focus = s.focus;
        k.breathing = s.breathing;
        return k;
    }

    Key m_key {};
    bool m_valid = false;
    BigVector<uint8_t> m_rows;
};

// Frames bigger than this are made band by band without being kept.
constexpr size_t kKeptTransmissionMost = size_t(64) << 20;

} // namespace

std::vector<HotPixel> makeHotPixels(uint64_t serial, int sensorWidth, int sensorHeight)
{
    std::vector<HotPixel> pixels;
    if (sensorWidth <= 0 || sensorHeight <= 0) {
        return pixels;
    }
    // About one pixel in 4000, strongest ones rare.
    const size_t count = static_cast<size_t>(sensorWidth) * sensorHeight / 4000;
    uint64_t state = mix(serial * 0x100000001b3ULL + 0x686f74ULL);
    for (size_t i = 0; i < count; ++i) {
        state = mix(state);
        HotPixel hp;
        hp.x = static_cast<int>(state % static_cast<uint64_t>(sensorWidth));
        hp.y = static_cast<int>((state >> 24) % static_cast<uint64_t>(sensorHeight));
        const double u = static_cast<double>((state >> 40) & 0xffff) / 65535.0;
        hp.darkPerSecond = static_cast<float>(20.0 + 2000.0 * u * u * u);
        pixels.push_back(hp);
    }
    return pixels;
}

void lightColour(double kelvin, double tint, double rgb[3])
{
    // A fit of the black-body colour in 8-bit red, green and blue.
    const double t = std::clamp(kelvin, 1000.0, 40000.0) / 100.0;
    const double r = t <= 66 ? 255.0 : 329.698727446 * std::pow(t - 60, -0.1332047592);
    const double g = t <= 66 ? 99.4708025861 * std::log(t) - 161.1195681661
                             : 288.1221695283 * std::pow(t - 60, -0.0755148492);
    const double b
        = t >= 66 ? 255.0 : (t <= 19 ? 1.0 : 138.5177312231 * std::log(t - 10) - 305.0447927307);
    const double green = std::max(1.0, g) * 1000.0 / std::clamp(tint, 100.0, 5000.0);
    rgb[0] = std::max(1.0, r) / green;
    rgb[1] = 1.0;
    rgb[2] = std::max(1.0, b) / green;
}

void whiteBalanceGains(double kelvin, double tint, double gains[3])
{
    double light[3];
    lightColour(kelvin, tint, light);
    for (int c = 0; c < 3; ++c) {
        gains[c] = 1.0 / light[c];
    }
}

void neutralTempTint(const double rawMean[3], int *kelvin, int *tint)
{
    // Blue over red of a light rises with its temperature: search the temperature that matches
    // the picture, then the tint that matches its green.
    const double r = std::max(1e-6, rawMean[0]);
    const double g = std::max(1e-6, rawMean[1]);
    const double b = std::max(1e-6, rawMean[2]);
    double lo = 2000, hi = 15000;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        double light[3];
        lightColour(mid, 1000, light);
        if (light[2] / light[0] < b / r) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const double k = 0.5 * (lo + hi);
    double light[3];
    lightColour(k, 1000, light);
    // The tint scales green against red and blue: green over red of light(k, tint) is that of
    // light(k, 1000) times 1000 / tint, and it has to match g / r.
    const double ratio = (g / r) / (light[1] / light[0]);
    *kelvin = static_cast<int>(std::lround(k));
    *tint = static_cast<int>(std::lround(std::clamp(1000.0 / ratio, 200.0, 2500.0)));
}

void preparePictureTables()
{
    noiseTable();
}

void measurePicture(const Scene &scene, const PictureSettings &settings, PictureStats *stats)
{
    if (!stats || settings.width <= 0 || settings.height <= 0) {
        return;
    }
    Frame f { settings, scene };
    prepare(f);
    computeStats(f, *stats);
}

void renderPicture(const Scene &scene,
                   const PictureSettings &settings,
                   uint8_t *dst,
                   size_t stride,
                   PictureStats *stats)
{
    if (!dst || settings.width <= 0 || settings.height <= 0) {
        return;
    }
    Frame f { settings, scene };
    prepare(f);
    const PictureSettings &s = settings;
    const BigUnsetVector<int16_t> &noise = noiseTable();
    const int16_t *nz = noise.data();
    const bool histogram = stats && stats->wantHistogram;
    uint32_t hist[4][256];
    if (histogram) {
        std::memset(hist, 0, sizeof(hist));
    }
    const bool simple = !s.mono && !f.matrix && !histogram;
    const int r = s.bgr ? 2 : 0;
    const int b = s.bgr ? 0 : 2;
    const size_t rowBytes = static_cast<size_t>(s.width) * 3;
    // The frame's transmission, kept for the next frame of this thread.
    thread_local KeptTransmission kept;
    bool keptMade = false;
    uint8_t *keptRows = rowBytes * static_cast<size_t>(s.height) <= kKeptTransmissionMost
        ? kept.rows(scene, s, rowBytes, &keptMade)
        : nullptr;
    std::vector<uint8_t> band(keptRows ? 0 : rowBytes * kBand);
    RowScratch scratch;
    std::unique_ptr<StatsPass> pass = stats ? std::make_unique<StatsPass>(f, *stats) : nullptr;
    std::vector<uint8_t> wideTables;
    const uint8_t(*wide)[kWideSize] = nullptr;
    bool wideClampsOnly = true;
    if (simple) {
        // Noise reaches at most 4 deviations of at most 40000 / 256: 625 either way.
        wideTables.resize(3 * kWideSize);
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < kWideSize; ++i) {
                wideTables[size_t(c * kWideSize + i)] = f.finalLut[c][clamp255(i - kWideLow)];
            }
            for (int v = 0; v < 256; ++v) {
                wideClampsOnly = wideClampsOnly && f.finalLut[c][v] == v;
            }
        }
        wide = reinterpret_cast<const uint8_t(*)[kWideSize]>(wideTables.data());
    }
    // A monochrome camera or a turned hue without the full histogram: signal plus noise clamped
    // by the same wide tables, then the colour mixed in a pass of its own.
    // With the full histogram, the same, and the histogram counted from the mixed colour.
    const bool mixed = s.mono || f.matrix || histogram;
    std::vector<uint8_t> clampTables;
    const uint8_t(*clamped)[kWideSize] = nullptr;
    std::vector<uint8_t> mixedRow, colourRow(mixed ? rowBytes : 0);
    if (mixed) {
        clampTables.resize(3 * kWideSize);
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < kWideSize; ++i) {
                clampTables[size_t(c * kWideSize + i)]
                    = static_cast<uint8_t>(clamp255(i - kWideLow));
            }
        }
        clamped = reinterpret_cast<const uint8_t(*)[kWideSize]>(clampTables.data());
        mixedRow.resize(rowBytes);
    }

    uint32_t packed[3][256];
    int tableGains[3] = { 0, 0, 0 };
    bool tablesReady = false;
    for (int y = 0; y < s.height; ++y) {
        const int inBand = y % kBand;
        uint8_t *bandRows
            = keptRows ? keptRows + static_cast<size_t>(y - inBand) * rowBytes : band.data();
        if (inBand == 0 && !keptMade) {
            gatherBand(f, y, std::min(kBand, s.height - y), bandRows, rowBytes, scratch);
        }
        const uint8_t *row = bandRows + static_cast<size_t>(inBand) * rowBytes;
        if (pass && StatsPass::wants(y)) {
            pass->addRow(y, row);
        }
        const int sensorRow = s.vflip ? s.height - 1 - y : y;
        int g[3];
        rowGains(f, sensorRow, g);
        uint32_t k = static_cast<uint32_t>(
            mix(s.frameSeed * 0x9e3779b97f4a7c15ULL + static_cast<uint64_t>(y)));
        uint8_t *out = dst + static_cast<size_t>(y) * stride;
        const int step = s.hflip ? -3 : 3;
        const uint8_t *t = row + (s.hflip ? (static_cast<size_t>(s.width) - 1) * 3 : 0);
        // Signal and noise deviation depend only on the transmission byte within a row, so they
        // are tabulated once per row, and kept while the row gains stay (without flicker, for the
        // whole frame).
        if (!tablesReady || std::memcmp(g, tableGains, sizeof(g)) != 0) {
            std::memcpy(tableGains, g, sizeof(g));
            tablesReady = true;
            for (int c = 0; c < 3; ++c) {
                for (int v = 0; v < 256; ++v) {
                    const int sig = std::min((v * g[c] + f.darkFixed) >> 8, 1023);
                    packed[c][v]
                        = static_cast<uint32_t>(f.sigma[sig]) << 16 | static_cast<uint16_t>(sig);
                }
            }
        }
        if (simple) {
            plainRow(t, step, s.width, k, nz, packed, wide, wideClampsOnly, r, b, out);
            continue;
        }
        plainRow(t, step, s.width, k, nz, packed, clamped, true, 0, 2, mixedRow.data());
        if (s.mono && !histogram) {
            monoRow(f, mixedRow.data(), s.width, r, b, out);
            continue;
        }
        const uint8_t *colour = mixedRow.data();
        if (s.mono || f.matrix) {
            colourOf(f.m, s.mono, mixedRow.data(), s.width, colourRow.data());
            colour = colourRow.data();
        }
        if (histogram) {
            histogramRow(f, colour, s.width, r, b, hist, out);
        } else {
            finalRow(f, colour, s.width, r, b, out);
        }
    }
    if (keptRows && !keptMade) {
        kept.madeWhole();
    }
    addHotPixels(f, dst, stride);
    sharpenFrame(s, dst, stride);
    if (stats) {
        pass->finish();
        if (histogram) {
            for (int c = 0; c < 4; ++c) {
                for (int i = 0; i < 256; ++i) {
                    stats->histogram[c][i] = static_cast<float>(hist[c][i]);
                }
            }
        }
    }
}

} // namespace sim
