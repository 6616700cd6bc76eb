// One attached simulated USB camera: its settings, which it keeps while attached, and, while open,
// its stream thread that makes frames, stills, automatic exposure and white balance, histograms
// and cooling.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bigbuffer.h"
#include "geskcam.h"
#include "picture.h"
#include "streamgate.h"
#include "testcontrols.h"
#include "usbmodels.h"

namespace simusb {

class UsbDevice : public std::enable_shared_from_this<UsbDevice>
{
public:
    UsbDevice(const ModelDef &model, int serial);
    ~UsbDevice();
    UsbDevice(const UsbDevice &) = delete;
    UsbDevice &operator=(const UsbDevice &) = delete;

    const ModelDef &model() const { return m_model; }
    int serial() const { return m_serial; }
    const std::string &id() const { return m_id; }

    // Open and close; a device is open for one caller at a time.
    bool open();
    void close();
    bool isOpen() const;

    int32_t start(PGESKCAM_EVENT_CALLBACK fn, void *ctx);
    int32_t stop();

    int32_t pull(void *buffer, int bits, unsigned *width, unsigned *height);
    int32_t pullStill(void *buffer, int bits, unsigned *width, unsigned *height);
    int32_t snap(unsigned index);

    int32_t size(int *width, int *height) const;
    int32_t setSizeIndex(unsigned index);
    unsigned sizeIndex() const;
    int32_t setSize(int width, int height);
    int32_t setRoi(unsigned x, unsigned y, unsigned width, unsigned height);
    int32_t roi(unsigned *x, unsigned *y, unsigned *width, unsigned *height) const;

    // Controls of the model's table; not-supported for any other.
    int32_t get(Ctl id, int *value) const;
    int32_t put(Ctl id, int value);
    const ControlDef *control(Ctl id) const { return m_model.control(id); }

    int32_t setTempTint(int temp, int tint);
    int32_t tempTint(int *temp, int *tint) const;
    int32_t setRect(bool whiteBalance, const GeskcamRect &rect);
    int32_t rect(bool whiteBalance, GeskcamRect *rect) const;
    int32_t setLevels(const unsigned short low[4], const unsigned short high[4]);
    int32_t levels(unsigned short low[4], unsigned short high[4]) const;
    int32_t autoLevels();
    int32_t sensorTemperature(short *tenths) const;
    int32_t setTargetTemperature(short tenths);
    int32_t onePushWhiteBalance(PIGESKCAM_TEMPTINT_CALLBACK fn, void *ctx);
    int32_t setHistogramCallback(PIGESKCAM_HISTOGRAM_CALLBACK fn, void *ctx);
    int32_t trigger(unsigned short frames);
    int32_t frameRate(unsigned *frames, unsigned *timeMs, unsigned *total) const;

    // Test controls.
    // The frame the device would make now with every point in focus and no random noise, and the
    // height under each of its pixels (when depth is not null).
    int32_t renderTruth(uint8_t *rgb, size_t stride, float *depth, size_t depthStride);
    void raiseError(); // the error event, then the stream halts
    void unplug(); // the error event; every later call but close fails
    void step(int frames);
    void wake();
    // True when the device does not stream, or its stream has made every frame it may make now
    // and raised all their events, and waits for something new (a step, a trigger, a still, a
    // restart after an error). A stream running on its own clock is never settled.
    bool settled() const;
    bool unplugged() const { return m_unplugged; }

private:
    struct Size
    {
        int width = 0;
        int height = 0;
    };

    void run();
    Size frameSizeLocked() const;
    int binningFor(unsigned index) const;
    double frameIntervalUsLocked(const Size &size) const;
    sim::PictureSettings
    settingsLocked(unsigned index, bool still, const sim::Microscope &scope) const;
    void meterRectLocked(const GeskcamRect &rect, const Size &size, sim::PictureStats &stats) const;
    void updateTemperatureLocked() const;
    void resetRectsLocked();

    const ModelDef &m_model;
    const int m_serial;
    const std::string m_id;
    const std::vector<sim::HotPixel> m_hotPixels;

    mutable std::mutex m_mutex;
    sim::StreamGate m_gate { m_mutex };
    bool m_open = false;
    std::atomic<bool> m_unplugged { false };

    int32_t m_values[static_cast<int>(Ctl::Count)] = {};
    unsigned m_sizeIndex = 0;
    unsigned m_roi[4] = { 0, 0, 0, 0 }; // x, y, width, height; width 0 means none
    GeskcamRect m_wbRect = { 0, 0, 0, 0 };
    GeskcamRect m_aeRect = { 0, 0, 0, 0 };
    unsigned short m_levelLow[4] = { 0, 0, 0, 0 };
    unsigned short m_levelHigh[4] = { 255, 255, 255, 255 };

    // Cooling.
    mutable double m_sensorCelsius = 32.0;
    mutable std::chrono::steady_clock::time_point m_thermalTime = std::chrono::steady_clock::now();

    // Stream.
    bool m_halted = false; // after a device error
    PGESKCAM_EVENT_CALLBACK m_eventFn = nullptr;
    void *m_eventCtx = nullptr;
    unsigned m_triggerRemaining = 0; // 0xffff without end
    std::chrono::steady_clock::time_point m_nextFrame;
    std::deque<unsigned> m_pendingStills;
    uint64_t m_frameNumber = 0;

    sim::BigVector<uint8_t> m_front; // the newest frame, rows padded to 4 bytes
    Size m_frontSize;
    bool m_hasFrame = false;
    sim::BigVector<uint8_t> m_still;
    Size m_stillSize;
    bool m_hasStill = false;
    uint32_t m_sampleHistogram[4][256] = {};
    bool m_hasSampleHistogram = false;

    // One-push white balance: frames still to wait, then the callback.
    int m_awbFramesLeft = 0;
    PIGESKCAM_TEMPTINT_CALLBACK m_awbFn = nullptr;
    void *m_awbCtx = nullptr;

    // The histogram callback may be replaced while the stream thread runs; this lock makes the
    // replacement wait for a call in progress.
    std::recursive_mutex m_histMutex;
    PIGESKCAM_HISTOGRAM_CALLBACK m_histFn = nullptr;
    void *m_histCtx = nullptr;
    std::chrono::steady_clock::time_point m_lastHistogram;

    // Frame-rate counters.
    unsigned m_totalFrames = 0;
    unsigned m_windowFrames = 0;
    std::chrono::steady_clock::time_point m_windowStart;
    unsigned m_lastWindowFrames = 0;
    unsigned m_lastWindowMs = 0;
};

// The library's test controls: the microscope every camera looks through, step mode, faults and
// the put log.
sim::TestControls &usbControls();

} // namespace simusb
