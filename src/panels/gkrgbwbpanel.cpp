#include "gkrgbwbpanel.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "maploader.h"

GkRGBWBPanel::GkRGBWBPanel(QWidget *parent, bool uvcVariant)
    : GkWBPanel(nullptr)
    , m_bUvcVariant(uvcVariant)
    , m_pParent(parent)
{
    initPanel();
}

void GkRGBWBPanel::initNavBar()
{
    initWBNavBar(m_pParent);
}

void GkRGBWBPanel::initGroupBox()
{
    m_pPushButton = new QPushButton(gkText("ids_whitebalance"));
    m_pDefaultButton = new QPushButton(gkText("ids_defaults"));
    m_pRCaption = new QLabel(gkText("ids_red"));
    m_pRValue = new QLabel(QStringLiteral("-101"));
    m_pRSlider = createSlider(-127, 127, -101);
    m_pGCaption = new QLabel(gkText("ids_green"));
    m_pGValue = new QLabel(QStringLiteral("-112"));
    m_pGSlider = createSlider(-127, 127, -112);
    m_pBCaption = new QLabel(gkText("ids_blue"));
    m_pBValue = new QLabel(QStringLiteral("-95"));
    m_pBSlider = createSlider(-127, 127, -95);
    m_pGlobalRadio = new QRadioButton(gkText("IDD_CAMERAWB.gl"));
    m_pManualRadio = new QRadioButton(gkText("IDD_CAMERAWB.m"));
    m_pRoiRadio = new QRadioButton(gkText("IDD_CAMERAWB.roi"));
    m_pModeGroup = new QButtonGroup(this);
    m_pModeGroup->setExclusive(true);
    m_pModeGroup->addButton(m_pGlobalRadio, 0);
    m_pModeGroup->addButton(m_pManualRadio, 1);
    m_pModeGroup->addButton(m_pRoiRadio, 2);
    m_pGlobalRadio->setChecked(true);

    connect(m_pPushButton, &QPushButton::clicked, this, &GkWBPanel::clickedWB);
    connect(m_pDefaultButton, &QPushButton::clicked, this, &GkWBPanel::clickedWBDft);
    connect(m_pRSlider, &QSlider::valueChanged, this, &GkRGBWBPanel::onValueChangedWBR);
    connect(m_pGSlider, &QSlider::valueChanged, this, &GkRGBWBPanel::onValueChangedWBG);
    connect(m_pBSlider, &QSlider::valueChanged, this, &GkRGBWBPanel::onValueChangedWBB);
    for (QRadioButton *radio : { m_pGlobalRadio, m_pManualRadio, m_pRoiRadio }) {
        connect(radio, &QRadioButton::clicked, this, &GkRGBWBPanel::onRadioClickedWB);
    }

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    int row = 1;
    if (m_bUvcVariant) {
        grid->addWidget(m_pGlobalRadio, row++, 0, Qt::AlignLeft);
        grid->addWidget(m_pManualRadio, row++, 0, Qt::AlignLeft);
        keepUnplaced(m_pGCaption);
        keepUnplaced(m_pGValue);
        keepUnplaced(m_pGSlider);
    } else {
        keepUnplaced(m_pGlobalRadio);
        keepUnplaced(m_pManualRadio);
    }
    keepUnplaced(m_pRoiRadio);
    grid->addWidget(m_pRCaption, row, 0, Qt::AlignLeft);
    grid->addWidget(m_pRValue, row++, 7, Qt::AlignRight);
    grid->addWidget(m_pRSlider, row++, 0, 1, 8);
    if (!m_bUvcVariant) {
        grid->addWidget(m_pGCaption, row, 0, Qt::AlignLeft);
        grid->addWidget(m_pGValue, row++, 7, Qt::AlignRight);
        grid->addWidget(m_pGSlider, row++, 0, 1, 8);
    }
    grid->addWidget(m_pBCaption, row, 0, Qt::AlignLeft);
    grid->addWidget(m_pBValue, row++, 7, Qt::AlignRight);
    grid->addWidget(m_pBSlider, row, 0, 1, 8);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pPushButton);
    buttons->addWidget(m_pDefaultButton);

    auto *layout = new QVBoxLayout;
    layout->addLayout(grid);
    layout->addLayout(buttons);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

void GkRGBWBPanel::keepUnplaced(QWidget *widget)
{
    widget->setParent(this);
    widget->hide();
}

void GkRGBWBPanel::enableGain(QSlider *slider, bool enable)
{
    // The UVC models take gains only in manual mode.
    slider->setEnabled(enable && (!m_bUvcVariant || m_pManualRadio->isChecked()));
}

void GkRGBWBPanel::enableBtns(bool enable)
{
    m_pDefaultButton->setEnabled(enable);
    enableBtnPush(enable);
}

void GkRGBWBPanel::enableBtnPush(bool enable)
{
    // The UVC models balance once only over a region.
    m_pPushButton->setEnabled(enable && (!m_bUvcVariant || m_pRoiRadio->isChecked()));
}

void GkRGBWBPanel::enableBtnDft(bool enable)
{
    m_pDefaultButton->setEnabled(enable);
}

void GkRGBWBPanel::enableWBR(bool enable)
{
    enableGain(m_pRSlider, enable);
}

void GkRGBWBPanel::enableWBG(bool enable)
{
    enableGain(m_pGSlider, enable);
}

void GkRGBWBPanel::enableWBB(bool enable)
{
    enableGain(m_pBSlider, enable);
}

void GkRGBWBPanel::enableWBMode(bool enable)
{
    m_pGlobalRadio->setEnabled(enable);
    m_pManualRadio->setEnabled(enable);
    m_pRoiRadio->setEnabled(enable);
}

void GkRGBWBPanel::setWBRValue(long long value, long long min, long long max)
{
    setSliderValue(m_pRSlider, value, min, max);
}

void GkRGBWBPanel::setWBGValue(long long value, long long min, long long max)
{
    setSliderValue(m_pGSlider, value, min, max);
}

void GkRGBWBPanel::setWBBValue(long long value, long long min, long long max)
{
    setSliderValue(m_pBSlider, value, min, max);
}

bool GkRGBWBPanel::isManual() const
{
    return m_pManualRadio->isChecked();
}

void GkRGBWBPanel::setWBMode(long long mode)
{
    switch (mode) {
    case 0:
        m_pManualRadio->setChecked(true);
        break;
    case 1:
        m_pGlobalRadio->setChecked(true);
        break;
    case 2:
        m_pRoiRadio->setChecked(true);
        break;
    default:
        break;
    }
}

int GkRGBWBPanel::getWBRSliderPos() const
{
    return m_pRSlider->sliderPosition();
}

int GkRGBWBPanel::getWBGSliderPos() const
{
    return m_pGSlider->sliderPosition();
}

int GkRGBWBPanel::getWBBSliderPos() const
{
    return m_pBSlider->sliderPosition();
}

void GkRGBWBPanel::setWBRLabel(int value)
{
    m_pRValue->setText(QString::number(value));
}

void GkRGBWBPanel::setWBGLabel(int value)
{
    m_pGValue->setText(QString::number(value));
}

void GkRGBWBPanel::setWBBLabel(int value)
{
    m_pBValue->setText(QString::number(value));
}

void GkRGBWBPanel::onValueChangedWBR(int value)
{
    emit valueWBRChanged(value);
    setWBRLabel(value);
}

void GkRGBWBPanel::onValueChangedWBG(int value)
{
    emit valueWBGChanged(value);
    setWBGLabel(value);
}

void GkRGBWBPanel::onValueChangedWBB(int value)
{
    emit valueWBBChanged(value);
    setWBBLabel(value);
}

void GkRGBWBPanel::onRadioClickedWB()
{
    // Button ids follow the radios' order on screen; the mode codes are the cameras'.
    int mode = 1;
    switch (m_pModeGroup->checkedId()) {
    case 1:
        mode = 0;
        break;
    case 2:
        mode = 2;
        break;
    default:
        break;
    }
    emit wbMode(mode);
}
