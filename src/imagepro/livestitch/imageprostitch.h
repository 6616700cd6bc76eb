// Codes and callback types shared by the two stitching engines (registration and blending) and by
// whoever drives them (the camera, the stitching view, tests and benchmarks).
#pragma once

// Happenings of a stitching run, sent through ImageproStitchEventCallback.
enum eImageproStitchEvent : int {
    // The blending engine took up one queued frame (blended or not); the registration engine
    // consumes it and never forwards it.
    STITCH_EV_FRAME_DONE = 0,
    // A worker failed and stopped; the mosaic made so far is kept.
    STITCH_EV_ERROR = 1,
    // Out of memory: a worker stopped (the mosaic reached its memory budget among other causes),
    // or the canvas could not grow; the run should end with its mosaic kept.
    STITCH_EV_NO_MEMORY = 2,
    STITCH_EV_EXPAND_STARTED = 3,
    STITCH_EV_EXPAND_FAILED = 4,
    STITCH_EV_EXPAND_FINISHED = 5,
    STITCH_EV_LOST = 7,
    STITCH_EV_FOUND = 8,
    STITCH_EV_REPAIR_ENTERED = 9,
    STITCH_EV_REPAIR_LEFT = 10,
    STITCH_EV_RESTART_ENTERED = 13,
    STITCH_EV_RESTART_LEFT = 14,
    STITCH_EV_REF_FROM_MOSAIC = 22,
    STITCH_EV_NO_REF_AT_POS = 23,
    STITCH_EV_REPAIR_UNTRUSTED = 24,
    STITCH_EV_REF_POS_SET = 25,
};

// How far the position of a reported frame can be trusted.
enum eImageproStitchQuality : int {
    STITCH_Q_ACCEPTED = 1,
    STITCH_Q_REGISTERED = 2,
    STITCH_Q_LOST = 3,
    STITCH_Q_FAILED = 4,
};

// One report per processed frame. mosaicData is the blending engine (CGkBlend) that holds the
// mosaic, never null, and mosaicRowStep the row step of a dense copy of it (width x 3): the
// mosaic is made of tiles and is read through the engine. Runs on a worker thread: the receiver
// must not block and must not touch GUI objects (post a queued signal instead).
typedef void (*ImageproStitchCallback)(void *user,
                                       void *mosaicData,
                                       int mosaicRowStep,
                                       int mosaicWidth,
                                       int mosaicHeight,
                                       int frameWidth,
                                       int frameHeight,
                                       int frameType,
                                       int frameX,
                                       int frameY,
                                       eImageproStitchQuality quality,
                                       float focusValue,
                                       bool newBlend,
                                       bool expanded);

// One report as its readers keep it (the stitching canvas, the tests): the mosaic data (only
// tested for null), the mosaic's size, the frame's size and position in mosaic pixels, the
// registration quality, the focus value (0 to 1), whether a blend happened and whether the
// mosaic grew.
struct GkStitchReport
{
    void *data = nullptr;
    int mosaicWidth = 0;
    int mosaicHeight = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    int frameX = 0;
    int frameY = 0;
    int quality = 0;
    float focus = 0;
    bool newBlend = false;
    bool expanded = false;
};

// Events of both engines. Called on the worker thread that made the event (the caller's thread for
// the repair and restart controls); the receiver only hands the code on.
typedef void (*ImageproStitchEventCallback)(void *user, eImageproStitchEvent event);
