// The exposure panel of generic UVC and some network cameras: automatic exposure, low-light
// compensation in place of a target, exposure time, gain, defaults.
#pragma once

#include "gkexppanel.h"

class GkLLExpPanel : public GkExpPanel
{
    Q_OBJECT

public:
    explicit GkLLExpPanel(QWidget *parent = nullptr);

protected:
    void initGroupBox() override;
};
