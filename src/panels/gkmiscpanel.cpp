#include "gkmiscpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "gkcamera.h"
#include "gknavbar.h"
#include "maploader.h"

GkMiscPanel::GkMiscPanel(QWidget *parent)
    : GkPanel(nullptr)
    , m_pParent(parent)
{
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
    m_pSharpnessCaption = new QLabel(gkText("IDD_CAMERAMISC.sh"));
    m_pSharpnessValue = new QLabel(QStringLiteral("0"));
    m_pSharpnessSlider = new QSlider(Qt::Horizontal);
    m_pDenoiseCaption = new QLabel(gkText("ids_den"));
    m_pDenoiseValue = new QLabel(QStringLiteral("0"));
    m_pDenoiseSlider = new QSlider(Qt::Horizontal);
    m_pDefaultButton = new QPushButton(gkText("ids_defaults"));

    connect(
        m_pSharpnessSlider, &QSlider::valueChanged, this, &GkMiscPanel::onValueSharpnessChanged);
    connect(m_pDenoiseSlider, &QSlider::valueChanged, this, &GkMiscPanel::onValueDenoiseChanged);
    connect(m_pDefaultButton, &QPushButton::clicked, this, &GkMiscPanel::clickedMiscDefault);

    auto *grid = new QGridLayout;
    grid->addWidget(m_pSharpnessCaption, 1, 0, Qt::AlignLeft);
    grid->addWidget(m_pSharpnessValue, 1, 7, Qt::AlignRight);
    grid->addWidget(m_pSharpnessSlider, 2, 0, 1, 8);
    grid->addWidget(m_pDenoiseCaption, 3, 0, Qt::AlignLeft);
    grid->addWidget(m_pDenoiseValue, 3, 7, Qt::AlignRight);
    grid->addWidget(m_pDenoiseSlider, 4, 0, 1, 8);

    auto *layout = new QVBoxLayout;
    layout->addLayout(grid);
    layout->addWidget(m_pDefaultButton);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

void GkMiscPanel::setSharpnessValue(long long value, long long min, long long max)
{
    setSliderValue(m_pSharpnessSlider, value, min, max);
}

void GkMiscPanel::setDenoiseValue(long long value, long long min, long long max)
{
    setSliderValue(m_pDenoiseSlider, value, min, max);
}

void GkMiscPanel::setSharpnessLabel(int value)
{
    m_pSharpnessValue->setText(QString::number(value));
}

void GkMiscPanel::setDenoiseLabel(int value)
{
    m_pDenoiseValue->setText(QString::number(value));
}

void GkMiscPanel::enableSharpness(bool enable)
{
    m_pSharpnessSlider->setEnabled(enable);
}

void GkMiscPanel::enableDenoise(bool enable)
{
    m_pDenoiseSlider->setEnabled(enable);
}

int GkMiscPanel::getSharpnessSliderPos() const
{
    return m_pSharpnessSlider->sliderPosition();
}

int GkMiscPanel::getDenoiseSliderPos() const
{
    return m_pDenoiseSlider->sliderPosition();
}

void GkMiscPanel::onValueSharpnessChanged(int value)
{
    emit valueSharpnessChanged(value);
    setSharpnessLabel(value);
}

void GkMiscPanel::onValueDenoiseChanged(int value)
{
    emit valueDenoiseChanged(value);
    setDenoiseLabel(value);
}

void GkMiscPanel::bindCamera(GkCamera *cam, bool on)
{
    link(on, this, &GkMiscPanel::valueSharpnessChanged, cam, &GkCamera::onSharpnessValueChanged);
    link(on, this, &GkMiscPanel::valueDenoiseChanged, cam, &GkCamera::onDenoiseValueChanged);
    link(on, this, &GkMiscPanel::clickedMiscDefault, cam, &GkCamera::onMiscDftClicked);
}
