// Brightness balance, the shift-and-scale search and resampling of a settled picture.
#include "gkprocess.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int kMinAlignSize = 100; // smaller pictures are fused where they stand
constexpr int kMaxPasses = 64; // per pyramid level; a search on a flat cost surface stops here
constexpr int64_t kFineGainDivisor = 100; // a fine scale step must lower the cost by 1 %
constexpr double kFullSizeSigma = 1.5; // of the smoothing before the search at full size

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
    CV_Assert(frame.type() == CV_8UC1 && reference.type() == CV_8UC1
              && frame.size() == reference.size());
    const int rows = frame.rows, cols = frame.cols;
    const int cs = cols < 300 ? 2 : cols / 100;
    const int rs = rows < 300 ? 2 : rows / 100;
    if (rows - rs <= 0) {
        return 0;
    }
    const int nx = sampleCount(cols, cs);
    m_columns.resize(size_t(nx));
    for (int i = 0; i < nx; ++i) {
        m_columns[size_t(i)] = sourceCoordinate(i * cs, dx, cols, scale);
    }
    int64_t cost = 0, total = 0, inside = 0;
    for (int o = 0; o < rows - rs; o += rs) {
        total += nx;
        const int t = sourceCoordinate(o, dy, rows, scale);
        if (t < 0 || t >= rows || cols <= cs) {
            continue;
        }
        const uchar *rr = reference.ptr<uchar>(o);
        const uchar *fr = frame.ptr<uchar>(t);
        for (int i = 0; i < nx; ++i) {
            const int u = m_columns[size_t(i)];
            if (u >= 0 && u < cols) {
                const int d = int(rr[i * cs]) - int(fr[u]);
                cost += d * d;
                ++inside;
            }
        }
    }
    // Unnormalised, a candidate that maps samples outside looks cheaper than one that keeps
    // them all, and the search walks away from pairs that differ only in focus.
    if (inside == 0 || inside * 2 < total) {
        return std::numeric_limits<int64_t>::max();
    }
    return cost * total / inside;
}

void CGkProcess::setMovePara(
    const cv::Mat &frame, const cv::Mat &reference, int &dx, int &dy, float &scale)
{
    // The levels are kept from call to call, so that a run makes them once.
    if (m_framePyramid.empty()) {
        m_framePyramid.resize(1);
        m_referencePyramid.resize(1);
    }
    cv::cvtColor(frame, m_framePyramid[0], cv::COLOR_RGB2GRAY);
    cv::cvtColor(reference, m_referencePyramid[0], cv::COLOR_RGB2GRAY);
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
        cv::pyrDown(
            m_framePyramid[levels - 1], m_framePyramid[levels], down, cv::BORDER_REFLECT_101);
        cv::pyrDown(m_referencePyramid[levels - 1],
                    m_referencePyramid[levels],
                    down,
                    cv::BORDER_REFLECT_101);
        ++levels;
    }

    static constexpr int kNeighbours[8][2]
        = { { -1, -1 }, { -1, 0 }, { -1, 1 }, { 0, -1 }, { 0, 1 }, { 1, -1 }, { 1, 0 }, { 1, 1 } };
    // At full size a sparse grid of single pixels is a noisy estimate where the two pictures
    // differ in focus: between a sharp and a blurred picture it prefers a neighbouring shift as
    // often as not. Both are smoothed for that level; the coarser levels are smooth already.
    cv::GaussianBlur(m_framePyramid[0], m_frameSmooth, cv::Size(7, 7), kFullSizeSigma);
    cv::GaussianBlur(m_referencePyramid[0], m_referenceSmooth, cv::Size(7, 7), kFullSizeSigma);
    for (int level = int(levels) - 1; level >= 0; --level) {
        const cv::Mat &f = level == 0 ? m_frameSmooth : m_framePyramid[size_t(level)];
        const cv::Mat &r = level == 0 ? m_referenceSmooth : m_referencePyramid[size_t(level)];
        for (int pass = 0; pass < kMaxPasses; ++pass) {
            bool improved = false;
            int64_t best = calcL1Norm(f, r, dx, dy, scale);
            const float step = std::max(1.0f / float(f.cols), 0.01f);

            float bestScale = scale;
            const float upper = std::min(1.1f, scale + 0.1f);
            // (The scans start one step out: the cost at the scale itself is the best so far.)
            for (float s = scale + step; s < upper; s += step) {
                const int64_t c = calcL1Norm(f, r, dx, dy, s);
                if (c < best) {
                    best = c;
                    bestScale = s;
                    improved = true;
                }
            }
            scale = bestScale;
            const float lower = std::max(0.9f, scale - 0.1f);
            for (float s = scale - step; s > lower; s -= step) {
                const int64_t c = calcL1Norm(f, r, dx, dy, s);
                if (c < best) {
                    best = c;
                    bestScale = s;
                    improved = true;
                }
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
                for (float s = scale - step + fine; s < scale + step - 0.5f * fine; s += fine) {
                    if (s <= 0.9f || s >= 1.1f) {
                        continue;
                    }
                    const int64_t c = calcL1Norm(f, r, dx, dy, s);
                    if (c < bestFine) {
                        bestFine = c;
                        fineScale = s;
                    }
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
            for (const auto &n : kNeighbours) {
                for (int k = 0; k < scales; ++k) {
                    const int64_t c = calcL1Norm(f, r, dx + n[0], dy + n[1], tried[k]);
                    if (c < best) {
                        best = c;
                        bx = dx + n[0];
                        by = dy + n[1];
                        bs = tried[k];
                        improved = true;
                    }
                }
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

void CGkProcess::resample(cv::Mat &frame, int dx, int dy, float scale)
{
    if (dx == 0 && dy == 0 && scale == 1.0f) {
        return; // every pixel would take itself
    }
    frame.copyTo(m_source);
    const int rows = frame.rows, cols = frame.cols;
    m_columns.resize(size_t(cols));
    for (int k = 0; k < cols; ++k) {
        m_columns[size_t(k)] = sourceCoordinate(k, dx, cols, scale);
    }
    // With scale 1 a row is one shifted run: columns max(0, dx) … min(cols, cols + dx).
    const int runStart = std::clamp(dx, 0, cols), runEnd = std::clamp(cols + dx, 0, cols);
    for (int j = 0; j < rows; ++j) {
        const int t = sourceCoordinate(j, dy, rows, scale);
        if (t < 0 || t >= rows) {
            continue; // the row keeps its own values
        }
        const uchar *src = m_source.ptr<uchar>(t);
        uchar *dst = frame.ptr<uchar>(j);
        if (scale == 1.0f) {
            if (runEnd > runStart) {
                std::memcpy(
                    dst + 3 * runStart, src + 3 * (runStart - dx), size_t(runEnd - runStart) * 3);
            }
            continue;
        }
        for (int k = 0; k < cols; ++k) {
            const int u = m_columns[size_t(k)];
            if (u >= 0 && u < cols) {
                dst[3 * k] = src[3 * u];
                dst[3 * k + 1] = src[3 * u + 1];
                dst[3 * k + 2] = src[3 * u + 2];
            }
        }
    }
}

bool CGkProcess::alignAndBalance(cv::Mat &frame, cv::Mat &reference)
{
    if (reference.empty()) {
        return false;
    }
    balanceTables(frame, reference, m_frameTable, m_referenceTable);
    if (!isIdentityTable(m_frameTable)) {
        cv::LUT(frame, m_frameTable, frame);
    }
    if (!isIdentityTable(m_referenceTable)) {
        cv::LUT(reference, m_referenceTable, reference);
    }
    int dx = 0, dy = 0;
    float scale = 1.0f;
    if (frame.rows >= kMinAlignSize && frame.cols >= kMinAlignSize) {
        setMovePara(frame, reference, dx, dy, scale);
    }
    resample(frame, dx, dy, scale);
    return true;
}

void CGkProcess::initProcessor(const cv::Mat &picture)
{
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
