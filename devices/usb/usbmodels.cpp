/*
 * Builds the fixed table of simulated camera models and hands it out by reference. Each entry
 * pairs the record a camera reports with the controls it answers and the speed and start-up values
 * of its sensor. The control list decides what a model supports: looking up an id that has no row
 * gives null. UsbDevice keeps a reference to its entry, so the table must stay unchanged once
 * built.
 */
#include "usbmodels.h"

namespace simusb {

namespace {

// Controls every colour model has.
std::vector<ControlDef>
colourControls(int32_t maxSpeed, int32_t minExposureUs, int32_t maxExposureUs, int32_t maxGainPct)
{
    // Each row holds the id, name, minimum, maximum and default. The exposure default of 10000 is
    // the same for every caller, so the limits passed in must enclose it, as 10 to 5000000 and 50
    // to 2000000 do. Speed starts at its maximum.
    return {
        { Ctl::AutoExpo, "AutoExpoEnable", 0, 1, 1 },
        { Ctl::AutoExpoTarget, "AutoExpoTarget", 16, 220, 120 },
        { Ctl::ExpoTime, "ExpoTime", minExposureUs, maxExposureUs, 10000 },
        { Ctl::ExpoAGain, "ExpoAGain", 100, maxGainPct, 100 },
        { Ctl::Temp, "Temp", 2000, 15000, 6503 },
        { Ctl::Tint, "Tint", 200, 2500, 1000 },
        { Ctl::Hue, "Hue", -180, 180, 0 },
        { Ctl::Saturation, "Saturation", 0, 255, 128 },
        { Ctl::Brightness, "Brightness", -64, 64, 0 },
        { Ctl::Contrast, "Contrast", -100, 100, 0 },
        { Ctl::Gamma, "Gamma", 20, 180, 100 },
        { Ctl::Chrome, "Chrome", 0, 1, 0 },
        { Ctl::HFlip, "HFlip", 0, 1, 0 },
        { Ctl::VFlip, "VFlip", 0, 1, 0 },
        { Ctl::Speed, "Speed", 0, maxSpeed, maxSpeed },
        { Ctl::HZ, "HZ", 0, 2, 2 },
        { Ctl::Histogram, "Option5", 0, 1, 0 },
        { Ctl::Bandwidth, "Option17", 1, 100, 100 },
    };
}

std::vector<ModelDef> build()
{
    std::vector<ModelDef> list;

    // A cooled colour camera with binning, a fan and a choice of trigger source; its still
    // resolutions are its preview resolutions.
    {
        ModelDef m;
        m.record.name = "Simulated Cooled Colour 8.3MP";
        m.record.flag = GESKCAM_FLAG_BINSKIP | GESKCAM_FLAG_TEC | GESKCAM_FLAG_TEC_ONOFF
            | GESKCAM_FLAG_FAN | (3u << 19);
        // The top speed is given twice, here and as the first argument of colourControls, and the
        // two must agree.
        m.record.maxspeed = 2;
        // The counts say how many entries of res are filled, so a resolution added below must
        // raise them too.
        m.record.preview = 3;
        m.record.still = 3;
        m.record.res[0] = { 3840, 2160 };
        m.record.res[1] = { 1920, 1080 };
        m.record.res[2] = { 1280, 720 };
        // Only the pointer is kept and copied into the list, so the tag has to be a string that
        // outlives the table, as a literal does.
        m.idTag = "CC83";
        m.controls = colourControls(2, 10, 5000000, 5000);
        m.controls.push_back({ Ctl::Mode, "Mode", 0, 1, 0 });
        m.controls.push_back({ Ctl::BitDepth, "Option6", 0, 1, 0 });
        m.controls.push_back({ Ctl::Fan, "Option7", 0, 3, 3 });
        m.controls.push_back({ Ctl::Tec, "Option8", 0, 1, 1 });
        m.controls.push_back({ Ctl::Trigger, "Option11", 0, 2, 0 });
        // In tenths of a degree: -500 to 400 is -50.0 to 40.0 degrees Celsius, and the default is
        // 0.0.
        m.controls.push_back({ Ctl::TecTarget, "Option15", -500, 400, 0 });
        m.maxBitDepth = 12;
        // Matches the upper limit of the Fan control above.
        m.fanMaxSpeed = 3;
        m.fullFps = 30;
        // An index into res: 1 starts the camera at 1920 x 1080, not at its largest size.
        m.initialSize = 1;
        list.push_back(m);
    }

    // A monochrome camera triggered one frame at a time (no frame count), whose preview width is
    // not a multiple of 4 and which takes stills at its largest resolution only.
    {
        ModelDef m;
        m.record.name = "Simulated Monochrome 5.6MP";
        m.record.flag = GESKCAM_FLAG_MONO | (1u << 19) | GESKCAM_FLAG_TRIGGER_NOCOUNT;
        m.record.maxspeed = 1;
        m.record.preview = 2;
        m.record.still = 1;
        m.record.res[0] = { 2732, 2048 };
        // At one byte a pixel, a row of 1366 bytes needs two more to reach 1368, the next multiple
        // of 4.
        m.record.res[1] = { 1366, 1024 };
        m.idTag = "MN56";
        // Written out because the shared colour list has rows this camera must not answer: Temp,
        // Tint, Hue, Saturation and Brightness. Chrome has 1 as both limits, so it has no other
        // value in range.
        m.controls = {
            { Ctl::AutoExpo, "AutoExpoEnable", 0, 1, 1 },
            { Ctl::AutoExpoTarget, "AutoExpoTarget", 16, 220, 120 },
            { Ctl::ExpoTime, "ExpoTime", 100, 10000000, 10000 },
            { Ctl::ExpoAGain, "ExpoAGain", 100, 3200, 100 },
            { Ctl::Contrast, "Contrast", -100, 100, 0 },
            { Ctl::Gamma, "Gamma", 20, 180, 100 },
            { Ctl::Chrome, "Chrome", 1, 1, 1 },
            { Ctl::HFlip, "HFlip", 0, 1, 0 },
            { Ctl::VFlip, "VFlip", 0, 1, 0 },
            { Ctl::Speed, "Speed", 0, 1, 1 },
            { Ctl::HZ, "HZ", 0, 2, 2 },
            { Ctl::BitDepth, "Option6", 0, 1, 0 },
            { Ctl::Trigger, "Option11", 0, 1, 0 },
            { Ctl::Histogram, "Option5", 0, 1, 0 },
            { Ctl::Bandwidth, "Option17", 1, 100, 100 },
        };
        m.maxBitDepth = 12;
        m.fullFps = 20;
        m.initialSize = 1;
        list.push_back(m);
    }

    // A basic colour camera: no trigger, cooling, binning choice or bit depth; it answers
    // not-supported for those.
    {
        ModelDef m;
        m.record.name = "Simulated Basic Colour 1.2MP";
        m.record.flag = 0;
        m.record.maxspeed = 1;
        m.record.preview = 2;
        m.record.still = 2;
        m.record.res[0] = { 1280, 960 };
        m.record.res[1] = { 640, 480 };
        m.idTag = "BC12";
        m.controls = colourControls(1, 50, 2000000, 1600);
        // The bit depth limit and the fan speed keep their ModelDef defaults, 8 and 0.
        m.fullFps = 45;
        m.initialSize = 0;
        list.push_back(m);
    }
    return list;
}

} // namespace

const std::vector<ModelDef> &models()
{
    // Built at the first call; the language makes threads that arrive meanwhile wait until it is
    // complete.
    static const std::vector<ModelDef> list = build();
    return list;
}

} // namespace simusb
