/*
 * Simulates one camera: it keeps the control values, renders frames and stills of a scene on a
 * stream thread, and reports each through callbacks. start() launches run() through the gate;
 * run() copies the settings under m_mutex, renders with the mutex released, stores the picture
 * under it again and then calls back unlocked. pull() and pullStill() copy out the stored picture,
 * usually from within those callbacks. Setters only change stored values, which the next picture
 * picks up through settingsLocked(). Functions whose names end in Locked expect the caller to hold
 * m_mutex, which is not recursive.
 */
#include "usbdevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "autoexposure.h"
#include "common.h"
#include "deeppicture.h"
#include "scene.h"
#include "specimen.h"

namespace simusb {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kIdleCelsius = 32.0; // sensor temperature without cooling
// Time constant of the approach to equilibrium: after 4 seconds about 63 per cent of the gap is
// closed.
constexpr double kThermalTimeS = 4.0;
constexpr int kAwbFrames = 2; // frames a one-push white balance looks at before it answers
// Limits a free-running stream to about ten histograms a second; in step mode every frame may
// carry one.
constexpr auto kHistogramPeriod = std::chrono::milliseconds(100);
constexpr auto kIdleWait = std::chrono::milliseconds(200);

int index(Ctl id)
{
    return static_cast<int>(id);
}

// The serial is padded to four digits, so serial 7 ends in "-0007". snprintf cuts an id that would
// not fit into 63 characters instead of overrunning the buffer.
std::string makeId(const ModelDef &model, int serial)
{
    char id[64];
    std::snprintf(id, sizeof(id), "SIMUSB-%s-%04d", model.idTag, serial);
    return id;
}

} // namespace

// One set of controls is shared by all devices; it is built at the first call, which the language
// makes safe to race from several threads.
sim::TestControls &usbControls()
{
    static sim::TestControls controls;
    return controls;
}

// The hot pixels are seeded from the serial and the model's flags, so a camera with the same model
// and serial shows the same defects each time it is built. No lock is needed here, because no
// other thread can know the object yet.
UsbDevice::UsbDevice(const ModelDef &model, int serial)
    : m_model(model)
    , m_serial(serial)
    , m_id(makeId(model, serial))
    , m_hotPixels(sim::makeHotPixels(static_cast<uint64_t>(serial) * 131
                                         + static_cast<uint64_t>(model.record.flag),
                                     static_cast<int>(model.record.res[0].width),
                                     static_cast<int>(model.record.res[0].height)))
{
    for (const ControlDef &c : model.controls) {
        m_values[index(c.id)] = c.defValue;
    }
    // The model's wish is capped to the last preview mode. The index must be set before the
    // rectangles are reset, since they are derived from the frame size it selects.
    m_sizeIndex = std::min(model.initialSize, model.record.preview - 1);
    resetRectsLocked();
}

UsbDevice::~UsbDevice()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_gate.endLocked(lock);
}

// A device has one user at a time: a second open() fails until close(), and a device that was
// unplugged cannot be opened again.
bool UsbDevice::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_open || m_unplugged) {
        return false;
    }
    m_open = true;
    return true;
}

void UsbDevice::close()
{
    // Both calls take m_mutex themselves, and the second takes m_histMutex before it, so they must
    // come before the lock below. Once they have returned, the stream is ended and the histogram
    // callback is gone.
    stop();
    setHistogramCallback(nullptr, nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_awbFramesLeft = 0;
    m_awbFn = nullptr;
    m_open = false;
}

bool UsbDevice::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

int32_t UsbDevice::start(PGESKCAM_EVENT_CALLBACK fn, void *ctx)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_unplugged) {
        return GESKCAM_E_FAIL;
    }
    if (m_gate.streamingLocked()) {
        return GESKCAM_E_UNEXPECTED;
    }
    // The scan sized for the largest sensor would leave gaps between its rows in a smaller one.
    usbControls().fitSerpentineTo(m_model.record.res[0].width, m_model.record.res[0].height);
    m_eventFn = fn;
    m_eventCtx = ctx;
    // An error halts a stream for the rest of its life; only a new start() clears that. An
    // unplugged device does not get this far.
    m_halted = false;
    m_hasFrame = false;
    m_triggerRemaining = 0;
    // Frame contents follow from the frame's number, so that a stream repeats itself in step mode.
    m_frameNumber = 0;
    m_totalFrames = 0;
    m_windowFrames = 0;
    m_lastWindowFrames = 0;
    m_lastWindowMs = 0;
    m_windowStart = Clock::now();
    m_nextFrame = Clock::now();
    // The thread keeps the device alive until it has ended, even when it was stopped from its own
    // callback.
    m_gate.startLocked([self = shared_from_this()] { self->run(); });
    return GESKCAM_S_OK;
}

int32_t UsbDevice::stop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_gate.streamingLocked()) {
        return GESKCAM_S_OK;
    }
    m_gate.endLocked(lock);
    // Requests not yet served are dropped, so that the next stream does not deliver a still or a
    // white balance asked of this one. The last frame is kept: pull() still works after stop().
    m_pendingStills.clear();
    m_awbFramesLeft = 0;
    m_awbFn = nullptr;
    m_triggerRemaining = 0;
    return GESKCAM_S_OK;
}

UsbDevice::Size UsbDevice::frameSizeLocked() const
{
    // A width of 0 stands for no region of interest. setRoi() accepts no region narrower than 16,
    // so the two cases cannot be confused.
    if (m_roi[2] > 0) {
        return { static_cast<int>(m_roi[2]), static_cast<int>(m_roi[3]) };
    }
    const GeskcamResolution &r = m_model.record.res[m_sizeIndex];
    return { static_cast<int>(r.width), static_cast<int>(r.height) };
}

int UsbDevice::binningFor(unsigned i) const
{
    const unsigned full = m_model.record.res[0].width;
    const unsigned w = std::max(1u, m_model.record.res[i].width);
    // The factor is the whole number of sensor columns per picture column: a 4000 wide sensor in a
    // 1300 wide mode gives 3, before the limit is applied.
    return std::clamp(static_cast<int>(full / w), 1, sim::Specimen::kMaxBinning);
}

double UsbDevice::frameIntervalUsLocked(const Size &size) const
{
    const double fullRows = m_model.record.res[0].height;
    // Read-out time goes with the number of rows: a sensor that gives 15 frames a second with 1944
    // rows gives 30 with 972.
    double fps = m_model.fullFps * fullRows / std::max(1, size.height);
    const double speedLevels = m_model.record.maxspeed + 1.0;
    // Speed levels count from 0, so the lowest still moves: with maxspeed 3, level 1 gives 2/4 of
    // the full rate.
    fps *= (m_values[index(Ctl::Speed)] + 1.0) / speedLevels;
    if (control(Ctl::BitDepth) && m_values[index(Ctl::BitDepth)]) {
        fps *= 0.5; // twice the data per pixel
    }
    const double readoutUs = 1e6 / std::max(0.5, fps);
    // The slower of read-out and exposure sets the pace. At 30 frames a second the read-out takes
    // about 33333 microseconds, so an exposure of 100000 stretches the interval to 100000. The
    // floor of 0.5 frames a second keeps the read-out share at 2 seconds or less.
    return std::max<double>(readoutUs, m_values[index(Ctl::ExpoTime)]);
}

// Gathers what the renderer needs into one value, so that rendering can go on without m_mutex
// while setters change the controls. The hot pixels are the exception: they are passed by pointer,
// so the device must outlive the use of the result.
sim::PictureSettings
UsbDevice::settingsLocked(unsigned i, bool still, const sim::Microscope &scope) const
{
    sim::PictureSettings s;
    const GeskcamResolution &r = m_model.record.res[i];
    s.binning = binningFor(i);
    // A still covers its whole mode, even while the live stream is cut down to a region of
    // interest.
    if (still || m_roi[2] == 0) {
        s.width = static_cast<int>(r.width);
        s.height = static_cast<int>(r.height);
    } else {
        s.width = static_cast<int>(m_roi[2]);
        s.height = static_cast<int>(m_roi[3]);
        s.roiX = static_cast<int>(m_roi[0]);
        s.roiY = static_cast<int>(m_roi[1]);
    }
    s.skip = control(Ctl::Mode) && m_values[index(Ctl::Mode)] == 1;
    s.sensorWidth = static_cast<int>(m_model.record.res[0].width);
    s.sensorHeight = static_cast<int>(m_model.record.res[0].height);
    s.stageX = scope.stageX;
    s.stageY = scope.stageY;
    s.focus = scope.focus;
    s.light = scope.light;
    s.scene = scope.scene;
    s.breathing = scope.breathing;
    s.exposureUs = m_values[index(Ctl::ExpoTime)];
    // Gain is stored in per cent: 250 becomes a factor of 2.5.
    s.gain = m_values[index(Ctl::ExpoAGain)] / 100.0;
    const bool monoModel = (m_model.record.flag & GESKCAM_FLAG_MONO) != 0;
    s.mono = monoModel || m_values[index(Ctl::Chrome)] == 1;
    if (control(Ctl::Temp) && control(Ctl::Tint)) {
        sim::whiteBalanceGains(m_values[index(Ctl::Temp)], m_values[index(Ctl::Tint)], s.wbGain);
    } else {
        // A monochrome sensor has no colour filters: it sees the lamp's light as it is.
        double lamp[3];
        sim::lightColour(s.lampKelvin, s.lampTint, lamp);
        for (int c = 0; c < 3; ++c) {
            // The reciprocal cancels the lamp's colour: a channel the lamp gives at 0.8 gets a
            // gain of 1.25, so that all three come out at 1.
            s.wbGain[c] = 1.0 / lamp[c];
        }
    }
    s.sensorCelsius = m_sensorCelsius;
    s.hotPixels = &m_hotPixels;
    // A model without one of these controls has no meaningful entry in m_values for it, so a fixed
    // value is used instead.
    s.hue = control(Ctl::Hue) ? m_values[index(Ctl::Hue)] : 0;
    s.saturation = control(Ctl::Saturation) ? m_values[index(Ctl::Saturation)] : 128;
    s.brightness = control(Ctl::Brightness) ? m_values[index(Ctl::Brightness)] : 0;
    s.contrast = m_values[index(Ctl::Contrast)];
    s.gamma = control(Ctl::Gamma) ? m_values[index(Ctl::Gamma)] : 100;
    s.hflip = m_values[index(Ctl::HFlip)] != 0;
    s.vflip = m_values[index(Ctl::VFlip)] != 0;
    // A lamp flickers at twice its mains frequency, hence 120 for 60 Hz and 100 for 50 Hz. Any
    // other setting means light without flicker.
    switch (m_values[index(Ctl::HZ)]) {
    case 0:
        s.flickerHz = 120;
        break;
    case 1:
        s.flickerHz = 100;
        break;
    default:
        s.flickerHz = 0;
        break;
    }
    const Size size { s.width, s.height };
    // The frame interval includes the exposure, which must not slow down the reading of the rows,
    // so it is capped at one full read-out. At 20 full frames a second the cap is 50000
    // microseconds: with 1000 rows, a line takes 50 microseconds even if the exposure lasts half a
    // second.
    const double readout
        = std::min(frameIntervalUsLocked(size), 1e6 / std::max(0.5, m_model.fullFps));
    s.lineTimeUs = readout / std::max(1, s.height);
    std::copy(std::begin(m_levelLow), std::end(m_levelLow), s.levelLow);
    std::copy(std::begin(m_levelHigh), std::end(m_levelHigh), s.levelHigh);
    // The serial sits above bit 40 and the still marker between it and the low 32 bits of the
    // frame number, so cameras, frames and stills get different noise. Stills do not advance the
    // frame number, so repeating one before the next frame repeats its seed.
    s.frameSeed = sim::mix(static_cast<uint64_t>(m_serial) << 40 ^ m_frameNumber
                           ^ (still ? 0x5700000000ULL : 0));
    return s;
}

void UsbDevice::meterRectLocked(const GeskcamRect &rect,
                                const Size &size,
                                sim::PictureStats &stats) const
{
    // The library's rectangles are in sensor orientation, which is bottom-up until the picture
    // is flipped vertically.
    const bool hflip = m_values[index(Ctl::HFlip)] != 0;
    const bool vflip = m_values[index(Ctl::VFlip)] != 0;
    int x0 = rect.left, x1 = rect.right, y0 = rect.top, y1 = rect.bottom;
    if (hflip) {
        std::swap(x0, x1);
        x0 = size.width - x0;
        x1 = size.width - x1;
    }
    if (!vflip) {
        // Mirroring turns the order of the edges round, so they are swapped first to keep y0 below
        // y1. In a 1000 high frame, top 100 and bottom 300 become y0 = 1000 - 300 = 700 and y1 =
        // 1000 - 100 = 900.
        std::swap(y0, y1);
        y0 = size.height - y0;
        y1 = size.height - y1;
    }
    stats.meterX = std::clamp(x0, 0, size.width);
    stats.meterY = std::clamp(y0, 0, size.height);
    stats.meterW = std::max(0, std::min(x1, size.width) - stats.meterX);
    stats.meterH = std::max(0, std::min(y1, size.height) - stats.meterY);
}

// Moves the sensor temperature on by the time since the last call. The step follows an
// exponential, so while the equilibrium stays the same the result does not depend on how often
// this is called. It is const because reading the temperature needs it too; the fields it changes
// are mutable.
void UsbDevice::updateTemperatureLocked() const
{
    const auto now = Clock::now();
    const double dt = std::chrono::duration<double>(now - m_thermalTime).count();
    m_thermalTime = now;
    double equilibrium = kIdleCelsius;
    // A model with a target temperature but no switch for its cooler counts as cooling all the
    // time.
    const bool tecOn
        = control(Ctl::Tec) ? m_values[index(Ctl::Tec)] != 0 : control(Ctl::TecTarget) != nullptr;
    if (tecOn && control(Ctl::TecTarget)) {
        // The cooler lifts heat off the sensor; without the fan it cannot get rid of much of it.
        const double fan = control(Ctl::Fan) ? m_values[index(Ctl::Fan)] : 1;
        const double fanMax = std::max(1, m_model.fanMaxSpeed);
        // The fan decides how far below idle the sensor can get: 10 degrees when it stands still,
        // 45 at full speed. With the fan off, a target of -100 tenths ends at 32 - 10 = 22
        // degrees, not at -10.
        const double reach = 10.0 + 35.0 * std::min(1.0, fan / fanMax);
        equilibrium = std::max(m_values[index(Ctl::TecTarget)] / 10.0, kIdleCelsius - reach);
    }
    // A gap of 20 degrees shrinks to about 7.4 in 4 seconds.
    m_sensorCelsius += (equilibrium - m_sensorCelsius) * (1.0 - std::exp(-dt / kThermalTimeS));
}

// Both metering rectangles go back to the middle half of the frame: for 1000 by 800 that is 250 to
// 750 across and 200 to 600 down. They are in frame coordinates, so this has to follow each change
// of frame size.
void UsbDevice::resetRectsLocked()
{
    const Size s = frameSizeLocked();
    const GeskcamRect centre = { s.width / 4, s.height / 4, s.width * 3 / 4, s.height * 3 / 4 };
    m_wbRect = centre;
    m_aeRect = centre;
}

// Body of the stream thread. Each pass handles one thing, in this order: an error, a waiting
// still, or a live frame. m_mutex is held except while a picture is rendered or a callback runs,
// so after each lock() the shared state may have changed and is checked again.
void UsbDevice::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    sim::BigVector<uint8_t> back;
    while (!m_gate.stopRequestedLocked()) {
        updateTemperatureLocked();
        if (m_gate.takeErrorLocked()) {
            // From here on neither stills nor frames are made, but the loop keeps running so that
            // stop() can end it in the usual way.
            m_halted = true;
            const auto fn = m_eventFn;
            void *ctx = m_eventCtx;
            lock.unlock();
            if (fn) {
                fn(GESKCAM_EVENT_ERROR, ctx);
            }
            lock.lock();
            continue;
        }
        const bool stepMode = usbControls().microscope().stepMode;
        if (!m_halted && !m_pendingStills.empty()) {
            const unsigned stillIndex = m_pendingStills.front();
            m_pendingStills.pop_front();
            // microscope() is read here and not nextFrame(), so a still shows the stage where it
            // is and does not use up a place on its path.
            const sim::Microscope scope = usbControls().microscope();
            const sim::PictureSettings s = settingsLocked(stillIndex, true, scope);
            lock.unlock();
            sim::BigVector<uint8_t> still(sim::paddedStride(s.width)
                                          * static_cast<size_t>(s.height));
            sim::renderPicture(
                sim::sceneFor(scope.scene), s, still.data(), sim::paddedStride(s.width), nullptr);
            lock.lock();
            // A stop asked for during rendering discards the picture, and no callback follows.
            if (m_gate.stopRequestedLocked()) {
                break;
            }
            m_still.swap(still);
            m_stillSize = { s.width, s.height };
            m_hasStill = true;
            const auto fn = m_eventFn;
            void *ctx = m_eventCtx;
            // The callback must run unlocked: it will typically call pullStill(), which takes
            // m_mutex and would otherwise deadlock on this very thread.
            lock.unlock();
            if (fn) {
                fn(GESKCAM_EVENT_STILLIMAGE, ctx);
            }
            lock.lock();
            continue;
        }

        const bool triggerMode = control(Ctl::Trigger) && m_values[index(Ctl::Trigger)] != 0;
        const bool wanted = !m_halted && (!triggerMode || m_triggerRemaining > 0);
        const auto now = Clock::now();
        // When no frame is due, the loop starts over, so that errors, stills and changed settings
        // are looked at before the next attempt.
        if (!m_gate.frameDueLocked(lock, wanted, stepMode, now, m_nextFrame, kIdleWait)) {
            continue;
        }
        // The frame is counted before it is rendered; if it has to be thrown away below, the count
        // is given back.
        if (triggerMode && m_triggerRemaining != GESKCAM_TRIGGER_ENDLESS) {
            --m_triggerRemaining;
        }

        // Raised before the settings are taken, because they seed the frame's noise with this
        // number.
        ++m_frameNumber;
        const Size size = frameSizeLocked();
        // Every frame made takes the stage's next place on its path.
        const sim::Microscope scope = usbControls().nextFrame();
        const sim::PictureSettings s = settingsLocked(m_sizeIndex, false, scope);
        sim::PictureStats stats;
        meterRectLocked(m_aeRect, size, stats);
        const bool histogramOn = m_values[index(Ctl::Histogram)] != 0 && m_histFn;
        stats.wantHistogram
            = histogramOn && (stepMode || now - m_lastHistogram >= kHistogramPeriod);
        // Only the last frame of a white balance is measured. With kAwbFrames at 2, the first
        // frame takes the count from 2 to 1, and the second finds 1 and measures.
        const bool awbMeasure = m_awbFramesLeft == 1;
        sim::PictureStats awbStats;
        meterRectLocked(m_wbRect, size, awbStats);
        const double intervalUs = frameIntervalUsLocked(size);
        const size_t stride = sim::paddedStride(size.width);

        lock.unlock();
        // back belongs to this thread alone and may hold an older frame of another size after the
        // swap. Its size must fit exactly, since pull() copies as many bytes as the buffer holds.
        back.resize(stride * static_cast<size_t>(size.height));
        sim::renderPicture(sim::sceneFor(scope.scene), s, back.data(), stride, &stats);
        if (awbMeasure) {
            sim::measurePicture(sim::sceneFor(scope.scene), s, &awbStats);
        }
        lock.lock();
        if (m_gate.stopRequestedLocked()) {
            break;
        }
        const Size current = frameSizeLocked();
        if (current.width != size.width || current.height != size.height) {
            // The resolution changed while the frame was made: it is thrown away, and the frame it
            // stood for is made again.
            if (stepMode) {
                m_gate.returnStepLocked();
            }
            if (triggerMode && m_triggerRemaining != GESKCAM_TRIGGER_ENDLESS) {
                ++m_triggerRemaining;
            }
            continue;
        }
        // Swapping hands over the new frame without a copy while the lock is held, and the old
        // one's memory serves for the next.
        m_front.swap(back);
        m_frontSize = size;
        m_hasFrame = true;
        std::memcpy(m_sampleHistogram, stats.sampleHistogram, sizeof(m_sampleHistogram));
        m_hasSampleHistogram = true;
        if (stats.wantHistogram) {
            m_lastHistogram = now;
        }

        ++m_totalFrames;
        ++m_windowFrames;
        const auto after = Clock::now();
        const auto windowMs
            = std::chrono::duration_cast<std::chrono::milliseconds>(after - m_windowStart).count();
        // frameRate() reports the last full window only, so it gives 0 frames in 0 ms during the
        // first second. A window closes with the first frame past 1000 ms: 31 frames in 1020 ms,
        // for example.
        if (windowMs >= 1000) {
            m_lastWindowFrames = m_windowFrames;
            m_lastWindowMs = static_cast<unsigned>(windowMs);
            m_windowFrames = 0;
            m_windowStart = after;
        }
        const auto interval = std::chrono::microseconds(static_cast<long long>(intervalUs));
        // The next time is counted from the planned one, so small delays do not add up. With a
        // frame due at 100 ms and an interval of 33, finishing at 110 leaves the next at 133;
        // finishing at 150 moves it to 150, so that lost frames are not made up in a burst.
        m_nextFrame += interval;
        if (m_nextFrame < after) {
            m_nextFrame = after;
        }

        bool exposureChanged = false;
        if (!triggerMode && m_values[index(Ctl::AutoExpo)]) {
            const ControlDef *e = control(Ctl::ExpoTime);
            const ControlDef *g = control(Ctl::ExpoAGain);
            sim::ExposureLimits limits;
            limits.minExposureUs = e->minimum;
            // Automatic exposure stops at 350 ms even where the control allows more, and leaves
            // the rest to gain. The results go back into m_values, where get() and the next frame
            // find them.
            limits.maxExposureUs = std::min<double>(e->maximum, 350000.0);
            limits.minGainPct = g->minimum;
            limits.maxGainPct = g->maximum;
            limits.flickerHz = s.flickerHz;
            unsigned exposure = static_cast<unsigned>(m_values[index(Ctl::ExpoTime)]);
            unsigned gain = static_cast<unsigned>(m_values[index(Ctl::ExpoAGain)]);
            exposureChanged = sim::autoExposureStep(
                stats.luma, m_values[index(Ctl::AutoExpoTarget)], limits, &exposure, &gain);
            m_values[index(Ctl::ExpoTime)] = static_cast<int32_t>(exposure);
            m_values[index(Ctl::ExpoAGain)] = static_cast<int32_t>(gain);
        }

        bool awbDone = false;
        int kelvin = 0, tint = 0;
        PIGESKCAM_TEMPTINT_CALLBACK awbFn = nullptr;
        void *awbCtx = nullptr;
        // A new request made while this frame was rendered has set the count back to 2, so it
        // drops to 1 here, the old measurement is ignored and the next frame is measured instead.
        if (m_awbFramesLeft > 0 && --m_awbFramesLeft == 0 && awbMeasure) {
            sim::neutralTempTint(awbStats.rawMean, &kelvin, &tint);
            const ControlDef *t = control(Ctl::Temp);
            const ControlDef *n = control(Ctl::Tint);
            kelvin = std::clamp(kelvin, t->minimum, t->maximum);
            tint = std::clamp(tint, n->minimum, n->maximum);
            m_values[index(Ctl::Temp)] = kelvin;
            m_values[index(Ctl::Tint)] = tint;
            awbFn = m_awbFn;
            awbCtx = m_awbCtx;
            // The callback answers one request, so it is forgotten before it is called.
            m_awbFn = nullptr;
            awbDone = true;
        }
        // Callbacks and their contexts are copied under the lock and called without it: first the
        // image, then the histogram, exposure and white balance.
        const auto fn = m_eventFn;
        void *ctx = m_eventCtx;
        lock.unlock();
        if (fn) {
            fn(GESKCAM_EVENT_IMAGE, ctx);
        }
        if (stats.wantHistogram) {
            // m_histFn is read again under its own mutex, so once setHistogramCallback() has
            // returned on another thread, the old callback is no longer called. The mutex is
            // recursive so that the callback may replace itself.
            std::lock_guard<std::recursive_mutex> h(m_histMutex);
            if (m_histFn) {
                m_histFn(stats.histogram[3],
                         stats.histogram[2],
                         stats.histogram[1],
                         stats.histogram[0],
                         m_histCtx);
            }
        }
        if (exposureChanged && fn) {
            fn(GESKCAM_EVENT_EXPOSURE, ctx);
        }
        if (awbDone) {
            if (awbFn) {
                awbFn(kelvin, tint, awbCtx);
            }
            if (fn) {
                fn(GESKCAM_EVENT_TEMPTINT, ctx);
            }
        }
        lock.lock();
    }
}

int32_t UsbDevice::pull(void *buffer, int bits, unsigned *width, unsigned *height)
{
    if (!buffer) {
        return GESKCAM_E_POINTER;
    }
    if (bits != 24) {
        return GESKCAM_E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasFrame) {
        return GESKCAM_E_UNEXPECTED;
    }
    // Copies whole rows with their padding, so the buffer must hold the padded stride times the
    // height. The frame stays available and can be pulled again.
    std::memcpy(buffer, m_front.data(), m_front.size());
    if (width) {
        *width = static_cast<unsigned>(m_frontSize.width);
    }
    if (height) {
        *height = static_cast<unsigned>(m_frontSize.height);
    }
    return GESKCAM_S_OK;
}

int32_t UsbDevice::pullStill(void *buffer, int bits, unsigned *width, unsigned *height)
{
    if (bits != 24) {
        return GESKCAM_E_INVALIDARG;
    }
    // Without a buffer the call only asks for the size, so that the caller can allocate before a
    // second call fetches the picture.
    if (!buffer && !width && !height) {
        return GESKCAM_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasStill) {
        return GESKCAM_E_UNEXPECTED;
    }
    if (buffer) {
        std::memcpy(buffer, m_still.data(), m_still.size());
    }
    if (width) {
        *width = static_cast<unsigned>(m_stillSize.width);
    }
    if (height) {
        *height = static_cast<unsigned>(m_stillSize.height);
    }
    return GESKCAM_S_OK;
}

int32_t UsbDevice::snap(unsigned i)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (i >= m_model.record.still) {
        return GESKCAM_E_INVALIDARG;
    }
    if (!m_gate.streamingLocked()) {
        return GESKCAM_E_UNEXPECTED;
    }
    // Each request gets its own still and event, but there is room for only one finished still:
    // the next replaces it, pulled or not.
    m_pendingStills.push_back(i);
    m_gate.wakeLocked();
    return GESKCAM_S_OK;
}

int32_t UsbDevice::size(int *width, int *height) const
{
    if (!width || !height) {
        return GESKCAM_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const Size s = frameSizeLocked();
    *width = s.width;
    *height = s.height;
    return GESKCAM_S_OK;
}

int32_t UsbDevice::setSizeIndex(unsigned i)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (i >= m_model.record.preview) {
        return GESKCAM_E_INVALIDARG;
    }
    m_sizeIndex = i;
    // The region was given in the old mode's coordinates and may not fit the new one. A frame
    // being rendered at this moment is caught by the size check in run().
    std::fill(std::begin(m_roi), std::end(m_roi), 0u);
    // A frame of the old size must never be pulled into a buffer made for the new one.
    m_hasFrame = false;
    resetRectsLocked();
    m_gate.wakeLocked();
    return GESKCAM_S_OK;
}

unsigned UsbDevice::sizeIndex() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sizeIndex;
}

int32_t UsbDevice::setSize(int width, int height)
{
    for (unsigned i = 0; i < m_model.record.preview; ++i) {
        const GeskcamResolution &r = m_model.record.res[i];
        if (static_cast<int>(r.width) == width && static_cast<int>(r.height) == height) {
            // setSizeIndex() takes m_mutex, so it must not be held here; the search reads only the
            // model's table.
            return setSizeIndex(i);
        }
    }
    return GESKCAM_E_INVALIDARG;
}

int32_t UsbDevice::setRoi(unsigned x, unsigned y, unsigned width, unsigned height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const GeskcamResolution &r = m_model.record.res[m_sizeIndex];
    // Both sizes 0 return to the whole mode. A single 0 falls through and is refused by the
    // minimum of 16.
    if (width == 0 && height == 0) {
        std::fill(std::begin(m_roi), std::end(m_roi), 0u);
    } else {
        // Position and size must be even and the region must lie inside the current mode: in one
        // 1000 wide, x 400 with width 600 fits, width 602 does not.
        if (width < 16 || height < 16 || (width & 1) || (height & 1) || (x & 1) || (y & 1)
            || x + width > r.width || y + height > r.height) {
            return GESKCAM_E_INVALIDARG;
        }
        m_roi[0] = x;
        m_roi[1] = y;
        m_roi[2] = width;
        m_roi[3] = height;
    }
    m_hasFrame = false;
    resetRectsLocked();
    m_gate.wakeLocked();
    return GESKCAM_S_OK;
}

// Without a region this reports 0, 0 and the size of the whole mode, not zeros for the size.
int32_t UsbDevice::roi(unsigned *x, unsigned *y, unsigned *width, unsigned *height) const
{
    if (!x || !y || !width || !height) {
        return GESKCAM_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const Size s = frameSizeLocked();
    *x = m_roi[0];
    *y = m_roi[1];
    *width = static_cast<unsigned>(s.width);
    *height = static_cast<unsigned>(s.height);
    return GESKCAM_S_OK;
}

int32_t UsbDevice::get(Ctl id, int *value) const
{
    // A missing control is reported before a null pointer, so the answer tells whether the model
    // has the control at all.
    if (!control(id)) {
        return GESKCAM_E_NOTIMPL;
    }
    if (!value) {
        return GESKCAM_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    *value = m_values[index(id)];
    return GESKCAM_S_OK;
}

int32_t UsbDevice::put(Ctl id, int value)
{
    const ControlDef *c = control(id);
    if (!c) {
        return GESKCAM_E_NOTIMPL;
    }
    if (value < c->minimum || value > c->maximum) {
        return GESKCAM_E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id == Ctl::Trigger) {
        // Trigger kind 1 has source 0 only, kind 2 source 1 only, kind 3 both.
        const unsigned kind = GESKCAM_TRIGGER_KIND(m_model.record.flag);
        if ((kind == 1 && value == 2) || (kind == 2 && value == 1)) {
            return GESKCAM_E_INVALIDARG;
        }
        // Only a real change of mode drops the frames still owed and restarts the schedule;
        // writing the same value again leaves a running trigger alone.
        if (value != m_values[index(id)]) {
            m_triggerRemaining = 0;
            m_nextFrame = Clock::now();
        }
    }
    m_values[index(id)] = value;
    m_gate.wakeLocked();
    return GESKCAM_S_OK;
}

int32_t UsbDevice::setTempTint(int temp, int tint)
{
    const ControlDef *t = control(Ctl::Temp);
    const ControlDef *n = control(Ctl::Tint);
    if (!t || !n) {
        return GESKCAM_E_NOTIMPL;
    }
    // Both values are checked before either is stored, so a refused call leaves the old pair
    // intact.
    if (temp < t->minimum || temp > t->maximum || tint < n->minimum || tint > n->maximum) {
        return GESKCAM_E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[index(Ctl::Temp)] = temp;
    m_values[index(Ctl::Tint)] = tint;
    return GESKCAM_S_OK;
}

int32_t UsbDevice::tempTint(int *temp, int *tint) const
{
    if (!control(Ctl::Temp) || !control(Ctl::Tint)) {
        return GESKCAM_E_NOTIMPL;
    }
    if (!temp || !tint) {
        return GESKCAM_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    *temp = m_values[index(Ctl::Temp)];
    *tint = m_values[index(Ctl::Tint)];
    return GESKCAM_S_OK;
}

int32_t UsbDevice::setRect(bool whiteBalance, const GeskcamRect &r)
{
    if (whiteBalance && !control(Ctl::Temp)) {
        return GESKCAM_E_NOTIMPL;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const Size s = frameSizeLocked();
    // Edges are pulled into the frame before the test for emptiness. In an 800 wide frame, right
    // 900 becomes 800 and is accepted with left 100, but left 850 also becomes 800 and leaves
    // nothing.
    GeskcamRect c = { std::clamp(r.left, 0, s.width),
                      std::clamp(r.top, 0, s.height),
                      std::clamp(r.right, 0, s.width),
                      std::clamp(r.bottom, 0, s.height) };
    if (c.left >= c.right || c.top >= c.bottom) {
        return GESKCAM_E_INVALIDARG;
    }
    (whiteBalance ? m_wbRect : m_aeRect) = c;
    return GESKCAM_S_OK;
}

int32_t UsbDevice::rect(bool whiteBalance, GeskcamRect *r) const
{
    if (whiteBalance && !control(Ctl::Temp)) {
        return GESKCAM_E_NOTIMPL;
    }
    if (!r) {
        return GESKCAM_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    *r = whiteBalance ? m_wbRect : m_aeRect;
    return GESKCAM_S_OK;
}

int32_t UsbDevice::setLevels(const unsigned short low[4], const unsigned short high[4])
{
    if (!low || !high) {
        return GESKCAM_E_POINTER;
    }
    // All four channels are checked before any is stored. Low must stay strictly below high, so
    // that the range between them is not empty.
    for (int c = 0; c < 4; ++c) {
        if (low[c] >= high[c] || high[c] > 255) {
            return GESKCAM_E_INVALIDARG;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    std::copy(low, low + 4, m_levelLow);
    std::copy(high, high + 4, m_levelHigh);
    return GESKCAM_S_OK;
}

int32_t UsbDevice::levels(unsigned short low[4], unsigned short high[4]) const
{
    if (!low || !high) {
        return GESKCAM_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    std::copy(std::begin(m_levelLow), std::end(m_levelLow), low);
    std::copy(std::begin(m_levelHigh), std::end(m_levelHigh), high);
    return GESKCAM_S_OK;
}

int32_t UsbDevice::autoLevels()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasSampleHistogram) {
        return GESKCAM_E_UNEXPECTED;
    }
    // The darkest and brightest half per cent of the last frame are clipped.
    for (int c = 0; c < 4; ++c) {
        uint64_t total = 0;
        for (uint32_t v : m_sampleHistogram[c]) {
            total += v;
        }
        const uint64_t clip = total / 200;
        int low = 0, high = 255;
        uint64_t sum = 0;
        // With 20000 samples clip is 100. Bins of 60, 30 and 50 add up to 60, 90 and 140, so the
        // search stops at low = 2. Ending at 254 leaves room for a high level above it, even for
        // an empty histogram.
        while (low < 254 && sum + m_sampleHistogram[c][low] <= clip) {
            sum += m_sampleHistogram[c][low++];
        }
        sum = 0;
        while (high > low + 1 && sum + m_sampleHistogram[c][high] <= clip) {
            sum += m_sampleHistogram[c][high--];
        }
        m_levelLow[c] = static_cast<unsigned short>(low);
        m_levelHigh[c] = static_cast<unsigned short>(std::max(high, low + 1));
    }
    return GESKCAM_S_OK;
}

int32_t UsbDevice::sensorTemperature(short *tenths) const
{
    if (!control(Ctl::TecTarget)) {
        return GESKCAM_E_NOTIMPL;
    }
    if (!tenths) {
        return GESKCAM_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Brings the value up to date first, because without a stream no thread does so.
    updateTemperatureLocked();
    *tenths = static_cast<short>(std::lround(m_sensorCelsius * 10.0));
    return GESKCAM_S_OK;
}

int32_t UsbDevice::setTargetTemperature(short tenths)
{
    // The control holds tenths of a degree, so -100 asks for -10.0, and put() applies the model's
    // limits.
    return put(Ctl::TecTarget, tenths);
}

int32_t UsbDevice::onePushWhiteBalance(PIGESKCAM_TEMPTINT_CALLBACK fn, void *ctx)
{
    if (!control(Ctl::Temp)) {
        return GESKCAM_E_NOTIMPL;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_gate.streamingLocked()) {
        return GESKCAM_E_UNEXPECTED;
    }
    // A request still waiting is replaced, and its callback is not called.
    m_awbFn = fn;
    m_awbCtx = ctx;
    m_awbFramesLeft = kAwbFrames;
    return GESKCAM_S_OK;
}

int32_t UsbDevice::setHistogramCallback(PIGESKCAM_HISTOGRAM_CALLBACK fn, void *ctx)
{
    // Taken before the state lock, in the order the stream thread takes them.
    std::lock_guard<std::recursive_mutex> h(m_histMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_histFn = fn;
    m_histCtx = ctx;
    // Forgets the last delivery, so that a new callback need not wait out the period of the old
    // one.
    m_lastHistogram = {};
    return GESKCAM_S_OK;
}

int32_t UsbDevice::trigger(unsigned short frames)
{
    if (!control(Ctl::Trigger)) {
        return GESKCAM_E_NOTIMPL;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_values[index(Ctl::Trigger)] == 0 || !m_gate.streamingLocked()) {
        return GESKCAM_E_UNEXPECTED;
    }
    if ((m_model.record.flag & GESKCAM_FLAG_TRIGGER_NOCOUNT) && frames > 1) {
        return GESKCAM_E_NOTIMPL;
    }
    // The count replaces what was left and is not added to it: 5 asked for with 3 outstanding
    // gives 5, and 0 cancels the rest.
    m_triggerRemaining = frames;
    // A triggered frame is ready after its exposure and read-out.
    m_nextFrame = Clock::now()
        + std::chrono::microseconds(
                      static_cast<long long>(frameIntervalUsLocked(frameSizeLocked())));
    m_gate.wakeLocked();
    return GESKCAM_S_OK;
}

int32_t UsbDevice::frameRate(unsigned *frames, unsigned *timeMs, unsigned *total) const
{
    if (!frames || !timeMs || !total) {
        return GESKCAM_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    *frames = m_lastWindowFrames;
    *timeMs = m_lastWindowMs;
    *total = m_totalFrames;
    return GESKCAM_S_OK;
}

// Renders the reference picture, and a depth map on request, for the current view. It works on a
// copy of the settings and into the caller's buffers, so the stream goes on undisturbed.
int32_t UsbDevice::renderTruth(uint8_t *rgb, size_t stride, float *depth, size_t depthStride)
{
    if (!rgb) {
        return GESKCAM_E_POINTER;
    }
    sim::PictureSettings s;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open) {
            return GESKCAM_E_UNEXPECTED;
        }
        // The settings of the frame last made, so that even the mains flicker matches it; the
        // microscope as it was for that frame.
        s = settingsLocked(m_sizeIndex, false, usbControls().microscope());
    }
    // stride counts bytes, three per pixel, while depthStride counts depth values. They can be
    // checked only now, since the width comes from the settings.
    if (stride < static_cast<size_t>(s.width) * 3
        || (depth && depthStride < static_cast<size_t>(s.width))) {
        return GESKCAM_E_INVALIDARG;
    }
    s.noise = 0;
    s.allInFocus = true;
    const sim::Scene &scene = sim::sceneFor(s.scene);
    sim::renderPicture(scene, s, rgb, stride, nullptr);
    if (depth) {
        sim::renderDepth(scene, s, depth, depthStride);
    }
    return GESKCAM_S_OK;
}

void UsbDevice::raiseError()
{
    m_gate.raiseError();
}

void UsbDevice::unplug()
{
    // The flag is set before the error is raised, so by the time the callback hears of it, open()
    // and start() already refuse.
    m_unplugged = true;
    raiseError();
}

void UsbDevice::step(int frames)
{
    m_gate.step(frames);
}

bool UsbDevice::settled() const
{
    return m_gate.settled();
}

void UsbDevice::wake()
{
    m_gate.wake();
}

} // namespace simusb
