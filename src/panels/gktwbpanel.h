// The white-balance panel of colour temperature and tint, with a one-push white balance.
#pragma once

#include "gkwbpanel.h"

class QLabel;
class QPushButton;
class GkSliderRow;

class GkTWBPanel : public GkWBPanel
{
    Q_OBJECT

public:
    explicit GkTWBPanel(QWidget *parent = nullptr);

    void initNavBar() override;
    void initGroupBox() override;

    void enableTemp(bool enable) override;
    void enableTint(bool enable) override;
    // Both the one-push and the defaults button.
    void enableBtns(bool enable) override;
    void setTempValue(long long value, long long min, long long max) override;
    void setTintValue(long long value, long long min, long long max) override;
    int getTempSliderPos() const override;
    int getTintSliderPos() const override;
    void setTempLabel(int value) override;
    void SetTintLabel(int value) override;

private:
    GkSliderRow *m_pTemp = nullptr;
    GkSliderRow *m_pTint = nullptr;
    QPushButton *m_pPushButton = nullptr;
    QPushButton *m_pDefaultButton = nullptr;
    QLabel *m_pHint = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent
};
