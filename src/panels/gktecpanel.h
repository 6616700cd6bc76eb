// The cooling panel: the sensor cooler on or off with its target temperature, and the fan speed.
// Turning the cooler on runs the fan at full speed; stopping the fan turns the cooler off.
#pragma once

#include "cameraparam.h"
#include "gkpanel.h"

class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

class GkTecPanel : public GkPanel
{
    Q_OBJECT

public:
    explicit GkTecPanel(QWidget *parent = nullptr);

    void initNavBar() override;
    void initGroupBox() override;
    void bindCamera(GkCamera *camera, bool on) override;

    // All three in tenths of a degree Celsius, shown in whole degrees (truncated toward zero); a
    // range of 0, 0 keeps the spin box's range. Nothing is sent until the user applies it.
    void setTemp(long long value, long long min, long long max);
    // Checks the on or the off radio, which reports the change like a click.
    void setTecOn(bool on);
    // The camera's cooling and fan, as supported and as set.
    void showParams(const CameraParam &p) override;
    // Disabling also disables the temperature; enabling gives it back while the cooler is on.
    void enableTecOn(bool enable);
    // A range of 0, 0 keeps the slider's range; a move is reported like a user's.
    void setFanSpeedValue(long long value, long long min, long long max);
    void enableFanSpeedSet(bool enable);
    int getTempValue() const; // whole degrees
    int getFanSpeedSliderPos() const;

signals:
    void fanSpeedLevelChanged(int level);
    void tecTempChanged(int degrees);
    void tecStatusChanged(bool enable, int value = 0);

private slots:
    void onTecStatusChanged();
    void onTecTempChanged();
    void onFanSpeedLevelChanged(int level);

private:
    // The temperature can be set only while the cooler is on.
    void updateTempControls();

    QPushButton *m_pApplyButton = nullptr;
    QRadioButton *m_pOnRadio = nullptr;
    QRadioButton *m_pOffRadio = nullptr;
    QSpinBox *m_pTempSpin = nullptr;
    QSlider *m_pFanSlider = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent
};
