// The capture object of one UVC camera, found by its unique id: its resolutions, a stream whose
// frames reach a plain callback as packed BGRA blocks, and its image controls (forwarded to its
// control object). Used from the GUI thread; the callback runs on the stream's own thread.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QVector>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "gkuvcbackend.h"
#include "uvccameracontrol.h"

// Runs on the thread named "grabQuene". data is a block of height rows of width x 4 bytes (blue,
// green, red, alpha) from malloc, which the callback owns and frees.
typedef void (*GkUvcFrameCallback)(void *context, int width, int height, void *data);

class GkUvcCapture
{
public:
    // How long the stream thread waits for a frame before it looks for a stop: a slow or stalled
    // camera still stops within this time.
    static constexpr int kPollPeriodMs = 100;

    // Opens the camera whose unique id is given (the whole id, location and USB ids), in the
    // fastest format of the size it was left at.
    explicit GkUvcCapture(const QString &uniqueId);
    ~GkUvcCapture();
    GkUvcCapture(const GkUvcCapture &) = delete;
    GkUvcCapture &operator=(const GkUvcCapture &) = delete;

    // False when no capture device has the id, and after stopCamera.
    bool isValid() const { return m_pDevice != nullptr; }

    // Set before startCamera.
    void installCallBack(GkUvcFrameCallback callback, void *context);
    // True when the stream runs.
    bool startCamera();
    // Stops the stream and waits for its thread: once it returns no callback runs or will run.
    // Then releases the device; the object does nothing more.
    void stopCamera();
    // False also after the stream ended by itself (the camera went away).
    bool isCameraRunning() const;
    // Inside the frame callback, on the stream thread: when the device captured the frame being
    // handed on, on the steady clock. Taken from the device, so a stream thread held up by a
    // busy machine does not bunch the frames' times; where the device does not say, the time
    // the frame was taken off it. Never earlier than the frame before. Elsewhere the epoch.
    static std::chrono::steady_clock::time_point frameCaptured();

    // The size of the format in use; 0 x 0 without a device.
    QSize getRes() const;
    // The distinct sizes of the formats, in the formats' order.
    QList<QSize> getReso() const;
    // What a change of resolution left streaming.
    enum ResolutionResult {
        ResolutionChanged, // the new size streams
        ResolutionKept, // the new size does not stream (or is no size): the one before does
        ResolutionNoStream, // neither streams
    };
    // Streams the size at index of getReso in its fastest format (fastestFormat). When that size cannot stream
    // (the format refused, or STREAMON failing as it does when the USB bandwidth is short), the
    // format that streamed before is started again.
    ResolutionResult setPreviewRes(int index);

    // Each switches the automatic mode on, then answers whether the camera kept it.
    bool isAutoExposureSupport();
    bool isWhiteBalanceSupport();
    // Whether the register access of the maker's own models may be sent to this camera.
    bool hasRegisterAccess() const;

    // Forwarded to the control object; every getter's first output is the current value.
    bool setAutoExposure(bool on);
    void getDefExposureTime(long *current, long *minimum, long *maximum);
    bool setExposureTime(long step);
    void getDefGain(long *current, long *minimum, long *maximum);
    bool setGain(long value);
    bool setWhiteBalance(bool on);
    void getDefColorTempture(long *current, long *minimum, long *maximum);
    bool setColorTempture(long value);
    void getDefHue(long *current, long *minimum, long *maximum);
    bool setHue(long value);
    void getDefSaturation(long *current, long *minimum, long *maximum);
    bool setSaturation(long value);
    void getDefBrightness(long *current, long *minimum, long *maximum);
    bool setBrightness(long value);
    void getDefContrast(long *current, long *minimum, long *maximum);
    bool setContrast(long value);
    void getDefGamma(long *current, long *minimum, long *maximum);
    bool setGamma(long value);
    void getHz(long *value);
    bool setHz(long value);

    // Of the formats of a size, the one with the most frames a second and its shortest
    // interval; MJPEG before YUYV at equal rates (it needs less of the USB bandwidth), then the
    // device's order. -1 when no format has the size.
    static int fastestFormat(const QVector<GkUvcFormat> &formats, const QSize &size);

    // The formats in the device's order and the one in use (-1 without a device).
    QVector<GkUvcFormat> formats() const;
    int activeFormat() const;

private:
    bool startStream();
    void stopStream();
    void run();
    UVCCameraControl *control();

    GkUvcBackend *m_pBackend = nullptr;
    std::unique_ptr<GkUvcDevice> m_pDevice;
    std::unique_ptr<UVCCameraControl> m_pControl;
    std::thread m_thread;
    std::atomic<bool> m_bStop { false };
    std::atomic<bool> m_bRunning { false };
    mutable std::mutex m_callbackMutex;
    GkUvcFrameCallback m_pfnCallback = nullptr;
    void *m_pContext = nullptr;
};
