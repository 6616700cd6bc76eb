// The seam between the UVC camera layer and the machine: the USB devices attached and a descriptor
// to watch for their changes, and per opened device its formats, its stream of raw buffers and its
// UVC control requests. The V4L2 and libudev backend drives real cameras; the simulated one serves
// machines without a supported camera, and tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

// One USB device as the bus reports it. Names are already bounded, valid text without control
// characters.
struct GkUvcDeviceInfo
{
    static constexpr int kMaxNameLength = 64;

    uint16_t vendorId = 0;
    uint16_t productId = 0;
    QString name; // the device's product string; empty when it has none
    int busNumber = 0; // 1 to 255
    int deviceNumber = 0; // 1 to 127
    QString portPath; // the ports from the root hub, "1.4"; "0" for a root hub
    QString key; // the backend's own handle of the device (a sysfs path, a simulated device)

    // Reads a device from its sysfs-style attribute texts (any may be null). False when its ids,
    // bus or device number cannot be read; the name is the product text, else the model text,
    // cut to kMaxNameLength characters, invalid UTF-8 replaced and control characters dropped.
    static bool fromAttributes(const char *idVendor,
                               const char *idProduct,
                               const char *product,
                               const char *model,
                               const char *busnum,
                               const char *devnum,
                               const char *devpath,
                               GkUvcDeviceInfo *info);
    // The name rules of fromAttributes alone.
    static QString plainName(const char *text);
};

// Pixel formats the camera layer shows, by their V4L2 codes.
enum GkUvcPixelFormat : uint32_t {
    GkUvcYuyv = 0x56595559, // 'YUYV'
    GkUvcMjpeg = 0x47504a4d, // 'MJPG'
    GkUvcRgb24 = 0x33424752, // 'RGB3'
    GkUvcBgr24 = 0x33524742, // 'BGR3'
};

struct GkUvcFormat
{
    uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    // The shortest time between frames the device offers for this format and size, in seconds
    // as numerator / denominator; 0 / 0 when it does not say.
    uint32_t intervalNumerator = 0;
    uint32_t intervalDenominator = 0;

    double framesPerSecond() const
    {
        return intervalNumerator > 0 && intervalDenominator > 0
            ? double(intervalDenominator) / intervalNumerator
            : 0.0;
    }
};

// Formats are the same by their pixel format and size; the interval is what the device offers.

inline bool operator==(const GkUvcFormat &a, const GkUvcFormat &b)
{
    return a.pixelFormat == b.pixelFormat && a.width == b.width && a.height == b.height;
}

// One raw buffer of a running stream, valid until it is given back with requeue.
struct GkUvcBuffer
{
    const uint8_t *data = nullptr;
    size_t bytesUsed = 0;
    bool error = false; // the device marked the buffer as damaged
    int index = -1; // the backend's own slot
    GkUvcFormat format;
    int bytesPerLine = 0; // for uncompressed formats; 0 means packed rows
    // When the device captured the frame, on the steady clock; the epoch when it does not say.
    std::chrono::steady_clock::time_point captured;
};

// A UVC class-specific request to a unit of the video-control interface, laid out as the setup
// packet it would be on the bus, with the value in the low wLength bytes of data.
struct GkUvcControlRequest
{
    enum Code : uint8_t {
        SetCur = 0x01,
        GetCur = 0x81,
        GetMin = 0x82,
        GetMax = 0x83,
        GetRes = 0x84,
    };

    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0; // selector in the high byte
    uint16_t wIndex = 0; // unit id in the high byte, interface number in the low byte
    uint16_t wLength = 0; // 1 to 8
    uint64_t data = 0;
    // The kind of unit the request is meant for (1 camera terminal, 2 processing unit), for
    // backends that address controls by kind rather than by unit id.
    int unitIndex = 0;

    int selector() const { return wValue >> 8; }
    int unitId() const { return wIndex >> 8; }
    bool isSet() const { return bRequest == SetCur; }
};

// One opened capture device. Every call but dequeue and requeue is made from the thread that
// opened it; dequeue and requeue are called from the stream thread between streamOn and
// streamOff.
class GkUvcDevice
{
public:
    virtual ~GkUvcDevice();

    // Its formats, in the device's order.
    virtual QVector<GkUvcFormat> formats() const = 0;
    // The index of the format the device streams, -1 without formats.
    virtual int activeFormat() const = 0;
    // Chooses a format, and its shortest frame interval when it has one, while not streaming; 0
    // or an errno.
    virtual int setFormat(int index) = 0;

    // Buffers allocated and queued, stream started; 0 or an errno.
    virtual int streamOn() = 0;
    // Waits up to timeoutMs for a filled buffer: 0 with a buffer, EAGAIN when none came in time,
    // else the errno of a failure (ENODEV and EIO when the device went away).
    virtual int dequeue(int timeoutMs, GkUvcBuffer *buffer) = 0;
    virtual void requeue(const GkUvcBuffer &buffer) = 0;
    // Stream stopped, buffers freed; harmless when not streaming.
    virtual void streamOff() = 0;

    // The video-control interface: its number and the class-specific descriptors that belong to
    // it, one after another as they appear in the configuration.
    virtual int interfaceNumber() const = 0;
    virtual QByteArray controlDescriptors() const = 0;
    // Sends one request; for a GET the answer is in request->data. False when it failed.
    virtual bool controlRequest(GkUvcControlRequest *request) = 0;
};

class GkUvcBackend
{
public:
    virtual ~GkUvcBackend();

    // Every USB device attached now, in bus order.
    virtual QVector<GkUvcDeviceInfo> devices() = 0;
    // A descriptor that turns readable when devices arrive or leave, -1 when there is none.
    virtual int monitorFd() const = 0;
    // Takes every pending change notice off monitorFd without blocking: how many there were, -1
    // when the descriptor failed for good.
    virtual int drainMonitor() = 0;
    // The capture device of a USB device, opened; null when it has none or it cannot be opened.
    virtual std::unique_ptr<GkUvcDevice> open(const GkUvcDeviceInfo &device) = 0;
    // Whether the register access of the maker's own models (carried by the gamma and hue
    // controls) reaches the device unchanged. Where the driver clamps, rounds or caches those
    // controls it does not, and no register access may be sent.
    virtual bool hasRegisterAccess() const = 0;

    // Replaces the backend in use (not owned); tests install theirs before the first use.
    static void install(GkUvcBackend *backend);
    // The installed backend, or the machine's own one, made on first use: V4L2 and libudev. A
    // build with the simulated cameras installs the simulated one at start.
    static GkUvcBackend *current();
};
