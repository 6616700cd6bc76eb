// Brightness balance, the shift-and-scale search and resampling of a settled picture.
#include "gkprocess.h"

#include "scalebytes.h"
#include "widevectors.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <immintrin.h>

namespace {

constexpr int kMinAlignSize = 100; // smaller pictures are fused where they stand
constexpr int kMaxPasses = 64; // per pyramid level; a search on a flat cost surface stops here
constexpr int64_t kFineGainDivisor = 100; // a fine scale step must lower the cost by 1 %
constexpr double kFullSizeSigma = 1.5; // of the smoothing before the search at full size
// The sub-pixel refinement: samples every kRefineStep px where the squared gradient of the
// smoothed reference is at least kMinGradient2 (DN per px, squared), kRefineMargin px from the
// edge; passes until a step moves no corner by kRefineDone px.
constexpr int kRefineStep = 4;
constexpr int kRefineMargin = 2;
constexpr float kMinGradient2 = 0.25f;
constexpr int64_t kMinSamples = 64;
constexpr int kRefinePasses = 8;
constexpr double kRefineDone = 0.01;
constexpr double kRefineSigma = 3.0;
constexpr int kRefineHalfSizeFrom = 320; // half-size level width from which it refines there
// Coarser levels are refined on while they are at least this wide: a 3840 px frame at a quarter
// of its size, with as many samples across the picture as a 1920 px one has at half.
constexpr int kRefineCoarserFrom = 960;
// The search costs its candidates in bands on levels at least this wide; below, a band's wake-up
// costs more than the grid. A level under 300 px samples every second pixel, so that one of 240
// px has nearly as many samples as the levels above it.
constexpr int kMinBandedSearchWidth = 200;
// The refinement's sums are made in this many fixed parts of its samples, added in order, so that
// the same bits come out on any number of workers.
constexpr int kRefineParts = 16;
// Bands of the gray conversions and filters have at least this many rows.
constexpr int kMinFilterBandRows = 32;
// The balance converts rows to gray this many at a time, while they are in the nearest cache.
constexpr int kGrayChunkRows = 4;
// How far the refinement may move the corners from the search's result: the search's own
// uncertainty, a pixel and a half along each axis and half its coarse scale step at the corners.
constexpr double kMaxRefineShift = 2.2; // px
constexpr double kMaxRefineScale = 0.005;
constexpr double kShiftSteps = 256.0; // per px

// body(first, end) over bands of rows on the workers, or over all rows without them.
void forRows(CGkWorkers *workers, int rows, int minRows, const std::function<void(int, int)> &body)
{
    if (workers) {
        workers->forRows(rows, minRows, body);
    } else if (rows > 0) {
        body(0, rows);
    }
}

// Sample positions 0, step, 2 step, … below n - step; 0 always.
int sampleCount(int n, int step)
{
    return n - step <= 0 ? 1 : (n - step - 1) / step + 1;
}

bool isIdentityTable(const cv::Mat &table)
{
    for (int i = 0; i < 256; ++i) {
        if (table.at<uchar>(i) != i) {
            return false;
        }
    }
    return true;
}

// The M below 65536 for which the table is the multiplication min(255, (i M) >> 15) (the
// balance's tables nearly always are); -1 when there is none.
int tableFactor(const cv::Mat &table)
{
    const uchar *t = table.ptr<uchar>();
    const auto multiplies = [t](int m) {
        for (int i = 0; i < 256; ++i) {
            if (std::min(255, (i * m) >> 15) != t[i]) {
                return false;
            }
        }
        return true;
    };
    // t[127] fixes M to within 32768 / 127 of its estimate.
    const int estimate = (int(t[127]) << 15) / 127;
    int factor = -1;
    for (int m = std::max(0, estimate - 8); m <= estimate + 272 && m < 65536; ++m) {
        if (multiplies(m)) {
            factor = m;
            break;
        }
    }
    return factor;
}

// picture := table[picture] for every byte: sixteen bytes at a time where the table multiplies by
// factor (tableFactor), else byte by byte, as cv::LUT.
void applyTable(cv::Mat &picture, const cv::Mat &table, int factor, int firstRow, int endRow)
{
    const uchar *t = table.ptr<uchar>();
    const int values = picture.cols * picture.channels();
    for (int y = firstRow; y < endRow; ++y) {
        uchar *p = picture.ptr<uchar>(y);
        int i = factor >= 0 ? scaleBytes(p, p, values, factor, 0) : 0;
        for (; i < values; ++i) {
            p[i] = t[p[i]];
        }
    }
}

// The resampling kernel: Lanczos of order 4, eight taps a direction. Bilinear interpolation at a
// fraction of a pixel softens the finest detail of every step fused, by more than the whole
// remaining misalignment costs.
constexpr int kTaps = 8;

// For each target index t of the range, the first of the kTaps source indices and their
// weights (normalised to 1) for the source coordinate scale t + offset.
void makeTaps(cv::Range range,
              double scale,
              double offset,
              std::vector<int> &first,
              std::vector<float> &weights)
{
    first.resize(size_t(range.size()));
    weights.resize(size_t(range.size()) * kTaps);
    for (int t = range.start; t < range.end; ++t) {
        const double x = scale * t + offset;
        const double base = std::floor(x);
        double w[kTaps], sum = 0;
        for (int k = 0; k < kTaps; ++k) {
            const double d = CV_PI * (k - kTaps / 2 + 1 - (x - base));
            w[k] = std::abs(d) < 1e-9 ? 1.0 : 4.0 * std::sin(d) * std::sin(d / 4) / (d * d);
            sum += w[k];
        }
        float *out = &weights[size_t(t - range.start) * kTaps];
        for (int k = 0; k < kTaps; ++k) {
            out[k] = float(w[k] / sum);
        }
        first[size_t(t - range.start)] = int(base) - kTaps / 2 + 1;
    }
}

// Values x … n - 1 of a row of the vertical pass, one at a time.
void weightedRowsFrom(const float *const *rows, const float *w, int x, int n, float *acc)
{
    for (; x < n; ++x) {
        float a = 0;
        for (int k = 0; k < kTaps; ++k) {
            a += w[k] * rows[k][x];
        }
        acc[x] = a;
    }
}

// One row of the vertical pass: acc[x] = sum over k of w[k] rows[k][x], for n values.
void weightedRows(const float *const *rows, const float *w, int n, float *acc)
{
    int x = 0;
#if CV_SIMD
    constexpr int lanes = cv::v_float32::nlanes;
    cv::v_float32 wk[kTaps];
    for (int k = 0; k < kTaps; ++k) {
        wk[k] = cv::vx_setall_f32(w[k]);
    }
    for (; x <= n - 4 * lanes; x += 4 * lanes) {
        // A sum starts with its first product, as 0 + x is x.
        cv::v_float32 a0 = cv::vx_load(rows[0] + x) * wk[0];
        cv::v_float32 a1 = cv::vx_load(rows[0] + x + lanes) * wk[0];
        cv::v_float32 a2 = cv::vx_load(rows[0] + x + 2 * lanes) * wk[0];
        cv::v_float32 a3 = cv::vx_load(rows[0] + x + 3 * lanes) * wk[0];
        for (int k = 1; k < kTaps; ++k) {
            a0 = cv::v_fma(cv::vx_load(rows[k] + x), wk[k], a0);
            a1 = cv::v_fma(cv::vx_load(rows[k] + x + lanes), wk[k], a1);
            a2 = cv::v_fma(cv::vx_load(rows[k] + x + 2 * lanes), wk[k], a2);
            a3 = cv::v_fma(cv::vx_load(rows[k] + x + 3 * lanes), wk[k], a3);
        }
        cv::v_store(acc + x, a0);
        cv::v_store(acc + x + lanes, a1);
        cv::v_store(acc + x + 2 * lanes, a2);
        cv::v_store(acc + x + 3 * lanes, a3);
    }
#endif
    weightedRowsFrom(rows, w, x, n, acc);
}

// The same for 256-bit vectors.
[[gnu::target("avx2")]] void
weightedRowsWide(const float *const *rows, const float *w, int n, float *acc)
{
    __m256 wk[kTaps];
    for (int k = 0; k < kTaps; ++k) {
        wk[k] = _mm256_set1_ps(w[k]);
    }
    int x = 0;
    for (; x <= n - 32; x += 32) {
        __m256 a[4];
        for (int i = 0; i < 4; ++i) {
            a[i] = _mm256_mul_ps(_mm256_loadu_ps(rows[0] + x + 8 * i), wk[0]);
        }
        for (int k = 1; k < kTaps; ++k) {
            for (int i = 0; i < 4; ++i) {
                a[i] = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(rows[k] + x + 8 * i), wk[k]),
                                     a[i]);
            }
        }
        for (int i = 0; i < 4; ++i) {
            _mm256_storeu_ps(acc + x + 8 * i, a[i]);
        }
    }
    weightedRowsFrom(rows, w, x, n, acc);
}

// Source columns left … right - 1 of a row of cols pixels (three interleaved bytes) as floats,
// still interleaved; the columns beyond the frame repeat its edge. The range overlaps the frame.
void rowToFloat(const uchar *row, int cols, int left, int right, float *out)
{
    const int lo = std::max(left, 0), hi = std::min(right, cols), n = 3 * (hi - lo);
    const uchar *bytes = row + 3 * lo;
    float *p = out + 3 * (lo - left);
    int x = 0;
#if CV_SIMD
    constexpr int lanes = cv::v_float32::nlanes;
    for (; x <= n - 4 * lanes; x += 4 * lanes) {
        cv::v_uint16 lo16, hi16;
        cv::v_expand(cv::vx_load(bytes + x), lo16, hi16);
        cv::v_uint32 q[4];
        cv::v_expand(lo16, q[0], q[1]);
        cv::v_expand(hi16, q[2], q[3]);
        for (int i = 0; i < 4; ++i) {
            cv::v_store(p + x + i * lanes, cv::v_cvt_f32(cv::v_reinterpret_as_s32(q[i])));
        }
    }
#endif
    for (; x < n; ++x) {
        p[x] = float(bytes[x]);
    }
    for (float *q = out; q < p; q += 3) {
        std::copy(p, p + 3, q);
    }
    for (float *q = p + n; q < out + 3 * (right - left); q += 3) {
        std::copy(p + n - 3, p + n, q);
    }
}

#if CV_SIMD
// The horizontal pass a vector of target columns at a time, on the interleaved row after the
// vertical pass: block b, the lanes pixels from b lanes on, is three vectors of values, the
// v-th reading the row from value 3 start[b] + v lanes on, taps[b] times a pixel further
// (kTaps where the pixels' first source columns are consecutive; the same for the four blocks
// of a group). Each value's weights sit where its pixel's own taps fall in that run, zero
// elsewhere, so that it sums the same products in the same order as alone. Block b's weights
// start at 3 b stride lanes, tap by tap, vector by vector; returns stride. blocks is a multiple
// of four.
int makeBlockTaps(const std::vector<int> &first,
                  const std::vector<float> &weights,
                  int lanes,
                  int blocks,
                  std::vector<int> &start,
                  std::vector<int> &taps,
                  std::vector<float> &blockWeights)
{
    start.resize(size_t(blocks));
    taps.resize(size_t(blocks));
    int stride = kTaps;
    for (size_t b = 0; b < size_t(blocks); ++b) {
        int lo = first[b * size_t(lanes)], hi = lo;
        for (int l = 1; l < lanes; ++l) {
            const int f = first[b * size_t(lanes) + size_t(l)] - l;
            lo = std::min(lo, f);
            hi = std::max(hi, f);
        }
        start[b] = lo;
        taps[b] = kTaps + hi - lo;
        stride = std::max(stride, taps[b]);
    }
    // A group's blocks are summed together, to the longest one's taps.
    for (size_t b = 0; b + 4 <= size_t(blocks); b += 4) {
        const int longest = *std::max_element(&taps[b], &taps[b] + 4);
        std::fill(&taps[b], &taps[b] + 4, longest);
    }
    const size_t values = size_t(3 * lanes);
    blockWeights.assign(size_t(blocks) * size_t(stride) * values, 0.0f);
    for (size_t b = 0; b < size_t(blocks); ++b) {
        float *out = &blockWeights[b * size_t(stride) * values];
        for (size_t m = 0; m < values; ++m) {
            const size_t l = m / 3, j = b * size_t(lanes) + l;
            const int k0 = first[j] - int(l) - start[b];
            for (int k = 0; k < kTaps; ++k) {
                out[size_t(k0 + k) * values + m] = weights[j * kTaps + size_t(k)];
            }
        }
    }
    return stride;
}

// The horizontal pass for four blocks of target columns, three vectors of bytes, from the
// interleaved row after the vertical pass whose first pixel is source column left; stored at
// out.
void horizontalGroup(const float *row,
                     int left,
                     const int *start,
                     const int *taps,
                     const float *weights,
                     int stride,
                     uchar *out)
{
    constexpr int lanes = cv::v_float32::nlanes;
    // The four blocks together, twelve sums that do not wait for each other; each starts with
    // its first product, as 0 + x is x.
    const float *p[4], *w[4];
    cv::v_float32 a[12];
    for (int q = 0; q < 4; ++q) {
        p[q] = row + 3 * (start[q] - left);
        w[q] = weights + 3 * q * stride * lanes;
        for (int v = 0; v < 3; ++v) {
            a[3 * q + v] = cv::vx_load(p[q] + v * lanes) * cv::vx_load(w[q] + v * lanes);
        }
    }
    const auto tap = [&](int k) {
        for (int q = 0; q < 4; ++q) {
            for (int v = 0; v < 3; ++v) {
                a[3 * q + v] = cv::v_fma(cv::vx_load(p[q] + 3 * k + v * lanes),
                                         cv::vx_load(w[q] + (3 * k + v) * lanes),
                                         a[3 * q + v]);
            }
        }
    };
    // The pixels' first source columns are consecutive in nearly every group.
    if (taps[0] == kTaps) {
        for (int k = 1; k < kTaps; ++k) {
            tap(k);
        }
    } else {
        for (int k = 1; k < taps[0]; ++k) {
            tap(k);
        }
    }
    cv::v_int32 sums[12];
    for (int i = 0; i < 12; ++i) {
        sums[i] = cv::v_round(a[i]);
    }
    for (int v = 0; v < 3; ++v) {
        cv::v_store(out + v * 4 * lanes,
                    cv::v_pack_u(cv::v_pack(sums[4 * v], sums[4 * v + 1]),
                                 cv::v_pack(sums[4 * v + 2], sums[4 * v + 3])));
    }
}
#endif

// The horizontal pass for blocks of eight lanes (makeBlockTaps for eight): block b (its weights
// at `weights`, its first source column start, taps of them) for `rows` target rows at once, each
// weight vector loaded once for all of them (row by row a pass loads as many weights as values).
// The same sums in the same order as horizontalGroup's, so the same bytes; 24 stored per row.
template<int rows>
[[gnu::target("avx2")]] void horizontalBlockRowsWide(const float *const *pass,
                                                     int left,
                                                     int start,
                                                     int taps,
                                                     const float *weights,
                                                     uchar *const *out)
{
    constexpr int lanes = 8;
    const int offset = 3 * (start - left);
    __m256 a[rows][3];
    for (int v = 0; v < 3; ++v) {
        const __m256 w = _mm256_loadu_ps(weights + v * lanes);
        for (int r = 0; r < rows; ++r) {
            a[r][v] = _mm256_mul_ps(_mm256_loadu_ps(pass[r] + offset + v * lanes), w);
        }
    }
    for (int k = 1; k < taps; ++k) {
        for (int v = 0; v < 3; ++v) {
            const __m256 w = _mm256_loadu_ps(weights + (3 * k + v) * lanes);
            for (int r = 0; r < rows; ++r) {
                a[r][v] = _mm256_add_ps(
                    _mm256_mul_ps(_mm256_loadu_ps(pass[r] + offset + 3 * k + v * lanes), w),
                    a[r][v]);
            }
        }
    }
    // Packing works within halves: the vectors' quarters come out interleaved. The third vector
    // is packed beside itself.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int r = 0; r < rows; ++r) {
        const __m256i ab
            = _mm256_packs_epi32(_mm256_cvtps_epi32(a[r][0]), _mm256_cvtps_epi32(a[r][1]));
        const __m256i cc
            = _mm256_packs_epi32(_mm256_cvtps_epi32(a[r][2]), _mm256_cvtps_epi32(a[r][2]));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cc), order);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out[r]), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out[r] + 16),
                         _mm256_extracti128_si256(bytes, 1));
    }
}

// Target rows resampled together: the vertical pass makes them all, then the horizontal pass
// uses each group's weights for all of them while they are in the nearest cache.
constexpr int kRowBatch = 4;
// A band of the resampling has at least this many target rows: each band converts the source
// rows its first taps reach once more.
constexpr int kMinResampleBandRows = 64;

} // namespace

CGkProcess::CGkProcess(eImageproEdfMethod method)
    : m_fuser(method)
{ }

int CGkProcess::sourceCoordinate(int u, int shift, int n, float scale)
{
    const float half = float(n / 2);
    return int((float(u - shift) - half) * scale + half);
}

void CGkProcess::balanceTables(const cv::Mat &frame,
                               const cv::Mat &reference,
                               cv::Mat &frameTable,
                               cv::Mat &referenceTable)
{
    CV_Assert(frame.type() == CV_8UC3 && reference.type() == CV_8UC3
              && frame.size() == reference.size());
    // At least 1, or pictures under 100 pixels would sample forever.
    const int rs = std::max(1, frame.rows / 100), cs = std::max(1, frame.cols / 100);
    int64_t f[3] = { 1, 1, 1 }, r[3] = { 1, 1, 1 };
    for (int y = 0; y == 0 || y < frame.rows - rs; y += rs) {
        const uchar *fr = frame.ptr<uchar>(y);
        const uchar *rr = reference.ptr<uchar>(y);
        for (int x = 0; x == 0 || x < frame.cols - cs; x += cs) {
            for (int c = 0; c < 3; ++c) {
                f[c] += fr[3 * x + c];
                r[c] += rr[3 * x + c];
            }
        }
    }
    const int64_t sf = f[0] + f[1] + f[2], sr = r[0] + r[1] + r[2];
    const int64_t mean = (sf + sr) / 2;
    frameTable.create(1, 256, CV_8U);
    referenceTable.create(1, 256, CV_8U);
    for (int64_t i = 0; i < 256; ++i) {
        frameTable.at<uchar>(int(i)) = uchar(std::min<int64_t>(255, (i * mean) / sf));
        referenceTable.at<uchar>(int(i)) = uchar(std::min<int64_t>(255, (i * mean) / sr));
    }
}

int64_t
CGkProcess::calcL1Norm(const cv::Mat &frame, const cv::Mat &reference, int dx, int dy, float scale)
{
    return gridCost(frame, reference, dx, dy, scale, m_columns);
}

int64_t CGkProcess::gridCost(const cv::Mat &frame,
                             const cv::Mat &reference,
                             int dx,
                             int dy,
                             float scale,
                             std::vector<int> &columnsOf)
{
    CV_Assert(frame.type() == CV_8UC1 && reference.type() == CV_8UC1
              && frame.size() == reference.size());
    const int rows = frame.rows, cols = frame.cols;
    const int cs = cols < 300 ? 2 : cols / 100;
    const int rs = rows < 300 ? 2 : rows / 100;
    if (rows - rs <= 0) {
        return 0;
    }
    const int nx = sampleCount(cols, cs);
    columnsOf.resize(size_t(nx));
    for (int i = 0; i < nx; ++i) {
        columnsOf[size_t(i)] = sourceCoordinate(i * cs, dx, cols, scale);
    }
    // The mapping only grows with the index: the columns inside form one range.
    int first = 0;
    while (first < nx && columnsOf[size_t(first)] < 0) {
        ++first;
    }
    int end = first;
    while (end < nx && columnsOf[size_t(end)] < cols) {
        ++end;
    }
    const int *columns = columnsOf.data();
    int64_t cost = 0, total = 0, inside = 0;
    for (int o = 0; o < rows - rs; o += rs) {
        total += nx;
        const int t = sourceCoordinate(o, dy, rows, scale);
        if (t < 0 || t >= rows || cols <= cs) {
            continue;
        }
        const uchar *rr = reference.ptr<uchar>(o);
        const uchar *fr = frame.ptr<uchar>(t);
        // At most a few hundred samples of 255^2: a row's sum fits 32 bits.
        uint32_t rowCost = 0;
        for (int i = first; i < end; ++i) {
            const int d = int(rr[i * cs]) - int(fr[columns[i]]);
            rowCost += uint32_t(d * d);
        }
        cost += rowCost;
        inside += end - first;
    }
    // Unnormalised, a candidate that maps samples outside looks cheaper than one that keeps
    // them all, and the search walks away from pairs that differ only in focus.
    if (inside == 0 || inside * 2 < total) {
        return std::numeric_limits<int64_t>::max();
    }
    return cost * total / inside;
}

void CGkProcess::costCandidates(const cv::Mat &frame,
                                const cv::Mat &reference,
                                std::vector<Candidate> &candidates,
                                bool banded)
{
    const int n = int(candidates.size());
    const int bands = banded && m_workers ? std::min(m_workers->count(), n) : 1;
    if (bands <= 1) {
        for (Candidate &c : candidates) {
            c.cost = gridCost(frame, reference, c.dx, c.dy, c.scale, m_columns);
        }
        return;
    }
    if (m_bandColumns.size() < size_t(bands)) {
        m_bandColumns.resize(size_t(bands));
    }
    // Every candidate's cost is its own sum: which band makes it does not matter.
    m_workers->run(bands, [&](int band) {
        for (int i = band; i < n; i += bands) {
            Candidate &c = candidates[size_t(i)];
            c.cost = gridCost(frame, reference, c.dx, c.dy, c.scale, m_bandColumns[size_t(band)]);
        }
    });
}

void CGkProcess::applyTableBanded(cv::Mat &picture, const cv::Mat &table, cv::Mat *gray)
{
    if (gray) {
        gray->create(picture.size(), CV_8U);
    }
    const int factor = tableFactor(table);
    forRows(m_workers, picture.rows, kMinFilterBandRows, [&](int first, int end) {
        // A few rows at a time, which the gray conversion then reads from the nearest cache.
        for (int y = first; y < end; y += kGrayChunkRows) {
            const int next = std::min(end, y + kGrayChunkRows);
            applyTable(picture, table, factor, y, next);
            if (gray) {
                cv::Mat rows = gray->rowRange(y, next);
                cv::cvtColor(picture.rowRange(y, next), rows, cv::COLOR_RGB2GRAY);
            }
        }
    });
}

void CGkProcess::copyBanded(const cv::Mat &from, cv::Mat &to)
{
    to.create(from.size(), from.type());
    forRows(m_workers, from.rows, kMinFilterBandRows, [&](int first, int end) {
        from.rowRange(first, end).copyTo(to.rowRange(first, end));
    });
}

void CGkProcess::grayBanded(const cv::Mat &rgb, cv::Mat &gray)
{
    gray.create(rgb.size(), CV_8U);
    forRows(m_workers, rgb.rows, kMinFilterBandRows, [&](int first, int end) {
        cv::Mat rows = gray.rowRange(first, end);
        cv::cvtColor(rgb.rowRange(first, end), rows, cv::COLOR_RGB2GRAY);
    });
}

void CGkProcess::pyrDownBanded(const cv::Mat &src, cv::Mat &dst, cv::Size down)
{
    dst.create(down, src.type());
    const int bands = m_workers
        ? std::max(1, std::min(m_workers->count(), down.height / kMinFilterBandRows))
        : 1;
    if (bands == 1) {
        cv::pyrDown(src, dst, down, cv::BORDER_REFLECT_101);
        return;
    }
    if (m_reducedBands.size() < size_t(bands)) {
        m_reducedBands.resize(size_t(bands));
    }
    m_workers->run(bands, [&](int b) {
        const int first = int(int64_t(down.height) * b / bands);
        const int end = int(int64_t(down.height) * (b + 1) / bands);
        // Row i of the reduction reads the source rows 2 i - 2 ... 2 i + 2: each band reduces the
        // source rows it reaches, from an even one, and keeps the rows of its own, whose values
        // are then the whole picture's (the border reflects at the picture's own edges only).
        const int from = std::max(0, 2 * first - 4);
        const int to = std::min(src.rows, 2 * end + 2);
        const cv::Size size(down.width, (to - from + 1) / 2);
        // The band's scratch keeps the largest size it had, so that a run allocates it once.
        std::vector<uchar> &bytes = m_reducedBands[size_t(b)];
        bytes.resize(std::max(bytes.size(), size_t(size.area()) * src.elemSize()));
        cv::Mat reduced(size, src.type(), bytes.data());
        cv::pyrDown(src.rowRange(from, to), reduced, size, cv::BORDER_REFLECT_101);
        reduced.rowRange(first - from / 2, end - from / 2).copyTo(dst.rowRange(first, end));
    });
}

void CGkProcess::smoothLevelBanded(const cv::Mat &level, cv::Mat &floats, cv::Mat &dst)
{
    floats.create(level.size(), CV_32F);
    dst.create(level.size(), CV_32F);
    forRows(m_workers, level.rows, kMinFilterBandRows, [&](int first, int end) {
        cv::Mat rows = floats.rowRange(first, end);
        level.rowRange(first, end).convertTo(rows, CV_32F);
    });
    // A filter on a band of rows reads the rows beyond it from the whole picture (its borders
    // only at the picture's own edges), so that the bands give the whole picture's values.
    forRows(m_workers, level.rows, kMinFilterBandRows, [&](int first, int end) {
        cv::Mat rows = dst.rowRange(first, end);
        cv::GaussianBlur(floats.rowRange(first, end), rows, cv::Size(13, 13), kRefineSigma);
    });
}

void CGkProcess::setMovePara(
    const cv::Mat &frame, const cv::Mat &reference, int &dx, int &dy, float &scale)
{
    // The levels made here are not the previous frame's.
    m_previousAnalysed = false;
    search(frame, reference, dx, dy, scale, 0, false);
}

void CGkProcess::search(const cv::Mat &frame,
                        const cv::Mat &reference,
                        int &dx,
                        int &dy,
                        float &scale,
                        size_t finest,
                        bool reuse)
{
    // The levels are kept from call to call, so that a run makes them once.
    if (m_framePyramid.empty()) {
        m_framePyramid.resize(1);
        m_referencePyramid.resize(1);
    }
    // With reuse the reference's levels stand from the last call, where it was the frame.
    if (!m_frameGrayMade) {
        grayBanded(frame, m_framePyramid[0]);
    }
    m_frameGrayMade = false;
    if (!reuse) {
        grayBanded(reference, m_referencePyramid[0]);
    }
    CV_Assert(m_framePyramid[0].size() == m_referencePyramid[0].size());
    size_t levels = 1;
    for (;;) {
        // A reduced level of 32 pixels or less in a direction is not used.
        const cv::Size last = m_framePyramid[levels - 1].size();
        const cv::Size down((last.width + 1) / 2, (last.height + 1) / 2);
        if (down.width <= 32 || down.height <= 32) {
            break;
        }
        if (m_framePyramid.size() == levels) {
            m_framePyramid.emplace_back();
            m_referencePyramid.emplace_back();
        }
        pyrDownBanded(m_framePyramid[levels - 1], m_framePyramid[levels], down);
        if (!reuse) {
            pyrDownBanded(m_referencePyramid[levels - 1], m_referencePyramid[levels], down);
        }
        ++levels;
    }

    static constexpr int kNeighbours[8][2]
        = { { -1, -1 }, { -1, 0 }, { -1, 1 }, { 0, -1 }, { 0, 1 }, { 1, -1 }, { 1, 0 }, { 1, 1 } };
    // At full size a sparse grid of single pixels is a noisy estimate where the two pictures
    // differ in focus: between a sharp and a blurred picture it prefers a neighbouring shift as
    // often as not. Both are smoothed for that level; the coarser levels are smooth already.
    finest = std::min(finest, levels - 1);
    if (finest == 0) {
        cv::GaussianBlur(m_framePyramid[0], m_frameSmooth, cv::Size(7, 7), kFullSizeSigma);
        if (!reuse) {
            cv::GaussianBlur(
                m_referencePyramid[0], m_referenceSmooth, cv::Size(7, 7), kFullSizeSigma);
        }
    }
    for (int level = int(levels) - 1; level >= int(finest); --level) {
        const cv::Mat &f = level == 0 ? m_frameSmooth : m_framePyramid[size_t(level)];
        const cv::Mat &r = level == 0 ? m_referenceSmooth : m_referencePyramid[size_t(level)];
        // The candidates of each scan are costed together (in bands when the level is large
        // enough to pay for it), then taken in the scan's order: the first of the lowest wins, as
        // in a scan one by one.
        const bool banded = f.cols >= kMinBandedSearchWidth;
        std::vector<Candidate> &candidates = m_candidates;
        // The first of the lowest-costing candidates, after costing them; none when there are none.
        const auto lowest = [&]() -> const Candidate * {
            costCandidates(f, r, candidates, banded);
            const Candidate *low = nullptr;
            for (const Candidate &c : candidates) {
                if (!low || c.cost < low->cost) {
                    low = &c;
                }
            }
            return low;
        };
        for (int pass = 0; pass < kMaxPasses; ++pass) {
            bool improved = false;
            int64_t best = calcL1Norm(f, r, dx, dy, scale);
            const float step = std::max(1.0f / float(f.cols), 0.01f);

            float bestScale = scale;
            const float upper = std::min(1.1f, scale + 0.1f);
            // (The scans start one step out: the cost at the scale itself is the best so far.)
            candidates.clear();
            for (float s = scale + step; s < upper; s += step) {
                candidates.push_back({ dx, dy, s, 0 });
            }
            if (const Candidate *c = lowest(); c && c->cost < best) {
                best = c->cost;
                bestScale = c->scale;
                improved = true;
            }
            scale = bestScale;
            const float lower = std::max(0.9f, scale - 0.1f);
            candidates.clear();
            for (float s = scale - step; s > lower; s -= step) {
                candidates.push_back({ dx, dy, s, 0 });
            }
            if (const Candidate *c = lowest(); c && c->cost < best) {
                best = c->cost;
                bestScale = c->scale;
                improved = true;
            }
            scale = bestScale;
            // Steps of 0.01 leave up to 0.5 % of the half width unaligned (5 px at the edge of a
            // 1920 px frame), more than the magnification of a microscope changes from one focus
            // step to the next. Around the best step, finer steps that move the level's edge by
            // half a pixel each.
            const float coarseScale = scale;
            const float fine = 1.0f / float(f.cols);
            if (fine < step) {
                int64_t bestFine = std::numeric_limits<int64_t>::max();
                float fineScale = scale;
                candidates.clear();
                for (float s = scale - step + fine; s < scale + step - 0.5f * fine; s += fine) {
                    if (s <= 0.9f || s >= 1.1f) {
                        continue;
                    }
                    candidates.push_back({ dx, dy, s, 0 });
                }
                if (const Candidate *c = lowest(); c && c->cost < bestFine) {
                    bestFine = c->cost;
                    fineScale = c->scale;
                }
                // Only a clear gain moves the scale: near its minimum the cost is flat within the
                // noise of the sparse grid, and a scale taken from that noise would be fused into
                // the result, which the next steps would then follow.
                if (bestFine < best - best / kFineGainDivisor) {
                    best = bestFine;
                    scale = fineScale;
                    improved = true;
                }
            }

            // With the truncated mapping a small scale also moves most pixels by one, so a fine
            // scale can stand in for a missing shift and then block it: the neighbours are also
            // tried at the scale before the fine steps.
            int bx = dx, by = dy;
            float bs = scale;
            const float tried[2] = { scale, coarseScale };
            const int scales = coarseScale == scale ? 1 : 2;
            candidates.clear();
            for (const auto &n : kNeighbours) {
                for (int k = 0; k < scales; ++k) {
                    candidates.push_back({ dx + n[0], dy + n[1], tried[k], 0 });
                }
            }
            if (const Candidate *c = lowest(); c && c->cost < best) {
                best = c->cost;
                bx = c->dx;
                by = c->dy;
                bs = c->scale;
                improved = true;
            }
            dx = bx;
            dy = by;
            scale = bs;
            if (!improved) {
                break;
            }
        }
        if (level > 0) {
            dx *= 2;
            dy *= 2;
        }
    }
}

void CGkProcess::refine(
    const cv::Mat &frame, const cv::Mat &reference, double h[2], double &a, double b[2])
{
    // Samples where the reference has texture, every kRefineStep-th pixel: its value, the three
    // terms of the steepest descent (scale, x, y) and its Laplacian, made once from the 3 x 3
    // pixels around each sample (whole-level derivative images would be made for sixteen times
    // the pixels read); each pass then reads the frame once per sample.
    static_assert(kRefineMargin >= 1, "the derivatives read the samples' neighbours");
    m_samples.clear();
    const int rows = reference.rows, cols = reference.cols;
    constexpr int kBlurAxis = 3; // kRefineBlurParts = kBlurAxis^2
    for (int y = kRefineMargin; y < rows - kRefineMargin; y += kRefineStep) {
        const float *up = reference.ptr<float>(y - 1);
        const float *r = reference.ptr<float>(y);
        const float *down = reference.ptr<float>(y + 1);
        const int partRow = y * kBlurAxis / rows * kBlurAxis;
        for (int x = kRefineMargin; x < cols - kRefineMargin; x += kRefineStep) {
            // Sobel's 3 x 3 derivatives, scaled by 1/8, and the four-neighbour Laplacian.
            const float gx = ((up[x + 1] - up[x - 1]) + 2.0f * (r[x + 1] - r[x - 1])
                              + (down[x + 1] - down[x - 1]))
                * 0.125f;
            const float gy
                = ((down[x - 1] - up[x - 1]) + 2.0f * (down[x] - up[x]) + (down[x + 1] - up[x + 1]))
                * 0.125f;
            if (gx * gx + gy * gy < kMinGradient2) {
                continue;
            }
            const float lp = (up[x] + down[x]) + (r[x - 1] + r[x + 1]) - 4.0f * r[x];
            const float sdScale = gx * float(x - h[0]) + gy * float(y - h[1]);
            const float part = float(partRow + x * kBlurAxis / cols);
            m_samples.insert(m_samples.end(),
                             { float(x), float(y), r[x], sdScale, gx, gy, lp, part });
        }
    }
    constexpr size_t kSampleFloats = 8;
    if (m_samples.size() < kSampleFloats * kMinSamples) {
        return; // nothing to hold on to: the search's result stands
    }
    const double radius = std::hypot(h[0], h[1]);
    double spread = 0; // mean |residual| of the last pass, for the robust weights
    // The frame's contrast and offset against the reference are solved for with the motion:
    // unmodelled, a contrast difference (the fused result's look, a focus step's) pulls the scale
    // toward the centre or away from it.
    double contrast = 1.0, offset = 0.0;
    // So is the change of focus itself, as the blur it adds or takes away in each part of the
    // picture (a small blur adds the Laplacian times its variance): a blurred picture matches a
    // sharp one better magnified than in place, so that, unmodelled, every focus step on a still
    // stage was read as a magnification of up to a few 1e-4, and the steps' motions compose. A
    // step sharpens some parts and blurs others: each part has its own.
    double blur[kRefineBlurParts] = {};
    constexpr int n = kRefineUnknowns;
    const size_t samples = m_samples.size() / kSampleFloats;
    m_refineParts.resize(kRefineParts);
    for (int pass = 0; pass < kRefinePasses; ++pass) {
        const double limit = 1.5 * spread;
        // Each fixed part of the samples sums on its own; the parts are added in order.
        const auto part = [&](int k) {
            RefineSums &sums = m_refineParts[size_t(k)];
            sums = RefineSums();
            const size_t first = samples * size_t(k) / kRefineParts;
            const size_t end = samples * size_t(k + 1) / kRefineParts;
            for (size_t i = kSampleFloats * first; i < kSampleFloats * end; i += kSampleFloats) {
                const float *p = &m_samples[i];
                const double xs = a * (p[0] - h[0]) + h[0] + b[0];
                const double ys = a * (p[1] - h[1]) + h[1] + b[1];
                if (xs < 0 || ys < 0 || xs >= cols - 1 || ys >= rows - 1) {
                    continue;
                }
                const int x0 = int(xs), y0 = int(ys);
                const float fx = float(xs - x0), fy = float(ys - y0);
                const float *f0 = frame.ptr<float>(y0) + x0;
                const float *f1 = frame.ptr<float>(y0 + 1) + x0;
                const float v = (f0[0] + fx * (f0[1] - f0[0])) * (1 - fy)
                    + (f1[0] + fx * (f1[1] - f1[0])) * fy;
                const int blurPart = int(p[7]);
                const double seen = p[2] + blur[blurPart] * p[6];
                const double e = double(v) - (contrast * seen + offset);
                sums.absSum += std::abs(e);
                ++sums.used;
                // Huber: areas that differ in focus or content pull with a bounded force.
                const double w = (spread > 0 && std::abs(e) > limit) ? limit / std::abs(e) : 1.0;
                // A sample moves the five shared unknowns and its own part's blur only.
                const double sd[6] = { contrast * p[3], contrast * p[4], contrast * p[5], seen, 1.0,
                                       contrast * p[6] };
                const int at[6] = { 0, 1, 2, 3, 4, 5 + blurPart };
                for (int r = 0; r < 6; ++r) {
                    for (int c = r; c < 6; ++c) {
                        sums.hessian(at[r], at[c]) += w * sd[r] * sd[c];
                    }
                    sums.g[at[r]] += w * sd[r] * e;
                }
            }
        };
        if (m_workers && m_workers->count() > 1) {
            m_workers->run(kRefineParts, part);
        } else {
            for (int k = 0; k < kRefineParts; ++k) {
                part(k);
            }
        }
        cv::Matx<double, n, n> hessian = cv::Matx<double, n, n>::zeros();
        cv::Vec<double, n> g = cv::Vec<double, n>::all(0.0);
        double absSum = 0;
        int64_t used = 0;
        for (const RefineSums &sums : m_refineParts) {
            hessian += sums.hessian;
            g += sums.g;
            absSum += sums.absSum;
            used += sums.used;
        }
        if (used < kMinSamples) {
            return;
        }
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < r; ++c) {
                hessian(r, c) = hessian(c, r);
            }
        }
        // A part without texture has no blur to find: it keeps its own.
        for (int r = 5; r < n; ++r) {
            if (hessian(r, r) == 0) {
                hessian(r, r) = 1;
            }
        }
        spread = absSum / double(used);
        cv::Vec<double, n> delta;
        if (!cv::solve(hessian, g, delta, cv::DECOMP_CHOLESKY)) {
            return;
        }
        // The frame's mapping composed with the inverse of the step.
        const double alpha = 1.0 + delta[0];
        if (alpha <= 0.5) {
            return;
        }
        b[0] -= a * delta[1] / alpha;
        b[1] -= a * delta[2] / alpha;
        a /= alpha;
        contrast += delta[3];
        offset += delta[4];
        for (int k = 0; k < kRefineBlurParts; ++k) {
            blur[k] += delta[5 + k];
        }
        if (std::abs(delta[0]) * radius + std::hypot(delta[1], delta[2]) < kRefineDone) {
            break;
        }
    }
}

void CGkProcess::findMotion(
    const cv::Mat &frame, const cv::Mat &reference, double &dx, double &dy, double &scale)
{
    m_previousAnalysed = false;
    if (estimateMotion(frame, reference, dx, dy, scale, false)) {
        roundMotion(frame.size(), dx, dy, scale);
    }
}

void CGkProcess::roundMotion(cv::Size size, double &dx, double &dy, double &scale)
{
    // In steps of 1/256 px (the scale: at the corners): a motion that is whole but for the
    // rounding of the refinement then maps whole rows and columns onto the frame's, the last ones
    // included, and the rounding adds next to nothing to the refinement's own error (steps of
    // 1/32 px added up to 0.03 px at the corners).
    const double corners = std::hypot(size.width / 2, size.height / 2) * kShiftSteps;
    scale = 1.0 + std::round((scale - 1.0) * corners) / corners;
    dx = std::round(dx * kShiftSteps) / kShiftSteps;
    dy = std::round(dy * kShiftSteps) / kShiftSteps;
}

bool CGkProcess::estimateMotion(const cv::Mat &frame,
                                const cv::Mat &reference,
                                double &dx,
                                double &dy,
                                double &scale,
                                bool reuse)
{
    // Refined at half size on frames wide enough, where a pass reads a quarter of the pixels and
    // the pictures' difference in focus matters less; the result is in full-size pixels. The
    // search then ends at that level too: its whole pixels there are within the refinement's
    // reach.
    size_t level = frame.cols >= 2 * kRefineHalfSizeFrom && frame.rows > 64 ? 1 : 0;
    while (level > 0 && (frame.cols >> (level + 1)) >= kRefineCoarserFrom
           && (frame.rows >> (level + 1)) > 64) {
        ++level;
    }
    int ix = 0, iy = 0;
    float s = 1.0f;
    search(frame, reference, ix, iy, s, level, reuse);
    dx = ix;
    dy = iy;
    scale = s;

    const double factor = double(1 << level);
    smoothLevelBanded(m_framePyramid[level], m_levelFloats, m_frameLevel);
    if (!reuse) {
        smoothLevelBanded(m_referencePyramid[level], m_levelFloats, m_referenceLevel);
    }
    // The full-size mapping x -> a (x - h) + h + b, with a = scale and b = -d scale; a pixel of
    // the half-size level lies at twice its index.
    double h[2] = { double(frame.cols / 2) / factor, double(frame.rows / 2) / factor };
    double a = scale, b[2] = { -dx * scale / factor, -dy * scale / factor };
    refine(m_frameLevel, m_referenceLevel, h, a, b);
    // A refinement that walks off from the search has followed something other than the
    // picture's motion (a flat or repetitive picture): the search stands then.
    const double corner = std::abs(a - scale) * std::hypot(h[0], h[1]) * factor
        + std::hypot(b[0] * factor + dx * scale, b[1] * factor + dy * scale);
    const double limit = kMaxRefineShift + kMaxRefineScale * std::hypot(h[0], h[1]) * factor;
    if (!(corner < limit) || a < 0.9 || a > 1.1) {
        return false;
    }
    scale = a;
    dx = -b[0] * factor / a;
    dy = -b[1] * factor / a;
    return true;
}

cv::Rect CGkProcess::resample(cv::Mat &frame, double dx, double dy, double scale)
{
    const double hx = frame.cols / 2, hy = frame.rows / 2;
    const cv::Rect whole(0, 0, frame.cols, frame.rows);
    // Below 1/64 px everywhere the interpolation would give every pixel itself.
    if (std::abs(scale - 1.0) * std::hypot(hx, hy) + std::hypot(dx, dy) < 1.0 / 64) {
        return whole;
    }
    // The pixels whose source lies inside the frame (nearest pixel) form one rectangle; the
    // others keep what the frame has there.
    const double ox = hx - (dx + hx) * scale, oy = hy - (dy + hy) * scale;
    const auto inside = [scale](double offset, int n) {
        const int first = std::max(0, int(std::ceil((-0.5 - offset) / scale)));
        const int end = std::min(n, int(std::ceil((n - 0.5 - offset) / scale)));
        return cv::Range(first, std::max(first, end));
    };
    const cv::Range columns = inside(ox, frame.cols), rows = inside(oy, frame.rows);
    if (columns.size() == 0 || rows.size() == 0) {
        return whole; // nothing moved into place: the frame is what it was
    }
    const cv::Rect covered(columns.start, rows.start, columns.size(), rows.size());
    // Separable, as the mapping is: each target row is first the weighted sum of kTaps source
    // rows (the source columns the row's taps reach), then each pixel of it the weighted sum of
    // kTaps of those columns. Taps beyond the frame repeat its edge.
    makeTaps(rows, scale, oy, m_rowFirst, m_rowWeights);
    makeTaps(columns, scale, ox, m_columnFirst, m_columnWeights);
    const int n = columns.size();
    const bool wide = wideVectors();
#if CV_SIMD
    const int lanes = wide ? 8 : cv::v_float32::nlanes;
#else
    const int lanes = wide ? 8 : 0;
#endif
    // Four blocks of lanes target columns make a group, whose bytes fill vectors.
    const int group = 4 * lanes, groups = lanes > 0 ? n / group : 0;
    const int stride = groups > 0 ? makeBlockTaps(m_columnFirst,
                                                  m_columnWeights,
                                                  lanes,
                                                  groups * 4,
                                                  m_blockStart,
                                                  m_blockTaps,
                                                  m_blockWeights)
                                  : 0;
    // The source columns the taps and the blocks' vector loads reach, from left on.
    int left = m_columnFirst.front(), right = m_columnFirst.back() + kTaps;
    for (size_t b = 0; b < size_t(4 * groups); ++b) {
        left = std::min(left, m_blockStart[b]);
        right = std::max(right, m_blockStart[b] + m_blockTaps[b] + lanes - 1);
    }
    const int width = right - left;
    // Bands of target rows, each with its own rows of scratch, written into m_resampled while
    // every band reads the frame as it was; the rectangle then goes back into the frame.
    const int bands = std::max(
        1, std::min(m_workers ? m_workers->count() : 1, rows.size() / kMinResampleBandRows));
    if (m_resampleBands.size() < size_t(bands)) {
        m_resampleBands.resize(size_t(bands));
    }
    for (int b = 0; b < bands; ++b) {
        ResampleRows &m = m_resampleBands[size_t(b)];
        m.rowPass.create(kRowBatch, 3 * width, CV_32F);
        m.sourceRows.create(kTaps, 3 * width, CV_32F);
    }
    m_resampled.create(frame.size(), frame.type());
    const auto band = [&](int b) {
        ResampleRows &m = m_resampleBands[size_t(b)];
        const int first = rows.start + int(int64_t(rows.size()) * b / bands);
        const int end = rows.start + int(int64_t(rows.size()) * (b + 1) / bands);
        // The source rows the taps reach, as floats, each made once: consecutive target rows
        // share most of their taps, and kTaps consecutive rows never share a slot.
        int sourceRowOf[kTaps];
        std::fill(sourceRowOf, sourceRowOf + kTaps, -1);
        const float *taps[kTaps];
        for (int r0 = first; r0 < end; r0 += kRowBatch) {
            const int r1 = std::min(end, r0 + kRowBatch);
            for (int r = r0; r < r1; ++r) {
                const size_t i = size_t(r - rows.start);
                for (int k = 0; k < kTaps; ++k) {
                    const int y = std::clamp(m_rowFirst[i] + k, 0, frame.rows - 1);
                    const int slot = y % kTaps;
                    float *slotRow = m.sourceRows.ptr<float>(slot);
                    if (sourceRowOf[slot] != y) {
                        rowToFloat(frame.ptr<uchar>(y), frame.cols, left, right, slotRow);
                        sourceRowOf[slot] = y;
                    }
                    taps[k] = slotRow;
                }
                (wide ? weightedRowsWide : weightedRows)(
                    taps, &m_rowWeights[i * kTaps], 3 * width, m.rowPass.ptr<float>(r - r0));
            }
            if (wide) {
                const float *pass[kRowBatch];
                uchar *out[kRowBatch];
                for (int b = 0; b < 4 * groups; ++b) {
                    for (int r = r0; r < r1; ++r) {
                        pass[r - r0] = m.rowPass.ptr<float>(r - r0);
                        out[r - r0] = m_resampled.ptr<uchar>(r) + 3 * (columns.start + b * lanes);
                    }
                    const float *weights = &m_blockWeights[3 * size_t(b) * size_t(stride * lanes)];
                    const int start = m_blockStart[size_t(b)], taps = m_blockTaps[size_t(b)];
                    static_assert(kRowBatch == 4, "a batch is one to four rows");
                    switch (r1 - r0) {
                    case 4:
                        horizontalBlockRowsWide<4>(pass, left, start, taps, weights, out);
                        break;
                    case 3:
                        horizontalBlockRowsWide<3>(pass, left, start, taps, weights, out);
                        break;
                    case 2:
                        horizontalBlockRowsWide<2>(pass, left, start, taps, weights, out);
                        break;
                    default:
                        horizontalBlockRowsWide<1>(pass, left, start, taps, weights, out);
                        break;
                    }
                }
            }
#if CV_SIMD
            // Each group's weights serve the whole batch while they are at hand.
            for (int g = 0; !wide && g < groups; ++g) {
                const size_t b4 = size_t(4 * g);
                for (int r = r0; r < r1; ++r) {
                    const float *pass = m.rowPass.ptr<float>(r - r0);
                    const float *weights = &m_blockWeights[3 * b4 * size_t(stride * lanes)];
                    uchar *out = m_resampled.ptr<uchar>(r) + 3 * columns.start + 3 * g * group;
                    horizontalGroup(
                        pass, left, &m_blockStart[b4], &m_blockTaps[b4], weights, stride, out);
                }
            }
#endif
            for (int r = r0; r < r1; ++r) {
                const float *pass = m.rowPass.ptr<float>(r - r0);
                uchar *out = m_resampled.ptr<uchar>(r) + 3 * columns.start;
                for (int j = groups * group; j < n; ++j) {
                    const float *w = &m_columnWeights[size_t(j) * kTaps];
                    const float *p = pass + 3 * (m_columnFirst[size_t(j)] - left);
                    float v0 = 0, v1 = 0, v2 = 0;
                    for (int k = 0; k < kTaps; ++k) {
                        v0 += w[k] * p[3 * k];
                        v1 += w[k] * p[3 * k + 1];
                        v2 += w[k] * p[3 * k + 2];
                    }
                    uchar *o = out + 3 * j;
                    o[0] = cv::saturate_cast<uchar>(v0);
                    o[1] = cv::saturate_cast<uchar>(v1);
                    o[2] = cv::saturate_cast<uchar>(v2);
                }
            }
        }
    };
    if (bands == 1) {
        band(0);
    } else {
        m_workers->run(bands, band);
    }
    // A frame whose buffer nothing else refers to takes the resampled one, given the frame's own
    // pixels where their source lies outside (a few rows and columns): a copy of the rectangle
    // back would read and write the whole picture once more.
    if (frame.u && frame.u->refcount == 1 && frame.isContinuous() && m_resampled.u
        && m_resampled.u->refcount == 1 && m_resampled.isContinuous()) {
        const auto keep = [&](const cv::Rect &rect) {
            if (!rect.empty()) {
                frame(rect).copyTo(m_resampled(rect));
            }
        };
        keep(cv::Rect(0, 0, frame.cols, rows.start));
        keep(cv::Rect(0, rows.end, frame.cols, frame.rows - rows.end));
        keep(cv::Rect(0, rows.start, columns.start, rows.size()));
        keep(cv::Rect(columns.end, rows.start, frame.cols - columns.end, rows.size()));
        std::swap(frame, m_resampled);
        return covered;
    }
    const auto copyBack = [&](int first, int end) {
        const cv::Rect rect(columns.start, first, n, end - first);
        m_resampled(rect).copyTo(frame(rect));
    };
    forRows(m_workers, rows.size(), kMinResampleBandRows, [&](int first, int end) {
        copyBack(rows.start + first, rows.start + end);
    });
    return covered;
}

bool CGkProcess::alignAndBalance(cv::Mat &frame, const cv::Mat &reference)
{
    if (reference.empty()) {
        return false;
    }
    balanceTables(frame, reference, m_frameTable, m_referenceTable);
    const bool aligned = frame.rows >= kMinAlignSize && frame.cols >= kMinAlignSize;
    m_frameGrayMade = false;
    if (!isIdentityTable(m_frameTable)) {
        // The search's gray picture of the frame made in the same pass, from the balanced rows.
        if (aligned && m_framePyramid.empty()) {
            m_framePyramid.resize(1);
            m_referencePyramid.resize(1);
        }
        applyTableBanded(frame, m_frameTable, aligned ? &m_framePyramid[0] : nullptr);
        m_frameGrayMade = aligned;
    }
    double dx = 0, dy = 0, scale = 1.0;
    const double hx = frame.cols / 2, hy = frame.rows / 2;
    if (aligned) {
        // Cleared first: after a search that fails half-way the next frame is aligned to the
        // result, as the first one is.
        const bool reuse = m_previousAnalysed && m_previousSize == frame.size();
        m_previousAnalysed = false;
        // Against the previous step rather than the result: the neighbouring focus step differs
        // least from this one, and whatever the result has of earlier steps' misalignment, or
        // of its own look, is not followed and fused in again; the motions compose, unrounded.
        // Only the previous frame's levels are read, never its pixels.
        if (reuse) {
            estimateMotion(frame, reference, dx, dy, scale, true);
            // The result's pixel goes into the previous frame, that point into this one.
            const cv::Matx23d &p = m_previousMapping;
            const double ox = scale * p(0, 2) + hx - (dx + hx) * scale;
            const double oy = scale * p(1, 2) + hy - (dy + hy) * scale;
            scale *= p(0, 0);
            dx = (hx - ox) / scale - hx;
            dy = (hy - oy) / scale - hy;
        } else {
            // Only here is the reference searched against, and so balanced.
            copyBanded(reference, m_balancedReference);
            if (!isIdentityTable(m_referenceTable)) {
                applyTableBanded(m_balancedReference, m_referenceTable);
            }
            estimateMotion(frame, m_balancedReference, dx, dy, scale, false);
        }
        m_previousMapping
            = cv::Matx23d(scale, 0, hx - (dx + hx) * scale, 0, scale, hy - (dy + hy) * scale);
        m_previousSize = frame.size();
        // This frame's levels are the next search's reference levels: made once, not twice.
        std::swap(m_framePyramid, m_referencePyramid);
        std::swap(m_frameSmooth, m_referenceSmooth);
        std::swap(m_frameLevel, m_referenceLevel);
        m_previousAnalysed = true;
        roundMotion(frame.size(), dx, dy, scale);
    }
    m_lastMapping = cv::Matx23d(scale, 0, hx - (dx + hx) * scale, 0, scale, hy - (dy + hy) * scale);
    // What the frame kept of its own where its source lies outside it is not fused.
    m_fuser.setCovered(resample(frame, dx, dy, scale));
    return true;
}

void CGkProcess::initProcessor(const cv::Mat &picture)
{
    m_previousAnalysed = false;
    m_fuser.init(picture);
}

bool CGkProcess::doFuse(const cv::Mat &picture, cv::Mat &out)
{
    return m_fuser.fuse(picture, out);
}

bool CGkProcess::EDFprocessor(cv::Mat &frame, cv::Mat &reference, cv::Mat &out)
{
    if (!alignAndBalance(frame, reference)) {
        return false;
    }
    return m_fuser.fuse(frame, out);
}
