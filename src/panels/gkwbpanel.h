// The white-balance side panel as the coordinator drives it: the signals and operations that all
// its kinds share. Each kind overrides the operations of the controls it has; the others do
// nothing, so the coordinator calls them without asking which kind is shown.
#pragma once

#include "gkpanel.h"

class QSlider;

class GkWBPanel : public GkPanel
{
    Q_OBJECT

public:
    explicit GkWBPanel(QWidget *parent = nullptr);
    void bindCamera(GkCamera *camera, bool on) override;

    // Emits wbPanelHideStatusChanged(2): 2 is the white-balance panel's number.
    void hideStatusChanged() override;

    virtual void enableTemp(bool enable);
    virtual void enableTint(bool enable);
    virtual void enableAWB(bool enable);
    virtual void enableBtns(bool enable);
    virtual void enableBtnPush(bool enable);
    virtual void enableBtnDft(bool enable);
    virtual void enableWBR(bool enable);
    virtual void enableWBG(bool enable);
    virtual void enableWBB(bool enable);
    virtual void enableWBMode(bool enable);
    virtual void setAutoWB(bool on);
    // Camera values as they are held (64 bits, signed: the gains go below 0). A range of 0, 0
    // keeps the slider's range; a move is reported like a user's.
    virtual void setTempValue(long long value, long long min, long long max);
    virtual void setTintValue(long long value, long long min, long long max);
    virtual void setWBRValue(long long value, long long min, long long max);
    virtual void setWBGValue(long long value, long long min, long long max);
    virtual void setWBBValue(long long value, long long min, long long max);
    virtual bool isAutoWB() const;
    virtual bool isManual() const;
    // 0 manual, 1 global, 2 region; any other mode changes nothing. Emits no wbMode.
    virtual void setWBMode(long long mode);
    // The controls the camera's balance mode leaves usable: 0 manual, 1 automatic, 2 one push.
    void showMode(int mode);
    virtual int getTempSliderPos() const;
    virtual int getTintSliderPos() const;
    virtual int getWBRSliderPos() const;
    virtual int getWBGSliderPos() const;
    virtual int getWBBSliderPos() const;
    virtual void setTempLabel(int value);
    virtual void SetTintLabel(int value);
    virtual void setWBRLabel(int value);
    virtual void setWBGLabel(int value);
    virtual void setWBBLabel(int value);

signals:
    void sliderPressed();
    void sliderReleased();
    void wbPanelHideStatusChanged(int panel);
    void stateAutoWBChanged(int state);
    void clickedWB(bool checked);
    void clickedWBDft(bool checked);
    void valueWBTempChanged(int value);
    void valueWBTintChanged(int value);
    void valueWBRChanged(int value);
    void valueWBGChanged(int value);
    void valueWBBChanged(int value);
    void wbMode(int mode);

protected:
    // The header every kind shows.
    void initWBNavBar(QWidget *navBarParent);
    // A horizontal slider of the panel's rows whose presses and releases the panel reports.
    QSlider *createSlider(int min, int max, int value);

protected:
    void takeEvent(eEvent event, int value) override;
    void showParams(const CameraParam &p) override;
    const std::vector<SliderCtl> &sliderCtls() const override;
    eRepaintPanel repaintName() const override { return REPAINT_WB; }
};
