// Settle detection and averaging of the steady frames.
#include "gkprepcs.h"

#include "scalebytes.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Pixels this bright may be clipped in one of the two pictures and would bias the gain.
constexpr int kClipLevel = 250;
// The cells of the wide change: kCell x kCell pixels; a cell has changed when its mean moved by
// more than kCellSigmas standard deviations of the noise of a cell mean; the frame has when
// kCellFraction of the cells have. White noise of a pixel shrinks by kCell in a cell mean; the
// noise of a camera is partly correlated between neighbours, hence kCellNoiseMargin.
constexpr int kCell = 8;
constexpr double kCellSigmas = 4.0;
constexpr double kCellFraction = 0.001;
constexpr double kCellNoiseMargin = 1.5;
constexpr int64_t kMinCells = 4;
// The least noise of a difference of two frames that the cells assume: below it (pictures made
// without noise) the slightest drift would count.
constexpr double kMinPixelNoise = 2.0;
// Weights of the averaged frames in a released picture: 1/64, 1/64, 1/32, …, 1/2; the noise
// left in it is the frames' times the root of the sum of their squares.
constexpr double kReleasedNoiseFactor = 0.57747;
// A band of a check's passes has at least this many rows.
constexpr int kMinBandRows = 32;

// average := (average + frame) / 2, rounded half to even as cv::addWeighted(…, 0.5, …, 0.5)
// rounds, in one integer pass.
void averageInto(cv::Mat &average, const cv::Mat &frame, int first, int end)
{
    const int values = frame.cols * frame.channels();
    for (int y = first; y < end; ++y) {
        uchar *a = average.ptr<uchar>(y);
        const uchar *b = frame.ptr<uchar>(y);
        int i = 0;
#if defined(__SSE2__)
        // The rounded-up mean, less 1 where the sum is odd and that mean is odd too: half to
        // even.
        const __m128i one = _mm_set1_epi8(1);
        for (; i + 16 <= values; i += 16) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
            const __m128i up = _mm_avg_epu8(va, vb);
            const __m128i down = _mm_and_si128(_mm_and_si128(_mm_xor_si128(va, vb), up), one);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(a + i), _mm_sub_epi8(up, down));
        }
#endif
        for (; i < values; ++i) {
            const unsigned sum = unsigned(a[i]) + b[i], half = sum >> 1;
            a[i] = uchar(half + (sum & half & 1u));
        }
    }
}

} // namespace

int CGkPrePcs::forBands(int n, int minPerBand, const std::function<void(int, int, int)> &body)
{
    const int bands
        = std::max(1, std::min(m_workers ? m_workers->count() : 1, n / std::max(1, minPerBand)));
    if (m_bands.size() < size_t(bands)) {
        m_bands.resize(size_t(bands));
    }
    if (bands == 1) {
        body(0, 0, n);
        return 1;
    }
    m_workers->run(bands, [&](int b) {
        body(b, int(int64_t(n) * b / bands), int(int64_t(n) * (b + 1) / bands));
    });
    return bands;
}

void CGkPrePcs::copyRows(const cv::Mat &from, cv::Mat &to)
{
    to.create(from.size(), from.type());
    forBands(from.rows, kMinBandRows, [&](int, int first, int end) {
        from.rowRange(first, end).copyTo(to.rowRange(first, end));
    });
}

bool CGkPrePcs::checkAndStack(cv::Mat &frame)
{
    if (!m_armed) {
        m_armed = true;
        return true;
    }
    if (sceneChanged(frame)) {
        m_moving = true;
        copyRows(frame, m_average);
        m_steady = 0;
        return false;
    }
    if (!m_moving) {
        return false;
    }
    CV_Assert(m_average.type() == frame.type() && m_average.size() == frame.size());
    const int32_t n = m_steady;
    m_steady = n + 1;
    // The sixth steady frame takes the average into its own pixels (the mean is the same either
    // way round) rather than have it made and then copied: the next change replaces it anyway.
    const bool release = n >= 5;
    forBands(frame.rows, kMinBandRows, [&](int, int first, int end) {
        if (release) {
            averageInto(frame, m_average, first, end);
        } else {
            averageInto(m_average, frame, first, end);
        }
    });
    if (!release) {
        return false;
    }
    m_releasedNoise = m_frameNoise * kReleasedNoiseFactor;
    m_steady = 0;
    m_moving = false;
    return true;
}

void CGkPrePcs::difference(const cv::Mat &gray)
{
    // The global gain between the two pictures, from the pixels that neither has clipped; the
    // sums and the difference are made row by row, two passes instead of an image per step.
    const int rows = gray.rows, cols = gray.cols;
    const int sumBands = forBands(rows, kMinBandRows, [&](int band, int first, int end) {
        uint64_t sumReference = 0, sumGray = 0;
        for (int y = first; y < end; ++y) {
            const uchar *r = m_reference.ptr<uchar>(y);
            const uchar *g = gray.ptr<uchar>(y);
            uint64_t rowReference = 0, rowGray = 0;
            int x = 0;
#if CV_SIMD128
            const cv::v_uint8x16 clip = cv::v_setall_u8(uchar(kClipLevel));
            cv::v_uint32x4 accReference = cv::v_setzero_u32(), accGray = cv::v_setzero_u32();
            for (; x + 16 <= cols; x += 16) {
                cv::v_uint8x16 vr = cv::v_load(r + x), vg = cv::v_load(g + x);
                const cv::v_uint8x16 unclipped = (vr < clip) & (vg < clip);
                vr &= unclipped;
                vg &= unclipped;
                cv::v_uint16x8 lo, hi;
                cv::v_uint32x4 a, b;
                cv::v_expand(vr, lo, hi);
                cv::v_expand(lo + hi, a, b);
                accReference += a + b;
                cv::v_expand(vg, lo, hi);
                cv::v_expand(lo + hi, a, b);
                accGray += a + b;
            }
            rowReference = cv::v_reduce_sum(accReference);
            rowGray = cv::v_reduce_sum(accGray);
#endif
            for (; x < cols; ++x) {
                if (r[x] < kClipLevel && g[x] < kClipLevel) {
                    rowReference += r[x];
                    rowGray += g[x];
                }
            }
            sumReference += rowReference;
            sumGray += rowGray;
        }
        m_bands[size_t(band)].sumReference = sumReference;
        m_bands[size_t(band)].sumGray = sumGray;
    });
    // Whole numbers: the bands' order does not matter.
    uint64_t sumReference = 0, sumGray = 0;
    for (int b = 0; b < sumBands; ++b) {
        sumReference += m_bands[size_t(b)].sumReference;
        sumGray += m_bands[size_t(b)].sumGray;
    }
    bool identity = true;
    uchar table[256];
    const double gain
        = (sumReference == 0 || sumGray == 0) ? 1.0 : double(sumGray) / double(sumReference);
    for (int i = 0; i < 256; ++i) {
        table[i] = cv::saturate_cast<uchar>(i * gain);
        identity = identity && table[i] == i;
    }
    m_masked = !identity;
    m_diff.create(gray.size(), CV_8U);
    // Where the table is, for every value below the clip level, the multiplication (i M + 2^14)
    // >> 15 (a gain not near a rounding boundary, as nearly always), the reference is scaled
    // sixteen pixels at a time instead of looked up one by one; clipped values are masked anyway.
    const int factor = int(std::lround(gain * 32768.0));
    bool multiplies = !identity && factor > 0 && factor < 65536;
    for (int i = 0; multiplies && i < kClipLevel; ++i) {
        multiplies = std::min(255, (i * factor + 16384) >> 15) == table[i];
    }
    forBands(rows, kMinBandRows, [&](int band, int first, int end) {
        std::vector<uchar> &scaledRow = m_bands[size_t(band)].scaledRow;
        scaledRow.resize(size_t(cols));
        uchar *scaled = scaledRow.data();
        for (int y = first; y < end; ++y) {
            const uchar *r = m_reference.ptr<uchar>(y);
            const uchar *g = gray.ptr<uchar>(y);
            uchar *d = m_diff.ptr<uchar>(y);
            int x = 0;
            if (identity) {
#if CV_SIMD128
                for (; x + 16 <= cols; x += 16) {
                    cv::v_store(d + x, cv::v_absdiff(cv::v_load(r + x), cv::v_load(g + x)));
                }
#endif
                for (; x < cols; ++x) {
                    d[x] = uchar(std::abs(int(r[x]) - int(g[x])));
                }
                continue;
            }
            // The reference brought to the frame's brightness. Where either picture is clipped the
            // gain cannot be undone, and those pixels say nothing about focus.
            int i = multiplies ? scaleBytes(r, scaled, cols, factor, 16384) : 0;
            for (; i < cols; ++i) {
                scaled[i] = table[r[i]];
            }
#if CV_SIMD128
            const cv::v_uint8x16 clip = cv::v_setall_u8(uchar(kClipLevel));
            for (; x + 16 <= cols; x += 16) {
                const cv::v_uint8x16 vr = cv::v_load(r + x), vg = cv::v_load(g + x);
                const cv::v_uint8x16 unclipped = (vr < clip) & (vg < clip);
                cv::v_store(d + x, cv::v_absdiff(cv::v_load(scaled + x), vg) & unclipped);
            }
#endif
            for (; x < cols; ++x) {
                const bool unclipped = r[x] < kClipLevel && g[x] < kClipLevel;
                d[x] = unclipped ? uchar(std::abs(int(scaled[x]) - int(g[x]))) : uchar(0);
            }
        }
    });
}

double CGkPrePcs::noiseOfDifference(const int *histogram, int64_t count)
{
    // The median of |difference|, from its histogram read as a distribution of the values before
    // rounding (value v stands for v - 0.5 … v + 0.5), over 0.6745: the standard deviation of a
    // normal difference. A change in less than half of the picture does not move it.
    const double half = 0.5 * double(count);
    double below = 0;
    for (int v = 0; v < 256; ++v) {
        if (below + histogram[v] >= half) {
            const double lower = v == 0 ? 0.0 : v - 0.5, width = v == 0 ? 0.5 : 1.0;
            return (lower + width * (half - below) / std::max(1, histogram[v])) / 0.6745;
        }
        below += histogram[v];
    }
    return 255.0;
}

void CGkPrePcs::cellMeans(const cv::Mat &gray, const cv::Mat &frame, cv::Mat &cells)
{
    // Clipping is looked for in every channel: a saturated channel of a coloured pixel does not
    // follow a change of brightness while its gray value, far below the clip level, would. Each
    // band of kCell rows is summed column by column and its bytes' maximum kept, sixteen bytes at
    // a time; the cells are read from those at the band's end.
    const int cw = gray.cols / kCell, ch = gray.rows / kCell, cn = frame.channels();
    const size_t width = size_t(cw) * kCell, bytes = width * size_t(cn);
    const size_t cellBytes = size_t(kCell) * size_t(cn);
    cells.create(ch, cw, CV_32F);
    forBands(ch, kMinBandRows / kCell, [&](int band, int firstCell, int endCell) {
        std::vector<uint16_t> &sumRow = m_bands[size_t(band)].sums;
        std::vector<uchar> &highestRow = m_bands[size_t(band)].highest;
        sumRow.resize(width);
        highestRow.resize(bytes);
        uint16_t *sums = sumRow.data();
        uchar *highest = highestRow.data();
        for (int cy = firstCell; cy < endCell; ++cy) {
            std::fill(sumRow.begin(), sumRow.end(), 0u);
            std::fill(highestRow.begin(), highestRow.end(), uchar(0));
            for (int y = cy * kCell; y < (cy + 1) * kCell; ++y) {
                const uchar *g = gray.ptr<uchar>(y);
                const uchar *f = frame.ptr<uchar>(y);
                size_t x = 0;
#if CV_SIMD128
                for (; x + 16 <= width; x += 16) {
                    cv::v_uint16x8 lo, hi;
                    cv::v_expand(cv::v_load(g + x), lo, hi);
                    cv::v_store(sums + x, cv::v_load(sums + x) + lo);
                    cv::v_store(sums + x + 8, cv::v_load(sums + x + 8) + hi);
                }
#endif
                for (; x < width; ++x) {
                    sums[x] = uint16_t(sums[x] + g[x]);
                }
                size_t i = 0;
#if CV_SIMD128
                for (; i + 16 <= bytes; i += 16) {
                    cv::v_store(highest + i, cv::v_max(cv::v_load(highest + i), cv::v_load(f + i)));
                }
#endif
                for (; i < bytes; ++i) {
                    highest[i] = std::max(highest[i], f[i]);
                }
            }
            float *c = cells.ptr<float>(cy);
            for (int cx = 0; cx < cw; ++cx) {
                const uint16_t *cellSums = sums + size_t(cx) * kCell;
                const uchar *cellHighest = highest + size_t(cx) * cellBytes;
                uint32_t sum = 0;
                uchar high = 0;
                size_t k = 0;
#if CV_SIMD128
                // kCell sums of at most kCell x 255 each fit their lanes; a cell of three
                // channels is read as two overlapping blocks of sixteen bytes.
                static_assert(kCell == 8, "one vector of sums a cell");
                sum = cv::v_reduce_sum(cv::v_load(cellSums));
                if (cellBytes >= 16) {
                    high = cv::v_reduce_max(cv::v_max(cv::v_load(cellHighest),
                                                      cv::v_load(cellHighest + cellBytes - 16)));
                    k = cellBytes;
                }
#else
                for (int x = 0; x < kCell; ++x) {
                    sum += cellSums[x];
                }
#endif
                for (; k < cellBytes; ++k) {
                    high = std::max(high, cellHighest[k]);
                }
                c[cx] = high >= kClipLevel ? -1.0f : float(sum) / (kCell * kCell);
            }
        }
    });
}

bool CGkPrePcs::cellsChanged(double pixelNoise) const
{
    // The reference brought to the frame's brightness by the gain and offset that fit the cells
    // best (least squares over the cells neither picture clipped), then the cells counted whose
    // mean moved beyond the noise.
    double n = 0, sr = 0, sf = 0, srr = 0, srf = 0;
    for (int y = 0; y < m_cells.rows; ++y) {
        const float *r = m_referenceCells.ptr<float>(y);
        const float *f = m_cells.ptr<float>(y);
        for (int x = 0; x < m_cells.cols; ++x) {
            if (r[x] >= 0 && f[x] >= 0) {
                n += 1;
                sr += r[x];
                sf += f[x];
                srr += double(r[x]) * r[x];
                srf += double(r[x]) * f[x];
            }
        }
    }
    if (n < 1) {
        return false;
    }
    const double den = n * srr - sr * sr;
    const double gain = den > 0 ? (n * srf - sr * sf) / den : 1.0;
    const double offset = (sf - gain * sr) / n;
    const double limit
        = kCellSigmas * kCellNoiseMargin * std::max(pixelNoise, kMinPixelNoise) / kCell;
    int64_t moved = 0;
    for (int y = 0; y < m_cells.rows; ++y) {
        const float *r = m_referenceCells.ptr<float>(y);
        const float *f = m_cells.ptr<float>(y);
        for (int x = 0; x < m_cells.cols; ++x) {
            if (r[x] >= 0 && f[x] >= 0 && std::abs(f[x] - (gain * r[x] + offset)) > limit) {
                ++moved;
            }
        }
    }
    return moved >= std::max<int64_t>(kMinCells, int64_t(kCellFraction * double(m_cells.total())));
}

bool CGkPrePcs::sceneChanged(const cv::Mat &frame)
{
    const cv::Mat *gray = &frame;
    if (frame.channels() != 1) {
        m_gray.create(frame.size(), CV_8U);
        forBands(frame.rows, kMinBandRows, [&](int, int first, int end) {
            cv::Mat rows = m_gray.rowRange(first, end);
            cv::cvtColor(frame.rowRange(first, end), rows, cv::COLOR_RGB2GRAY);
        });
        gray = &m_gray;
    }
    if (m_reference.empty()) {
        copyRows(*gray, m_reference);
        cellMeans(m_reference, frame, m_referenceCells);
        return true;
    }
    if (gray->size() != m_reference.size() || gray->type() != m_reference.type()) {
        CV_Error(cv::Error::StsUnmatchedSizes, "the frame differs in size from the last one");
    }

    difference(*gray);
    // Count, sum and largest value of the difference in one pass; the histogram for the noise
    // from every eighth row, which is plenty for a median. Whole numbers per band, added up.
    const int statBands = forBands(m_diff.rows, kMinBandRows, [&](int band, int first, int end) {
        BandRows &b = m_bands[size_t(band)];
        int64_t n = 0;
        uint64_t s = 0;
        int largest = 0;
        int(&partial)[4][256] = b.histogram;
        std::fill(&partial[0][0], &partial[0][0] + 4 * 256, 0);
        int64_t sampled = 0;
        for (int y = first; y < end; ++y) {
            const uchar *d = m_diff.ptr<uchar>(y);
            uint32_t rowSum = 0, rowCount = 0;
            uchar rowMax = 0;
            int x = 0;
#if CV_SIMD128
            // 16-bit lanes hold 64 steps of two sums of bytes or of flags.
            const cv::v_uint8x16 zero = cv::v_setzero_u8(), one = cv::v_setall_u8(1);
            cv::v_uint8x16 maxima = zero;
            while (x + 16 <= m_diff.cols) {
                cv::v_uint16x8 sums = cv::v_setzero_u16(), counts = cv::v_setzero_u16();
                for (int k = 0; k < 64 && x + 16 <= m_diff.cols; ++k, x += 16) {
                    const cv::v_uint8x16 v = cv::v_load(d + x);
                    maxima = cv::v_max(maxima, v);
                    cv::v_uint16x8 lo, hi;
                    cv::v_expand(v, lo, hi);
                    sums += lo + hi;
                    cv::v_expand(~(v == zero) & one, lo, hi);
                    counts += lo + hi;
                }
                rowSum += cv::v_reduce_sum(sums);
                rowCount += cv::v_reduce_sum(counts);
            }
            rowMax = cv::v_reduce_max(maxima);
#endif
            for (; x < m_diff.cols; ++x) {
                rowSum += d[x];
                rowCount += d[x] != 0;
                rowMax = std::max(rowMax, d[x]);
            }
            s += rowSum;
            n += rowCount;
            largest = std::max(largest, int(rowMax));
            if (y % 8 == 0) {
                // Four histograms in turn, so that runs of one value do not wait on each other's
                // increments.
                for (x = 0; x + 4 <= m_diff.cols; x += 4) {
                    ++partial[0][d[x]];
                    ++partial[1][d[x + 1]];
                    ++partial[2][d[x + 2]];
                    ++partial[3][d[x + 3]];
                }
                for (; x < m_diff.cols; ++x) {
                    ++partial[0][d[x]];
                }
                sampled += m_diff.cols;
                if (m_masked) {
                    // Clipped pixels, whose difference was cleared to 0, say nothing about the
                    // noise.
                    const uchar *r = m_reference.ptr<uchar>(y);
                    const uchar *g = gray->ptr<uchar>(y);
                    int clipped = 0;
                    for (x = 0; x < m_diff.cols; ++x) {
                        clipped += (r[x] >= kClipLevel || g[x] >= kClipLevel) ? 1 : 0;
                    }
                    partial[0][0] -= clipped;
                    sampled -= clipped;
                }
            }
        }
        b.count = n;
        b.sum = s;
        b.largest = largest;
        b.sampled = sampled;
    });
    int64_t n = 0, sampled = 0;
    uint64_t s = 0;
    int largest = 0;
    int histogram[256] = {};
    for (int i = 0; i < statBands; ++i) {
        const BandRows &b = m_bands[size_t(i)];
        n += b.count;
        s += b.sum;
        sampled += b.sampled;
        largest = std::max(largest, b.largest);
        for (int v = 0; v < 256; ++v) {
            histogram[v]
                += b.histogram[0][v] + b.histogram[1][v] + b.histogram[2][v] + b.histogram[3][v];
        }
    }
    if (n == 0) {
        return false;
    }
    const double mean = double(s) / double(n);
    const double noise = noiseOfDifference(histogram, sampled);
    // The largest difference sets the threshold, so a few strong edges that change hide the
    // weaker, wider change of a focus step (most of a deep scene is out of focus at either
    // position). Never above three times the noise of the difference: noise stays below that,
    // and every frame that counted as a change before still does.
    const double t = std::min((largest - mean) * 0.25 + mean + 1.0, 3.0 * noise + 1.0);
    // Differences not above t count as 0; for whole values that is "above floor(t)".
    const int above = int(std::floor(t));

    const int bw = m_diff.cols / 8, bh = m_diff.rows / 8;
    const double area = double((int64_t(m_diff.rows) * m_diff.cols) / 64);
    int score = 0;
#if CV_SIMD128
    // above is at least 1; from 255 on no byte is above it.
    const cv::v_uint8x16 threshold = cv::v_setall_u8(uchar(std::min(above, 255)));
#endif
    if (bw > 0 && bh > 0) {
        // A band per row of blocks; each adds whole numbers.
        int rowScores[8] = {};
        forBands(8, 1, [&](int, int firstBy, int endBy) {
            for (int by = firstBy; by < endBy; ++by) {
                uint64_t blocks[8] = {};
                for (int y = by * bh; y < (by + 1) * bh; ++y) {
                    const uchar *d = m_diff.ptr<uchar>(y);
                    for (int bx = 0; bx < 8; ++bx) {
                        uint32_t sum = 0;
                        int x = bx * bw;
                        const int end = (bx + 1) * bw;
#if CV_SIMD128
                        while (x + 16 <= end) {
                            cv::v_uint16x8 sums = cv::v_setzero_u16();
                            for (int k = 0; k < 64 && x + 16 <= end; ++k, x += 16) {
                                const cv::v_uint8x16 v = cv::v_load(d + x);
                                cv::v_uint16x8 lo, hi;
                                cv::v_expand(v & (v > threshold), lo, hi);
                                sums += lo + hi;
                            }
                            sum += cv::v_reduce_sum(sums);
                        }
#endif
                        for (; x < end; ++x) {
                            sum += d[x] > above ? d[x] : 0;
                        }
                        blocks[bx] += sum;
                    }
                }
                for (int bx = 0; bx < 8; ++bx) {
                    rowScores[by] += int(double(blocks[bx]) / area);
                }
            }
        });
        for (const int rowScore : rowScores) {
            score += rowScore;
        }
    }
    // The noise of a frame, from the last comparison that saw no change (a difference of two
    // frames has twice a frame's variance); until there is one, from this comparison.
    const double frameNoise = m_frameNoise > 0 ? m_frameNoise : noise / std::sqrt(2.0);
    bool changed = score >= 3;
    if (!changed) {
        cellMeans(*gray, frame, m_cells);
        changed = cellsChanged(std::sqrt(2.0) * frameNoise);
    }
    if (!changed) {
        m_frameNoise = noise / std::sqrt(2.0);
        return false;
    }
    copyRows(*gray, m_reference);
    if (score >= 3) {
        cellMeans(m_reference, frame, m_referenceCells);
    } else {
        std::swap(m_referenceCells, m_cells); // the frame's, made above
    }
    return true;
}
