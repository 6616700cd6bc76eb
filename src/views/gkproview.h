// The base of the live-processing views (stitching and depth-of-field fusion), which bring their
// own canvases and override what they show and save.
#pragma once

#include "gkview.h"

class GkProView : public GkView
{
    Q_OBJECT

public:
    explicit GkProView(QWidget *parent = nullptr);
    ~GkProView() override;

    bool saveEnabled() const override;
    void setProcessing(bool const &processing) override;
    void present(void *data, int width, int height) override;
    int type() const override;
    bool beforeClose() override;

    // The result has been saved; set by the processing views after a successful save.
    bool m_bSaved = false;
};
