// The capture panel of USB cameras that trigger: preview resolution, snapshot and record, the gain,
// and two capture modes: video mode with automatic exposure, target and exposure time, and
// trigger mode with trigger source, trigger exposure time, frame number and the single, sequence
// and loop runs.
#pragma once

#include "gkcapturepanel.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;

class GkTriggerPanel : public GkCapturePanel
{
    Q_OBJECT

public:
    explicit GkTriggerPanel(QWidget *parent = nullptr);

    // The decimal parts of a trigger time, each with its unit, the zero ones left out.
    static QString triggerTimeText(long long us);
    void enableUI(int code, bool on) override;
    void clearComBox() override;
    void setAutoExp(bool on) override;
    bool isAutoExp() const override;
    bool isTriggerMode() const override;
    void setExpTgtValue(long long value, long long min, long long max) override
    {
        m_sliders.setTarget(value, min, max);
    }
    void setExpGainValue(long long value, long long min, long long max) override
    {
        m_sliders.setGain(value, min, max);
    }
    // Moves by 2 positions or more only (ExposureSliders::setTime).
    void setExpTimeValue(long long value, long long min, long long max) override
    {
        m_sliders.setTime(value, min, max);
    }
    void setExpTgtLabel(long long value) override;
    void setExpTimeLabel(long long microseconds) override;
    void setExpGainLabel(long long value) override;
    void enableTriggerPanel(bool on, const CameraParam &param) override;
    void setVideoModeOn(bool video) override;
    void triggerDone() override;
    void setTriggerTimeValue(long long microseconds, long long maximum) override;
    void setTriggerSourceValue(long long index, bool enabled) override;
    void setTriggerNumberValue(long long number, bool enabled) override;
    int getExpTimeSliderPos() const override { return m_sliders.timePosition(); }
    int getExpGainSliderPos() const override { return m_sliders.gainPosition(); }
    qulonglong getTriggerTimeValue() const override;

    // Enables the time boxes down from the largest unit that the maximum (microseconds) reaches;
    // the boxes of larger units, and all of them for 0, are disabled.
    void enableTriggerTimeSpinbox(long long maximum);

protected:
    void initGroupBox() override;
    void hideStatusChanged() override;

private slots:
    void onExpTgtValueChanged(int value);
    void onExpTimeValueChanged(int value);
    void onExpGainValueChanged(int value);
    void onVideoModeClicked(bool checked);
    void onTriggerModeClicked(bool checked);
    void onTriggerSourceChanged(int);
    void onTriggerTimeChanged(int);
    void onBtnSingleClicked();
    void onBtnLoopClicked();
    void onBtnSeqClicked();

private:
    QGroupBox *createVideoGroup();
    QGroupBox *createTriggerGroup();
    void runButtonClicked(QPushButton *button, const char *key, eTriggerType command);
    void restoreRunButtonTexts();

    bool m_bTriggering = false;
    QCheckBox *m_pAutoExpBox = nullptr;
    QLabel *m_pTgtCaption = nullptr;
    QLabel *m_pTgtLabel = nullptr;
    QLabel *m_pExpTimeCaption = nullptr;
    QLabel *m_pTrgTimeCaption = nullptr;
    QPushButton *m_pExpTimeButton = nullptr;
    QLabel *m_pGainCaption = nullptr;
    ExposureSliders m_sliders; // the target, time and gain sliders
    QLabel *m_pGainLabel = nullptr;
    QRadioButton *m_pVideoRadio = nullptr;
    QRadioButton *m_pTriggerRadio = nullptr;
    QComboBox *m_pSourceBox = nullptr;
    QSpinBox *m_pHourBox = nullptr;
    QSpinBox *m_pMinuteBox = nullptr;
    QSpinBox *m_pSecondBox = nullptr;
    QSpinBox *m_pMsBox = nullptr;
    QSpinBox *m_pUsBox = nullptr;
    QPushButton *m_pSingleButton = nullptr;
    QPushButton *m_pLoopButton = nullptr;
    QPushButton *m_pSeqButton = nullptr;
    QPushButton *m_pOptionButton = nullptr;
    QSpinBox *m_pNumberBox = nullptr;
    QGroupBox *m_pVideoGroup = nullptr;
    QGroupBox *m_pTriggerGroup = nullptr;
};
