// The pyramid fuser, the focus-stack fuser and the front that picks one by method.
#include "edffuser.h"

#include "widevectors.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kBorder = cv::BORDER_REFLECT_101;
// The selection of the pyramid fuser: contrast over kWindow x kWindow coefficients; the blend
// between "new is sharper" and "stored is sharper" spans kRelativeWidth of the two contrasts and
// kNoiseWidth times the noise's contrast at the level.
constexpr int kWindow = 5;
constexpr int kCoarseWindow = 3; // from level kNoiseLevels on
constexpr size_t kNoiseLevels = 3; // the finest levels, where noise competes with detail
constexpr float kRelativeWidth = 0.15f;
constexpr float kNoiseWidth = 1.5f;
constexpr int kNoiseProbe = 512;
// A band of the level pass has at least this many rows: each band also makes the sums of the
// rows around it, a few rows of work more.
constexpr int kMinBandRows = 32;
constexpr size_t kMaxBands = 64;
// The luminance that decides, from red, green and blue, as the library's gray conversion weighs
// them: linear, so that its band and its running selection are those of the channels.
constexpr float kLuma[3] = { 0.299f, 0.587f, 0.114f };
// 8-bit values to the pyramid's units, as convertTo(…, 1.0 / 255.0) scales them.
const float kByteScale = float(1.0 / 255.0);

// The low-pass level of the new picture against the stored one: the larger magnitude wins, ties
// keep the stored one; outside the part the new picture covers, the stored one stays.
void selectLarger(const cv::Mat &g, cv::Mat &stored, const cv::Rect &covered)
{
    for (int y = covered.y; y < covered.br().y; ++y) {
        const float *gr = g.ptr<float>(y);
        float *pr = stored.ptr<float>(y);
        for (int x = covered.x; x < covered.br().x; ++x) {
            pr[x] = std::fabs(gr[x]) > std::fabs(pr[x]) ? gr[x] : pr[x];
        }
    }
}

// One row of stored := n * mask + stored * (1 - mask), n = g - up (g without up).
void blendRow(const float *g, const float *up, const float *mask, float *stored, int cols)
{
    if (up) {
        for (int x = 0; x < cols; ++x) {
            const float n = g[x] - up[x];
            stored[x] += mask[x] * (n - stored[x]);
        }
    } else {
        for (int x = 0; x < cols; ++x) {
            stored[x] += mask[x] * (g[x] - stored[x]);
        }
    }
}

// stored := g * mask + stored * (1 - mask).
void blendByMask(const cv::Mat &g, const cv::Mat &mask, cv::Mat &stored)
{
    for (int y = 0; y < g.rows; ++y) {
        blendRow(g.ptr<float>(y), nullptr, mask.ptr<float>(y), stored.ptr<float>(y), g.cols);
    }
}

// One source row expanded to the width of the next finer level, times 8, as the library's pyrUp
// expands it before the vertical pass: the same sums in the same order (so the same bits), the
// left edge reflected and the right one as the library treats it.
[[gnu::always_inline]] inline void
expandRow(const float *__restrict s, int sw, int dw, float *__restrict row)
{
    if (sw == 1) {
        for (int x = 0; x < dw; ++x) {
            row[x] = s[0] * 8;
        }
        return;
    }
    row[0] = s[0] * 6 + s[1] * 2;
    row[1] = (s[0] + s[1]) * 4;
    for (int x = 1; x < sw - 1; ++x) {
        row[2 * x] = s[x - 1] + s[x] * 6 + s[x + 1];
        row[2 * x + 1] = (s[x] + s[x + 1]) * 4;
    }
    const int x = sw - 1;
    const float last = s[x - 1] + s[x] * 7, beyond = s[x] * 8;
    if (2 * x < dw) {
        row[2 * x] = last;
    }
    if (2 * x + 1 < dw) {
        row[2 * x + 1] = beyond;
    }
    if (dw > 2 * sw) {
        row[dw - 1] = beyond;
    }
}

// The rows of a whole level image, as an expander reads them.
struct ImageRows
{
    ImageRows() = default;
    ImageRows(const cv::Mat &level) // NOLINT: an image is a source of rows
        : image(&level)
    {
        CV_Assert(level.type() == CV_32F);
    }
    int rows() const { return image->rows; }
    int cols() const { return image->cols; }
    const float *row(int y) const { return image->ptr<float>(y); }

    const cv::Mat *image = nullptr;
};

// The library's pyrUp of a level to `size` (reflected borders; the same bits), handed over one row
// at a time, in order, while the row is in the cache, instead of an image that the next pass reads
// back from memory. The level's rows come from Source (an image, or rows made as they are asked
// for, in order). The scratch holds five rows.
template<class Source>
class RowExpanderOf
{
public:
    RowExpanderOf() = default;
    // The first call returns row `first`; a band of rows starts its own expander there.
    RowExpanderOf(Source src, cv::Size size, std::vector<float> &scratch, int first = 0)
    {
        start(src, size, scratch, first);
    }
    [[gnu::always_inline]] void
    start(Source src, cv::Size size, std::vector<float> &scratch, int first = 0)
    {
        m_src = src;
        m_width = size.width;
        const int sw = m_src.cols(), sh = m_src.rows(), dw = size.width, dh = size.height;
        CV_Assert(std::abs(dw - 2 * sw) == dw % 2 && std::abs(dh - 2 * sh) == dh % 2 && first >= 0
                  && first < dh);
        const size_t stride = size_t(dw) + 2;
        scratch.resize(5 * stride);
        for (size_t i = 0; i < 3; ++i) {
            m_ring[i] = scratch.data() + i * stride;
        }
        m_even = scratch.data() + 3 * stride;
        m_odd = scratch.data() + 4 * stride;
        // From an even row that expands a source row of its own; the rows before `first` are
        // made and dropped (at most two).
        const int sy = std::min(first / 2, sh - 1);
        expandRow(source(sy - 1), sw, dw, m_ring[sy % 3]);
        expandRow(source(sy), sw, dw, m_ring[(sy + 1) % 3]);
        m_next = 2 * sy;
        while (m_next < first) {
            next();
        }
    }

    // Row `first` on the first call, then the next ones up to the height; valid until the next
    // call.
    // Inlined so that it takes the instruction set of the pass it serves.
    [[gnu::always_inline]] const float *next()
    {
        const int y = m_next++;
        if (y % 2 == 1) {
            return m_odd;
        }
        const int sy = y / 2;
        if (sy >= m_src.rows()) {
            return m_even; // the library repeats the last even row
        }
        const float *r0 = m_ring[sy % 3], *r1 = m_ring[(sy + 1) % 3];
        float *r2 = m_ring[(sy + 2) % 3];
        expandRow(source(sy + 1), m_src.cols(), m_width, r2);
        expandColumns(r0, r1, r2, m_even, m_odd, m_width);
        return m_even;
    }

private:
    // The two rows between expanded source rows r1 and r2, r0 above them.
    [[gnu::always_inline]] static void expandColumns(const float *__restrict r0,
                                                     const float *__restrict r1,
                                                     const float *__restrict r2,
                                                     float *__restrict even,
                                                     float *__restrict odd,
                                                     int cols)
    {
        const float scale = 1.0f / 64;
        for (int x = 0; x < cols; ++x) {
            odd[x] = (r1[x] + r2[x]) * 4 * scale;
            even[x] = (r0[x] + r1[x] * 6 + r2[x]) * scale;
        }
    }

    // Above the first row the second is mirrored; below the last the last is repeated.
    [[gnu::always_inline]] const float *source(int y)
    {
        return m_src.row(y < 0 ? -y : std::min(y, m_src.rows() - 1));
    }

    Source m_src;
    int m_width = 0;
    int m_next = 0; // the row the next call returns
    float *m_ring[3] = {}; // three source rows expanded in width
    float *m_even = nullptr, *m_odd = nullptr;
};

using RowExpander = RowExpanderOf<ImageRows>;

// The expansion of src to `size` as row(y, values), for every row in order.
template<class Row>
void expandRows(const cv::Mat &src, cv::Size size, std::vector<float> &scratch, Row &&row)
{
    RowExpander up(src, size, scratch);
    for (int y = 0; y < size.height; ++y) {
        row(y, up.next());
    }
}

// dst := pyrDown (reflected borders) of the 8-bit picture taken as values times scale: the 5 x 5
// weighted sums of the bytes, exact in integers, times scale / 256 once, which is the library's
// float filter up to its rounding. Each row of dst is filtered down the columns of five source
// rows first, then halved along the row. scratch holds one row of column sums.
[[gnu::always_inline]] inline void
reduceBytesRows(const cv::Mat &bytes, float scale, cv::Mat &dst, std::vector<uint16_t> &scratch)
{
    const int sw = bytes.cols, sh = bytes.rows, dw = dst.cols, dh = dst.rows;
    const auto mirrored = [](int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); };
    // The column sums from two before the row to four after it, mirrored at both ends.
    scratch.resize(size_t(sw) + 6);
    uint16_t *__restrict columns = scratch.data() + 2;
    const float fraction = scale / 256;
    for (int y = 0; y < dh; ++y) {
        const uchar *__restrict b0 = bytes.ptr<uchar>(mirrored(2 * y - 2, sh));
        const uchar *__restrict b1 = bytes.ptr<uchar>(mirrored(2 * y - 1, sh));
        const uchar *__restrict b2 = bytes.ptr<uchar>(mirrored(2 * y, sh));
        const uchar *__restrict b3 = bytes.ptr<uchar>(mirrored(2 * y + 1, sh));
        const uchar *__restrict b4 = bytes.ptr<uchar>(mirrored(2 * y + 2, sh));
        for (int x = 0; x < sw; ++x) {
            // At most 16 * 255, and the row's sums below at most 256 * 255.
            columns[x] = uint16_t(b0[x] + b4[x] + 4 * (b1[x] + b3[x]) + 6 * b2[x]);
        }
        for (int i = 1; i <= 2; ++i) {
            columns[-i] = columns[i];
        }
        for (int i = 0; i < 4; ++i) {
            columns[sw + i] = columns[sw - 2 - i];
        }
        const uint16_t *__restrict c = columns;
        float *__restrict out = dst.ptr<float>(y);
        for (int x = 0; x < dw; ++x) {
            const int sum
                = c[2 * x - 2] + c[2 * x + 2] + 4 * (c[2 * x - 1] + c[2 * x + 1]) + 6 * c[2 * x];
            out[x] = float(sum) * fraction;
        }
    }
}

void reduceBytesWide(const cv::Mat &, float, cv::Mat &, std::vector<uint16_t> &);

// The first level of the pyramid of an 8-bit channel; see reduceBytesRows.
void reduceBytes(const cv::Mat &bytes, float scale, cv::Mat &dst, std::vector<uint16_t> &scratch)
{
    CV_Assert(bytes.type() == CV_8U && dst.type() == CV_32F && bytes.cols > 4 && bytes.rows > 4);
    CV_Assert(std::abs(2 * dst.cols - bytes.cols) <= 2 && std::abs(2 * dst.rows - bytes.rows) <= 2);
    if (wideVectors()) {
        reduceBytesWide(bytes, scale, dst, scratch);
    } else {
        reduceBytesRows(bytes, scale, dst, scratch);
    }
}

[[gnu::target("avx2")]] void
reduceBytesWide(const cv::Mat &bytes, float scale, cv::Mat &dst, std::vector<uint16_t> &scratch)
{
    reduceBytesRows(bytes, scale, dst, scratch);
}

// One 8-bit row as values times scale, as convertTo makes them.
void scaleRow(const uchar *b, float scale, float *out, int cols)
{
    for (int x = 0; x < cols; ++x) {
        out[x] = float(b[x]) * scale;
    }
}

// The selecting pass's row loops are plain loops over restrict pointers, inlined into the pass,
// which is compiled for more than one instruction set; no fused multiply-add, so that every
// instruction set gives the same bits.

// One row of the new bands of the three channels, g - up, g the channel's Gaussian level (at the
// finest level its bytes times scale, as convertTo makes them), and the |luminance| of them.
template<class T>
[[gnu::always_inline]] inline void bandRows(const T *__restrict g0,
                                            const T *__restrict g1,
                                            const T *__restrict g2,
                                            float scale,
                                            const float *__restrict up0,
                                            const float *__restrict up1,
                                            const float *__restrict up2,
                                            float *__restrict band0,
                                            float *__restrict band1,
                                            float *__restrict band2,
                                            float *__restrict luma,
                                            int cols)
{
    for (int x = 0; x < cols; ++x) {
        float a = float(g0[x]), b = float(g1[x]), c = float(g2[x]);
        if constexpr (std::is_same_v<T, uchar>) {
            a *= scale;
            b *= scale;
            c *= scale;
        }
        a -= up0[x];
        b -= up1[x];
        c -= up2[x];
        band0[x] = a;
        band1[x] = b;
        band2[x] = c;
        luma[x] = std::fabs(a * kLuma[0] + b * kLuma[1] + c * kLuma[2]);
    }
}

// One row of |luminance| of the three channels' rows.
[[gnu::always_inline]] inline void lumaRow(const float *__restrict c0,
                                           const float *__restrict c1,
                                           const float *__restrict c2,
                                           float *__restrict luma,
                                           int cols)
{
    for (int x = 0; x < cols; ++x) {
        luma[x] = std::fabs(c0[x] * kLuma[0] + c1[x] * kLuma[1] + c2[x] * kLuma[2]);
    }
}

// The sums of a row over `window` (3 or 5) neighbours: the horizontal half of a window contrast.
// padded holds the row from window / 2 on; its ends are mirrored here without repeating the edge
// value.
[[gnu::always_inline]] inline void
windowRowSums(float *__restrict padded, float *__restrict sums, int cols, int window)
{
    const int r = window / 2;
    float *p = padded + r;
    for (int i = 1; i <= r; ++i) {
        p[-i] = p[i];
        p[cols - 1 + i] = p[cols - 1 - i];
    }
    const float *q = padded;
    if (window == 5) {
        for (int x = 0; x < cols; ++x) {
            sums[x] = (q[x] + q[x + 1]) + (q[x + 2] + q[x + 3]) + q[x + 4];
        }
    } else {
        for (int x = 0; x < cols; ++x) {
            sums[x] = (q[x] + q[x + 1]) + q[x + 2];
        }
    }
}

// The weights of one row of new coefficients from the row sums of the Window rows around it, of
// the new band and of the stored selection, top to bottom. Soft: 1 where the new one is clearly
// sharper, 0 where the stored one is, and a blend in between, whose width grows with the
// contrasts and with the noise's own contrast at the level, so that noise against noise is
// averaged, never picked by its larger sample; equal contrasts (the same picture again) weigh
// 1/2, which leaves equal coefficients unchanged. Else 1 where the new one is larger.
template<int Window>
[[gnu::always_inline]] inline void weightRow(const float *const *newRows,
                                             const float *const *storedRows,
                                             bool soft,
                                             float noise,
                                             float *__restrict weights,
                                             int cols)
{
    const float scale = 1.0f / float(Window * Window), fromNoise = kNoiseWidth * noise + FLT_MIN;
    const float *__restrict n0 = newRows[0], *__restrict n1 = newRows[1],
                            *__restrict n2 = newRows[2];
    const float *__restrict s0 = storedRows[0], *__restrict s1 = storedRows[1],
                            *__restrict s2 = storedRows[2];
    const float *__restrict n3 = Window == 5 ? newRows[3] : n0;
    const float *__restrict n4 = Window == 5 ? newRows[4] : n0;
    const float *__restrict s3 = Window == 5 ? storedRows[3] : s0;
    const float *__restrict s4 = Window == 5 ? storedRows[4] : s0;
    const auto sums = [&](int x, float &sn, float &ss) {
        sn = n0[x] + n1[x] + n2[x];
        ss = s0[x] + s1[x] + s2[x];
        if (Window == 5) {
            sn += n3[x] + n4[x];
            ss += s3[x] + s4[x];
        }
    };
    if (soft) {
        for (int x = 0; x < cols; ++x) {
            float sn, ss;
            sums(x, sn, ss);
            const float an = sn * scale, as = ss * scale;
            const float w = kRelativeWidth * (an + as) + fromNoise;
            const float v = 0.5f + (an - as) / (2.0f * w);
            weights[x] = std::min(std::max(v, 0.0f), 1.0f); // never NaN
        }
    } else {
        for (int x = 0; x < cols; ++x) {
            float sn, ss;
            sums(x, sn, ss);
            weights[x] = sn > ss ? 1.0f : 0.0f;
        }
    }
}

// One row of a channel's merge, stored := band * weight + stored * (1 - weight), and of its
// collapse, stored * detail + up * upsampled: as floats, or at the finest level as bytes of 255
// times it, rounded half to even and saturated as the library's conversion does it for any value
// a collapse can give.
template<class T>
[[gnu::always_inline]] inline void mergeCollapseRow(const float *__restrict band,
                                                    const float *__restrict weights,
                                                    float *__restrict stored,
                                                    const float *__restrict up,
                                                    float detail,
                                                    float upsampled,
                                                    T *__restrict collapsed,
                                                    int cols)
{
    for (int x = 0; x < cols; ++x) {
        const float merged = stored[x] + weights[x] * (band[x] - stored[x]);
        stored[x] = merged;
        const float v = merged * detail + up[x] * upsampled;
        if constexpr (std::is_same_v<T, uchar>) {
            // Adding and taking away 1.5 * 2^23 rounds half to even.
            const int rounded = int((v * 255.0f + 12582912.0f) - 12582912.0f);
            collapsed[x] = T(rounded < 0 ? 0 : (rounded > 255 ? 255 : rounded));
        } else {
            collapsed[x] = T(v);
        }
    }
}

// Three byte rows as one row of interleaved pixels.
void interleaveRow(const uchar *a, const uchar *b, const uchar *c, uchar *out, int cols)
{
    int x = 0;
#if CV_SIMD128
    for (; x + 16 <= cols; x += 16) {
        cv::v_store_interleave(
            out + 3 * x, cv::v_load(a + x), cv::v_load(b + x), cv::v_load(c + x));
    }
#endif
    for (; x < cols; ++x) {
        out[3 * x] = a[x];
        out[3 * x + 1] = b[x];
        out[3 * x + 2] = c[x];
    }
}

// The collapse's weights on its way to band level i of n: the three finest bands boosted, the
// coarse content damped on every step after the first (the intended look).
void collapseWeights(int i, int n, float &detail, float &upsampled)
{
    detail = (i + 1 > 3) ? 1.0f : 1.25f - 0.25f * float(i + 1) / float(n);
    upsampled
        = (i == n - 2) ? 1.0f : 1.0f + -0.050000012f * float((i + 1) * (i + 1)) / float(n * n);
}

// One row of dst := level * detail + up * upsampled.
void combineRow(
    const float *level, const float *up, float detail, float upsampled, float *dst, int cols)
{
    for (int x = 0; x < cols; ++x) {
        dst[x] = level[x] * detail + up[x] * upsampled;
    }
}

// One row of dst := bytes of 255 (level * detail + up * upsampled), rounded half to even and
// saturated as the library's conversion rounds them, without a float image and a conversion.
void combineRowToBytes(
    const float *lr, const float *ur, float detail, float upsampled, uchar *dr, int cols)
{
    int x = 0;
#if defined(__SSE2__)
    // The conversion's own sequence: round to int, then pack with saturation twice.
    const __m128 d = _mm_set1_ps(detail), u = _mm_set1_ps(upsampled), s = _mm_set1_ps(255.0f);
    const auto rounded = [&](int i) {
        const __m128 v
            = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(lr + i), d), _mm_mul_ps(_mm_loadu_ps(ur + i), u));
        return _mm_cvtps_epi32(_mm_mul_ps(v, s));
    };
    for (; x + 16 <= cols; x += 16) {
        const __m128i lo = _mm_packs_epi32(rounded(x), rounded(x + 4));
        const __m128i hi = _mm_packs_epi32(rounded(x + 8), rounded(x + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dr + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < cols; ++x) {
        const float v = lr[x] * detail + ur[x] * upsampled;
        dr[x] = cv::saturate_cast<uchar>(v * 255.0f);
    }
}

// acc := acc + |lap|, saturated to the 16-bit range (both are never negative here).
void addAbsolute(cv::Mat &acc, const cv::Mat &lap)
{
    for (int y = 0; y < acc.rows; ++y) {
        int16_t *ar = acc.ptr<int16_t>(y);
        const int16_t *lr = lap.ptr<int16_t>(y);
        for (int x = 0; x < acc.cols; ++x) {
            const int v = int(ar[x]) + std::abs(int(lr[x]));
            ar[x] = int16_t(std::min(v, 32767));
        }
    }
}

// Weights of row y of a level 0 where the new picture does not cover it: there it holds no content
// of its own (only the nearest that it has), and the stored coefficients stay.
[[gnu::always_inline]] inline void
keepUncovered(const cv::Rect &covered, int y, float *weights, int cols)
{
    if (covered.x == 0 && covered.width == cols && y >= covered.y && y < covered.br().y) {
        return;
    }
    if (y < covered.y || y >= covered.br().y) {
        std::fill(weights, weights + cols, 0.0f);
        return;
    }
    std::fill(weights, weights + covered.x, 0.0f);
    std::fill(weights + covered.br().x, weights + cols, 0.0f);
}

// The part of a level of `size` whose pixels lie in the part of level 0 the picture covers.
cv::Rect coveredAtLevel(const cv::Rect &covered, size_t k, cv::Size size)
{
    const int half = (1 << k) >> 1;
    const int x0 = (covered.x + half) >> k, y0 = (covered.y + half) >> k;
    const int x1 = std::min(size.width, ((covered.br().x - 1 + half) >> k) + 1);
    const int y1 = std::min(size.height, ((covered.br().y - 1 + half) >> k) + 1);
    return cv::Rect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

// What one pass over a band level's rows reads and writes (a level coarser than the streamed ones);
// see CPyrFuser::selectLevel. A pass covers the rows first … end - 1 of the level; the rows of
// stored sums it needs below end were made before any pass merged a row, into below.
struct LevelPass
{
    int rows = 0, cols = 0, window = 0;
    int first = 0, end = 0;
    const float *below = nullptr; // stored sums of rows end … end + window / 2 - 1
    cv::Rect covered; // the part of the level the new picture covers
    bool soft = false;
    float noise = 0, detail = 0, upsampled = 0;
    const cv::Mat *gauss[3] = {}; // the new channels' Gaussian level
    cv::Mat *stored[3] = {};
    cv::Mat *collapsed[3] = {};
    RowExpander *bandUp = nullptr, *collapseUp = nullptr; // three each
    float *bandRing = nullptr, *newSumRing = nullptr, *storedSumRing = nullptr;
    float *padded = nullptr, *weights = nullptr;

    float *slot(float *ring, int y) const { return ring + size_t(y % window) * size_t(cols); }
    float *band(size_t c, int y) const
    {
        return bandRing + (c * size_t(window) + size_t(y % window)) * size_t(cols);
    }
};

// The new bands of row y from the channels' Gaussian rows.
[[gnu::always_inline]] inline void
passBandRow(const LevelPass &p, const float *const (&up)[3], float *luma, int y)
{
    bandRows(p.gauss[0]->ptr<float>(y),
             p.gauss[1]->ptr<float>(y),
             p.gauss[2]->ptr<float>(y),
             1.0f,
             up[0],
             up[1],
             up[2],
             p.band(0, y),
             p.band(1, y),
             p.band(2, y),
             luma,
             p.cols);
}

// The window row sums of the stored selection's luminance at row y.
[[gnu::always_inline]] inline void storedSumRow(const LevelPass &p, int y, float *sums)
{
    float *const luma = p.padded + p.window / 2;
    lumaRow(p.stored[0]->ptr<float>(y),
            p.stored[1]->ptr<float>(y),
            p.stored[2]->ptr<float>(y),
            luma,
            p.cols);
    windowRowSums(p.padded, sums, p.cols, p.window);
}

// The stored sums of the rows just outside the pass, before any pass merges a row: the rows above
// into their ring slots, those below into below.
[[gnu::always_inline]] inline void passHalo(LevelPass &p, float *below)
{
    const int r = p.window / 2;
    for (int y = std::max(0, p.first - r); y < p.first; ++y) {
        storedSumRow(p, y, p.slot(p.storedSumRing, y));
    }
    for (int y = p.end; y < std::min(p.rows, p.end + r); ++y) {
        storedSumRow(p, y, below + size_t(y - p.end) * size_t(p.cols));
    }
}

// Row y of the new bands, and the luminance row sums of them and of the stored selection, each
// made once, before the row is merged: the windows that read it again beyond the last row find it
// in its slot.
[[gnu::always_inline]] inline void addPassRow(LevelPass &p, int y)
{
    const int cols = p.cols;
    float *const luma = p.padded + p.window / 2;
    const float *up[3];
    for (size_t c = 0; c < 3; ++c) {
        up[c] = p.bandUp[c].next();
    }
    passBandRow(p, up, luma, y);
    windowRowSums(p.padded, p.slot(p.newSumRing, y), cols, p.window);
    if (y >= p.end) {
        // The next pass's row: it may have been merged already.
        const float *saved = p.below + size_t(y - p.end) * size_t(cols);
        std::copy(saved, saved + cols, p.slot(p.storedSumRing, y));
        return;
    }
    if (y < p.first) {
        return; // the row above: its stored sums were put in their slot before any merge
    }
    storedSumRow(p, y, p.slot(p.storedSumRing, y));
}

// Every row of the level: its weights from the windows of row sums around it, then each channel
// merged and collapsed.
[[gnu::always_inline]] inline void passRows(LevelPass &p)
{
    const int rows = p.rows, cols = p.cols, r = p.window / 2;
    for (int y = std::max(0, p.first - r); y < std::min(rows, p.first + r); ++y) {
        addPassRow(p, y);
    }
    const float *newRows[kWindow], *storedRows[kWindow];
    for (int y = p.first; y < p.end; ++y) {
        if (y + r < rows) {
            addPassRow(p, y + r);
        }
        for (int i = 0; i < p.window; ++i) {
            const int v = y - r + i, mirrored = v < 0 ? -v : (v >= rows ? 2 * rows - 2 - v : v);
            newRows[i] = p.slot(p.newSumRing, mirrored);
            storedRows[i] = p.slot(p.storedSumRing, mirrored);
        }
        if (p.window == kWindow) {
            weightRow<kWindow>(newRows, storedRows, p.soft, p.noise, p.weights, cols);
        } else {
            weightRow<kCoarseWindow>(newRows, storedRows, p.soft, p.noise, p.weights, cols);
        }
        keepUncovered(p.covered, y, p.weights, cols);
        for (size_t c = 0; c < 3; ++c) {
            float *stored = p.stored[c]->ptr<float>(y);
            const float *up = p.collapseUp[c].next();
            mergeCollapseRow(p.band(c, y),
                             p.weights,
                             stored,
                             up,
                             p.detail,
                             p.upsampled,
                             p.collapsed[c]->ptr<float>(y),
                             cols);
        }
    }
}

// The pass for processors with 256-bit vectors; the same bits as the other.
[[gnu::target("avx2")]] void passRowsWide(LevelPass &p)
{
    passRows(p);
}

void passRowsBaseline(LevelPass &p)
{
    passRows(p);
}

[[gnu::target("avx2")]] void passHaloWide(LevelPass &p, float *below)
{
    passHalo(p, below);
}

void passHaloBaseline(LevelPass &p, float *below)
{
    passHalo(p, below);
}

// ---- the finest levels in one streamed pass ---------------------------------------------------

// The two finest levels hold fifteen sixteenths of the pixels. They are decomposed, decided,
// merged and collapsed in one pass over bands of rows, each row made when the finer level asks
// for it: its bands, the level-1 collapse handed to level 0 row by row. Between the picture's
// bytes and the result's only the stored selection goes through memory, once each way, and the
// new picture's level-1 Gaussian (a quarter of the pixels), which the decomposition that makes
// the coarser levels keeps rather than have the merge make it again. The coarser levels, a
// sixteenth of the pixels, go level by level over whole images.
constexpr size_t kStreamedLevels = 2;
// A band of the streamed pass has at least this many level-0 rows: each also reduces a few rows
// of its neighbours' and makes their level-1 rows next to its own.
constexpr int kMinStreamBandRows = 64;
// Rows a band keeps of the level-1 Gaussian and collapse: level 0 reads them a few rows behind
// where level 1 asks for them.
constexpr int kGaussRingRows = 12;
constexpr int kCollapseRingRows = 6;

// Reflected (101) index into n rows or columns.
[[gnu::always_inline]] inline int mirror(int i, int n)
{
    return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i);
}

// The picture is read as if each pixel it does not cover held the nearest one it does: a row's
// index, and the values of an interleaved row of three channels (whole rows are covered or not).
[[gnu::always_inline]] inline int coveredRow(const cv::Rect &covered, int y)
{
    return std::clamp(y, covered.y, covered.br().y - 1);
}

template<class T>
[[gnu::always_inline]] inline void replicateUncovered(const cv::Rect &covered, T *row, int cols)
{
    for (int x = 0; x < covered.x; ++x) {
        std::copy(row + 3 * covered.x, row + 3 * covered.x + 3, row + 3 * x);
    }
    const int last = covered.br().x - 1;
    for (int x = covered.br().x; x < cols; ++x) {
        std::copy(row + 3 * last, row + 3 * last + 3, row + 3 * x);
    }
}

// Row j of the first reduction of the three interleaved channels of bytes (8-bit, three channels)
// times scale, into out[0 … 2] ((columns + 1) / 2 wide), read as covered: per channel the sums
// reduceBytesRows makes from that channel alone, so the same bits. scratch: 4 columns + 6 values.
[[gnu::always_inline]] inline void reduceInterleavedRow(const cv::Mat &bytes,
                                                        const cv::Rect &covered,
                                                        int j,
                                                        float scale,
                                                        float *const out[3],
                                                        uint16_t *scratch)
{
    const int sw = bytes.cols, sh = bytes.rows, dw = (sw + 1) / 2;
    const auto row = [&](int y) { return bytes.ptr<uchar>(coveredRow(covered, mirror(y, sh))); };
    const uchar *__restrict b0 = row(2 * j - 2);
    const uchar *__restrict b1 = row(2 * j - 1);
    const uchar *__restrict b2 = row(2 * j);
    const uchar *__restrict b3 = row(2 * j + 1);
    const uchar *__restrict b4 = row(2 * j + 2);
    uint16_t *__restrict sums = scratch;
    for (int x = 0; x < 3 * sw; ++x) {
        sums[x] = uint16_t(b0[x] + b4[x] + 4 * (b1[x] + b3[x]) + 6 * b2[x]);
    }
    replicateUncovered(covered, sums, sw);
    uint16_t *__restrict columns = scratch + 3 * size_t(sw) + 2;
    const float fraction = scale / 256;
    for (int c = 0; c < 3; ++c) {
        for (int x = 0; x < sw; ++x) {
            columns[x] = sums[3 * x + c];
        }
        for (int i = 1; i <= 2; ++i) {
            columns[-i] = columns[i];
        }
        for (int i = 0; i < 4; ++i) {
            columns[sw + i] = columns[sw - 2 - i];
        }
        const uint16_t *__restrict k = columns;
        float *__restrict o = out[c];
        for (int x = 0; x < dw; ++x) {
            const int sum
                = k[2 * x - 2] + k[2 * x + 2] + 4 * (k[2 * x - 1] + k[2 * x + 1]) + 6 * k[2 * x];
            o[x] = float(sum) * fraction;
        }
    }
}

// A row of the next coarser Gaussian level from rows 2j - 2 … 2j + 2 of a level (reflected at its
// ends): the library's pyrDown with reflected borders up to its rounding, down the columns first.
// The first pyramid and every decomposition reduce through this, so they agree to the bit.
// scratch: sw + 4 values.
[[gnu::always_inline]] inline void
reduceFloatRow(const float *const rows[5], int sw, float *__restrict out, float *scratch)
{
    const float *__restrict r0 = rows[0], *__restrict r1 = rows[1], *__restrict r2 = rows[2];
    const float *__restrict r3 = rows[3], *__restrict r4 = rows[4];
    float *__restrict v = scratch + 2;
    for (int x = 0; x < sw; ++x) {
        v[x] = (r0[x] + r4[x]) + (r1[x] + r3[x]) * 4.0f + r2[x] * 6.0f;
    }
    v[-1] = v[1];
    v[-2] = v[2];
    v[sw] = v[sw - 2];
    v[sw + 1] = v[sw - 3];
    const float *__restrict h = v;
    const int dw = (sw + 1) / 2;
    for (int x = 0; x < dw; ++x) {
        out[x] = ((h[2 * x - 2] + h[2 * x + 2]) + (h[2 * x - 1] + h[2 * x + 1]) * 4.0f
                  + h[2 * x] * 6.0f)
            * (1.0f / 256);
    }
}

// Rows first … end - 1 of dst, the reduction of the whole level src.
[[gnu::always_inline]] inline void
reduceFloatRows(const cv::Mat &src, cv::Mat &dst, int first, int end, float *scratch)
{
    for (int j = first; j < end; ++j) {
        const float *rows[5];
        for (int i = 0; i < 5; ++i) {
            rows[i] = src.ptr<float>(mirror(2 * j - 2 + i, src.rows));
        }
        reduceFloatRow(rows, src.cols, dst.ptr<float>(j), scratch);
    }
}

[[gnu::target("avx2")]] void
reduceFloatWide(const cv::Mat &src, cv::Mat &dst, int first, int end, float *scratch)
{
    reduceFloatRows(src, dst, first, end, scratch);
}

void reduceFloatBaseline(const cv::Mat &src, cv::Mat &dst, int first, int end, float *scratch)
{
    reduceFloatRows(src, dst, first, end, scratch);
}

// dst ((src + 1) / 2 in each direction, made here unless it is) := the reduction of src (a float
// level of at least three rows and columns), rows first … end - 1 only when given.
void reduceFloat(
    const cv::Mat &src, cv::Mat &dst, std::vector<float> &scratch, int first = 0, int end = -1)
{
    CV_Assert(src.type() == CV_32F && src.rows >= 3 && src.cols >= 3);
    dst.create((src.rows + 1) / 2, (src.cols + 1) / 2, CV_32F);
    scratch.resize(size_t(src.cols) + 4);
    if (end < 0) {
        end = dst.rows;
    }
    if (wideVectors()) {
        reduceFloatWide(src, dst, first, end, scratch.data());
    } else {
        reduceFloatBaseline(src, dst, first, end, scratch.data());
    }
}

class StreamedBand;

// The rows a level-0 expander reads: a whole image, or the level-1 rows a streamed band makes as
// they are asked for (its Gaussian or its collapse).
struct BandLevelRows
{
    const cv::Mat *image = nullptr;
    StreamedBand *band = nullptr;
    bool collapsed = false;
    int channel = 0;
    int height = 0, width = 0;

    int rows() const { return height; }
    int cols() const { return width; }
    [[gnu::always_inline]] inline const float *row(int y);
};

// One level of a streamed band: the rows it merges and collapses (first … end - 1), those of them
// it writes into the stored selection (its own), and the stored rows of others' it reads as they
// were before this fusion, from its snapshot (aboveFirst … ownFirst - 1, ownEnd … belowEnd - 1).
struct StreamedLevel
{
    int rows = 0, cols = 0;
    float noise = 0, detail = 0, upsampled = 0;
    cv::Mat *stored[3] = {};
    cv::Rect covered; // the part of the level the new picture covers
    int first = 0, end = 0, ownFirst = 0, ownEnd = 0, aboveFirst = 0, belowEnd = 0;
    int added = 0; // the next row whose bands and window sums are made
    float *snapshot = nullptr;
    float *bandRing = nullptr, *newSumRing = nullptr, *storedSumRing = nullptr;
    float *padded = nullptr, *weights = nullptr, *merged = nullptr;

    float *slot(float *ring, int y) const { return ring + size_t(y % kWindow) * size_t(cols); }
    float *band(size_t c, int y) const
    {
        return bandRing + (c * size_t(kWindow) + size_t(y % kWindow)) * size_t(cols);
    }
    bool owns(int y) const { return y >= ownFirst && y < ownEnd; }
    int snapshotRows() const { return ownFirst - aboveFirst + belowEnd - ownEnd; }
    float *snapshotRow(size_t c, int y) const
    {
        const int i = y < ownFirst ? y - aboveFirst : ownFirst - aboveFirst + y - ownEnd;
        return snapshot + (size_t(i) * 3 + c) * size_t(cols);
    }
    // The stored row y as it was before this fusion.
    const float *before(size_t c, int y) const
    {
        return owns(y) ? stored[c]->ptr<float>(y) : snapshotRow(c, y);
    }
};

// Level-0 rows first … end - 1 of a fusion, with the level-1 rows they need (or level 0 alone when
// it is the only streamed level). The fuser sets the fields; copyBefore runs for every band before
// run runs for any.
class StreamedBand
{
public:
    const cv::Mat *picture = nullptr;
    cv::Rect covered; // of the picture, which is read as if it held the nearest covered pixel
    cv::Mat *out = nullptr;
    int levels = 1;
    StreamedLevel level[kStreamedLevels];
    // Level 0's bands expand the level-1 Gaussian, its collapse expands the level-1 collapse;
    // level 1's read the whole level-2 images.
    BandLevelRows gaussOf[3], collapseOf[3];
    ImageRows gauss2[3], collapse2[3];
    std::vector<float> *expandRows = nullptr; // 12 scratch rows for the expanders
    float *gauss = nullptr, *collapsed = nullptr; // rings of level-1 rows, three channels each
    int gaussNext = 0, collapsedNext = 0, width1 = 0;
    // The whole level-1 Gaussian: the rows gaussFirst … gaussEnd - 1 of it this band's
    // decomposition makes are kept there, and the merge reads every row from it.
    cv::Mat *gauss1[3] = {};
    int gaussFirst = 0, gaussEnd = 0;
    bool gaussMade = false;
    uint16_t *byteSums = nullptr;
    uchar *planar = nullptr, *byteRows = nullptr;

    // Rows of the level-1 Gaussian, made in order from the picture's bytes as they are asked for.
    [[gnu::always_inline]] const float *gaussRow(int c, int y)
    {
        if (gaussMade) {
            return gauss1[c]->ptr<float>(y);
        }
        CV_Assert(y >= gaussNext - kGaussRingRows && y >= 0);
        while (gaussNext <= y) {
            float *rows[3];
            for (int k = 0; k < 3; ++k) {
                rows[k] = gaussSlot(k, gaussNext);
            }
            reduceInterleavedRow(*picture, covered, gaussNext, kByteScale, rows, byteSums);
            if (gaussNext >= gaussFirst && gaussNext < gaussEnd) {
                for (int k = 0; k < 3; ++k) {
                    std::copy(rows[k], rows[k] + width1, gauss1[k]->ptr<float>(gaussNext));
                }
            }
            ++gaussNext;
        }
        return gaussSlot(c, y);
    }

    // Rows of the level-1 collapse, made in order as they are asked for.
    [[gnu::always_inline]] const float *collapsedRow(int c, int y)
    {
        CV_Assert(y >= collapsedNext - kCollapseRingRows && y >= level[1].first);
        while (collapsedNext <= y) {
            produce<1>(collapsedNext);
            ++collapsedNext;
        }
        return collapsedSlot(c, y);
    }

    // The stored rows of others' this band reads, as they are before any band merges a row.
    void copyBefore()
    {
        for (int k = 0; k < levels; ++k) {
            StreamedLevel &l = level[k];
            const auto copy = [&](int from, int to) {
                for (int y = from; y < to; ++y) {
                    for (size_t c = 0; c < 3; ++c) {
                        const float *row = l.stored[c]->ptr<float>(y);
                        std::copy(row, row + l.cols, l.snapshotRow(c, y));
                    }
                }
            };
            copy(l.aboveFirst, l.ownFirst);
            copy(l.ownEnd, l.belowEnd);
        }
    }

    // Rows G_2 first … end - 1 (levels 2) or G_1 (a single streamed level) of the new picture,
    // reduced from its bytes, into gauss[c].
    [[gnu::always_inline]] void
    decompose(int first, int end, cv::Mat *const reduced[3], float *scratch)
    {
        if (levels == 1) {
            for (int j = first; j < end; ++j) {
                float *rows[3] = { reduced[0]->ptr<float>(j),
                                   reduced[1]->ptr<float>(j),
                                   reduced[2]->ptr<float>(j) };
                reduceInterleavedRow(*picture, covered, j, kByteScale, rows, byteSums);
            }
            return;
        }
        const int h1 = (picture->rows + 1) / 2;
        gaussNext = std::max(0, 2 * first - 2);
        gaussFirst = 2 * first;
        gaussEnd = std::min(h1, 2 * end);
        gaussMade = false;
        for (int j = first; j < end; ++j) {
            for (size_t c = 0; c < 3; ++c) {
                const float *rows[5];
                for (int i = 0; i < 5; ++i) {
                    rows[i] = gaussRow(int(c), mirror(2 * j - 2 + i, h1));
                }
                reduceFloatRow(rows, width1, reduced[c]->ptr<float>(j), scratch);
            }
        }
    }

    // Merges and collapses the band's rows into the stored selection and out.
    [[gnu::always_inline]] void run()
    {
        const cv::Size size0(level[0].cols, level[0].rows);
        if (levels == 2) {
            StreamedLevel &l = level[1];
            const cv::Size size1(l.cols, l.rows);
            gaussMade = true;
            collapsedNext = l.first;
            for (size_t c = 0; c < 3; ++c) {
                m_up1[c].start(gauss2[c], size1, expandRows[6 + c], l.added);
                m_collapse1[c].start(collapse2[c], size1, expandRows[9 + c], l.first);
            }
        }
        StreamedLevel &l = level[0];
        for (size_t c = 0; c < 3; ++c) {
            m_up0[c].start(gaussOf[c], size0, expandRows[c], l.added);
            m_collapse0[c].start(collapseOf[c], size0, expandRows[3 + c], l.first);
        }
        for (int y = l.first; y < l.end; ++y) {
            produce<0>(y);
        }
        // Every own level-1 row is merged, whether level 0 asked for it or not.
        if (levels == 2 && level[1].ownEnd > level[1].ownFirst) {
            collapsedRow(0, level[1].ownEnd - 1);
        }
    }

private:
    float *gaussSlot(int c, int y) const
    {
        return gauss + (size_t(y % kGaussRingRows) * 3 + size_t(c)) * size_t(width1);
    }
    float *collapsedSlot(int c, int y) const
    {
        return collapsed + (size_t(y % kCollapseRingRows) * 3 + size_t(c)) * size_t(width1);
    }

    // Level K's bands and window sums of row y, before row y - window / 2 is merged.
    template<int K>
    [[gnu::always_inline]] void add(int y)
    {
        StreamedLevel &l = level[K];
        const int cols = l.cols;
        float *const luma = l.padded + kWindow / 2;
        const float *up[3];
        for (size_t c = 0; c < 3; ++c) {
            up[c] = K == 0 ? m_up0[c].next() : m_up1[c].next();
        }
        // The new picture's bands of the row from its channels' rows (bytes or floats).
        const auto bands = [&](const auto *c0, const auto *c1, const auto *c2, float scale)
            __attribute__((always_inline))
        {
            bandRows(c0,
                     c1,
                     c2,
                     scale,
                     up[0],
                     up[1],
                     up[2],
                     l.band(0, y),
                     l.band(1, y),
                     l.band(2, y),
                     luma,
                     cols);
        };
        if constexpr (K == 0) {
            // The picture's row in channels, as the bands take them.
            const uchar *pixels = picture->ptr<uchar>(coveredRow(covered, y));
            if (covered.x > 0 || covered.width < cols) {
                std::copy(pixels, pixels + 3 * cols, byteRows);
                replicateUncovered(covered, byteRows, cols);
                pixels = byteRows;
            }
            uchar *__restrict p0 = planar, *__restrict p1 = planar + cols,
                              *__restrict p2 = planar + 2 * cols;
            for (int x = 0; x < cols; ++x) {
                p0[x] = pixels[3 * x];
                p1[x] = pixels[3 * x + 1];
                p2[x] = pixels[3 * x + 2];
            }
            bands(p0, p1, p2, kByteScale);
        } else {
            bands(gaussRow(0, y), gaussRow(1, y), gaussRow(2, y), 1.0f);
        }
        windowRowSums(l.padded, l.slot(l.newSumRing, y), cols, kWindow);
        lumaRow(l.before(0, y), l.before(1, y), l.before(2, y), luma, cols);
        windowRowSums(l.padded, l.slot(l.storedSumRing, y), cols, kWindow);
    }

    // Level K's row y decided, merged and collapsed: into out at level 0, into the ring at 1.
    template<int K>
    [[gnu::always_inline]] void produce(int y)
    {
        StreamedLevel &l = level[K];
        const int cols = l.cols, r = kWindow / 2;
        for (const int last = std::min(l.rows - 1, y + r); l.added <= last; ++l.added) {
            add<K>(l.added);
        }
        const float *newRows[kWindow], *storedRows[kWindow];
        for (int i = 0; i < kWindow; ++i) {
            const int v = mirror(y - r + i, l.rows);
            newRows[i] = l.slot(l.newSumRing, v);
            storedRows[i] = l.slot(l.storedSumRing, v);
        }
        weightRow<kWindow>(newRows, storedRows, true, l.noise, l.weights, cols);
        keepUncovered(l.covered, y, l.weights, cols);
        for (size_t c = 0; c < 3; ++c) {
            float *stored = l.stored[c]->ptr<float>(y);
            if (!l.owns(y)) {
                // Another band's row: merged here for the collapse only.
                const float *before = l.snapshotRow(c, y);
                stored = l.merged + c * size_t(cols);
                std::copy(before, before + cols, stored);
            }
            const float *up = K == 0 ? m_collapse0[c].next() : m_collapse1[c].next();
            if constexpr (K == 0) {
                mergeCollapseRow(l.band(c, y),
                                 l.weights,
                                 stored,
                                 up,
                                 l.detail,
                                 l.upsampled,
                                 byteRows + c * size_t(cols),
                                 cols);
            } else {
                mergeCollapseRow(l.band(c, y),
                                 l.weights,
                                 stored,
                                 up,
                                 l.detail,
                                 l.upsampled,
                                 collapsedSlot(int(c), y),
                                 cols);
            }
        }
        if constexpr (K == 0) {
            interleaveRow(
                byteRows, byteRows + cols, byteRows + 2 * size_t(cols), out->ptr<uchar>(y), cols);
        }
    }

    RowExpanderOf<BandLevelRows> m_up0[3], m_collapse0[3];
    RowExpander m_up1[3], m_collapse1[3];
};

const float *BandLevelRows::row(int y)
{
    if (image) {
        return image->ptr<float>(y);
    }
    return collapsed ? band->collapsedRow(channel, y) : band->gaussRow(channel, y);
}

[[gnu::target("avx2")]] void runStreamedWide(StreamedBand &band)
{
    band.run();
}

void runStreamedBaseline(StreamedBand &band)
{
    band.run();
}

[[gnu::target("avx2")]] void
decomposeWide(StreamedBand &band, int first, int end, cv::Mat *const reduced[3], float *scratch)
{
    band.decompose(first, end, reduced, scratch);
}

void decomposeBaseline(
    StreamedBand &band, int first, int end, cv::Mat *const reduced[3], float *scratch)
{
    band.decompose(first, end, reduced, scratch);
}

} // namespace

// ---- CPyrFuser -------------------------------------------------------------------------------

CPyrFuser::CPyrFuser(int method)
    : m_method(method)
{ }

void CPyrFuser::buildPyra(const cv::Mat &channel, std::vector<cv::Mat> &pyramid)
{
    CV_Assert(channel.depth() == CV_8U && channel.channels() == 1 && pyramid.empty());
    cv::Mat level;
    channel.convertTo(level, CV_32F, 1.0 / 255.0, 0.0);
    pyramid.push_back(level);
    std::vector<uint16_t> scratch;
    while (pyramid.back().rows > 32 && pyramid.back().cols > 32) {
        cv::Mat down, up;
        if (pyramid.size() == 1) {
            // From the bytes, as the fusers decompose every new picture.
            const cv::Size size = channel.size();
            down.create((size.height + 1) / 2, (size.width + 1) / 2, CV_32F);
            reduceBytes(channel, kByteScale, down, scratch);
        } else {
            // Reduced as every decomposition of a fusion reduces, so that the two agree.
            std::vector<float> rowScratch;
            reduceFloat(pyramid.back(), down, rowScratch);
        }
        cv::pyrUp(down, up, pyramid.back().size(), kBorder);
        cv::subtract(pyramid.back(), up, pyramid.back());
        pyramid.push_back(down);
    }
}

void CPyrFuser::makeWorkImages(const std::vector<cv::Mat> &pyramid)
{
    const size_t n = pyramid.size();
    m_gauss.resize(n);
    m_up.resize(n);
    for (size_t k = 0; k < n; ++k) {
        m_gauss[k].create(pyramid[k].size(), CV_32F);
        m_up[k].create(pyramid[k].size(), CV_32F);
    }
}

void CPyrFuser::initFuser(const cv::Mat &picture)
{
    CV_Assert(picture.type() == CV_8UC3);
    m_covered = cv::Rect();
    cv::split(picture, m_channels);
    for (int c = 0; c < 3; ++c) {
        m_pyr[c].clear();
        buildPyra(m_channels[c], m_pyr[c]);
    }
    if (m_method != EDF_PYRAMID_BLEND) {
        makeSelectionImages();
    } else {
        makeWorkImages(m_pyr[0]);
    }
}

bool CPyrFuser::doFuse(const cv::Mat &picture, cv::Mat &out)
{
    cprPyr(picture, out);
    m_covered = cv::Rect(); // for this picture only
    return true;
}

void CPyrFuser::mergeChannel(const cv::Mat &channel8, std::vector<cv::Mat> &stored)
{
    const size_t n = stored.size();
    if (n == 1) {
        channel8.convertTo(m_gauss[0], CV_32F, 1.0 / 255.0, 0.0);
    }
    // The finest level is read from the 8-bit channel as it is needed, never stored as floats.
    m_line.resize(size_t(channel8.cols));
    for (size_t k = 0; k + 1 < n; ++k) {
        const cv::Mat &mask = m_masks[k];
        cv::Mat &merged = stored[k];
        if (k == 0) {
            reduceBytes(channel8, kByteScale, m_gauss[1], m_byteSums);
            expandRows(m_gauss[1], channel8.size(), m_rows, [&](int y, const float *up) {
                scaleRow(channel8.ptr<uchar>(y), kByteScale, m_line.data(), channel8.cols);
                blendRow(
                    m_line.data(), up, mask.ptr<float>(y), merged.ptr<float>(y), channel8.cols);
            });
            continue;
        }
        reduceFloat(m_gauss[k], m_gauss[k + 1], m_floatRow);
        const cv::Mat &g = m_gauss[k];
        expandRows(m_gauss[k + 1], g.size(), m_rows, [&](int y, const float *up) {
            blendRow(g.ptr<float>(y), up, mask.ptr<float>(y), merged.ptr<float>(y), g.cols);
        });
    }
    blendByMask(m_gauss[n - 1], m_masks[n - 1], stored[n - 1]);
}

void CPyrFuser::makeSelectionImages()
{
    const size_t n = m_pyr[0].size();
    // The new picture's Gaussian levels whole; the collapse only below the streamed levels.
    const size_t streamed = std::min(kStreamedLevels, n - 1);
    for (std::vector<cv::Mat> &levels : m_reduced) {
        levels.resize(n);
        for (size_t k = 1; k < n; ++k) {
            levels[k].create(m_pyr[0][k].size(), CV_32F);
        }
    }
    for (std::vector<cv::Mat> &levels : m_collapsed) {
        levels.resize(n);
        for (size_t k = 1; k + 1 < n; ++k) {
            if (k >= streamed) {
                levels[k].create(m_pyr[0][k].size(), CV_32F);
            } else {
                levels[k].release();
            }
        }
    }
    if (n == 1) {
        m_lowPass.create(m_pyr[0][0].size(), CV_32F);
        m_channels.resize(3);
        for (cv::Mat &channel : m_channels) {
            channel.create(m_pyr[0][0].size(), CV_8U);
        }
    }
    // The whole levels' band rows at the widest one's width, for a band per worker.
    const size_t width = size_t(m_pyr[0][std::min(streamed, n - 1)].cols);
    const size_t bands = std::min(kMaxBands, size_t(m_workers ? m_workers->count() : 1));
    if (m_bands.size() != bands) {
        m_bands.resize(bands);
    }
    for (BandRows &m : m_bands) {
        for (std::vector<float> &rows : m.expandRows) {
            rows.reserve(5 * (width + 2));
        }
        m.bandRing.reserve(3 * size_t(kWindow) * width);
        for (std::vector<float> *ring : { &m.newSumRing, &m.storedSumRing }) {
            ring->reserve(size_t(kWindow) * width);
        }
        m.padded.reserve(width + size_t(kWindow) - 1);
        m.weights.reserve(width);
        m.below.reserve(size_t(kWindow / 2) * width);
    }
    if (n > 1) {
        makeStreamedBands(streamed);
    }
}

void CPyrFuser::makeStreamedBands(size_t streamed)
{
    const cv::Size size0 = m_pyr[0][0].size(), size1 = m_pyr[0][1].size();
    const int workers = m_workers ? m_workers->count() : 1;
    const int bands
        = std::max(1, std::min({ workers, int(kMaxBands), size0.height / kMinStreamBandRows }));
    if (m_streamed.size() != size_t(bands)) {
        m_streamed.resize(size_t(bands));
    }
    const int levels = int(streamed);
    for (int b = 0; b < bands; ++b) {
        StreamedScratch &m = m_streamed[size_t(b)];
        m.first = int(int64_t(size0.height) * b / bands);
        m.end = int(int64_t(size0.height) * (b + 1) / bands);
        // Level 0: the band's own rows. Level 1: the rows whose pixels level 0's rows cover,
        // those the collapse of level 0 expands (one more above and below), and the window.
        int first[2] = { m.first, 0 }, end[2] = { m.end, 0 };
        int ownFirst[2] = { m.first, (m.first + 1) / 2 }, ownEnd[2] = { m.end, (m.end + 1) / 2 };
        first[1] = std::max(0, m.first / 2 - 1);
        end[1] = std::max(ownEnd[1], std::min(size1.height, (m.end - 1) / 2 + 2));
        const int width[2] = { size0.width, size1.width };
        const int height[2] = { size0.height, size1.height };
        for (int k = 0; k < levels; ++k) {
            const int r = kWindow / 2;
            m.aboveFirst[k] = std::max(0, first[k] - r);
            m.belowEnd[k] = std::min(height[k], end[k] + r);
            m.levelFirst[k] = first[k];
            m.levelEnd[k] = end[k];
            m.ownFirst[k] = ownFirst[k];
            m.ownEnd[k] = ownEnd[k];
            const size_t cols = size_t(width[k]);
            const size_t snapshotRows
                = size_t(ownFirst[k] - m.aboveFirst[k] + m.belowEnd[k] - ownEnd[k]);
            m.level[k].snapshot.resize(snapshotRows * 3 * cols);
            m.level[k].bandRing.resize(3 * size_t(kWindow) * cols);
            m.level[k].newSumRing.resize(size_t(kWindow) * cols);
            m.level[k].storedSumRing.resize(size_t(kWindow) * cols);
            m.level[k].padded.resize(cols + size_t(kWindow) - 1);
            m.level[k].weights.resize(cols);
            m.level[k].merged.resize(3 * cols);
        }
        for (std::vector<float> &rows : m.expandRows) {
            rows.resize(5 * (size_t(size0.width) + 2));
        }
        m.gauss.resize(size_t(kGaussRingRows) * 3 * size_t(size1.width));
        m.collapsed.resize(size_t(kCollapseRingRows) * 3 * size_t(size1.width));
        m.byteSums.resize(4 * size_t(size0.width) + 6);
        m.planar.resize(3 * size_t(size0.width));
        m.byteRows.resize(3 * size_t(size0.width));
        m.floatRow.resize(size_t(size1.width) + 4);
    }
}

void CPyrFuser::selectAndCollapse(const cv::Mat &picture, cv::Mat &out)
{
    const size_t n = m_pyr[0].size();
    makeSelectionImages(); // nothing to do after the first picture
    const float *noise = noiseActivity(n);
    const cv::Rect whole(0, 0, picture.cols, picture.rows);
    const cv::Rect covered = m_covered.empty() ? whole : m_covered & whole;
    out.create(picture.size(), CV_8UC3);
    // The picture is read until the last row is written: out in its place reads a copy.
    const cv::Mat *source = &picture;
    if (out.data == picture.data) {
        picture.copyTo(m_picture);
        source = &m_picture;
    }
    if (n == 1) {
        cv::split(picture, m_channels);
        for (int c = 0; c < 3; ++c) {
            m_channels[c].convertTo(m_lowPass, CV_32F, 1.0 / 255.0, 0.0);
            selectLarger(m_lowPass, m_pyr[c][0], covered);
            m_pyr[c][0].convertTo(m_channels[c], CV_8U, 255.0, 0.0);
        }
        cv::merge(m_channels, out);
        m_noise = 0;
        return;
    }
    const size_t streamed = std::min(kStreamedLevels, n - 1);
    const int bands = int(m_streamed.size());
    const bool wide = wideVectors();
    const auto setUp = [&](StreamedBand &p, StreamedScratch &m) {
        p.picture = source;
        p.covered = covered;
        p.out = &out;
        p.levels = int(streamed);
        p.width1 = m_pyr[0][1].cols;
        for (int k = 0; k < p.levels; ++k) {
            StreamedLevel &l = p.level[k];
            l.rows = m_pyr[0][size_t(k)].rows;
            l.cols = m_pyr[0][size_t(k)].cols;
            l.noise = float(m_noise) * noise[k];
            l.covered = coveredAtLevel(covered, size_t(k), m_pyr[0][size_t(k)].size());
            collapseWeights(k, int(n), l.detail, l.upsampled);
            for (size_t c = 0; c < 3; ++c) {
                l.stored[c] = &m_pyr[c][size_t(k)];
            }
            l.first = m.levelFirst[k];
            l.end = m.levelEnd[k];
            l.ownFirst = m.ownFirst[k];
            l.ownEnd = m.ownEnd[k];
            l.aboveFirst = m.aboveFirst[k];
            l.belowEnd = m.belowEnd[k];
            l.added = std::max(0, l.first - kWindow / 2);
            StreamedScratch::Level &s = m.level[k];
            l.snapshot = s.snapshot.data();
            l.bandRing = s.bandRing.data();
            l.newSumRing = s.newSumRing.data();
            l.storedSumRing = s.storedSumRing.data();
            l.padded = s.padded.data();
            l.weights = s.weights.data();
            l.merged = s.merged.data();
        }
        const cv::Size size1 = m_pyr[0][1].size();
        for (int c = 0; c < 3; ++c) {
            BandLevelRows &g = p.gaussOf[c], &h = p.collapseOf[c];
            g.band = h.band = &p;
            g.channel = h.channel = c;
            g.height = h.height = size1.height;
            g.width = h.width = size1.width;
            h.collapsed = true;
            g.image = &m_reduced[c][1];
            p.gauss1[c] = &m_reduced[c][1];
            if (streamed == 1) {
                // Level 0 alone: level 1 is the low-pass one.
                h.image = &m_pyr[c][1];
            } else {
                p.gauss2[c] = ImageRows(m_reduced[c][2]);
                p.collapse2[c] = ImageRows(n == 3 ? m_pyr[c][2] : m_collapsed[c][2]);
            }
        }
        p.expandRows = m.expandRows;
        p.gauss = m.gauss.data();
        p.collapsed = m.collapsed.data();
        p.byteSums = m.byteSums.data();
        p.planar = m.planar.data();
        p.byteRows = m.byteRows.data();
    };
    std::vector<StreamedBand> passes(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b) {
        setUp(passes[size_t(b)], m_streamed[size_t(b)]);
    }

    // The new picture's Gaussian levels from the first whole one on, the reductions from its
    // bytes in bands of rows; then the coarser ones from it (small).
    cv::Mat *reduced[3]
        = { &m_reduced[0][streamed], &m_reduced[1][streamed], &m_reduced[2][streamed] };
    const int reducedRows = reduced[0]->rows;
    CGkWorkers::run(m_workers, bands, [&](int b) {
        const int first = int(int64_t(reducedRows) * b / bands);
        const int end = int(int64_t(reducedRows) * (b + 1) / bands);
        float *scratch = m_streamed[size_t(b)].floatRow.data();
        if (wide) {
            decomposeWide(passes[size_t(b)], first, end, reduced, scratch);
        } else {
            decomposeBaseline(passes[size_t(b)], first, end, reduced, scratch);
        }
    });
    for (size_t k = streamed; k + 1 < n; ++k) {
        const int rows = m_reduced[0][k + 1].rows;
        const int parts = std::max(1, std::min(bands, rows / kMinBandRows));
        CGkWorkers::run(m_workers, 3 * parts, [&](int part) {
            const int c = part % 3, b = part / 3;
            reduceFloat(m_reduced[c][k],
                        m_reduced[c][k + 1],
                        m_streamed[size_t(b)].coarseRow[c],
                        int(int64_t(rows) * b / parts),
                        int(int64_t(rows) * (b + 1) / parts));
        });
    }
    // The low-pass level selects per channel. The bands are decided once, on the luminance, for
    // all three channels: channels that chose on their own took their coefficients from different
    // pictures at an edge, and coloured it.
    const cv::Rect lowCovered = coveredAtLevel(covered, n - 1, m_pyr[0][n - 1].size());
    for (size_t c = 0; c < 3; ++c) {
        selectLarger(m_reduced[c][n - 1], m_pyr[c][n - 1], lowCovered);
    }
    for (size_t k = n - 1; k-- > streamed;) {
        selectLevel(k, float(m_noise) * noise[k], coveredAtLevel(covered, k, m_pyr[0][k].size()));
    }

    // The streamed levels: every band first keeps the stored rows of others' it reads, then all
    // merge their own.
    CGkWorkers::run(m_workers, bands, [&](int b) { passes[size_t(b)].copyBefore(); });
    CGkWorkers::run(m_workers, bands, [&](int b) {
        if (wide) {
            runStreamedWide(passes[size_t(b)]);
        } else {
            runStreamedBaseline(passes[size_t(b)]);
        }
    });
    m_noise = 0; // for this picture only
}

void CPyrFuser::selectLevel(size_t k, float noise, const cv::Rect &covered)
{
    const size_t n = m_pyr[0].size();
    const cv::Size size = m_pyr[0][k].size();
    LevelPass level;
    level.rows = size.height;
    level.cols = size.width;
    // Contrast as the mean |coefficient| over a small window: single coefficients of noise are
    // as large as those of fine detail, their mean over a window is not. Coarser than
    // kNoiseLevels, the noise is small against the detail, and blending two pictures of similar
    // contrast would soften what a focus step changes there.
    level.window = k < kNoiseLevels ? kWindow : kCoarseWindow;
    level.soft = k < kNoiseLevels;
    CV_Assert(level.rows > level.window / 2 && level.cols > level.window / 2);
    level.noise = noise;
    level.covered = covered;
    collapseWeights(int(k), int(n), level.detail, level.upsampled);
    for (size_t c = 0; c < 3; ++c) {
        level.gauss[c] = &m_reduced[c][k];
        level.collapsed[c] = &m_collapsed[c][k];
        level.stored[c] = &m_pyr[c][k];
    }

    // Bands of rows, each with its own rows of scratch. A band reads the stored selection a few
    // rows beyond its own, which the next band merges: those rows' sums are made first, by every
    // band, before any band merges (a second run). Every row is computed as in one pass.
    const int r = level.window / 2;
    const int bands = std::min(int(m_bands.size()),
                               std::max(1, level.rows / std::max(kMinBandRows, level.window)));
    const size_t width = size_t(level.cols), window = size_t(level.window);
    std::array<LevelPass, kMaxBands> passes;
    for (int b = 0; b < bands; ++b) {
        passes[size_t(b)] = level;
        LevelPass &p = passes[size_t(b)];
        p.first = int(int64_t(level.rows) * b / bands);
        p.end = int(int64_t(level.rows) * (b + 1) / bands);
        BandRows &m = m_bands[size_t(b)];
        m.bandRing.resize(3 * window * width);
        m.newSumRing.resize(window * width);
        m.storedSumRing.resize(window * width);
        m.padded.resize(width + window - 1);
        m.weights.resize(width);
        m.below.resize(size_t(r) * width);
        for (std::vector<float> &rows : m.expandRows) {
            rows.resize(5 * (width + 2));
        }
        p.bandRing = m.bandRing.data();
        p.newSumRing = m.newSumRing.data();
        p.storedSumRing = m.storedSumRing.data();
        p.padded = m.padded.data();
        p.weights = m.weights.data();
        p.below = m.below.data();
    }
    const bool wide = wideVectors();
    const auto halo = [&](int b) {
        LevelPass &p = passes[size_t(b)];
        float *below = m_bands[size_t(b)].below.data();
        if (wide) {
            passHaloWide(p, below);
        } else {
            passHaloBaseline(p, below);
        }
    };
    const auto pass = [&](int b) {
        LevelPass &p = passes[size_t(b)];
        BandRows &m = m_bands[size_t(b)];
        const int from = std::max(0, p.first - r);
        const auto coarser = [&](size_t c) -> const cv::Mat & {
            return k + 2 == n ? m_pyr[c][n - 1] : m_collapsed[c][k + 1];
        };
        RowExpander bandUp[3] = { { m_reduced[0][k + 1], size, m.expandRows[0], from },
                                  { m_reduced[1][k + 1], size, m.expandRows[1], from },
                                  { m_reduced[2][k + 1], size, m.expandRows[2], from } };
        RowExpander collapseUp[3] = { { coarser(0), size, m.expandRows[3], p.first },
                                      { coarser(1), size, m.expandRows[4], p.first },
                                      { coarser(2), size, m.expandRows[5], p.first } };
        p.bandUp = bandUp;
        p.collapseUp = collapseUp;
        if (wide) {
            passRowsWide(p);
        } else {
            passRowsBaseline(p);
        }
    };
    if (bands == 1) {
        halo(0);
        pass(0);
        return;
    }
    m_workers->run(bands, halo);
    m_workers->run(bands, pass);
}

const float *CPyrFuser::noiseActivity(size_t levels)
{
    // The mean |coefficient| per level of the band pyramid of white noise of standard deviation
    // 1 (8-bit scale), measured once on a picture of noise; the deeper levels, which that
    // picture does not reach, halve from level to level as the noise's correlation length
    // doubles.
    static const std::vector<float> measured = [] {
        cv::Mat noise(kNoiseProbe, kNoiseProbe, CV_32F);
        cv::RNG rng(0x5eed);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, 1.0 / 255.0);
        std::vector<float> out;
        cv::Mat level = noise;
        while (level.rows > 32 && level.cols > 32) {
            cv::Mat down, up;
            cv::pyrDown(level, down, cv::Size(), kBorder);
            cv::pyrUp(down, up, level.size(), kBorder);
            out.push_back(float(cv::mean(cv::abs(level - up))[0]));
            level = down;
        }
        return out;
    }();
    m_noiseActivity.assign(measured.begin(), measured.end());
    while (m_noiseActivity.size() < levels) {
        m_noiseActivity.push_back(m_noiseActivity.back() * 0.5f);
    }
    return m_noiseActivity.data();
}

void CPyrFuser::setCovered(const cv::Rect &covered)
{
    m_covered = covered;
}

void CPyrFuser::setNoise(double sigma)
{
    m_noise = std::isfinite(sigma) && sigma > 0 ? sigma : 0.0;
}

void CPyrFuser::makeBlendMasks(const cv::Mat &picture)
{
    const int n = picture.channels();
    const size_t levels = m_pyr[0].size();
    // One matrix expression into 8 bits, as the luminance of the blend is defined.
    m_luminance = m_channels[0] / n + m_channels[1] / n + m_channels[2] / n;

    m_lumBands.resize(levels);
    m_masks.resize(levels);
    m_luminance.convertTo(m_gauss[0], CV_32F, 1.0 / 255.0, 0.0);
    for (size_t k = 0; k < levels; ++k) {
        m_lumBands[k].create(m_gauss[k].size(), CV_32F);
        m_masks[k].create(m_gauss[k].size(), CV_32F);
        if (k + 1 < levels) {
            cv::pyrDown(m_gauss[k], m_gauss[k + 1], m_gauss[k + 1].size(), kBorder);
            cv::pyrUp(m_gauss[k + 1], m_up[k], m_gauss[k].size(), kBorder);
            cv::subtract(m_gauss[k], m_up[k], m_lumBands[k]);
        } else {
            m_gauss[k].copyTo(m_lumBands[k]);
        }
    }
    // The accumulated contrast comes from the stored pyramids before this step changes them.
    const float inv = float(1.0 / n);
    for (size_t k = 0; k < levels; ++k) {
        for (int y = 0; y < m_masks[k].rows; ++y) {
            const float *lr = m_lumBands[k].ptr<float>(y);
            const float *p0 = m_pyr[0][k].ptr<float>(y);
            const float *p1 = m_pyr[1][k].ptr<float>(y);
            const float *p2 = m_pyr[2][k].ptr<float>(y);
            float *mr = m_masks[k].ptr<float>(y);
            for (int x = 0; x < m_masks[k].cols; ++x) {
                const float acc
                    = std::fabs(p0[x]) * inv + std::fabs(p1[x]) * inv + std::fabs(p2[x]) * inv;
                const float l = std::fabs(lr[x]);
                mr[x] = l * 1.0f / (l + acc + FLT_MIN);
            }
        }
    }
}

void CPyrFuser::cprPyr(const cv::Mat &picture, cv::Mat &out)
{
    CV_Assert(picture.type() == CV_8UC3 && !m_pyr[0].empty()
              && picture.size() == m_pyr[0][0].size());
    if (m_method != EDF_PYRAMID_BLEND) {
        selectAndCollapse(picture, out);
        return;
    }
    makeWorkImages(m_pyr[0]); // nothing to do unless fusePyr was given another pyramid
    cv::split(picture, m_channels);
    makeBlendMasks(picture);
    for (int c = 0; c < 3; ++c) {
        mergeChannel(m_channels[c], m_pyr[c]);
        // The channel has been read: its buffer takes the fused channel.
        collapse(m_pyr[c], m_channels[c]);
    }
    cv::merge(m_channels, out);
}

void CPyrFuser::fusePyr(const std::vector<cv::Mat> &pyramid, cv::Mat &out)
{
    CV_Assert(!pyramid.empty());
    makeWorkImages(pyramid);
    collapse(pyramid, out);
}

void CPyrFuser::collapse(const std::vector<cv::Mat> &pyramid, cv::Mat &out)
{
    const int n = int(pyramid.size());
    const cv::Mat *current = &pyramid[n - 1];
    for (int i = n - 2; i >= 0; --i) {
        float detail = 0, upsampled = 0;
        collapseWeights(i, n, detail, upsampled);
        const cv::Mat &level = pyramid[i];
        if (i == 0) {
            out.create(level.size(), CV_8U);
            expandRows(*current, level.size(), m_rows, [&](int y, const float *up) {
                combineRowToBytes(
                    level.ptr<float>(y), up, detail, upsampled, out.ptr<uchar>(y), level.cols);
            });
            return;
        }
        cv::Mat &dst = m_gauss[i];
        expandRows(*current, level.size(), m_rows, [&](int y, const float *up) {
            combineRow(level.ptr<float>(y), up, detail, upsampled, dst.ptr<float>(y), level.cols);
        });
        current = &m_gauss[i];
    }
    current->convertTo(out, CV_8U, 255.0, 0.0);
}

// ---- CStackFuser -----------------------------------------------------------------------------

void CStackFuser::initFuser(const cv::Mat &picture)
{
    CV_Assert(picture.type() == CV_8UC3);
    picture.copyTo(m_stack);
}

bool CStackFuser::doFuse(const cv::Mat &picture, cv::Mat &out)
{
    multiScaleStack(picture, m_stack, out);
    out.copyTo(m_stack);
    return true;
}

void CStackFuser::multiScaleLapPyr(const cv::Mat &channel, cv::Mat &measure)
{
    CV_Assert(channel.type() == CV_8UC1);
    constexpr int kTop = 7;
    m_gauss.resize(kTop + 1);
    m_lap.resize(kTop + 1);
    m_acc.resize(kTop + 1);
    m_gauss[0] = channel;
    for (int k = 1; k <= kTop; ++k) {
        const cv::Size below = m_gauss[k - 1].size();
        cv::pyrDown(m_gauss[k - 1],
                    m_gauss[k],
                    cv::Size((below.width + 1) / 2, (below.height + 1) / 2),
                    kBorder);
    }
    for (int k = kTop; k >= 0; --k) {
        cv::Laplacian(m_gauss[k], m_lap[k], CV_16S, 1, 1.0, 0.0, kBorder);
        cv::Mat &acc = k == 0 ? measure : m_acc[k];
        if (k == kTop) {
            acc.create(m_gauss[k].size(), CV_16S);
            acc.setTo(0);
        } else {
            cv::resize(m_acc[k + 1], acc, m_gauss[k].size(), 0, 0, cv::INTER_LINEAR);
        }
        addAbsolute(acc, m_lap[k]);
    }
    m_gauss[0].release(); // the caller's channel is not kept
}

int16_t CStackFuser::calThresh(const cv::Mat &measure)
{
    const int bw = measure.cols / 8, bh = measure.rows / 8;
    if (bw == 0 || bh == 0) {
        return 1;
    }
    int16_t table[64];
    for (int by = 0; by < 8; ++by) {
        for (int bx = 0; bx < 8; ++bx) {
            table[by * 8 + bx]
                = int16_t(int(cv::mean(measure(cv::Rect(bx * bw, by * bh, bw, bh)))[0]));
        }
    }
    const auto [lo, hi] = std::minmax_element(table, table + 64);
    const double mn = *lo, mx = *hi;
    const int16_t threshold = (mx / mn > 10.0) ? int16_t(int16_t(mx) / 10) : int16_t(mn);
    // A picture without texture gives 0, which the steepness would divide by.
    return std::max<int16_t>(threshold, 1);
}

const float *CStackFuser::weightTable(int steepnessClass, int &reach)
{
    // Past these differences the weight is exactly 0 or 1 in single precision.
    static constexpr int kReach[4] = { 1200, 120, 15, 2 };
    static constexpr float kSteepness[4] = { 0.1f, 1.0f, 8.0f, 81.0f };
    reach = kReach[steepnessClass];
    std::vector<float> &table = m_weightTables[steepnessClass];
    if (table.empty()) {
        table.resize(size_t(2 * reach + 1));
        for (int d = -reach; d <= reach; ++d) {
            const float e = float(int16_t(d)) * kSteepness[steepnessClass];
            table[size_t(d + reach)] = float(1.0 / (std::exp(double(e)) + 1.0));
        }
    }
    return table.data() + reach;
}

void CStackFuser::makeWeights(int16_t threshold)
{
    int reach[4];
    const float *tables[4];
    for (int i = 0; i < 4; ++i) {
        tables[i] = weightTable(i, reach[i]);
    }
    m_weight.create(m_fp.size(), CV_32F);
    const int t = threshold;
    for (int y = 0; y < m_fp.rows; ++y) {
        const int16_t *fp = m_fp.ptr<int16_t>(y);
        const int16_t *fs = m_fs.ptr<int16_t>(y);
        float *w = m_weight.ptr<float>(y);
        for (int x = 0; x < m_fp.cols; ++x) {
            const int m = std::max(fp[x], fs[x]);
            const int b = (2 * m) / t;
            const int cls = b >= 3 ? 3 : b; // steepness 0.1, 1, 8 or 81
            const int d = std::clamp(int(int16_t(fs[x] - fp[x])), -reach[cls], reach[cls]);
            w[x] = tables[cls][d];
        }
    }
}

void CStackFuser::measurePicture(const cv::Mat &picture, cv::Mat &measure)
{
    cv::split(picture, m_channels);
    multiScaleLapPyr(m_channels[0], measure);
    for (size_t c = 1; c < m_channels.size(); ++c) {
        multiScaleLapPyr(m_channels[c], m_measure);
        cv::max(measure, m_measure, measure);
    }
}

void CStackFuser::multiScaleStack(const cv::Mat &picture, const cv::Mat &stack, cv::Mat &out)
{
    CV_Assert(picture.type() == CV_8UC3 && stack.type() == CV_8UC3
              && picture.size() == stack.size());
    measurePicture(picture, m_fp);
    measurePicture(stack, m_fs);
    makeWeights(calThresh(m_fp));
    cv::GaussianBlur(m_weight, m_weightBlurred, cv::Size(3, 3), 1.0, 1.0, kBorder);
    depthmatInterpolate(picture, stack, m_weightBlurred, out);
}

void CStackFuser::depthmatInterpolate(const cv::Mat &picture,
                                      const cv::Mat &stack,
                                      const cv::Mat &weight,
                                      cv::Mat &out)
{
    CV_Assert(picture.type() == CV_8UC3 && stack.type() == CV_8UC3 && weight.type() == CV_32F
              && picture.size() == stack.size() && picture.size() == weight.size());
    out.create(picture.size(), CV_8UC3);
    for (int y = 0; y < picture.rows; ++y) {
        const uchar *p = picture.ptr<uchar>(y);
        const uchar *s = stack.ptr<uchar>(y);
        const float *w = weight.ptr<float>(y);
        uchar *o = out.ptr<uchar>(y);
        for (int x = 0; x < picture.cols; ++x) {
            const float wp = w[x], ws = 1.0f - w[x];
            for (int c = 0; c < 3; ++c) {
                const int a = cv::saturate_cast<uchar>(float(p[3 * x + c]) * wp);
                const int b = cv::saturate_cast<uchar>(float(s[3 * x + c]) * ws);
                o[3 * x + c] = uchar(std::min(a + b, 255));
            }
        }
    }
}

// ---- CEdfFuser -------------------------------------------------------------------------------

CEdfFuser::CEdfFuser(eImageproEdfMethod method)
{
    switch (method) {
    case EDF_PYRAMID:
    case EDF_PYRAMID_BLEND:
    case EDF_PYRAMID_MAX:
        m_fuser = std::make_unique<CPyrFuser>(method);
        break;
    case EDF_STACK:
        m_fuser = std::make_unique<CStackFuser>();
        break;
    default:
        break;
    }
}

void CEdfFuser::init(const cv::Mat &picture)
{
    if (m_fuser) {
        m_fuser->initFuser(picture);
    }
}

bool CEdfFuser::fuse(const cv::Mat &picture, cv::Mat &out)
{
    return m_fuser ? m_fuser->doFuse(picture, out) : false;
}

void CEdfFuser::setCovered(const cv::Rect &covered)
{
    if (m_fuser) {
        m_fuser->setCovered(covered);
    }
}

void CEdfFuser::setNoise(double sigma)
{
    if (m_fuser) {
        m_fuser->setNoise(sigma);
    }
}

void CEdfFuser::setWorkers(CGkWorkers *workers)
{
    if (m_fuser) {
        m_fuser->setWorkers(workers);
    }
}
