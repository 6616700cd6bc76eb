// The coordinator of the left dock: it lists the cameras, opens the one the user picks, fits the
// side panels to it and passes settings and reports between panels and camera. The camera side
// grows in with the camera classes; here it is the column the dock holds and its outward signals.
#pragma once

#include <QString>
#include <QWidget>

#include "cameraevents.h"
#include "eadvmode.h"

class QVBoxLayout;

class GkCtrlPanel : public QWidget
{
    Q_OBJECT

public:
    explicit GkCtrlPanel(QWidget *parent = nullptr);

    // Appends the open camera's trigger-time range to the two texts; without a camera they stay.
    void getTriggerTimeString(QString &minText, QString &maxText) const;
    // The kind of the open camera (0 USB library, 1 network library, 2 and above UVC), -1 without.
    int openCameraType() const;
    // The side panels are usable only while the live view is the current tab.
    void enablePanels(bool enable);
    void reLayoutPanels();
    void switchNavBar();

signals:
    void notifyFpsInfo(QString strFps);
    void notifyTempInfo(QString strTemp);
    void notifyRecordInfo(QString strRecord);
    void eventHotPlug(QString);
    void errorOccured(eErrors);
    void warnOccured(eWarnings);
    void openDeviceFailed();
    void openTriggerOptionDlg();

public slots:
    void notifyEvent(unsigned int event, unsigned int parameter);
    void onQuickSaveImage();
    void onProcess(eAdvMode mode);
    void onEventHotPlug(QString);
    // A view closes: closing the live view closes the camera; a processing view ends its run.
    void closeView(int type);

private:
    QVBoxLayout *m_pLayout = nullptr;
};
