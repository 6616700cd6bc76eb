// The light-source panel: the mains frequency of the lighting, which also gives the step to which
// exposure times are rounded so that AC lighting does not flicker in the picture.
#pragma once

#include "gkpanel.h"

class QRadioButton;

class GkPowerPanel : public GkPanel
{
    Q_OBJECT

public:
    explicit GkPowerPanel(QWidget *parent = nullptr);

    void initNavBar() override;
    void initGroupBox() override;
    void bindCamera(GkCamera *camera, bool on) override;

    // Codes as the cameras store them (64 bits): 1 AC 50 Hz, 0 AC 60 Hz, 2 DC; any other code does
    // nothing. A radio newly checked here reports itself like a click.
    void setChecked(long long code, bool checked);
    // The code of the checked radio, -1 when none is checked.
    int GetCheckedIndex() const;

signals:
    void clickedLightFrequency(int code, bool checked);
    // The exposure step of the chosen frequency: 10 ms, 8.333333 ms or 0.001 ms for DC.
    void expTimeStepChanged(float ms);

private slots:
    void onClickedLightFrequency(bool checked = false);

private:
    QRadioButton *m_pAc50Radio = nullptr;
    QRadioButton *m_pAc60Radio = nullptr;
    QRadioButton *m_pDcRadio = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent

protected:
    void takeEvent(eEvent event, int value) override;
    void showParams(const CameraParam &p) override;
};
