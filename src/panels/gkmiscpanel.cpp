/*
 * Shows the sharpness and noise-reduction sliders and ties them to the camera in both directions.
 * A user's change leaves through the panel's signals, which bindCamera links to the camera's
 * slots. Values from the camera come back through the sliderCtls table, which the base class walks
 * to call the setters here.
 */
#include "gkmiscpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "gkcamera.h"
#include "gknavbar.h"
#include "gksliderrow.h"
#include "maploader.h"

GkMiscPanel::GkMiscPanel(QWidget *parent)
    : GkPanel(nullptr)
    , m_pParent(parent)
{
    // Must run in this constructor, not in the base's: initPanel calls virtual methods that are
    // pure in GkPanel and reach this class only once its own constructor body runs.
    initPanel();
}

void GkMiscPanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/misc.png");
    m_strTitle = gkText("ids_misc");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

void GkMiscPanel::initGroupBox()
{
    m_pSharpness = new GkSliderRow(
        gkText("IDD_CAMERAMISC.sh"), QStringLiteral("0"), new QSlider(Qt::Horizontal), this);
    m_pDenoise = new GkSliderRow(
        gkText("ids_den"), QStringLiteral("0"), new QSlider(Qt::Horizontal), this);
    m_pDefaultButton = new QPushButton(gkText("ids_defaults"));

    // These connections only forward: users of the panel connect to its signals and need not know
    // the rows.
    connect(m_pSharpness, &GkSliderRow::valueChanged, this, &GkMiscPanel::valueSharpnessChanged);
    connect(m_pDenoise, &GkSliderRow::valueChanged, this, &GkMiscPanel::valueDenoiseChanged);
    connect(m_pDefaultButton, &QPushButton::clicked, this, &GkMiscPanel::clickedMiscDefault);

    auto *grid = new QGridLayout;
    // The inner call runs first: sharpness starts at grid row 1, and the row number it returns is
    // where denoise starts.
    m_pDenoise->addTo(grid, m_pSharpness->addTo(grid, 1));

    auto *layout = new QVBoxLayout;
    layout->addLayout(grid);
    layout->addWidget(m_pDefaultButton);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

void GkMiscPanel::setSharpnessValue(long long value, long long min, long long max)
{
    setSliderValue(m_pSharpness->slider, value, min, max);
}

void GkMiscPanel::setDenoiseValue(long long value, long long min, long long max)
{
    setSliderValue(m_pDenoise->slider, value, min, max);
}

void GkMiscPanel::setSharpnessLabel(int value)
{
    m_pSharpness->setLabel(value);
}

void GkMiscPanel::setDenoiseLabel(int value)
{
    m_pDenoise->setLabel(value);
}

void GkMiscPanel::enableSharpness(bool enable)
{
    m_pSharpness->slider->setEnabled(enable);
}

void GkMiscPanel::enableDenoise(bool enable)
{
    m_pDenoise->slider->setEnabled(enable);
}

int GkMiscPanel::getSharpnessSliderPos() const
{
    // sliderPosition follows the handle during a drag even when tracking is off, while value()
    // would lag behind.
    return m_pSharpness->slider->sliderPosition();
}

int GkMiscPanel::getDenoiseSliderPos() const
{
    return m_pDenoise->slider->sliderPosition();
}

void GkMiscPanel::bindCamera(GkCamera *cam, bool on)
{
    link(on, this, &GkMiscPanel::valueSharpnessChanged, cam, &GkCamera::onSharpnessValueChanged);
    link(on, this, &GkMiscPanel::valueDenoiseChanged, cam, &GkCamera::onDenoiseValueChanged);
    link(on, this, &GkMiscPanel::clickedMiscDefault, cam, &GkCamera::onMiscDftClicked);
}

const std::vector<GkPanel::SliderCtl> &GkMiscPanel::sliderCtls() const
{
    using P = GkMiscPanel;
    // The table holds no panel pointer, so one static copy serves all instances. Neither row names
    // an enabler, so showParams leaves the enabled state to enableSharpness and enableDenoise.
    static const std::vector<SliderCtl> rows = {
        sliderCtl<P, &P::setSharpnessValue>(GkCtl::Sharpness),
        sliderCtl<P, &P::setDenoiseValue>(GkCtl::Denoise),
    };
    return rows;
}
