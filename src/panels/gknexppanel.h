// The standard exposure panel: automatic exposure with its target, exposure time, gain, defaults.
#pragma once

#include "gkexppanel.h"

class GkNExpPanel : public GkExpPanel
{
    Q_OBJECT

public:
    explicit GkNExpPanel(QWidget *parent = nullptr);

    // Milliseconds when m_bExpTimeInMs is set, microseconds otherwise.
    void setExpTimeLabel(long long time) override;
    // The camera's gain in hundredths: 100 reads 1.0.
    void setGainLabel(long long value) override;

protected:
    void initGroupBox() override;
};
