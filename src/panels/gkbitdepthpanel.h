// The bit-depth panel: 8 bits or the camera's high bit depth.
#pragma once

#include "gkpanel.h"

class QRadioButton;

class GkBitdepthPanel : public GkPanel
{
    Q_OBJECT

public:
    explicit GkBitdepthPanel(QWidget *parent = nullptr);

    void initNavBar() override;
    void initGroupBox() override;
    void bindCamera(GkCamera *camera, bool on) override;

    // The camera's maximum bit depth labels and enables the buttons (8, 10, 12, 14, 16; anything
    // else changes neither); mode 0 (8 bits) or 1 (high) takes the flag, the other button its
    // negation; any other mode disables the controls. Camera values are 64-bit and are compared
    // whole. Emits nothing.
    void setBitdepthMode(long long maximum, long long mode, bool checked);
    // 0 when the 8-bit button is checked, 1 when the high one is, -1 when neither.
    int GetBitdepthMode() const;

signals:
    void clickedBitdepth(int mode, bool checked);

private slots:
    void onClickedBitdepth(bool checked = false);

private:
    // The label of a bit depth; the translation is filled, never used as a format.
    static QString bitsText(long long bits);

    QRadioButton *m_pLowButton = nullptr;
    QRadioButton *m_pHighButton = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent

protected:
    void showParams(const CameraParam &p) override;
};
