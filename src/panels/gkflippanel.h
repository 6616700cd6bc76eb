// The flip panel: mirror the picture horizontally or vertically.
#pragma once

#include "cameraparam.h"
#include "gkpanel.h"

class QCheckBox;

class GkFlipPanel : public GkPanel
{
    Q_OBJECT

public:
    explicit GkFlipPanel(QWidget *parent = nullptr);

    void initNavBar() override;
    void initGroupBox() override;
    void bindCamera(GkCamera *camera, bool on) override;

    // Emit nothing: only the user's click is reported.
    void setHFlipChecked(bool checked);
    void setVFlipChecked(bool checked);
    void enabledHFlip(bool enable);
    // The camera's flips, as supported and as set.
    void showParams(const CameraParam &p) override;
    void enabledVFlip(bool enable);

signals:
    // The box's new checked state.
    void clickedHFlip(bool checked);
    void clickedVFlip(bool checked);

private:
    QCheckBox *m_pHFlipBox = nullptr;
    QCheckBox *m_pVFlipBox = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent
};
