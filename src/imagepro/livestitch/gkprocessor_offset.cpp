// Where the current frame lies in the reference: a coarse shift at a tenth of the size by phase
// correlation and direct scoring of its cyclic candidates, then a fine offset at full size from
// matched corners (verified by correlation), or by template matching with a sub-pixel peak.
#include "gkprocessor.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace {

constexpr float kNoResult = 4294967296.0f;
// The smallest normal float: the sums of the threshold iteration and the consensus check start
// there, so that an empty side divides without a zero.
constexpr float kTiny = FLT_MIN;
constexpr int kMaxThresholdRounds = 64;
// A second template peak this near the first makes the match ambiguous.
constexpr double kAmbiguousMargin = 0.1;

float length(const cv::Point2f &v)
{
    return static_cast<float>(std::sqrt(double(v.x * v.x + v.y * v.y)));
}

} // namespace

cv::Point2f CGkProcessor::noResult()
{
    return cv::Point2f(kNoResult, kNoResult);
}

bool CGkProcessor::isResult(const cv::Point2f &p)
{
    return p.x != kNoResult;
}

const cv::Mat &CGkProcessor::smallOf(const cv::Mat &reference)
{
    // The engine's own reference is made small once: its pixels never change in place (a new
    // reference is a new image, and setReferenceGray drops the small one). Any other image is
    // made small afresh.
    const bool own = reference.data == m_refGray.data && reference.size() == m_refGray.size()
        && reference.step[0] == m_refGray.step[0];
    if (own && !m_smallRef.empty()) {
        return m_smallRef;
    }
    cv::Mat &small = own ? m_smallRef : m_smallOther;
    cv::resize(reference,
               small,
               cv::Size(reference.cols / m_scale, reference.rows / m_scale),
               0,
               0,
               cv::INTER_LINEAR);
    return small;
}

cv::Point
CGkProcessor::referencePatchOrigin(double cx, double cy, cv::Point anchor, cv::Size frame) const
{
    const double lx = cx * m_scale + anchor.x;
    const double ly = cy * m_scale + anchor.y;
    const double ux
        = lx + m_searchSize.width > frame.width ? frame.width - 1 - m_winSize.width : lx;
    const double uy
        = ly + m_searchSize.height > frame.height ? frame.height - 1 - m_winSize.height : ly;
    // ux and uy are at most the frame size here, so their whole parts fit in an int.
    return cv::Point(ux > 0 ? static_cast<int>(std::trunc(ux)) : 0,
                     uy > 0 ? static_cast<int>(std::trunc(uy)) : 0);
}

double CGkProcessor::estimateOffset(
    const cv::Mat &current, const cv::Mat &reference, double &dx, double &dy, double &s2)
{
    CV_Assert(current.type() == CV_32FC1 && reference.type() == CV_32FC1);
    CV_Assert(current.size() == reference.size());
    const std::uint64_t frame = m_work.frame;
    m_work = Trace();
    m_work.frame = frame;

    const cv::Mat &smallReference = smallOf(reference);
    double cx = 0;
    double cy = 0;
    preRegister(current, smallReference, cx, cy);
    return refineOffset(current, reference, cx, cy, dx, dy, s2);
}

double CGkProcessor::refineOffset(const cv::Mat &current,
                                  const cv::Mat &reference,
                                  double cx,
                                  double cy,
                                  double &dx,
                                  double &dy,
                                  double &s2)
{
    CV_Assert(current.type() == CV_32FC1 && reference.type() == CV_32FC1);
    CV_Assert(current.size() == reference.size());
    const cv::Mat currentPatch = current(cv::Rect(m_anchor, m_searchSize));
    const double lx = cx * m_scale + m_anchor.x;
    const double ly = cy * m_scale + m_anchor.y;
    const cv::Point origin = referencePatchOrigin(cx, cy, m_anchor, reference.size());
    const cv::Mat referencePatch = reference(cv::Rect(origin, m_searchSize));

    cv::Point2f f = featureAlign(currentPatch, referencePatch);
    m_unique = true;
    if (lx < 0 || ly < 0 || lx > reference.cols || ly > reference.rows) {
        f = noResult();
    }

    double s = 0;
    if (isResult(f)) {
        m_work.path = Path::Feature;
        // f is the offset within the patch pair: measured from the patch origin actually used,
        // which the clamp above may have moved away from ten times the coarse shift.
        dx = (origin.x - m_anchor.x) + double(f.x);
        dy = (origin.y - m_anchor.y) + double(f.y);

        const int ww = m_searchSize.width + 2 * m_marginX;
        const int wh = m_searchSize.height + 2 * m_marginY;
        int x0 = 0;
        int y0 = 0;
        if (!truncToInt(m_anchor.x + dx - m_marginX, x0) || x0 < 0) {
            x0 = 0;
        }
        if (!truncToInt(m_anchor.y + dy - m_marginY, y0) || y0 < 0) {
            y0 = 0;
        }
        if (std::int64_t(x0) + ww > reference.cols) {
            x0 = reference.cols - ww - 1;
        }
        if (std::int64_t(y0) + wh > reference.rows) {
            y0 = reference.rows - wh - 1;
        }
        cv::Mat r;
        cv::matchTemplate(
            reference(cv::Rect(x0, y0, ww, wh)), currentPatch, r, cv::TM_CCOEFF_NORMED);
        double peak = 0;
        cv::minMaxLoc(r, nullptr, &peak);
        s = peak;
        s2 = cv::sum(r)[0] * 1.3 / m_tplSize.height / m_tplSize.width * 0.25;
    } else {
        m_work.path = Path::Template;
        std::pair<double, double> scores = templateMatch(current, reference, dx, dy, m_unique);
        if (scores.first < 0.5 && m_anchor2 != cv::Point(0, 0)) {
            m_anchor = m_anchor2;
            m_refStart = m_refStart2;
            scores = templateMatch(current, reference, dx, dy, m_unique);
        }
        s = scores.first;
        s2 = scores.second;
    }
    m_work.estimate = Estimate { s, s2, dx, dy, m_unique };
    publishTrace();
    return s;
}

void CGkProcessor::preRegister(const cv::Mat &current,
                               const cv::Mat &smallReference,
                               double &cx,
                               double &cy)
{
    m_anchor = m_refStart = m_anchor2 = m_refStart2 = cv::Point(0, 0);

    cv::Mat smallCurrent;
    cv::resize(current,
               smallCurrent,
               cv::Size(current.cols / m_scale, current.rows / m_scale),
               0,
               0,
               cv::INTER_LINEAR);
    CV_Assert(smallCurrent.size() == smallReference.size());

    const int w = cv::getOptimalDFTSize(smallCurrent.cols);
    const int h = cv::getOptimalDFTSize(smallCurrent.rows);
    cv::Mat paddedCurrent = smallCurrent;
    cv::Mat paddedReference = smallReference;
    if (w != smallCurrent.cols || h != smallCurrent.rows) {
        cv::copyMakeBorder(smallCurrent,
                           paddedCurrent,
                           0,
                           h - smallCurrent.rows,
                           0,
                           w - smallCurrent.cols,
                           cv::BORDER_REPLICATE);
        cv::copyMakeBorder(smallReference,
                           paddedReference,
                           0,
                           h - smallReference.rows,
                           0,
                           w - smallReference.cols,
                           cv::BORDER_REPLICATE);
    }
    const cv::Point2d p = cv::phaseCorrelate(paddedCurrent, paddedReference);
    // Nearest, ties to even; a peak that is not a number starts the search at no shift.
    const int m
        = std::isfinite(p.x) && std::abs(p.x) < w ? static_cast<int>(std::nearbyint(p.x)) : 0;
    const int o
        = std::isfinite(p.y) && std::abs(p.y) < h ? static_cast<int>(std::nearbyint(p.y)) : 0;

    // The peak is ambiguous by whole periods of the padded size: score the candidates directly.
    double best = 0;
    double second = 0;
    cv::Point2d bestPos(cx, cy);
    cv::Point2d secondPos = m_secondShift;
    const int stepX = std::max(w / 2, 1);
    const int stepY = std::max(h / 2, 1);
    for (int tx = -w; tx <= w; tx += stepX) {
        for (int ty = -h; ty <= h; ty += stepY) {
            const cv::Point at(m + tx, o + ty);
            const double q = matchEval(smallReference, smallCurrent, at.x, at.y);
            if (q > best) {
                second = best;
                secondPos = bestPos;
                best = q;
                bestPos = cv::Point2d(at);
            } else if (q > second) {
                second = q;
                secondPos = cv::Point2d(at);
            }
        }
    }
    cx = bestPos.x;
    cy = bestPos.y;
    m_secondShift = secondPos;

    // The most textured window: edge energy summed over an integral image.
    cv::Mat laplacian;
    cv::Laplacian(smallCurrent, laplacian, CV_32F, 1, 1, 0);
    laplacian = laplacian.mul(laplacian);
    cv::Mat integral;
    cv::integral(laplacian, integral, CV_64F);

    subProc(integral,
            current.cols,
            current.rows,
            static_cast<int>(cx),
            static_cast<int>(cy),
            m_anchor,
            m_refStart);
    if (best < 0.8) {
        subProc(integral,
                current.cols,
                current.rows,
                static_cast<int>(m_secondShift.x),
                static_cast<int>(m_secondShift.y),
                m_anchor2,
                m_refStart2);
    }
}

double CGkProcessor::matchEval(const cv::Mat &smallReference,
                               const cv::Mat &smallCurrent,
                               int x,
                               int y) const
{
    const cv::Mat &a0 = smallReference;
    const cv::Mat &b0 = smallCurrent;
    CV_Assert(a0.size() == b0.size());
    const int ow = b0.cols - std::abs(x);
    const int oh = b0.rows - std::abs(y);
    if (std::min(ow, oh) < std::max(a0.rows / m_scale, a0.cols / m_scale) || ow <= 0 || oh <= 0) {
        return 0;
    }
    const cv::Mat a = a0(cv::Rect(std::max(x, 0), std::max(y, 0), ow, oh));
    const cv::Mat b = b0(cv::Rect(std::max(-x, 0), std::max(-y, 0), ow, oh));
    // Correlated as signed values about their means: made 8-bit, everything below the mean would
    // become 0 and any two overlaps of the same kind of ground would score about alike.
    cv::Mat ac;
    cv::Mat bc;
    cv::subtract(a, cv::mean(a), ac, cv::noArray(), CV_64F);
    cv::subtract(b, cv::mean(b), bc, cv::noArray(), CV_64F);
    // A zero-variance overlap gives 0 / 0, which never beats a candidate.
    return ac.dot(bc) / std::sqrt(ac.dot(ac) * bc.dot(bc));
}

void CGkProcessor::subProc(const cv::Mat &integral,
                           const int &width,
                           const int &height,
                           const int &cx,
                           const int &cy,
                           cv::Point &anchor,
                           cv::Point &refStart)
{
    CV_Assert(integral.type() == CV_64FC1);
    const int k = m_scale;
    int ww = m_tplSize.width / k;
    int wh = m_tplSize.height / k;
    if (m_searchSize.width > m_tplSize.height) {
        ww = m_searchSize.width / k;
        wh = m_searchSize.height / k;
    }
    // The window, and the window moved by the coarse shift, stay inside the small image.
    const int xFrom = std::max(1, 1 - cx);
    const int xTo = integral.cols - ww - 2 - std::max(cx, 0);
    const int yFrom = std::max(1, 1 - cy);
    const int yTo = integral.rows - wh - 2 - std::max(cy, 0);
    int bx = 0;
    int by = 0;
    if (xFrom <= xTo && yFrom <= yTo && yTo + wh < integral.rows && xTo + ww < integral.cols) {
        double best = -1;
        for (int x = xFrom; x <= xTo; ++x) {
            for (int y = yFrom; y <= yTo; ++y) {
                const double *top = integral.ptr<double>(y);
                const double *bottom = integral.ptr<double>(y + wh);
                // Compared as doubles: a large window's energy does not fit in an int.
                const double energy
                    = std::abs(std::trunc(top[x] + bottom[x + ww] - top[x + ww] - bottom[x]));
                if (energy > best) {
                    best = energy;
                    bx = x;
                    by = y;
                }
            }
        }
    }
    anchor = cv::Point(std::min(std::max(bx * k, 5), width - ww * k - 6),
                       std::min(std::max(by * k, 5), height - wh * k - 6));
    refStart = cv::Point(
        std::min(std::max(anchor.x + cx * k - m_tplSize.width, 0), width - m_winSize.width - 1),
        std::min(std::max(anchor.y + cy * k - m_tplSize.height, 0), height - m_winSize.height - 1));
}

cv::Point2f CGkProcessor::featureAlign(const cv::Mat &currentPatch, const cv::Mat &referencePatch)
{
    m_work.goodMatches = 0;
    m_work.keptPairs = 0;
    m_work.samples = 0;
    m_work.pairFilter = false;
    const cv::Point2f none = noResult();
    if (currentPatch.empty() || referencePatch.empty()) {
        publishTrace();
        return none;
    }
    cv::Mat current8;
    cv::Mat reference8;
    currentPatch.convertTo(current8, CV_8U, 1, 0);
    referencePatch.convertTo(reference8, CV_8U, 1, 0);
    const int tc = calThreshold(current8);
    const int tr = calThreshold(reference8);

    std::vector<cv::KeyPoint> kc;
    std::vector<cv::KeyPoint> kr;
    cv::FAST(current8, kc, tc, true, cv::FastFeatureDetector::TYPE_9_16);
    cv::FAST(reference8, kr, tr, true, cv::FastFeatureDetector::TYPE_9_16);
    cv::Mat dc;
    cv::Mat dr;
    m_orb->compute(current8, kc, dc);
    m_orb->compute(reference8, kr, dr);
    if (kc.empty() || kr.empty() || dc.empty() || dr.empty()) {
        publishTrace();
        return none;
    }

    std::vector<std::vector<cv::DMatch>> knn;
    m_matcher->knnMatch(dc, dr, knn, 2);
    std::vector<cv::Point2f> pc;
    std::vector<cv::Point2f> pr;
    for (const std::vector<cv::DMatch> &list : knn) {
        if (list.size() < 2) {
            continue;
        }
        if (list[0].distance / list[1].distance <= 0.65f) {
            const int qi = list[0].queryIdx;
            const int ti = list[0].trainIdx;
            if (qi >= 0 && size_t(qi) < kc.size() && ti >= 0 && size_t(ti) < kr.size()) {
                pc.push_back(kc[size_t(qi)].pt);
                pr.push_back(kr[size_t(ti)].pt);
            }
        }
    }
    const int good = static_cast<int>(pc.size());
    m_work.goodMatches = good;
    if (knn.empty() || good <= m_minMatches) {
        publishTrace();
        return none;
    }
    const double rejected = 1.0 - double(good) / double(knn.size());

    if (good >= m_manyMatches) {
        m_work.keptPairs = good;
        m_work.samples = m_sampleAll;
        publishTrace();
        return chGoodPoint(pc, pr, pc, pr, m_sampleAll, rejected);
    }

    // A pair whose displacement disagrees with more than 3 of its next 7 is dropped.
    m_work.pairFilter = true;
    std::vector<cv::Point2f> keptC;
    std::vector<cv::Point2f> keptR;
    const int n = good;
    for (int i = 0; i < n; ++i) {
        int disagree = 0;
        for (int j = 1; j <= 7; ++j) {
            const int k = i + j < n ? i + j : j;
            if (k >= n) {
                continue;
            }
            const cv::Point2f a = pc[size_t(i)] - pc[size_t(k)];
            const cv::Point2f b = pr[size_t(i)] - pr[size_t(k)];
            const float dot = a.x * b.x + a.y * b.y;
            const double longest = std::max(length(a), length(b));
            const float c = static_cast<float>(double(dot) / (longest * longest));
            if (c <= 0.7) {
                ++disagree;
            }
        }
        if (disagree <= 3) {
            keptC.push_back(pc[size_t(i)]);
            keptR.push_back(pr[size_t(i)]);
        }
    }
    m_work.keptPairs = static_cast<int>(keptC.size());
    if (static_cast<int>(keptC.size()) < m_minPairs) {
        publishTrace();
        return none;
    }
    m_work.samples = m_minPairs;
    publishTrace();
    return chGoodPoint(keptC, keptR, pc, pr, m_minPairs, rejected);
}

int CGkProcessor::calThreshold(const cv::Mat &image8) const
{
    CV_Assert(image8.type() == CV_8UC1);
    if (image8.cols < 4 || image8.rows < 4) {
        return m_fastMin;
    }
    const int sw = image8.cols - 3;
    const int sh = image8.rows - 3;
    const cv::Mat a = image8(cv::Rect(0, 0, sw, sh));
    const cv::Mat b = image8(cv::Rect(3, 0, sw, sh));
    const cv::Mat c = image8(cv::Rect(0, 3, sw, sh));
    cv::Mat ab;
    cv::Mat ac;
    cv::absdiff(a, b, ab);
    cv::absdiff(a, c, ac);
    cv::Mat abf;
    cv::Mat acf;
    ab.convertTo(abf, CV_32F);
    ac.convertTo(acf, CV_32F);
    cv::Mat g;
    cv::addWeighted(abf, 0.5, acf, 0.5, 0, g);

    cv::Mat hist;
    const int bins = 256;
    const float range[] = { 0, 255 };
    const float *ranges[] = { range };
    const int channel = 0;
    cv::calcHist(&g, 1, &channel, cv::Mat(), hist, 1, &bins, ranges, true, false);

    int t = static_cast<int>(std::round(cv::mean(g)[0]));
    // Rounding could make the iteration alternate between two values; it stops after 64 rounds.
    for (int round = 0; t < m_fastMax && round < kMaxThresholdRounds; ++round) {
        float aboveSum = kTiny;
        float aboveCount = kTiny;
        float belowSum = kTiny;
        float belowCount = kTiny;
        for (int i = 0; i < bins; ++i) {
            const float h = hist.at<float>(i);
            if (i > t) {
                aboveSum += float(i) * h;
                aboveCount += h;
            } else {
                belowSum += float(i) * h;
                belowCount += h;
            }
        }
        const float above = aboveSum / aboveCount;
        const float below = belowSum / belowCount;
        const int next = static_cast<int>(std::round((above + below) * 0.5));
        if (next == t) {
            break;
        }
        t = next;
    }
    return std::max(std::min(static_cast<int>(std::round(0.7 * t)), m_fastMax), m_fastMin);
}

cv::Point2f CGkProcessor::chGoodPoint(const std::vector<cv::Point2f> &pc,
                                      const std::vector<cv::Point2f> &pr,
                                      const std::vector<cv::Point2f> &allC,
                                      const std::vector<cv::Point2f> &allR,
                                      const int &samples,
                                      const double &rejected) const
{
    const cv::Point2f none = noResult();
    const size_t n = pc.size();
    // A sample needs two distinct indices; with fewer the draw for a new one would never end.
    if (n < 2 || pr.size() != n || samples < 1 || allC.empty() || allC.size() != allR.size()) {
        return none;
    }
    double bestError = 4294967295.0;
    cv::Point2f candidate(0, 0);
    for (int round = 0; round < m_iterations; ++round) {
        size_t previous = m_rng() % n;
        cv::Point2f sum = pr[previous] - pc[previous];
        int terms = 1;
        double error = 0;
        if (samples >= 2) {
            int fresh = 0;
            while (fresh < samples - 1) {
                const size_t i = m_rng() % n;
                sum += pr[i] - pc[i];
                ++terms;
                error += std::abs(std::trunc(double(length(pc[i] - pc[previous]))
                                             - double(length(pr[i] - pr[previous]))));
                if (i != previous) {
                    ++fresh;
                }
                previous = i;
            }
        }
        if (error < bestError) {
            bestError = error;
            // The mean of what was summed: a repeated draw adds a term, so dividing by the
            // number of samples alone would stretch the offset.
            candidate = cv::Point2f(sum.x / float(terms), sum.y / float(terms));
        }
    }
    if (bestError > 0.7 * samples) {
        return none;
    }

    // The candidate must agree with the mean displacement of all matches.
    double mx = 0;
    double my = 0;
    for (size_t i = 0; i < allC.size(); ++i) {
        mx += double(allR[i].x - allC[i].x);
        my += double(allR[i].y - allC[i].y);
    }
    mx /= double(allC.size());
    my /= double(allC.size());
    const auto relative = [](double mean, float value) {
        const double diff = std::trunc(mean - double(value));
        if (diff == 0) {
            return 0.0f;
        }
        return static_cast<float>(std::abs(diff)) / (std::abs(std::trunc(value)) + kTiny);
    };
    const float relX = relative(mx, candidate.x);
    const float relY = relative(my, candidate.y);
    const double score = (1 - rejected) * 0.2 + (1 - std::max(relX, relY)) * 0.8;
    if (score < 0.8) {
        return none;
    }
    return candidate;
}

std::pair<double, double> CGkProcessor::templateMatch(
    const cv::Mat &current, const cv::Mat &reference, double &dx, double &dy, bool &unique)
{
    const cv::Mat t = current(cv::Rect(m_anchor, m_tplSize));
    const cv::Mat window = reference(cv::Rect(m_refStart, m_winSize));
    cv::Mat r;
    cv::matchTemplate(window, t, r, cv::TM_CCOEFF_NORMED);
    double peak = 0;
    cv::Point at;
    cv::minMaxLoc(r, nullptr, &peak, nullptr, &at);
    double level = peak;
    const cv::Point2d c = weightedCentroid(r, at, cv::Size(5, 5), level);
    dx = (m_refStart.x - m_anchor.x) + c.x;
    dy = (m_refStart.y - m_anchor.y) + c.y;
    const double s2 = cv::mean(r, r > 0)[0];
    const double s = r.at<float>(at);

    // The second peak, away from the first.
    const int x0
        = at.x + m_marginX > r.cols ? r.cols - 2 * m_marginX : std::max(at.x - m_marginX, 0);
    const int y0
        = at.y + m_marginY > r.rows ? r.rows - 2 * m_marginY : std::max(at.y - m_marginY, 0);
    const cv::Rect block
        = cv::Rect(x0, y0, 2 * m_marginX, 2 * m_marginY) & cv::Rect(0, 0, r.cols, r.rows);
    if (block.area() > 0) {
        r(block).setTo(0);
    }
    double second = 0;
    cv::minMaxLoc(r, nullptr, &second);
    m_work.secondPeak = second;
    if (s < 0.96 && std::trunc(second - s) == 0) {
        unique = false;
    }
    // Repeating ground (a grid, a counting chamber) matches a period away as well as at the peak:
    // the place taken is one of several, and trusting the peak would put the frame a whole
    // number of periods off. Such a match measures nothing.
    m_work.ambiguous = second >= s - kAmbiguousMargin;
    if (m_work.ambiguous) {
        unique = false;
        return { 0.0, s2 };
    }
    return { s, s2 };
}

cv::Point2d
CGkProcessor::weightedCentroid(cv::Mat &src, cv::Point centre, cv::Size window, double &level)
{
    CV_Assert(CV_32FC1 == src.type());
    CV_Assert(src.isContinuous());
    const int y0 = std::max(centre.y - window.height / 2, 0);
    const int y1 = std::min(centre.y + window.height / 2, src.rows - 1);
    const int x0 = std::max(centre.x - window.width / 2, 0);
    const int x1 = std::min(centre.x + window.width / 2, src.cols - 1);
    if (x0 > x1 || y0 > y1) {
        return cv::Point2d(centre);
    }
    double sum = 0;
    double sx = 0;
    double sy = 0;
    for (int y = y0; y <= y1; ++y) {
        const float *row = src.ptr<float>(y);
        for (int x = x0; x <= x1; ++x) {
            sum += row[x];
            sx += double(row[x]) * x;
            sy += double(row[x]) * y;
        }
    }
    const double s = DBL_EPSILON + sum;
    const int cells = (x1 - x0 + 1) * (y1 - y0 + 1);
    if (level != 0) {
        level = s / cells;
    }
    // Signed correlations can cancel: a window that sums to (nearly) nothing has no centroid, and
    // a centroid of mixed signs may fall outside its window.
    if (!(s > 1e-6)) {
        return cv::Point2d(std::clamp(centre.x, x0, x1), std::clamp(centre.y, y0, y1));
    }
    return cv::Point2d(std::clamp(sx / s, double(x0), double(x1)),
                       std::clamp(sy / s, double(y0), double(y1)));
}
