// The frame-rate panel: the camera's frame-speed level, from low to high.
#pragma once

#include "gkpanel.h"

class QSlider;

class GkFramePanel : public GkPanel
{
    Q_OBJECT

public:
    explicit GkFramePanel(QWidget *parent = nullptr);

    void initNavBar() override;
    void initGroupBox() override;
    void bindCamera(GkCamera *camera, bool on) override;

    // The range changes only when min or max is non-zero; the slider then moves to the value,
    // limited to its range, and announces the move like a user's. Camera values are 64-bit and
    // saturate at the limits of the slider.
    void setFrameSpeedValue(long long value, long long min, long long max);
    int getFrameSpeedSliderPos() const;

signals:
    void valueFrameSpeedChanged(int level);

private slots:
    void onValueChangedFrameSpeedLevel(int value);

private:
    QSlider *m_pSpeedSlider = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent

protected:
    const std::vector<SliderCtl> &sliderCtls() const override;
};
