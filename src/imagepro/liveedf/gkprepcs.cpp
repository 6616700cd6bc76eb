// Settle detection and averaging of the steady frames.
#include "gkprepcs.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>

namespace {

// Pixels this bright may be clipped in one of the two pictures and would bias the gain.
constexpr int kClipLevel = 250;

} // namespace

bool CGkPrePcs::checkAndStack(cv::Mat &frame)
{
    if (!m_armed) {
        m_armed = true;
        return true;
    }
    if (sceneChanged(frame)) {
        m_moving = true;
        frame.copyTo(m_average);
        m_steady = 0;
        return false;
    }
    if (!m_moving) {
        return false;
    }
    cv::addWeighted(m_average, 0.5, frame, 0.5, 0.0, m_average);
    const int32_t n = m_steady;
    m_steady = n + 1;
    if (n < 5) {
        return false;
    }
    m_average.copyTo(frame);
    m_steady = 0;
    m_moving = false;
    // The settled picture becomes the reference. Left at the frame of the change (often early in
    // a focus move), it would make the next steady frame count as a change of its own, and a
    // second average of the same step, mixed with the next move, would follow.
    (frame.channels() == 1 ? frame : m_gray).copyTo(m_reference);
    return true;
}

void CGkPrePcs::difference(const cv::Mat &gray)
{
    // The global gain between the two pictures, from the pixels that neither has clipped.
    uint64_t sumReference = 0, sumGray = 0;
    for (int y = 0; y < gray.rows; ++y) {
        const uchar *r = m_reference.ptr<uchar>(y);
        const uchar *g = gray.ptr<uchar>(y);
        uint32_t sr = 0, sg = 0;
        for (int x = 0; x < gray.cols; ++x) {
            const bool unclipped = r[x] < kClipLevel && g[x] < kClipLevel;
            sr += unclipped ? r[x] : 0;
            sg += unclipped ? g[x] : 0;
        }
        sumReference += sr;
        sumGray += sg;
    }
    bool identity = true;
    uchar table[256];
    const double gain
        = (sumReference == 0 || sumGray == 0) ? 1.0 : double(sumGray) / double(sumReference);
    for (int i = 0; i < 256; ++i) {
        table[i] = cv::saturate_cast<uchar>(i * gain);
        identity = identity && table[i] == i;
    }
    if (identity) {
        cv::absdiff(m_reference, gray, m_diff);
        return;
    }
    // The reference brought to the frame's brightness. Where either picture is clipped the gain
    // cannot be undone, and those pixels say nothing about focus.
    m_diff.create(gray.size(), CV_8U);
    for (int y = 0; y < gray.rows; ++y) {
        const uchar *r = m_reference.ptr<uchar>(y);
        const uchar *g = gray.ptr<uchar>(y);
        uchar *d = m_diff.ptr<uchar>(y);
        for (int x = 0; x < gray.cols; ++x) {
            const int v = std::abs(int(table[r[x]]) - int(g[x]));
            d[x] = (r[x] >= kClipLevel || g[x] >= kClipLevel) ? 0 : uchar(v);
        }
    }
}

double CGkPrePcs::noiseOfDifference() const
{
    // The median of |difference|, from its histogram read as a distribution of the values before
    // rounding (value v stands for v - 0.5 … v + 0.5), over 0.6745: the standard deviation of a
    // normal difference. A change in less than half of the picture does not move it.
    int histogram[256] = {};
    for (int y = 0; y < m_diff.rows; ++y) {
        const uchar *d = m_diff.ptr<uchar>(y);
        for (int x = 0; x < m_diff.cols; ++x) {
            ++histogram[d[x]];
        }
    }
    const double half = 0.5 * double(m_diff.total());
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

bool CGkPrePcs::sceneChanged(const cv::Mat &frame)
{
    const cv::Mat *gray = &frame;
    if (frame.channels() != 1) {
        cv::cvtColor(frame, m_gray, cv::COLOR_RGB2GRAY);
        gray = &m_gray;
    }
    if (m_reference.empty()) {
        gray->copyTo(m_reference);
        return true;
    }
    if (gray->size() != m_reference.size() || gray->type() != m_reference.type()) {
        CV_Error(cv::Error::StsUnmatchedSizes, "the frame differs in size from the last one");
    }

    difference(*gray);
    const int n = cv::countNonZero(m_diff);
    if (n == 0) {
        return false;
    }
    const double s = cv::sum(m_diff)[0];
    double largest = 0;
    cv::minMaxIdx(m_diff, nullptr, &largest);
    const double mean = s / n;
    // The largest difference sets the threshold, so a few strong edges that change hide the
    // weaker, wider change of a focus step (most of a deep scene is out of focus at either
    // position). Never above three times the noise of the difference: noise stays below that,
    // and every frame that counted as a change before still does.
    const double t
        = std::min((largest - mean) * 0.25 + mean + 1.0, 3.0 * noiseOfDifference() + 1.0);
    cv::threshold(m_diff, m_diff, t, 1.0, cv::THRESH_TOZERO);

    const int bw = m_diff.cols / 8, bh = m_diff.rows / 8;
    const double area = double((int64_t(m_diff.rows) * m_diff.cols) / 64);
    int score = 0;
    if (bw > 0 && bh > 0) {
        for (int by = 0; by < 8; ++by) {
            for (int bx = 0; bx < 8; ++bx) {
                score += int(cv::sum(m_diff(cv::Rect(bx * bw, by * bh, bw, bh)))[0] / area);
            }
        }
    }
    if (score < 3) {
        return false;
    }
    gray->copyTo(m_reference);
    return true;
}
