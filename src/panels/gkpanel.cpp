/*
 * Builds a side panel, keeps its collapsed and dock-bar states and carries camera values onto its
 * sliders. Header clicks arrive at hideGroupBox; reset and switchNavBar change the mode of panel
 * and header together. Once bindTo has run, camera reports pass through onCameraEvent to
 * takeEvent. Both takeEvent and showParams look up the controls in sliderCtls, whose setters can
 * share setSliderValue for clamping and range handling.
 */
#include "gkpanel.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QGroupBox>
#include <QVBoxLayout>

#include <climits>

#include "gkcamera.h"
#include "gkiconcache.h"
#include "gknavbar.h"
#include "gktime.h"

GkPanel::GkPanel(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
}

bool GkPanel::isCollapse() const
{
    return m_bCollapsed;
}

void GkPanel::hideStatusChanged() { }

void GkPanel::initPanel()
{
    initNavBar();
    if (m_pNavBar) {
        connect(m_pNavBar, &GkNavBar::switchHideStatus, this, &GkPanel::hideGroupBox);
    }
    initGroupBox();

    m_pLayout = new QVBoxLayout;
    if (m_pNavBar) {
        m_pLayout->addWidget(m_pNavBar);
    }
    if (m_pGroupBox) {
        m_pGroupBox->setAlignment(Qt::AlignTop);
        m_pLayout->addWidget(m_pGroupBox);
    }
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pLayout->setSpacing(0);
    // Installing the layout makes the panel the parent of header and group box, whatever parent
    // they were created with.
    setLayout(m_pLayout);
    // The text colour comes from the main window's style sheet, which holds it for all panels.
}

void GkPanel::hideGroupBox()
{
    if (m_bDockMode) {
        return;
    }
    // The flag holds the state, not the box's visibility: an expanded box inside a hidden panel
    // also reports isVisible as false.
    m_bCollapsed = !m_bCollapsed;
    if (m_pGroupBox) {
        m_pGroupBox->setVisible(!m_bCollapsed);
    }
    if (m_pNavBar) {
        m_pNavBar->swithIcon(m_bCollapsed);
    }
    hideStatusChanged();
}

void GkPanel::changePanelStatus()
{
    hideGroupBox();
}

void GkPanel::reset(bool dockMode)
{
    m_bDockMode = dockMode;
    if (m_pNavBar) {
        m_pNavBar->reset(dockMode);
    }
    // m_bCollapsed is not touched here: a panel collapsed in column mode shows its controls in the
    // dock bar and is collapsed again on return.
    if (m_bDockMode) {
        if (m_pGroupBox) {
            m_pGroupBox->show();
        }
        setMinimumWidth(320);
    } else {
        if (m_pGroupBox) {
            m_pGroupBox->setVisible(!m_bCollapsed);
        }
        setMaximumWidth(3000);
    }
}

void GkPanel::switchNavBar()
{
    m_bDockMode = !m_bDockMode;
    if (m_pGroupBox) {
        m_pGroupBox->setVisible(m_bDockMode || !m_bCollapsed);
    }
    if (m_pNavBar) {
        m_pNavBar->switchNavBar();
    }
    // event() takes a maximum of 3000 to mean that no pop-out limit is set, so the two numbers
    // must change together.
    setMaximumWidth(m_bDockMode ? 320 : 3000);
}

bool GkPanel::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // In dock-bar mode the pop-out is 320 pixels wide, unless the panel's texts in its language
    // or its values need more (a value may get longer while it is shown): it must not cut them.
    if (event->type() == QEvent::LayoutRequest && m_bDockMode && maximumWidth() != 3000
        && maximumWidth() < minimumSizeHint().width()) {
        // The limit only grows here: a hint of 350 lifts it from 320 to 350, and a later hint of
        // 330 leaves it there.
        setMaximumWidth(minimumSizeHint().width());
    }
    return handled;
}

void GkPanel::setEnable(bool enable)
{
    if (m_pGroupBox) {
        m_pGroupBox->setEnabled(enable);
    }
}

QIcon GkPanel::initIcon(const QString &path)
{
    return GkIconCache::icon(path, true);
}

void GkPanel::bindCamera(GkCamera *, bool) { }

void GkPanel::bindTo(GkCamera *camera, bool on)
{
    bindCamera(camera, on);
    link(on, camera, &GkCamera::sendEvent, this, &GkPanel::onCameraEvent);
    // The comparison matters when a new camera is bound before the old one is released: releasing
    // the old one must not clear the new source.
    if (on) {
        m_pEchoSource = camera;
    } else if (m_pEchoSource == camera) {
        m_pEchoSource = nullptr;
    }
}

void GkPanel::onCameraEvent(eEvent event, int value)
{
    // sender() is set only while a signal is being delivered, so a direct call to this slot drops
    // the report.
    if (m_pEchoSource && sender() == m_pEchoSource) {
        takeEvent(event, value);
    }
}

void GkPanel::takeEvent(eEvent event, int value)
{
    if (event == EV_REPAINT_PANEL) {
        if (value == repaintName()) {
            repaint();
        }
        return;
    }
    const GkCtlRow *echoed = gkCtlEchoedBy(event);
    if (!echoed) {
        return;
    }
    for (const SliderCtl &row : sliderCtls()) {
        if (row.ctl == echoed->ctl) {
            // Moving the slider emits valueChanged, as a user's move would. An echo equal to the
            // current position stops in setSliderValue, which keeps the exchange from going round
            // again.
            row.set(*this, value, 0, 0);
        }
    }
}

void GkPanel::showParams(const CameraParam &p)
{
    for (const SliderCtl &row : sliderCtls()) {
        const stParam &param = ctlParam(p, row.ctl);
        if (row.enable) {
            row.enable(*this, param.supported);
        }
        // Runs for unsupported controls too, so a disabled slider still shows the value and range
        // it was given.
        row.set(*this, param.value, param.min, param.max);
    }
}

const std::vector<GkPanel::SliderCtl> &GkPanel::sliderCtls() const
{
    // Static because a reference is returned; a local vector would be gone by then.
    static const std::vector<SliderCtl> none;
    return none;
}

int GkPanel::saturateInt(long long value)
{
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

void GkPanel::setSliderValue(
    QAbstractSlider *slider, long long value, long long min, long long max, int minMove)
{
    if (!slider) {
        return;
    }
    if (min != 0 || max != 0) {
        // The range must come before the value, since a slider limits values to its current range:
        // moving from 0..100 to 0..1000 with value 500 would otherwise stop at 100. Setting the
        // range can itself move the slider, so the distance is measured afterwards.
        slider->setRange(saturateInt(qMin(min, max)), saturateInt(qMax(min, max)));
    }
    const int target = saturateInt(value);
    // Computed in 64 bits because the difference of two ints can overflow, as with INT_MAX and -1.
    const long long distance = static_cast<long long>(target) - slider->value();
    // True when the distance either way is below minMove: with 2, a slider at 100 ignores 101 but
    // moves to 102.
    if (distance < minMove && -distance < minMove) {
        return;
    }
    slider->setValue(target);
}

QString GkPanel::expTimeText(long long us)
{
    unsigned int h = 0;
    unsigned int m = 0;
    unsigned int s = 0;
    unsigned int ms = 0;
    unsigned int usRest = 0;
    formatTime(us < 0 ? 0ULL : static_cast<unsigned long long>(us), h, m, s, ms, usRest);
    // From a minute on, the microseconds are dropped: 3723004000 us reads 01h02m03s4.00ms.
    if (h > 0) {
        return QString::asprintf("%.2uh%.2um%.2us%.2fms", h, m, s, static_cast<double>(ms));
    }
    if (m > 0) {
        return QString::asprintf("%.2um%.2us%.2fms", m, s, static_cast<double>(ms));
    }
    // Here h and m are 0, so the seconds fold into milliseconds: 1234567 us gives 1000 + 234 +
    // 0.567 and reads 1234.57ms.
    return QString::asprintf("%.2fms", s * 1000.0 + ms + usRest / 1000.0);
}

const char *GkPanel::valueButtonStyle()
{
    // The transparent border keeps the size from changing on hover; a background without a border
    // would make the style sheet draw the button's native frame behind a black fill.
    return "QPushButton{text-align:right;background:transparent;border:1px solid transparent;"
           "padding:2px 4px;}QPushButton:hover{border:1px solid lightgray;}";
}

void GkPanel::ExposureSliders::setTarget(long long value, long long min, long long max) const
{
    // A null slider is fine here: setSliderValue returns at once.
    setSliderValue(target, value, min, max);
}

void GkPanel::ExposureSliders::setTime(long long value, long long min, long long max) const
{
    setSliderValue(time, value, min, max, 2);
}

void GkPanel::ExposureSliders::setGain(long long value, long long min, long long max) const
{
    setSliderValue(gain, value, min, max);
}

int GkPanel::ExposureSliders::timePosition() const
{
    // A missing slider reads as 0, which a caller cannot tell from a slider standing at 0.
    return time ? time->value() : 0;
}

int GkPanel::ExposureSliders::gainPosition() const
{
    return gain ? gain->value() : 0;
}
