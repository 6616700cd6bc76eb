// The frames that choosing by travel never asks for: the end of a row before the stage turns, the
// corner after the turn and the end of the scan, handed to the blending engine when they cover
// what nothing covers yet.
#pragma once

#include "gkblend.h"

#include <opencv2/core.hpp>

// Fed by the one thread that queues frames for blending (the registration worker, or the GUI
// thread after it has been joined), in this order for every accepted frame: travelTurned with its
// registration offset, then, once its canvas position is known and the enlargement done, pushLast
// when it turned, pushPassed, the travel rule's own push, and accepted; pushLast once more at the
// end.
class CGkTurnKeeper
{
public:
    CGkTurnKeeper(int frameWidth, int frameHeight);

    // Whether the direction of travel turned with this registration offset.
    bool travelTurned(int x, int y);
    // Keeps an accepted frame at canvas position (x, y), and whether the travel rule queued it.
    // The first frame past a corner is the only one to see the corner's far side before the rule
    // asks for the next: when it turned and was not queued, it goes in now if it covers anew (the
    // return value and at as for pushLast). remainder: how far beyond (x, y) it was placed.
    bool accepted(CGkBlend &blend,
                  const cv::Mat &frame,
                  int x,
                  int y,
                  bool pushed,
                  bool turned,
                  cv::Point *at = nullptr,
                  cv::Point2f remainder = cv::Point2f(0, 0));
    // Queues the last accepted frame when it was not queued and covers anew: before the frame at
    // a turn is offered to the travel rule, and at the end of the scan. True when it went in, at
    // canvas position at (in the layout of now).
    bool pushLast(CGkBlend &blend, cv::Point *at = nullptr);
    // Before an accepted frame at canvas position (x, y) takes the place of a kept frame that
    // never went in: the kept frame goes in when it covers what neither the mosaic, the queue
    // nor the new frame covers. Where the stage bends without a turn of travel between two frames
    // placed far apart, it alone saw the outer side of the bend. Return value and at as for
    // pushLast.
    bool pushPassed(CGkBlend &blend, int x, int y, cv::Point *at = nullptr);
    // Keeps a frame whose clear match waits for the next one to confirm it, at canvas position
    // (x, y); a later hold replaces it. pushHeld queues it once confirmed when it covers anew (at
    // a turn after skipped frames it is the only frame of the corner), and forgets it either way.
    void hold(CGkBlend &blend,
              const cv::Mat &frame,
              cv::Point at,
              cv::Point2f remainder = cv::Point2f(0, 0));
    bool pushHeld(CGkBlend &blend);

private:
    // Queues the kept frame, once, when it covers anew besides the canvas rectangle given.
    bool pushKept(CGkBlend &blend, const cv::Rect &besides, cv::Point *at);

    int m_frameWidth = 0;
    int m_frameHeight = 0;
    // The last accepted frame (the pixels are shared, the pusher leaves them alone), its canvas
    // position and remainder, the canvas layout it refers to, and whether it was queued.
    cv::Mat m_frame;
    cv::Point m_position { 0, 0 };
    cv::Point2f m_remainder { 0, 0 };
    CGkBlend::CanvasEpoch m_epoch;
    bool m_pushed = true;
    // The frame held, its canvas position and remainder, and the layout it refers to.
    cv::Mat m_heldFrame;
    cv::Point m_heldPosition { 0, 0 };
    cv::Point2f m_heldRemainder { 0, 0 };
    CGkBlend::CanvasEpoch m_heldEpoch;
    // The direction of travel (one axis, a unit step; (0, 0) before the stage moved) and the
    // registration offset where it was last measured.
    cv::Point m_travelDir { 0, 0 };
    cv::Point m_travelFrom { 0, 0 };
    bool m_travelKnown = false;
};
