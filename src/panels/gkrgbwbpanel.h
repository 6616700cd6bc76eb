// The white-balance panel of red, green and blue gains with a one-push white balance. The variant
// for the maker's own UVC models has no green gain and adds the mode radios: there a gain can be
// enabled only in manual mode and the one-push button only in region mode.
#pragma once

#include "gkwbpanel.h"

class QButtonGroup;
class QPushButton;
class QRadioButton;
class GkSliderRow;

class GkRGBWBPanel : public GkWBPanel
{
    Q_OBJECT

public:
    GkRGBWBPanel(QWidget *parent, bool uvcVariant);

    void initNavBar() override;
    void initGroupBox() override;

    // Defaults button as asked; the one-push button by the mode rule.
    void enableBtns(bool enable) override;
    void enableBtnPush(bool enable) override;
    void enableBtnDft(bool enable) override;
    void enableWBR(bool enable) override;
    void enableWBG(bool enable) override;
    void enableWBB(bool enable) override;
    void enableWBMode(bool enable) override;
    void setWBRValue(long long value, long long min, long long max) override;
    void setWBGValue(long long value, long long min, long long max) override;
    void setWBBValue(long long value, long long min, long long max) override;
    bool isManual() const override;
    void setWBMode(long long mode) override;
    int getWBRSliderPos() const override;
    int getWBGSliderPos() const override;
    int getWBBSliderPos() const override;
    void setWBRLabel(int value) override;
    void setWBGLabel(int value) override;
    void setWBBLabel(int value) override;

    const bool m_bUvcVariant = false;

private slots:
    void onRadioClickedWB();

private:
    void enableGain(QSlider *slider, bool enable);
    // A control left out of this variant's layout: kept, never shown.
    void keepUnplaced(QWidget *widget);

    QPushButton *m_pPushButton = nullptr;
    QPushButton *m_pDefaultButton = nullptr;
    GkSliderRow *m_pR = nullptr;
    GkSliderRow *m_pG = nullptr;
    GkSliderRow *m_pB = nullptr;
    QRadioButton *m_pGlobalRadio = nullptr; // button id 0
    QRadioButton *m_pManualRadio = nullptr; // button id 1
    QRadioButton *m_pRoiRadio = nullptr; // button id 2, never shown
    QButtonGroup *m_pModeGroup = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent

protected:
    void showParams(const CameraParam &p) override;
};
