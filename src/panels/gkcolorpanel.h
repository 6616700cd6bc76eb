// The colour-adjustment panel: hue, saturation, brightness, contrast and gamma sliders and a
// defaults button. The variant for the maker's own UVC models shows no hue and brightness rows;
// their sliders still exist and follow the setters.
#pragma once

#include "gkpanel.h"

class QPushButton;
class GkSliderRow;

class GkColorPanel : public GkPanel
{
    Q_OBJECT

public:
    GkColorPanel(QWidget *parent, bool uvcVariant);

    void initNavBar() override;
    void initGroupBox() override;
    void bindCamera(GkCamera *camera, bool on) override;

    void enableHue(bool enable);
    void enableSat(bool enable);
    void enableBri(bool enable);
    void enableCont(bool enable);
    void enableGamma(bool enable);
    void enableDefBtn(bool enable);
    // Camera values as they are held (64 bits, signed: hue, brightness and contrast go below 0).
    // A range of 0, 0 keeps the slider's range; a move is reported like a user's.
    void setHueValue(long long value, long long min, long long max);
    void setSatValue(long long value, long long min, long long max);
    void setBriValue(long long value, long long min, long long max);
    void setContValue(long long value, long long min, long long max);
    void setGammaValue(long long value, long long min, long long max);
    int getHueSliderPos() const;
    int getSatSliderPos() const;
    int getBriSliderPos() const;
    int getContSliderPos() const;
    int getGammaSliderPos() const;
    void SetHueLabel(int value);
    void SetSatLabel(int value);
    void SetBriLabel(int value);
    void SetContLabel(int value);
    void SetGammaLabel(int value);

    const bool m_bUvcVariant = false;

signals:
    void sliderPressed();
    void sliderReleased();
    void clickedColorDft(bool checked);
    void valueHueChanged(int value);
    void valueSatChanged(int value);
    void valueBriChanged(int value);
    void valueConChanged(int value);
    void valueGamChanged(int value);

private:
    GkSliderRow *createRow(const char *captionKey, int min, int max, int value);

    GkSliderRow *m_hue = nullptr;
    GkSliderRow *m_sat = nullptr;
    GkSliderRow *m_bri = nullptr;
    GkSliderRow *m_con = nullptr;
    GkSliderRow *m_gamma = nullptr;
    QPushButton *m_pDefaultButton = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent

protected:
    const std::vector<SliderCtl> &sliderCtls() const override;
    eRepaintPanel repaintName() const override { return REPAINT_COLOUR; }
};
