// The sampling panel: how the camera reduces the resolution, by binning or by skipping pixels.
#pragma once

#include "gkpanel.h"

class QRadioButton;

class GkSamplePanel : public GkPanel
{
    Q_OBJECT

public:
    explicit GkSamplePanel(QWidget *parent = nullptr);

    void initNavBar() override;
    void initGroupBox() override;
    void bindCamera(GkCamera *camera, bool on) override;

    // Code (64 bits, as the camera holds it) 0 bin, 1 skip: that radio takes the flag and the other
    // its negation. Any other code disables the controls. Emits nothing: only a click is reported.
    void setSubSampleMode(long long code, bool checked);
    // 0 bin, 1 skip, -1 none checked.
    int GetSubSampleMode() const;

signals:
    void clickedSubSample(int code, bool checked);

private slots:
    void onClickedSubsample(bool checked = false);

private:
    QRadioButton *m_pBinRadio = nullptr;
    QRadioButton *m_pSkipRadio = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent

protected:
    void takeEvent(eEvent event, int value) override;
    void showParams(const CameraParam &p) override;
};
