// The growing mosaic of one live-stitching run: a colour canvas with its coverage mask, the queue
// of registered frames waiting to be blended, and the worker that blends them in.
#pragma once

#include "gktilecanvas.h"
#include "gkworkers.h"
#include "imageprostitch.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Three kinds of coordinates meet here: a registration offset (a frame's top-left corner relative
// to the first frame), the unshifted position (offset + origin) and the canvas position (unshifted
// + the shift by which growth to the left and top has moved the content). The canvas is a window
// of canvas width x height onto a plane of tiles (CGkTileCanvas) fixed to the unshifted
// positions: growing it moves the window and allocates nothing, and tiles are made when a frame
// first writes into them. The tiles together never take more than memoryBudget() bytes; a write
// that would need more raises the library's out-of-memory error, which ends the blending worker
// with the mosaic kept.
//
// Threads: the registration worker calls offsetToView, expandImg, pushFrameToBlend and
// pushIfUncovered; the engine's own worker blends; the GUI thread calls getData, and after the
// registration has stopped waitForQueueDrained, getCropParams and copyCanvas.
//
// The event callback runs on the blending worker: STITCH_EV_FRAME_DONE after every frame it took
// up, blended or not; if blending throws, STITCH_EV_NO_MEMORY (out of memory, the budget among
// it) or STITCH_EV_ERROR (anything else) once, and the worker stops (the mosaic stays). It hands
// over nothing but the code. The receiver only hands the code on: it must not block, nor call
// back into this engine, nor destroy it.
//
// Readers never see the tiles themselves: getData, copyCanvas and getRoiImg copy out under
// m_mutex.
class CGkBlend
{
public:
    // A frame waiting to be blended; the matrix shares the pixels the pusher handed over.
    struct BlendFrame
    {
        cv::Mat frame;
        int x = 0;
        int y = 0;
        // How far beyond (x, y) the registration placed the frame, a fraction of a pixel.
        cv::Point2f remainder { 0, 0 };
    };

    // The canvas layout a canvas position refers to: a position taken under one generation is
    // moved by the shift that later enlargements add.
    struct CanvasEpoch
    {
        std::uint64_t generation = 0;
        int shiftX = 0;
        int shiftY = 0;
    };

    // Starts the worker. The canvas starts as asked whatever its size, since nothing is allocated
    // until a frame is written. Raises cv::Exception for a frame or canvas size of 0 or less, or a
    // frame whose tiles alone do not fit in the budget; std::system_error when the worker thread
    // cannot be made.
    CGkBlend(const int &frameWidth,
             const int &frameHeight,
             const int &canvasWidth,
             const int &canvasHeight,
             cv::Point origin,
             ImageproStitchEventCallback eventCallback,
             void *user);
    // Stops and joins the worker (a blend in progress is finished) before anything is freed.
    ~CGkBlend();
    // Stops and joins the worker now, for an owner that must know no event comes any more before
    // it takes itself apart; a blend in progress is finished first, queued frames stay unblended.
    // Idempotent. Called from the event callback it only asks the worker to stop.
    void stopWorker();

    CGkBlend(const CGkBlend &) = delete;
    CGkBlend &operator=(const CGkBlend &) = delete;

    // Registration offset in, canvas position out. far: more than a frame away from the last
    // queued frame; outside: the frame leaves the canvas by more than one pixel (only ever set,
    // never cleared; a frame one pixel past the edge is a rounding of its sub-pixel place and is
    // written as it lies). Returns whether the position is worth blending.
    bool offsetToView(int &x, int &y, bool &far, bool &outside);
    // Registration offset in, canvas position out, and nothing else: for a frame whose offset
    // went through offsetToView before.
    cv::Point viewOf(int x, int y) const;
    // Grows the canvas by four frame sizes on each axis the frame at (x, y) leaves, and moves
    // (x, y), the queued frames and the last queued position with the content. Allocates
    // nothing, so it takes the lock only for a moment. Raises cv::Exception (code
    // cv::Error::StsNoMem) when the grown canvas would not fit in int coordinates; the engine is
    // then unchanged.
    void expandImg(int &x, int &y);
    // Queues a frame at a canvas position; false when it lies within a tenth of a frame of the
    // last queued one (unless the last blend failed). At most 11 frames wait, oldest dropped.
    // The pusher must not change the frame's pixels afterwards. remainder: how far beyond (x, y)
    // the frame was placed (see remainderOver).
    bool pushFrameToBlend(const cv::Mat &frame,
                          int &x,
                          int &y,
                          cv::Point2f remainder = cv::Point2f(0, 0));
    // Canvas position in, registration offset out.
    void offsetFromView(int &x, int &y);
    // The stitched bounds (the union of all reported frames) in canvas coordinates. Before any
    // frame this gives width = frame width and height = -frame height.
    void getCropParams(int &x, int &y, int &width, int &height);
    // Scales the canvas rectangle (rx, ry, rw, rh), or the whole canvas when rw is 0, into the
    // caller's 24-bit buffer of width x height pixels with rows padded to 4 bytes. False, with
    // the buffer untouched, during an enlargement or for a rectangle or buffer that is not
    // usable.
    bool getData(void *data, int width, int height, int rx, int ry, int rw, int rh);
    // Copies the frame-sized canvas rectangle at canvas position (x, y); false when it does not
    // lie inside the canvas.
    bool getRoiImg(const int &x, const int &y, cv::Mat &out);
    // Copies a canvas rectangle (which must lie inside the canvas) into image and mask, either
    // may be null; a matrix of that size and type is written in place, so it may wrap a caller's
    // buffer. False for a rectangle the canvas does not hold.
    bool copyCanvas(const cv::Rect &rect, cv::Mat *image, cv::Mat *mask = nullptr) const;
    // The canvas rectangle (which must lie inside the canvas) reduced factor times by area
    // averages: image (8-bit, three channels) and coverage (8-bit, 255 where every pixel averaged
    // is stitched, less where some are not), of the rectangle's size over factor (rounded down).
    // Read in pieces, so that no dense copy of a large rectangle is made. False for a rectangle
    // the canvas does not hold or one smaller than the factor.
    bool copyReduced(const cv::Rect &rect, int factor, cv::Mat &image, cv::Mat &coverage) const;
    // Queues a frame at canvas position (x, y) when it covers at least minPixels pixels that
    // neither the mosaic nor a queued or blending frame covers, whatever its distance from the
    // last queued one; false when it covers less. remainder as for pushFrameToBlend; besides: a
    // canvas rectangle that counts as covered too (a frame that follows).
    bool pushIfUncovered(const cv::Mat &frame,
                         int x,
                         int y,
                         int minPixels,
                         cv::Point2f remainder = cv::Point2f(0, 0),
                         const cv::Rect &besides = cv::Rect());
    // Frames are written at whole pixels, so the mosaic shows a point of the scene up to half a
    // pixel from where it lies: this is by how much further, the mean over the canvas rectangle
    // of the remainder of the frame whose picture shows at each place, (0, 0) where none.
    cv::Point2f remainderOver(const cv::Rect &rect) const;
    // Bytes the tiles take now, and at most since construction.
    std::uint64_t allocatedBytes() const;
    std::uint64_t peakAllocatedBytes() const;
    // Waits until every queued frame has been taken up and the last blend has ended, at most
    // timeoutMs. True when drained; false on the deadline or when the worker has stopped.
    bool waitForQueueDrained(int timeoutMs);

    // The registration side's sharpness verdict for the frame it examined last.
    void setSharpFrame(bool sharp) { m_sharpFrame = sharp; }
    bool isExpanding() const { return m_expanding; }
    CanvasEpoch currentEpoch() const;
    std::vector<cv::Point> queuedPositions() const;

    // min(2 GiB, a quarter of physical memory), unless setMemoryBudget set another value (0
    // restores the default). Read when an engine is built and whenever tiles are made.
    static std::uint64_t memoryBudget();
    static void setMemoryBudget(std::uint64_t bytes);
    // The threads a blend and a read of the mosaic are spread over (the caller and count - 1
    // helpers); 0 or less: as many as the cores the process may run on allow
    // (gkDefaultWorkerCount). Any thread, at any time: taken up by the next blend or read. The
    // mosaic does not depend on it.
    void setWorkerCount(int count) { m_workers.setCount(count); }
    int workerCount() const { return m_workers.count(); }
    // Tests: the next enlargement fails as if it had run out of memory.
    void injectAllocationFailure() { m_failNextAllocation = true; }

    // Helpers of the mosaic's geometry that the stitching run itself does not call.
    // Widens the stitched bounds by a frame at an unshifted position.
    void calTexSize(const int &x, const int &y);
    // Grows the canvas by addX columns when a frame at canvas position x leaves it to the left
    // (growX = addX, the content moves right) or to the right (growX = 0), and likewise by addY
    // rows; as expandImg.
    void calExtraOffset(
        int &growX, int &growY, const int &x, const int &y, const int &addX, const int &addY);
    // True unless a frame at canvas position (x, y) lies strictly inside the canvas.
    bool isOffsetInValid(const int &x, const int &y) const;
    // Clears every pixel (8-bit, one channel) outside the last row and column of which the pixel
    // or its right, lower or lower-right neighbour is 0.
    void cutBoundPixel(cv::Mat &image);

    // The steps of a blend, called by the worker on frame-sized copies and open for tests. blend
    // writes the frame at (x, y), moved only by the shift of enlargements since it was queued;
    // false when it does not fit or the flow check (reCheck) rejects it.
    bool blend(cv::Mat frame, int &x, int &y, cv::Point2f remainder = cv::Point2f(0, 0));
    // Copies the frame rectangle at (x, y) out of the canvas and mask (read) or into them, under
    // the lock, after moving (x, y) by any shift made since epoch. False for a rectangle that
    // does not fit in the canvas (one pixel past an edge still fits). A write makes the tiles it
    // needs, outside the lock; beyond the budget it raises cv::Exception (StsNoMem). A write
    // with taken (8-bit, frame-sized, set where the picture written is the frame's own) keeps
    // remainder there, for remainderOver.
    bool readAndWrite(cv::Mat &image,
                      cv::Mat &mask,
                      int &x,
                      int &y,
                      bool read,
                      CanvasEpoch &epoch,
                      const cv::Mat &taken = cv::Mat(),
                      cv::Point2f remainder = cv::Point2f(0, 0));
    bool isValidFrame(const int &x, const int &y);
    // Checkerboard of 128-pixel squares (255 and 204) counted from the bottom-left corner, which
    // is grey; row padding beyond the pixels is set to 0.
    static void fillPattern(cv::Mat &image);

    // Refines (x, y) by optical flow between the stitched picture under the frame and the frame.
    // True when it moved the position or rejected the frame (accepted = false). The blend takes
    // only the rejection from it.
    bool reCheck(const cv::Mat &region,
                 const cv::Mat &frame,
                 const cv::Mat &maskRegion,
                 int &x,
                 int &y,
                 bool &accepted);
    // What the tracked corners (status 1) say about a frame's place: (dx, dy) to take off its
    // position, the rounded median of their flow. False, leaving the position, when fewer than 11
    // were tracked or when their flow disagrees (the median distance from the median flow above
    // one pixel); true with accepted = false when their mean error is above 35 (no match).
    static bool flowStep(const std::vector<cv::Point2f> &from,
                         const std::vector<cv::Point2f> &to,
                         const std::vector<uchar> &status,
                         const std::vector<float> &error,
                         int &dx,
                         int &dy,
                         bool &accepted);
    // Median flow, mean error and spread (median distance from the median flow) of the points
    // optical flow tracked; false when fewer than 11 were tracked.
    static bool trackedFlow(const std::vector<cv::Point2f> &from,
                            const std::vector<cv::Point2f> &to,
                            const std::vector<uchar> &status,
                            const std::vector<float> &error,
                            cv::Point2d &flow,
                            float &meanError,
                            double &spreadPx);
    // The most textured square of an 8-bit one-channel image; with a coverage mask, the most
    // textured one that lies wholly where the mask is set (x = -1 when there is none).
    cv::Rect findSearchErea(cv::Mat &image);
    cv::Rect findSearchErea(cv::Mat &image, const cv::Mat &coverage);
    // Prepares the blend mask (the seam moves into the overlap) and writes the pixels to store;
    // maskRegion (whose pixels it shares) ends as the weight of the region in them, 0 where the
    // frame is written as it is.
    void fillOverlapArea(cv::Mat region, cv::Mat maskRegion, cv::Mat frame, cv::Mat &out);
    // The blend mask of a seam that crosses the frame: the mask eroded by a centred width x width
    // square, beyond the frame counting as covered (as cv::erode over the whole mask gives it).
    // out must not share the mask's pixels.
    static void seamMask(const cv::Mat &mask, int width, cv::Mat &out);
    // Mean value (HSV) of the frame minus that of the region, over the covered pixels, truncated.
    void diffBrightness(const cv::Mat &region,
                        const cv::Mat &frame,
                        const cv::Mat &mask,
                        int &difference);
    // Seam width and pyramid levels for a coverage mask; true when the seam reaches the edges.
    bool calMinWidth(const cv::Mat &mask, int &width, int &levels, int difference);

private:
    void threadProcess();
    static void sthreadProcess(void *self);
    bool
    blendInEpoch(const cv::Mat &frame, int &x, int &y, CanvasEpoch &epoch, cv::Point2f remainder);
    void sendEvent(eImageproStitchEvent event);
    void widenBounds(int x, int y);
    void growCanvas(int growX, int growY, int newWidth, int newHeight);
    // A canvas rectangle on the tile plane.
    cv::Rect toPlane(const cv::Rect &canvasRect) const;
    bool fits(std::int64_t x, std::int64_t y) const;
    // Under m_mutex: queues the frame (the caller makes room beyond the limit).
    void enqueue(const cv::Mat &frame, int x, int y, cv::Point2f remainder);
    void readScaled(const cv::Rect &source, cv::Mat &target);

    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_originX = 0;
    int m_originY = 0;
    int m_moveX = 0;
    int m_moveY = 0;
    int m_halfFrameWidth = 0;
    int m_halfFrameHeight = 0;
    int m_prevX = 0;
    int m_prevY = 0;
    int m_prevMoveX = -1;
    int m_prevMoveY = -1;
    int m_shiftX = 0;
    int m_shiftY = 0;
    int m_rightBound = 0;
    int m_leftBound = 0;
    int m_bottomBound = 0;
    int m_topBound = 0;

public:
    // Read by the owner for its reports; written only under m_mutex.
    int m_canvasWidth = 0;
    int m_canvasHeight = 0;
    mutable std::mutex m_mutex;

private:
    // Made before the worker starts and ended after it is joined. A read of the mosaic from
    // another thread while the worker's blend uses them runs on the reader's thread.
    CGkWorkers m_workers;
    std::atomic<bool> m_running { true };
    std::thread m_worker;
    int m_lastQueuedX = -1;
    int m_lastQueuedY = -1;
    ImageproStitchEventCallback m_eventCallback = nullptr;
    void *m_user = nullptr;
    int m_maxLevels = 1;
    std::deque<BlendFrame> m_queue;
    std::atomic<bool> m_lastBlendFailed { false };
    std::atomic<bool> m_sharpFrame { true };
    std::atomic<bool> m_expanding { false };

    // Guarded by m_mutex: wakes the worker, tells waitForQueueDrained about the queue.
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    bool m_inFlight = false;
    bool m_workerStopped = false;
    std::uint64_t m_generation = 0;
    std::atomic<bool> m_failNextAllocation { false };
    // Held for a whole enlargement, so that two never interleave.
    std::mutex m_growMutex;
    // The picture and the mask (guarded by m_mutex); the plane's row 0 lies the starting canvas
    // height below the starting canvas's top row, so that the checkerboard starts from its
    // bottom-left corner as fillPattern lays it.
    CGkTileCanvas m_tiles;
    int m_planeRow = 0;
    std::uint64_t m_peakBytes = 0;
    // The plane rectangle of the frame the worker is blending, for pushIfUncovered.
    cv::Rect m_inFlightPlane;
    // The pieces and the reduced picture of a view read, kept between reads (guarded by m_mutex).
    cv::Mat m_viewPiece;
    cv::Mat m_viewHalf[2];
    cv::Mat m_viewReduced;
};
