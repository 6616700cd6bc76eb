// The dark-field panel: how many dark frames to average, the capture button, the switch that
// subtracts the dark frame, and the capture progress.
#pragma once

#include "gkpanel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

class GkDfcPanel : public GkPanel
{
    Q_OBJECT

public:
    explicit GkDfcPanel(QWidget *parent = nullptr);

    void initNavBar() override;
    void initGroupBox() override;

    // The number of dark frames to average, 1 to 99.
    int getCurrentNums() const;
    void setProgressInfo(const QString &text);
    void setBtnText(const QString &text);
    // A change of the box's state is announced by dfcStatusChanged, a click is not needed.
    void setCheckBoxChecked(bool checked);
    void setCheckBoxEnabled(bool enable);
    // The capture button and the frame count.
    void enableDfc(bool enable);
    // Starts a dark-field capture of the panel's number of frames, or ends the one running.
    void startCapture(GkCamera &camera);
    // A capture's progress; wanted 0 means it ended, and the correction is usable if it is ready.
    void showCaptureProgress(const GkCamera &camera, int taken, int wanted);

signals:
    void clickedDfcCapture();
    void dfcStatusChanged(bool enabled);

private slots:
    void onClickedDfcCapture(bool checked = false);
    void onStatusChanged(int state);

private:
    QCheckBox *m_pEnableBox = nullptr;
    QLabel *m_pStatusLabel = nullptr;
    QPushButton *m_pCaptureButton = nullptr;
    QSpinBox *m_pNumsBox = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent

protected:
    void takeEvent(eEvent event, int value) override;
};
