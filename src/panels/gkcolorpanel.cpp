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

GkColorPanel::Row GkColorPanel::createRow(const char *captionKey, int min, int max, int value)
{
    Row row;
    row.caption = new QLabel(gkText(captionKey));
    row.value = new QLabel(QString::number(value));
    row.slider = new QSlider(Qt::Horizontal);
    row.slider->setMaximumHeight(16);
    row.slider->setTracking(true);
    row.slider->setRange(min, max);
    row.slider->setValue(value);
    connect(row.slider, &QSlider::sliderPressed, this, &GkColorPanel::sliderPressed);
    connect(row.slider, &QSlider::sliderReleased, this, &GkColorPanel::sliderReleased);
    return row;
}

void GkColorPanel::initGroupBox()
{
    m_hue = createRow("ids_hue", -180, 180, 0);
    m_sat = createRow("ids_sat", 0, 255, 128);
    m_bri = createRow("ids_bri", -64, 64, 0);
    m_con = createRow("ids_con", -100, 100, 0);
    m_gamma = createRow("ids_gamma", 20, 180, 100);
    m_pDefaultButton = new QPushButton(gkText("ids_defaults"));

    connect(m_hue.slider, &QSlider::valueChanged, this, &GkColorPanel::onValueChangedHue);
    connect(m_sat.slider, &QSlider::valueChanged, this, &GkColorPanel::onValueChangedSat);
    connect(m_bri.slider, &QSlider::valueChanged, this, &GkColorPanel::onValueChangedBri);
    connect(m_con.slider, &QSlider::valueChanged, this, &GkColorPanel::onValueChangedContrast);
    connect(m_gamma.slider, &QSlider::valueChanged, this, &GkColorPanel::onValueChangedGamma);
    connect(m_pDefaultButton, &QPushButton::clicked, this, &GkColorPanel::clickedColorDft);

    auto *grid = new QGridLayout;
    int gridRow = 1;
    for (const Row *row : { &m_hue, &m_sat, &m_bri, &m_con, &m_gamma }) {
        // The UVC models have no hue and brightness of their own: their rows stay out of sight.
        if (m_bUvcVariant && (row == &m_hue || row == &m_bri)) {
            for (QWidget *widget :
                 std::initializer_list<QWidget *> { row->caption, row->value, row->slider }) {
                widget->setParent(this);
                widget->hide();
            }
            continue;
        }
        grid->addWidget(row->caption, gridRow, 0, Qt::AlignLeft);
        grid->addWidget(row->value, gridRow++, 7, Qt::AlignRight);
        grid->addWidget(row->slider, gridRow++, 0, 1, 8);
    }

    auto *layout = new QVBoxLayout;
    layout->addLayout(grid);
    layout->addWidget(m_pDefaultButton);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

void GkColorPanel::enableHue(bool enable)
{
    m_hue.slider->setEnabled(enable);
}

void GkColorPanel::enableSat(bool enable)
{
    m_sat.slider->setEnabled(enable);
}

void GkColorPanel::enableBri(bool enable)
{
    m_bri.slider->setEnabled(enable);
}

void GkColorPanel::enableCont(bool enable)
{
    m_con.slider->setEnabled(enable);
}

void GkColorPanel::enableGamma(bool enable)
{
    m_gamma.slider->setEnabled(enable);
}

void GkColorPanel::enableDefBtn(bool enable)
{
    m_pDefaultButton->setEnabled(enable);
}

void GkColorPanel::setHueValue(long long value, long long min, long long max)
{
    setSliderValue(m_hue.slider, value, min, max);
}

void GkColorPanel::setSatValue(long long value, long long min, long long max)
{
    setSliderValue(m_sat.slider, value, min, max);
}

void GkColorPanel::setBriValue(long long value, long long min, long long max)
{
    setSliderValue(m_bri.slider, value, min, max);
}

void GkColorPanel::setContValue(long long value, long long min, long long max)
{
    setSliderValue(m_con.slider, value, min, max);
}

void GkColorPanel::setGammaValue(long long value, long long min, long long max)
{
    setSliderValue(m_gamma.slider, value, min, max);
}

int GkColorPanel::getHueSliderPos() const
{
    return m_hue.slider->sliderPosition();
}

int GkColorPanel::getSatSliderPos() const
{
    return m_sat.slider->sliderPosition();
}

int GkColorPanel::getBriSliderPos() const
{
    return m_bri.slider->sliderPosition();
}

int GkColorPanel::getContSliderPos() const
{
    return m_con.slider->sliderPosition();
}

int GkColorPanel::getGammaSliderPos() const
{
    return m_gamma.slider->sliderPosition();
}

void GkColorPanel::SetHueLabel(int value)
{
    m_hue.value->setText(QString::number(value));
}

void GkColorPanel::SetSatLabel(int value)
{
    m_sat.value->setText(QString::number(value));
}

void GkColorPanel::SetBriLabel(int value)
{
    m_bri.value->setText(QString::number(value));
}

void GkColorPanel::SetContLabel(int value)
{
    m_con.value->setText(QString::number(value));
}

void GkColorPanel::SetGammaLabel(int value)
{
    m_gamma.value->setText(QString::number(value));
}

void GkColorPanel::onValueChangedHue(int value)
{
    emit valueHueChanged(value);
    SetHueLabel(value);
}

void GkColorPanel::onValueChangedSat(int value)
{
    emit valueSatChanged(value);
    SetSatLabel(value);
}

void GkColorPanel::onValueChangedBri(int value)
{
    emit valueBriChanged(value);
    SetBriLabel(value);
}

void GkColorPanel::onValueChangedContrast(int value)
{
    emit valueConChanged(value);
    SetContLabel(value);
}

void GkColorPanel::onValueChangedGamma(int value)
{
    emit valueGamChanged(value);
    SetGammaLabel(value);
}

void GkColorPanel::bindCamera(GkCamera *cam, bool on)
{
    link(on, this, &GkColorPanel::clickedColorDft, cam, &GkCamera::onColorDftClicked);
    link(on, this, &GkColorPanel::valueHueChanged, cam, &GkCamera::onHueValueChanged);
    link(on, this, &GkColorPanel::valueSatChanged, cam, &GkCamera::onSatValueChanged);
    link(on, this, &GkColorPanel::valueBriChanged, cam, &GkCamera::onBriValueChanged);
    link(on, this, &GkColorPanel::valueConChanged, cam, &GkCamera::onContrastValueChanged);
    link(on, this, &GkColorPanel::valueGamChanged, cam, &GkCamera::onGammaValueChanged);
}
