// What a camera reports: the event codes of its sendEvent signal, the panel that event 32 names,
// and the error and warning codes carried by events 0 and 1.
#pragma once

#include <QMetaType>

enum eEvent : int {
    EV_ERROR = 0,
    EV_WARNING = 1,
    EV_DFC_DISCARDED = 2,
    EV_AUTOEXPOSURE = 3,
    EV_EXPOSURE_TARGET = 4,
    EV_LOWLIGHT = 5,
    EV_EXPOSURE_TIME_SET = 6,
    EV_GAIN_SET = 7,
    EV_GAIN = 9,
    EV_EXPOSURE_TIME = 10,
    EV_AUTO_WB = 12,
    EV_WB_MODE = 13,
    EV_TINT = 14,
    EV_COLOR_TEMPERATURE = 15,
    EV_RED_GAIN = 16,
    EV_GREEN_GAIN = 17,
    EV_BLUE_GAIN = 18,
    EV_HUE = 19,
    EV_SATURATION = 20,
    EV_GAMMA = 21,
    EV_CONTRAST = 22,
    EV_BRIGHTNESS = 23,
    EV_MONOCHROME = 24,
    EV_HISTOGRAM_CHANNEL = 25,
    EV_RESOLUTION_CHANGED = 26,
    EV_POWER = 27,
    EV_SAMPLING = 28,
    EV_SHARPNESS = 29,
    EV_NOISE_REDUCTION = 30,
    EV_TRIGGER_DONE = 31,
    EV_REPAINT_PANEL = 32,
};
Q_DECLARE_METATYPE(eEvent)

// The panel an EV_REPAINT_PANEL event names.
enum eRepaintPanel : int {
    REPAINT_NONE = -1,
    REPAINT_CAPTURE = 0,
    REPAINT_EXPOSURE = 1,
    REPAINT_WB = 2,
    REPAINT_COLOUR = 3,
    REPAINT_MISC = 4,
};

enum eErrors : int {
    ERR_NET_STREAM = 0,
    ERR_RESOLUTION = 1,
    ERR_REMOVED = 2,
    ERR_DEVICE = 3,
    ERR_SNAPSHOT = 4,
    ERR_RECORD_START = 5,
    ERR_RECORD_END = 6,
    ERR_STREAM = 7, // a device or stream error after the live picture had started
};
Q_DECLARE_METATYPE(eErrors)

enum eWarnings : int {
    WARN_TRIGGER_RANGE = 0,
    WARN_NO_FILE_NAME = 1,
    WARN_RESOLUTION_KEPT = 2, // the camera could not stream at the chosen resolution
};
Q_DECLARE_METATYPE(eWarnings)
