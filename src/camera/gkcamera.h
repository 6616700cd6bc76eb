// The abstract camera: one handler per panel control, the two parameter sets and their storage,
// the exposure-slider mapping, and the road every frame takes once a kind has it in memory (the
// recording, the view, the attached frame sink, a pending snapshot or quick save).
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTime>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>

#include "auxrecttypes.h"
#include "cameraevents.h"
#include "camerakind.h"
#include "cameraparam.h"
#include "etriggertype.h"
#include "gesknam.h"
#include "gkctl.h"
#include "gkframequeue.h"
#include "gkframesink.h"

enum eAdvMode : int;

class GkDfc;

// Four 256-bin histograms (grey, blue, green, red) and the context given with the callback. Runs
// on the camera library's thread.
typedef void (*GkHistogramCallback)(
    const float *histY, const float *histB, const float *histG, const float *histR, void *ctx);

// The header of the frame in m_pBuffer, laid out as a bitmap information header.
struct GkFrameHeader
{
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0; // stride * height
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// How a recording ended, as stopedRecVideo reports it.
enum eRecordEnd : int {
    REC_SAVED = 0,
    REC_FAILED = 1, // the writer refused a frame or could not finish the file
    REC_EMPTY = 2, // no frame reached the file
    REC_CUT = 3, // a write to the file failed: the file keeps what was written whole before it
    REC_LOST = 4, // a write failed before a frame was in the file whole: the file is removed
};

// What of the frame road a frame takes (GkCamera::deliverFrame).
enum class GkFrameRoad {
    Whole, // recorded, shown, to the sink or to the pending snapshot and quick save
    RecordOnly, // an older frame pulled while recording: only the file wants it
    Recorded, // already in the recording (taken on a stream thread): the rest of the road
};

// What the file of the last recording holds, and why it ended early.
struct GkRecordOutcome
{
    int osError = 0; // errno of the write that failed, 0 when none did
    unsigned keptFrames = 0; // frames the file holds whole
    unsigned keptMs = 0; // the time the kept frames span
    // Frames the camera made while recording: those kept, and those the machine could not keep
    // up with (the writer's queue or the frames waiting for the GUI thread full).
    unsigned madeFrames = 0;
};

// The running recording. The GUI thread keeps whether one runs, since when and into which file;
// the writer's handle, the size it was opened with (frames of another size are not written), the
// frames it got and the recording's number are also read and written by a stream thread, under
// the camera's recording lock.
struct GkRecording
{
    bool running = false;
    QTime start;
    QString file;
    HGesknamVideo video = nullptr;
    int width = 0;
    int height = 0;
    unsigned frames = 0;
    // Frames that came for the file while it recorded, and those of them the writer did not take
    // for lack of room.
    unsigned offered = 0;
    unsigned refused = 0;
    // Counts the recordings, so that a failure reported late is told from a later recording's.
    int number = 0;
};

class GkCamera : public QObject
{
    Q_OBJECT

public:
    GkCamera();
    ~GkCamera() override;

    // Snapshots are served from the preview frames (both resolutions are the same).
    bool snapshotFromPreview() const
    {
        return m_curParam.SnapResolution.value == m_curParam.PreviewResolution.value;
    }
    // Bytes of one row of a 24-bit frame, padded to 4 bytes, and of a whole frame; 0 for a width
    // or height below 1. The frame size is computed in size_t so large sensors do not overflow.
    static int frameStride(int width);
    static size_t frameBytes(int width, int height);
    // A deep copy of a frame whose rows are padded to 4 bytes, in the given format (the cameras
    // use RGB888); a null image for an empty size or no data.
    static QImage createImage(const void *data, int width, int height, QImage::Format format);
    // Swaps the first and third byte of every whole group of three from the start; nothing when
    // length < 3. Only for a buffer without row padding.
    static void bgr2rgb(unsigned char *buffer, int length);
    // The same for a frame of padded rows: each row's width * 3 bytes, skipping the padding, so a
    // width whose rows are not a multiple of 4 bytes (1366) stays in step on every row.
    static void bgr2rgb(unsigned char *buffer, int width, int height, int stride);

    // Fills m_header for a preview frame of this size (the kinds call it at open and at a
    // resolution change; they own m_pBuffer).
    void setFrameHeader(int width, int height);
    int frameWidth() const { return m_header.biWidth; }
    int frameHeight() const { return m_header.biHeight; }

    // The exposure-slider mapping through the virtual operations below.
    void getExpSliderRange(long min, long max, int *sMin, int *sMax);
    int real2Slider(long us);
    long slider2Real(int slider);

    // Writes the 33 values of the current set under the device's group. Nothing is written while
    // m_bOpened is false: a camera whose open failed must not replace the stored settings with
    // values it never got from a working device.
    void saveParams(const char *group);
    // Each value of the set becomes its stored value (its own value when absent), limited to its
    // minimum and maximum; ranges and support flags stay.
    void loadParams(const char *group, CameraParam *set);
    // Sets a resolution index entry's range for a list of count resolutions: 0 to count - 1 (0 to
    // 0 for an empty list), so a stored index is never one past the end.
    static void setResolutionRange(stParam &param, int count);

    // The dark-field engine: created on the first call; the result of GkDfc::initDfc (false when a
    // capture started).
    bool initDfc(int frames);
    // The engine's report: progress (data null) or the finished dark frame. Runs on the GUI
    // thread, inside the kind's frame handler.
    static void dfcCaptureCallback(void *context, int a, int b, void *data);
    void onEventUsbError();

    // The one road of a frame the kind has in memory (GUI thread): 24-bit pixels, rows padded to
    // 4 bytes, of width x height, taken at capturedMs on captureClockMs. The recording gets it;
    // then the view; then the attached sink when it holds the frames, else the pending quick save
    // and snapshot when the kind serves them from its frames (servesFromFrames).
    void deliverFrame(void *pixels,
                      int width,
                      int height,
                      unsigned capturedMs,
                      GkFrameRoad road = GkFrameRoad::Whole);
    // Its steps, each taking a 24-bit frame with rows padded to 4 bytes (GUI thread).
    void doImageShow(void *data, int width, int height);
    void doImageSnap(void *data, int width, int height);
    void doQuickSave(void *data, int width, int height);
    // capturedMs is when the camera delivered the frame, on captureClockMs: the file keeps the
    // times the frames were taken, not those at which the GUI thread came to them.
    void doImageRecord(void *data, int width, int height, unsigned capturedMs);
    // Any thread (the UVC camera records on its stream thread, so that every frame reaches the
    // file in order with the time it arrived, whatever the GUI thread is doing): the frame to the
    // running recording when it has the recording's size and no attached sink holds the frames.
    // A writer that refuses it ends the recording on the GUI thread.
    void recordFrame(const void *data, int width, int height, unsigned capturedMs);
    // The clock frames are stamped with where they arrive (a camera library's thread, a stream
    // thread): milliseconds of a steady clock, on any thread.
    static unsigned captureClockMs();
    // A time of the steady clock (a device's capture time) on that clock; 0 before its start.
    static unsigned captureClockMsAt(std::chrono::steady_clock::time_point t);
    // What the file of the last recording holds; GUI thread.
    GkRecordOutcome lastRecordOutcome() const { return m_recOutcome; }
    // The running recording as the GUI thread sees it: whether one runs, since when, its file.
    bool isRecording() const { return m_rec.running; }
    QTime recordStart() const { return m_rec.start; }
    QString recordFile() const { return m_rec.file; }
    // The writer's handle of the running recording, null while none runs; any thread.
    HGesknamVideo recordHandle() const;
    // The frames the running recording got so far; any thread.
    unsigned recordedFrames() const;
    // The frames the camera made for the running recording that it could not keep so far; any
    // thread.
    unsigned droppedFrames() const;
    // The frame to the attached sink, which copies what it keeps; nothing without one.
    void doImageProcess(void *data, int width, int height, int channelBits);
    // The attached sink holds the frames: the recording, snapshots and quick saves leave them.
    bool isProcessing() const;
    // Starts live processing of this camera's frames in mode, or ends the one that runs: asked
    // of the host, which owns the run.
    void doProcess(eAdvMode mode);
    // Ends this camera's live processing, if one runs.
    void stopProcess();
    void quickSaveFrame(QImage image);
    // Starts recording frames of this size, or stops a running recording.
    void doRecVideo(int width, int height);
    void stopRec();

    // The sink the frames go to besides the view and the recording, or none (null); the one
    // attached before is let go. The camera does not own it.
    void attachSink(GkFrameSink *sink);
    GkFrameSink *frameSink() const;

    // The three status-bar texts.
    QString fpsInfo() const;
    QString recordInfo() const;
    QString tempInfo() const;

    // The dark-field engine, null until the first initDfc.
    GkDfc *m_pDfc = nullptr;
    CameraParam m_dftParam; // ranges, support flags and defaults, filled at open
    CameraParam m_curParam; // the values in force
    bool m_bSameRes = false; // the snapshot resolutions are the preview resolutions
    bool m_bSliderHeld = false; // an exposure slider is held down
    // Set by the kind when its open succeeded, cleared when it closes; saveParams depends on it.
    bool m_bOpened = false;
    long long m_llExpMin = 0; // microseconds
    long long m_llExpMax = 0; // microseconds
    int m_nSliderMin = 0;
    int m_nSliderMax = 0;
    QList<QSize> m_resList; // preview resolutions of the open camera

    unsigned char *m_pBuffer = nullptr; // the kind's frame buffer: 24-bit rows padded to 4 bytes
    GkFrameHeader m_header;
    QElapsedTimer m_clock; // frame rates
    unsigned int m_nFrames = 0;
    float m_fFps = 25.0f;
    float m_fAvgFps = 0.0f; // average since m_clock started; the video writer's nominal rate
    bool m_bCapture = false; // a snapshot is pending
    bool m_bQuickSave = false; // a quick save is pending

signals:
    void sendEvent(eEvent event, int value);
    // 0 the recording started, 1 it did not.
    void startedRecVideo(int flag);
    // How a recording ended (eRecordEnd), and its file. A recording that got no frame, or that
    // has none whole in its file, leaves no file: it is removed. After REC_CUT and REC_LOST,
    // lastRecordOutcome says why and what the file kept.
    void stopedRecVideo(int flag, QString info);
    // A quick save of the live picture was written to this file.
    void quickSaved(QString file);
    void histLevelChanged(ushort *low, ushort *high);
    void imageCaptured(QImage img);
    void multiTriggerd(QImage img);
    // Frames summed and wanted while a dark frame is captured; (0, 0) when it is ready.
    void dfcCaptureCallback(int step, int total);
    void auxRectChanged();
    void eventOccurred(uint event, uint param);
    // The device is about to close, its recording ended and its settings not yet stored: what
    // feeds on its frames ends now, and may still set its controls.
    void closing();

public slots:
    virtual int camType() const { return static_cast<int>(CameraKind::None); }
    virtual QString displayName() const { return QString(); }
    // 0 on success.
    virtual int openDevice() { return 1; }
    virtual bool isWBSupp() const { return false; }
    virtual void enableQuickSave(bool) { }
    virtual void closeDevice() { }
    virtual void setParams(CameraParam *) { }
    virtual void installHistCb(GkHistogramCallback, void *) { }
    virtual void getRects(QRect &, QRect &) { }
    // The panel controls a kind's device takes as they are: one door each into applyControl;
    // the kind only writes the value (writeControl). The other defaults do nothing.
    virtual void onExpTimeValueChanged(int value) { applyControl(GkCtl::ExposureTime, value); }
    virtual double getResolutionRatio(unsigned int) { return 1.0; }
    virtual void onAuxRectChanged(const QRect &, eAuxRectType) { }
    virtual pCameraParam loadParamsCfg() { return nullptr; }
    virtual void saveParamsCfg() { }
    virtual void onSliderPressed() { }
    virtual void onSliderReleased() { }
    virtual void onCurPreviewResIndexChanged(int) { }
    virtual void onCurSnapResIndexChanged(int) { }
    virtual void onRecordVideoClicked(bool) { }
    virtual void onCaptureImageClicked(bool) { }
    virtual void onAutoExpStateChanged(int state)
    {
        applyControl(GkCtl::AutoExposureEnable, state == Qt::Checked ? 1 : 0);
    }
    virtual void onLowLightCompStateChanged(int state)
    {
        applyControl(GkCtl::ExposureComp, state == Qt::Checked ? 1 : 0);
    }
    virtual void onExpDftClicked(bool) { }
    virtual void onExpTgtValueChanged(int value) { applyControl(GkCtl::AutoExposureTarget, value); }
    virtual void onExpGainValueChanged(int value) { applyControl(GkCtl::ExposureAGain, value); }
    virtual void onPanelHideStatusChanged(int) { }
    virtual void onAWBStateChanged(int state)
    {
        applyControl(GkCtl::AutoWhiteBalance, state == Qt::Checked ? 1 : 0);
    }
    virtual void onWBClicked(bool) { }
    virtual void onWBDftClicked(bool checked);
    virtual void onWBTempValueChanged(int value) { applyControl(GkCtl::WhiteBalanceTemp, value); }
    virtual void onWBTintValueChanged(int value) { applyControl(GkCtl::WhiteBalanceTint, value); }
    virtual void onWBRValueChanged(int value) { applyControl(GkCtl::WhiteBalanceR, value); }
    virtual void onWBGValueChanged(int value) { applyControl(GkCtl::WhiteBalanceG, value); }
    virtual void onWBBValueChanged(int value) { applyControl(GkCtl::WhiteBalanceB, value); }
    virtual void onWBMode(int) { }
    virtual void onColorDftClicked(bool checked);
    virtual void onHueValueChanged(int value) { applyControl(GkCtl::Hue, value); }
    virtual void onSatValueChanged(int value) { applyControl(GkCtl::Saturation, value); }
    virtual void onBriValueChanged(int value) { applyControl(GkCtl::Brightness, value); }
    virtual void onContrastValueChanged(int value) { applyControl(GkCtl::Contrast, value); }
    virtual void onGammaValueChanged(int value) { applyControl(GkCtl::Gamma, value); }
    virtual void onLightFrequencyClicked(int index, bool checked);
    virtual void onFrameSpeedLevelChanged(int value) { applyControl(GkCtl::FrameSpeed, value); }
    // checked: colour was chosen.
    virtual void onColorModeClicked(int, bool checked)
    {
        applyControl(GkCtl::Monochrome, checked ? 0 : 1);
    }
    virtual void onSubsampleClicked(int index, bool checked);
    virtual void onBitdepthClicked(int index, bool checked);
    virtual void onVFlipClicked(bool checked) { applyControl(GkCtl::VFlip, checked ? 1 : 0); }
    virtual void onHFlipClicked(bool checked) { applyControl(GkCtl::HFlip, checked ? 1 : 0); }
    virtual void onLevelChanged(ushort *, ushort *) { }
    virtual void onCurHistChanneltIndexChanged(int) { }
    virtual void onHistDftClicked(bool) { }
    virtual void onHistAutoClicked(bool) { }
    virtual void onSharpnessValueChanged(int value) { applyControl(GkCtl::Sharpness, value); }
    virtual void onDenoiseValueChanged(int value) { applyControl(GkCtl::Denoise, value); }
    virtual void onMiscDftClicked()
    {
        resetControls({ GkCtl::Denoise, GkCtl::Sharpness }, REPAINT_MISC, true);
    }
    virtual void onCurTabWidgetIndexChanged(int) { }
    virtual void onImageCaptured(QImage) { }
    virtual void onReceiveFrame(unsigned char *) { }
    virtual void onCaptureModeChanged(bool) { }
    virtual void onTecStatusChanged(bool, int) { }
    virtual void onTecTempChanged(int temperature)
    {
        applyControl(GkCtl::TargetTemperature, toTenths(temperature));
    }
    virtual void onFanSpeedLevelChanged(int value) { applyControl(GkCtl::FanSpeed, value); }
    virtual void onEventTrigger(eTriggerType) { }
    virtual void onTriggerTimeChanged(unsigned long long) { }
    virtual void onTriggerSourceChanged(int) { }
    virtual void onTriggerNumberChanged(int) { }
    virtual void onEventCome(unsigned int, unsigned int) { }
    // The exposure-slider mapping: a cube-root scale whose top is the maximum in milliseconds.
    virtual int _real2ExpSlider(long us);
    virtual long _expSlider2Real(int slider);
    virtual void _expSliderRange(long min, long max, int *sMin, int *sMax);
    virtual void initResList() { }
    // Sensor temperature in degrees Celsius; -999.0 without a sensor.
    virtual float getTemp() const;

protected:
    // The control path every kind shares. A value of the panels is applied once: nothing while
    // no device is open or while the control is not supported; else written through
    // writeControl, stored as the value in force and echoed by its row's event. true when the
    // device took it. store false leaves the set's value as it was.
    bool applyControl(GkCtl ctl, long long value, bool store = true);
    // Reports a control's default by this event while the device has the control; only
    // reported: the panels' answer drives the device.
    void echoDefault(GkCtl ctl, eEvent event);
    // Puts the controls' defaults back in order: each supported one is written (write set) and
    // echoed by its row's event, so that the panels follow; then the panel is repainted.
    void resetControls(std::initializer_list<GkCtl> ctls, eRepaintPanel panel, bool write);
    // A device is open to take controls.
    virtual bool hasDevice() const { return false; }
    // How the kind's device takes one control's value; false for a control the kind does not
    // write from the panels.
    virtual bool writeControl(GkCtl, long long) { return false; }
    // Each of the controls that the set marks supported is written as the panels would put its
    // value; nothing is stored or echoed.
    void writeControls(const CameraParam &set, std::initializer_list<GkCtl> ctls);
    // What the kind's device holds for one control, into value; false, value untouched, for a
    // control the kind does not read back or a read that failed.
    virtual bool readControl(GkCtl, long long &) { return false; }
    // Every control of the current set takes the value its device holds, where readControl
    // gives one (at close, so that the stored settings are what the camera had, or once the
    // stored values are written, so that the panels show what the device took).
    void readBackControls();
    // Degrees Celsius as the signed 16-bit tenths the cooling takes.
    static short toTenths(int celsius);

    // The kind serves pending snapshots and quick saves from the frames it delivers (the USB
    // kind only while both resolutions are the same; otherwise from its still images).
    virtual bool servesFromFrames() const { return true; }

    // Before the kind closes its device: the recording ends, then what feeds on the frames
    // (closing), then the settings are stored.
    void endSession();
    // Restarts the clock of the frame rates under the recording's lock, since a camera may record
    // on its stream thread while the GUI thread restarts it.
    void restartClock();

    // Written only by the recording path below (doRecVideo, recordFrame, endRecording); the
    // kinds and the rest of the program read it through the accessors.
    GkRecording m_rec;
    // The kinds whose library keeps only its newest frame pull each frame on the library's
    // thread into this queue while a recording runs (pullsWhileRecording), and take the frames
    // from it on the GUI thread in order; the recording starts and ends it.
    GkFrameQueue m_pulled;
    virtual bool pullsWhileRecording() const { return false; }
    // The frames waiting in m_pulled, taken in order on the GUI thread: each into the recording,
    // and, unless ending, the newest one also down the rest of the frame road, from m_pBuffer.
    void takePulledFrames(bool ending);
    // One frame of them: counted and recorded, and with wholeRoad shown and served as well.
    virtual void takePulledFrame(unsigned char *pixels, unsigned capturedMs, bool wholeRoad)
    {
        (void)pixels;
        (void)capturedMs;
        (void)wholeRoad;
    }

private:
    // Guards the writer's part of m_rec, which the GUI thread changes and a stream thread may
    // write through (recordFrame).
    mutable std::mutex m_recordMutex;
    GkRecordOutcome m_recOutcome;
    // Set on the GUI thread; read there and, under m_recordMutex, by recordFrame on any thread,
    // so that a sink let go is not read after.
    GkFrameSink *m_pSink = nullptr;

    // Ends the recording: closes the file and reports it, as a failure when failed is set or the
    // writer could not finish the file.
    void endRecording(bool failed);
    // Set while endRecording writes the frames still waiting; a write that fails meanwhile only
    // marks the end as failed.
    bool m_bEndingRecording = false;
    bool m_bEndFailed = false;
};
