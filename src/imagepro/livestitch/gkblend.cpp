#include "gkblend.h"

#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::uint64_t kMaxBudget = std::uint64_t(2) << 30;
constexpr int kGrowFrames = 4;
constexpr int kMaxWaiting = 10;
// A frame this far past an edge lies there by the rounding of its sub-pixel place: it is written
// as it lies instead of growing the canvas for it.
constexpr int kEdgeSlackPx = 1;

std::atomic<std::uint64_t> g_budgetOverride { 0 };

std::uint64_t physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return std::uint64_t(pages) * std::uint64_t(pageSize);
}

// The most tiles a frame can touch, wherever it lies.
std::uint64_t frameTileBytes(int width, int height)
{
    const std::uint64_t side = CGkTileCanvas::kTileSide;
    const std::uint64_t across = (std::uint64_t(width) + 2 * kEdgeSlackPx + side - 2) / side + 1;
    const std::uint64_t down = (std::uint64_t(height) + 2 * kEdgeSlackPx + side - 2) / side + 1;
    return across * down * CGkTileCanvas::kTileBytes;
}

// Rows of a 24-bit image padded to 4 bytes, as the cameras and QImage lay them out.
std::int64_t paddedStride(std::int64_t width)
{
    return (width * 24 + 31) / 32 * 4;
}

// Clears the expanding flag however the enlargement ends.
class ExpandingScope
{
public:
    explicit ExpandingScope(std::atomic<bool> &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~ExpandingScope() { m_flag = false; }

private:
    std::atomic<bool> &m_flag;
};

} // namespace

CGkBlend::CGkBlend(const int &frameWidth,
                   const int &frameHeight,
                   const int &canvasWidth,
                   const int &canvasHeight,
                   cv::Point origin,
                   ImageproStitchEventCallback eventCallback,
                   void *user)
    : m_frameWidth(frameWidth)
    , m_frameHeight(frameHeight)
    , m_originX(origin.x)
    , m_originY(origin.y)
    , m_canvasWidth(canvasWidth)
    , m_canvasHeight(canvasHeight)
    , m_eventCallback(eventCallback)
    , m_user(user)
{
    CV_Assert(frameWidth > 0 && frameHeight > 0);
    CV_Assert(canvasWidth > 0 && canvasHeight > 0);

    if (frameTileBytes(frameWidth, frameHeight) > memoryBudget()) {
        CV_Error(cv::Error::StsNoMem, "a frame of this size does not fit in the memory budget");
    }
    m_planeRow = canvasHeight;

    m_halfFrameWidth = frameWidth / 2;
    m_halfFrameHeight = frameHeight / 2;
    m_prevX = m_originX;
    m_prevY = m_originY;
    m_rightBound = m_originX + frameWidth;
    m_leftBound = m_originX;
    m_bottomBound = m_originY;
    m_topBound = m_originY + frameHeight;

    const double minSide = std::min(frameWidth, frameHeight);
    m_maxLevels = std::min(static_cast<int>(std::trunc(std::log2(minSide) - 4)), 7);

    m_tiles.setWorkers(&m_workers);
    m_worker = std::thread(&CGkBlend::sthreadProcess, this);
}

CGkBlend::~CGkBlend()
{
    stopWorker();
}

void CGkBlend::stopWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_wake.notify_all();
    // The worker cannot join itself; it ends after the callback returns.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) {
        m_worker.join();
    }
}

std::uint64_t CGkBlend::memoryBudget()
{
    const std::uint64_t override = g_budgetOverride;
    if (override != 0) {
        return override;
    }
    const std::uint64_t quarter = physicalMemory() / 4;
    return quarter == 0 ? kMaxBudget : std::min(kMaxBudget, quarter);
}

void CGkBlend::setMemoryBudget(std::uint64_t bytes)
{
    g_budgetOverride = bytes;
}

void CGkBlend::fillPattern(cv::Mat &image)
{
    CV_Assert(image.type() == CV_8UC3);
    const int rows = image.rows;
    const int cols = image.cols;
    const size_t pixelBytes = size_t(cols) * 3;
    // A matrix over a caller's padded buffer has bytes beyond the pixels that belong to nobody; a
    // submatrix's step covers its parent's pixels, which are left alone.
    const size_t padding = image.isSubmatrix() ? 0 : image.step[0] - pixelBytes;
    for (int y = 0; y < rows; ++y) {
        uchar *row = image.ptr<uchar>(y);
        std::memset(row, 255, pixelBytes);
        if (padding > 0) {
            std::memset(row + pixelBytes, 0, padding);
        }
        const int band = (rows - 1 - y) / 128;
        for (int x0 = (band % 2 == 0) ? 0 : 128; x0 < cols; x0 += 256) {
            const int x1 = std::min(x0 + 128, cols);
            std::memset(row + size_t(x0) * 3, 204, size_t(x1 - x0) * 3);
        }
    }
}

void CGkBlend::widenBounds(int x, int y)
{
    m_leftBound = std::min(m_leftBound, x);
    m_rightBound = std::max(m_rightBound, x + m_frameWidth);
    m_topBound = std::min(m_topBound, y);
    m_bottomBound = std::max(m_bottomBound, y + m_frameHeight);
}

bool CGkBlend::offsetToView(int &x, int &y, bool &far, bool &outside)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    x += m_originX;
    y += m_originY;
    widenBounds(x, y);
    const bool worth = isValidFrame(x, y);
    if (m_lastQueuedX == -1 && m_lastQueuedY == -1) {
        // The first frame never falls under the skip rule of pushFrameToBlend.
        m_lastQueuedX = x + m_frameWidth / 10 + 1;
        m_lastQueuedY = y + m_frameHeight / 10 + 1;
    }
    x += m_shiftX;
    y += m_shiftY;

    far = false;
    const double distX = std::fabs(double(m_lastQueuedX) - double(x)) / m_frameWidth;
    const double distY = std::fabs(double(m_lastQueuedY) - double(y)) / m_frameHeight;
    if (static_cast<float>(distX) > 1.0f) {
        far = true;
    } else if (static_cast<float>(distY) > 1.0f) {
        far = true;
    }

    if (!fits(x, y)) {
        outside = true;
    }
    return worth;
}

bool CGkBlend::isValidFrame(const int &x, const int &y)
{
    const int dx = x - m_prevX;
    const int dy = y - m_prevY;
    m_prevX = x;
    m_prevY = y;
    m_moveX += std::abs(dx);
    m_moveY += std::abs(dy);

    bool result;
    if (m_moveX >= m_halfFrameWidth) {
        m_moveX = 0;
        if (m_moveY >= m_halfFrameHeight) {
            m_moveY = 0;
        }
        result = true;
    } else if (m_moveY >= m_halfFrameHeight) {
        m_moveY = 0;
        result = true;
    } else if (dx == 0 && dy == 0 && !(m_prevMoveX == 0 && m_prevMoveY == 0)) {
        // The stage has just stopped: the resting picture is worth one blend.
        result = true;
    } else {
        result = m_lastBlendFailed || !m_sharpFrame;
    }
    m_prevMoveX = dx;
    m_prevMoveY = dy;
    return result;
}

bool CGkBlend::pushFrameToBlend(const cv::Mat &frame, int &x, int &y, cv::Point2f remainder)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.size() > size_t(kMaxWaiting)) {
            m_queue.pop_front();
        }
        // After a failed blend exactly one push bypasses the skip rule.
        if (!m_lastBlendFailed.exchange(false)) {
            if (std::abs(std::int64_t(x) - m_lastQueuedX) <= m_frameWidth / 10
                && std::abs(std::int64_t(y) - m_lastQueuedY) <= m_frameHeight / 10) {
                return false;
            }
        }
        enqueue(frame, x, y, remainder);
    }
    m_wake.notify_one();
    return true;
}

void CGkBlend::enqueue(const cv::Mat &frame, int x, int y, cv::Point2f remainder)
{
    m_queue.push_back(BlendFrame { frame, x, y, remainder });
    m_lastQueuedX = x;
    m_lastQueuedY = y;
}

void CGkBlend::sthreadProcess(void *self)
{
    static_cast<CGkBlend *>(self)->threadProcess();
}

void CGkBlend::sendEvent(eImageproStitchEvent event)
{
    if (m_eventCallback) {
        m_eventCallback(m_user, event);
    }
}

void CGkBlend::threadProcess()
{
    while (m_running) {
        // An exception anywhere in here would end the process from this thread: report it once
        // and stop, keeping the mosaic.
        eImageproStitchEvent failure = STITCH_EV_FRAME_DONE;
        try {
            BlendFrame item;
            CanvasEpoch epoch;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_queue.empty()) {
                    m_wake.wait_for(lock, std::chrono::milliseconds(20));
                    continue;
                }
                item = std::move(m_queue.front());
                m_queue.pop_front();
                epoch = CanvasEpoch { m_generation, m_shiftX, m_shiftY };
                m_inFlight = true;
                m_inFlightPlane = toPlane(cv::Rect(item.x, item.y, m_frameWidth, m_frameHeight));
            }
            const bool ok = blendInEpoch(item.frame, item.x, item.y, epoch, item.remainder);
            m_lastBlendFailed = !ok;
            sendEvent(STITCH_EV_FRAME_DONE);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_inFlight = false;
            }
            m_drained.notify_all();
        } catch (const cv::Exception &e) {
            failure = e.code == cv::Error::StsNoMem ? STITCH_EV_NO_MEMORY : STITCH_EV_ERROR;
        } catch (const std::bad_alloc &) {
            failure = STITCH_EV_NO_MEMORY;
        } catch (...) {
            failure = STITCH_EV_ERROR;
        }
        if (failure != STITCH_EV_FRAME_DONE) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_inFlight = false;
                m_workerStopped = true;
            }
            m_drained.notify_all();
            try {
                sendEvent(failure);
            } catch (...) {
                // The receiver's own failure; the worker stops either way.
            }
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workerStopped = true;
    }
    m_drained.notify_all();
}

bool CGkBlend::waitForQueueDrained(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_drained.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [this] {
        return (m_queue.empty() && !m_inFlight) || m_workerStopped;
    });
    return m_queue.empty() && !m_inFlight;
}

cv::Point CGkBlend::viewOf(int x, int y) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return cv::Point(x + m_originX + m_shiftX, y + m_originY + m_shiftY);
}

CGkBlend::CanvasEpoch CGkBlend::currentEpoch() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return CanvasEpoch { m_generation, m_shiftX, m_shiftY };
}

std::vector<cv::Point> CGkBlend::queuedPositions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<cv::Point> positions;
    positions.reserve(m_queue.size());
    for (const BlendFrame &f : m_queue) {
        positions.emplace_back(f.x, f.y);
    }
    return positions;
}

bool CGkBlend::blend(cv::Mat frame, int &x, int &y, cv::Point2f remainder)
{
    CanvasEpoch epoch = currentEpoch();
    return blendInEpoch(frame, x, y, epoch, remainder);
}

bool CGkBlend::blendInEpoch(
    const cv::Mat &frame, int &x, int &y, CanvasEpoch &epoch, cv::Point2f remainder)
{
    if (frame.empty() || frame.cols != m_frameWidth || frame.rows != m_frameHeight
        || frame.type() != CV_8UC3) {
        return false;
    }
    // Frame-sized scratch kept per thread from blend to blend, as in the seam preparation.
    thread_local cv::Mat region;
    thread_local cv::Mat maskRegion;
    thread_local cv::Mat out;
    region.create(m_frameHeight, m_frameWidth, CV_8UC3);
    maskRegion.create(m_frameHeight, m_frameWidth, CV_8UC1);
    if (!readAndWrite(region, maskRegion, x, y, true, epoch)) {
        return false;
    }
    // The flow only vets the frame: it is written where the registration placed it. The
    // registration places frames to a fraction of a pixel and reports them rounded, so the mosaic
    // under a frame lies up to a pixel off it; a frame moved by the flow's whole-pixel reading
    // lines up with the frame blended before it, and frame by frame a block of the mosaic walked
    // pixels away from where its frames were placed.
    int flowX = x;
    int flowY = y;
    bool accepted = true;
    reCheck(region, frame, maskRegion, flowX, flowY, accepted);
    if (!accepted) {
        return false;
    }
    // The seam preparation writes every pixel of out, so it starts empty rather than as a copy
    // of the region.
    out.create(m_frameHeight, m_frameWidth, CV_8UC3);
    fillOverlapArea(region, maskRegion, frame, out);
    // Where the mosaic keeps less than half the weight, the picture is the frame's.
    thread_local cv::Mat taken;
    cv::compare(maskRegion, 128, taken, cv::CMP_LT);
    maskRegion.setTo(255);
    return readAndWrite(out, maskRegion, x, y, false, epoch, taken, remainder);
}

cv::Rect CGkBlend::toPlane(const cv::Rect &canvasRect) const
{
    return cv::Rect(
        canvasRect.x - m_shiftX, canvasRect.y - m_shiftY - m_planeRow, canvasRect.width,
        canvasRect.height);
}

bool CGkBlend::fits(std::int64_t x, std::int64_t y) const
{
    return x >= -kEdgeSlackPx && y >= -kEdgeSlackPx
        && x + m_frameWidth <= std::int64_t(m_canvasWidth) + kEdgeSlackPx
        && y + m_frameHeight <= std::int64_t(m_canvasHeight) + kEdgeSlackPx;
}

bool CGkBlend::readAndWrite(cv::Mat &image,
                            cv::Mat &mask,
                            int &x,
                            int &y,
                            bool read,
                            CanvasEpoch &epoch,
                            const cv::Mat &taken,
                            cv::Point2f remainder)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (epoch.generation != m_generation) {
        // The canvas grew to the left or top since this position was taken.
        x += m_shiftX - epoch.shiftX;
        y += m_shiftY - epoch.shiftY;
        epoch = CanvasEpoch { m_generation, m_shiftX, m_shiftY };
    }
    if (!fits(x, y)) {
        return false;
    }
    // The plane does not move when the canvas grows: the rectangle stays valid without the lock.
    const cv::Rect plane = toPlane(cv::Rect(x, y, m_frameWidth, m_frameHeight));
    if (read) {
        m_tiles.read(plane, &image, &mask);
        return true;
    }
    CV_Assert(image.size() == plane.size() && image.type() == CV_8UC3);
    CV_Assert(mask.size() == plane.size() && mask.type() == CV_8UC1);
    const std::vector<cv::Point> missing = m_tiles.missingTiles(plane);
    if (!missing.empty()) {
        const std::uint64_t needed
            = m_tiles.bytes() + std::uint64_t(missing.size()) * CGkTileCanvas::kTileBytes;
        if (needed > memoryBudget()) {
            CV_Error(cv::Error::StsNoMem, "the mosaic has reached its memory budget");
        }
        // Only this worker makes tiles: none of these appears meanwhile, and readers go on.
        lock.unlock();
        std::vector<CGkTileCanvas::Tile> made;
        made.reserve(missing.size());
        for (size_t i = 0; i < missing.size(); ++i) {
            made.push_back(CGkTileCanvas::makeTile());
        }
        lock.lock();
        for (size_t i = 0; i < missing.size(); ++i) {
            m_tiles.insert(missing[i], std::move(made[i]));
        }
        m_peakBytes = std::max(m_peakBytes, m_tiles.bytes());
    }
    m_tiles.write(plane, image, mask);
    if (!taken.empty()) {
        m_tiles.markRemainder(plane, taken, remainder);
    }
    return true;
}

void CGkBlend::expandImg(int &x, int &y)
{
    int growX = 0;
    int growY = 0;
    calExtraOffset(growX, growY, x, y, kGrowFrames * m_frameWidth, kGrowFrames * m_frameHeight);
    x += growX;
    y += growY;
}

void CGkBlend::calExtraOffset(
    int &growX, int &growY, const int &x, const int &y, const int &addX, const int &addY)
{
    CV_Assert(addX >= 0 && addY >= 0);
    // One enlargement at a time: each computes its sizes from the canvas the previous one left.
    // Every writer of the sizes holds this lock, so they are read here without m_mutex.
    std::lock_guard<std::mutex> growing(m_growMutex);
    const std::int64_t oldWidth = m_canvasWidth;
    const std::int64_t oldHeight = m_canvasHeight;
    std::int64_t newWidth = oldWidth;
    std::int64_t newHeight = oldHeight;
    int gx = 0;
    int gy = 0;
    if (x < 0) {
        newWidth += addX;
        gx = addX;
    } else if (std::int64_t(x) + m_frameWidth > oldWidth) {
        newWidth += addX;
    }
    if (y < 0) {
        newHeight += addY;
        gy = addY;
    } else if (std::int64_t(y) + m_frameHeight > oldHeight) {
        newHeight += addY;
    }
    growX = 0;
    growY = 0;
    if (newWidth == oldWidth && newHeight == oldHeight) {
        return;
    }
    // Positions stay far inside int, so that the arithmetic on them cannot overflow.
    if (newWidth > INT_MAX / 4 || newHeight > INT_MAX / 4
        || std::int64_t(m_shiftX) + gx > INT_MAX / 4
        || std::int64_t(m_shiftY) + gy > INT_MAX / 4) {
        CV_Error(cv::Error::StsNoMem, "the grown mosaic would leave the coordinate range");
    }
    growCanvas(gx, gy, static_cast<int>(newWidth), static_cast<int>(newHeight));
    growX = gx;
    growY = gy;
}

void CGkBlend::growCanvas(int growX, int growY, int newWidth, int newHeight)
{
    ExpandingScope expanding(m_expanding);
    if (m_failNextAllocation.exchange(false)) {
        CV_Error(cv::Error::StsNoMem, "failure injected by a test");
    }
    // The tiles stay where they are on the plane: the window moves over them.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_canvasWidth = newWidth;
    m_canvasHeight = newHeight;
    m_shiftX += growX;
    m_shiftY += growY;
    m_lastQueuedX += growX;
    m_lastQueuedY += growY;
    for (BlendFrame &f : m_queue) {
        f.x += growX;
        f.y += growY;
    }
    ++m_generation;
}

void CGkBlend::offsetFromView(int &x, int &y)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    x -= m_shiftX + m_originX;
    y -= m_shiftY + m_originY;
}

void CGkBlend::getCropParams(int &x, int &y, int &width, int &height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    x = m_leftBound + m_shiftX;
    y = m_topBound + m_shiftY;
    width = m_rightBound - m_leftBound;
    height = m_bottomBound - m_topBound;
}

void CGkBlend::readScaled(const cv::Rect &source, cv::Mat &target)
{
    // Zoomed out the area filter averages the fine texture instead of aliasing it. The source is
    // reduced first by the largest power of two that keeps it at least the target's size, piece
    // by piece, so that a view of the whole mosaic never composes it at full size; each piece is
    // a whole multiple of the factor, so the reduction is the same as one over the whole source.
    int factor = 1;
    while (factor < CGkTileCanvas::kTileSide
           && std::int64_t(target.cols) * factor * 2 <= source.width
           && std::int64_t(target.rows) * factor * 2 <= source.height) {
        factor *= 2;
    }
    const cv::Size reduced(source.width / factor, source.height / factor);
    const bool direct = reduced == target.size();
    cv::Mat &out = direct ? target : m_viewReduced;
    if (!direct) {
        m_viewReduced.create(reduced, CV_8UC3);
    }
    if (factor == 1) {
        m_tiles.read(toPlane(source), &out, nullptr);
    } else {
        const int piece = CGkTileCanvas::kTileSide;
        for (int py = 0; py < reduced.height * factor; py += piece) {
            for (int px = 0; px < reduced.width * factor; px += piece) {
                const int pw = std::min(piece, reduced.width * factor - px);
                const int ph = std::min(piece, reduced.height * factor - py);
                m_tiles.read(toPlane(cv::Rect(source.x + px, source.y + py, pw, ph)),
                             &m_viewPiece,
                             nullptr);
                cv::Mat dst = out(cv::Rect(px / factor, py / factor, pw / factor, ph / factor));
                // Halving has a vectorised path several times faster than one area pass over
                // the whole factor, and gives the same averages within rounding.
                cv::Mat half = m_viewPiece;
                int k = 0;
                for (int f = factor; f > 2; f /= 2) {
                    cv::resize(half, m_viewHalf[k], cv::Size(half.cols / 2, half.rows / 2), 0, 0,
                               cv::INTER_AREA);
                    half = m_viewHalf[k];
                    k ^= 1;
                }
                cv::resize(half, dst, dst.size(), 0, 0, cv::INTER_AREA);
            }
        }
    }
    if (!direct) {
        const bool shrinking = std::int64_t(target.cols) * target.rows
            < std::int64_t(m_viewReduced.cols) * m_viewReduced.rows;
        cv::resize(m_viewReduced,
                   target,
                   target.size(),
                   0,
                   0,
                   shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
    }
}

bool CGkBlend::getData(void *data, int width, int height, int rx, int ry, int rw, int rh)
{
    if (m_expanding) {
        return false;
    }
    if (!data || width <= 0 || height <= 0) {
        return false;
    }
    // With the stride within an int the buffer size, stride x height, stays within 64 bits.
    const std::int64_t stride = paddedStride(width);
    if (stride > INT_MAX) {
        return false;
    }
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        cv::Rect source(0, 0, m_canvasWidth, m_canvasHeight);
        if (rw != 0) {
            if (rw < 0 || rh <= 0 || rx < 0 || ry < 0 || std::int64_t(rx) + rw > m_canvasWidth
                || std::int64_t(ry) + rh > m_canvasHeight) {
                return false;
            }
            source = cv::Rect(rx, ry, rw, rh);
        }
        // The pixels land straight in the caller's buffer.
        cv::Mat target(height, width, CV_8UC3, data, size_t(stride));
        readScaled(source, target);
        return true;
    } catch (const cv::Exception &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool CGkBlend::copyCanvas(const cv::Rect &rect, cv::Mat *image, cv::Mat *mask) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0
        || std::int64_t(rect.x) + rect.width > m_canvasWidth
        || std::int64_t(rect.y) + rect.height > m_canvasHeight) {
        return false;
    }
    m_tiles.read(toPlane(rect), image, mask);
    return true;
}

bool CGkBlend::copyReduced(const cv::Rect &rect,
                           int factor,
                           cv::Mat &image,
                           cv::Mat &coverage) const
{
    if (factor < 1 || rect.width < factor || rect.height < factor) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (rect.x < 0 || rect.y < 0 || std::int64_t(rect.x) + rect.width > m_canvasWidth
        || std::int64_t(rect.y) + rect.height > m_canvasHeight) {
        return false;
    }
    const cv::Size reduced(rect.width / factor, rect.height / factor);
    image.create(reduced, CV_8UC3);
    coverage.create(reduced, CV_8UC1);
    // Pieces of whole multiples of the factor, so that no area averaged is split between two.
    const int piece = std::max(1, CGkTileCanvas::kTileSide / factor) * factor;
    cv::Mat pieceImage;
    cv::Mat pieceMask;
    for (int py = 0; py < reduced.height * factor; py += piece) {
        for (int px = 0; px < reduced.width * factor; px += piece) {
            const int pw = std::min(piece, reduced.width * factor - px);
            const int ph = std::min(piece, reduced.height * factor - py);
            m_tiles.read(
                toPlane(cv::Rect(rect.x + px, rect.y + py, pw, ph)), &pieceImage, &pieceMask);
            const cv::Rect into(px / factor, py / factor, pw / factor, ph / factor);
            cv::Mat imageTo = image(into);
            cv::Mat coverageTo = coverage(into);
            cv::resize(pieceImage, imageTo, into.size(), 0, 0, cv::INTER_AREA);
            cv::resize(pieceMask, coverageTo, into.size(), 0, 0, cv::INTER_AREA);
        }
    }
    return true;
}

cv::Point2f CGkBlend::remainderOver(const cv::Rect &rect) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tiles.remainderOver(toPlane(rect));
}

bool CGkBlend::getRoiImg(const int &x, const int &y, cv::Mat &out)
{
    return copyCanvas(cv::Rect(x, y, m_frameWidth, m_frameHeight), &out);
}

bool CGkBlend::pushIfUncovered(const cv::Mat &frame,
                               int x,
                               int y,
                               int minPixels,
                               cv::Point2f remainder,
                               const cv::Rect &besides)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const cv::Rect plane = toPlane(cv::Rect(x, y, m_frameWidth, m_frameHeight));
    cv::Mat mask;
    m_tiles.read(plane, nullptr, &mask);
    auto cover = [&](const cv::Rect &other) {
        const cv::Rect part = other & plane;
        if (!part.empty()) {
            mask(part - plane.tl()).setTo(255);
        }
    };
    for (const BlendFrame &f : m_queue) {
        cover(toPlane(cv::Rect(f.x, f.y, m_frameWidth, m_frameHeight)));
    }
    if (m_inFlight) {
        cover(m_inFlightPlane);
    }
    if (!besides.empty()) {
        cover(toPlane(besides));
    }
    if (int(mask.total()) - cv::countNonZero(mask) < minPixels) {
        return false;
    }
    if (m_queue.size() > size_t(kMaxWaiting)) {
        m_queue.pop_front();
    }
    enqueue(frame, x, y, remainder);
    lock.unlock();
    m_wake.notify_one();
    return true;
}

std::uint64_t CGkBlend::allocatedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tiles.bytes();
}

std::uint64_t CGkBlend::peakAllocatedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peakBytes;
}

void CGkBlend::calTexSize(const int &x, const int &y)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    widenBounds(x, y);
}

bool CGkBlend::isOffsetInValid(const int &x, const int &y) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !(x >= 0 && y >= 0 && std::int64_t(x) + m_frameWidth < m_canvasWidth
             && std::int64_t(y) + m_frameHeight < m_canvasHeight);
}

void CGkBlend::cutBoundPixel(cv::Mat &image)
{
    CV_Assert(image.type() == CV_8UC1);
    // Row by row from the top: a pixel looks only at itself and at pixels not yet visited, so the
    // pass sees the original values.
    for (int y = 0; y + 1 < image.rows; ++y) {
        uchar *row = image.ptr<uchar>(y);
        const uchar *below = image.ptr<uchar>(y + 1);
        for (int x = 0; x + 1 < image.cols; ++x) {
            if (row[x] == 0 || row[x + 1] == 0 || below[x] == 0 || below[x + 1] == 0) {
                row[x] = 0;
            }
        }
    }
}
