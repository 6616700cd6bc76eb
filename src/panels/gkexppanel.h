// The exposure side panel: automatic or manual exposure, exposure time and gain. The coordinator
// drives it only through the operations below; each variant implements the ones it has and the
// others do nothing.
//
// The exposure slider holds a position on the camera's non-linear scale, not a time: positions go
// out, positions and times come in. Setters take camera values as 64-bit numbers: a value beyond
// the range of a control is limited by the control instead of wrapping.
#pragma once

#include "gkpanel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

class GkExpPanel : public GkPanel
{
    Q_OBJECT

public:
    void bindCamera(GkCamera *camera, bool on) override;

    // The enablers combine the camera's capability with the state of the automatic-exposure box.
    virtual void enableTarget(bool enable);
    // A camera without an exposure target shows no target row rather than a slider that sends
    // nothing.
    void showTarget(bool shown);
    virtual void enableExpTime(bool enable);
    virtual void enableGain(bool enable);
    virtual void enableLLC(bool enable);
    virtual void enableAE(bool enable);
    virtual void enableDefBtn(bool enable);
    virtual void setAutoExp(bool on);
    virtual void setLLC(bool on);
    virtual bool isAutoExp() const;
    // The automatic exposure's rectangle is hidden while the panel is collapsed or the exposure
    // is set by hand.
    bool hidesExposureRect() const;
    virtual void setTargetValue(long long value, long long min, long long max);
    virtual void setGainValue(long long value, long long min, long long max);
    // The slider moves only when the position differs from its own by 2 or more, so that a
    // position the camera rounds and reports back does not jitter the slider.
    virtual void setExpTimeValue(long long value, long long min, long long max);
    virtual int getExpSliderPos() const;
    virtual int getGainSliderPos() const;
    virtual void setTargetLabel(long long value);
    virtual void setExpTimeLabel(long long time);
    virtual void setGainLabel(long long value);

    // Set by the coordinator: times given to setExpTimeLabel are milliseconds (the maker's own UVC
    // kinds); the standard variant converts them, the low-light variant ignores the flag.
    bool m_bExpTimeInMs = false;
    // Set by the coordinator for the camera kind: only USB and network cameras take a typed
    // exposure time, so only then may the exposure-time button be enabled.
    bool m_bExpTimeEditable = false;

signals:
    void sliderPressed();
    void sliderReleased();
    void expTimeSliderReleased();
    void stateAEChanged(int);
    void stateLLCChanged(int);
    void clickedExpDft(bool);
    void valueAETgtChanged(int);
    void valueExpTimeChanged(int);
    void valueExpGainChanged(int);
    void expPanelHideStatusChanged(int);
    void valueExpTimeEdit();

protected:
    // Both variants share the header: "ids_expandgain" with ":/images/exposure.png".
    void initNavBar() override;
    void hideStatusChanged() override;

    // The controls both variants have, created and connected; each variant adds its own and lays
    // them out. A control that a variant lacks stays null and its operations do nothing.
    void createCommonControls();
    // The standard variant's target caption, slider (16 to 220, at 120) and value label.
    void createTargetControls();
    // The low-light variant's check box, disabled until the coordinator enables it.
    void createLLCBox();

    QWidget *m_pParent = nullptr; // the header bar's parent until the panel's layout adopts it
    QCheckBox *m_pLLCBox = nullptr; // low-light variant only
    QCheckBox *m_pAutoExpBox = nullptr;
    QLabel *m_pTgtCaption = nullptr; // standard variant only, like its slider and label
    QLabel *m_pTgtLabel = nullptr;
    QLabel *m_pExpTimeCaption = nullptr;
    QPushButton *m_pExpTimeButton = nullptr;
    QLabel *m_pGainCaption = nullptr;
    ExposureSliders m_sliders; // the target, time and gain sliders
    QLabel *m_pGainLabel = nullptr;
    QPushButton *m_pDefButton = nullptr;

private slots:
    void onValueChangedAETgt(int value);
    void onValueChangedExpTime(int value);
    void onValueChangedExpGain(int value);

protected:
    void takeEvent(eEvent event, int value) override;
    const std::vector<SliderCtl> &sliderCtls() const override;
    eRepaintPanel repaintName() const override { return REPAINT_EXPOSURE; }
};
