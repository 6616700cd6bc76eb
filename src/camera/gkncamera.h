// The camera of the network camera library: one resolution, frames pulled on the GUI thread when
// the library reports one (on the library's thread while recording, so that the recording keeps
// every frame) and turned from blue-green-red into red-green-blue, every panel control
// turned into a numbered library parameter, and every parameter the library says it changed read
// back and reported to the panels.
#pragma once

#include <QByteArray>

#include "gesknam.h"
#include "gkcamera.h"

class GkNCamera : public GkCamera
{
    Q_OBJECT

public:
    // The record is copied whole: its address is what the library opens.
    explicit GkNCamera(const GesknamDevice &device);
    ~GkNCamera() override;

    // The context the library hands back with the events of an open camera. The callback given to
    // Gesknam_Init knows only its own context, so the one who registered it (the main window)
    // registers that context here too; null until then.
    static void setStreamContext(void *context);
    static void *streamContext();
    // The library's thread, for each event it reports: whether to post it to the GUI thread. A
    // frame event is not posted while one is still on its way: the frame is pulled when that one
    // is handled, so it is the newest anyway, and a GUI thread held up meets one, not a backlog.
    static bool postEvent(unsigned event);

    // The record's display name, read within its field whatever the library wrote there; also
    // the camera's settings group.
    QByteArray deviceName() const { return m_name; }

    HGesknam m_hCam = nullptr;
    GesknamDevice m_device {};

public slots:
    int camType() const override;
    QString displayName() const override;
    int openDevice() override;
    bool isWBSupp() const override;
    void enableQuickSave(bool enable) override;
    void closeDevice() override;
    pCameraParam loadParamsCfg() override;
    void saveParamsCfg() override;
    void onSliderPressed() override;
    void onSliderReleased() override;
    void onCurPreviewResIndexChanged(int index) override;
    void onRecordVideoClicked(bool checked) override;
    void onCaptureImageClicked(bool checked) override;
    void onExpDftClicked(bool checked) override;
    void onWBClicked(bool checked) override;
    void onSharpnessValueChanged(int value) override;
    void onDenoiseValueChanged(int value) override;
    void onEventCome(unsigned int flag, unsigned int param) override;
    void initResList() override;

public:
    // The library changed the parameter with this id: its value is read and reported. Nothing
    // while closed or while a slider is held.
    void onEventPara(unsigned int id);

protected:
    bool hasDevice() const override;
    bool writeControl(GkCtl ctl, long long value) override;
    bool pullsWhileRecording() const override { return true; }
    void takePulledFrame(unsigned char *pixels, unsigned capturedMs, bool wholeRoad) override;

private:
    const char *group() const { return m_name.constData(); }
    void put(unsigned id, long long value);
    // Writes the values loaded from the settings that the camera does not hold already. The
    // panels cannot be relied on for it: a control that shows the value already, or a button
    // set from code, sends nothing.
    void pushStoredValues();
    void onFrameReady();
    // The library's thread: the frame just announced into the pulled frames, while recording.
    void pullForRecording(unsigned arrivedMs);
    // The counters and the colour order of a frame, which then takes the frame road: only into
    // the recording unless wholeRoad.
    void countAndDeliver(unsigned char *pixels, unsigned capturedMs, bool wholeRoad);
    // The size the library reports, or the frame buffer's when it reports none.
    QSize librarySize() const;

    QByteArray m_name;
};
