// The camera of the USB camera library: ranges and defaults read at open, every frame pulled on the
// GUI thread when the library reports one (on the library's thread while recording, so that the
// recording keeps every frame), each panel control turned into a library call, the
// white-balance and exposure rectangles, the settings stored under the device's name, and
// triggering by the model's own frame count or a software timer.
#pragma once

#include <QRect>

#include <functional>

#include "geskcam.h"
#include "gkcamera.h"

class QTimerEvent;

class GkUCamera : public GkCamera
{
    Q_OBJECT

public:
    explicit GkUCamera(const GeskcamDevice &device);
    ~GkUCamera() override;

    // The library's event callback and the one-push white-balance callback; both run on library
    // threads and only hand their values to the GUI thread.
    static void geskCamCallback(unsigned event, void *context);
    static void wbOnePushCallback(const int temperature, const int tint, void *context);

    HGeskcam m_hCam = nullptr;
    GeskcamDevice m_device {}; // its display name is also the settings group
    QRect m_wbRect; // frame pixels
    QRect m_aeRect;
    int m_nPulled = 0; // frames pulled since open or the last preview-resolution change

    int m_nTrigMode = 0; // 1 in trigger mode, 0 in video mode
    // A frame event is on its way to the GUI thread; while one is, the library's further frame
    // events are not posted (the frame is pulled when the event is handled, so it is the newest
    // anyway). In trigger mode every event is posted: each frame of a sequence is counted.
    std::atomic<bool> m_bFrameEventPosted { false };
    // When the library announced its latest frame, on GkCamera::captureClockMs; set on the
    // library's thread for every frame, also those whose event is not posted.
    std::atomic<unsigned> m_frameArrivedMs { 0 };
    std::atomic<bool> m_bTriggered { false };
    eTriggerType m_eTrigCmd = TRIGGER_STOP;
    int m_nTrigCount = 0; // frames received in the running sequence
    int m_nTimerId = 0; // the software-trigger timer, 0 when none runs

public slots:
    int camType() const override;
    QString displayName() const override;
    int openDevice() override;
    bool isWBSupp() const override;
    // false withdraws a pending request.
    void enableQuickSave(bool enable) override;
    void closeDevice() override;
    void setParams(CameraParam *set) override;
    void installHistCb(GkHistogramCallback callback, void *context) override;
    void getRects(QRect &exposureRect, QRect &wbRect) override;
    double getResolutionRatio(unsigned int index) override;
    void onAuxRectChanged(const QRect &rect, eAuxRectType type) override;
    pCameraParam loadParamsCfg() override;
    void saveParamsCfg() override;
    void onCurPreviewResIndexChanged(int index) override;
    void onCurSnapResIndexChanged(int index) override;
    void onRecordVideoClicked(bool checked) override;
    void onCaptureImageClicked(bool checked) override;
    void onAutoExpStateChanged(int state) override;
    void onPanelHideStatusChanged(int panel) override;
    void onWBClicked(bool checked) override;
    void onWBDftClicked(bool checked) override;
    void onColorModeClicked(int index, bool checked) override;
    void onVFlipClicked(bool checked) override;
    void onHFlipClicked(bool checked) override;
    void onLevelChanged(ushort *low, ushort *high) override;
    void onCurHistChanneltIndexChanged(int index) override;
    void onHistDftClicked(bool checked) override;
    void onHistAutoClicked(bool checked) override;
    void onCaptureModeChanged(bool bVideoMode) override;
    void onTecStatusChanged(bool on, int temperature) override;
    void onEventTrigger(eTriggerType cmd) override;
    void onTriggerTimeChanged(unsigned long long us) override;
    void onTriggerSourceChanged(int source) override;
    void onTriggerNumberChanged(int number) override;
    void onEventCome(unsigned int flag, unsigned int param) override;
    void initResList() override;
    float getTemp() const override;

signals:
    // No frame comes until the next trigger: the live view shows this picture (the cleared
    // buffer) meanwhile, fitted to its window.
    void waitingPicture(QImage picture);
    // Automatic exposure went off (true) or on: the live view shows its metering region only
    // while it is on, whichever tab is current.
    void autoExposureRectHidden(bool hidden);

protected:
    bool hasDevice() const override;
    bool writeControl(GkCtl ctl, long long value) override;
    bool readControl(GkCtl ctl, long long &value) override;
    void timerEvent(QTimerEvent *event) override;

protected:
    bool pullsWhileRecording() const override { return true; }
    void takePulledFrame(unsigned char *pixels, unsigned capturedMs, bool wholeRoad) override;
    // Stills of another resolution serve them otherwise.
    bool servesFromFrames() const override { return snapshotFromPreview(); }

private:
    const char *group() const { return m_device.displayname; }
    const GeskcamModel *model() const { return m_device.model; }
    uint32_t modelFlags() const;
    // The trigger entries of the set as the model's flags and the camera have them; the exposure
    // time is read already.
    void readTriggerParams(CameraParam &set, uint32_t flags);
    // The share of the USB bandwidth the stream may take, from the frame's pixel count.
    static int bandwidthFor(int width, int height);
    // Mirrors half-open rectangle edges between frame and sensor orientation (its own inverse).
    void flipEdges(int &x1, int &y1, int &x2, int &y2, int width, int height) const;
    void loadAuxRects(int width, int height);
    void reCalAuxRect();
    void storeAuxRect(const QRect &rect,
                      const char *left,
                      const char *top,
                      const char *right,
                      const char *bottom);
    void onFrameReady();
    // The counters and dark-field correction of every frame (in the frame buffer or waiting in
    // the pulled frames), before it takes the frame road.
    void countFrame(unsigned char *pixels);
    void onStillReady();
    void onWBOnePushDone(int temperature, int tint);
    void triggerBookkeeping();
    void stopTriggerTimer();
    // Ends a trigger run that the library refused to start or continue.
    void triggerRefused();
    // A still for a snapshot or a quick save. In trigger mode the frame in the buffer goes to
    // now at once; else pending is set for the next preview frame, or for the still of the
    // snapshot resolution asked for here.
    void requestStill(bool &pending, const std::function<void(QImage)> &now);
    // A deep RGB888 copy of the frame buffer at the frame size; null without a buffer.
    QImage bufferImage() const;

    ushort m_levelLow[4] = { 0, 0, 0, 0 }; // levels handed out by histLevelChanged
    ushort m_levelHigh[4] = { 255, 255, 255, 255 };
};
