/*
 * Simulates an open camera: callers set numbered parameters, and a stream thread renders frames
 * from them and reports through the callback given to start. Each pass of run waits on the gate,
 * copies the parameters into picture settings under m_mutex, renders with the mutex released, then
 * swaps the finished frame into m_front for pull to copy. The picture's statistics then steer
 * exposure and white balance, so a correction shows in a later frame. Events go out with the mutex
 * released, the image first and changed parameters after it, so a callback can call get, put or
 * pull.
 */
#include "netcamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "autoexposure.h"
#include "common.h"
#include "netmodel.h"
#include "picture.h"
#include "scene.h"
#include "specimen.h"

namespace simnet {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kIdleWait = std::chrono::milliseconds(200);

const std::vector<sim::HotPixel> &hotPixels()
{
    // Built on first use and never deleted, so a stream thread still running while the process
    // destroys its statics can go on reading it.
    static const std::vector<sim::HotPixel> *pixels
        = new std::vector<sim::HotPixel>(sim::makeHotPixels(0x6e6574, kSensorWidth, kSensorHeight));
    return *pixels;
}

} // namespace

sim::TestControls &netControls()
{
    static sim::TestControls controls;
    return controls;
}

// The size is held between 1 and the sensor's, which also keeps the binning from dividing by zero.
// Binning is the smaller of the two whole ratios, at most 4: a frame half the sensor's width and a
// third of its height gets 2, one slightly over half the width gets 1. m_width and m_height must
// stay declared before m_binning, as members are initialised in that order.
NetCamera::NetCamera(const GesknamDevice &record, int width, int height)
    : m_record(record)
    , m_width(std::clamp(width, 1, kSensorWidth))
    , m_height(std::clamp(height, 1, kSensorHeight))
    , m_binning(std::clamp(std::min(kSensorWidth / m_width, kSensorHeight / m_height), 1, 4))
{
    for (unsigned id = 0; id <= kMaxId; ++id) {
        int lo, hi, def;
        // A parameter the record lacks keeps the array's 0, and run reads that 0 like any other
        // value.
        if (paraRange(m_record, id, &lo, &hi, &def)) {
            m_values[id] = def;
        }
    }
}

NetCamera::~NetCamera()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_gate.endLocked(lock);
}

// Refused while a stream runs. Frame numbers start from 0 again, so each run repeats the same
// noise seeds. The camera must be owned by a shared_ptr for shared_from_this to work; the lambda's
// reference keeps it alive while run executes.
int32_t NetCamera::start(PGESKNAM_EVENT_CALLBACK fn, void *ctx)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_gate.streamingLocked()) {
        return GESKNAM_E_UNEXPECTED;
    }
    m_fn = fn;
    m_ctx = ctx;
    m_halted = false;
    m_hasFrame = false;
    m_frameNumber = 0;
    m_nextFrame = Clock::now();
    m_gate.startLocked([self = shared_from_this()] { self->run(); });
    return GESKNAM_S_OK;
}

int32_t NetCamera::stop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_gate.streamingLocked()) {
        return GESKNAM_S_OK;
    }
    m_gate.endLocked(lock);
    return GESKNAM_S_OK;
}

int32_t NetCamera::get(unsigned id, int *value) const
{
    int lo, hi, def;
    // The bound comes first, so a larger id reaches neither paraRange nor the array.
    if (id > static_cast<unsigned>(kMaxId) || !paraRange(m_record, id, &lo, &hi, &def)) {
        return GESKNAM_E_NOTIMPL;
    }
    if (!value) {
        return GESKNAM_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    *value = m_values[id];
    return GESKNAM_S_OK;
}

int32_t NetCamera::put(unsigned id, int value)
{
    int lo, hi, def;
    if (id > static_cast<unsigned>(kMaxId) || !paraRange(m_record, id, &lo, &hi, &def)) {
        return GESKNAM_E_NOTIMPL;
    }
    if (value < lo || value > hi) {
        return GESKNAM_E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[id] = value;
    // With gains in use, run renders from m_awbGain and not from the parameter, so the new value
    // has to be carried over: -127 becomes 0.5, 0 becomes 1, 127 becomes 2.
    if (id >= GESKNAM_PARA_WBGAIN_R && id <= GESKNAM_PARA_WBGAIN_B) {
        m_awbGain[id - GESKNAM_PARA_WBGAIN_R] = whiteBalanceGain(value);
    }
    m_gate.wakeLocked();
    return GESKNAM_S_OK;
}

double NetCamera::whiteBalanceGain(int value) const
{
    // -127 halves a channel, 127 doubles it.
    return std::pow(2.0, value / 127.0);
}

// Copies the latest finished frame, row padding included, so the buffer must hold the padded
// stride times the height. Fails until the first frame of the current run is done; width and
// height may be null.
int32_t NetCamera::pull(void *buffer, int bits, int *width, int *height)
{
    if (!buffer) {
        return GESKNAM_E_POINTER;
    }
    if (bits != 24) {
        return GESKNAM_E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasFrame) {
        return GESKNAM_E_UNEXPECTED;
    }
    std::memcpy(buffer, m_front.data(), m_front.size());
    if (width) {
        *width = m_width;
    }
    if (height) {
        *height = m_height;
    }
    return GESKNAM_S_OK;
}

void NetCamera::raiseError()
{
    m_gate.raiseError();
}

void NetCamera::step(int frames)
{
    m_gate.step(frames);
}

bool NetCamera::settled() const
{
    return m_gate.settled();
}

void NetCamera::wake()
{
    m_gate.wake();
}

void NetCamera::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    sim::BigVector<uint8_t> back;
    const size_t stride = sim::paddedStride(m_width);
    while (!m_gate.stopRequestedLocked()) {
        if (m_gate.takeErrorLocked()) {
            // The gate is told of the halt on every later pass. The thread stays in its loop until
            // asked to stop, and only start clears the flag.
            m_halted = true;
            const auto fn = m_fn;
            void *ctx = m_ctx;
            lock.unlock();
            if (fn) {
                GesknamEventExtra extra { sizeof(GesknamEventExtra), 0 };
                fn(GESKNAM_EVENT_ERROR, 0, ctx, &extra);
            }
            lock.lock();
            continue;
        }
        sim::PictureSettings s;
        const bool stepMode = netControls().microscope().stepMode;
        if (!m_gate.frameDueLocked(
                lock, !m_halted, stepMode, Clock::now(), m_nextFrame, kIdleWait)) {
            continue;
        }
        ++m_frameNumber;
        // Every frame made takes the stage's next place on its path.
        const sim::Microscope scope = netControls().nextFrame();
        s.stageX = scope.stageX;
        s.stageY = scope.stageY;
        s.focus = scope.focus;
        s.light = scope.light;
        s.scene = scope.scene;
        s.breathing = scope.breathing;

        s.width = m_width;
        s.height = m_height;
        s.binning = m_binning;
        s.skip = m_values[GESKNAM_PARA_BINSKIP] == 1;
        s.sensorWidth = kSensorWidth;
        s.sensorHeight = kSensorHeight;
        s.exposureUs = m_values[GESKNAM_PARA_EXPOTIME];
        s.gain = m_values[GESKNAM_PARA_AGAIN] / 100.0;
        const uint32_t flag = m_record.flag;
        // The record's flags choose the balance: gains set through parameters, gains only the
        // camera steers, or temperature and tint. When both flags are set, the settable gains win.
        const bool gains = (flag & GESKNAM_FLAG_WBGAIN) != 0;
        const bool awbOnly = !gains && (flag & GESKNAM_FLAG_AWBONLY) != 0;
        const bool awbOn = m_values[GESKNAM_PARA_AWB] != 0;
        if (gains || awbOnly) {
            for (int c = 0; c < 3; ++c) {
                s.wbGain[c] = m_awbGain[c];
            }
        } else {
            sim::whiteBalanceGains(
                m_values[GESKNAM_PARA_TEMP], m_values[GESKNAM_PARA_TINT], s.wbGain);
        }
        s.hotPixels = &hotPixels();
        s.hue = m_values[GESKNAM_PARA_HUE];
        s.saturation = m_values[GESKNAM_PARA_SATURATION];
        s.brightness = m_values[GESKNAM_PARA_BRIGHTNESS];
        s.contrast = m_values[GESKNAM_PARA_CONTRAST];
        s.gamma = m_values[GESKNAM_PARA_GAMMA];
        s.mono = m_values[GESKNAM_PARA_CHROME] != 0;
        s.vflip = m_values[GESKNAM_PARA_VFLIP] != 0;
        s.hflip = m_values[GESKNAM_PARA_HFLIP] != 0;
        s.flickerHz
            = m_values[GESKNAM_PARA_HZ] == 0 ? 120 : (m_values[GESKNAM_PARA_HZ] == 1 ? 100 : 0);
        const double readoutUs = 1e6 / kFullFps;
        // The full readout time is spread over the frame's own rows, so a frame with fewer rows
        // has longer lines.
        s.lineTimeUs = readoutUs / m_height;
        s.sharpen = m_values[GESKNAM_PARA_SHARPNESS];
        // Denoising never removes all noise: 0 leaves 1.0, 50 leaves 0.6 and 100 leaves 0.2.
        s.noise = 1.0 - 0.8 * m_values[GESKNAM_PARA_DENOISE] / 100.0;
        s.bgr = true;
        s.frameSeed = sim::mix(0x6e6574ULL << 32 ^ m_frameNumber);
        // A frame takes at least one readout; a longer exposure stretches the interval to its own
        // length.
        const double intervalUs = std::max<double>(readoutUs, s.exposureUs);

        // From here s carries everything the picture needs, so put and pull need not wait for the
        // rendering.
        lock.unlock();
        back.resize(stride * static_cast<size_t>(m_height));
        sim::PictureStats stats;
        sim::renderPicture(sim::sceneFor(s.scene), s, back.data(), stride, &stats);
        lock.lock();
        // A stop that came during rendering discards the picture: no swap and no event.
        if (m_gate.stopRequestedLocked()) {
            break;
        }
        // The swap hands the previous front buffer back for the next rendering, so no pixels are
        // copied under the mutex.
        m_front.swap(back);
        m_hasFrame = true;
        // Counting from the last due time, not from now, keeps rendering time from slowing the
        // rate. A stream that has fallen behind restarts from now instead of sending a burst to
        // catch up.
        m_nextFrame += std::chrono::microseconds(static_cast<long long>(intervalUs));
        const auto after = Clock::now();
        if (m_nextFrame < after) {
            m_nextFrame = after;
        }

        // What the camera changes itself is announced parameter by parameter.
        std::vector<unsigned> changed;
        // Values are read afresh here, since put may have changed them during rendering.
        if (m_values[GESKNAM_PARA_AEXPO]) {
            sim::ExposureLimits limits;
            int lo, hi, def;
            paraRange(m_record, GESKNAM_PARA_EXPOTIME, &lo, &hi, &def);
            limits.minExposureUs = lo;
            // Low-light compensation lets the exposure grow ten times longer before gain is used.
            limits.maxExposureUs = std::min(hi, m_values[GESKNAM_PARA_LOWLIGHT] ? 1000000 : 100000);
            paraRange(m_record, GESKNAM_PARA_AGAIN, &lo, &hi, &def);
            limits.minGainPct = lo;
            limits.maxGainPct = hi;
            limits.flickerHz = s.flickerHz;
            unsigned exposure = static_cast<unsigned>(m_values[GESKNAM_PARA_EXPOTIME]);
            unsigned gain = static_cast<unsigned>(m_values[GESKNAM_PARA_AGAIN]);
            sim::autoExposureStep(
                stats.luma, m_values[GESKNAM_PARA_AEXPOTARGET], limits, &exposure, &gain);
            if (static_cast<int>(exposure) != m_values[GESKNAM_PARA_EXPOTIME]) {
                m_values[GESKNAM_PARA_EXPOTIME] = static_cast<int>(exposure);
                changed.push_back(GESKNAM_PARA_EXPOTIME);
            }
            if (static_cast<int>(gain) != m_values[GESKNAM_PARA_AGAIN]) {
                m_values[GESKNAM_PARA_AGAIN] = static_cast<int>(gain);
                changed.push_back(GESKNAM_PARA_AGAIN);
            }
        }
        // A camera with only internal gains balances itself whatever the AWB parameter says, and
        // announces nothing, as no parameter changes.
        if (awbOn || awbOnly) {
            if (gains || awbOnly) {
                // Steer each gain part of the way to the balance that makes the frame neutral.
                const double green = std::max(1e-6, stats.rawMean[1]);
                for (int c = 0; c < 3; ++c) {
                    // With means of 50 red and 100 green, red's target is 2, and a gain of 1 moves
                    // to 1.3. Green's own target is 1. The floor of 1e-6 avoids dividing by zero
                    // on a black frame.
                    const double target = green / std::max(1e-6, stats.rawMean[c]);
                    m_awbGain[c]
                        = std::clamp(m_awbGain[c] + 0.3 * (target - m_awbGain[c]), 0.5, 2.0);
                }
                if (gains) {
                    for (int c = 0; c < 3; ++c) {
                        const unsigned id = GESKNAM_PARA_WBGAIN_R + static_cast<unsigned>(c);
                        // The inverse of whiteBalanceGain: 1.3 gives 48. The clamp to 0.5 and 2.0
                        // above keeps the result within -127 to 127. Small moves that round to the
                        // same step are kept in m_awbGain but not announced.
                        const int v
                            = static_cast<int>(std::lround(std::log2(m_awbGain[c]) * 127.0));
                        if (v != m_values[id]) {
                            m_values[id] = v;
                            changed.push_back(id);
                        }
                    }
                }
            } else {
                int kelvin, tint;
                sim::neutralTempTint(stats.rawMean, &kelvin, &tint);
                // Moves 0.3 of the way: from 6500 towards 4500 gives 5900. A gap of 1 rounds to no
                // move, so the value settles instead of being announced for every frame.
                const int t = static_cast<int>(std::lround(
                    m_values[GESKNAM_PARA_TEMP] + 0.3 * (kelvin - m_values[GESKNAM_PARA_TEMP])));
                const int n = static_cast<int>(std::lround(
                    m_values[GESKNAM_PARA_TINT] + 0.3 * (tint - m_values[GESKNAM_PARA_TINT])));
                if (t != m_values[GESKNAM_PARA_TEMP]) {
                    m_values[GESKNAM_PARA_TEMP] = std::clamp(t, 2000, 15000);
                    changed.push_back(GESKNAM_PARA_TEMP);
                }
                if (n != m_values[GESKNAM_PARA_TINT]) {
                    m_values[GESKNAM_PARA_TINT] = std::clamp(n, 200, 2500);
                    changed.push_back(GESKNAM_PARA_TINT);
                }
            }
        }
        // The values are copied while the mutex is held, so each event carries what this frame
        // set, even if the callback puts another value meanwhile.
        std::vector<std::pair<unsigned, int>> reports;
        for (unsigned id : changed) {
            reports.emplace_back(id, m_values[id]);
        }
        const auto fn = m_fn;
        void *ctx = m_ctx;
        lock.unlock();
        if (fn) {
            GesknamEventExtra extra { sizeof(GesknamEventExtra), 0 };
            fn(GESKNAM_EVENT_IMAGE, 0, ctx, &extra);
            for (const auto &r : reports) {
                GesknamEventExtra e { sizeof(GesknamEventExtra), r.second };
                fn(GESKNAM_EVENT_PARA, r.first, ctx, &e);
            }
        }
        lock.lock();
    }
}

} // namespace simnet
