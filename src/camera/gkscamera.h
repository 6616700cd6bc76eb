// The camera of a UVC device: it holds one device object made by the UVC device manager from the
// camera's unique id, receives its frames as RGB888 images on the GUI thread, and turns each panel
// control into one device operation. Kind 2 is a standard UVC camera with a logarithmic exposure
// slider; kinds 3 and 4 are the maker's own models, with a linear one.
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>

#include "gkcamera.h"
#include "gklatestframe.h"
#include "gkscmoscamera.h"

class GkSCMOS;

// The one UVC device manager of the program, made on first use over the current UVC backend and
// never destroyed.
class GkSCameraF
{
public:
    static GKSCMOSCAMERA *m_pSCam;
    // The manager, made when there is none yet (which also starts the hot-plug watcher).
    static GKSCMOSCAMERA *instance();
};

class GkSCamera : public GkCamera
{
    Q_OBJECT

public:
    explicit GkSCamera(const tagGKSCMOSDev &device);
    ~GkSCamera() override;

    // The mains-frequency codes of the power panel (1 AC 50 Hz, 0 AC 60 Hz, 2 DC) and the device
    // layer's ePower values; a code neither knows gives -1.
    static int powerToDevice(int panelCode);
    static int powerFromDevice(int power);

    tagGKSCMOSDev m_device; // the name is also the settings group
    GkSCMOS *m_pDevice = nullptr; // null while closed

public slots:
    int camType() const override;
    QString displayName() const override;
    int openDevice() override;
    bool isWBSupp() const override;
    // While open a quick save is served by the next frame; the argument is not used.
    void enableQuickSave(bool enable) override;
    void closeDevice() override;
    pCameraParam loadParamsCfg() override;
    void saveParamsCfg() override;
    void onCurPreviewResIndexChanged(int index) override;
    void onRecordVideoClicked(bool checked) override;
    void onCaptureImageClicked(bool checked) override;
    void onAutoExpStateChanged(int state) override;
    void onExpDftClicked(bool checked) override;
    void onAWBStateChanged(int state) override;
    void onWBDftClicked(bool checked) override;
    void onWBMode(int mode) override;
    void onColorModeClicked(int code, bool checked) override;
    void onColorDftClicked(bool checked) override;
    void onMiscDftClicked() override;
    int _real2ExpSlider(long us) override;
    long _expSlider2Real(int slider) override;
    void _expSliderRange(long min, long max, int *sMin, int *sMax) override;
    void initResList() override;

    // A frame on the GUI thread: down the whole frame road (deliverFrame), then the frame rate.
    void onImageCome(QImage image);

private:
    // The stream thread, for every frame of the device object: the frame to the recording, then
    // kept as the one waiting for the GUI thread, which is told once while none is waiting.
    void onStreamImage(const QImage &image);
    // The GUI thread: the waiting frame takes the road of onImageCome, without the recording
    // (it had the frame on the stream thread). arrived is the number of frames it stands for.
    // record: the frame has not been to the recording yet.
    void onFrameWaiting();
    void handleFrame(QImage image, int arrived, bool record);

    GkLatestFrame m_latest;

    bool hasDevice() const override;
    bool writeControl(GkCtl ctl, long long value) override;
    bool readControl(GkCtl ctl, long long &value) override;
    // The exposure time or gain the device holds now, within the set's range; false for another
    // control, one the set does not have, or one whose range the device answered upside down.
    bool heldExposure(GkCtl ctl, long long &value);

    // These devices tell nothing of what their automatic exposure chose: while it runs, the time
    // and gain are read back at an interval and echoed when they change, as the USB library's
    // exposure event makes the USB camera do.
    void followAutoExposure(bool on);
    void echoHeldExposure();
    QTimer m_autoExposurePoll;

    bool isOpen() const { return m_pDevice != nullptr; }
    bool logarithmic() const { return cameraKind(camType()) == CameraKind::Uvc; }
    const char *group();
    // At open: the current set onto the device, then what the device took back into the set
    // (readControl).
    // False when the stored resolution left nothing streaming.
    bool pushStoredValues();

    QByteArray m_group;
};
