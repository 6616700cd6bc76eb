// The sharpness and noise-reduction panel: two sliders and a defaults button.
#pragma once

#include "gkpanel.h"

class QPushButton;
class GkSliderRow;

class GkMiscPanel : public GkPanel
{
    Q_OBJECT

public:
    explicit GkMiscPanel(QWidget *parent = nullptr);

    void initNavBar() override;
    void initGroupBox() override;
    void bindCamera(GkCamera *camera, bool on) override;

    // Camera values as they are held (64 bits); a range of 0, 0 keeps the slider's range. A move
    // is reported like a user's.
    void setSharpnessValue(long long value, long long min, long long max);
    void setDenoiseValue(long long value, long long min, long long max);
    void setSharpnessLabel(int value);
    void setDenoiseLabel(int value);
    void enableSharpness(bool enable);
    void enableDenoise(bool enable);
    int getSharpnessSliderPos() const;
    int getDenoiseSliderPos() const;

signals:
    void valueSharpnessChanged(int value);
    void valueDenoiseChanged(int value);
    void clickedMiscDefault();

private:
    GkSliderRow *m_pSharpness = nullptr;
    GkSliderRow *m_pDenoise = nullptr;
    QPushButton *m_pDefaultButton = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent

protected:
    const std::vector<SliderCtl> &sliderCtls() const override;
    eRepaintPanel repaintName() const override { return REPAINT_MISC; }
};
