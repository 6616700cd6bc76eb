// The registration half of live stitching: a queue of preview frames, a worker that picks the
// sharpest of the next few, measures its shift against a reference frame and hands trusted frames
// with their place to the blending engine it owns.
#pragma once

#include "gkblend.h"
#include "gkturnkeeper.h"
#include "imageprostitch.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

// Where the registration is with following the stage.
enum eRegState : int {
    REG_IDLE = 0, // before startProcess
    REG_TRACKING = 1,
    REG_LOST = 2, // the last frames matched nothing near enough
    REG_REPAIR = 3, // the user repairs the mosaic by hand
    REG_RESTART = 5, // the user picks the place to go on from (4 is not used)
};

// Threads. The GUI thread (the live run) calls pushBack, the repair and restart controls,
// stopProcess, getCropParams and the destructor. The engine's worker does everything else: it
// scores the queued frames, registers, reports and queues frames for blending. The blending
// engine's worker calls blendCallBack.
//
// Callbacks:
// - the report callback runs on the registration worker after every processed frame. Its mosaic
//   pointer is the blending engine m_blend itself (its canvas is made of tiles, with no pixel
//   block to point at) and its row step that of a dense copy; readers of the pixels go through
//   m_blend (getData, copyCanvas).
// - the event callback runs on the registration worker for the registration's own events (1, 2,
//   3, 4, 5 around an enlargement, 7, 8, 10 and 24 after a frame), on the blending worker for the
//   events the blending engine forwards (1 to 5), and on the caller's thread for the events of the
//   repair and restart controls (9, 10, 13, 14, 22, 23, 25).
// A receiver must not block and must not call back into the engine or destroy it: the GUI thread
// joins both workers in stopProcess and in the destructor, so a receiver that waits for the GUI
// thread deadlocks it. Post a queued signal instead.
class CGkProcessor
{
public:
    // The estimate of where the current frame lies in the reference: pixel (u, v) of the current
    // frame shows what pixel (u + dx, v + dy) of the reference shows; s is the confidence (a
    // correlation peak), s2 the correlation level away from the peak.
    enum class Path { None, Feature, Template };
    struct Estimate
    {
        double s = 0;
        double s2 = 0;
        double dx = 0;
        double dy = 0;
        bool unique = true;
        // How sharp the current frame is against the reference where they overlap, with their
        // contrast taken out: about 1 for frames alike, lower for a blurred current frame.
        double sharpness = 1;
        // The peak over the best peak apart from it (one that a valley parts from it, not its
        // own slope on soft ground); below 0 where it was not measured, when s - s2 serves.
        double margin = -1;
        // The offset carries its sub-pixel part: the sub-pixel refinement could judge it.
        bool refined = true;
    };
    // What the last registration measured, for tests and benchmarks.
    struct Trace
    {
        Estimate estimate;
        Path path = Path::None;
        int goodMatches = 0; // after the ratio test
        int keptPairs = 0; // after the pair filter (equal to goodMatches when it was skipped)
        int samples = 0; // consensus samples, 0 when no consensus ran
        bool pairFilter = false;
        // The template path: the highest correlation away from the peak it took, and whether it
        // came so near the peak that the match was ambiguous.
        double secondPeak = 0;
        bool ambiguous = false;
        // The highest correlation of a peak apart from the one taken (-1: none), and whether the
        // frame was accepted on the scan's own evidence (its place agreeing with the motion of the
        // frames before it) rather than on its absolute score.
        double apartPeak = -1;
        bool byEvidence = false;
        // The registration position after the frame (relative to the first frame, not rounded).
        cv::Point2d position { 0, 0 };
        // The offset before the sub-pixel refinement, and whether the refinement was kept.
        double roughDx = 0;
        double roughDy = 0;
        bool refined = false;
        // Which frame the worker took: its place among the frames queued since construction,
        // from 0. Set before the frame is processed, so a report callback can read it.
        std::uint64_t frame = 0;
    };
    // Where a frame lies on the stitched mosaic (searchMosaic), and how clearly.
    struct MosaicMatch
    {
        bool found = false; // a place was measured
        cv::Point2d position { 0, 0 }; // registration coordinates, to a fraction of a pixel
        // The whole frame's correlation with the mosaic over their overlap at the reduced size,
        // and its margin over the best peak apart from it anywhere in reach.
        double coarse = 0;
        double coarseMargin = 0;
        // The correlation at full size of the part of the frame on stitched picture, its margin
        // over a peak apart from it, and whether it falls away from the peak in every direction.
        double s = 0;
        double fineMargin = 0;
        bool falls = false;
        // The sub-pixel refinement ran; the frame's sharpness against the mosaic there.
        bool refined = false;
        double sharpness = -1;
    };
    using Estimator = std::function<Estimate(const cv::Mat &current, const cv::Mat &reference)>;

    // A frame of width x height (RGB, 8 bits a channel) into a canvas of canvasWidth x
    // canvasHeight with the first frame at its centre. Raises cv::Exception for sizes of 0 or
    // less or a canvas beyond int.
    CGkProcessor(int width,
                 int height,
                 long long canvasWidth,
                 long long canvasHeight,
                 ImageproStitchCallback stitchCallback,
                 ImageproStitchEventCallback eventCallback,
                 void *user);
    // Stops and joins the registration worker, then the blending worker, before anything else
    // goes; frames still queued are dropped.
    virtual ~CGkProcessor();

    CGkProcessor(const CGkProcessor &) = delete;
    CGkProcessor &operator=(const CGkProcessor &) = delete;

    void startProcess();
    // Queues a deep copy of one 24-bit frame whose rows are rowStride bytes apart (0: padded to 4
    // bytes). Ignored unless the worker runs, and for null data or a stride too short for the
    // width. At most 21 frames wait; the oldest goes first.
    void pushBack(void *data, int width, int height, int, int rowStride);
    // Joins the worker (a frame in progress is finished); queued frames stay. The last accepted
    // frame goes to the blending engine when it covers what nothing covers yet, so that the end of
    // a scan is in the mosaic.
    void stopProcess();
    void getCropParams(int &x, int &y, int &width, int &height);

    // Repair and restart controls; their events are sent on the caller's thread. A reference they
    // set takes effect at the worker's next frame.
    void setMRepairMode(bool on);
    void doMRepair(bool arm);
    void setRestartMode(bool on);
    void doRestart(bool newReference);
    bool setRefPos(int x, int y);

    // The mosaic, read by the stitching canvas.
    CGkBlend m_blend;

    // Tuning that follows from the frame size: the size unit and the search window for it.
    static int sizeUnit(int width, int height);
    static int searchSideFor(int sizeUnit);
    cv::Size searchSize() const { return m_searchSize; }
    cv::Size winSize() const { return m_winSize; }
    cv::Size tplSize() const { return m_tplSize; }

    // Seam for tests and benchmarks. setEstimator replaces estimateOffset in the verdict (and the
    // search of the mosaic after a loss, which then does not run) and seedGenerator fixes the
    // consensus draws; both before startProcess. The rest may be read
    // while the worker runs.
    void setEstimator(Estimator estimator) { m_estimator = std::move(estimator); }
    void seedGenerator(unsigned seed) { m_rng.seed(seed); }
    Trace lastTrace() const;
    size_t queuedFrames() const;
    // Frames the full queue has dropped since construction.
    std::uint64_t droppedFrames() const { return m_dropped; }
    // The threads a frame's registration is spread over (the worker and count - 1 helpers); 0 or
    // less: as many as the cores the process may run on allow (gkDefaultWorkerCount). Any
    // thread, at any time: taken up by the next frame. The placements do not depend on it. The
    // mosaic's blending has a count of its own (m_blend.setWorkerCount).
    void setWorkerCount(int count) { m_workers.setCount(count); }
    int workerCount() const { return m_workers.count(); }
    // An eRegState.
    int state() const { return m_state; }
    bool running() const { return m_running; }

    // The steps of a registration, run by the worker and open for tests and benchmarks, which
    // call them on their own thread while no worker runs.
    // What the worker does with a frame it took: score it at a tenth of its size (a wider frame
    // also at 64 px wide, the higher reading kept), then process.
    int processFrame(const cv::Mat &frame);
    int processBuffer(const cv::Mat &frame);
    int doRegister(const cv::Mat &current, const cv::Mat &reference, double &dx, double &dy);
    double calFV(const cv::Mat &image) const;
    double scoreFrame(const cv::Mat &frame) const;
    void setFocusValue(double fv) { m_fv = fv; }
    // The event sink handed to the blending engine (called on its worker).
    static void blendCallBack(void *context, eImageproStitchEvent event);
    double focusValue() const { return m_fv; }

    double estimateOffset(
        const cv::Mat &current, const cv::Mat &reference, double &dx, double &dy, double &s2);
    void preRegister(const cv::Mat &current, const cv::Mat &smallReference, double &cx, double &cy);
    // The fine stage alone, at the coarse shift of an expected offset (full-size pixels): where
    // the scan's motion says the frame lies when the coarse stage found it elsewhere.
    double estimateNear(const cv::Mat &current,
                        const cv::Mat &reference,
                        const cv::Point2d &expected,
                        double &dx,
                        double &dy,
                        double &s2);
    // The fine stage for a coarse shift (cx, cy) and the candidates preRegister left.
    double refineOffset(const cv::Mat &current,
                        const cv::Mat &reference,
                        double cx,
                        double cy,
                        double &dx,
                        double &dy,
                        double &s2);
    double
    matchEval(const cv::Mat &smallReference, const cv::Mat &smallCurrent, int x, int y) const;
    // Chooses the most textured patch of the current frame that lies, with the margins the
    // coarse shift's error needs, inside the overlap the coarse shift (tenth-size pixels) gives:
    // as large as the search size where the overlap allows, smaller where the frames are far
    // apart, so that the reach is the same in every direction.
    void subProc(const cv::Mat &integral,
                 const int &width,
                 const int &height,
                 const int &cx,
                 const int &cy,
                 cv::Point &anchor,
                 cv::Point &refStart,
                 cv::Size &patch) const;
    // Sub-pixel refinement of (dx, dy) for the region of the current frame: a few least-squares
    // translation steps on illumination-normalised images. Keeps (dx, dy) and returns false
    // where the refined offset would correlate worse. sharpness: the region's relative sharpness
    // against the reference there (as relativeSharpness, on the normalised images), -1 when the
    // region is too small or flat.
    bool refineSubPixel(const cv::Mat &current,
                        const cv::Mat &reference,
                        const cv::Rect &region,
                        double &dx,
                        double &dy,
                        double &sharpness) const;
    // Mean gradient energy over the variance about the mean within the radius, of a gray or RGB
    // image: its sharpness whatever its contrast, exposure or illumination.
    static double contrastSharpness(const cv::Mat &image, int radius);
    // The current region's contrastSharpness over that of the reference where it lies at (dx,
    // dy); 1 where there is nothing to compare.
    static double relativeSharpness(
        const cv::Mat &current, const cv::Mat &reference, const cv::Rect &region, double dx, double dy);
    // As relativeSharpness at a whole-pixel offset, on the gray images over their illumination
    // as the sub-pixel refinement judges: vignetting, gain and exposure cancel.
    static double lightFreeSharpness(
        const cv::Mat &current, const cv::Mat &reference, const cv::Rect &region, int dx, int dy);
    cv::Point2f featureAlign(const cv::Mat &currentPatch, const cv::Mat &referencePatch);
    int calThreshold(const cv::Mat &image8) const;
    cv::Point2f chGoodPoint(const std::vector<cv::Point2f> &pc,
                            const std::vector<cv::Point2f> &pr,
                            const std::vector<cv::Point2f> &allC,
                            const std::vector<cv::Point2f> &allR,
                            const int &samples,
                            const double &rejected) const;
    std::pair<double, double> templateMatch(
        const cv::Mat &current, const cv::Mat &reference, double &dx, double &dy, bool &unique);
    static cv::Point2d
    weightedCentroid(cv::Mat &map, cv::Point centre, cv::Size window, double &level);
    // The corner of the reference patch for a coarse shift (tenth-size pixels) and the anchor of
    // the search patch in the current frame, clamped as the feature path clamps it.
    // patch: the search patch's size (the search size when empty).
    cv::Point referencePatchOrigin(
        double cx, double cy, cv::Point anchor, cv::Size frame, cv::Size patch = cv::Size()) const;

    // The frame (gray, 32-bit) looked for on the stitched mosaic within reach (full-size pixels
    // each way) of the place predicted for its corner (registration coordinates). Reads the
    // mosaic through m_blend; a place where the frame overlaps too little stitched picture, or
    // none with texture, is no match.
    MosaicMatch
    searchMosaic(const cv::Mat &current, const cv::Point2d &predicted, const cv::Size &reach);
    // Whether a match on the mosaic is as clear as a frame must be to be placed by it, given the
    // lowest score the recent accepted frames allow.
    static bool clearOnMosaic(const MosaicMatch &match, double scoreFloor);

    // The point that stands for "no result" in the offset estimation.
    static cv::Point2f noResult();
    static bool isResult(const cv::Point2f &p);

    cv::Point anchor() const { return m_anchor; }
    cv::Point refStart() const { return m_refStart; }
    cv::Point anchor2() const { return m_anchor2; }
    cv::Point refStart2() const { return m_refStart2; }
    void setCandidates(cv::Point anchor, cv::Point refStart, cv::Point anchor2, cv::Point refStart2)
    {
        m_patch = m_searchSize;
        m_anchor = anchor;
        m_refStart = refStart;
        m_anchor2 = anchor2;
        m_refStart2 = refStart2;
    }

private:
    // trunc(v) as an int, when v is finite and its whole part fits.
    static bool truncToInt(double v, int &out);
    void initLUT();
    static void sthreadProcess(void *self);
    void threadProcess();
    // Reports the frame at its place (registration coordinates) rounded to whole pixels, and
    // hands it to the blending engine when due.
    void doStitchCallBack(const cv::Mat &frame,
                          const cv::Point2d &place,
                          eImageproStitchQuality quality,
                          double focusValue);
    void doEventCallBack(eImageproStitchEvent event);
    void checkFirstFrame(const cv::Mat &frame) const;
    void applyPendingReference();
    bool sharperThanReference(const cv::Mat &frame, int canvasX, int canvasY);
    // The median sharpness of the recent verified frames against the reference's, at most 1: the
    // sharpness gates ask a frame to be as sharp as the scan runs, not sharper than a reference
    // that happened to be taken at rest.
    double recentSharpnessShare() const;
    // A verified frame's sharpness (against the reference) and focus value into the histories.
    void noteVerified(double sharpness, double focus);
    // A new scale: the reference is 1 and nothing recent is known.
    void restartRecent();
    // The frame just estimated is out of focus against the recent verified frames.
    bool defocused() const;
    // Whether a place measured for the frame at time t (its place among the frames queued) agrees
    // with the motion of the last frames placed, straight on or along a curve, and the place
    // history restarted at one.
    bool agreesWithMotion(std::uint64_t t, const cv::Point2d &position) const;
    // Whether the last two steps of the places run the same way (within the bend of a path that
    // leaves new ground behind), or are too few or too short to tell.
    bool steadyMotion() const;
    // Where the motion of the last frames placed puts the frame at time t: along the curve
    // through the last three when there are three, else straight on from the last two; false
    // when it is not known.
    bool predictedPlace(std::uint64_t t, cv::Point2d &position) const;
    bool linearPlace(std::uint64_t t, cv::Point2d &position) const;
    bool curvedPlace(std::uint64_t t, cv::Point2d &position) const;
    void restartPlaces(const cv::Point2d &position);
    // For a frame that the reference did not place, lost or not: looks for it on the mosaic
    // around where the motion of the last frames placed puts it, over a reach that grows with the
    // frames since, and when it is found there as clearly as an accepted frame must be, takes it
    // as the place and the reference (lost: as the place the motion starts again from).
    bool recoverFromMosaic(const cv::Mat &frame, const cv::Mat &current, bool lost);
    // m_curPos as the place of the frame at m_time, and the direction of the step to it.
    void notePlace();

    // Whether a place measured for the frame at time t and the held one (m_held) both keep the
    // speed of the last two places before the held one, from the last of them on.
    bool keepsSpeed(std::uint64_t t, const cv::Point2d &position) const;
    const cv::Mat &smallOf(const cv::Mat &reference);
    // The reference over its illumination (its local mean), made once per reference like the
    // small one.
    const cv::Mat &normalizedOf(const cv::Mat &reference);
    void setReferenceGray(const cv::Mat &gray);

    int m_scale = 10;
    int m_width = 0;
    int m_height = 0;

    // Guards m_queue, the pending reference and m_wake.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // Made before the worker starts and ended after it is joined.
    CGkWorkers m_workers;
    std::thread m_thread;
    cv::Ptr<cv::DescriptorMatcher> m_matcher;
    ImageproStitchCallback m_stitchCallback = nullptr;
    ImageproStitchEventCallback m_eventCallback = nullptr;
    void *m_user = nullptr;
    std::deque<cv::Mat> m_queue;
    // The place of each queued frame among all frames queued (guarded by m_mutex).
    std::deque<std::uint64_t> m_queueIndex;
    std::uint64_t m_queuedTotal = 0;
    std::atomic<std::uint64_t> m_dropped { 0 };
    // Written by the controls on the caller's thread, read by the worker.
    std::atomic<int> m_state { REG_IDLE }; // an eRegState
    cv::Ptr<cv::ORB> m_orb;
    // The same extractor for the reference's patch, which is described beside the current one's.
    cv::Ptr<cv::ORB> m_orbReference;
    cv::Point2d m_curPos { 0, 0 };
    cv::Point2d m_refPos { 0, 0 };
    cv::Point2d m_secondShift { 0, 0 };
    cv::Point m_anchor { 0, 0 };
    cv::Point m_refStart { 0, 0 };
    cv::Point m_anchor2 { 0, 0 };
    cv::Point m_refStart2 { 0, 0 };
    // The search patch of the first candidate: the search size, or less where the overlap is
    // narrower.
    cv::Size m_patch;
    // The sharpness of the last estimate (Estimate::sharpness), and whether it was refined.
    double m_sharpness = 1;
    bool m_refined = true;
    // Sharpness on the scan's own scale, where the first reference is 1: the reference's, and that
    // of the last verified frames, whose median says how sharp the scan runs now (motion blur at
    // a steady speed makes every moving frame blurrier than a first frame taken at rest).
    double m_refSharpness = 1;
    std::deque<double> m_recentSharpness;
    // The focus values (m_fv) of the last verified frames.
    std::deque<double> m_recentFocus;
    // The scores of the last accepted frames: how well this specimen correlates where it is
    // matched right.
    std::deque<double> m_recentScores;
    // The last three places registered (time, position), the newest last, and the time of the
    // frame being registered (its place among the frames queued, or one more than the last when
    // frames are handed in directly).
    std::deque<std::pair<std::uint64_t, cv::Point2d>> m_places;
    std::uint64_t m_time = 0;
    // A clear match refused only for disagreeing with the motion (time 0: none), which the next
    // clear match may confirm.
    std::pair<std::uint64_t, cv::Point2d> m_held { 0, { 0, 0 } };
    // The frame just registered became the held match, or confirmed the one held.
    bool m_heldNow = false;
    bool m_confirmedHeld = false;
    // The direction of travel of the last registered step (a unit vector, (0, 0) unknown) and
    // the direction when a frame last went to the blending engine: a path that bends away from
    // it leaves what the frames since cover anew to no later frame.
    cv::Point2d m_stepDir { 0, 0 };
    cv::Point2d m_pushDir { 0, 0 };
    cv::Mat m_refFrame;
    cv::Mat m_lut;
    cv::Mat m_refGray;
    std::atomic<bool> m_running { false };
    bool m_lastGood = true;
    std::atomic<bool> m_repairArmed { false };
    bool m_firstPushed = false;
    std::atomic<bool> m_newRef { false };
    bool m_unique = true;
    bool m_jumped = false;
    // Set by the blending worker, read and cleared by the registration worker.
    std::atomic<bool> m_expanded { true };
    std::atomic<bool> m_blended { false };
    cv::Size m_searchSize;
    cv::Size m_winSize;
    int m_passCount = 0;
    int m_failCount = 0;
    cv::Size m_tplSize;
    int m_marginY = 20;
    int m_marginX = 20;
    int m_fastMax = 30;
    int m_fastMin = 3;
    int m_sampleAll = 30;
    int m_minPairs = 20;
    int m_iterations = 80;
    int m_manyMatches = 250;
    int m_minMatches = 20;
    double m_fv = 0;

    // A reference that a control set, applied by the worker before its next frame (guarded by
    // m_mutex).
    struct PendingReference
    {
        bool set = false;
        bool hasFrame = false;
        cv::Mat frame;
        cv::Point2d position { 0, 0 };
    };
    PendingReference m_pending;
    bool m_sizeChecked = false;
    // The blending engine asked for a frame while the frame was not accepted (worker only).
    bool m_blendDue = false;
    // The frame being reported was found again on the mosaic: it goes in however far it lies
    // from the last frame blended (worker only).
    bool m_refound = false;
    // The last accepted frame and the direction of travel, for the frames at a turn and at the
    // end (worker only, and the GUI thread after the join).
    CGkTurnKeeper m_turns;

    // The reference at a tenth of its size, made once per reference (dropped whenever m_refGray
    // is assigned), and the small version of an image that is not the reference.
    cv::Mat m_smallRef;
    cv::Mat m_smallOther;
    cv::Mat m_refNorm;
    cv::Mat m_normOther;

    // The scores of the frames that stayed queued behind the last chosen one, by their place
    // among the frames queued (worker only).
    std::vector<std::pair<std::uint64_t, double>> m_scores;

    // The consensus draws; seeded from the clock unless a test seeds it.
    mutable std::minstd_rand m_rng;
    Estimator m_estimator;
    // The trace of the registration in progress (worker only) and the last one published.
    Trace m_work;
    mutable std::mutex m_traceMutex;
    Trace m_trace;
    void publishTrace();
};
