// The simulated USB camera models: their records as the library reports them, the controls each
// answers with ranges and defaults, and their sensors' speed.
#pragma once

#include <cstdint>
#include <vector>

#include "geskcam.h"

namespace simusb {

enum class Ctl : int {
    AutoExpo,
    AutoExpoTarget,
    ExpoTime,
    ExpoAGain,
    Temp,
    Tint,
    Hue,
    Saturation,
    Brightness,
    Contrast,
    Gamma,
    Chrome,
    HFlip,
    VFlip,
    Speed,
    HZ,
    Mode,
    BitDepth, // option 6
    Fan, // option 7
    Tec, // option 8
    Trigger, // option 11
    TecTarget, // option 15, tenths of a degree Celsius
    Histogram, // option 5
    Bandwidth, // option 17
    Count
};

struct ControlDef
{
    Ctl id;
    const char *name;
    int32_t minimum;
    int32_t maximum;
    int32_t defValue;
};

struct ModelDef
{
    GeskcamModel record;
    const char *idTag; // part of the device id
    std::vector<ControlDef> controls;
    unsigned maxBitDepth = 8;
    int fanMaxSpeed = 0;
    double fullFps = 30; // frames a second at the largest resolution, top speed, 8 bits
    unsigned initialSize = 0; // resolution index after power-up

    const ControlDef *control(Ctl id) const
    {
        for (const ControlDef &c : controls) {
            if (c.id == id) {
                return &c;
            }
        }
        return nullptr;
    }
};

const std::vector<ModelDef> &models();

} // namespace simusb
