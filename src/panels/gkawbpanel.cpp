/*
 * Builds the automatic switch, the temperature slider and the defaults button, and turns their use
 * into signals. Settings come in through the set and enable methods, which write straight to the
 * widgets, so initGroupBox must have run before any of them is called.
 */
#include "gkawbpanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "maploader.h"

// initPanel is called here because a base constructor cannot reach this class's overrides;
// m_pParent is already set for initNavBar.
GkAWBPanel::GkAWBPanel(QWidget *parent)
    : GkWBPanel(nullptr)
    , m_pParent(parent)
{
    initPanel();
}

void GkAWBPanel::initNavBar()
{
    initWBNavBar(m_pParent);
}

void GkAWBPanel::initGroupBox()
{
    m_pAutoCheck = new QCheckBox(gkText("ids_auto"));
    // Usable only once the coordinator knows that the camera has it.
    m_pAutoCheck->setEnabled(false);
    m_pTempCaption = new QLabel(gkText("IDD_CAMERAWB.tem"));
    m_pTempValue = new QLabel(QStringLiteral("6503"));
    // The label above starts with the same number by hand, since the slider is connected only
    // further down.
    m_pTempSlider = createSlider(2000, 15000, 6503);
    m_pDefaultButton = new QPushButton(gkText("ids_defaults"));

    connect(m_pAutoCheck, &QCheckBox::stateChanged, this, &GkWBPanel::stateAutoWBChanged);
    connect(m_pTempSlider, &QSlider::valueChanged, this, &GkAWBPanel::onValueChangedWBTemp);
    connect(m_pDefaultButton, &QPushButton::clicked, this, &GkWBPanel::clickedWBDft);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    // Eight columns put the caption at the left end and the value at the right end above the
    // full-width slider.
    grid->addWidget(m_pAutoCheck, 0, 0, 1, 8, Qt::AlignLeft);
    grid->addWidget(m_pTempCaption, 1, 0, Qt::AlignLeft);
    grid->addWidget(m_pTempValue, 1, 7, Qt::AlignRight);
    grid->addWidget(m_pTempSlider, 2, 0, 1, 8);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pDefaultButton);

    auto *layout = new QVBoxLayout;
    layout->addLayout(grid);
    layout->addLayout(buttons);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

void GkAWBPanel::enableTemp(bool enable)
{
    m_pTempSlider->setEnabled(enable);
}

void GkAWBPanel::enableAWB(bool enable)
{
    m_pAutoCheck->setEnabled(enable);
}

void GkAWBPanel::enableBtns(bool enable)
{
    m_pDefaultButton->setEnabled(enable);
}

void GkAWBPanel::setAutoWB(bool on)
{
    // Setting the state the box already has emits nothing.
    m_pAutoCheck->setChecked(on);
}

void GkAWBPanel::setTempValue(long long value, long long min, long long max)
{
    setSliderValue(m_pTempSlider, value, min, max);
}

bool GkAWBPanel::isAutoWB() const
{
    return m_pAutoCheck->isChecked();
}

int GkAWBPanel::getTempSliderPos() const
{
    // The position follows the handle during a drag, even when the slider's value is not updated
    // until release.
    return m_pTempSlider->sliderPosition();
}

void GkAWBPanel::setTempLabel(int value)
{
    m_pTempValue->setText(QString::number(value));
}

void GkAWBPanel::onValueChangedWBTemp(int value)
{
    // The label is written after the report, so it ends on this value even if a directly connected
    // receiver has set another text.
    emit valueWBTempChanged(value);
    setTempLabel(value);
}
