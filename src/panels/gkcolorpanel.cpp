/*
 * Offers five sliders for the picture's colour and a button that asks for the defaults. createRow
 * builds each slider with its caption and number, and the rows' value signals are passed on as the
 * panel's own, which bindCamera ties to the camera. Values from the camera come back through the
 * set functions, which sliderCtls lists with their enable functions by control. These functions
 * use the rows without a null check, so initPanel has to run before them.
 */
#include "gkcolorpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <initializer_list>

#include "gkcamera.h"
#include "gknavbar.h"
#include "gksliderrow.h"
#include "maploader.h"

GkColorPanel::GkColorPanel(QWidget *parent, bool uvcVariant)
    : GkPanel(nullptr)
    , m_bUvcVariant(uvcVariant)
    , m_pParent(parent)
{
    initPanel();
}

void GkColorPanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/color.png");
    m_strTitle = gkText("ids_coloradjust");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

// Builds one slider and its row. All five sliders share the panel's sliderPressed and
// sliderReleased signals, which carry no hint of which slider was touched.
GkSliderRow *GkColorPanel::createRow(const char *captionKey, int min, int max, int value)
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setMaximumHeight(16);
    slider->setTracking(true);
    // The range has to come before the value: a new QSlider runs from 0 to 99, so saturation's
    // start value of 128 would be cut to 99.
    slider->setRange(min, max);
    slider->setValue(value);
    connect(slider, &QSlider::sliderPressed, this, &GkColorPanel::sliderPressed);
    connect(slider, &QSlider::sliderReleased, this, &GkColorPanel::sliderReleased);
    return new GkSliderRow(gkText(captionKey), QString::number(value), slider, this);
}

void GkColorPanel::initGroupBox()
{
    // These ranges and values hold until a set function brings a range other than 0, 0.
    m_hue = createRow("ids_hue", -180, 180, 0);
    m_sat = createRow("ids_sat", 0, 255, 128);
    m_bri = createRow("ids_bri", -64, 64, 0);
    m_con = createRow("ids_con", -100, 100, 0);
    m_gamma = createRow("ids_gamma", 20, 180, 100);
    m_pDefaultButton = new QPushButton(gkText("ids_defaults"));

    // Connected after createRow has set the start values, so those are not announced as changes.
    connect(m_hue, &GkSliderRow::valueChanged, this, &GkColorPanel::valueHueChanged);
    connect(m_sat, &GkSliderRow::valueChanged, this, &GkColorPanel::valueSatChanged);
    connect(m_bri, &GkSliderRow::valueChanged, this, &GkColorPanel::valueBriChanged);
    connect(m_con, &GkSliderRow::valueChanged, this, &GkColorPanel::valueConChanged);
    connect(m_gamma, &GkSliderRow::valueChanged, this, &GkColorPanel::valueGamChanged);
    // The click is only passed on; no slider moves here. New positions have to arrive through the
    // set functions.
    connect(m_pDefaultButton, &QPushButton::clicked, this, &GkColorPanel::clickedColorDft);

    auto *grid = new QGridLayout;
    int gridRow = 1;
    for (GkSliderRow *row : { m_hue, m_sat, m_bri, m_con, m_gamma }) {
        // The UVC models have no hue and brightness of their own: their rows stay out of sight.
        if (m_bUvcVariant && (row == m_hue || row == m_bri)) {
            // The row is kept because the set, enable and label functions, and the table in
            // sliderCtls, use hue and brightness in both variants.
            row->keepUnplaced(this);
            continue;
        }
        // The result is the grid row where the next slider row starts. A skipped row leaves it
        // unchanged, so in the UVC variant saturation takes row 1 and no gap appears.
        gridRow = row->addTo(grid, gridRow);
    }

    auto *layout = new QVBoxLayout;
    layout->addLayout(grid);
    layout->addWidget(m_pDefaultButton);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

void GkColorPanel::enableHue(bool enable)
{
    m_hue->slider->setEnabled(enable);
}

void GkColorPanel::enableSat(bool enable)
{
    m_sat->slider->setEnabled(enable);
}

void GkColorPanel::enableBri(bool enable)
{
    m_bri->slider->setEnabled(enable);
}

void GkColorPanel::enableCont(bool enable)
{
    m_con->slider->setEnabled(enable);
}

void GkColorPanel::enableGamma(bool enable)
{
    m_gamma->slider->setEnabled(enable);
}

// The button has no entry in sliderCtls, so it has to be switched separately from the sliders.
void GkColorPanel::enableDefBtn(bool enable)
{
    m_pDefaultButton->setEnabled(enable);
}

// A move made here is reported through valueHueChanged, so while a camera is bound it also reaches
// onHueValueChanged. The other four set functions work alike.
void GkColorPanel::setHueValue(long long value, long long min, long long max)
{
    setSliderValue(m_hue->slider, value, min, max);
}

void GkColorPanel::setSatValue(long long value, long long min, long long max)
{
    setSliderValue(m_sat->slider, value, min, max);
}

void GkColorPanel::setBriValue(long long value, long long min, long long max)
{
    setSliderValue(m_bri->slider, value, min, max);
}

void GkColorPanel::setContValue(long long value, long long min, long long max)
{
    setSliderValue(m_con->slider, value, min, max);
}

void GkColorPanel::setGammaValue(long long value, long long min, long long max)
{
    setSliderValue(m_gamma->slider, value, min, max);
}

// The position of the handle, which equals the slider's value even during a drag because createRow
// turns tracking on.
int GkColorPanel::getHueSliderPos() const
{
    return m_hue->slider->sliderPosition();
}

int GkColorPanel::getSatSliderPos() const
{
    return m_sat->slider->sliderPosition();
}

int GkColorPanel::getBriSliderPos() const
{
    return m_bri->slider->sliderPosition();
}

int GkColorPanel::getContSliderPos() const
{
    return m_con->slider->sliderPosition();
}

int GkColorPanel::getGammaSliderPos() const
{
    return m_gamma->slider->sliderPosition();
}

void GkColorPanel::SetHueLabel(int value)
{
    m_hue->setLabel(value);
}

void GkColorPanel::SetSatLabel(int value)
{
    m_sat->setLabel(value);
}

void GkColorPanel::SetBriLabel(int value)
{
    m_bri->setLabel(value);
}

void GkColorPanel::SetContLabel(int value)
{
    m_con->setLabel(value);
}

void GkColorPanel::SetGammaLabel(int value)
{
    m_gamma->setLabel(value);
}

// The press and release signals are not tied to the camera here, only the defaults click and the
// five values.
void GkColorPanel::bindCamera(GkCamera *cam, bool on)
{
    link(on, this, &GkColorPanel::clickedColorDft, cam, &GkCamera::onColorDftClicked);
    link(on, this, &GkColorPanel::valueHueChanged, cam, &GkCamera::onHueValueChanged);
    link(on, this, &GkColorPanel::valueSatChanged, cam, &GkCamera::onSatValueChanged);
    link(on, this, &GkColorPanel::valueBriChanged, cam, &GkCamera::onBriValueChanged);
    link(on, this, &GkColorPanel::valueConChanged, cam, &GkCamera::onContrastValueChanged);
    link(on, this, &GkColorPanel::valueGamChanged, cam, &GkCamera::onGammaValueChanged);
}

const std::vector<GkPanel::SliderCtl> &GkColorPanel::sliderCtls() const
{
    using P = GkColorPanel;
    // Built at the first call and shared by all panels of this class, since the entries name
    // member functions and no particular panel. Each entry must pair a control with its own two
    // functions, or one control's value would land on another's slider.
    static const std::vector<SliderCtl> rows = {
        sliderCtl<P, &P::setHueValue, &P::enableHue>(GkCtl::Hue),
        sliderCtl<P, &P::setSatValue, &P::enableSat>(GkCtl::Saturation),
        sliderCtl<P, &P::setBriValue, &P::enableBri>(GkCtl::Brightness),
        sliderCtl<P, &P::setContValue, &P::enableCont>(GkCtl::Contrast),
        sliderCtl<P, &P::setGammaValue, &P::enableGamma>(GkCtl::Gamma),
    };
    return rows;
}
