// Where a frame lies on the stitched mosaic, for a frame the reference did not place (the
// registration lost, or failing against a reference that no longer shows the frame's ground): a
// masked correlation of the whole frame with the mosaic around the place the scan's motion
// predicts, at a reduced size, then the fine place at full size on the part of the frame that lies
// on stitched picture, to a fraction of a pixel.
#include "gkoffsetsteps.h"
#include "gkprocessor.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// The coarse search sees the frame about this many pixels wide: a quarter of a 640x480 frame,
// where a thin line is still a line and the search over two frames each way stays small.
constexpr int kCoarseWidthPx = 160;
// The illumination of the coarse images: a blur of this sigma in coarse pixels, as the coarse
// stage of the registration takes it.
constexpr double kCoarseLightSigma = 3.0;
// A place counts only where the frame overlaps the stitched mosaic by this share of its area.
constexpr double kMinOverlapShare = 0.15;
// The fine search reaches this far beyond a coarse pixel each way (full-size pixels).
constexpr int kFineSlackPx = 3;
// The part of the frame matched at full size is a rectangle of whole cells of this side, each
// stitched under it with the fine search's reach around it.
constexpr int kCellPx = 8;
// The fine match compares the detail finer than this (Gaussian sigma, pixels): the mosaic's own
// slow shading (the vignetting of the frames blended into it, meeting at their seams) is no
// part of what the frame shows there.
constexpr double kFineLightSigma = 6.0;
constexpr double kFineSmoothPx = 1.0;
// The peak of the fine match falls by at least kFallDip kFallPx away in every direction: a match
// along a single line scores as high all along it, which places the frame nowhere in particular.
constexpr int kFallPx = 3;
constexpr double kFallDip = 0.05;

// A gray image over its illumination, less 1: the detail relative to the light, 0 on flat
// ground. With a weight (1 stitched, 0 not), the light is taken over the weighted pixels alone
// and the result is 0 where the weight is, so that the fill pattern of the unstitched canvas
// neither lights nor shows.
cv::Mat relativeDetail(const cv::Mat &gray, const cv::Mat &weight, double sigma)
{
    cv::Mat light;
    if (weight.empty()) {
        cv::GaussianBlur(gray, light, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
    } else {
        cv::Mat lit;
        cv::Mat share;
        cv::GaussianBlur(gray.mul(weight), lit, cv::Size(), sigma, sigma, cv::BORDER_CONSTANT);
        cv::GaussianBlur(weight, share, cv::Size(), sigma, sigma, cv::BORDER_CONSTANT);
        cv::max(share, 1e-3, share);
        cv::divide(lit, share, light);
    }
    cv::Mat detail;
    cv::divide(gray, light + 1.0, detail);
    detail -= 1.0;
    if (!weight.empty()) {
        detail = detail.mul(weight);
    }
    return detail;
}

// relativeDetail of a region of a 32-bit gray image, computed on the region grown by three sigmas
// within the image, so that its values do not depend on where it was cut.
cv::Mat detailRegion(const cv::Mat &image, const cv::Rect &region, double sigma)
{
    const int grow = int(std::ceil(3 * sigma));
    const cv::Rect grown
        = cv::Rect(
              region.x - grow, region.y - grow, region.width + 2 * grow, region.height + 2 * grow)
        & cv::Rect(0, 0, image.cols, image.rows);
    return relativeDetail(image(grown), cv::Mat(), sigma)((region & grown) - grown.tl()).clone();
}

// The normalised correlation of the template with the image at every place of the template on
// it, over the pixels where the mask (1 stitched, 0 not; the image is 0 where it is 0) is set:
// -1 where they overlap by fewer than minOverlap pixels or either side is flat there.
cv::Mat
maskedCorrelation(const cv::Mat &image, const cv::Mat &mask, const cv::Mat &tpl, double minOverlap)
{
    cv::Mat st;
    cv::Mat stt;
    cv::Mat sti;
    cv::matchTemplate(mask, tpl, st, cv::TM_CCORR);
    cv::matchTemplate(mask, tpl.mul(tpl), stt, cv::TM_CCORR);
    cv::matchTemplate(image, tpl, sti, cv::TM_CCORR);
    cv::Mat sumMask;
    cv::Mat sumImage;
    cv::Mat sumSquares;
    cv::integral(mask, sumMask, CV_64F);
    cv::integral(image, sumImage, sumSquares, CV_64F, CV_64F);
    const auto box = [&tpl](const cv::Mat &s, int x, int y) {
        return s.at<double>(y, x) + s.at<double>(y + tpl.rows, x + tpl.cols)
            - s.at<double>(y, x + tpl.cols) - s.at<double>(y + tpl.rows, x);
    };
    cv::Mat out(st.size(), CV_32F);
    for (int y = 0; y < out.rows; ++y) {
        float *row = out.ptr<float>(y);
        for (int x = 0; x < out.cols; ++x) {
            const double n = box(sumMask, x, y);
            if (n < minOverlap) {
                row[x] = -1;
                continue;
            }
            const double t = st.at<float>(y, x);
            const double tt = stt.at<float>(y, x);
            const double i = box(sumImage, x, y);
            const double ii = box(sumSquares, x, y);
            const double ti = sti.at<float>(y, x);
            const double varT = tt - t * t / n;
            const double varI = ii - i * i / n;
            const double d = varT * varI;
            row[x] = d > 1e-12 ? float((ti - t * i / n) / std::sqrt(d)) : -1.0f;
        }
    }
    return out;
}

// The largest rectangle of set cells in a grid of 8-bit cells (0 or not), by the histogram of
// the runs of set cells above each row; empty when no cell is set.
cv::Rect largestRectangle(const cv::Mat &cells)
{
    std::vector<int> heights(size_t(cells.cols), 0);
    cv::Rect best;
    std::vector<int> stack;
    for (int y = 0; y < cells.rows; ++y) {
        const uchar *row = cells.ptr<uchar>(y);
        for (int x = 0; x < cells.cols; ++x) {
            heights[size_t(x)] = row[x] ? heights[size_t(x)] + 1 : 0;
        }
        stack.clear();
        for (int x = 0; x <= cells.cols; ++x) {
            const int h = x < cells.cols ? heights[size_t(x)] : 0;
            while (!stack.empty() && heights[size_t(stack.back())] >= h) {
                const int top = heights[size_t(stack.back())];
                stack.pop_back();
                const int left = stack.empty() ? 0 : stack.back() + 1;
                const cv::Rect r(left, y - top + 1, x - left, top);
                if (r.area() > best.area()) {
                    best = r;
                }
            }
            stack.push_back(x);
        }
    }
    return best;
}

// Whether the map's peak at `at` falls by kFallDip kFallPx away in all eight directions, all of
// them inside the map.
bool fallsEverywhere(const cv::Mat &r, cv::Point at)
{
    const double peak = r.at<float>(at);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) {
                continue;
            }
            const cv::Point p = at + cv::Point(dx, dy) * kFallPx;
            if (p.x < 0 || p.y < 0 || p.x >= r.cols || p.y >= r.rows
                || r.at<float>(p) > peak - kFallDip) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

CGkProcessor::MosaicMatch CGkProcessor::searchMosaic(const cv::Mat &current,
                                                     const cv::Point2d &predicted,
                                                     const cv::Size &reach)
{
    CV_Assert(current.type() == CV_32FC1 && current.cols == m_width && current.rows == m_height);
    MosaicMatch match;
    const int factor = std::max(1, int(std::lround(double(m_width) / kCoarseWidthPx)));
    const cv::Size small(m_width / factor, m_height / factor);
    const cv::Size reachSmall(std::max(1, reach.width / factor),
                              std::max(1, reach.height / factor));
    if (small.width < 8 || small.height < 8 || !std::isfinite(predicted.x)
        || !std::isfinite(predicted.y) || std::abs(predicted.x) > double(INT_MAX / 8)
        || std::abs(predicted.y) > double(INT_MAX / 8)) {
        return match;
    }

    // The searched area on the canvas, in whole coarse pixels from the predicted corner; where it
    // leaves the canvas it counts as unstitched.
    const cv::Point corner
        = m_blend.viewOf(int(std::lround(predicted.x)), int(std::lround(predicted.y)));
    const cv::Size areaSmall(small.width + 2 * reachSmall.width,
                             small.height + 2 * reachSmall.height);
    const cv::Rect area(corner - cv::Point(reachSmall.width, reachSmall.height) * factor,
                        areaSmall * factor);
    cv::Rect onCanvas = area & cv::Rect(0, 0, m_blend.m_canvasWidth, m_blend.m_canvasHeight);
    // Whole coarse pixels of the area.
    const cv::Point skip((onCanvas.x - area.x + factor - 1) / factor * factor + area.x - onCanvas.x,
                         (onCanvas.y - area.y + factor - 1) / factor * factor + area.y
                             - onCanvas.y);
    onCanvas = cv::Rect(onCanvas.x + skip.x,
                        onCanvas.y + skip.y,
                        (onCanvas.width - skip.x) / factor * factor,
                        (onCanvas.height - skip.y) / factor * factor);
    cv::Mat mosaic;
    cv::Mat coverage;
    if (onCanvas.width < factor || onCanvas.height < factor
        || !m_blend.copyReduced(onCanvas, factor, mosaic, coverage)) {
        return match;
    }
    cv::Mat mask = cv::Mat::zeros(areaSmall, CV_32F);
    cv::Mat gray = cv::Mat::zeros(areaSmall, CV_32F);
    const cv::Rect into((onCanvas.tl() - area.tl()) / factor, mosaic.size());
    {
        cv::Mat g;
        cv::cvtColor(mosaic, g, cv::COLOR_RGB2GRAY);
        cv::Mat grayInto = gray(into);
        g.convertTo(grayInto, CV_32F);
        // Only cells wholly stitched: the fill pattern averaged into a cell is no picture.
        cv::Mat stitched = coverage == 255;
        cv::Mat maskInto = mask(into);
        stitched.convertTo(maskInto, CV_32F, 1.0 / 255.0);
    }
    const double minOverlap = kMinOverlapShare * small.area();
    if (cv::countNonZero(mask) < minOverlap) {
        return match;
    }
    cv::Mat frameSmall;
    cv::resize(current, frameSmall, small, 0, 0, cv::INTER_AREA);
    const cv::Mat tpl = relativeDetail(frameSmall, cv::Mat(), kCoarseLightSigma);
    const cv::Mat image = relativeDetail(gray, mask, kCoarseLightSigma);
    const cv::Mat map = maskedCorrelation(image, mask, tpl, minOverlap);
    double coarse = 0;
    cv::Point at;
    cv::minMaxLoc(map, nullptr, &coarse, nullptr, &at);
    if (!(coarse > 0)) {
        return match;
    }
    // Clear over every other place in reach: repeating ground, or another place that looks alike.
    const double apart = gkoffset::apartPeak(map, at);
    match.coarse = coarse;
    match.coarseMargin = coarse - std::max(apart, 0.0);

    // The fine stage: the frame's place to within a coarse pixel, read at full size around it.
    const int margin = factor + kFineSlackPx;
    const cv::Point place = area.tl() + at * factor; // canvas
    const int border = margin + gkoffset::kNormRadius;
    const cv::Rect wanted(place - cv::Point(border, border),
                          cv::Size(m_width + 2 * border, m_height + 2 * border));
    const cv::Rect read = wanted & cv::Rect(0, 0, m_blend.m_canvasWidth, m_blend.m_canvasHeight);
    cv::Mat pixels;
    cv::Mat stitched;
    if (read.empty() || !m_blend.copyCanvas(read, &pixels, &stitched)) {
        return match;
    }
    // The part of the frame whose place, with the fine reach around it, is stitched: the largest
    // rectangle of whole cells.
    const cv::Rect frameOnRead(place - read.tl(), cv::Size(m_width, m_height));
    cv::Mat under = cv::Mat::zeros(m_height, m_width, CV_8UC1);
    const cv::Rect shared = frameOnRead & cv::Rect(0, 0, read.width, read.height);
    stitched(shared).copyTo(under(shared - frameOnRead.tl()));
    cv::erode(under,
              under,
              cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * margin + 1, 2 * margin + 1)),
              cv::Point(-1, -1),
              1,
              cv::BORDER_CONSTANT,
              cv::Scalar(0));
    cv::Mat cells;
    cv::resize(under, cells, cv::Size(m_width / kCellPx, m_height / kCellPx), 0, 0, cv::INTER_AREA);
    const cv::Rect covered = largestRectangle(cells == 255);
    // Within it, the most textured window of at most the search size, as the registration
    // against the reference takes its patch: smooth ground beside the detail adds only noise.
    const cv::Size most(std::min(covered.width, std::max(1, m_searchSize.width / kCellPx)),
                        std::min(covered.height, std::max(1, m_searchSize.height / kCellPx)));
    cv::Rect cellRect(covered.tl(), most);
    if (most != covered.size() && !covered.empty()) {
        cv::Mat coarseFrame;
        cv::resize(current, coarseFrame, cells.size(), 0, 0, cv::INTER_AREA);
        cv::Mat energy;
        cv::Laplacian(coarseFrame, energy, CV_32F, 1);
        energy = energy.mul(energy);
        cv::Mat sums;
        cv::integral(energy, sums, CV_64F);
        double best = -1;
        for (int y = covered.y; y + most.height <= covered.br().y; ++y) {
            for (int x = covered.x; x + most.width <= covered.br().x; ++x) {
                const double e = sums.at<double>(y, x)
                    + sums.at<double>(y + most.height, x + most.width)
                    - sums.at<double>(y, x + most.width) - sums.at<double>(y + most.height, x);
                if (e > best) {
                    best = e;
                    cellRect = cv::Rect(cv::Point(x, y), most);
                }
            }
        }
    }
    const cv::Rect part(cellRect.tl() * kCellPx, cellRect.size() * kCellPx);
    const int minSide = m_tplSize.width / 2;
    if (part.width < minSide || part.height < minSide) {
        return match;
    }

    // The mosaic's pixels that are not stitched take the light around them, so that the fill
    // pattern does not weigh in the normalisation of the stitched ones beside it.
    cv::Mat g8;
    cv::cvtColor(pixels, g8, cv::COLOR_RGB2GRAY);
    cv::Mat g;
    g8.convertTo(g, CV_32F);
    cv::Mat w;
    stitched.convertTo(w, CV_32F, 1.0 / 255.0);
    const cv::Size box(2 * gkoffset::kNormRadius + 1, 2 * gkoffset::kNormRadius + 1);
    cv::Mat lit;
    cv::Mat share;
    cv::boxFilter(g.mul(w), lit, CV_32F, box, cv::Point(-1, -1), true, cv::BORDER_CONSTANT);
    cv::boxFilter(w, share, CV_32F, box, cv::Point(-1, -1), true, cv::BORDER_CONSTANT);
    cv::max(share, 1e-3, share);
    cv::Mat light;
    cv::divide(lit, share, light);
    const cv::Mat filled = g.mul(w) + light.mul(1.0 - w);

    const cv::Rect window
        = (part + frameOnRead.tl() - cv::Point(margin, margin)) + cv::Size(2 * margin, 2 * margin);
    if ((window & cv::Rect(0, 0, read.width, read.height)) != window) {
        return match;
    }
    const cv::Mat zc = detailRegion(current, part, kFineLightSigma);
    const cv::Mat zw = detailRegion(filled, window, kFineLightSigma);
    // Scored a little smoothed, as the sub-pixel refinement scores its steps: on faint ground the
    // noise of a single frame would otherwise weigh as much as the detail it shares with the
    // mosaic, whose blend has averaged its own noise away.
    cv::Mat zcSmooth;
    cv::Mat zwSmooth;
    cv::GaussianBlur(zc, zcSmooth, cv::Size(), kFineSmoothPx, kFineSmoothPx, cv::BORDER_REFLECT);
    cv::GaussianBlur(zw, zwSmooth, cv::Size(), kFineSmoothPx, kFineSmoothPx, cv::BORDER_REFLECT);
    cv::Mat fine;
    cv::matchTemplate(zwSmooth, zcSmooth, fine, cv::TM_CCOEFF_NORMED);
    double s = 0;
    cv::Point q;
    cv::minMaxLoc(fine, nullptr, &s, nullptr, &q);
    match.s = s;
    match.falls = fallsEverywhere(fine, q);
    const double fineApart = gkoffset::apartPeak(fine, q);
    match.fineMargin = s - std::max(fineApart, 0.0);
    // The frame's corner on the read pixels, refined to a fraction of a pixel.
    double dx = window.x - part.x + q.x;
    double dy = window.y - part.y + q.y;
    // It runs (and tells a sharpness) only where the part has texture in both directions; a
    // whole-pixel place that no step improves stays as it is.
    double sharpness = -1;
    gkoffset::refineOn(zc, part, zw, window, dx, dy, sharpness);
    match.refined = sharpness >= 0;
    match.sharpness = sharpness;
    // Back to registration coordinates: the canvas position less the origin and the shift, and
    // beyond it by as much as the frames blended under the part were placed beyond their whole
    // pixels (the mosaic shows their pixels where they were written, not where they lie).
    int ox = 0;
    int oy = 0;
    m_blend.offsetFromView(ox, oy);
    const cv::Point2f beyond
        = m_blend.remainderOver(cv::Rect(read.x + int(std::lround(dx)) + part.x,
                                         read.y + int(std::lround(dy)) + part.y,
                                         part.width,
                                         part.height));
    match.position = cv::Point2d(read.x + dx + ox + beyond.x, read.y + dy + oy + beyond.y);
    match.found = std::isfinite(match.position.x) && std::isfinite(match.position.y);
    return match;
}
