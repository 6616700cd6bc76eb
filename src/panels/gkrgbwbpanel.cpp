/*
 * Shows the colour gain sliders and white-balance buttons in two layouts chosen once by
 * m_bUvcVariant, and relays their signals as those of GkWBPanel, so that a holder of the base
 * pointer need not know the layout. Both layouts create the same controls and merely park the
 * unused ones, which lets the setters and getters work without null checks. The checked mode radio
 * is the shared state: in the UVC variant it decides which enable requests take effect, so the
 * mode has to be set before the enabling calls.
 */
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

#include "gksliderrow.h"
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
    // The label text repeats the last slider argument by hand; change the two together.
    m_pR = new GkSliderRow(
        gkText("ids_red"), QStringLiteral("-101"), createSlider(-127, 127, -101), this);
    m_pG = new GkSliderRow(
        gkText("ids_green"), QStringLiteral("-112"), createSlider(-127, 127, -112), this);
    m_pB = new GkSliderRow(
        gkText("ids_blue"), QStringLiteral("-95"), createSlider(-127, 127, -95), this);
    m_pGlobalRadio = new QRadioButton(gkText("IDD_CAMERAWB.gl"));
    m_pManualRadio = new QRadioButton(gkText("IDD_CAMERAWB.m"));
    m_pRoiRadio = new QRadioButton(gkText("IDD_CAMERAWB.roi"));
    // Parked radios get another parent than those in the group box, so Qt's exclusion by common
    // parent would not span them. The button group does, whatever the parents.
    m_pModeGroup = new QButtonGroup(this);
    m_pModeGroup->setExclusive(true);
    m_pModeGroup->addButton(m_pGlobalRadio, 0);
    m_pModeGroup->addButton(m_pManualRadio, 1);
    m_pModeGroup->addButton(m_pRoiRadio, 2);
    // Until setWBMode or a click says otherwise, the mode is global, so the UVC variant refuses
    // both the gains and the one-push button.
    m_pGlobalRadio->setChecked(true);

    connect(m_pPushButton, &QPushButton::clicked, this, &GkWBPanel::clickedWB);
    connect(m_pDefaultButton, &QPushButton::clicked, this, &GkWBPanel::clickedWBDft);
    connect(m_pR, &GkSliderRow::valueChanged, this, &GkWBPanel::valueWBRChanged);
    connect(m_pG, &GkSliderRow::valueChanged, this, &GkWBPanel::valueWBGChanged);
    connect(m_pB, &GkSliderRow::valueChanged, this, &GkWBPanel::valueWBBChanged);
    for (QRadioButton *radio : { m_pGlobalRadio, m_pManualRadio, m_pRoiRadio }) {
        // clicked, unlike toggled, is not emitted by setChecked, so a mode set by setWBMode is not
        // announced as the user's choice.
        connect(radio, &QRadioButton::clicked, this, &GkRGBWBPanel::onRadioClickedWB);
    }

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    // The UVC variant puts global in row 1 and manual in row 2, so red starts at row 3; in the
    // other variant red starts at row 1. Each addTo returns the row for the next slider.
    int row = 1;
    if (m_bUvcVariant) {
        grid->addWidget(m_pGlobalRadio, row++, 0, Qt::AlignLeft);
        grid->addWidget(m_pManualRadio, row++, 0, Qt::AlignLeft);
        m_pG->keepUnplaced(this);
    } else {
        keepUnplaced(m_pGlobalRadio);
        keepUnplaced(m_pManualRadio);
    }
    keepUnplaced(m_pRoiRadio);
    row = m_pR->addTo(grid, row);
    if (!m_bUvcVariant) {
        row = m_pG->addTo(grid, row);
    }
    m_pB->addTo(grid, row);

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
    // Without a parent the widget would have no owner. As a child outside any layout it would
    // appear over the panel when that is shown, unless hidden explicitly.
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
    enableGain(m_pR->slider, enable);
}

void GkRGBWBPanel::enableWBG(bool enable)
{
    enableGain(m_pG->slider, enable);
}

void GkRGBWBPanel::enableWBB(bool enable)
{
    enableGain(m_pB->slider, enable);
}

void GkRGBWBPanel::enableWBMode(bool enable)
{
    m_pGlobalRadio->setEnabled(enable);
    m_pManualRadio->setEnabled(enable);
    m_pRoiRadio->setEnabled(enable);
}

void GkRGBWBPanel::setWBRValue(long long value, long long min, long long max)
{
    setSliderValue(m_pR->slider, value, min, max);
}

void GkRGBWBPanel::setWBGValue(long long value, long long min, long long max)
{
    setSliderValue(m_pG->slider, value, min, max);
}

void GkRGBWBPanel::setWBBValue(long long value, long long min, long long max)
{
    setSliderValue(m_pB->slider, value, min, max);
}

bool GkRGBWBPanel::isManual() const
{
    return m_pManualRadio->isChecked();
}

void GkRGBWBPanel::setWBMode(long long mode)
{
    // The inverse of the mapping in onRadioClickedWB: code 0 checks the manual radio, which has
    // button id 1. The group unchecks the previous radio; an unknown code keeps it.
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
    // sliderPosition follows the handle during a drag even if the slider's tracking is off, when
    // value() would lag until release.
    return m_pR->slider->sliderPosition();
}

int GkRGBWBPanel::getWBGSliderPos() const
{
    return m_pG->slider->sliderPosition();
}

int GkRGBWBPanel::getWBBSliderPos() const
{
    return m_pB->slider->sliderPosition();
}

void GkRGBWBPanel::setWBRLabel(int value)
{
    m_pR->setLabel(value);
}

void GkRGBWBPanel::setWBGLabel(int value)
{
    m_pG->setLabel(value);
}

void GkRGBWBPanel::setWBBLabel(int value)
{
    m_pB->setLabel(value);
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

void GkRGBWBPanel::showParams(const CameraParam &p)
{
    // The register model's balance mode first: its colour gains follow only in manual mode.
    if (m_bUvcVariant) {
        setWBMode(p.AutoWhiteBalance.value);
    }
    GkWBPanel::showParams(p);
}
