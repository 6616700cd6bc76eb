// The white-balance panel of cameras with an automatic white balance: the automatic switch and
// the colour temperature.
#pragma once

#include "gkwbpanel.h"

class QCheckBox;
class QLabel;
class QPushButton;

class GkAWBPanel : public GkWBPanel
{
    Q_OBJECT

public:
    explicit GkAWBPanel(QWidget *parent = nullptr);

    void initNavBar() override;
    void initGroupBox() override;

    void enableTemp(bool enable) override;
    void enableAWB(bool enable) override;
    void enableBtns(bool enable) override;
    // Checking the box from here reports its new state like a click.
    void setAutoWB(bool on) override;
    void setTempValue(long long value, long long min, long long max) override;
    bool isAutoWB() const override;
    int getTempSliderPos() const override;
    void setTempLabel(int value) override;

private slots:
    void onValueChangedWBTemp(int value);

private:
    QCheckBox *m_pAutoCheck = nullptr;
    QLabel *m_pTempCaption = nullptr;
    QLabel *m_pTempValue = nullptr;
    QSlider *m_pTempSlider = nullptr;
    QPushButton *m_pDefaultButton = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent
};
