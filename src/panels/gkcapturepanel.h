// The capture side panel: preview resolution, snapshot and recording; its trigger variant also
// carries the exposure controls and the trigger runs. The coordinator drives a capture panel only
// through the operations below; each variant implements the ones it has and the others do
// nothing.
//
// Setters take camera values as 64-bit numbers: a value beyond the range of a control is limited
// by the control instead of wrapping.
#pragma once

#include <QString>

#include "cameraparam.h"
#include "etriggertype.h"
#include "gkpanel.h"

class QComboBox;
class QImage;
class QHBoxLayout;
class QPushButton;
struct GkRecordOutcome;

class GkCapturePanel : public GkPanel
{
    Q_OBJECT

public:
    void bindCamera(GkCamera *camera, bool on) override;

    // The codes of enableUI. Every variant has the buttons and the preview box (the base enables
    // those); each knows its own other controls, and any other code does nothing.
    enum UiCode : int {
        SnapButton = 0,
        RecordButton = 1,
        SnapBox = 2, // the snapshot-resolution box
        PreviewBox = 3, // the preview-resolution box
        CaptureMode = 4, // the capture-mode radios and groups
        TargetSlider = 6,
        ExposureSlider = 7, // with the exposure-time button
        GainSlider = 8,
        AutoExposure = 9, // sent with automatic exposure's support; no variant has a control for it
        SingleButton = 11,
        LoopButton = 12,
        SequenceButton = 13,
    };
    virtual void enableUI(int code, bool on);
    virtual void clearComBox();
    virtual void appendSnapRes(const QString &text);
    virtual void setSnapBoxIndex(long long index);
    virtual void setAutoExp(bool on);
    virtual bool isAutoExp() const;
    virtual bool isTriggerMode() const;
    virtual void setExpTgtValue(long long value, long long min, long long max);
    virtual void setExpGainValue(long long value, long long min, long long max);
    virtual void setExpTimeValue(long long value, long long min, long long max);
    virtual void setExpTgtLabel(long long value);
    virtual void setExpTimeLabel(long long microseconds);
    virtual void setExpGainLabel(long long value);
    virtual void enableTriggerPanel(bool on, const CameraParam &param);
    virtual void setVideoModeOn(bool video);
    virtual void triggerDone();
    virtual void setTriggerTimeValue(long long microseconds, long long maximum);
    virtual void setTriggerSourceValue(long long index, bool enabled);
    virtual void setTriggerNumberValue(long long number, bool enabled);
    virtual int getExpTimeSliderPos() const;
    virtual int getExpGainSliderPos() const;
    virtual qulonglong getTriggerTimeValue() const;

    void appendPreviewRes(const QString &text);
    // An index outside the list is ignored: the box keeps its entry and announces nothing.
    void setPreviewBoxIndex(long long index);
    void setRecordState(bool recording);
    // The automatic exposure's rectangle is hidden while the panel carrying its controls is
    // collapsed, triggers, or exposes by hand.
    bool hidesExposureRect() const;
    // A camera's resolutions and exposure target, in video mode and not recording.
    void showParams(const CameraParam &p) override;
    // Recording: the record button's state, and the preview resolution fixed meanwhile.
    void showRecording(bool recording);
    // Every control on or off; the snapshot box as snapBox says.
    void enableControls(bool on, bool snapBox);
    // The controls a trigger run leaves usable as it starts, or all of them again at its stop.
    void showTriggerRun(eTriggerType command, const CameraParam &p);
    // A snapshot of the camera in a picture tab of its own: with the live view's shapes when it
    // has the preview's resolution, else with the calibration (pixels per metre) scaled to it.
    static void showSnapshot(GkCamera &camera, const QImage &image, double calibration);
    // The status-bar text of how a recording ended (eRecordEnd) in name, which comes in as the
    // file; false when the end is an error to report instead.
    static bool recordEndText(int status, QString &name, const GkRecordOutcome &outcome);

    // Set by the coordinator for the camera kind: only USB and network cameras take a typed
    // exposure time, so only then may the exposure-time button be enabled.
    bool m_bExpTimeEditable = false;

signals:
    void expPanelHideStatusChanged(int);
    void curPrevResIndexChanged(int index);
    void curSnapResIndexChanged(int index);
    void clickedBtnCapture(bool checked);
    void clickedBtnRecord(bool checked);
    void sliderPressed();
    void sliderReleased();
    void expTimeSliderReleased();
    void aexpStateChanged(int);
    void expTgtValueChanged(int);
    void expTimeValueChanged(int);
    void expGainValueChanged(int);
    void captureModeChanged(bool);
    void trigger(eTriggerType);
    void triggerTimeChange(qulonglong);
    void triggerSourceChange(int);
    void triggerNumberChange(int);
    void btnOptionClicked();
    void valueExpTimeEdit();

protected:
    // Both variants share the header: "ids_capres" with ":/images/res.png".
    void initNavBar() override;
    // The row of the snapshot and record buttons, and the preview-resolution box, connected.
    QHBoxLayout *createButtonRow();
    void createPreviewBox();
    // Selects an entry when the index names one; an index outside the list changes nothing.
    static void setComboIndex(QComboBox *box, long long index);

    QWidget *m_pParent = nullptr; // the header bar's parent until the panel's layout adopts it
    QComboBox *m_pPreviewBox = nullptr;
    QPushButton *m_pSnapButton = nullptr;
    QPushButton *m_pRecordButton = nullptr;

protected:
    void takeEvent(eEvent event, int value) override;
    const std::vector<SliderCtl> &sliderCtls() const override;
    eRepaintPanel repaintName() const override { return REPAINT_CAPTURE; }
};
