// The settings of a camera as the panels show them: one record of 33 parameters, each with its
// value, range and support flag. Each entry's settings key is its name.
#pragma once

#include "stparam.h"

struct CameraParam
{
    stParam PreviewResolution; // index of the preview resolution
    stParam SnapResolution; // index of the snapshot resolution
    stParam AutoExposureEnable;
    stParam AutoExposureTarget;
    stParam ExposureComp; // low-light compensation
    stParam ExposureTime; // microseconds
    stParam ExposureAGain;
    stParam WhiteBalanceTemp;
    stParam WhiteBalanceTint;
    stParam AutoWhiteBalance;
    stParam WhiteBalanceR;
    stParam WhiteBalanceG;
    stParam WhiteBalanceB;
    stParam Sharpnesss;
    stParam Denoise;
    stParam Saturation;
    stParam Gamma;
    stParam Contrast;
    stParam Hue;
    stParam Brightness;
    stParam PowerFrequency; // mains frequency code
    stParam BitDepth;
    stParam FrameSpeed;
    stParam HFlip;
    stParam VFlip;
    stParam MonochromeEnable;
    stParam BinSkip;
    stParam TecSwitch;
    stParam TargetTempture; // tenths of a degree Celsius
    stParam FanSpeedValue;
    stParam TriggerSwitch; // its value is the exposure time of triggered frames, microseconds
    stParam TriggerSource;
    stParam TriggerNumber; // frames of a sequence trigger
};

typedef CameraParam *pCameraParam;

static_assert(sizeof(CameraParam) == 33 * sizeof(stParam), "CameraParam is a plain array of 33");

// The 33 entries in order, for code that walks them all (storage, tests).
inline stParam *entries(CameraParam &set)
{
    return reinterpret_cast<stParam *>(&set);
}

inline const stParam *entries(const CameraParam &set)
{
    return reinterpret_cast<const stParam *>(&set);
}
