// Where the current frame lies in the reference: a coarse shift at a tenth of the size by phase
// correlation and direct scoring of its cyclic candidates, then a fine offset at full size from
// matched corners (verified by correlation), or by template matching with a sub-pixel peak.
#include "gkoffsetsteps.h"
#include "gkprocessor.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

namespace {

constexpr float kNoResult = 4294967296.0f;
// The smallest normal float: the sums of the threshold iteration and the consensus check start
// there, so that an empty side divides without a zero.
constexpr float kTiny = FLT_MIN;
constexpr int kMaxThresholdRounds = 64;
// A second template peak this near the first makes the match ambiguous.
constexpr double kAmbiguousMargin = 0.1;
// Two peaks of a correlation map are apart when the map falls by more than this between them;
// less is the ripple that noise leaves on one peak's slopes.
constexpr double kValleyDip = 0.05;
// The local maxima tried, highest first, before the next one is taken as apart unseen.
constexpr size_t kApartCandidates = 16;
// Only a match this strong is judged against the peaks apart from it: a weaker one is never
// trusted on its margin, and keeps the plain second peak outside the block around it.
constexpr double kApartScore = 0.6;
// Maxima this far below the peak need no valley to be found: the margin is enough either way.
constexpr double kApartReach = 0.16;

float length(const cv::Point2f &v)
{
    return static_cast<float>(std::sqrt(double(v.x * v.x + v.y * v.y)));
}

// Illumination normalisation: every pixel over the mean of the square of kNormRadius around it.
// Vignetting and gain change far more slowly across the field, and multiply what they light.
using gkoffset::kNormRadius;
// Rows of a band of the whole reference's normalisation: large against the radius each band
// reads beyond its rows.
constexpr int kNormBandRows = 240;
// Descriptors of a band of the corner matching: each is matched on its own, so any split gives
// the same pairs.
constexpr int kMatchBandRows = 256;
// The refinement: at most this many steps, none taking it farther than this from its start.
constexpr int kRefineSteps = 10;
// The smoothing of both images for the refinement (Gaussian sigma, pixels).
constexpr double kRefineSigmaPx = 1.0;
constexpr int kRefineSidePx = 160;
constexpr double kRefineReachPx = 1.5;
// Tenth-size pixels: the illumination estimate of the coarse stage.
constexpr double kLightSigma = 8.0;

// A tenth-size image over its illumination (a wide blur of itself): the same ground lit
// differently keeps its contrast, and a vignetting common to all frames is gone.
cv::Mat normalizedSmall(const cv::Mat &small)
{
    cv::Mat light;
    cv::GaussianBlur(small, light, cv::Size(0, 0), kLightSigma, kLightSigma, cv::BORDER_REFLECT);
    cv::Mat flat;
    cv::divide(small, light + 1.0, flat, cv::mean(light)[0]);
    return flat;
}

// The middle of a rectangle, at most side pixels each way.
cv::Rect centred(const cv::Rect &r, int side)
{
    const int w = std::min(r.width, side);
    const int h = std::min(r.height, side);
    return cv::Rect(r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h);
}

// The normalised correlation of two equal-sized 32-bit images (0 when either is flat).
double correlation(const cv::Mat &a, const cv::Mat &b)
{
    cv::Scalar ma;
    cv::Scalar sa;
    cv::Scalar mb;
    cv::Scalar sb;
    cv::meanStdDev(a, ma, sa);
    cv::meanStdDev(b, mb, sb);
    const double n = double(a.total());
    const double d = sa[0] * sb[0];
    return d > 0 ? (a.dot(b) / n - ma[0] * mb[0]) / d : 0.0;
}

// Mean gradient energy over variance: the sharpness of a normalised image, whatever is left of
// its contrast.
double energyOverVariance(const cv::Mat &gx, const cv::Mat &gy, const cv::Mat &z)
{
    cv::Scalar m;
    cv::Scalar sd;
    cv::meanStdDev(z, m, sd);
    const double variance = sd[0] * sd[0];
    return variance > 0 ? (gx.dot(gx) + gy.dot(gy)) / double(z.total()) / variance : 0.0;
}

// The sharpness of a normalised image: its Sobel gradients' energy over its variance.
double normalizedSharpness(const cv::Mat &z)
{
    cv::Mat gx;
    cv::Mat gy;
    cv::Sobel(z, gx, CV_32F, 1, 0, 3, 1.0 / 8.0);
    cv::Sobel(z, gy, CV_32F, 0, 1, 3, 1.0 / 8.0);
    return energyOverVariance(gx, gy, z);
}

// The four weights of cubic convolution (Catmull-Rom) for a sample t (0 to 1) past the second
// of four pixels.
cv::Mat cubicTaps(double t)
{
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (cv::Mat_<float>(4, 1) << float(0.5 * (-t3 + 2 * t2 - t)),
            float(0.5 * (3 * t3 - 5 * t2 + 2)),
            float(0.5 * (-3 * t3 + 4 * t2 + t)),
            float(0.5 * (t3 - t2)));
}

} // namespace

namespace gkoffset {

// The region of a 32-bit gray image over its illumination (the local mean), computed on the
// region grown by the radius (within the image), so that a pixel's value does not depend on
// which region it was cut with. The ground keeps its own contrast, faint or strong, so that
// noise on faint ground weighs no more than it does in the frame.
cv::Mat normalizedRegion(const cv::Mat &image, const cv::Rect &region)
{
    const cv::Rect bounds(0, 0, image.cols, image.rows);
    const cv::Rect grown = cv::Rect(region.x - kNormRadius,
                                    region.y - kNormRadius,
                                    region.width + 2 * kNormRadius,
                                    region.height + 2 * kNormRadius)
        & bounds;
    const cv::Mat src = image(grown);
    cv::Mat mean;
    cv::boxFilter(src,
                  mean,
                  CV_32F,
                  cv::Size(2 * kNormRadius + 1, 2 * kNormRadius + 1),
                  cv::Point(-1, -1),
                  true,
                  cv::BORDER_REFLECT);
    const cv::Rect wanted = (region & bounds) - grown.tl();
    cv::Mat flat;
    cv::divide(src(wanted), mean(wanted) + 1.0, flat);
    return flat;
}

// The least-squares translation of the normalised current region zc (at currentRect) onto the
// normalised reference zr (at referenceRect), started from (dx, dy): Gauss-Newton steps with the
// reference resampled (bicubic) at every step, each kept only when it correlates better. Both are
// smoothed a little for the steps and the scores: on faint ground the noise would otherwise
// shorten every step (it adds to the gradients' energy, not to what they explain) and make the
// half-pixel places, where resampling averages the noise away, correlate best. Writes the
// relative sharpness there, on the images as they are (-1 when the region is too small or flat
// to refine on).
bool refineOn(const cv::Mat &zc,
              const cv::Rect &currentRect,
              const cv::Mat &zr,
              const cv::Rect &referenceRect,
              double &dx,
              double &dy,
              double &sharpness)
{
    sharpness = -1;
    cv::Mat sc;
    cv::Mat sr;
    cv::GaussianBlur(zc, sc, cv::Size(), kRefineSigmaPx, kRefineSigmaPx, cv::BORDER_REFLECT);
    cv::GaussianBlur(zr, sr, cv::Size(), kRefineSigmaPx, kRefineSigmaPx, cv::BORDER_REFLECT);
    cv::Mat gx;
    cv::Mat gy;
    cv::Sobel(sc, gx, CV_32F, 1, 0, 3, 1.0 / 8.0);
    cv::Sobel(sc, gy, CV_32F, 0, 1, 3, 1.0 / 8.0);
    const double hxx = gx.dot(gx);
    const double hxy = gx.dot(gy);
    const double hyy = gy.dot(gy);
    const double det = hxx * hyy - hxy * hxy;
    if (!(det > 1e-9 * (hxx + hyy) * (hxx + hyy))) {
        return false; // no texture in both directions: nothing to refine on
    }
    // Pixel u of the resampled reference shows what the reference shows at the current frame's
    // u + (dx, dy): a whole-pixel cut and a separable cubic filter for the rest, cheaper than a
    // general warp. Every sample stays within the reference image given.
    bool inside = true;
    const auto resample = [&](const cv::Mat &from, double ox, double oy, cv::Mat &out) {
        const double px = currentRect.x + ox - referenceRect.x;
        const double py = currentRect.y + oy - referenceRect.y;
        const int ix = int(std::floor(px));
        const int iy = int(std::floor(py));
        const cv::Rect taps(ix - 1, iy - 1, currentRect.width + 3, currentRect.height + 3);
        if ((taps & cv::Rect(0, 0, from.cols, from.rows)) != taps) {
            inside = false;
            return;
        }
        cv::Mat filtered;
        cv::sepFilter2D(from(taps),
                        filtered,
                        CV_32F,
                        cubicTaps(px - ix),
                        cubicTaps(py - iy),
                        cv::Point(0, 0),
                        0,
                        cv::BORDER_REPLICATE);
        filtered(cv::Rect(cv::Point(0, 0), currentRect.size())).copyTo(out);
    };
    cv::Mat warped;
    const auto sample = [&](double ox, double oy) {
        resample(sr, ox, oy, warped);
        return inside ? correlation(sc, warped) : -1.0;
    };
    const double before = sample(dx, dy);
    if (!inside) {
        return false;
    }
    cv::Mat best = warped.clone();
    double x = dx;
    double y = dy;
    double score = before;
    cv::Mat error;
    for (int step = 0; step < kRefineSteps; ++step) {
        cv::subtract(sc, best, error);
        const double bx = gx.dot(error);
        const double by = gy.dot(error);
        const double sx = (hyy * bx - hxy * by) / det;
        const double sy = (hxx * by - hxy * bx) / det;
        if (!std::isfinite(sx) || !std::isfinite(sy)
            || std::hypot(x + sx - dx, y + sy - dy) > kRefineReachPx) {
            break;
        }
        const double next = sample(x + sx, y + sy);
        if (!inside || next < score) {
            break;
        }
        x += sx;
        y += sy;
        score = next;
        std::swap(best, warped);
        if (std::hypot(sx, sy) < 0.01) {
            break;
        }
    }
    cv::Mat rawWarped;
    inside = true;
    resample(zr, x, y, rawWarped);
    cv::Mat rgx;
    cv::Mat rgy;
    cv::Sobel(zc, rgx, CV_32F, 1, 0, 3, 1.0 / 8.0);
    cv::Sobel(zc, rgy, CV_32F, 0, 1, 3, 1.0 / 8.0);
    const double reference = inside ? normalizedSharpness(rawWarped) : 0.0;
    sharpness = reference > 0 ? energyOverVariance(rgx, rgy, zc) / reference : 1.0;
    if (score <= before) {
        return false;
    }
    dx = x;
    dy = y;
    return true;
}

// The highest local maximum of a correlation map that a valley parts from the peak at `at`, -1
// when there is none. On soft ground the peak is broad and its own slopes stay high well away
// from it: taken for a second peak, they would make every match there ambiguous, while the next
// period of repeating ground, or another place that looks alike, lies beyond a valley.
double apartPeak(const cv::Mat &r, cv::Point at)
{
    const double peak = r.at<float>(at);
    cv::Mat dilated;
    cv::dilate(r, dilated, cv::Mat());
    std::vector<std::pair<float, cv::Point>> maxima;
    for (int y = 0; y < r.rows; ++y) {
        const float *row = r.ptr<float>(y);
        const float *top = dilated.ptr<float>(y);
        for (int x = 0; x < r.cols; ++x) {
            if (row[x] == top[x] && cv::Point(x, y) != at && std::isfinite(row[x])) {
                maxima.emplace_back(row[x], cv::Point(x, y));
            }
        }
    }
    std::sort(maxima.begin(), maxima.end(), [](const auto &a, const auto &b) {
        return a.first > b.first;
    });
    cv::Mat hill;
    for (size_t i = 0; i < maxima.size(); ++i) {
        const float v = maxima[i].first;
        if (i == kApartCandidates || v < peak - kApartReach) {
            return v; // no higher maximum is apart: this one bounds it
        }
        // The peak's hill down to a little below this maximum: reached from the peak without
        // crossing a valley deeper than the ripple.
        hill = r >= double(v) - kValleyDip;
        if (hill.at<uchar>(at) == 0) {
            return v; // the peak itself lies lower: a maximum beside it, not on it
        }
        cv::floodFill(hill, at, cv::Scalar(128), nullptr, cv::Scalar(), cv::Scalar(), 8);
        if (hill.at<uchar>(maxima[i].second) != 128) {
            return v;
        }
    }
    return -1;
}

} // namespace gkoffset

using gkoffset::apartPeak;
using gkoffset::normalizedRegion;
using gkoffset::refineOn;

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

const cv::Mat &CGkProcessor::normalizedOf(const cv::Mat &reference)
{
    // As smallOf: the engine's own reference is normalised once, any other image afresh.
    const bool own = reference.data == m_refGray.data && reference.size() == m_refGray.size()
        && reference.step[0] == m_refGray.step[0];
    if (own && !m_refNorm.empty()) {
        return m_refNorm;
    }
    cv::Mat &norm = own ? m_refNorm : m_normOther;
    // In bands of rows, each made from its rows grown by the radius, as every region is.
    cv::Mat made(reference.size(), CV_32F);
    m_workers.forRowBands(reference.rows, kNormBandRows, [&](int first, int end) {
        cv::Mat band = made.rowRange(first, end);
        normalizedRegion(reference, cv::Rect(0, first, reference.cols, end - first)).copyTo(band);
    });
    norm = made;
    return norm;
}

cv::Point CGkProcessor::referencePatchOrigin(
    double cx, double cy, cv::Point anchor, cv::Size frame, cv::Size patch) const
{
    if (patch.empty()) {
        patch = m_searchSize;
    }
    const double lx = cx * m_scale + anchor.x;
    const double ly = cy * m_scale + anchor.y;
    const double ux = lx + patch.width > frame.width ? frame.width - 1 - m_winSize.width : lx;
    const double uy = ly + patch.height > frame.height ? frame.height - 1 - m_winSize.height : ly;
    // ux and uy are at most the frame size here, so their whole parts fit in an int; a patch
    // narrower than the window stays inside the frame too.
    return cv::Point(
        std::min(ux > 0 ? static_cast<int>(std::trunc(ux)) : 0, frame.width - patch.width),
        std::min(uy > 0 ? static_cast<int>(std::trunc(uy)) : 0, frame.height - patch.height));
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
    const cv::Size patch(std::min(m_patch.width, current.cols), std::min(m_patch.height, current.rows));
    const cv::Rect patchRect(m_anchor, patch);
    const cv::Mat currentPatch = current(patchRect);
    const double lx = cx * m_scale + m_anchor.x;
    const double ly = cy * m_scale + m_anchor.y;
    const cv::Point origin = referencePatchOrigin(cx, cy, m_anchor, reference.size(), patch);
    const cv::Mat referencePatch = reference(cv::Rect(origin, patch));

    cv::Point2f f = featureAlign(currentPatch, referencePatch);
    m_unique = true;
    if (lx < 0 || ly < 0 || lx > reference.cols || ly > reference.rows) {
        f = noResult();
    }

    double s = 0;
    cv::Rect refined = patchRect;
    cv::Rect window;
    cv::Mat zPatch;
    cv::Mat zWindow;
    if (isResult(f)) {
        m_work.path = Path::Feature;
        // f is the offset within the patch pair: measured from the patch origin actually used,
        // which the clamp above may have moved away from ten times the coarse shift.
        dx = (origin.x - m_anchor.x) + double(f.x);
        dy = (origin.y - m_anchor.y) + double(f.y);

        const int ww = patch.width + 2 * m_marginX;
        const int wh = patch.height + 2 * m_marginY;
        int x0 = 0;
        int y0 = 0;
        if (!truncToInt(m_anchor.x + dx - m_marginX, x0) || x0 < 0) {
            x0 = 0;
        }
        if (!truncToInt(m_anchor.y + dy - m_marginY, y0) || y0 < 0) {
            y0 = 0;
        }
        if (std::int64_t(x0) + ww > reference.cols) {
            x0 = std::max(reference.cols - ww - 1, 0);
        }
        if (std::int64_t(y0) + wh > reference.rows) {
            y0 = std::max(reference.rows - wh - 1, 0);
        }
        window = cv::Rect(x0, y0, ww, wh) & cv::Rect(0, 0, reference.cols, reference.rows);
        // Scored on illumination-normalised images: the same ground lit differently at two
        // places of the field (vignetting) correlates as well as where it is lit alike.
        zPatch = normalizedRegion(current, patchRect);
        zWindow = normalizedOf(reference)(window);
        cv::Mat r;
        cv::matchTemplate(zWindow, zPatch, r, cv::TM_CCOEFF_NORMED);
        double peak = 0;
        cv::Point at;
        cv::minMaxLoc(r, nullptr, &peak, nullptr, &at);
        s = peak;
        s2 = cv::sum(r)[0] * 1.3 / m_tplSize.height / m_tplSize.width * 0.25;
        // The correlation's own peak starts the refinement where the matched corners' mean
        // (whole-pixel corners) is further off.
        const cv::Point2d top = window.tl() - m_anchor + at;
        if (std::abs(top.x - dx) > 1 || std::abs(top.y - dy) > 1) {
            dx = top.x;
            dy = top.y;
        }
    } else {
        m_work.path = Path::Template;
        std::pair<double, double> scores = templateMatch(current, reference, dx, dy, m_unique);
        if (scores.first < 0.5 && m_anchor2 != cv::Point(0, 0)) {
            m_anchor = m_anchor2;
            m_refStart = m_refStart2;
            // The second candidate is judged on its own match: the first one's missing the place
            // says nothing of whether the second's is ambiguous.
            m_unique = true;
            scores = templateMatch(current, reference, dx, dy, m_unique);
        }
        s = scores.first;
        s2 = scores.second;
        refined = cv::Rect(m_anchor, m_tplSize);
    }
    m_work.roughDx = dx;
    m_work.roughDy = dy;
    m_work.refined = false;
    m_sharpness = 1;
    // The refinement ran (texture enough, room enough): the offset is then good to a sub-pixel
    // part, whether the steps moved it or it already lay at the best place.
    bool subPixel = false;
    if (std::isfinite(s) && s > 0.5) {
        double sharpness = -1;
        // The verification's normalised images serve when the patch's place lies inside its
        // window with room for the steps.
        const cv::Rect needed(int(std::floor(patchRect.x + dx)) - 3,
                              int(std::floor(patchRect.y + dy)) - 3,
                              patchRect.width + 7,
                              patchRect.height + 7);
        if (!zWindow.empty() && (needed & window) == needed) {
            // The middle of the patch has pixels enough for a tenth of a pixel and less.
            const cv::Rect middle = centred(patchRect, kRefineSidePx);
            m_work.refined = refineOn(
                zPatch(middle - patchRect.tl()), middle, zWindow, window, dx, dy, sharpness);
        } else {
            m_work.refined = refineSubPixel(current, reference, refined, dx, dy, sharpness);
        }
        subPixel = sharpness >= 0;
        m_sharpness = sharpness >= 0 ? sharpness
                                     : relativeSharpness(current, reference, refined, dx, dy);
    }
    // The template path's margin is over the best peak apart from the one taken; the feature path
    // has matched corners behind it and keeps s - s2.
    const double margin
        = m_work.path == Path::Template ? s - std::max(m_work.apartPeak, 0.0) : -1.0;
    m_work.estimate = Estimate { s, s2, dx, dy, m_unique, m_sharpness, margin, subPixel };
    publishTrace();
    return s;
}

double CGkProcessor::estimateNear(const cv::Mat &current,
                                  const cv::Mat &reference,
                                  const cv::Point2d &expected,
                                  double &dx,
                                  double &dy,
                                  double &s2)
{
    CV_Assert(current.type() == CV_32FC1 && reference.type() == CV_32FC1);
    CV_Assert(current.size() == reference.size());
    const std::uint64_t frame = m_work.frame;
    m_work = Trace();
    m_work.frame = frame;
    int cx = 0;
    int cy = 0;
    if (!truncToInt(std::round(expected.x / m_scale), cx)
        || !truncToInt(std::round(expected.y / m_scale), cy)
        || std::abs(cx) * m_scale >= current.cols || std::abs(cy) * m_scale >= current.rows) {
        return 0;
    }
    cv::Mat smallCurrent;
    cv::resize(current,
               smallCurrent,
               cv::Size(current.cols / m_scale, current.rows / m_scale),
               0,
               0,
               cv::INTER_LINEAR);
    cv::Mat laplacian;
    cv::Laplacian(smallCurrent, laplacian, CV_32F, 1, 1, 0);
    laplacian = laplacian.mul(laplacian);
    cv::Mat integral;
    cv::integral(laplacian, integral, CV_64F);
    m_anchor = m_refStart = m_anchor2 = m_refStart2 = cv::Point(0, 0);
    subProc(integral, current.cols, current.rows, cx, cy, m_anchor, m_refStart, m_patch);
    return refineOffset(current, reference, cx, cy, dx, dy, s2);
}

void CGkProcessor::preRegister(const cv::Mat &current,
                               const cv::Mat &smallReference,
                               double &cx,
                               double &cy)
{
    m_anchor = m_refStart = m_anchor2 = m_refStart2 = cv::Point(0, 0);

    // Scored on illumination-normalised small images: vignetting is the same in every frame,
    // and would otherwise correlate best at no shift at all. The frame's side and the
    // reference's side, each on a worker.
    cv::Mat smallCurrent;
    cv::Mat flatCurrent;
    cv::Mat flatReference;
    m_workers.run(2, [&](int side) {
        if (side == 0) {
            cv::resize(current,
                       smallCurrent,
                       cv::Size(current.cols / m_scale, current.rows / m_scale),
                       0,
                       0,
                       cv::INTER_LINEAR);
            flatCurrent = normalizedSmall(smallCurrent);
        } else {
            flatReference = normalizedSmall(smallReference);
        }
    });
    CV_Assert(smallCurrent.size() == smallReference.size());
    const int w = cv::getOptimalDFTSize(flatCurrent.cols);
    const int h = cv::getOptimalDFTSize(flatCurrent.rows);
    cv::Mat paddedCurrent = flatCurrent;
    cv::Mat paddedReference = flatReference;
    if (w != flatCurrent.cols || h != flatCurrent.rows) {
        cv::copyMakeBorder(flatCurrent,
                           paddedCurrent,
                           0,
                           h - flatCurrent.rows,
                           0,
                           w - flatCurrent.cols,
                           cv::BORDER_REPLICATE);
        cv::copyMakeBorder(flatReference,
                           paddedReference,
                           0,
                           h - flatReference.rows,
                           0,
                           w - flatReference.cols,
                           cv::BORDER_REPLICATE);
    }
    // The correlation's peak, and beside it the edge energy of the frame for the most textured
    // window below, which does not depend on it.
    cv::Point2d p;
    cv::Mat integral;
    m_workers.run(2, [&](int part) {
        if (part == 0) {
            p = cv::phaseCorrelate(paddedCurrent, paddedReference);
        } else {
            cv::Mat laplacian;
            cv::Laplacian(smallCurrent, laplacian, CV_32F, 1, 1, 0);
            laplacian = laplacian.mul(laplacian);
            cv::integral(laplacian, integral, CV_64F);
        }
    });
    // Nearest, ties to even; a peak that is not a number starts the search at no shift.
    const int m
        = std::isfinite(p.x) && std::abs(p.x) < w ? static_cast<int>(std::nearbyint(p.x)) : 0;
    const int o
        = std::isfinite(p.y) && std::abs(p.y) < h ? static_cast<int>(std::nearbyint(p.y)) : 0;

    // The peak is ambiguous by whole periods of the padded size: score the candidates directly,
    // each on a worker, and take the best in the candidates' order.
    double best = 0;
    double second = 0;
    cv::Point2d bestPos(cx, cy);
    cv::Point2d secondPos = m_secondShift;
    const int stepX = std::max(w / 2, 1);
    const int stepY = std::max(h / 2, 1);
    std::vector<cv::Point> candidates;
    for (int tx = -w; tx <= w; tx += stepX) {
        for (int ty = -h; ty <= h; ty += stepY) {
            candidates.emplace_back(m + tx, o + ty);
        }
    }
    std::vector<double> scores(candidates.size(), 0.0);
    m_workers.run(int(candidates.size()), [&](int k) {
        const cv::Point &at = candidates[size_t(k)];
        scores[size_t(k)] = matchEval(flatReference, flatCurrent, at.x, at.y);
    });
    for (size_t k = 0; k < candidates.size(); ++k) {
        const double q = scores[k];
        if (q > best) {
            second = best;
            secondPos = bestPos;
            best = q;
            bestPos = cv::Point2d(candidates[k]);
        } else if (q > second) {
            second = q;
            secondPos = cv::Point2d(candidates[k]);
        }
    }
    cx = bestPos.x;
    cy = bestPos.y;
    m_secondShift = secondPos;

    // The most textured window: edge energy summed over the integral image.
    subProc(integral,
            current.cols,
            current.rows,
            static_cast<int>(cx),
            static_cast<int>(cy),
            m_anchor,
            m_refStart,
            m_patch);
    if (best < 0.8) {
        cv::Size second;
        subProc(integral,
                current.cols,
                current.rows,
                static_cast<int>(m_secondShift.x),
                static_cast<int>(m_secondShift.y),
                m_anchor2,
                m_refStart2,
                second);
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
                           cv::Point &refStart,
                           cv::Size &patch) const
{
    CV_Assert(integral.type() == CV_64FC1);
    const int k = m_scale;
    // The coarse shift is good to about a tenth-size pixel: the patch keeps that much, and the
    // verification's margin, away from the edges of the overlap on both frames.
    const int margin = std::max(m_marginX, m_marginY) + k + 1;
    const int shiftX = cx * k;
    const int shiftY = cy * k;
    const int x0 = std::max(0, -shiftX) + margin;
    const int x1 = std::min(width, width - shiftX) - margin;
    const int y0 = std::max(0, -shiftY) + margin;
    const int y1 = std::min(height, height - shiftY) - margin;
    // Never below the template, which the template path cuts from the patch's corner.
    patch = cv::Size(std::max(std::min(m_searchSize.width, x1 - x0), m_tplSize.width),
                     std::max(std::min(m_searchSize.height, y1 - y0), m_tplSize.height));
    const int ww = patch.width / k;
    const int wh = patch.height / k;
    // The anchor's range at full size, and the tenth-size windows that start inside it.
    const int ax0 = std::max(x0, 5);
    const int ax1 = std::min(x1 - patch.width, width - patch.width - 6);
    const int ay0 = std::max(y0, 5);
    const int ay1 = std::min(y1 - patch.height, height - patch.height - 6);
    const int sx0 = std::max((ax0 + k - 1) / k, 0);
    const int sx1 = std::min(ax1 / k, integral.cols - 1 - ww);
    const int sy0 = std::max((ay0 + k - 1) / k, 0);
    const int sy1 = std::min(ay1 / k, integral.rows - 1 - wh);
    int bx = -1;
    int by = -1;
    double best = -1;
    for (int x = sx0; x <= sx1; ++x) {
        for (int y = sy0; y <= sy1; ++y) {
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
    // No tenth-size window inside (an overlap too narrow for the template): the middle of the
    // range, which the verification then judges.
    const int px = bx >= 0 ? bx * k : (ax0 + ax1) / 2;
    const int py = by >= 0 ? by * k : (ay0 + ay1) / 2;
    anchor = cv::Point(std::min(std::max(px, 5), width - patch.width - 6),
                       std::min(std::max(py, 5), height - patch.height - 6));
    refStart = cv::Point(
        std::min(std::max(anchor.x + shiftX - m_tplSize.width, 0), width - m_winSize.width - 1),
        std::min(std::max(anchor.y + shiftY - m_tplSize.height, 0), height - m_winSize.height - 1));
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
    // The two patches' corners and descriptors side by side, each side with an extractor of its
    // own.
    const cv::Mat *patches[2] = { &currentPatch, &referencePatch };
    std::vector<cv::KeyPoint> keys[2];
    cv::Mat descriptors[2];
    m_workers.run(2, [&](int side) {
        cv::Mat patch8;
        patches[side]->convertTo(patch8, CV_8U, 1, 0);
        const int threshold = calThreshold(patch8);
        cv::FAST(patch8, keys[side], threshold, true, cv::FastFeatureDetector::TYPE_9_16);
        (side == 0 ? m_orb : m_orbReference)->compute(patch8, keys[side], descriptors[side]);
    });
    const std::vector<cv::KeyPoint> &kc = keys[0];
    const std::vector<cv::KeyPoint> &kr = keys[1];
    const cv::Mat &dc = descriptors[0];
    const cv::Mat &dr = descriptors[1];
    if (kc.empty() || kr.empty() || dc.empty() || dr.empty()) {
        publishTrace();
        return none;
    }

    // In bands of the current patch's descriptors, each matched against all of the reference's
    // and put back in their order.
    std::vector<std::vector<cv::DMatch>> knn(size_t(dc.rows));
    m_workers.forRowBands(dc.rows, kMatchBandRows, [&](int first, int end) {
        std::vector<std::vector<cv::DMatch>> part;
        m_matcher->knnMatch(dc.rowRange(first, end), dr, part, 2);
        for (size_t i = 0; i < part.size(); ++i) {
            for (cv::DMatch &match : part[i]) {
                match.queryIdx += first;
            }
            knn[size_t(first) + i] = std::move(part[i]);
        }
    });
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
    const bool strong = s >= kApartScore;
    const double apart = strong ? apartPeak(r, at) : -1.0;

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
    m_work.apartPeak = strong ? apart : second;
    if (s < 0.96 && std::trunc(second - s) == 0) {
        unique = false;
    }
    // Repeating ground (a grid, a counting chamber) matches a period away as well as at the peak:
    // the place taken is one of several, and trusting the peak would put the frame a whole
    // number of periods off. Such a match measures nothing. Only a peak of its own counts: the
    // broad slopes of a match on soft ground are the same place.
    m_work.ambiguous = m_work.apartPeak >= s - kAmbiguousMargin;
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

bool CGkProcessor::refineSubPixel(const cv::Mat &current,
                                  const cv::Mat &reference,
                                  const cv::Rect &region,
                                  double &dx,
                                  double &dy,
                                  double &sharpness) const
{
    sharpness = -1;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::abs(dx) > reference.cols
        || std::abs(dy) > reference.rows) {
        return false;
    }
    // The part of the region whose place in the reference lies inside it, with room for the
    // interpolation and for the steps.
    constexpr int kRoom = 4;
    const cv::Point whole(int(std::floor(dx)), int(std::floor(dy)));
    const cv::Rect inReference(
        kRoom - whole.x, kRoom - whole.y, reference.cols - 2 * kRoom, reference.rows - 2 * kRoom);
    const cv::Rect r = centred(region, kRefineSidePx) & inReference
        & cv::Rect(0, 0, current.cols, current.rows);
    if (r.width < 16 || r.height < 16) {
        return false;
    }
    const cv::Rect window(
        r.x + whole.x - kRoom, r.y + whole.y - kRoom, r.width + 2 * kRoom, r.height + 2 * kRoom);
    return refineOn(normalizedRegion(current, r),
                    r,
                    normalizedRegion(reference, window),
                    window,
                    dx,
                    dy,
                    sharpness);
}

double CGkProcessor::contrastSharpness(const cv::Mat &gray, int radius)
{
    if (gray.empty()) {
        return 0;
    }
    cv::Mat g;
    if (gray.channels() == 3) {
        cv::cvtColor(gray, g, cv::COLOR_RGB2GRAY);
        g.convertTo(g, CV_32F);
    } else {
        gray.convertTo(g, CV_32F);
    }
    cv::Mat gx;
    cv::Mat gy;
    cv::Sobel(g, gx, CV_32F, 1, 0, 3);
    cv::Sobel(g, gy, CV_32F, 0, 1, 3);
    // The variance about the local mean: a change of illumination across the region (vignetting)
    // adds variance but no edges.
    const cv::Size box(2 * radius + 1, 2 * radius + 1);
    cv::Mat mean;
    cv::Mat meanSq;
    cv::boxFilter(g, mean, CV_32F, box, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    cv::sqrBoxFilter(g, meanSq, CV_32F, box, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    const double variance = std::max(cv::mean(meanSq)[0] - cv::mean(mean.mul(mean))[0], 0.0);
    const double energy = (gx.dot(gx) + gy.dot(gy)) / double(g.total());
    return energy / (variance + 1.0);
}

double CGkProcessor::relativeSharpness(
    const cv::Mat &current, const cv::Mat &reference, const cv::Rect &region, double dx, double dy)
{
    int ix = 0;
    int iy = 0;
    if (!truncToInt(std::round(dx), ix) || !truncToInt(std::round(dy), iy)) {
        return 1;
    }
    const cv::Rect r = region & cv::Rect(0, 0, current.cols, current.rows)
        & cv::Rect(-ix, -iy, reference.cols, reference.rows);
    if (r.width < 8 || r.height < 8) {
        return 1;
    }
    const double fr = contrastSharpness(reference(r + cv::Point(ix, iy)), kNormRadius);
    const double fc = contrastSharpness(current(r), kNormRadius);
    return fr > 0 ? fc / fr : 1.0;
}

double CGkProcessor::lightFreeSharpness(
    const cv::Mat &current, const cv::Mat &reference, const cv::Rect &region, int dx, int dy)
{
    const cv::Rect r = region & cv::Rect(0, 0, current.cols, current.rows)
        & cv::Rect(-dx, -dy, reference.cols, reference.rows);
    if (r.width < 8 || r.height < 8) {
        return 1;
    }
    // Only the region grown by the normalisation's radius is read, so only that is made gray:
    // the same values as from the whole frame, without two whole-frame conversions a frame.
    const auto normalized = [](const cv::Mat &image, const cv::Rect &region) {
        const cv::Rect cut = cv::Rect(region.x - kNormRadius,
                                      region.y - kNormRadius,
                                      region.width + 2 * kNormRadius,
                                      region.height + 2 * kNormRadius)
            & cv::Rect(0, 0, image.cols, image.rows);
        cv::Mat g;
        if (image.channels() == 3) {
            cv::cvtColor(image(cut), g, cv::COLOR_RGB2GRAY);
        } else {
            g = image(cut);
        }
        g.convertTo(g, CV_32F);
        return normalizedRegion(g, region - cut.tl());
    };
    const double fr = normalizedSharpness(normalized(reference, r + cv::Point(dx, dy)));
    const double fc = normalizedSharpness(normalized(current, r));
    return fr > 0 ? fc / fr : 1.0;
}
