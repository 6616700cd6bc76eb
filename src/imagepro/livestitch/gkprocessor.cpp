#include "gkprocessor.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>

namespace {

constexpr size_t kQueueLimit = 21;
constexpr size_t kScoredFrames = 6;
constexpr auto kIdleWait = std::chrono::milliseconds(20);
// Rows of a band of the whole-frame steps: a few bands even at the smallest frames, a dozen at
// the largest.
constexpr int kBandRows = 180;
// Sharpness is judged against the scan's own: the reference where the frame overlaps it, with
// the contrast taken out, so that pale ground and a darker exposure are judged as sharp as they
// are. Below this focus value (a tenth-size frame without an edge above the noise: clear glass)
// nothing is placed whatever it correlates with.
constexpr double kFocusFloor = 0.005;
// A frame wider than ten times this is also measured at this width (a tenth of 640), so that a
// field of view is judged alike against the floor at every frame size: at a tenth of a finer
// frame the same ground's edges spread over more pixels and read lower (a smooth fundus at
// 1280x960 about 0.7 of what it reads at 640x480).
constexpr int kFocusWidthPx = 64;
// A frame is trusted when it is at least kAcceptSharpness as sharp as the reference on their
// overlap (a Gaussian blur of sigma 1 leaves about 0.55, sigma 3 under 0.2). It takes the
// reference over only when about as sharp (kTakeOverSharpness on the overlap at a quarter of the
// size, kKeepSharpness on the patch at full size), so that the references do not get blurrier
// along a scan.
constexpr double kAcceptSharpness = 0.6;
constexpr double kTakeOverSharpness = 0.75;
constexpr double kKeepSharpness = 0.9;
// A frame is blended over the mosaic when it is about as sharp as the reference on their overlap,
// or, where it reaches far past the reference and mostly covers anew, a little less.
constexpr double kBlendSharpness = 0.95;
constexpr double kBlendSharpnessFar = 0.9;
// The radius of the local contrast in the overlaps at a quarter of the size.
constexpr int kSmallRadius = 8;
// How many verified frames say how sharp the scan runs now: a third of a second at 30 frames/s,
// so that one defocused frame among them moves the median little.
constexpr size_t kRecentSharpnessFrames = 9;
// A frame far blurrier than the scan runs, or somewhat blurrier with under half the focus value of
// the recent verified frames, is out of focus: what it correlates with is not placed (a defocused
// frame matches the reference's coarse structure several pixels off).
constexpr double kDefocusedSharpness = 0.4;
constexpr double kDefocusedFocus = 0.5;
constexpr double kDefocusedFocusSharpness = 0.8;
// A frame clearly sharper than the reference takes it over from a tenth of a frame away: at a
// turn of the stage the motion blur turns with it, and a reference blurred across the new
// direction correlates ever worse with the frames along it.
constexpr double kSharperTakeOver = 1.1;
constexpr double kSharperReach = 0.1;
// Acceptance on the scan's own evidence, where correct matches score lower than on textured
// ground (soft, pale specimens): a match at least kEvidenceScore, kEvidenceMargin over any peak
// apart from it, not far below the lowest score of the recent accepted frames (kScoreSlack), at the
// place the motion of the last two registered frames predicts. The motion is read over at most
// kMotionFrames frames; the place must agree within kAgreePx plus kAgreeShare of a frame's travel,
// which a stage turning on a curve keeps to and a match elsewhere does not.
constexpr double kEvidenceScore = 0.6;
constexpr double kEvidenceMargin = 0.15;
constexpr double kScoreSlack = 0.15;
constexpr size_t kRecentScores = 9;
constexpr std::uint64_t kMotionFrames = 6;
constexpr double kAgreePx = 2.0;
constexpr double kAgreeShare = 0.35;
constexpr double kEvidenceReach = 0.2;
// A held match and the next one keep the scan's speed when their chords lie within kSpeedShare of
// the travel at that speed, and above kTurnChord of it: the chord of a half turn is 2/pi of its
// arc.
constexpr double kSpeedShare = 0.1;
constexpr double kTurnChord = 0.6;
// A path that bends by more than this from its direction when a frame was last blended (cosine of
// 30 degrees) leaves the last accepted frame's new ground to no later frame: it goes in. Steps
// shorter than kMinStepPx carry no direction.
constexpr double kBendCos = 0.866;
constexpr double kMinStepPx = 2.0;
// After a loss the frame is looked for on the mosaic around where the motion of the last frames
// placed puts it: first within an eighth of the frame height, and then as far farther as the scan
// travels in the frames since (at least a thirty-second of the frame width a frame, as a hand
// moves the stage), up to two frames each way.
constexpr double kReachStartShare = 0.125;
constexpr double kMinSpeedShare = 1.0 / 32;
constexpr double kReachFrames = 2.0;
// How long the search waits for the frames queued for blending to be in the mosaic: far more than
// a blend takes on a loaded machine; past it the search reads the mosaic as it is.
constexpr int kDrainWaitMs = 10000;
// Positions stay far inside int, so that the canvas arithmetic on them cannot overflow.
constexpr double kMaxPosition = double(1 << 29);

int canvasSide(long long side)
{
    CV_Assert(side > 0 && side <= INT_MAX);
    return static_cast<int>(side);
}

// Frame positions are whole pixels: nearest, half away from zero, of the position plus 0.05.
int toPosition(double v)
{
    if (!std::isfinite(v)) {
        return 0;
    }
    return static_cast<int>(std::clamp(std::round(v + 0.05), -kMaxPosition, kMaxPosition));
}

// What a place (x, y) has beyond its whole-pixel position (px, py); (0, 0) for a place that
// toPosition clamped or could not take.
cv::Point2f fraction(double x, int px, double y, int py)
{
    const double fx = x - px;
    const double fy = y - py;
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::abs(fx) > 1 || std::abs(fy) > 1) {
        return cv::Point2f(0, 0);
    }
    return cv::Point2f(float(fx), float(fy));
}

bool inside(const cv::Rect &r, const cv::Mat &image)
{
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0
        && std::int64_t(r.x) + r.width <= image.cols && std::int64_t(r.y) + r.height <= image.rows;
}

void toGray(const cv::Mat &image, cv::Mat &gray)
{
    if (image.channels() == 3) {
        cv::cvtColor(image, gray, cv::COLOR_RGB2GRAY);
    } else if (image.channels() == 4) {
        cv::cvtColor(image, gray, cv::COLOR_RGBA2GRAY);
    } else {
        CV_Assert(image.channels() == 1);
        image.copyTo(gray);
    }
}

// The middle value (the upper one of an even count) of a short history.
double medianOf(const std::deque<double> &values)
{
    std::vector<double> v(values.begin(), values.end());
    const auto middle = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    return *middle;
}

} // namespace

CGkProcessor::CGkProcessor(int width,
                           int height,
                           long long canvasWidth,
                           long long canvasHeight,
                           ImageproStitchCallback stitchCallback,
                           ImageproStitchEventCallback eventCallback,
                           void *user)
    : m_blend(width,
              height,
              canvasSide(canvasWidth),
              canvasSide(canvasHeight),
              cv::Point(canvasSide(canvasWidth) / 2, canvasSide(canvasHeight) / 2),
              &CGkProcessor::blendCallBack,
              this)
    , m_width(width)
    , m_height(height)
    , m_stitchCallback(stitchCallback)
    , m_eventCallback(eventCallback)
    , m_user(user)
    , m_turns(width, height)
{
    initLUT();
    const int e = sizeUnit(width, height);
    const int side = searchSideFor(e);
    m_searchSize = cv::Size(side, side);
    m_winSize = cv::Size(3 * e, 3 * e);
    m_tplSize = cv::Size(e, e);
    m_patch = m_searchSize;
    m_orb = cv::ORB::create(5000, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    m_orbReference = cv::ORB::create(5000, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    m_matcher = cv::DescriptorMatcher::create("BruteForce-Hamming");
    m_rng.seed(static_cast<unsigned>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

CGkProcessor::~CGkProcessor()
{
    stopProcess();
    // The blending worker calls blendCallBack on this object: it must end before any member goes.
    m_blend.stopWorker();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
    m_queueIndex.clear();
}

bool CGkProcessor::truncToInt(double v, int &out)
{
    if (!std::isfinite(v)) {
        return false;
    }
    const double t = std::trunc(v);
    if (t < double(INT_MIN) || t > double(INT_MAX)) {
        return false;
    }
    out = static_cast<int>(t);
    return true;
}

int CGkProcessor::sizeUnit(int width, int height)
{
    const double area = double(std::int64_t(width) * std::int64_t(height));
    return static_cast<int>(std::round(std::sqrt(std::sqrt(area)) * 0.5)) * 10;
}

int CGkProcessor::searchSideFor(int sizeUnit)
{
    if (sizeUnit < 120) {
        return 200;
    }
    return sizeUnit < 300 ? 300 : 400;
}

void CGkProcessor::initLUT()
{
    cv::Mat table(1, 256, CV_64F);
    for (int v = 0; v < 256; ++v) {
        table.at<double>(v) = double(v) * v / 255.0;
    }
    table.convertTo(m_lut, CV_8U, 1, 0);
}

void CGkProcessor::startProcess()
{
    if (m_thread.joinable()) {
        if (m_running) {
            return;
        }
        // The worker ended by itself after an error.
        m_thread.join();
    }
    m_running = true;
    m_state = REG_TRACKING;
    m_thread = std::thread(&CGkProcessor::sthreadProcess, this);
}

void CGkProcessor::pushBack(void *data, int width, int height, int, int rowStride)
{
    if (!m_running || !data || width <= 0 || height <= 0 || rowStride < 0) {
        return;
    }
    const std::int64_t stride
        = rowStride == 0 ? (std::int64_t(width) * 24 + 31) / 32 * 4 : std::int64_t(rowStride);
    if (stride < std::int64_t(width) * 3 || stride > INT_MAX) {
        return;
    }
    cv::Mat copy;
    try {
        const cv::Mat wrapped(height, width, CV_8UC3, data, size_t(stride));
        wrapped.copyTo(copy);
    } catch (const cv::Exception &) {
        // No memory for the copy, made on the thread that pushes (the GUI thread): this frame is
        // lost, the run goes on.
        return;
    } catch (const std::bad_alloc &) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.size() >= kQueueLimit) {
            m_queue.pop_front();
            m_queueIndex.pop_front();
            ++m_dropped;
        }
        m_queue.push_back(std::move(copy));
        m_queueIndex.push_back(m_queuedTotal++);
    }
    m_wake.notify_one();
}

void CGkProcessor::stopProcess()
{
    if (!m_thread.joinable()) {
        return;
    }
    m_running = false;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        return; // called from a callback on the worker: it ends after this frame
    }
    m_wake.notify_all();
    m_thread.join();
    m_thread = std::thread();
    // The worker has ended: what it kept of the last frame is this thread's now.
    m_turns.pushLast(m_blend);
}

void CGkProcessor::getCropParams(int &x, int &y, int &width, int &height)
{
    m_blend.getCropParams(x, y, width, height);
}

size_t CGkProcessor::queuedFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

CGkProcessor::Trace CGkProcessor::lastTrace() const
{
    std::lock_guard<std::mutex> lock(m_traceMutex);
    return m_trace;
}

void CGkProcessor::publishTrace()
{
    std::lock_guard<std::mutex> lock(m_traceMutex);
    m_trace = m_work;
}

void CGkProcessor::sthreadProcess(void *self)
{
    static_cast<CGkProcessor *>(self)->threadProcess();
}

void CGkProcessor::threadProcess()
{
    while (m_running) {
        // Everything in here is guarded: an exception leaving this thread would end the process.
        eImageproStitchEvent failure = STITCH_EV_FRAME_DONE;
        try {
            // The front frames are scored on shared headers without the lock, so that pushBack
            // never waits for the scoring; they are popped under it afterwards.
            std::vector<cv::Mat> front;
            std::vector<std::uint64_t> frontIndex;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_queue.empty()) {
                    m_wake.wait_for(lock, kIdleWait);
                    continue;
                }
                const auto n = std::ptrdiff_t(std::min(m_queue.size(), kScoredFrames));
                front.assign(m_queue.begin(), m_queue.begin() + n);
                frontIndex.assign(m_queueIndex.begin(), m_queueIndex.begin() + n);
            }
            // A frame's score never changes: those left behind the chosen one last time keep
            // theirs, and the new ones are scored side by side.
            std::vector<double> scores(front.size(), -1);
            std::vector<size_t> fresh;
            for (size_t i = 0; i < front.size(); ++i) {
                const auto known = std::find_if(m_scores.begin(),
                                                m_scores.end(),
                                                [&](const std::pair<std::uint64_t, double> &s) {
                                                    return s.first == frontIndex[i];
                                                });
                if (known != m_scores.end()) {
                    scores[i] = known->second;
                } else {
                    fresh.push_back(i);
                }
            }
            m_workers.run(int(fresh.size()), [&](int k) {
                scores[fresh[size_t(k)]] = scoreFrame(front[fresh[size_t(k)]]);
            });
            size_t best = 0;
            double bestFv = -1;
            for (size_t i = 0; i < front.size(); ++i) {
                if (scores[i] > bestFv) {
                    bestFv = scores[i];
                    best = i;
                }
            }
            m_fv = bestFv;
            m_scores.clear();
            for (size_t i = best + 1; i < front.size(); ++i) {
                m_scores.emplace_back(frontIndex[i], scores[i]);
            }
            {
                // A full queue may have dropped some of them meanwhile; pushes only append, so
                // the front is what is left of the scored frames, in order.
                std::lock_guard<std::mutex> lock(m_mutex);
                while (!m_queue.empty() && m_queueIndex.front() <= frontIndex[best]) {
                    m_queue.pop_front();
                    m_queueIndex.pop_front();
                }
            }
            const cv::Mat frame = front[best];
            m_work = Trace();
            m_work.frame = frontIndex[best];
            publishTrace();
            front.clear();
            if (frame.empty()) {
                std::this_thread::sleep_for(kIdleWait);
                continue;
            }
            processBuffer(frame);
        } catch (const cv::Exception &e) {
            failure = e.code == cv::Error::StsNoMem ? STITCH_EV_NO_MEMORY : STITCH_EV_ERROR;
        } catch (const std::bad_alloc &) {
            failure = STITCH_EV_NO_MEMORY;
        } catch (...) {
            failure = STITCH_EV_ERROR;
        }
        if (failure != STITCH_EV_FRAME_DONE) {
            m_running = false;
            try {
                doEventCallBack(failure);
            } catch (...) {
                // The receiver's own failure; the worker stops either way.
            }
            return;
        }
    }
}

double CGkProcessor::calFV(const cv::Mat &image) const
{
    if (image.empty()) {
        return 0;
    }
    cv::Mat gray;
    toGray(image, gray);
    cv::Mat gx;
    cv::Mat gy;
    cv::Sobel(gray, gx, CV_16S, 1, 0, 3, 1, 0);
    cv::Sobel(gray, gy, CV_16S, 0, 1, 3, 1, 0);
    cv::Mat ax;
    cv::Mat ay;
    cv::convertScaleAbs(gx, ax, 1, 0);
    cv::convertScaleAbs(gy, ay, 1, 0);
    cv::Mat g;
    cv::max(ax, ay, g);
    cv::LUT(g, m_lut, g);
    // The mean of the squares, summed exactly in 64 bits.
    const double mean = cv::norm(g, cv::NORM_L2SQR) / double(g.total());
    return std::sqrt(mean) / 255.0;
}

double CGkProcessor::scoreFrame(const cv::Mat &frame) const
{
    const cv::Size small(frame.cols / m_scale, frame.rows / m_scale);
    if (frame.empty() || small.area() == 0) {
        return 0;
    }
    cv::Mat resized;
    cv::resize(frame, resized, small, 0, 0, cv::INTER_LINEAR);
    const double tenth = calFV(resized);
    const int scale = frame.cols / kFocusWidthPx;
    if (scale <= m_scale) {
        return tenth;
    }
    // Broad soft ground reads at the working width what it reads in a 640-wide frame; thin lines
    // the coarser sampling steps over still read at the tenth.
    cv::resize(
        frame, resized, cv::Size(frame.cols / scale, frame.rows / scale), 0, 0, cv::INTER_LINEAR);
    return std::max(tenth, calFV(resized));
}

int CGkProcessor::processFrame(const cv::Mat &frame)
{
    m_fv = scoreFrame(frame);
    return processBuffer(frame);
}

void CGkProcessor::checkFirstFrame(const cv::Mat &frame) const
{
    // Below this size the template window or the verification window reaches past the frame.
    const int e = m_tplSize.width;
    const int minimum = std::max(3 * e + 1, m_searchSize.width + 2 * m_marginX + 1);
    if (frame.cols < minimum || frame.rows < minimum) {
        CV_Error(cv::Error::StsBadSize,
                 "frames are too small to register: both sides must be at least "
                     + std::to_string(minimum) + " pixels");
    }
}

void CGkProcessor::applyPendingReference()
{
    PendingReference pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pending.set) {
            return;
        }
        pending = std::move(m_pending);
        m_pending = PendingReference();
    }
    m_refPos = pending.position;
    restartPlaces(m_refPos);
    if (pending.hasFrame) {
        // A reference taken from the mosaic is registered against, at its place in the mosaic.
        m_refFrame = pending.frame;
        cv::Mat gray;
        toGray(m_refFrame, gray);
        cv::Mat referenceGray;
        gray.convertTo(referenceGray, CV_32F, 1, 0);
        setReferenceGray(referenceGray);
        // The mosaic's sharpness there is a scale of its own.
        restartRecent();
    }
}

void CGkProcessor::setReferenceGray(const cv::Mat &gray)
{
    m_refGray = gray;
    m_smallRef.release();
    m_refNorm.release();
}

void CGkProcessor::restartRecent()
{
    m_refSharpness = 1;
    m_recentSharpness.clear();
    m_recentFocus.clear();
    m_recentScores.clear();
}

void CGkProcessor::restartPlaces(const cv::Point2d &position)
{
    m_places.clear();
    m_held = {};
    m_stepDir = cv::Point2d(0, 0);
    m_places.emplace_back(m_time, position);
}

bool CGkProcessor::linearPlace(std::uint64_t t, cv::Point2d &position) const
{
    if (m_places.size() < 2) {
        return false;
    }
    const auto &[t0, p0] = m_places[m_places.size() - 2];
    const auto &[t1, p1] = m_places.back();
    if (t1 <= t0 || t <= t1 || t1 - t0 > kMotionFrames || t - t1 > kMotionFrames) {
        return false;
    }
    position = p1 + (p1 - p0) * (double(t - t1) / double(t1 - t0));
    return true;
}

bool CGkProcessor::curvedPlace(std::uint64_t t, cv::Point2d &position) const
{
    if (m_places.size() < 3) {
        return false;
    }
    const auto &[t0, p0] = m_places[0];
    const auto &[t1, p1] = m_places[1];
    const auto &[t2, p2] = m_places[2];
    if (t1 <= t0 || t2 <= t1 || t <= t2 || t2 - t0 > kMotionFrames || t - t2 > kMotionFrames) {
        return false;
    }
    // The parabola through the three places (Newton's form): a stage on a curve changes its
    // direction steadily, which a straight line from the last two places misses by more the
    // more frames the worker skipped.
    const cv::Point2d v21 = (p2 - p1) / double(t2 - t1);
    const cv::Point2d v10 = (p1 - p0) / double(t1 - t0);
    const cv::Point2d bend = (v21 - v10) / double(t2 - t0);
    position = p2 + v21 * double(t - t2) + bend * (double(t - t2) * double(t - t1));
    return true;
}

bool CGkProcessor::predictedPlace(std::uint64_t t, cv::Point2d &position) const
{
    return curvedPlace(t, position) || linearPlace(t, position);
}

bool CGkProcessor::agreesWithMotion(std::uint64_t t, const cv::Point2d &position) const
{
    cv::Point2d straight;
    if (!linearPlace(t, straight)) {
        return false;
    }
    // The tolerance grows with the travel of one frame, and only as the square root of the frames
    // since the last place: a camera whose frames the worker skips does not widen it so far that a
    // peak a frame's travel off agrees.
    const auto &[t1, p1] = m_places.back();
    const double frames = double(t - t1);
    const cv::Point2d travel = straight - p1;
    const double perFrame = std::hypot(travel.x, travel.y) / frames;
    const double tolerance = kAgreePx + kAgreeShare * perFrame * std::sqrt(frames);
    const auto near = [&position, tolerance](const cv::Point2d &predicted) {
        return std::hypot(position.x - predicted.x, position.y - predicted.y) <= tolerance;
    };
    // Along a straight row or along a curve. The straight line holds only while the last two
    // steps run the same way: the chord of a corner (a frame at the row's end, then one on the way
    // down) points between the two directions, and two frames on the frame's true place lies
    // farther from that line than the tolerance reaches, while a false peak nearer to it agrees.
    cv::Point2d curved;
    return (steadyMotion() && near(straight)) || (curvedPlace(t, curved) && near(curved));
}

bool CGkProcessor::steadyMotion() const
{
    if (m_places.size() < 3) {
        return true;
    }
    const auto &[t0, p0] = m_places[m_places.size() - 3];
    const auto &[t1, p1] = m_places[m_places.size() - 2];
    const auto &[t2, p2] = m_places.back();
    if (t1 <= t0 || t2 <= t1 || t1 - t0 > kMotionFrames) {
        return true;
    }
    const cv::Point2d before = (p1 - p0) / double(t1 - t0);
    const cv::Point2d last = (p2 - p1) / double(t2 - t1);
    const double beforePx = std::hypot(before.x, before.y);
    const double lastPx = std::hypot(last.x, last.y);
    if (beforePx < kMinStepPx || lastPx < kMinStepPx) {
        return true;
    }
    return before.dot(last) >= kBendCos * beforePx * lastPx;
}

bool CGkProcessor::keepsSpeed(std::uint64_t t, const cv::Point2d &position) const
{
    // The last two places before the held match: a held match that passed on its score alone
    // is among the places already.
    const auto &[th, ph] = m_held;
    size_t before = m_places.size();
    while (before > 0 && m_places[before - 1].first >= th) {
        --before;
    }
    if (before < 2) {
        return false;
    }
    const auto &[t0, p0] = m_places[before - 2];
    const auto &[t1, p1] = m_places[before - 1];
    if (t1 <= t0 || t1 - t0 > kMotionFrames || th <= t1 || th - t1 > 2 * kMotionFrames || t <= th
        || t - th > kMotionFrames) {
        return false;
    }
    // The speed of the last two places, on to the held match, and from it to this one: a
    // chord of a turn is no longer than the arc, and a stage moved by hand does not speed up
    // by much within a few frames.
    const double speed = std::hypot(p1.x - p0.x, p1.y - p0.y) / double(t1 - t0);
    const double toHeld = std::hypot(ph.x - p1.x, ph.y - p1.y);
    const double fromHeld = std::hypot(position.x - ph.x, position.y - ph.y);
    const auto keeps = [speed](double chord, double frames) {
        return chord <= (1 + kSpeedShare) * speed * frames + kAgreePx
            && chord >= kTurnChord * (1 - kSpeedShare) * speed * frames - kAgreePx;
    };
    return speed >= kMinStepPx && keeps(toHeld, double(th - t1)) && keeps(fromHeld, double(t - th));
}

double CGkProcessor::recentSharpnessShare() const
{
    // A few frames say how the scan runs; one frame alone is judged against the reference.
    if (m_recentSharpness.size() < kRecentSharpnessFrames / 2 || !(m_refSharpness > 0)) {
        return 1;
    }
    return std::clamp(medianOf(m_recentSharpness) / m_refSharpness, 0.0, 1.0);
}

bool CGkProcessor::defocused() const
{
    if (m_sharpness < kDefocusedSharpness * recentSharpnessShare()) {
        return true;
    }
    if (m_recentFocus.size() < kRecentSharpnessFrames / 2) {
        return false;
    }
    // A low focus value alone may be paler ground; with a blurrier match it is the focus.
    return m_fv < kDefocusedFocus * medianOf(m_recentFocus)
        && m_sharpness < kDefocusedFocusSharpness * recentSharpnessShare();
}

void CGkProcessor::noteVerified(double sharpness, double focus)
{
    if (std::isfinite(sharpness) && sharpness > 0) {
        m_recentSharpness.push_back(std::clamp(sharpness * m_refSharpness, 1e-3, 1e3));
        if (m_recentSharpness.size() > kRecentSharpnessFrames) {
            m_recentSharpness.pop_front();
        }
    }
    m_recentFocus.push_back(focus);
    if (m_recentFocus.size() > kRecentSharpnessFrames) {
        m_recentFocus.pop_front();
    }
}

bool CGkProcessor::clearOnMosaic(const MosaicMatch &match, double scoreFloor)
{
    // As clear as a frame accepted on the scan's own evidence must be, with the whole reach for
    // the peaks apart from it, and its texture in both directions: a match along one line places
    // the frame anywhere along it.
    return match.found && match.coarse >= kEvidenceScore && match.coarse >= scoreFloor
        && match.coarseMargin >= kEvidenceMargin && match.s >= kEvidenceScore
        && match.fineMargin >= kEvidenceMargin && match.falls && match.refined;
}

void CGkProcessor::notePlace()
{
    const cv::Point2d step = m_curPos - m_places.back().second;
    const double stepPx = std::hypot(step.x, step.y);
    m_stepDir = stepPx >= kMinStepPx ? step / stepPx : cv::Point2d(0, 0);
    m_places.emplace_back(m_time, m_curPos);
    if (m_places.size() > 3) {
        m_places.pop_front();
    }
}

bool CGkProcessor::recoverFromMosaic(const cv::Mat &frame, const cv::Mat &current, bool lost)
{
    if (m_places.empty() || !(m_fv > kFocusFloor)) {
        return false;
    }
    // Straight on from the last two places, when they are recent enough to tell a speed.
    const auto &[t1, p1] = m_places.back();
    const double frames = double(m_time > t1 ? m_time - t1 : 1);
    cv::Point2d velocity(0, 0);
    if (m_places.size() >= 2) {
        const auto &[t0, p0] = m_places[m_places.size() - 2];
        if (t1 > t0 && t1 - t0 <= kMotionFrames) {
            velocity = (p1 - p0) / double(t1 - t0);
        }
    }
    const double speed
        = std::max(std::hypot(velocity.x, velocity.y), kMinSpeedShare * double(m_width));
    const double grown = kReachStartShare * m_height + speed * frames;
    const cv::Size reach(int(std::min(grown, kReachFrames * m_width)),
                         int(std::min(grown, kReachFrames * m_height)));
    // The motion carried on since the loss runs past the mosaic when the scan turned meanwhile
    // (at a row's end, on ground too smooth to place): a frame found on the mosaic overlaps it,
    // so the place looked around stays where the reported frames lie.
    cv::Point2d predicted = p1 + velocity * frames;
    int boundsX = 0;
    int boundsY = 0;
    int boundsWidth = 0;
    int boundsHeight = 0;
    m_blend.getCropParams(boundsX, boundsY, boundsWidth, boundsHeight);
    if (boundsWidth >= m_width && boundsHeight >= m_height) {
        m_blend.offsetFromView(boundsX, boundsY);
        predicted.x
            = std::clamp(predicted.x, double(boundsX), double(boundsX + boundsWidth - m_width));
        predicted.y
            = std::clamp(predicted.y, double(boundsY), double(boundsY + boundsHeight - m_height));
    }
    // The mosaic as every frame queued so far leaves it, whatever the blending worker's pace.
    m_blend.waitForQueueDrained(kDrainWaitMs);
    const MosaicMatch match = searchMosaic(current, predicted, reach);
    if (!match.found) {
        return false;
    }
    const double scoreFloor = m_recentScores.size() >= kRecentScores / 3
        ? *std::min_element(m_recentScores.begin(), m_recentScores.end()) - kScoreSlack
        : 0.0;
    m_sharpness = match.sharpness >= 0 ? match.sharpness : 1;
    if (!clearOnMosaic(match, scoreFloor) || defocused()
        || m_sharpness < kAcceptSharpness * recentSharpnessShare()) {
        return false;
    }
    // The scan goes on from here, with this frame as the reference at its place.
    m_curPos = match.position;
    m_refPos = match.position;
    m_refFrame = frame;
    setReferenceGray(current);
    const std::deque<double> scores = m_recentScores;
    restartRecent();
    m_recentScores = scores;
    // Found while tracking, the frame is one more place of the motion; after a loss the motion
    // starts again from it.
    if (lost) {
        restartPlaces(m_curPos);
    } else {
        notePlace();
    }
    m_lastGood = true;
    m_passCount = 0;
    m_failCount = 0;
    m_heldNow = false;
    m_confirmedHeld = false;
    m_refined = true;
    // After a loss the frame goes in however far it lies from the last frame blended; found while
    // tracking, the frames before it were blended as they came and it goes in by the travel rule.
    m_refound = lost;
    m_work.estimate = Estimate {
        match.s, 0, 0, 0, true, m_sharpness, std::min(match.coarseMargin, match.fineMargin), true
    };
    m_work.position = m_curPos;
    m_work.byEvidence = true;
    publishTrace();
    return true;
}

int CGkProcessor::processBuffer(const cv::Mat &frame)
{
    if (frame.empty()) {
        return 0;
    }
    CV_Assert(frame.type() == CV_8UC3 && frame.cols == m_width && frame.rows == m_height);
    if (!m_sizeChecked) {
        checkFirstFrame(frame);
        m_sizeChecked = true;
    }
    applyPendingReference();

    cv::Mat current(frame.rows, frame.cols, CV_32F);
    m_workers.forRowBands(frame.rows, kBandRows, [&](int first, int end) {
        cv::Mat gray;
        cv::cvtColor(frame.rowRange(first, end), gray, cv::COLOR_RGB2GRAY);
        cv::Mat band = current.rowRange(first, end);
        gray.convertTo(band, CV_32F, 1, 0);
    });

    // Frames handed in directly carry no place among the queued ones: each counts as the next.
    m_time = m_places.empty() ? m_work.frame : std::max<std::uint64_t>(m_work.frame, m_time + 1);
    if (m_refFrame.empty() || m_newRef) {
        m_refFrame = frame;
        setReferenceGray(current);
        restartRecent();
        restartPlaces(m_refPos);
        const cv::Rect centre((frame.cols - m_searchSize.width) / 2,
                              (frame.rows - m_searchSize.height) / 2,
                              m_searchSize.width,
                              m_searchSize.height);
        const double fv = calFV(frame(centre));
        doStitchCallBack(frame, m_refPos, STITCH_Q_ACCEPTED, fv);
        m_newRef = false;
        return 2;
    }

    const int s0 = m_state;
    if (s0 == REG_RESTART) {
        doStitchCallBack(frame, m_curPos, STITCH_Q_ACCEPTED, m_fv);
    } else if (s0 == REG_REPAIR && !m_repairArmed) {
        doStitchCallBack(frame, m_curPos, STITCH_Q_LOST, m_fv);
    }

    double dx = 0;
    double dy = 0;
    int r = doRegister(current, m_refGray, dx, dy);
    // Lost since before this frame and not found against the reference, or failed against it
    // while tracking: the mosaic may show where it lies.
    const bool lost = s0 == REG_LOST && m_state == REG_LOST && r != STITCH_Q_ACCEPTED;
    const bool failed = s0 == REG_TRACKING && m_state == REG_TRACKING && r == STITCH_Q_FAILED;
    if ((lost || failed) && !m_estimator && recoverFromMosaic(frame, current, lost)) {
        r = STITCH_Q_ACCEPTED;
        dx = 0;
        dy = 0;
    }
    if (m_jumped && !m_refound) {
        doStitchCallBack(frame, m_curPos, STITCH_Q_LOST, m_fv);
        r = 3;
    } else {
        if (m_heldNow) {
            const int hx = toPosition(m_held.second.x);
            const int hy = toPosition(m_held.second.y);
            m_turns.hold(m_blend,
                         frame,
                         m_blend.viewOf(hx, hy),
                         fraction(m_held.second.x, hx, m_held.second.y, hy));
        }
        doStitchCallBack(frame, m_curPos, static_cast<eImageproStitchQuality>(r), m_fv);
        // A confirmed held match is the only frame of the ground it saw, when the worker skipped
        // the frames around it.
        if (r == 1 && m_confirmedHeld) {
            m_turns.pushHeld(m_blend);
        }
    }

    int ix = 0;
    int iy = 0;
    // Where a frame is trusted only on the scan's evidence, matches fall off with the distance
    // from the reference faster than on textured ground: the reference follows sooner.
    const double reach = m_sharpness >= kSharperTakeOver ? kSharperReach
        : m_work.byEvidence                              ? kEvidenceReach
                                                         : 0.3;
    if (r == 1 && truncToInt(dx, ix) && truncToInt(dy, iy)
        && (std::abs(double(ix)) > reach * frame.cols
            || std::abs(double(iy)) > reach * frame.rows)) {
        // Far enough from the reference: this frame takes over when its overlap is about as
        // sharp as the reference's there.
        const int ow = frame.cols - std::abs(ix);
        const int oh = frame.rows - std::abs(iy);
        const cv::Rect refWindow(std::max(ix, 0), std::max(iy, 0), ow, oh);
        const cv::Rect frameWindow(dx <= 0 ? std::abs(ix) : 0, dy <= 0 ? std::abs(iy) : 0, ow, oh);
        if (ow / 4 > 0 && oh / 4 > 0 && inside(refWindow, m_refFrame)
            && inside(frameWindow, frame)) {
            // The reference's side and the frame's, each on a worker of its own.
            double sides[2] = { 0, 0 };
            m_workers.run(2, [&](int side) {
                cv::Mat small;
                cv::resize(side == 0 ? m_refFrame(refWindow) : frame(frameWindow),
                           small,
                           cv::Size(ow / 4, oh / 4),
                           0,
                           0,
                           cv::INTER_LINEAR);
                sides[side] = contrastSharpness(small, kSmallRadius);
            });
            const double fr = sides[0];
            const double fn = sides[1];
            const double share = recentSharpnessShare();
            // Every frame after it is placed from the reference's place: a whole-pixel one, whose
            // refinement failed, would carry its half pixel on along the scan.
            if (fn > kTakeOverSharpness * share * fr && m_sharpness >= kKeepSharpness * share
                && m_fv > kFocusFloor && m_refined) {
                m_refFrame = frame;
                setReferenceGray(current);
                m_refPos = m_curPos;
                m_refSharpness = std::clamp(m_sharpness * m_refSharpness, 1e-3, 1e3);
            }
        }
    }

    if (r == 1 && s0 == REG_LOST && m_state == REG_LOST) {
        m_state = REG_TRACKING;
        doEventCallBack(STITCH_EV_FOUND);
        return 1;
    }
    if (m_state == REG_REPAIR && m_repairArmed) {
        m_repairArmed = false;
        if (r == 1) {
            m_state = REG_TRACKING;
            doEventCallBack(STITCH_EV_REPAIR_LEFT);
        } else {
            doEventCallBack(STITCH_EV_REPAIR_UNTRUSTED);
        }
    }
    return 1;
}

int CGkProcessor::doRegister(const cv::Mat &current,
                             const cv::Mat &reference,
                             double &dx,
                             double &dy)
{
    double s = 0;
    double s2 = 0;
    if (m_estimator) {
        const Estimate e = m_estimator(current, reference);
        s = e.s;
        s2 = e.s2;
        dx = e.dx;
        dy = e.dy;
        m_unique = e.unique;
        m_sharpness = e.sharpness;
        m_refined = e.refined;
        const std::uint64_t frame = m_work.frame;
        m_work = Trace();
        m_work.frame = frame;
        m_work.estimate = e;
        publishTrace();
    } else {
        s = estimateOffset(current, reference, dx, dy, s2);
        m_refined = m_work.estimate.refined;
        // On soft ground the coarse stage misses now and then, or its match is one of two alike:
        // the frame is looked for once more where the motion of the frames before puts it, and
        // that match is judged on its own like any other.
        cv::Point2d predicted;
        if (!agreesWithMotion(m_time, m_refPos + cv::Point2d(dx, dy))
            && predictedPlace(m_time, predicted)) {
            const Trace first = m_work;
            double ndx = 0;
            double ndy = 0;
            double ns2 = 0;
            const double ns = estimateNear(current, reference, predicted - m_refPos, ndx, ndy, ns2);
            if (!m_work.ambiguous && std::isfinite(ns) && ns > 0
                && agreesWithMotion(m_time, m_refPos + cv::Point2d(ndx, ndy))) {
                s = ns;
                s2 = ns2;
                dx = ndx;
                dy = ndy;
                m_refined = m_work.estimate.refined;
            } else {
                m_work = first;
                m_unique = first.estimate.unique;
                m_sharpness = first.estimate.sharpness;
                publishTrace();
            }
        }
    }
    // An offset that is not a number carries no position.
    const bool finite
        = std::isfinite(s) && std::isfinite(s2) && std::isfinite(dx) && std::isfinite(dy);
    const double d = s - s2;
    const bool ambiguous = m_work.ambiguous;
    bool pass = false;
    bool evidence = false;
    bool confirmsHeld = false;
    m_heldNow = false;
    m_confirmedHeld = false;
    if (finite) {
        pass = m_lastGood ? ((d > 0.65 || s > 0.9) && m_fv > kFocusFloor)
                          : (d > 0.5 && s > 0.9 && m_fv > kFocusFloor);
        // The scan's own evidence: a clear peak, scoring as this specimen scores, where the
        // motion of the frames before puts it.
        const double margin
            = m_work.estimate.margin >= 0 ? m_work.estimate.margin : (m_unique ? d : 0.0);
        // The lowest recent score: a frame far from the reference scores lower than one beside
        // it on the same ground, and both are right.
        const double scoreFloor = m_recentScores.size() >= kRecentScores / 3
            ? *std::min_element(m_recentScores.begin(), m_recentScores.end()) - kScoreSlack
            : 0.0;
        const bool clear = !ambiguous && m_fv > kFocusFloor && s >= kEvidenceScore
            && margin >= kEvidenceMargin && s >= scoreFloor;
        const cv::Point2d at = m_refPos + cv::Point2d(dx, dy);
        evidence = clear && agreesWithMotion(m_time, at);
        // Where the worker skipped frames while the stage turned, the motion before says nothing
        // of where the frame lies: a clear match there is held, and taken with the next clear
        // one when both keep the scan's speed.
        if (clear && !evidence) {
            if (keepsSpeed(m_time, at)) {
                evidence = true;
                confirmsHeld = true;
            } else {
                m_held = { m_time, at };
                m_heldNow = true;
            }
        }
        pass = pass || evidence;
    }
    if (pass && defocused()) {
        pass = false;
        evidence = false;
    }
    // A match that measured nothing (two places alike) says nothing of the frames after it: only
    // a match that measured and failed makes the next one prove more.
    if (pass || !ambiguous) {
        m_lastGood = pass;
    }
    if (pass) {
        m_curPos = m_refPos + cv::Point2d(dx, dy);
        m_work.position = m_curPos;
        m_work.byEvidence = evidence;
        publishTrace();
        if (confirmsHeld && evidence) {
            m_confirmedHeld = true;
            // The motion goes on from the held match.
            m_places.clear();
            m_places.push_back(m_held);
        }
        notePlace();
        if (std::trunc(m_curPos.x - m_refPos.x) == std::trunc(dx)
            && std::trunc(m_curPos.y - m_refPos.y) == std::trunc(dy)) {
            ++m_passCount;
        }
        const double share = recentSharpnessShare();
        noteVerified(m_sharpness, m_fv);
        if (((s > 0.88 && m_unique) || m_passCount > 10 || evidence)
            && m_sharpness >= kAcceptSharpness * share) {
            m_passCount = 0;
            m_failCount = 0;
            m_recentScores.push_back(s);
            if (m_recentScores.size() > kRecentScores) {
                m_recentScores.pop_front();
            }
            return 1;
        }
        return 2;
    }
    // Compared as doubles: a huge or undefined dx never passes through an int.
    const bool far = std::abs(std::trunc(dx)) > 0.6 * current.cols
        || std::abs(std::trunc(dy)) > 0.6 * current.rows;
    const bool lost = (s > 0.35 && far) || m_failCount > 8;
    const int state = m_state;
    if (state == REG_LOST || state == REG_REPAIR) {
        if (lost) {
            return 3;
        }
    } else if (lost) {
        m_state = REG_LOST;
        doEventCallBack(STITCH_EV_LOST);
        return 3;
    }
    if (s < 0.3) {
        ++m_failCount;
    }
    return 4;
}

bool CGkProcessor::sharperThanReference(const cv::Mat &frame, int canvasX, int canvasY)
{
    int ox = canvasX;
    int oy = canvasY;
    m_blend.offsetFromView(ox, oy);
    const double ddx = std::trunc(ox - m_refPos.x);
    const double ddy = std::trunc(oy - m_refPos.y);
    // No overlap with the reference to compare: not sharper.
    if (!std::isfinite(ddx) || !std::isfinite(ddy) || std::abs(ddx) >= frame.cols
        || std::abs(ddy) >= frame.rows) {
        return false;
    }
    const int dx = static_cast<int>(ddx);
    const int dy = static_cast<int>(ddy);
    const int w = std::min(frame.cols - std::abs(dx), m_searchSize.width);
    const int h = std::min(frame.rows - std::abs(dy), m_searchSize.height);
    const cv::Rect refWindow(std::max(dx, 0), std::max(dy, 0), w, h);
    const cv::Rect frameWindow(dx <= 0 ? std::abs(dx) : 0, dy <= 0 ? std::abs(dy) : 0, w, h);
    if (!inside(refWindow, m_refFrame) || !inside(frameWindow, frame)) {
        return false;
    }
    // Judged as the registration judges it, with the contrast taken out: a frame lit less by
    // vignetting, a drifting gain or a shorter exposure is as sharp as its edges are.
    const double sharpness = lightFreeSharpness(frame, m_refFrame, frameWindow, dx, dy);
    const double share = recentSharpnessShare();
    if (sharpness > kBlendSharpness * share) {
        return true;
    }
    return (std::abs(dx) > 0.8 * frame.cols || std::abs(dy) > 0.8 * frame.rows)
        && sharpness > kBlendSharpnessFar * share;
}

void CGkProcessor::doStitchCallBack(const cv::Mat &frame,
                                    const cv::Point2d &place,
                                    eImageproStitchQuality quality,
                                    double focusValue)
{
    if (frame.empty()) {
        return;
    }
    int x = toPosition(place.x);
    int y = toPosition(place.y);
    // The frame is reported and blended at whole pixels; the blending engine keeps the rest, so
    // that a search of the mosaic can tell where its pixels truly lie.
    const cv::Point2f remainder = fraction(place.x, x, place.y, y);
    bool bent = false;
    if (quality == STITCH_Q_ACCEPTED && m_stepDir != cv::Point2d(0, 0)) {
        if (m_pushDir == cv::Point2d(0, 0)) {
            m_pushDir = m_stepDir;
        } else if (m_stepDir.dot(m_pushDir) < kBendCos) {
            bent = true;
            m_pushDir = m_stepDir;
        }
    }
    // Both measures are taken: the travel rule keeps its own record of the direction.
    const bool travelled = quality == STITCH_Q_ACCEPTED && m_turns.travelTurned(x, y);
    const bool turned = travelled || bent;
    bool far = m_jumped;
    bool outside = false;
    const bool valid = m_blend.offsetToView(x, y, far, outside);
    // A frame found again on the mosaic lies where the mosaic shows it, however far from the
    // last frame blended: it goes in, and the frames after it follow from there.
    const bool refound = m_refound;
    m_refound = false;
    m_jumped = far && !refound;

    // The blending engine asks for a frame every half frame of travel, and counts the travel of
    // every report. When it asks while the frame is not accepted, the next accepted frame answers
    // instead: otherwise two such turns in a row leave more than a frame unblended, after which
    // every frame counts as jumped and the mosaic stops for good.
    const bool due = valid || m_blendDue || refound;
    bool sharper = true;
    if (quality == STITCH_Q_ACCEPTED && due) {
        sharper = sharperThanReference(frame, x, y);
        m_blend.setSharpFrame(sharper);
    }

    if (!m_firstPushed) {
        m_firstPushed = true;
        m_blend.pushFrameToBlend(frame, x, y);
        m_passCount = 0;
        m_refFrame = frame.clone();
        m_refPos = m_curPos;
    } else if (!m_jumped) {
        if (outside) {
            doEventCallBack(STITCH_EV_EXPAND_STARTED);
            m_expanded = true;
            eImageproStitchEvent result = STITCH_EV_EXPAND_FINISHED;
            try {
                m_blend.expandImg(x, y);
            } catch (const cv::Exception &e) {
                result
                    = e.code == cv::Error::StsNoMem ? STITCH_EV_NO_MEMORY : STITCH_EV_EXPAND_FAILED;
            } catch (const std::bad_alloc &) {
                result = STITCH_EV_NO_MEMORY;
            } catch (const std::exception &) {
                result = STITCH_EV_EXPAND_FAILED;
            }
            doEventCallBack(result);
        }
        // The frames are chosen by travel, so the end of a row before the stage turns and the
        // corner after it would never get one: the last accepted frame before the turn, and the
        // one at it, go in when they cover anew.
        if (turned) {
            m_turns.pushLast(m_blend);
        }
        if (quality == STITCH_Q_ACCEPTED) {
            m_turns.pushPassed(m_blend, x, y);
        }
        bool pushed = false;
        if (quality == STITCH_Q_ACCEPTED && due && sharper) {
            pushed = m_blend.pushFrameToBlend(frame, x, y, remainder);
            if (pushed && m_stepDir != cv::Point2d(0, 0)) {
                m_pushDir = m_stepDir;
            }
            m_blendDue = false;
        } else if (valid && quality != STITCH_Q_ACCEPTED) {
            m_blendDue = true;
        }
        if (quality == STITCH_Q_ACCEPTED) {
            m_turns.accepted(m_blend, frame, x, y, pushed, turned, nullptr, remainder);
        }
    }

    // Taken and cleared at once, so that a flag the blending worker sets meanwhile survives to the
    // next report.
    const bool blended = m_blended.exchange(false);
    const bool expanded = m_expanded.exchange(false);
    if (m_stitchCallback) {
        void *data = nullptr;
        int step = 0;
        int width = 0;
        int height = 0;
        {
            std::lock_guard<std::mutex> lock(m_blend.m_mutex);
            data = &m_blend;
            width = m_blend.m_canvasWidth;
            height = m_blend.m_canvasHeight;
            step = static_cast<int>(std::min<std::int64_t>(std::int64_t(width) * 3, INT_MAX));
        }
        m_stitchCallback(m_user,
                         data,
                         step,
                         width,
                         height,
                         frame.cols,
                         frame.rows,
                         frame.type(),
                         x,
                         y,
                         quality,
                         static_cast<float>(focusValue),
                         blended,
                         expanded);
    }
}

void CGkProcessor::doEventCallBack(eImageproStitchEvent event)
{
    if (m_eventCallback) {
        m_eventCallback(m_user, event);
    }
}

void CGkProcessor::blendCallBack(void *context, eImageproStitchEvent event)
{
    auto *self = static_cast<CGkProcessor *>(context);
    self->m_blended = true;
    if (event == STITCH_EV_EXPAND_STARTED) {
        self->m_expanded = true;
    }
    if (event >= STITCH_EV_ERROR && event <= STITCH_EV_EXPAND_FINISHED) {
        self->doEventCallBack(event);
    }
}

void CGkProcessor::setMRepairMode(bool on)
{
    if (on) {
        m_repairArmed = false;
        m_state = REG_REPAIR;
        doEventCallBack(STITCH_EV_REPAIR_ENTERED);
    } else if (m_state == REG_REPAIR) {
        m_state = REG_TRACKING;
        doEventCallBack(STITCH_EV_REPAIR_LEFT);
    }
}

void CGkProcessor::doMRepair(bool arm)
{
    if (m_state == REG_REPAIR) {
        m_repairArmed = arm;
    }
}

void CGkProcessor::setRestartMode(bool on)
{
    if (on) {
        m_state = REG_RESTART;
        doEventCallBack(STITCH_EV_RESTART_ENTERED);
    } else if (m_state == REG_RESTART) {
        m_state = REG_TRACKING;
        doEventCallBack(STITCH_EV_RESTART_LEFT);
    }
}

void CGkProcessor::doRestart(bool newReference)
{
    if (m_state != REG_RESTART) {
        return;
    }
    m_newRef = newReference;
    m_state = REG_TRACKING;
    doEventCallBack(STITCH_EV_RESTART_LEFT);
}

bool CGkProcessor::setRefPos(int x, int y)
{
    const int state = m_state;
    if (state != REG_RESTART && state != REG_REPAIR) {
        return false;
    }
    PendingReference pending;
    pending.set = true;
    if (state == REG_REPAIR) {
        try {
            if (!m_blend.getRoiImg(x, y, pending.frame)) {
                doEventCallBack(STITCH_EV_NO_REF_AT_POS);
                return false;
            }
        } catch (const cv::Exception &) {
            doEventCallBack(STITCH_EV_NO_REF_AT_POS);
            return false;
        } catch (const std::bad_alloc &) {
            doEventCallBack(STITCH_EV_NO_REF_AT_POS);
            return false;
        }
        pending.hasFrame = true;
    }
    int ox = x;
    int oy = y;
    m_blend.offsetFromView(ox, oy);
    pending.position = cv::Point2d(ox, oy);
    {
        // The worker owns the reference; it takes this one before its next frame.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = std::move(pending);
    }
    doEventCallBack(state == REG_RESTART ? STITCH_EV_REF_POS_SET : STITCH_EV_REF_FROM_MOSAIC);
    return true;
}
