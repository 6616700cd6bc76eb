// The picture generator: what a simulated sensor and its image processing make of the specimen for
// one set of camera settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class Scene;

constexpr int kMaxBinning = 4;

struct HotPixel
{
    int x = 0; // sensor pixel at full resolution
    int y = 0;
    float darkPerSecond = 0; // signal at 20 degrees Celsius and unity gain, per second of exposure
};

// Hot pixels of one sensor, fixed by its serial number.
std::vector<HotPixel> makeHotPixels(uint64_t serial, int sensorWidth, int sensorHeight);

// Red, green, blue of a light of the given colour temperature (kelvin) with a tint (1000 neutral,
// above it less green), green scaled to 1.
void lightColour(double kelvin, double tint, double rgb[3]);
// The white-balance gains that make such a light neutral, green at 1.
void whiteBalanceGains(double kelvin, double tint, double gains[3]);
// The temperature and tint whose gains make colours of the given mean neutral; raw means are the
// means before white balance.
void neutralTempTint(const double rawMean[3], int *kelvin, int *tint);

struct PictureSettings
{
    int width = 640; // output pixels
    int height = 480;
    int binning = 1; // specimen pixels per output pixel, 1 to kMaxBinning
    bool skip = false; // take one specimen pixel of each binning square instead of their mean
    int roiX = 0; // output window inside the binned sensor, output pixels
    int roiY = 0;
    int sensorWidth = 640; // full-resolution sensor size, for the hot pixels and flips
    int sensorHeight = 480;

    // Specimen position under the sensor's top-left corner. Frames follow it in whole specimen
    // pixels exactly and blend linearly between them for a fraction.
    double stageX = 0;
    double stageY = 0;
    double focus = 0;
    double light = 1.0; // 1 normal, 0 light path blocked
    double lampKelvin = 5200; // colour of the simulated lamp
    double lampTint = 1000;

    double exposureUs = 10000;
    double gain = 1.0;
    double wbGain[3] = { 1, 1, 1 }; // white balance, applied on the sensor signal
    double darkPerSecond = 0.5; // uniform dark signal at unity gain
    double sensorCelsius = 20.0; // dark signal doubles every 6 degrees
    double noise = 1.0; // 1 the sensor's own noise, 0 none
    const std::vector<HotPixel> *hotPixels = nullptr;

    int hue = 0; // -180 to 180 degrees
    int saturation = 128; // 0 to 255, 128 unchanged
    int brightness = 0; // -64 to 64
    int contrast = 0; // -100 to 100
    int gamma = 100; // 20 to 180, 100 linear
    bool mono = false;
    bool hflip = false;
    bool vflip = false;
    int flickerHz = 0; // light pulses a second (twice the mains frequency), 0 steady light
    double lineTimeUs = 10; // delay between the exposure starts of two rows
    uint16_t levelLow[4] = { 0, 0, 0, 0 }; // red, green, blue, grey (monochrome)
    uint16_t levelHigh[4] = { 255, 255, 255, 255 };
    int sharpen = 0; // 0 to 100
    bool bgr = false; // byte order blue, green, red
    uint64_t frameSeed = 1;

    int scene = 0; // 0 the cell smear, 1 the deep scene (deeppicture.h)
    double breathing = 0; // deep scene: magnification change per focus unit, about the centre
    bool allInFocus = false; // every point sharp whatever the focus: the ground truth
};

struct PictureStats
{
    // Region for the means (output pixels); an empty region means the whole frame.
    int meterX = 0, meterY = 0, meterW = 0, meterH = 0;
    // Means in the region before levels, per channel, 0 to 255; raw means are before white balance.
    double mean[3] = { 0, 0, 0 };
    double rawMean[3] = { 0, 0, 0 };
    double luma = 0;
    // Histograms before the level range, of a sample of every fourth pixel of every fourth row:
    // red, green, blue, grey.
    uint32_t sampleHistogram[4][256] = {};
    // With wantHistogram, the same of every pixel of the frame.
    bool wantHistogram = false;
    float histogram[4][256] = {};
};

// Makes one frame of a scene into dst: 24 bits a pixel, rows `stride` bytes apart.
void renderPicture(const Scene &scene,
                   const PictureSettings &settings,
                   uint8_t *dst,
                   size_t stride,
                   PictureStats *stats);

// Only the statistics of the frame that renderPicture would make, without the pixels.
void measurePicture(const Scene &scene, const PictureSettings &settings, PictureStats *stats);

// Makes the tables every frame reads (the noise samples), which the first frame would make.
void preparePictureTables();

// Bytes in a row of 24-bit pixels padded to 4 bytes.
inline size_t paddedStride(int width)
{
    return static_cast<size_t>(((width * 24 + 31) / 32) * 4);
}

} // namespace sim
