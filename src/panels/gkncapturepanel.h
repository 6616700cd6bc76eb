// The capture panel of cameras without triggering: preview and snapshot resolutions, snapshot and
// record buttons.
#pragma once

#include "gkcapturepanel.h"

class GkNCapturePanel : public GkCapturePanel
{
    Q_OBJECT

public:
    explicit GkNCapturePanel(QWidget *parent = nullptr);

    // Codes 0 snapshot button, 1 record button, 2 snapshot-resolution box, 3 preview-resolution
    // box; others do nothing.
    void enableUI(int code, bool on) override;
    void clearComBox() override;
    void appendSnapRes(const QString &text) override;
    // An index outside the list is ignored, like the preview box's.
    void setSnapBoxIndex(long long index) override;

protected:
    void initGroupBox() override;

private:
    QComboBox *m_pSnapBox = nullptr;
};
