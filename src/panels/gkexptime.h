// The exposure time between the exposure controls and the open camera: the power panel's step,
// the rounding to it, the ceiling a triggering camera gets, and the time last shown. The
// exposure panel and the capture panel both carry the controls.
#pragma once

#include "cameraparam.h"

class QWidget;
class GkCamera;
class GkCapturePanel;
class GkExpPanel;
class GkPowerPanel;

class GkExpTime
{
public:
    // References to the coordinator's pointers: the open camera and the current panels change
    // with every camera opened.
    GkExpTime(GkCamera *const &camera,
              GkExpPanel *const &exposure,
              GkCapturePanel *const &capture,
              GkPowerPanel *const &power);

    // See GkCtrlPanel::formatExpTime and GkCtrlPanel::expTimeCeiling.
    long format(long us) const;
    long long ceiling() const;
    long long step() const;

    // The ranges, values and enabled states of the exposure controls of both panels.
    void resetRanges(const CameraParam &p);
    // A time the camera reports, on both sliders and labels unless it is the one shown.
    void show(int us);
    // A time the camera has set, on both labels unless it is the one shown.
    void showLabel(int us);
    // Rounds a time to the step, puts it on both sliders and sends it to the camera.
    void apply(long us);
    // The step in milliseconds from the power panel; the UVC kinds keep the microsecond.
    void setStepMs(float ms);
    // The camera's time again, rounded to the step.
    void reapply();
    void sliderMoved(int sliderValue);
    // The dialog for a typed time, over parent.
    void edit(QWidget *parent);
    void restoreDefaults();
    void showAutoState(bool automatic);

    static constexpr long long kNoExpTime = -1;
    // The exposure time last put on the panels by events 6 and 10, microseconds; reset to a value
    // no time equals whenever a camera opens.
    long long m_llLastExpTime = kNoExpTime;
    long long m_llExpTimeStep = 1; // microseconds

private:
    // An exposure time on its way to the camera: the step rounding can step outside the camera's
    // range, which the camera must not be given.
    void send(long long us) const;

    GkCamera *const &m_pCamera;
    GkExpPanel *const &m_pExpPanel;
    GkCapturePanel *const &m_pCapturePanel;
    GkPowerPanel *const &m_pPowerPanel;
};
