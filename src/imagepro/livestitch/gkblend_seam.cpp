// The image work of one blend: refining the position by optical flow, and preparing the seam
// (brightness difference, pyramid depth and seam width, blend mask) for the multi-band blender.
#include "gkblend.h"
#include "gkmultiband.h"
#include "gkopticalflow.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int kMinTracked = 11;
constexpr float kMaxFlowError = 35.0f;
// Half the tracks must lie within this distance of their median flow for it to move a frame.
constexpr double kMaxFlowSpreadPx = 1.0;

// The median of values (reordered), the mean of the middle two for an even count.
double median(std::vector<double> &values)
{
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + long(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) {
        return upper;
    }
    return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + long(mid)));
}

// Pyramid levels for a distance in pixels; a distance below 1 (a contour point on the frame's
// edge or corner) would take log2(0).
int levelsForDistance(double distance, int cap)
{
    if (distance < 1.0) {
        return 1;
    }
    const int l = static_cast<int>(std::trunc(std::log2(distance) - 2));
    return std::max(std::min(cap, l), 1);
}

} // namespace

bool CGkBlend::reCheck(const cv::Mat &region,
                       const cv::Mat &frame,
                       const cv::Mat &maskRegion,
                       int &x,
                       int &y,
                       bool &accepted)
{
    // Frame-sized scratch kept per thread from blend to blend (see fillOverlapArea).
    thread_local cv::Mat grey;
    thread_local cv::Mat masked;
    cv::cvtColor(region, grey, cv::COLOR_RGB2GRAY);
    masked.create(grey.size(), CV_8UC1);
    masked.setTo(0);
    grey.copyTo(masked, maskRegion);

    // Only among squares that lie wholly on stitched picture: where the mosaic ends, the masked
    // image drops to 0 along an edge that the frame does not have, which would be the most
    // textured place and would pull the flow toward it.
    const cv::Rect s = findSearchErea(masked, maskRegion);
    if (s.x < 0 || s.y < 0 || s.width > frame.cols || s.height > frame.rows || s.width <= 0
        || s.height <= 0 || (s & cv::Rect(0, 0, frame.cols, frame.rows)) != s) {
        return false;
    }
    const cv::Mat a = masked(s);
    cv::Mat b;
    cv::cvtColor(frame(s), b, cv::COLOR_RGB2GRAY);

    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(a, corners, 30, 0.01, 10, cv::noArray(), 3, false, 0.04);
    if (corners.size() < size_t(kMinTracked)) {
        return false;
    }
    std::vector<cv::Point2f> next;
    std::vector<uchar> status;
    std::vector<float> error;
    // Without OpenCV's video module the position stays as the registration found it.
    if (!CGkOpticalFlow::track(
            a,
            b,
            corners,
            next,
            status,
            error,
            cv::Size(21, 21),
            3,
            cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01),
            0,
            1e-4)) {
        return false;
    }

    int dx = 0;
    int dy = 0;
    if (!flowStep(corners, next, status, error, dx, dy, accepted)) {
        return false;
    }
    if (!accepted) {
        return true;
    }
    x -= dx;
    y -= dy;
    return dx != 0 || dy != 0;
}

bool CGkBlend::flowStep(const std::vector<cv::Point2f> &from,
                        const std::vector<cv::Point2f> &to,
                        const std::vector<uchar> &status,
                        const std::vector<float> &error,
                        int &dx,
                        int &dy,
                        bool &accepted)
{
    cv::Point2d flow;
    float meanError = 0.0f;
    double spreadPx = 0.0;
    if (!trackedFlow(from, to, status, error, flow, meanError, spreadPx)) {
        return false;
    }
    if (meanError > kMaxFlowError) {
        accepted = false;
        return true;
    }
    // Tracks that disagree (repetitive detail, a brightness step under some corners) tell nothing
    // sure about the frame's place: it stays where the registration put it.
    if (spreadPx > kMaxFlowSpreadPx) {
        return false;
    }
    // The flow stays within the search square, so the rounded medians fit an int.
    dx = static_cast<int>(std::lround(flow.x));
    dy = static_cast<int>(std::lround(flow.y));
    return true;
}

bool CGkBlend::trackedFlow(const std::vector<cv::Point2f> &from,
                           const std::vector<cv::Point2f> &to,
                           const std::vector<uchar> &status,
                           const std::vector<float> &error,
                           cv::Point2d &flow,
                           float &meanError,
                           double &spreadPx)
{
    // Only tracked points count: the position a lost track reports is arbitrary.
    const size_t n = std::min({ from.size(), to.size(), status.size(), error.size() });
    float errorSum = 0.0f;
    std::vector<double> flowX;
    std::vector<double> flowY;
    flowX.reserve(n);
    flowY.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (status[i] != 1 || !std::isfinite(to[i].x) || !std::isfinite(to[i].y)) {
            continue;
        }
        errorSum += error[i];
        flowX.push_back(double(to[i].x) - from[i].x);
        flowY.push_back(double(to[i].y) - from[i].y);
    }
    const int tracked = int(flowX.size());
    if (tracked < kMinTracked) {
        return false;
    }
    // The median, not the mean: when the frame's brightness differs from the mosaic's, one or two
    // tracks run away by tens of pixels, and their share of a mean moved well placed frames.
    std::vector<double> distances(flowX.size());
    flow = cv::Point2d(median(flowX), median(flowY));
    for (size_t i = 0; i < flowX.size(); ++i) {
        distances[i] = std::hypot(flowX[i] - flow.x, flowY[i] - flow.y);
    }
    spreadPx = median(distances);
    meanError = errorSum / float(tracked);
    return true;
}

cv::Rect CGkBlend::findSearchErea(cv::Mat &image)
{
    return findSearchErea(image, cv::Mat());
}

cv::Rect CGkBlend::findSearchErea(cv::Mat &image, const cv::Mat &coverage)
{
    const cv::Rect none(-1, -1, 0, 0);
    const int smallCols = image.cols / 10;
    const int smallRows = image.rows / 10;
    if (smallCols <= 0 || smallRows <= 0) {
        return none;
    }
    cv::Mat small;
    cv::resize(image, small, cv::Size(smallCols, smallRows), 0, 0, cv::INTER_LINEAR);
    cv::Mat lap;
    cv::Laplacian(small, lap, CV_32F, 1, 1, 0);
    lap = lap.mul(lap);
    cv::Mat sums;
    cv::integral(lap, sums, CV_64F);

    const double area = double(image.rows) * double(image.cols);
    const int e = static_cast<int>(std::lround(0.5 * std::pow(area, 0.25)));
    const int c = 10 * e;
    const int w = e;

    // An uncovered pixel rules a window out. The windows searched lie on the 10-pixel grid of the
    // reduced image: per cell of it, whether it holds an uncovered pixel (the area average of
    // the uncovered mask is above 0 exactly then), counted by an integral image over the cells.
    // Other windows are checked pixel by pixel.
    thread_local cv::Mat uncovered;
    thread_local cv::Mat cells;
    thread_local cv::Mat cellSums;
    const bool restricted = !coverage.empty();
    if (restricted) {
        CV_Assert(coverage.size() == image.size() && coverage.type() == CV_8UC1);
        cv::compare(coverage(cv::Rect(0, 0, 10 * smallCols, 10 * smallRows)), 0, uncovered,
                    cv::CMP_EQ);
        cv::resize(uncovered, cells, cv::Size(smallCols, smallRows), 0, 0, cv::INTER_AREA);
        cv::integral(cells > 0, cellSums, CV_32S);
    }
    const auto fullyCovered = [&](const cv::Rect &r) {
        if (!restricted) {
            return true;
        }
        if (r.x < 0 || r.y < 0 || r.x + r.width > image.cols || r.y + r.height > image.rows) {
            return false;
        }
        if (r.x % 10 != 0 || r.y % 10 != 0 || r.width % 10 != 0 || r.height % 10 != 0
            || r.x + r.width > 10 * smallCols || r.y + r.height > 10 * smallRows) {
            return cv::countNonZero(coverage(r)) == r.area();
        }
        const int x0 = r.x / 10;
        const int x1 = (r.x + r.width) / 10;
        const int *top = cellSums.ptr<int>(r.y / 10);
        const int *bottom = cellSums.ptr<int>((r.y + r.height) / 10);
        return top[x0] + bottom[x1] - top[x1] - bottom[x0] == 0;
    };

    int bestI = 0;
    int bestJ = 0;
    long long best = 0;
    bool found = !restricted;
    for (int i = 1; i <= lap.cols - w - 2; ++i) {
        for (int j = 1; j <= lap.rows - w - 2; ++j) {
            const double *top = sums.ptr<double>(j);
            const double *bottom = sums.ptr<double>(j + w);
            const double sum = top[i] + bottom[i + w] - top[i + w] - bottom[i];
            // The window sum is compared as a 32-bit integer; very large frames could exceed it,
            // so it saturates instead of overflowing.
            const double clamped = std::min(std::max(sum, double(INT_MIN)), double(INT_MAX));
            const long long value = std::llabs(static_cast<long long>(static_cast<int>(clamped)));
            if (value > best && fullyCovered(cv::Rect(10 * i, 10 * j, c, c))) {
                best = value;
                bestI = i;
                bestJ = j;
                found = true;
            }
        }
    }
    const int x = std::min(std::max(10 * bestI, 10), 10 * lap.cols - c - 6);
    const int y = std::min(std::max(10 * bestJ, 10), 10 * lap.rows - c - 6);
    const cv::Rect square(x, y, c, c);
    if (!found || !fullyCovered(square)) {
        return none;
    }
    return square;
}

void CGkBlend::fillOverlapArea(cv::Mat region, cv::Mat maskRegion, cv::Mat frame, cv::Mat &out)
{
    int difference = 0;
    diffBrightness(region, frame, maskRegion, difference);
    int width = 8;
    int levels = 1;
    const bool crosses = calMinWidth(maskRegion, width, levels, difference);
    if (crosses) {
        // Multiplying by the mask scaled to 8-bit 0 or 1 clears the uncovered canvas pixels (the
        // checkerboard), so that they add nothing to the region's pyramid.
        thread_local cv::Mat uncovered;
        cv::compare(maskRegion, 128, uncovered, cv::CMP_LT);
        region.setTo(cv::Scalar::all(0), uncovered);
        // Only the seam moves into the overlap, by about width / 2.
        thread_local cv::Mat seam;
        seamMask(maskRegion, width, seam);
        seam.copyTo(maskRegion);
    } else {
        const int lastRow = maskRegion.rows - 1;
        const int lastCol = maskRegion.cols - 1;
        if (maskRegion.at<uchar>(0, 0) == 0 && maskRegion.at<uchar>(0, lastCol) == 0
            && maskRegion.at<uchar>(lastRow, 0) == 0
            && maskRegion.at<uchar>(lastRow, lastCol) == 0) {
            frame.copyTo(out);
            maskRegion.setTo(0);
            return;
        }
        // The canvas survives only in a ring of width / 2 along the frame's border.
        const int innerWidth = maskRegion.cols - width;
        const int innerHeight = maskRegion.rows - width;
        if (innerWidth > 0 && innerHeight > 0) {
            maskRegion(cv::Rect(width / 2, width / 2, innerWidth, innerHeight)).setTo(0);
        }
    }
    // One blender per thread, kept with its pyramids' buffers from frame to frame: a blend at
    // 1920x1080 would otherwise allocate (and page in) some hundred megabytes every time.
    thread_local CGkMultiBandBlend blender(cv::Mat(), cv::Mat(), cv::Mat(), 1);
    blender.reset(region, frame, maskRegion, levels);
    blender.setWorkers(&m_workers);
    blender.blendTo(out);
}

void CGkBlend::seamMask(const cv::Mat &mask, int width, cv::Mat &out)
{
    CV_Assert(mask.type() == CV_8UC1 && width >= 1);
    CV_Assert(out.empty() || out.data != mask.data);
    const cv::Mat element = cv::getStructuringElement(
        cv::MORPH_RECT, cv::Size(width, width), cv::Point(width - 1, width - 1));
    // The erosion's window is centred: it reaches width / 2 pixels back and the rest ahead.
    const int behind = width / 2;
    const int ahead = width - 1 - behind;
    const auto erodeInto = [&](const cv::Mat &source, cv::Mat &target) {
        // Beyond the frame's edges the border counts as covered. Within a part of the mask the
        // filter reads the pixels around it from the whole mask.
        cv::erode(source,
                  target,
                  element,
                  cv::Point(-1, -1),
                  1,
                  cv::BORDER_CONSTANT,
                  cv::morphologyDefaultBorderValue());
    };
    mask.copyTo(out);
    // A block keeps its pixels when no window over it holds less than its largest value: only
    // the blocks along the covered side of an edge of the coverage are eroded.
    constexpr int block = 32;
    thread_local cv::Mat lo;
    thread_local cv::Mat hi;
    thread_local cv::Mat least;
    blockMinMax(mask, block, lo, hi);
    const int back = (behind + block - 1) / block;
    const int on = (ahead + block - 1) / block;
    cv::erode(lo,
              least,
              cv::Mat::ones(back + on + 1, back + on + 1, CV_8UC1),
              cv::Point(back, back));
    // Runs of block rows with the same span of blocks to erode, each eroded as one rectangle.
    std::vector<cv::Rect> parts;
    int lastRow = -2;
    double work = 0;
    for (int by = 0; by < lo.rows; ++by) {
        const uchar *l = least.ptr<uchar>(by);
        const uchar *h = hi.ptr<uchar>(by);
        int first = -1;
        int last = -1;
        for (int bx = 0; bx < lo.cols; ++bx) {
            if (l[bx] < h[bx]) {
                first = first < 0 ? bx : first;
                last = bx;
            }
        }
        if (first < 0) {
            continue;
        }
        const int x0 = first * block;
        const int y0 = by * block;
        const cv::Rect r(x0, y0, std::min(mask.cols, (last + 1) * block) - x0,
                         std::min(mask.rows, (by + 1) * block) - y0);
        if (lastRow == by - 1 && parts.back().x == r.x && parts.back().width == r.width) {
            parts.back().height += r.height;
        } else {
            parts.push_back(r);
        }
        lastRow = by;
    }
    for (const cv::Rect &r : parts) {
        work += double(r.width + width - 1) * double(r.height + width - 1);
    }
    if (work >= double(mask.total())) {
        erodeInto(mask, out);
        return;
    }
    for (const cv::Rect &r : parts) {
        cv::Mat target = out(r);
        erodeInto(mask(r), target);
    }
}

void CGkBlend::diffBrightness(const cv::Mat &region,
                              const cv::Mat &frame,
                              const cv::Mat &mask,
                              int &difference)
{
    CV_Assert(region.type() == CV_8UC3 && frame.type() == CV_8UC3 && mask.type() == CV_8UC1);
    CV_Assert(region.size() == frame.size() && region.size() == mask.size());
    // The value channel of HSV is the largest of the three channels, whatever their order.
    std::uint64_t regionSum = 0;
    std::uint64_t frameSum = 0;
    std::uint64_t covered = 0;
    for (int y = 0; y < mask.rows; ++y) {
        const uchar *m = mask.ptr<uchar>(y);
        const uchar *r = region.ptr<uchar>(y);
        const uchar *f = frame.ptr<uchar>(y);
        int x = 0;
#if CV_SIMD128
        // Sixteen pixels at a time: the largest channel, kept where covered, summed exactly.
        const cv::v_uint8x16 zero = cv::v_setzero_u8();
        const cv::v_uint8x16 one = cv::v_setall_u8(1);
        for (; x + 16 <= mask.cols; x += 16) {
            cv::v_uint8x16 r0, r1, r2, f0, f1, f2;
            cv::v_load_deinterleave(r + 3 * x, r0, r1, r2);
            cv::v_load_deinterleave(f + 3 * x, f0, f1, f2);
            const cv::v_uint8x16 on = cv::v_load(m + x) != zero;
            regionSum += cv::v_reduce_sum(cv::v_max(cv::v_max(r0, r1), r2) & on);
            frameSum += cv::v_reduce_sum(cv::v_max(cv::v_max(f0, f1), f2) & on);
            covered += cv::v_reduce_sum(on & one);
        }
#endif
        for (; x < mask.cols; ++x) {
            if (m[x] == 0) {
                continue;
            }
            const uchar *pr = r + 3 * x;
            const uchar *pf = f + 3 * x;
            regionSum += std::max({ pr[0], pr[1], pr[2] });
            frameSum += std::max({ pf[0], pf[1], pf[2] });
            ++covered;
        }
    }
    const double meanRegion = covered ? double(regionSum) / double(covered) : 0.0;
    const double meanFrame = covered ? double(frameSum) / double(covered) : 0.0;
    difference = static_cast<int>(std::trunc(meanFrame - meanRegion));
}

bool CGkBlend::calMinWidth(const cv::Mat &mask, int &width, int &levels, int difference)
{
    CV_Assert(mask.type() == CV_8UC1 && !mask.empty());
    const int rows = mask.rows;
    const int cols = mask.cols;
    // The covered pixels that touch an uncovered one; beyond the frame counts as covered.
    thread_local cv::Mat eroded;
    thread_local cv::Mat edge;
    cv::erode(mask,
              eroded,
              cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3), cv::Point(1, 1)),
              cv::Point(-1, -1),
              1,
              cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
    cv::subtract(mask, eroded, edge);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edge, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

    if (contours.empty()) {
        levels = levelsForDistance(std::min(rows, cols), m_maxLevels);
        width = 1 << (levels + 2);
        return false;
    }

    int dx = cols;
    int dy = rows;
    bool crosses = false;
    int leftCrossing = cols;
    int rightCrossing = 0;
    int topCrossing = rows;
    int bottomCrossing = 0;
    for (const std::vector<cv::Point> &contour : contours) {
        for (const cv::Point &p : contour) {
            dx = std::min({ dx, p.x, cols - p.x });
            dy = std::min({ dy, p.y, rows - p.y });
            if (p.x > 0 && p.x < cols - 1 && (p.y == 0 || p.y == rows - 1)) {
                crosses = true;
                const uchar *row = mask.ptr<uchar>(p.y);
                if (p.x < leftCrossing && row[p.x - 1] == 255) {
                    leftCrossing = p.x;
                }
                if (p.x > rightCrossing && row[p.x + 1] == 255) {
                    rightCrossing = p.x;
                }
            }
            if (p.y > 0 && p.y < rows - 1 && (p.x == 0 || p.x == cols - 1)) {
                crosses = true;
                if (p.y < topCrossing && mask.ptr<uchar>(p.y - 1)[p.x] == 255) {
                    topCrossing = p.y;
                }
                if (p.y > bottomCrossing && mask.ptr<uchar>(p.y + 1)[p.x] == 255) {
                    bottomCrossing = p.y;
                }
            }
        }
    }

    if (crosses) {
        // The narrowest overlap where the seam meets an edge.
        const int m = std::min(
            { leftCrossing, cols + 1 - rightCrossing, topCrossing, rows + 1 - bottomCrossing });
        const int cap = std::abs(difference) > 1 ? m_maxLevels : m_maxLevels - 1;
        if (m < 1) {
            levels = 1;
        } else {
            int l = static_cast<int>(std::trunc(std::log2(double(m)) - 2));
            if (difference < -1) {
                // A darker frame blends over one band fewer.
                --l;
            }
            levels = std::max(std::min(l, cap), 1);
        }
        width = 1 << (levels + 2);
        return true;
    }
    levels = levelsForDistance(std::min(dx, dy), m_maxLevels);
    width = 1 << (levels + 2);
    return false;
}
