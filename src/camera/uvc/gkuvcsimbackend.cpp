/*
 * Simulates a set of UVC cameras in memory: the device list with plug notices, control requests,
 * and streams of rendered frames, along with faults a test can order. Everything shared sits in
 * one State under one mutex, and an opened SimCapture holds that State by shared pointer, so it
 * can outlive the backend. Control requests change a device's controls or registers; dequeue waits
 * for a due frame, copies what it needs under the lock, renders and encodes without it, then feeds
 * the measured luma back to automatic exposure. Removing a device raises its generation, so
 * captures opened earlier answer ENODEV even after a replug. A stream needs setFormat before
 * streamOn, and streamOn before dequeue.
 */
#include "gkuvcsimbackend.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "autoexposure.h"
#include "gkuvcsimencoder.h"
#include "picture.h"
#include "specimen.h"

namespace {

using Clock = std::chrono::steady_clock;
using Control = GkUvcSimBackend::Control;
using DeviceDef = GkUvcSimBackend::DeviceDef;

// What the models do with their controls.
enum class Model {
    Standard, // every control acts on the picture as its name says
    Registers, // gamma carries a register address, hue its value; the registers set the picture
    BrightnessExposure, // brightness is the exposure time in milliseconds; a register for mains
};

// Unit index and selector of the controls the models use.
constexpr int kCameraTerminal = 1;
// These two are the simulator's own indexes for the kind of unit, not the ids in a device's
// descriptors. The first built-in camera gives its processing unit the id 3, and controlRequest
// maps that to 2.
constexpr int kProcessingUnit = 2;
// Selectors count separately in each unit: 2 is the exposure mode in the terminal but brightness
// in the processing unit, so a lookup needs both numbers.
constexpr int kSelAutoExposureMode = 2;
constexpr int kSelExposureTime = 4;
constexpr int kSelBrightness = 2;
constexpr int kSelContrast = 3;
constexpr int kSelGain = 4;
constexpr int kSelPowerLine = 5;
constexpr int kSelHue = 6;
constexpr int kSelSaturation = 7;
constexpr int kSelSharpness = 8;
constexpr int kSelGamma = 9;
constexpr int kSelWhiteBalanceTemp = 10;
constexpr int kSelAutoWhiteBalance = 11;

// The simulated lamp runs on 50 Hz mains: its light pulses 100 times a second, which a camera set
// to another mains frequency shows as bands.
constexpr int kLampFlickerHz = 100;
// Mean luma aimed at by the models without a register file; Model::Registers derives its target
// from register 68.
constexpr int kAutoExposureTarget = 120;

// The current value starts at the default, and the resolution keeps the value Control itself
// starts with unless the caller changes it.
Control control(int unit, int selector, int length, bool isSigned, long lo, long hi, long def)
{
    Control c;
    c.unitIndex = unit;
    c.selector = selector;
    c.length = length;
    c.isSigned = isSigned;
    c.minimum = lo;
    c.maximum = hi;
    c.defaultValue = def;
    c.current = def;
    return c;
}

// A device as the bus lists it, named by its ids in four hex digits each.
GkUvcSimBackend::DeviceDef listedDevice(uint16_t vendorId,
                                        uint16_t productId,
                                        const QString &name,
                                        int busNumber,
                                        const QString &portPath)
{
    GkUvcSimBackend::DeviceDef def;
    def.key = QStringLiteral("%1:%2")
                  .arg(vendorId, 4, 16, QLatin1Char('0'))
                  .arg(productId, 4, 16, QLatin1Char('0'));
    def.vendorId = vendorId;
    def.productId = productId;
    def.name = name;
    def.busNumber = busNumber;
    def.portPath = portPath;
    return def;
}

// The exposure time counts in steps of 100 microseconds, the unit controlPictureLocked and
// autoExposeLocked convert from and to: a default of 156 is 15.6 ms.
QVector<Control> exposureControls(long exposureMax, long exposureDefault)
{
    // Modes are single bits, so the range 1 to 8 alone would let 3 through; controlRequest also
    // tests the resolution bits. The default 8 powers the device up with automatic exposure on.
    Control mode = control(kCameraTerminal, kSelAutoExposureMode, 1, false, 1, 8, 8);
    mode.resolution = 1 | 8; // manual and aperture priority, as most webcams
    return {
        mode,
        control(kCameraTerminal, kSelExposureTime, 4, false, 1, exposureMax, exposureDefault),
    };
}

// The ids alone choose the model, so a device a test adds with these ids behaves like the built-in
// one whatever its name or controls.
Model modelOf(const DeviceDef &def)
{
    if (def.vendorId == 0x5001 && def.productId == 0x0547) {
        return Model::Registers;
    }
    if (def.vendorId == 0x0547 && (def.productId == 0xabcd || def.productId == 0xabce)) {
        return Model::BrightnessExposure;
    }
    return Model::Standard;
}

// Keeps the low length bytes: 0x1ff with length 1 gives 0xff. Eight bytes or more return early
// because shifting a 64-bit value by 64 is undefined.
uint64_t lowBytes(uint64_t value, int length)
{
    return length >= 8 ? value : value & ((uint64_t(1) << (8 * length)) - 1);
}

// Reads the low bytes as a number, extending the sign by shifting the value's top bit up to bit 63
// and back. Two signed bytes 0xffc0 are shifted by 48 each way and give -64. A signed length must
// be at least 1, or the shift would be 64.
long fromBytes(uint64_t raw, int length, bool isSigned)
{
    raw = lowBytes(raw, length);
    if (!isSigned || length >= 8) {
        return static_cast<long>(raw);
    }
    const int shift = 64 - 8 * length;
    return static_cast<long>(static_cast<int64_t>(raw << shift) >> shift);
}

// The class-specific descriptors of a video-control interface: header, camera terminal,
// processing unit, output terminal.
QByteArray descriptorsFor(const DeviceDef &def)
{
    QByteArray d;
    const char header[]
        = { 13, 0x24, 0x01, 0x00, 0x01, 0x33, 0x00, 0x00, 0x6c, (char)0xdc, 0x02, 0x01, 0x01 };
    // The size is passed because the arrays hold zero bytes, at which an append of a plain C
    // string would stop.
    d.append(header, sizeof header);
    // Id 0 leaves the descriptor out, which lets a test offer a device without this unit.
    if (def.terminalId != 0) {
        const char terminal[] = { 18,   0x24, 0x02, static_cast<char>(def.terminalId),
                                  0x01, 0x02, 0,    0,
                                  0,    0,    0,    0,
                                  0,    0,    3,    0x0a,
                                  0,    0 };
        d.append(terminal, sizeof terminal);
    }
    // The descriptors below name a source id even when the terminal is left out; 1 is used then.
    const int source = def.terminalId != 0 ? def.terminalId : 1;
    if (def.processingUnitId != 0) {
        const char unit[] = { 11,
                              0x24,
                              0x05,
                              static_cast<char>(def.processingUnitId),
                              static_cast<char>(source),
                              0,
                              0,
                              2,
                              0x7f,
                              0x17,
                              0 };
        d.append(unit, sizeof unit);
    }
    const char output[] = { 9, 0x24, 0x03, 0x07, 0x01, 0x01, 0, static_cast<char>(source), 0 };
    d.append(output, sizeof output);
    return d;
}

// One device of the simulated bus. Its entry stays in State::devices after an unplug, so the log,
// the frame number and the count of stream starts survive until a reset, and a replug reuses the
// same object under a new generation. The fields are read and written with State::mutex held.
struct SimDevice
{
    // Kept while detached, since plug attaches the device again from it.
    DeviceDef def;
    Model model = Model::Standard;
    // The live copy of def.controls; powerUp replaces it, which ends the validity of pointers got
    // from find.
    QVector<Control> controls;
    // Register values by address. An address never written has no entry and reads as the fallback
    // its reader passes.
    std::map<int, int> registers;
    QVector<GkUvcSimBackend::Request> log;
    bool attached = true;
    uint64_t generation = 0; // raised at every removal; what was opened before is gone
    int activeFormat = 0;
    bool streaming = false;
    int streamStarts = 0;
    // Frames granted by step() and not yet taken; they matter in step mode only.
    int stepTokens = 0;
    // -1 is off, a positive number counts the frames still to come, and 0 makes the next dequeue
    // remove the device.
    int removeAfterFrames = -1;
    int intervalMs = 33;
    bool slowed = false; // a test's interval replaces the format's
    // An extra delay added once to the schedule, then zeroed.
    int stallMs = 0;
    // When the next frame falls due while the stream runs by the clock.
    Clock::time_point nextFrame;
    // Seeds each frame and serves as the count of frames made. A power-up leaves it alone, so
    // seeds do not repeat after a replug.
    uint64_t frameNumber = 0;
    // The exposure time automatic exposure has reached, carried from one frame to the next.
    unsigned autoExposureUs = 10000;
    // Answers a test set for get requests, by unit index, selector and request code.
    std::map<std::tuple<int, int, int>, long> overrides;

    // Returns null when the device has no such control.
    Control *find(int unit, int selector)
    {
        for (Control &c : controls) {
            if (c.unitIndex == unit && c.selector == selector) {
                return &c;
            }
        }
        return nullptr;
    }
    // The fallback lets the picture code work with devices that lack the control.
    long value(int unit, int selector, long otherwise)
    {
        const Control *c = find(unit, selector);
        return c ? c->current : otherwise;
    }
    int reg(int address, int otherwise) const
    {
        const auto it = registers.find(address);
        return it == registers.end() ? otherwise : it->second;
    }
    // Puts the device in the state it has after being plugged in. It reads def and model, so
    // attach sets both first. The log, the counters and the generation are left as they are.
    void powerUp()
    {
        controls = def.controls;
        for (Control &c : controls) {
            c.current = c.defaultValue;
        }
        // Cleared for every model, because Model::BrightnessExposure also gains registers through
        // its hue control.
        registers.clear();
        if (model == Model::Registers) {
            // The power-up values of the model's registers.
            registers = { { 1, 0 },   { 3, 0 },   { 4, 0 },   { 6, 0 },  { 7, 0 },  { 8, 0 },
                          { 12, 16 }, { 14, 0 },  { 65, 3 },  { 66, 8 }, { 67, 8 }, { 68, 9 },
                          { 69, 18 }, { 71, 20 }, { 72, 32 }, { 73, 5 } };
        }
        activeFormat = 0;
        autoExposureUs = 10000;
        slowed = false;
        // Must follow the reset of activeFormat, which formatIntervalMs reads.
        intervalMs = formatIntervalMs();
        stallMs = 0;
        removeAfterFrames = -1;
        overrides.clear();
    }
    // Milliseconds between frames of the active format, rounded: 1/30 s gives 33 and 1/10 s gives
    // 100. A format without a positive interval, or an index out of range, takes the device's own
    // interval. At least 1 ms for a format's interval keeps the schedule moving forward.
    int formatIntervalMs() const
    {
        if (activeFormat < 0 || activeFormat >= def.formats.size()) {
            return def.frameIntervalMs;
        }
        const GkUvcFormat &f = def.formats.at(activeFormat);
        return f.intervalNumerator > 0 && f.intervalDenominator > 0
            ? std::max(1, static_cast<int>(std::lround(1000.0 * f.intervalNumerator
                                                       / f.intervalDenominator)))
            : def.frameIntervalMs;
    }
    // Modes 2 and 8 set the exposure time automatically. A device without the mode control counts
    // as manual; the register model asks register 7 instead.
    bool autoExposure()
    {
        if (model == Model::Registers) {
            return reg(7, 0) != 0;
        }
        const long mode = value(kCameraTerminal, kSelAutoExposureMode, 1);
        return mode == 2 || mode == 8;
    }
};

} // namespace

// What the backend shares with its captures. Shared ownership leaves a capture a mutex to lock and
// a device to ask after the backend is destroyed.
struct GkUvcSimBackend::State
{
    // Guards the members below and the SimDevice objects. Methods ending in Locked, and those of
    // this struct, expect the caller to hold it.
    std::mutex mutex;
    // Signalled on removal, on new step tokens and on a change of pace; a waiting dequeue then
    // checks its conditions afresh.
    std::condition_variable cv;
    std::vector<std::shared_ptr<SimDevice>> devices;
    bool stepMode = false;
    double stageX = 0;
    double stageY = 0;
    // One pending errno for each kind of call, 0 for none. The size relies on CallControlSet being
    // the highest value of Call. The faults belong to no device: the first capture to make the
    // call takes it.
    int failures[CallControlSet + 1] = {};
    // This fault and the next are taken by the next frame of whichever stream comes first.
    bool shortOnce = false;
    bool undecodableOnce = false;
    int nextDeviceNumber = 2;
    // The two ends of a socket pair, or -1 for both when it could not be made; announce then does
    // nothing.
    int notifyRead = -1;
    int notifyWrite = -1;

    // Takes a fault of the kind if one is set: its errno, else 0.
    int takeFailure(Call call)
    {
        const int e = failures[call];
        failures[call] = 0;
        return e;
    }
    // Makes the read end readable with one byte per change. Callers hold the lock, so the
    // destructor cannot close the descriptor in between.
    void announce()
    {
        if (notifyWrite >= 0) {
            const char c = 1;
            // A full socket already holds notices enough for one more enumeration.
            (void)!::write(notifyWrite, &c, 1);
        }
    }
    // Finds detached devices too, so callers that need a present one must test attached.
    std::shared_ptr<SimDevice> byKey(const QString &key)
    {
        for (const auto &d : devices) {
            if (d->def.key == key) {
                return d;
            }
        }
        return nullptr;
    }
    // Adds a device or puts it back on the bus. There is one entry per key: a definition with a
    // known key replaces the earlier one in the same object.
    void attach(const DeviceDef &def)
    {
        std::shared_ptr<SimDevice> d = byKey(def.key);
        if (!d) {
            d = std::make_shared<SimDevice>();
            devices.push_back(d);
        } else {
            // The object is the same as before, so only the new generation tells earlier captures
            // that their device is gone.
            ++d->generation;
        }
        // When plug calls, def is this very object and the assignment changes nothing.
        d->def = def;
        d->def.deviceNumber = nextDeviceNumber++;
        // USB addresses end at 127, so the count starts over. Each attach takes a new number,
        // which makes a replug visible in the device list.
        if (nextDeviceNumber > 127) {
            nextDeviceNumber = 2;
        }
        d->model = modelOf(def);
        d->attached = true;
        d->powerUp();
    }
    // Clears the streaming flag here because streamOff of a capture whose device is gone leaves
    // the device alone. The wake-up lets a dequeue in its wait return ENODEV at once instead of at
    // its deadline.
    void detach(SimDevice &d)
    {
        d.attached = false;
        d.streaming = false;
        ++d.generation;
        cv.notify_all();
    }
};

namespace {

// What the shared state says of one frame, taken under the lock so that the frame is made
// outside it.
struct FrameOrder
{
    GkUvcFormat format;
    Clock::time_point captured;
    sim::PictureSettings settings;
    sim::PictureStats stats; // the metered region going in, the means coming out
    bool autoExposure = false;
    int exposureTarget = 0; // mean luma, 0 to 255
    bool cut = false; // half the frame's bytes are lost
    bool scramble = false; // the frame's data past its header is noise
};

// One opened simulated camera. Frames are made inside dequeue, on the stream thread.
class SimCapture : public GkUvcDevice
{
public:
    // Called by open with the lock held. The formats, descriptors and interface number are copied
    // so that their getters need no lock and keep their answers if the key is attached again with
    // another definition. The initializers read m_device, not the parameter already moved from,
    // and rely on m_device being declared before them.
    SimCapture(std::shared_ptr<GkUvcSimBackend::State> state, std::shared_ptr<SimDevice> device)
        : m_state(std::move(state))
        , m_device(std::move(device))
        , m_generation(m_device->generation)
        , m_formats(m_device->def.formats)
        , m_descriptors(descriptorsFor(m_device->def))
        , m_interface(m_device->def.interfaceNumber)
    { }

    // Gives the device's stream free, so that a later capture can start one.
    ~SimCapture() override { streamOff(); }

    QVector<GkUvcFormat> formats() const override { return m_formats; }

    // The format belongs to the device, so captures of the same device share it and it outlasts
    // them.
    int activeFormat() const override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_device->activeFormat;
    }

    // Returns 0 or an errno value. A gone device is reported before a pending fault is taken, so
    // the fault waits for a call on a live one. Frames read the active format as they are taken,
    // hence EBUSY while a stream runs.
    int setFormat(int index) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (goneLocked()) {
            return ENODEV;
        }
        if (const int e = m_state->takeFailure(GkUvcSimBackend::CallFormat)) {
            return e;
        }
        if (index < 0 || index >= m_formats.size()) {
            return EINVAL;
        }
        if (m_device->streaming) {
            return EBUSY;
        }
        m_device->activeFormat = index;
        // An interval set by setSlow outlasts a change of format.
        if (!m_device->slowed) {
            m_device->intervalMs = m_device->formatIntervalMs();
        }
        return 0;
    }

    // Starts the device's only stream; a second capture of the same device gets EBUSY.
    int streamOn() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (goneLocked()) {
            return ENODEV;
        }
        if (m_device->streaming) {
            return EBUSY;
        }
        // Both faults are tested before any state changes, so a failed start leaves the device
        // ready for another try.
        if (const int e = m_state->takeFailure(GkUvcSimBackend::CallBuffers)) {
            return e;
        }
        if (const int e = m_state->takeFailure(GkUvcSimBackend::CallStreamOn)) {
            return e;
        }
        m_device->streaming = true;
        // The device's flag says that a stream runs, this one that it is ours; streamOff needs
        // both to avoid stopping another capture's stream.
        m_streaming = true;
        ++m_device->streamStarts;
        // Tokens granted before the start are lost, so a test must call step() after streamOn.
        m_device->stepTokens = 0;
        // The first frame is due at once.
        m_device->nextFrame = Clock::now();
        return 0;
    }

    // Returns 0 with a frame, EAGAIN at the deadline, ENODEV when not streaming or gone, or a
    // fault set by a test. The buffer points into m_frame, so its data holds only until the next
    // dequeue on this object or its destruction.
    int dequeue(int timeoutMs, GkUvcBuffer *buffer) override
    {
        // A negative time waits without end, as poll does.
        const Clock::time_point deadline = Clock::now()
            + (timeoutMs < 0 ? std::chrono::milliseconds(std::chrono::hours(24))
                             : std::chrono::milliseconds(timeoutMs));
        std::unique_lock<std::mutex> lock(m_state->mutex);
        if (!m_streaming || goneLocked()) {
            return ENODEV;
        }
        if (const int e = m_state->takeFailure(GkUvcSimBackend::CallDequeue)) {
            return e;
        }
        // Tested before the wait, so the removal does not depend on another frame falling due.
        // With removeAfterFrames(key, 2), two dequeues deliver frames and the third ends here.
        if (m_device->removeAfterFrames == 0) {
            m_device->removeAfterFrames = -1;
            m_state->detach(*m_device);
            m_state->announce();
            return ENODEV;
        }
        if (const int e = waitUntilDueLocked(lock, deadline)) {
            return e;
        }
        FrameOrder order = takeFrameLocked();
        lock.unlock();

        // Rendering and encoding take long; controls and other streams go on meanwhile.
        makeFrame(&order);

        // The device may have been removed or replugged during rendering. Its exposure then
        // belongs to a new power-up and is left alone, while the finished frame is still
        // delivered.
        lock.lock();
        if (order.autoExposure && !goneLocked()) {
            autoExposeLocked(order.stats.luma, order.exposureTarget);
        }
        lock.unlock();

        // A cut, scrambled or empty frame also goes out with error false and a result of 0; the
        // consumer has to recognise it from its bytes.
        buffer->data = m_frame.data();
        buffer->bytesUsed = m_frame.size();
        buffer->error = false;
        buffer->index = 0;
        buffer->format = order.format;
        buffer->bytesPerLine = 0;
        buffer->captured = order.captured;
        return 0;
    }

    // Nothing to hand back: the capture has a single frame buffer and overwrites it at the next
    // dequeue.
    void requeue(const GkUvcBuffer &) override { }

    // May be called repeatedly. After a removal only the capture's own flag is cleared, since a
    // stream now running on the device would belong to a newer capture.
    void streamOff() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_streaming && !goneLocked()) {
            m_device->streaming = false;
        }
        m_streaming = false;
    }

    int interfaceNumber() const override { return m_interface; }
    QByteArray controlDescriptors() const override { return m_descriptors; }

    // Answers one get or set, with errno telling why it returned false. The request is logged
    // before the faults and checks, so refused requests appear in the log too; only those to a
    // gone device do not.
    bool controlRequest(GkUvcControlRequest *request) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (goneLocked()) {
            errno = ENODEV;
            return false;
        }
        SimDevice &d = *m_device;
        GkUvcSimBackend::Request logged;
        logged.code = request->bRequest;
        logged.unitId = request->unitId();
        logged.selector = request->selector();
        logged.length = request->wLength;
        // A get has no value yet and is logged as 0; the answer is filled in at the end if there
        // is one.
        logged.value = request->isSet() ? lowBytes(request->data, request->wLength) : 0;
        d.log.append(logged);
        const int fault = m_state->takeFailure(request->isSet() ? GkUvcSimBackend::CallControlSet
                                                                : GkUvcSimBackend::CallControlGet);
        if (fault) {
            errno = fault;
            return false;
        }
        // A unit whose descriptor is left out still answers at the id of its kind.
        const int terminal = d.def.terminalId != 0 ? d.def.terminalId : kCameraTerminal;
        const int unit = d.def.processingUnitId != 0 ? d.def.processingUnitId : kProcessingUnit;
        // Index 0 stands for an unknown id. If a definition gives both units the same id, the
        // terminal is the one that answers.
        int unitIndex = 0;
        if (request->unitId() == terminal) {
            unitIndex = kCameraTerminal;
        } else if (request->unitId() == unit) {
            unitIndex = kProcessingUnit;
        }
        Control *c = d.find(unitIndex, request->selector());
        // What a device stalls on: an unknown unit or control, a wrong length.
        if (!c || request->wLength != c->length) {
            errno = EPIPE;
            return false;
        }
        // On the other two models hue is a data port for the register whose address gamma holds.
        // Setting gamma to 12 and then hue to 20 writes 20 to register 12, and reading hue then
        // returns 20. The address must therefore be set first.
        const bool carriesRegister
            = d.model != Model::Standard && unitIndex == kProcessingUnit && c->selector == kSelHue;
        if (request->isSet()) {
            const long v = fromBytes(request->data, c->length, c->isSigned);
            // An exposure mode must be exactly one bit and one the device offers. With the
            // resolution 9 of the built-in cameras, 1 and 8 pass while 2, 3 and 4 are refused.
            const bool modeOk
                = !(unitIndex == kCameraTerminal && c->selector == kSelAutoExposureMode)
                || ((v == 1 || v == 2 || v == 4 || v == 8) && (c->resolution & v) != 0);
            // A refused value leaves the control and the registers as they were.
            if (v < c->minimum || v > c->maximum || !modeOk) {
                errno = ERANGE;
                return false;
            }
            c->current = v;
            if (carriesRegister) {
                const long address = d.value(kProcessingUnit, kSelGamma, 0);
                d.registers[static_cast<int>(address)] = static_cast<int16_t>(v);
            }
            return true;
        }
        long answer = 0;
        // Overrides come first, so they can also answer request codes the branches below refuse.
        // They are keyed by the simulator's unit index, not by the id in the request.
        const auto over = d.overrides.find(
            std::make_tuple(unitIndex, c->selector, static_cast<int>(request->bRequest)));
        if (over != d.overrides.end()) {
            answer = over->second;
        } else if (request->bRequest == GkUvcControlRequest::GetCur) {
            answer = carriesRegister
                ? d.reg(static_cast<int>(d.value(kProcessingUnit, kSelGamma, 0)), 0)
                : c->current;
        } else if (request->bRequest == GkUvcControlRequest::GetMin) {
            answer = c->minimum;
        } else if (request->bRequest == GkUvcControlRequest::GetMax) {
            answer = c->maximum;
        } else if (request->bRequest == GkUvcControlRequest::GetRes) {
            answer = c->resolution;
        } else {
            errno = EPIPE;
            return false;
        }
        // Negative answers are cut to the control's width: -64 in two bytes becomes 0xffc0.
        request->data = lowBytes(static_cast<uint64_t>(answer), c->length);
        // The last entry is the one appended above, because the lock has been held since.
        d.log.last().value = request->data;
        return true;
    }

private:
    // Testing attached alone would miss a removal followed by a replug, which sets it again; the
    // generation still differs then.
    bool goneLocked() const { return !m_device->attached || m_device->generation != m_generation; }

    // Waits, under `lock`, until the stream has a frame due: 0, or EAGAIN at the deadline, or
    // ENODEV once the device is gone.
    int waitUntilDueLocked(std::unique_lock<std::mutex> &lock, Clock::time_point deadline)
    {
        const SimDevice &d = *m_device;
        // Waiting releases the lock, so a removal, a switch of step mode or new tokens may have
        // come in between, and each round tests everything again.
        for (;;) {
            if (goneLocked()) {
                return ENODEV;
            }
            const Clock::time_point now = Clock::now();
            // Due is tested before the deadline, so a timeout of 0 still gets a frame that is
            // ready.
            const bool due = m_state->stepMode ? d.stepTokens > 0 : now >= d.nextFrame;
            if (due) {
                return 0;
            }
            if (now >= deadline) {
                return EAGAIN;
            }
            // In step mode time makes no frame due; only a notification or the deadline can end
            // the wait.
            if (m_state->stepMode) {
                m_state->cv.wait_until(lock, deadline);
            } else {
                m_state->cv.wait_until(lock, std::min(deadline, d.nextFrame));
            }
        }
    }

    // Takes the due frame off the stream's schedule and returns its capture time. Lock held.
    Clock::time_point advanceScheduleLocked()
    {
        SimDevice &d = *m_device;
        // A frame that waited for the stream keeps the time it became due, as a filled buffer
        // keeps its capture time.
        const Clock::time_point captured = m_state->stepMode ? Clock::now() : d.nextFrame;
        if (m_state->stepMode) {
            --d.stepTokens;
        } else {
            // A small delay keeps the rhythm: due at 100 ms, taken at 110, the next is due at 133
            // with an interval of 33. A reader that falls further behind, taking it at 200, gets
            // the next at 200, not a burst of missed frames.
            d.nextFrame
                = std::max(d.nextFrame + std::chrono::milliseconds(d.intervalMs), Clock::now());
            // The stall follows the frame just taken and delays the one after it, once.
            if (d.stallMs > 0) {
                d.nextFrame += std::chrono::milliseconds(d.stallMs);
                d.stallMs = 0;
            }
        }
        return captured;
    }

    // Everything the due frame needs of the shared state, and the one-shot faults it carries.
    // Lock held.
    FrameOrder takeFrameLocked()
    {
        SimDevice &d = *m_device;
        FrameOrder order;
        order.captured = advanceScheduleLocked();
        order.format = m_formats.value(d.activeFormat);
        order.settings = pictureLocked(order.format, &order.stats);
        order.autoExposure = d.autoExposure();
        // The power-up value 9 of register 68 gives a target of 132.
        order.exposureTarget
            = d.model == Model::Registers ? 60 + 8 * d.reg(68, 9) : kAutoExposureTarget;
        // Each fault is taken and cleared in one go, so it strikes one frame; if both are set, the
        // same frame gets both.
        order.cut = std::exchange(m_state->shortOnce, false);
        order.scramble = std::exchange(m_state->undecodableOnce, false);
        // Stops at 0, where the next dequeue removes the device; -1 is left untouched and means
        // off.
        if (d.removeAfterFrames > 0) {
            --d.removeAfterFrames;
        }
        return order;
    }

    // Renders and encodes the frame into m_frame, metering it into order->stats, with the
    // faults the order carries. Stream thread, without the lock.
    void makeFrame(FrameOrder *order)
    {
        const GkUvcFormat &format = order->format;
        // Rows are padded to the stride the renderer and the encoder both receive, so the two
        // calls must use the same value.
        const size_t stride = sim::paddedStride(format.width);
        m_rgb.resize(stride * static_cast<size_t>(format.height));
        sim::renderPicture(
            sim::Specimen::shared(), order->settings, m_rgb.data(), stride, &order->stats);
        if (!m_encoder.encode(
                m_rgb.data(), stride, format.width, format.height, format.pixelFormat, &m_frame)) {
            // An empty frame goes out instead of leftover bytes of an earlier one.
            m_frame.clear();
        }
        if (order->cut) {
            m_frame.resize(m_frame.size() / 2);
        }
        if (order->scramble) {
            // Past the first bytes (the start of image and its header) nothing is JPEG any more.
            uint64_t noise = 0x9e3779b97f4a7c15ULL;
            // The lower bound is limited to the frame's size, so a frame of fewer than 20 bytes
            // stays as it is.
            for (size_t i = std::min<size_t>(m_frame.size(), 20); i < m_frame.size(); ++i) {
                noise = noise * 6364136223846793005ULL + 1442695040888963407ULL;
                // Takes the top byte because the low bits of such a generator repeat after short
                // periods. The seed is fixed, so the noise is the same in every run.
                m_frame[i] = static_cast<uint8_t>(noise >> 56);
            }
        }
    }

    // One step of the automatic exposure after a frame of the given mean luma. Lock held.
    void autoExposeLocked(double luma, int target)
    {
        SimDevice &d = *m_device;
        // Starts at 100 for each step and is not kept afterwards; only the exposure time carries
        // over to the next frame.
        unsigned gainPct = 100;
        sim::ExposureLimits limits;
        limits.maxExposureUs = 200000;
        limits.flickerHz = kLampFlickerHz;
        sim::autoExposureStep(luma, target, limits, &d.autoExposureUs, &gainPct);
        // The camera reports the time it chose, in its own units.
        if (d.model == Model::Registers) {
            // Register 12 counts milliseconds, so 10000 microseconds are reported as 10, and a
            // time below 1 ms as 1.
            d.registers[12] = static_cast<int>(std::max(1u, d.autoExposureUs / 1000));
        } else if (Control *c = d.find(kCameraTerminal, kSelExposureTime)) {
            // In steps of 100 microseconds, 10000 become 100. As the value lands in the control
            // itself, switching to manual on the standard model goes on from about the time last
            // chosen, within the control's range.
            c->current = std::clamp<long>(d.autoExposureUs / 100, c->minimum, c->maximum);
        }
    }

    // The picture the device's controls or registers ask for. Lock held.
    sim::PictureSettings pictureLocked(const GkUvcFormat &format, sim::PictureStats *meter) const
    {
        // The framing fills in what all models share, then the model's own settings go on top. The
        // meter is passed on for the register model only, which can narrow the metered region.
        sim::PictureSettings s = framingLocked(format);
        if (m_device->model == Model::Registers) {
            registerPictureLocked(format, &s, meter);
        } else {
            controlPictureLocked(&s);
        }
        return s;
    }

    // The frame's place on the sensor and under the stage, and its seed. Lock held.
    sim::PictureSettings framingLocked(const GkUvcFormat &format) const
    {
        sim::PictureSettings s;
        s.width = format.width;
        s.height = format.height;
        // The largest format by area is taken as the sensor's size, and smaller formats as binned
        // pictures of it.
        int sensorWidth = format.width, sensorHeight = format.height;
        for (const GkUvcFormat &f : m_formats) {
            if (f.width * f.height > sensorWidth * sensorHeight) {
                sensorWidth = f.width;
                sensorHeight = f.height;
            }
        }
        s.sensorWidth = sensorWidth;
        s.sensorHeight = sensorHeight;
        // The ratio of widths rounded to the nearest whole number: 1280 over 640 gives (1280 +
        // 320) / 640 = 2. The inner maximum prevents a division by zero width.
        s.binning = std::clamp((sensorWidth + format.width / 2) / std::max(1, format.width),
                               1,
                               sim::Specimen::kMaxBinning);
        s.stageX = m_state->stageX;
        s.stageY = m_state->stageY;
        // Raised even though the method is const, because the device is only pointed to. Calling
        // this more than once per frame would upset framesMade.
        s.frameSeed = ++m_device->frameNumber;
        // Spreads the rows over a thirtieth of a second whatever the stream's interval: 480 rows
        // take about 69.4 microseconds each.
        s.lineTimeUs = 1e6 / 30.0 / std::max(1, format.height);
        return s;
    }

    // The picture of the model whose register file sets it. Lock held.
    void registerPictureLocked(const GkUvcFormat &format,
                               sim::PictureSettings *s,
                               sim::PictureStats *meter) const
    {
        // A host can write any 16-bit value to a register, so numeric settings are clamped before
        // use. The fallbacks equal the power-up values where powerUp sets one.
        const SimDevice &d = *m_device;
        s->mono = d.reg(1, 0) != 0;
        s->hflip = d.reg(3, 0) != 0;
        s->vflip = d.reg(4, 0) != 0;
        s->flickerHz = d.reg(6, 0) == 0 ? 0 : kLampFlickerHz;
        // Register 12 is in milliseconds: its power-up value 16 gives 16000 microseconds.
        s->exposureUs
            = d.reg(7, 0) != 0 ? d.autoExposureUs : std::clamp(d.reg(12, 16), 1, 999) * 1000.0;
        // Sixteenths above 1: 0 gives a gain of 1 and the top value 63 about 4.94.
        s->gain = 1.0 + std::clamp(d.reg(14, 0), 0, 63) / 16.0;
        s->sharpen = std::clamp(d.reg(65, 3), 0, 7) * 14;
        s->saturation = std::clamp(d.reg(66, 8), 0, 15) * 16;
        // The middle value 8 is neutral; 0 gives -96 and 15 gives 84.
        s->contrast = (std::clamp(d.reg(67, 8), 0, 15) - 8) * 12;
        // The power-up value 32 gives 100, and 63 gives 177.
        s->gamma = static_cast<int>(20 + std::clamp(d.reg(72, 32), 0, 63) * 2.5);
        s->noise = 1.0 - std::clamp(d.reg(73, 5), 0, 7) / 14.0;
        sim::whiteBalanceGains(s->lampKelvin, s->lampTint, s->wbGain);
        // With register 8 at 0 the white balance is manual: registers 69 and 71 scale the first
        // and third gains. Their power-up values 18 and 20 are neutral, so 36 in register 69
        // doubles the first.
        if (d.reg(8, 0) == 0) {
            s->wbGain[0] *= std::clamp(d.reg(69, 18), 0, 63) / 18.0;
            s->wbGain[2] *= std::clamp(d.reg(71, 20), 0, 63) / 20.0;
        }
        // The region meters automatic exposure; the picture itself stays whole.
        const int left = std::clamp(d.reg(113, 0), 0, format.width);
        const int right = std::clamp(d.reg(114, 0), 0, format.width);
        const int top = std::clamp(d.reg(115, 0), 0, format.height);
        const int bottom = std::clamp(d.reg(116, 0), 0, format.height);
        // An empty or reversed region, as with these registers unset, leaves the meter as the
        // caller gave it.
        if (right > left && bottom > top) {
            meter->meterX = left;
            meter->meterY = top;
            meter->meterW = right - left;
            meter->meterH = bottom - top;
        }
    }

    // The picture of the models whose UVC controls set it. Lock held.
    void controlPictureLocked(sim::PictureSettings *s) const
    {
        SimDevice &d = *m_device;
        const bool autoExposure = d.autoExposure();
        // Brightness holds milliseconds on this model and hue carries register values, so neither
        // reaches the picture under its own name.
        if (d.model == Model::BrightnessExposure) {
            s->exposureUs = autoExposure
                ? d.autoExposureUs
                : std::max(1L, d.value(kProcessingUnit, kSelBrightness, 10)) * 1000.0;
            s->flickerHz = d.reg(6, 0) == 0 ? 0 : kLampFlickerHz;
        } else {
            // The manual time is in steps of 100 microseconds: 156 gives 15600. The maximum keeps
            // it above zero.
            s->exposureUs = autoExposure
                ? d.autoExposureUs
                : std::max(1L, d.value(kCameraTerminal, kSelExposureTime, 100)) * 100.0;
            s->brightness = static_cast<int>(
                std::clamp(d.value(kProcessingUnit, kSelBrightness, 0), -64L, 64L));
            s->hue
                = static_cast<int>(std::clamp(d.value(kProcessingUnit, kSelHue, 0), -180L, 180L));
            // Setting 1 matches the lamp's mains and shows no bands; 0 and 2 let the flicker
            // through. A device without the control counts as matching.
            s->flickerHz = d.value(kProcessingUnit, kSelPowerLine, 1) == 1 ? 0 : kLampFlickerHz;
        }
        // The control's 0 to 100 becomes a gain of 1 to 5.
        s->gain = 1.0 + std::max(0L, d.value(kProcessingUnit, kSelGain, 0)) / 25.0;
        // The default 32 is neutral: 0 gives -100, 48 gives 50 and 64 gives 100.
        s->contrast = static_cast<int>(
            std::clamp((d.value(kProcessingUnit, kSelContrast, 32) - 32) * 100 / 32, -100L, 100L));
        // The default 64 gives 128; the top value 128 would give 256 and is held at 255.
        s->saturation = static_cast<int>(
            std::clamp(d.value(kProcessingUnit, kSelSaturation, 64) * 2, 0L, 255L));
        // Steps 0 to 6 become percent, so 3 gives 50.
        s->sharpen = static_cast<int>(
            std::clamp(d.value(kProcessingUnit, kSelSharpness, 0) * 100 / 6, 0L, 100L));
        s->gamma
            = static_cast<int>(std::clamp(d.value(kProcessingUnit, kSelGamma, 100), 20L, 180L));
        // Automatic balance computes the gains for the lamp itself. A manual temperature computes
        // them for that temperature, so the picture takes on a tint as far as it differs from the
        // lamp.
        if (d.value(kProcessingUnit, kSelAutoWhiteBalance, 1) != 0) {
            sim::whiteBalanceGains(s->lampKelvin, s->lampTint, s->wbGain);
        } else {
            sim::whiteBalanceGains(
                static_cast<double>(d.value(kProcessingUnit, kSelWhiteBalanceTemp, 5200)),
                1000,
                s->wbGain);
        }
    }

    std::shared_ptr<GkUvcSimBackend::State> m_state;
    std::shared_ptr<SimDevice> m_device;
    // The device's generation at opening; goneLocked compares it with the current one.
    const uint64_t m_generation;
    const QVector<GkUvcFormat> m_formats;
    const QByteArray m_descriptors;
    const int m_interface;
    bool m_streaming = false;
    // Stream thread only.
    GkUvcSimEncoder m_encoder;
    // Kept between frames so that their storage is reused. m_frame also backs the buffer dequeue
    // hands out.
    std::vector<uint8_t> m_rgb;
    std::vector<uint8_t> m_frame;
};

} // namespace

// One device per model, then one without formats that is listed but cannot be opened. The list is
// built anew on each call, so the constructor and reset start from the same definitions.
QVector<GkUvcSimBackend::DeviceDef> GkUvcSimBackend::builtInDevices()
{
    DeviceDef a = listedDevice(
        0x0c45, 0x6366, QStringLiteral("Simulated UVC Camera"), 1, QStringLiteral("1.4"));
    // As a webcam on USB 2 lists them: uncompressed at its largest size only at a few frames a
    // second, first; compressed at the full rate.
    a.formats = { { GkUvcYuyv, 1280, 720, 1, 10 },
                  { GkUvcMjpeg, 1280, 720, 1, 30 },
                  { GkUvcMjpeg, 640, 480, 1, 30 },
                  { GkUvcYuyv, 640, 480, 1, 30 } };
    a.controls = exposureControls(2047, 156);
    a.controls += {
        control(kProcessingUnit, kSelBrightness, 2, true, -64, 64, 0),
        control(kProcessingUnit, kSelContrast, 2, false, 0, 64, 32),
        control(kProcessingUnit, kSelGain, 2, false, 0, 100, 0),
        control(kProcessingUnit, kSelPowerLine, 1, false, 0, 2, 1),
        control(kProcessingUnit, kSelHue, 2, true, -180, 180, 0),
        control(kProcessingUnit, kSelSaturation, 2, false, 0, 128, 64),
        control(kProcessingUnit, kSelSharpness, 2, false, 0, 6, 3),
        control(kProcessingUnit, kSelGamma, 2, false, 72, 500, 100),
        control(kProcessingUnit, kSelWhiteBalanceTemp, 2, false, 2800, 6500, 4600),
        control(kProcessingUnit, kSelAutoWhiteBalance, 1, false, 0, 1, 1),
    };
    a.terminalId = 1;
    a.processingUnitId = 3;

    DeviceDef r = listedDevice(
        0x5001, 0x0547, QStringLiteral("Simulated UVC Register Camera"), 3, QStringLiteral("2"));
    r.formats = { { GkUvcYuyv, 1280, 960 }, { GkUvcYuyv, 640, 480 } };
    r.controls = exposureControls(10000, 160);
    // Gamma spans 0 to 255 here because it holds a register address, and hue the full signed 16
    // bits because it holds the register's value.
    r.controls += {
        control(kProcessingUnit, kSelBrightness, 2, true, -64, 64, 0),
        control(kProcessingUnit, kSelContrast, 2, false, 0, 64, 32),
        control(kProcessingUnit, kSelHue, 2, true, -32768, 32767, 0),
        control(kProcessingUnit, kSelSaturation, 2, false, 0, 128, 64),
        control(kProcessingUnit, kSelGamma, 2, false, 0, 255, 0),
        control(kProcessingUnit, kSelWhiteBalanceTemp, 2, false, 2800, 6500, 5200),
        control(kProcessingUnit, kSelAutoWhiteBalance, 1, false, 0, 1, 0),
        control(kProcessingUnit, kSelPowerLine, 1, false, 0, 2, 1),
    };
    r.terminalId = 1;
    r.processingUnitId = 2;
    r.frameIntervalMs = 66;

    DeviceDef b = listedDevice(
        0x0547, 0xabcd, QStringLiteral("Simulated UVC Camera B"), 2, QStringLiteral("3.1"));
    b.formats = { { GkUvcMjpeg, 1920, 1080 }, { GkUvcYuyv, 640, 480 } };
    b.controls = exposureControls(10000, 100);
    // Brightness runs from 1 to 1000 because it is the exposure time in milliseconds, 20 ms by
    // default.
    b.controls += {
        control(kProcessingUnit, kSelBrightness, 2, true, 1, 1000, 20),
        control(kProcessingUnit, kSelContrast, 2, false, 0, 64, 32),
        control(kProcessingUnit, kSelGain, 2, false, 0, 100, 0),
        control(kProcessingUnit, kSelHue, 2, true, -32768, 32767, 0),
        control(kProcessingUnit, kSelSaturation, 2, false, 0, 128, 64),
        control(kProcessingUnit, kSelGamma, 2, false, 1, 500, 100),
        control(kProcessingUnit, kSelWhiteBalanceTemp, 2, false, 2800, 6500, 5000),
        control(kProcessingUnit, kSelAutoWhiteBalance, 1, false, 0, 1, 1),
    };
    // Here id 2 is the terminal, although 2 is the simulator's index of the processing unit; a
    // client has to take the ids from the descriptors.
    b.terminalId = 2;
    b.processingUnitId = 5;

    DeviceDef k = listedDevice(
        0x1234, 0x5678, QStringLiteral("Simulated Keyboard"), 1, QStringLiteral("2"));
    k.terminalId = 0;
    k.processingUnitId = 0;

    return { a, r, b, k };
}

GkUvcSimBackend::GkUvcSimBackend()
    : m_state(std::make_shared<State>())
{
    int fds[2] = { -1, -1 };
    // Non-blocking on both ends, so announce cannot stall while it holds the lock and drainMonitor
    // can read until nothing is left. If the pair cannot be made, the simulator runs without
    // notices.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
        m_state->notifyRead = fds[0];
        m_state->notifyWrite = fds[1];
    }
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // No notice is sent for the initial devices; the first call of devices() lists them.
    for (const DeviceDef &def : builtInDevices()) {
        m_state->attach(def);
    }
}

// Captures may still be open and keep the State alive. Detaching wakes those that wait, and their
// later calls find the device gone.
GkUvcSimBackend::~GkUvcSimBackend()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (const auto &d : m_state->devices) {
        m_state->detach(*d);
    }
    if (m_state->notifyRead >= 0) {
        ::close(m_state->notifyRead);
        ::close(m_state->notifyWrite);
        // Marks the descriptors closed for announce, which may still be called on the surviving
        // State.
        m_state->notifyRead = m_state->notifyWrite = -1;
    }
}

QVector<GkUvcDeviceInfo> GkUvcSimBackend::devices()
{
    QVector<GkUvcDeviceInfo> list;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (const auto &d : m_state->devices) {
        if (!d->attached) {
            continue;
        }
        GkUvcDeviceInfo info;
        info.vendorId = d->def.vendorId;
        info.productId = d->def.productId;
        info.name = GkUvcDeviceInfo::plainName(d->def.name.toUtf8().constData());
        info.busNumber = d->def.busNumber;
        info.deviceNumber = d->def.deviceNumber;
        info.portPath = d->def.portPath;
        info.key = d->def.key;
        list.append(info);
    }
    return list;
}

// For polling only: the backend owns the descriptor and closes it when destroyed. It is -1 when
// there are no notices.
int GkUvcSimBackend::monitorFd() const
{
    return m_state->notifyRead;
}

// Empties the socket and returns the number of notices, 0 if there were none, or -1 when the
// monitor cannot be used.
int GkUvcSimBackend::drainMonitor()
{
    if (m_state->notifyRead < 0) {
        return -1;
    }
    int count = 0;
    char buf[64];
    for (;;) {
        const ssize_t n = ::read(m_state->notifyRead, buf, sizeof buf);
        if (n > 0) {
            count += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 bytes means the other end is closed. An error here, normally EAGAIN on the
        // emptied socket, ends the count.
        return n == 0 ? -1 : count;
    }
}

// Returns null for a device that is unknown, unplugged or without formats. Several captures of one
// device may be open, but only one can stream.
std::unique_ptr<GkUvcDevice> GkUvcSimBackend::open(const GkUvcDeviceInfo &device)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::shared_ptr<SimDevice> d = m_state->byKey(device.key);
    if (!d || !d->attached || d->def.formats.isEmpty()) {
        return nullptr;
    }
    return std::make_unique<SimCapture>(m_state, d);
}

void GkUvcSimBackend::reset()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Detached before the list is cleared, because open captures keep the old objects alive and
    // would otherwise go on using them.
    for (const auto &d : m_state->devices) {
        m_state->detach(*d);
    }
    m_state->devices.clear();
    m_state->nextDeviceNumber = 2;
    for (const DeviceDef &def : builtInDevices()) {
        m_state->attach(def);
    }
    m_state->stepMode = false;
    m_state->stageX = m_state->stageY = 0;
    std::fill(std::begin(m_state->failures), std::end(m_state->failures), 0);
    m_state->shortOnce = m_state->undecodableOnce = false;
    // One notice covers the whole change, as the reader lists the devices anew.
    m_state->announce();
}

// A key already known replaces that device's definition and powers it up again.
void GkUvcSimBackend::addDevice(const DeviceDef &def)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->attach(def);
    m_state->announce();
}

// Puts an unplugged device back with default settings and a new device number; false if it is
// unknown or already present.
bool GkUvcSimBackend::plug(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::shared_ptr<SimDevice> d = m_state->byKey(key);
    if (!d || d->attached) {
        return false;
    }
    m_state->attach(d->def);
    m_state->announce();
    return true;
}

// The entry stays in the list, so its log and counters can still be read and plug can bring it
// back.
bool GkUvcSimBackend::unplug(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::shared_ptr<SimDevice> d = m_state->byKey(key);
    if (!d || !d->attached) {
        return false;
    }
    m_state->detach(*d);
    m_state->announce();
    return true;
}

// Returns a copy, so later requests do not change it. An unknown key gives an empty log.
QVector<GkUvcSimBackend::Request> GkUvcSimBackend::requestLog(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::shared_ptr<SimDevice> d = m_state->byKey(key);
    return d ? d->log : QVector<Request>();
}

void GkUvcSimBackend::clearLog()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (const auto &d : m_state->devices) {
        d->log.clear();
    }
}

// The stored value by the simulator's unit index, without overrides. For a control that carries a
// register it is the last value written, not the register now selected.
long GkUvcSimBackend::controlValue(const QString &key, int unitIndex, int selector) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::shared_ptr<SimDevice> d = m_state->byKey(key);
    return d ? d->value(unitIndex, selector, 0) : 0;
}

int GkUvcSimBackend::registerValue(const QString &key, int address) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::shared_ptr<SimDevice> d = m_state->byKey(key);
    return d ? d->reg(address, 0) : 0;
}

int GkUvcSimBackend::streamStarts(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::shared_ptr<SimDevice> d = m_state->byKey(key);
    return d ? d->streamStarts : 0;
}

// Counted when a frame is taken from the schedule, so one still being rendered is included.
long long GkUvcSimBackend::framesMade(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::shared_ptr<SimDevice> d = m_state->byKey(key);
    return d ? static_cast<long long>(d->frameNumber) : 0;
}

// Switching either way drops the tokens left and restarts the schedule from now, so no stale
// frames come due. Waiting streams are woken because the condition they wait on has changed.
void GkUvcSimBackend::setStepMode(bool on)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stepMode = on;
    for (const auto &d : m_state->devices) {
        d->stepTokens = 0;
        d->nextFrame = Clock::now();
    }
    m_state->cv.notify_all();
}

// Grants frames to running streams only; a device not streaming gets none to use later.
void GkUvcSimBackend::step(int frames)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (const auto &d : m_state->devices) {
        if (d->streaming) {
            d->stepTokens += frames;
        }
    }
    m_state->cv.notify_all();
}

// Takes effect with the next frame taken; one already being rendered keeps its old position.
void GkUvcSimBackend::setStage(double x, double y)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stageX = x;
    m_state->stageY = y;
}

// Drops the pending faults, overrides and slowed pace, but leaves step mode, the stage and the
// devices on the bus alone.
void GkUvcSimBackend::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::fill(std::begin(m_state->failures), std::end(m_state->failures), 0);
    m_state->shortOnce = m_state->undecodableOnce = false;
    for (const auto &d : m_state->devices) {
        d->removeAfterFrames = -1;
        d->overrides.clear();
        d->slowed = false;
        d->intervalMs = d->formatIntervalMs();
        d->stallMs = 0;
    }
}

void GkUvcSimBackend::removeAfterFrames(const QString &key, int frames)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (std::shared_ptr<SimDevice> d = m_state->byKey(key)) {
        // A negative count becomes 0, removal at the next dequeue, because -1 would mean no
        // removal.
        d->removeAfterFrames = std::max(0, frames);
    }
}

// A second fault for the same kind of call replaces the first, and 0 withdraws it.
void GkUvcSimBackend::failOnce(Call call, int errnoValue)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->failures[call] = errnoValue;
}

// Lasts until clearFaults or the device's next power-up. The control must exist, as controlRequest
// looks it up first, and the answer is cut to its length.
void GkUvcSimBackend::overrideAnswer(
    const QString &key, int unitIndex, int selector, int code, long raw)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (std::shared_ptr<SimDevice> d = m_state->byKey(key)) {
        d->overrides[std::make_tuple(unitIndex, selector, code)] = raw;
    }
}

// The time already set for the next frame stands; the new interval and the single stall count from
// when that frame is taken. The interval holds until clearFaults or a power-up.
void GkUvcSimBackend::setSlow(const QString &key, int intervalMs, int stallMs)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (std::shared_ptr<SimDevice> d = m_state->byKey(key)) {
        d->intervalMs = std::max(1, intervalMs);
        d->slowed = true;
        d->stallMs = std::max(0, stallMs);
        m_state->cv.notify_all();
    }
}

// The next frame taken by any stream loses the second half of its bytes.
void GkUvcSimBackend::shortBufferOnce()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->shortOnce = true;
}

// The next frame taken by any stream keeps its first 20 bytes and carries noise after them.
void GkUvcSimBackend::undecodableFrameOnce()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->undecodableOnce = true;
}
