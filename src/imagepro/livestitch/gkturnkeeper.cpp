// The frames at the turns of the stage and at the end of a scan.
#include "gkturnkeeper.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The travel a direction is measured over, as a share of the smaller frame side: enough for the
// pixel rounding of positions not to read as a turn.
constexpr int kTravelShare = 20;
// A frame at a turn or at the end is worth its blend when it covers this share of itself anew.
constexpr int kUncoveredShare = 100;

} // namespace

CGkTurnKeeper::CGkTurnKeeper(int frameWidth, int frameHeight)
    : m_frameWidth(frameWidth)
    , m_frameHeight(frameHeight)
{ }

bool CGkTurnKeeper::travelTurned(int x, int y)
{
    const cv::Point here(x, y);
    if (!m_travelKnown) {
        m_travelKnown = true;
        m_travelFrom = here;
        return false;
    }
    const cv::Point d = here - m_travelFrom;
    const int step = std::max(2, std::min(m_frameWidth, m_frameHeight) / kTravelShare);
    if (std::abs(d.x) < step && std::abs(d.y) < step) {
        return false;
    }
    m_travelFrom = here;
    const cv::Point dir = std::abs(d.x) >= std::abs(d.y) ? cv::Point(d.x > 0 ? 1 : -1, 0)
                                                         : cv::Point(0, d.y > 0 ? 1 : -1);
    const bool turned = m_travelDir != cv::Point(0, 0) && dir != m_travelDir;
    m_travelDir = dir;
    return turned;
}

bool CGkTurnKeeper::accepted(CGkBlend &blend,
                             const cv::Mat &frame,
                             int x,
                             int y,
                             bool pushed,
                             bool turned,
                             cv::Point *at,
                             cv::Point2f remainder)
{
    m_frame = frame;
    m_position = cv::Point(x, y);
    m_remainder = remainder;
    m_epoch = blend.currentEpoch();
    m_pushed = pushed;
    return turned && !pushed && pushLast(blend, at);
}

bool CGkTurnKeeper::pushLast(CGkBlend &blend, cv::Point *at)
{
    return pushKept(blend, cv::Rect(), at);
}

bool CGkTurnKeeper::pushPassed(CGkBlend &blend, int x, int y, cv::Point *at)
{
    return pushKept(blend, cv::Rect(x, y, m_frameWidth, m_frameHeight), at);
}

bool CGkTurnKeeper::pushKept(CGkBlend &blend, const cv::Rect &besides, cv::Point *at)
{
    if (m_pushed || m_frame.empty()) {
        return false;
    }
    m_pushed = true;
    // The canvas may have grown to the left or top since: the position follows the content.
    const CGkBlend::CanvasEpoch now = blend.currentEpoch();
    const cv::Point position(m_position.x + now.shiftX - m_epoch.shiftX,
                             m_position.y + now.shiftY - m_epoch.shiftY);
    const int minPixels = std::max(1, int(m_frame.total()) / kUncoveredShare);
    if (!blend.pushIfUncovered(m_frame, position.x, position.y, minPixels, m_remainder, besides)) {
        return false;
    }
    if (at) {
        *at = position;
    }
    return true;
}

void CGkTurnKeeper::hold(CGkBlend &blend, const cv::Mat &frame, cv::Point at, cv::Point2f remainder)
{
    m_heldFrame = frame;
    m_heldPosition = at;
    m_heldRemainder = remainder;
    m_heldEpoch = blend.currentEpoch();
}

bool CGkTurnKeeper::pushHeld(CGkBlend &blend)
{
    if (m_heldFrame.empty()) {
        return false;
    }
    const cv::Mat frame = m_heldFrame;
    m_heldFrame = cv::Mat();
    const CGkBlend::CanvasEpoch now = blend.currentEpoch();
    const cv::Point position(m_heldPosition.x + now.shiftX - m_heldEpoch.shiftX,
                             m_heldPosition.y + now.shiftY - m_heldEpoch.shiftY);
    const int minPixels = std::max(1, int(frame.total()) / kUncoveredShare);
    return blend.pushIfUncovered(frame, position.x, position.y, minPixels, m_heldRemainder);
}
