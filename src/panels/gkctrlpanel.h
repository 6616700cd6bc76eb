// The coordinator of the left dock: it lists the cameras, opens the one the user picks, fits the
// side panels to it and binds them to it (each panel then takes the echoes of its own controls),
// handles the reports that concern several panels or the camera as a whole, and closes the camera
// again. It owns every side panel and is the only object that creates or deletes cameras.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QWidget>

#include <array>
#include <cstdint>

#include "cameraevents.h"
#include "camerakind.h"
#include "eadvmode.h"
#include "etriggertype.h"
#include "geskcam.h"
#include "gesknam.h"
#include "gkcamlist.h"
#include "gkcamroster.h"
#include "gkctl.h"
#include "gkctrlpanelhost.h"
#include "gkexptime.h"
#include "gkscmoscamera.h"
#include "gksidepanels.h"

class QImage;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class GkBitdepthPanel;
class GkCamera;
class GkCamListPanel;
class GkCapturePanel;
class GkChromaPanel;
class GkColorPanel;
class GkDfcPanel;
class GkExpPanel;
class GkFlipPanel;
class GkFramePanel;
class GkHistPanel;
class GkMiscPanel;
class GkPanel;
class GkPowerPanel;
class GkSamplePanel;
class GkTecPanel;
class GkView;
class GkWBPanel;

class GkCtrlPanel : public QWidget
{
    Q_OBJECT

public:
    explicit GkCtrlPanel(QWidget *parent = nullptr);
    ~GkCtrlPanel() override;

    // Appends the open camera's trigger-time range to the two texts; without a camera they stay.
    void getTriggerTimeString(QString &minText, QString &maxText) const;
    // The kind of the open camera (0 USB library, 1 network library, 2 and above UVC), -1 without.
    int openCameraType() const;
    // Every active panel toggles between column and dock-bar mode.
    void switchNavBar();

    // A time in microseconds moved to the exposure step of the open USB or network camera (halves
    // upwards, then by at most one step towards the camera's range); other kinds get it unchanged.
    long formatExpTime(const long &us) const { return m_expTime.format(us); }
    // The largest exposure time the panels offer: 5 s for a camera that triggers, else its maximum.
    long long expTimeCeiling() const { return m_expTime.ceiling(); }

    // Called by the camera library on its own thread with four 256-bin histograms (grey, blue,
    // green, red); the context is the coordinator. The arrays are valid only during the call: they
    // are copied and the copy is posted to the GUI thread.
    static void histogramCallback(
        const float *a1, const float *a2, const float *a3, const float *a4, void *context);

    // The panels in use for the open camera, in column order; the dock bar shows these.
    QVector<GkPanel *> m_activePanels;
    QVector<GkPanel *> m_allPanels; // all 22, in column order
    GkCamListPanel *m_pCamListPanel = nullptr;
    QVBoxLayout *m_pColumnLayout = nullptr;
    GkCapturePanel *m_pCapturePanel = nullptr; // the current capture panel
    GkCapturePanel *m_pNCapturePanel = nullptr;
    GkCapturePanel *m_pTriggerPanel = nullptr;
    GkExpPanel *m_pExpPanel = nullptr; // the current exposure panel
    GkExpPanel *m_pNExpPanel = nullptr;
    GkExpPanel *m_pLLExpPanel = nullptr;
    GkWBPanel *m_pWBPanel = nullptr; // the current white-balance panel
    GkWBPanel *m_pAWBPanel = nullptr;
    GkWBPanel *m_pTWBPanel = nullptr;
    GkWBPanel *m_pRGBWBPanel = nullptr;
    GkWBPanel *m_pRGBWBPanelUvc = nullptr;
    GkColorPanel *m_pColorPanel = nullptr; // the current colour panel
    GkColorPanel *m_pColorPanelStd = nullptr;
    GkColorPanel *m_pColorPanelUvc = nullptr;
    GkPowerPanel *m_pPowerPanel = nullptr;
    GkFramePanel *m_pFramePanel = nullptr;
    GkChromaPanel *m_pChromaPanel = nullptr; // the current chroma panel
    GkChromaPanel *m_pChromaPanelStd = nullptr;
    GkChromaPanel *m_pChromaPanelUvc = nullptr;
    GkFlipPanel *m_pFlipPanel = nullptr;
    GkSamplePanel *m_pSamplePanel = nullptr;
    GkBitdepthPanel *m_pBitdepthPanel = nullptr;
    GkHistPanel *m_pHistPanel = nullptr;
    GkDfcPanel *m_pDfcPanel = nullptr;
    GkMiscPanel *m_pMiscPanel = nullptr;
    GkTecPanel *m_pTecPanel = nullptr;
    GkCamera *m_pCamera = nullptr; // the open camera, none while no camera is open
    QTimer *m_pStatusTimer = nullptr; // exists only while a camera is open
    GkCamRoster m_roster; // the cameras of the last enumeration
    GesknamDevice m_netDevice = {}; // the network camera listed (the first record)
    // The UVC device last clicked.
    QString m_strUvcId;
    QString m_strUvcName;
    QString m_strOpenName; // the open camera's name in the camera list
    QWidget *m_pColumn = nullptr;
    QScrollArea *m_pScroll = nullptr; // carries the column
    bool m_bExpInCapture = false; // the exposure controls are the trigger panel's
    GkExpTime m_expTime { m_pCamera, m_pExpPanel, m_pCapturePanel, m_pPowerPanel };
    GkSidePanels m_sidePanels { *this };

    // The width of the panel column's scroll area: at least the usual dock's, and as much more
    // as the widest panel shown needs in the chosen language, up to a limit that leaves the
    // views most of the window at its default size.
    static constexpr int kMinColumnWidth = 360;
    static constexpr int kMaxColumnWidth = 480;

signals:
    void notifyFpsInfo(QString strFps);
    void notifyTempInfo(QString strTemp);
    void notifyRecordInfo(QString strRecord);
    // Emitted by the USB library's hot-plug callback on the library's thread.
    void eventHotPlug(QString);
    void eventTrigger(eTriggerType);
    void errorOccured(eErrors);
    void warnOccured(eWarnings);
    // The camera of that name did not open: nothing of it is left open.
    void openDeviceFailed(QString name);
    void openTriggerOptionDlg();

public slots:
    void enumCamList(bool skipNetwork);
    void onEventHotPlug(QString);
    void onEventEnum();
    void onCamClicked(GKCamList entry);
    void openCamera();
    void closeDevice();
    // A view closes (the sender): closing the live view closes the camera, closing the tab of the
    // running live processing ends the run.
    void closeView(int type);
    void onImageCaptured(QImage image);
    void onShowVideoInfo();
    void onQuickSaveImage();
    void onProcess(eAdvMode mode);
    void onStartedRecVideo(int status);
    // How the recording ended (eRecordEnd) and its file, on the status bar or as an error.
    void onStopedRecVideo(int status, QString name);
    // A quick save of the live picture was written to the file.
    void onQuickSaved(QString name);
    void onAuxRectChanged();
    void savePanelsStatus();
    void loadPanelsStatus();

    // Panel fitting and wiring
    // The side panels are usable only while the live view is the current tab; the camera list
    // always is.
    void enablePanels(bool on);
    void reConfigPanels();
    void reLayoutPanels();
    void connectSignals();
    void disConnectSignals();
    void reSetParamRange();

    // The camera's reports that are no single panel's, and the slots between panels and camera
    void handleEvent(eEvent event, int value);
    void notifyEvent(unsigned int event, unsigned int parameter);
    // The exposure controls' doors into the exposure time they share.
    void onAutoExpStateChanged(int on) { m_expTime.showAutoState(on != 0); }
    void onExpTimeStepChanged(float ms) { m_expTime.setStepMs(ms); }
    void updateExpTimeStep() { m_expTime.reapply(); }
    void onSliderExpTimeChanged(int sliderValue) { m_expTime.sliderMoved(sliderValue); }
    void onSliderExpTimeReleased() { m_expTime.reapply(); }
    void onValueExpTimeEdit() { m_expTime.edit(this); }
    void onExpDftClicked(bool) { m_expTime.restoreDefaults(); }
    void onTrigger(eTriggerType command);
    void onCaptureModeChanged(bool bVideoMode);
    void onDfcCaptureClicked();
    void onDfcCaptureCallback(int taken, int wanted);
    void onDfcEnabled(bool status);
    void onHistPanelHideStatusChanged(int code);
    void onLevelChanged(ushort *low, ushort *high);
    void curPreviewResChanged();
    void onHFlipClicked(bool bchecked);
    void onVFlipClicked(bool bchecked);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitColumnWidth();
    // Closes a camera that failed or went away: its live view goes with it.
    void closeLostCamera();
    // Errors are shown once the current event is handled, one message for a burst: the errors
    // that come while one is waiting or shown belong to it, and a removal explains the others.
    void reportError(eErrors code);
    void showPendingError();
    void wireSignals(bool on);
    // The camera failed, or warns.
    void onCameraError(eErrors code);
    void onCameraWarning(eWarnings code);
    // The camera's reports to the coordinator (the panels bind to the camera on their own).
    void wireCameraReports(bool on);
    void showHistogram(const float (*bins)[256]);

    int m_iOpenKind = -1; // the list kind of the open camera
    QByteArray m_openId; // the open camera's identity (USB id, network name or UVC id)
    bool m_bClosing = false; // the camera is being closed: its reports are no longer applied
    // The panels' collapsed states were restored for the open camera, so they are worth storing.
    bool m_bPanelStatesLoaded = false;
    bool m_bErrorPending = false;
    eErrors m_ePendingError = ERR_DEVICE;
};
