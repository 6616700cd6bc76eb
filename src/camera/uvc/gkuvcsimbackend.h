// The simulated UVC backend: a few USB devices with their UVC controls and formats, whose frames
// are the simulated microscope's pictures encoded as the device sends them. Its standard controls
// and, on the maker's own models, a register file carried by the gamma (address) and hue (value)
// controls act on the picture. Tests plug and unplug devices, read the requests the devices
// received and switch faults on and off.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

#include "gkuvcbackend.h"

class GkUvcSimBackend : public GkUvcBackend
{
public:
    // One UVC control of a simulated device.
    struct Control
    {
        int unitIndex = 0; // 1 camera terminal, 2 processing unit
        int selector = 0;
        int length = 0; // bytes
        bool isSigned = false;
        long minimum = 0;
        long maximum = 0;
        long defaultValue = 0;
        long current = 0;
        // The GET_RES answer: the step, or for the exposure mode the bit map of the modes the
        // camera has (1 manual, 2 automatic, 4 shutter priority, 8 aperture priority).
        long resolution = 1;
    };

    struct DeviceDef
    {
        QString key; // how tests name the device
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        QString name;
        int busNumber = 1;
        int deviceNumber = 1;
        QString portPath;
        QVector<GkUvcFormat> formats; // none: not a camera; an interval sets the frame rate
        QVector<Control> controls;
        int terminalId = 1; // ids in the descriptors; 0 leaves the descriptor out
        int processingUnitId = 2;
        int interfaceNumber = 0;
        bool registerFile = false; // gamma carries a register address and hue its value
        int frameIntervalMs = 33; // for the formats without an interval
    };

    // One request a device received.
    struct Request
    {
        int code = 0; // GkUvcControlRequest::Code
        int unitId = 0;
        int selector = 0;
        int length = 0;
        uint64_t value = 0; // sent or answered, the low `length` bytes
    };

    // The calls a fault can make fail once.
    enum Call {
        CallFormat,
        CallBuffers,
        CallStreamOn,
        CallDequeue,
        CallControlGet,
        CallControlSet,
    };

    // The four built-in devices, attached: "0c45:6366", "5001:0547", "0547:abcd" and the keyboard
    // "1234:5678".
    GkUvcSimBackend();
    ~GkUvcSimBackend() override;
    GkUvcSimBackend(const GkUvcSimBackend &) = delete;
    GkUvcSimBackend &operator=(const GkUvcSimBackend &) = delete;

    static QVector<DeviceDef> builtInDevices();

    QVector<GkUvcDeviceInfo> devices() override;
    int monitorFd() const override;
    int drainMonitor() override;
    std::unique_ptr<GkUvcDevice> open(const GkUvcDeviceInfo &device) override;
    bool hasRegisterAccess() const override { return true; }

    // Test controls. Each change of the device list is announced on monitorFd.
    // Back to the built-in devices attached with their defaults, free-running, no faults, empty
    // logs; devices open before stay gone.
    void reset();
    // Attaches a device of another definition (a new key) or the same again.
    void addDevice(const DeviceDef &def);
    bool plug(const QString &key);
    bool unplug(const QString &key);

    QVector<Request> requestLog(const QString &key) const;
    void clearLog();
    // The current value of a control, the value of a register (0 when never written).
    long controlValue(const QString &key, int unitIndex, int selector) const;
    int registerValue(const QString &key, int address) const;
    // How many times a device's stream was started.
    int streamStarts(const QString &key) const;
    // How many frames a device began to make since it was attached (0 for an unknown device).
    // A frame counts from the moment its stream takes it, before it is rendered, so that once
    // nothing more is allowed (step mode, no steps left) the figure is final.
    long long framesMade(const QString &key) const;

    // In step mode a stream makes a frame only when step allows one, at once.
    void setStepMode(bool on);
    void step(int frames);
    // The stage of the simulated microscope, in specimen pixels.
    void setStage(double x, double y);

    // Faults, each cleared by clearFaults (and reset).
    void clearFaults();
    // After n more frames the device is pulled out: its next dequeue fails with ENODEV, it
    // leaves the list, and the list's change is announced.
    void removeAfterFrames(const QString &key, int frames);
    // The next call of the kind fails with the errno given.
    void failOnce(Call call, int errnoValue);
    // A request answers this raw value whatever the control holds (a current value outside the
    // range, a minimum above the maximum).
    void overrideAnswer(const QString &key, int unitIndex, int selector, int code, long raw);
    // Frames every intervalMs, and once a stall of stallMs before the next.
    void setSlow(const QString &key, int intervalMs, int stallMs);
    // The next frame is cut to half its bytes, or (MJPEG) its bytes are scrambled past the
    // header.
    void shortBufferOnce();
    void undecodableFrameOnce();

    struct State;

private:
    std::shared_ptr<State> m_state;
};
