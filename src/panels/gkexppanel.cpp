/*
 * Creates the exposure controls and passes values both ways between them and the camera: moves of
 * the controls leave as signals, and camera values arrive through the setters and takeEvent(). The
 * automatic-exposure check box is the one record of the mode here, so enablers and value handlers
 * ask isAutoExp() instead of keeping a flag. Target moves are passed on only in automatic mode,
 * time and gain moves only in manual mode. The common controls must be created before the setters
 * are used, because only the target and low-light controls are checked for null.
 */
#include "gkexppanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "gkcamera.h"
#include "gknavbar.h"
#include "maploader.h"

namespace {

// The slider is made without a parent, like the labels and buttons below; it gets one when a
// variant puts it into its layout.
QSlider *newSlider()
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setMaximumHeight(16);
    return slider;
}

} // namespace

void GkExpPanel::enableTarget(bool enable)
{
    if (m_sliders.target) {
        // The target steers automatic exposure only, so a request to enable it in manual mode
        // leaves it disabled.
        m_sliders.target->setEnabled(enable && isAutoExp());
    }
}

void GkExpPanel::showTarget(bool shown)
{
    // The casts give the list a single element type, which the compiler cannot deduce from a mix
    // of label and slider pointers.
    for (QWidget *w : { static_cast<QWidget *>(m_pTgtCaption),
                        static_cast<QWidget *>(m_sliders.target),
                        static_cast<QWidget *>(m_pTgtLabel) }) {
        if (w) {
            w->setVisible(shown);
        }
    }
}

void GkExpPanel::enableExpTime(bool enable)
{
    const bool sliderOn = enable && !isAutoExp();
    m_sliders.time->setEnabled(sliderOn);
    // The button needs one condition more than the slider: in manual mode on a camera that takes
    // no typed time, the slider works and the button stays disabled.
    m_pExpTimeButton->setEnabled(sliderOn && m_bExpTimeEditable);
}

void GkExpPanel::enableGain(bool enable)
{
    m_sliders.gain->setEnabled(enable && !isAutoExp());
}

void GkExpPanel::enableLLC(bool enable)
{
    if (m_pLLCBox) {
        m_pLLCBox->setEnabled(enable);
    }
}

void GkExpPanel::enableAE(bool enable)
{
    m_pAutoExpBox->setEnabled(enable);
}

void GkExpPanel::enableDefBtn(bool enable)
{
    m_pDefButton->setEnabled(enable);
}

void GkExpPanel::setAutoExp(bool on)
{
    // The box must change first, because the three enablers below read the mode back from it. With
    // the old state still in the box, switching to automatic would leave the target disabled. A
    // real change of the box also emits stateAEChanged; setting the state it already has emits
    // nothing.
    m_pAutoExpBox->setChecked(on);
    enableExpTime(!on);
    enableGain(!on);
    enableTarget(on);
}

void GkExpPanel::setLLC(bool on)
{
    if (m_pLLCBox) {
        m_pLLCBox->setChecked(on);
    }
}

bool GkExpPanel::isAutoExp() const
{
    // The mode is read from the box each time, so a click and a call of setAutoExp() count alike.
    return m_pAutoExpBox->isChecked();
}

void GkExpPanel::setTargetValue(long long value, long long min, long long max)
{
    m_sliders.setTarget(value, min, max);
}

void GkExpPanel::setGainValue(long long value, long long min, long long max)
{
    m_sliders.setGain(value, min, max);
}

void GkExpPanel::setExpTimeValue(long long value, long long min, long long max)
{
    m_sliders.setTime(value, min, max);
}

int GkExpPanel::getExpSliderPos() const
{
    return m_sliders.timePosition();
}

int GkExpPanel::getGainSliderPos() const
{
    return m_sliders.gainPosition();
}

void GkExpPanel::setTargetLabel(long long value)
{
    if (m_pTgtLabel) {
        m_pTgtLabel->setText(QString::number(value));
    }
}

void GkExpPanel::setExpTimeLabel(long long time)
{
    m_pExpTimeButton->setText(expTimeText(time));
}

void GkExpPanel::setGainLabel(long long value)
{
    // One decimal is shown whatever the value, so 100 reads "100.0".
    m_pGainLabel->setText(QString("%1").arg(static_cast<double>(value), 2, 'f', 1));
}

void GkExpPanel::initNavBar()
{
    // The dock bar reads the icon path and the title from these two members when it builds the
    // panel's action, so they must be set before the panel is added there.
    m_strIconPath = QStringLiteral(":/images/exposure.png");
    m_strTitle = gkText("ids_expandgain");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

void GkExpPanel::hideStatusChanged()
{
    emit expPanelHideStatusChanged(1);
}

void GkExpPanel::createCommonControls()
{
    m_pAutoExpBox = new QCheckBox(gkText("ids_autoe"));
    m_pAutoExpBox->setObjectName(QStringLiteral("autoExpBox"));
    connect(m_pAutoExpBox, &QCheckBox::stateChanged, this, &GkExpPanel::stateAEChanged);

    m_pExpTimeCaption = new QLabel(gkText("ids_expti"));
    m_sliders.time = newSlider();
    m_sliders.time->setObjectName(QStringLiteral("expSlider"));
    m_pExpTimeButton = new QPushButton(QStringLiteral("10ms"));
    m_pExpTimeButton->setObjectName(QStringLiteral("expTimeButton"));
    m_pExpTimeButton->setStyleSheet(valueButtonStyle());
    // Enabled only once the coordinator has said that the camera takes a typed time.
    m_pExpTimeButton->setEnabled(false);
    connect(m_sliders.time, &QSlider::valueChanged, this, &GkExpPanel::onValueChangedExpTime);
    connect(m_sliders.time, &QSlider::sliderPressed, this, &GkExpPanel::sliderPressed);
    // Releasing the time slider emits two signals: the general one that the other sliders emit
    // too, and expTimeSliderReleased, which lets a receiver tell that it was the time slider.
    connect(m_sliders.time, &QSlider::sliderReleased, this, &GkExpPanel::sliderReleased);
    connect(m_sliders.time, &QSlider::sliderReleased, this, &GkExpPanel::expTimeSliderReleased);
    connect(m_pExpTimeButton, &QPushButton::clicked, this, &GkExpPanel::valueExpTimeEdit);

    m_pGainCaption = new QLabel(gkText("ids_gain"));
    m_sliders.gain = newSlider();
    m_sliders.gain->setObjectName(QStringLiteral("gainSlider"));
    m_pGainLabel = new QLabel(QStringLiteral("1.00"));
    m_pGainLabel->setObjectName(QStringLiteral("gainLabel"));
    connect(m_sliders.gain, &QSlider::valueChanged, this, &GkExpPanel::onValueChangedExpGain);
    connect(m_sliders.gain, &QSlider::sliderPressed, this, &GkExpPanel::sliderPressed);
    connect(m_sliders.gain, &QSlider::sliderReleased, this, &GkExpPanel::sliderReleased);

    m_pDefButton = new QPushButton(gkText("ids_defaults"));

    m_pDefButton->setObjectName(QStringLiteral("defButton"));
    connect(m_pDefButton, &QPushButton::clicked, this, &GkExpPanel::clickedExpDft);
}

void GkExpPanel::createTargetControls()
{
    m_pTgtCaption = new QLabel(gkText("ids_expta"));
    m_sliders.target = newSlider();
    m_sliders.target->setObjectName(QStringLiteral("tgtSlider"));
    // The range has to precede the value: a new slider ends at 99 and would cut 120 down to 99.
    // Both come before the connections, so the starting value is not reported as a user's move.
    m_sliders.target->setRange(16, 220);
    m_sliders.target->setValue(120);
    // Manual exposure at the start: the target has no say until automatic exposure is on.
    m_sliders.target->setEnabled(false);
    m_pTgtLabel = new QLabel(QStringLiteral("120"));
    m_pTgtLabel->setObjectName(QStringLiteral("tgtLabel"));
    connect(m_sliders.target, &QSlider::valueChanged, this, &GkExpPanel::onValueChangedAETgt);
    connect(m_sliders.target, &QSlider::sliderPressed, this, &GkExpPanel::sliderPressed);
    connect(m_sliders.target, &QSlider::sliderReleased, this, &GkExpPanel::sliderReleased);
}

void GkExpPanel::createLLCBox()
{
    m_pLLCBox = new QCheckBox(gkText("IDD_CAMERAEXPOSURE.ll"));
    m_pLLCBox->setObjectName(QStringLiteral("llcBox"));
    m_pLLCBox->setEnabled(false);
    connect(m_pLLCBox, &QCheckBox::stateChanged, this, &GkExpPanel::stateLLCChanged);
}

void GkExpPanel::onValueChangedAETgt(int value)
{
    // In manual mode the new target is not passed on, but the label below still follows the slider
    // so that the two agree.
    if (isAutoExp()) {
        emit valueAETgtChanged(value);
    }
    setTargetLabel(value);
}

void GkExpPanel::onValueChangedExpTime(int value)
{
    // The text follows when the camera reports the time it applied.
    if (isAutoExp()) {
        // In automatic mode the slider moves because the camera reported a time, and passing that
        // on would send the camera its own result as a request. What goes out in manual mode is a
        // slider position, which still has to be converted to a time.
        return;
    }
    emit valueExpTimeChanged(value);
}

void GkExpPanel::onValueChangedExpGain(int value)
{
    // The same guard as for the time, except that the label is written in both modes, since a gain
    // position is the gain itself and needs no conversion.
    if (!isAutoExp()) {
        emit valueExpGainChanged(value);
    }
    setGainLabel(value);
}

void GkExpPanel::bindCamera(GkCamera *cam, bool on)
{
    // The three exposure-time signals, valueExpTimeChanged, expTimeSliderReleased and
    // valueExpTimeEdit, are not linked here. A position must first become a time and be rounded to
    // the step, so the time does not go straight from the panel to the camera.
    link(on, this, &GkExpPanel::sliderPressed, cam, &GkCamera::onSliderPressed);
    link(on, this, &GkExpPanel::sliderReleased, cam, &GkCamera::onSliderReleased);
    link(on, this, &GkExpPanel::stateAEChanged, cam, &GkCamera::onAutoExpStateChanged);
    link(on, this, &GkExpPanel::stateLLCChanged, cam, &GkCamera::onLowLightCompStateChanged);
    link(on, this, &GkExpPanel::clickedExpDft, cam, &GkCamera::onExpDftClicked);
    link(on, this, &GkExpPanel::valueAETgtChanged, cam, &GkCamera::onExpTgtValueChanged);
    link(on, this, &GkExpPanel::valueExpGainChanged, cam, &GkCamera::onExpGainValueChanged);
    link(
        on, this, &GkExpPanel::expPanelHideStatusChanged, cam, &GkCamera::onPanelHideStatusChanged);
}

bool GkExpPanel::hidesExposureRect() const
{
    return isCollapse() || !isAutoExp();
}

void GkExpPanel::takeEvent(eEvent event, int value)
{
    switch (event) {
    case EV_AUTOEXPOSURE:
        setAutoExp(value != 0);
        break;
    case EV_LOWLIGHT:
        setLLC(value != 0);
        break;
    case EV_GAIN:
        // The label is written as well as the slider, because a slider already at this value emits
        // no change and would leave an old text standing.
        setGainValue(value, 0, 0);
        setGainLabel(value);
        break;
    case EV_GAIN_SET:
        // Only the text changes for this event; the slider stays where it is.
        setGainLabel(value);
        break;
    default:
        // Events without a case here go to the base class, so a new case takes its event away from
        // the base handling unless it calls it too.
        GkPanel::takeEvent(event, value);
        break;
    }
}

const std::vector<GkPanel::SliderCtl> &GkExpPanel::sliderCtls() const
{
    using P = GkExpPanel;
    // The table is built on the first call and shared by all panels of this class. It holds member
    // function pointers rather than objects, and being static it keeps the returned reference
    // valid.
    static const std::vector<SliderCtl> rows
        = { sliderCtl<P, &P::setTargetValue>(GkCtl::AutoExposureTarget) };
    return rows;
}
