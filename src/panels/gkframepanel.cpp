/*
 * Turns a slider's position into frame-speed levels for the camera and back. A change of the
 * slider runs through onValueChangedFrameSpeedLevel to valueFrameSpeedChanged, which bindCamera
 * ties to the camera; the camera's own value and range arrive through setFrameSpeedValue, which
 * sliderCtls lists for the FrameSpeed control.
 */
#include "gkframepanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>

#include "gkcamera.h"
#include "gknavbar.h"
#include "maploader.h"

GkFramePanel::GkFramePanel(QWidget *parent)
    : GkPanel(nullptr)
    , m_pParent(parent)
{
    initPanel();
}

void GkFramePanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/speed.png");
    m_strTitle = gkText("ids_framerate");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

void GkFramePanel::initGroupBox()
{
    auto *low = new QLabel(gkText("IDD_CAMERASPEED.low"));
    auto *high = new QLabel(gkText("IDD_CAMERASPEED.high"));
    m_pSpeedSlider = new QSlider(Qt::Horizontal);
    // Four levels, 0 to 3, until setFrameSpeedValue brings another range.
    m_pSpeedSlider->setRange(0, 3);
    m_pSpeedSlider->setTickInterval(1);
    m_pSpeedSlider->setTickPosition(QSlider::TicksAbove);
    // With tracking on, a drag announces levels while the handle moves, not only on release.
    m_pSpeedSlider->setTracking(true);
    connect(
        m_pSpeedSlider, &QSlider::valueChanged, this, &GkFramePanel::onValueChangedFrameSpeedLevel);
    auto *hint = new QLabel(gkText("IDD_CAMERASPEED.com"));
    hint->setWordWrap(true);

    auto *grid = new QGridLayout;
    grid->addWidget(low, 0, 0, Qt::AlignLeft);
    grid->addWidget(high, 0, 7, Qt::AlignRight);
    // The slider spans all eight columns, so the labels in the first and last stand above its
    // ends.
    grid->addWidget(m_pSpeedSlider, 1, 0, 1, 8);
    grid->addWidget(hint, 2, 0, 4, 8);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(grid);
}

void GkFramePanel::setFrameSpeedValue(long long value, long long min, long long max)
{
    setSliderValue(m_pSpeedSlider, value, min, max);
}

int GkFramePanel::getFrameSpeedSliderPos() const
{
    return m_pSpeedSlider->value();
}

void GkFramePanel::onValueChangedFrameSpeedLevel(int value)
{
    emit valueFrameSpeedChanged(value);
}

void GkFramePanel::bindCamera(GkCamera *cam, bool on)
{
    link(on, this, &GkFramePanel::valueFrameSpeedChanged, cam, &GkCamera::onFrameSpeedLevelChanged);
}

const std::vector<GkPanel::SliderCtl> &GkFramePanel::sliderCtls() const
{
    using P = GkFramePanel;
    // Built once and shared by the panels of this class: the row names the setter as a template
    // argument and is given no panel object.
    static const std::vector<SliderCtl> rows
        = { sliderCtl<P, &P::setFrameSpeedValue>(GkCtl::FrameSpeed) };
    return rows;
}
