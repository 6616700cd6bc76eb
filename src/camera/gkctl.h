// The camera controls as data: one row per entry of CameraParam (the field it lives in, the key it
// is stored under, the event that echoes a value the camera applied), read by the cameras, the
// settings storage and the panels alike, so that a new control is one row in each layer.
#pragma once

#include "cameraevents.h"
#include "cameraparam.h"

// One id per entry of CameraParam, in its order: the value is the entry's index.
enum class GkCtl : int {
    PreviewResolution = 0,
    SnapResolution,
    AutoExposureEnable,
    AutoExposureTarget,
    ExposureComp,
    ExposureTime,
    ExposureAGain,
    WhiteBalanceTemp,
    WhiteBalanceTint,
    AutoWhiteBalance,
    WhiteBalanceR,
    WhiteBalanceG,
    WhiteBalanceB,
    Sharpness,
    Denoise,
    Saturation,
    Gamma,
    Contrast,
    Hue,
    Brightness,
    PowerFrequency,
    BitDepth,
    FrameSpeed,
    HFlip,
    VFlip,
    Monochrome,
    BinSkip,
    TecSwitch,
    TargetTemperature,
    FanSpeed,
    TriggerSwitch,
    TriggerSource,
    TriggerNumber,
};

constexpr int kGkCtlCount = 33;

struct GkCtlRow
{
    GkCtl ctl;
    stParam CameraParam::*field;
    const char *key; // the settings key, which stored settings of every release use
    // What the camera reports once it applied a value of the panels; hasEcho false: nothing.
    eEvent echo;
    bool hasEcho;
};

// Every row, in the order of GkCtl.
const GkCtlRow *gkCtlRows();
const GkCtlRow &gkCtlRow(GkCtl ctl);
// The row whose applied value is reported by this event; null when no control's is.
const GkCtlRow *gkCtlEchoedBy(eEvent event);

inline stParam &ctlParam(CameraParam &set, GkCtl ctl)
{
    return set.*gkCtlRow(ctl).field;
}

inline const stParam &ctlParam(const CameraParam &set, GkCtl ctl)
{
    return set.*gkCtlRow(ctl).field;
}
