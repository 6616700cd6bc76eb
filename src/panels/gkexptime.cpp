/*
 * Carries exposure times between the camera and the two panels that show them. Outgoing times,
 * from the slider, the dialog, the defaults or a new step, are rounded by format() and then
 * limited by send(), the one place that hands a time to the camera. Incoming times go through
 * show() or showLabel(), which share m_llLastExpTime to skip a time already shown. The sliders
 * hold positions on the camera's own scale, so each time is converted with real2Slider() or
 * slider2Real() on the way.
 */
#include "gkexptime.h"

#include <QDialog>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "camerakind.h"
#include "gkcamera.h"
#include "gkcapturepanel.h"
#include "gkexppanel.h"
#include "gkexptimeeditdialog.h"
#include "gkpanel.h"
#include "gkpowerpanel.h"

namespace {

// A camera that triggers may wait up to this long for its trigger, whatever its own maximum.
constexpr long long kTriggerCeilingUs = 5000000;

// Support for the trigger switch decides, not whether triggering is turned on at the moment.
bool triggers(const CameraParam &p)
{
    return p.TriggerSwitch.supported;
}

} // namespace

// The members are references to the caller's pointers, so a newly opened camera is seen here
// without a call. Those pointer variables must outlive this object.
GkExpTime::GkExpTime(GkCamera *const &camera,
                     GkExpPanel *const &exposure,
                     GkCapturePanel *const &capture,
                     GkPowerPanel *const &power)
    : m_pCamera(camera)
    , m_pExpPanel(exposure)
    , m_pCapturePanel(capture)
    , m_pPowerPanel(power)
{ }

long long GkExpTime::step() const
{
    // The result is at least 1, which keeps the remainder in format() from dividing by zero.
    return m_llExpTimeStep > 0 ? m_llExpTimeStep : 1;
}

long long GkExpTime::ceiling() const
{
    if (!m_pCamera) {
        return 0;
    }
    const CameraParam &p = m_pCamera->m_curParam;
    // The fixed ceiling replaces the camera's maximum in both directions: a triggering camera with
    // a maximum of 2000000 or of 10000000 gets 5000000 either way.
    return triggers(p) ? kTriggerCeilingUs : p.ExposureTime.max;
}

long GkExpTime::format(long us) const
{
    // Without a camera the type is -1. The lines after the kind check use m_pCamera unchecked, so
    // -1 must not map to a USB or network kind.
    const CameraKind kind = cameraKind(m_pCamera ? m_pCamera->camType() : -1);
    // The UVC kinds take every microsecond; the libraries' cameras take the power panel's step.
    if (kind != CameraKind::Usb && kind != CameraKind::Network) {
        return us;
    }
    const long long s = step();
    const long long min = m_pCamera->m_curParam.ExposureTime.min;
    const long long max = ceiling();
    // Adding half a step and cutting off the remainder rounds to the nearest multiple. With a step
    // of 1000, 12600 becomes 13100 and then 13000, and 12500 also rounds up to 13000.
    long long r = static_cast<long long>(static_cast<double>(us) + static_cast<double>(s) * 0.5);
    r -= r % s;
    // One step up or down brings a rounded time back into the range if a multiple lies there. If
    // the range is narrower than a step it may not: with 300 to 700 and a step of 1000, 400
    // becomes 0, then 1000, then 0 again. send() then raises it to 300.
    if (r < min) {
        r += s;
    }
    if (r > max) {
        r -= s;
    }
    return static_cast<long>(r);
}

// The exposure controls, which the exposure panel and the capture panel both carry.
void GkExpTime::resetRanges(const CameraParam &p)
{
    // The camera and both panels are used unchecked, so all three must exist before this is
    // called.
    GkCamera *camera = m_pCamera;
    GkCapturePanel *capture = m_pCapturePanel;
    GkExpPanel *exposure = m_pExpPanel;
    const bool autoOn = p.AutoExposureEnable.value != 0;
    exposure->showTarget(p.AutoExposureTarget.supported);
    exposure->enableTarget(autoOn && p.AutoExposureTarget.supported);
    exposure->enableExpTime(p.ExposureTime.supported);
    exposure->enableGain(p.ExposureAGain.supported);
    exposure->enableLLC(p.ExposureComp.supported);
    exposure->enableAE(p.AutoExposureEnable.supported);

    capture->enableUI(GkCapturePanel::TargetSlider, autoOn && p.AutoExposureTarget.supported);
    capture->enableUI(GkCapturePanel::ExposureSlider, p.ExposureTime.supported);
    capture->enableUI(GkCapturePanel::GainSlider, p.ExposureAGain.supported);
    capture->enableUI(GkCapturePanel::AutoExposure, p.AutoExposureEnable.supported);

    int low = 0;
    int high = 0;
    const long upper = static_cast<long>(triggers(p) ? kTriggerCeilingUs : p.ExposureTime.max);
    // The limits and the value are converted by the same camera, since positions from different
    // scales could not be compared. A triggering camera gets a slider that reaches the trigger
    // ceiling.
    camera->getExpSliderRange(static_cast<long>(p.ExposureTime.min), upper, &low, &high);
    const int pos = camera->real2Slider(static_cast<long>(p.ExposureTime.value));

    exposure->setExpTimeValue(pos, low, high);
    exposure->setExpTimeLabel(p.ExposureTime.value);
    exposure->setGainValue(p.ExposureAGain.value, p.ExposureAGain.min, p.ExposureAGain.max);
    // The slider's move writes the label, but a gain already at the slider's position moves
    // nothing.
    exposure->setGainLabel(p.ExposureAGain.value);
    exposure->setAutoExp(autoOn);
    exposure->setLLC(p.ExposureComp.value != 0);

    capture->setExpTimeValue(pos, low, high);
    capture->setExpTimeLabel(p.ExposureTime.value);
    capture->setExpGainValue(p.ExposureAGain.value, p.ExposureAGain.min, p.ExposureAGain.max);
    capture->setExpGainLabel(p.ExposureAGain.value);
    capture->setAutoExp(autoOn);
    capture->setTriggerTimeValue(p.TriggerSwitch.value, p.TriggerSwitch.max);
    capture->setTriggerNumberValue(p.TriggerNumber.value, p.TriggerNumber.supported);
    capture->setTriggerSourceValue(p.TriggerSource.value, p.TriggerSource.supported);
}

void GkExpTime::show(int us)
{
    // The rounded time is what is compared and remembered. With a step of 1000, reports of 12600
    // and 13400 both become 13000, and the second one changes nothing.
    const long t = format(us);
    if (t == m_llLastExpTime || !m_pCamera) {
        return;
    }
    m_llLastExpTime = t;
    const int pos = m_pCamera->real2Slider(t);
    // Zeros are passed for the range here because a report carries only a value; resetRanges() is
    // where the real limits are given.
    m_pExpPanel->setExpTimeValue(pos, 0, 0);
    m_pExpPanel->setExpTimeLabel(t);
    m_pCapturePanel->setExpTimeValue(pos, 0, 0);
    m_pCapturePanel->setExpTimeLabel(t);
}

void GkExpTime::send(long long us) const
{
    if (!m_pCamera) {
        return;
    }
    const long long min = m_pCamera->m_curParam.ExposureTime.min;
    // The outer max keeps the upper limit from falling below min, which std::clamp requires. The
    // trigger ceiling can only narrow the range here: with a camera maximum of 2000000, a time of
    // 3000000 goes out as 2000000.
    const long long max
        = std::max(min, std::min(ceiling(), m_pCamera->m_curParam.ExposureTime.max));
    m_pCamera->onExpTimeValueChanged(GkPanel::saturateInt(std::clamp(us, min, max)));
}

void GkExpTime::setStepMs(float ms)
{
    // The UVC kinds return before the step is stored, so the previous step stays. Without a camera
    // the step is stored and used once one is open.
    if (m_pCamera && isUvc(cameraKind(m_pCamera->camType()))) {
        return;
    }
    const float us = ms * 1000.0f;
    // A step the panel cannot mean (none, negative, not a number) rounds to the microsecond.
    m_llExpTimeStep
        = std::isfinite(us) && us >= 1.0f && us < 1e12f ? static_cast<long long>(us) : 1;
    // The new step takes effect at once: the current time is rounded to it and sent again.
    reapply();
}

void GkExpTime::reapply()
{
    if (!m_pCamera) {
        return;
    }
    apply(static_cast<long>(m_pCamera->m_curParam.ExposureTime.value));
}

void GkExpTime::apply(long us)
{
    // The camera must exist here; reapply() and edit() check it before they call. The labels are
    // not written, as their text follows the time the camera reports.
    const long t = format(us);
    const int pos = m_pCamera->real2Slider(t);
    m_pExpPanel->setExpTimeValue(pos, 0, 0);
    m_pCapturePanel->setExpTimeValue(pos, 0, 0);
    send(t);
}

void GkExpTime::sliderMoved(int sliderValue)
{
    if (!m_pCamera) {
        return;
    }
    // The slider is not moved to the rounded time, so it stays under the user's hand while
    // dragging.
    send(format(m_pCamera->slider2Real(sliderValue)));
}

void GkExpTime::edit(QWidget *parent)
{
    if (!m_pCamera) {
        return;
    }
    const CameraKind kind = cameraKind(m_pCamera->camType());
    // The dialog runs an event loop of its own, in which the camera may fail or go away.
    QPointer<GkCamera> camera = m_pCamera;
    GkExpTimeEditDialog dialog(static_cast<long>(m_pCamera->m_curParam.ExposureTime.value),
                               static_cast<long>(m_pCamera->m_curParam.ExposureTime.min),
                               static_cast<long>(ceiling()),
                               kind == CameraKind::UvcRegister
                                   || kind == CameraKind::UvcBrightnessExposure,
                               parent);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Two things can happen while the dialog is open: the camera is destroyed, which clears the
    // QPointer, or another one is opened, which makes m_pCamera differ. In both cases the typed
    // time belongs to a camera that is gone and is dropped.
    if (!accepted || !camera || camera != m_pCamera) {
        return;
    }
    apply(static_cast<long>(dialog.m_llExpTime));
}

void GkExpTime::restoreDefaults()
{
    if (!m_pCamera) {
        return;
    }
    const CameraParam &d = m_pCamera->m_dftParam;
    m_pExpPanel->setTargetValue(d.AutoExposureTarget.value, 0, 0);
    // In automatic mode the camera chooses time and gain itself, so only the target goes back to
    // its default.
    if (!m_pExpPanel->isAutoExp()) {
        const long t = format(static_cast<long>(d.ExposureTime.value));
        m_pExpPanel->setExpTimeValue(m_pCamera->real2Slider(t), 0, 0);
        send(t);
        m_pExpPanel->setGainValue(d.ExposureAGain.value, 0, 0);
    }
    m_pExpPanel->repaint();
}

void GkExpTime::showAutoState(bool automatic)
{
    if (!m_pCamera) {
        return;
    }
    const CameraParam &p = m_pCamera->m_curParam;
    // Low-light compensation, time and gain need manual mode, the target needs automatic mode, and
    // each also needs the camera's support. A control the camera lacks therefore stays disabled in
    // both modes.
    m_pExpPanel->enableLLC(p.ExposureComp.supported && !automatic);
    m_pExpPanel->enableTarget(p.AutoExposureTarget.supported && automatic);
    m_pExpPanel->enableExpTime(p.ExposureTime.supported && !automatic);
    m_pExpPanel->enableGain(p.ExposureAGain.supported && !automatic);
    m_pCapturePanel->enableUI(GkCapturePanel::TargetSlider,
                              p.AutoExposureTarget.supported && automatic);
    m_pCapturePanel->enableUI(GkCapturePanel::ExposureSlider,
                              p.ExposureTime.supported && !automatic);
    m_pCapturePanel->enableUI(GkCapturePanel::GainSlider, p.ExposureAGain.supported && !automatic);
    m_pPowerPanel->setEnable(p.PowerFrequency.supported);
}

// Triggering and the capture mode

void GkExpTime::showLabel(int us)
{
    if (us == m_llLastExpTime) {
        return;
    }
    // The time is remembered as given, not rounded as in show(). After 12600 here, a show() of
    // 12600 with a step of 1000 compares 13000 with it and updates the panels.
    m_llLastExpTime = us;
    m_pExpPanel->setExpTimeLabel(us);
    m_pCapturePanel->setExpTimeLabel(us);
}
