#include "gkmultiband.h"

#include "gkworkers.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// 1/255 as the single-precision value the top level has always been scaled with.
constexpr double kInv255 = 0.003921568859368563;
// Rows of a band of the levels' mix: each pixel is mixed on its own, so any split gives the same.
constexpr int kMixBandRows = 64;

} // namespace

void blockMinMax(const cv::Mat &image, int block, cv::Mat &lo, cv::Mat &hi)
{
    CV_Assert(image.type() == CV_8UC1 && block > 0);
    const int cols = image.cols;
    const int rows = image.rows;
    const int blockCols = (cols + block - 1) / block;
    const int blockRows = (rows + block - 1) / block;
    lo.create(blockRows, blockCols, CV_8UC1);
    hi.create(blockRows, blockCols, CV_8UC1);
    // Per block row, the least and most of each column first, then per block across them.
    std::vector<uchar> columnLo(static_cast<size_t>(cols));
    std::vector<uchar> columnHi(static_cast<size_t>(cols));
    for (int by = 0; by < blockRows; ++by) {
        std::fill(columnLo.begin(), columnLo.end(), uchar(255));
        std::fill(columnHi.begin(), columnHi.end(), uchar(0));
        uchar *cl = columnLo.data();
        uchar *ch = columnHi.data();
        const int yEnd = std::min(rows, (by + 1) * block);
        for (int y = by * block; y < yEnd; ++y) {
            const uchar *m = image.ptr<uchar>(y);
            int x = 0;
#if CV_SIMD128
            for (; x + 16 <= cols; x += 16) {
                const cv::v_uint8x16 v = cv::v_load(m + x);
                cv::v_store(cl + x, cv::v_min(cv::v_load(cl + x), v));
                cv::v_store(ch + x, cv::v_max(cv::v_load(ch + x), v));
            }
#endif
            for (; x < cols; ++x) {
                cl[x] = std::min(cl[x], m[x]);
                ch[x] = std::max(ch[x], m[x]);
            }
        }
        uchar *l = lo.ptr<uchar>(by);
        uchar *h = hi.ptr<uchar>(by);
        for (int bx = 0; bx < blockCols; ++bx) {
            const int x0 = bx * block;
            const int x1 = std::min(cols, x0 + block);
            l[bx] = *std::min_element(cl + x0, cl + x1);
            h[bx] = *std::max_element(ch + x0, ch + x1);
        }
    }
}

CGkMultiBandBlend::CGkMultiBandBlend(const cv::Mat &left,
                                     const cv::Mat &right,
                                     const cv::Mat &mask,
                                     int levels)
    : m_left(left)
    , m_right(right)
    , m_blendMask(mask)
    , m_levels(levels)
{ }

CGkMultiBandBlend::~CGkMultiBandBlend() = default;

void CGkMultiBandBlend::reset(const cv::Mat &left,
                              const cv::Mat &right,
                              const cv::Mat &mask,
                              int levels)
{
    m_left = left;
    m_right = right;
    m_blendMask = mask;
    m_levels = levels;
}

cv::Mat CGkMultiBandBlend::blend()
{
    CV_Assert(m_left.size() == m_right.size());
    CV_Assert(m_left.size() == m_blendMask.size());
    CV_Assert(m_left.type() == CV_8UC3 && m_right.type() == CV_8UC3);
    CV_Assert(m_blendMask.type() == CV_8UC1);
    buildLaplacianPyrs();
    buildGaussianPyr();
    blendLapPyrs();
    return reconstructImgFromLapPyr();
}

void CGkMultiBandBlend::buildPyr()
{
    buildLaplacianPyrs();
    buildGaussianPyr();
}

void CGkMultiBandBlend::buildLaplacianPyrs()
{
    CGkWorkers::run(m_workers, 2, [this](int side) {
        if (side == 0) {
            buildLaplacianPyr(m_left, m_leftLapPyr, m_leftTop, m_downs, m_ups);
        } else {
            buildLaplacianPyr(m_right, m_rightLapPyr, m_rightTop, m_rightDowns, m_rightUps);
        }
    });
}

void CGkMultiBandBlend::buildLaplacianPyr(const cv::Mat &image,
                                          std::vector<cv::Mat> &pyramid,
                                          cv::Mat &top,
                                          std::vector<cv::Mat> &downs,
                                          std::vector<cv::Mat> &ups)
{
    // Resized, not cleared, so that the levels keep their buffers.
    const size_t levels = size_t(std::max(m_levels, 0));
    pyramid.resize(levels);
    downs.resize(levels);
    ups.resize(levels);
    const cv::Mat *current = &image;
    for (size_t l = 0; l < levels; ++l) {
        cv::pyrDown(*current, downs[l]);
        cv::pyrUp(downs[l], ups[l], current->size());
        cv::subtract(*current, ups[l], pyramid[l], cv::noArray(), CV_16S);
        current = &downs[l];
    }
    current->convertTo(top, CV_16S);
}

void CGkMultiBandBlend::buildGaussianPyr()
{
    CV_Assert(m_leftLapPyr.size() > 0);
    m_maskPyr.clear();
    m_maskPyr.push_back(m_blendMask);
    for (int i = 1; i <= m_levels; ++i) {
        const cv::Size size = i < m_levels ? m_leftLapPyr[i].size() : m_leftTop.size();
        cv::Mat down;
        cv::pyrDown(m_maskPyr.back(), down, size);
        m_maskPyr.push_back(down);
    }
}

void CGkMultiBandBlend::mixTopLevels()
{
    cv::cvtColor(m_maskPyr.back(), m_weight, cv::COLOR_GRAY2BGR);
    m_weight.convertTo(m_weight, CV_32F, kInv255);
    m_leftTop.convertTo(m_leftTopF, CV_32F, kInv255);
    m_rightTop.convertTo(m_rightTopF, CV_32F, kInv255);
    cv::Mat mixed = m_leftTopF.mul(m_weight) + m_rightTopF.mul(cv::Scalar::all(1.0) - m_weight);
    mixed.convertTo(m_blendTop, CV_16SC3, 255.0);
}

void CGkMultiBandBlend::blendLapPyrs()
{
    mixTopLevels();
    // Each left level becomes the blended level in place: it is not needed afterwards, and the
    // mix of a pixel reads only that pixel.
    m_blendLapPyr.resize(size_t(m_levels));
    for (int b = 0; b < m_levels; ++b) {
        cv::Mat &out = m_leftLapPyr[b];
        const cv::Mat &right = m_rightLapPyr[b];
        const cv::Mat &mask = m_maskPyr[b];
        CV_Assert(out.size() == mask.size() && right.size() == mask.size());
        CGkWorkers::forRowBands(m_workers, out.rows, kMixBandRows, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const uchar *a = mask.ptr<uchar>(y);
                const short *r = right.ptr<short>(y);
                short *o = out.ptr<short>(y);
                for (int x = 0; x < out.cols; ++x) {
                    const int w = a[x];
                    if (w == 255) {
                        continue;
                    }
                    short *po = o + 3 * x;
                    const short *pr = r + 3 * x;
                    if (w == 0) {
                        po[0] = pr[0];
                        po[1] = pr[1];
                        po[2] = pr[2];
                        continue;
                    }
                    // |value| <= 255 * 32767, well inside an int; the division truncates toward
                    // zero.
                    const int wc = 255 - w;
                    po[0] = static_cast<short>((w * po[0] + wc * pr[0]) / 255);
                    po[1] = static_cast<short>((w * po[1] + wc * pr[1]) / 255);
                    po[2] = static_cast<short>((w * po[2] + wc * pr[2]) / 255);
                }
            }
        });
        m_blendLapPyr[b] = out;
    }
}

cv::Mat CGkMultiBandBlend::reconstructImgFromLapPyr()
{
    // Level by level the sum goes into the blended level itself, which is not needed afterwards.
    const cv::Mat *result = &m_blendTop;
    for (int k = m_levels - 1; k >= 0; --k) {
        cv::pyrUp(*result, m_ups[k], m_blendLapPyr[k].size());
        cv::add(m_ups[k], m_blendLapPyr[k], m_blendLapPyr[k]);
        result = &m_blendLapPyr[k];
    }
    return *result;
}

void CGkMultiBandBlend::blendTo(cv::Mat &out)
{
    CV_Assert(m_levels >= 1);
    CV_Assert(m_left.size() == m_right.size() && m_left.size() == m_blendMask.size());
    CV_Assert(m_left.type() == CV_8UC3 && m_right.type() == CV_8UC3);
    CV_Assert(m_blendMask.type() == CV_8UC1);
    const cv::Mat left = m_left;
    const cv::Mat right = m_right;
    const cv::Mat mask = m_blendMask;
    const int cols = mask.cols;
    const int rows = mask.rows;
    out.create(mask.size(), CV_8UC3);

    // A result pixel depends on the inputs and the mask within 4 * 2^levels - 4 pixels of it: the
    // Gaussian levels reach 2^(l+1) - 2, each Laplacian level 6 * 2^l - 2, each upsampling
    // 2^(l+1) more. A rectangle whose corner lies on the coarsest grid and which reaches that far
    // beyond the pixels it keeps (or ends where the image does) sees the same pyramid values
    // there as the whole image, borders included.
    const int unit = 1 << m_levels;
    const int reach = 4 * unit;
    const int block = std::max(unit, 32);
    const int reachBlocks = (reach + block - 1) / block;
    const int blockCols = (cols + block - 1) / block;
    const int blockRows = (rows + block - 1) / block;

    blockMinMax(mask, block, m_blockMin, m_blockMax);
    const cv::Mat around = cv::getStructuringElement(
        cv::MORPH_RECT, cv::Size(2 * reachBlocks + 1, 2 * reachBlocks + 1));
    cv::erode(m_blockMin, m_blockMin, around);
    cv::dilate(m_blockMax, m_blockMax, around);

    // Blocks whose surroundings are wholly one side take that side's pixels; the rest are spans
    // of blocks per block row.
    std::vector<int> firstMixed(size_t(blockRows), -1);
    std::vector<int> lastMixed(size_t(blockRows), -1);
    for (int by = 0; by < blockRows; ++by) {
        const uchar *lo = m_blockMin.ptr<uchar>(by);
        const uchar *hi = m_blockMax.ptr<uchar>(by);
        // 1 for the left side, 2 for the right, 0 for mixed; runs of one side copied at once.
        const auto sideOf = [&](int bx) { return lo[bx] == 255 ? 1 : hi[bx] == 0 ? 2 : 0; };
        for (int bx = 0; bx < blockCols;) {
            const int side = sideOf(bx);
            int end = bx + 1;
            while (end < blockCols && sideOf(end) == side) {
                ++end;
            }
            if (side == 0) {
                if (firstMixed[size_t(by)] < 0) {
                    firstMixed[size_t(by)] = bx;
                }
                lastMixed[size_t(by)] = end - 1;
            } else {
                const cv::Rect r(bx * block, by * block, std::min(end * block, cols) - bx * block,
                                 std::min(block, rows - by * block));
                cv::Mat target = out(r);
                (side == 1 ? left : right)(r).copyTo(target);
            }
            bx = end;
        }
    }

    // The rectangle that keeps block columns b0..b1 of block rows r0..r1, and the one its
    // pyramids run on.
    const auto kept = [&](int b0, int b1, int r0, int r1) {
        const int x0 = b0 * block;
        const int y0 = r0 * block;
        return cv::Rect(x0, y0, std::min(cols, (b1 + 1) * block) - x0,
                        std::min(rows, (r1 + 1) * block) - y0);
    };
    const auto grown = [&](const cv::Rect &r) {
        const int x0 = std::max(0, r.x - reach);
        const int y0 = std::max(0, r.y - reach);
        return cv::Rect(x0, y0, std::min(cols, r.x + r.width + reach) - x0,
                        std::min(rows, r.y + r.height + reach) - y0);
    };
    // Block rows split into runs, each with one rectangle over its mixed spans, at the least
    // pyramid area in all: an L-shaped seam becomes a wide and a narrow rectangle.
    struct Run
    {
        int start = 0;
        double cost = 0;
    };
    std::vector<Run> best(size_t(blockRows) + 1);
    for (int end = 0; end < blockRows; ++end) {
        Run choice { end, best[size_t(end)].cost };
        if (firstMixed[size_t(end)] >= 0) {
            choice.cost = -1;
            int b0 = blockCols;
            int b1 = -1;
            for (int start = end; start >= 0; --start) {
                if (firstMixed[size_t(start)] >= 0) {
                    b0 = std::min(b0, firstMixed[size_t(start)]);
                    b1 = std::max(b1, lastMixed[size_t(start)]);
                }
                const double cost
                    = best[size_t(start)].cost + grown(kept(b0, b1, start, end)).area();
                if (choice.cost < 0 || cost < choice.cost) {
                    choice = Run { start, cost };
                }
            }
        }
        best[size_t(end) + 1] = choice;
    }
    for (int end = blockRows - 1; end >= 0;) {
        const int start = best[size_t(end) + 1].start;
        if (firstMixed[size_t(end)] < 0) {
            --end;
            continue;
        }
        int b0 = blockCols;
        int b1 = -1;
        for (int by = start; by <= end; ++by) {
            if (firstMixed[size_t(by)] >= 0) {
                b0 = std::min(b0, firstMixed[size_t(by)]);
                b1 = std::max(b1, lastMixed[size_t(by)]);
            }
        }
        const cv::Rect keep = kept(b0, b1, start, end);
        const cv::Rect run = grown(keep);
        m_left = left(run);
        m_right = right(run);
        m_blendMask = mask(run);
        cv::Mat target = out(keep);
        blend()(keep - run.tl()).convertTo(target, CV_8UC3);
        end = start - 1;
    }
    m_left = left;
    m_right = right;
    m_blendMask = mask;
}
