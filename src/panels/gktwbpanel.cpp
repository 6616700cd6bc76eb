#include "gktwbpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "maploader.h"

GkTWBPanel::GkTWBPanel(QWidget *parent)
    : GkWBPanel(nullptr)
    , m_pParent(parent)
{
    initPanel();
}

void GkTWBPanel::initNavBar()
{
    initWBNavBar(m_pParent);
}

void GkTWBPanel::initGroupBox()
{
    m_pTempCaption = new QLabel(gkText("IDD_CAMERAWB.tem"));
    m_pTempValue = new QLabel(QStringLiteral("6503"));
    m_pTempSlider = createSlider(2000, 15000, 6503);
    m_pTintCaption = new QLabel(gkText("IDD_CAMERAWB.tint"));
    m_pTintValue = new QLabel(QStringLiteral("1000"));
    m_pTintSlider = createSlider(200, 2500, 1000);
    m_pPushButton = new QPushButton(gkText("ids_whitebalance"));
    m_pDefaultButton = new QPushButton(gkText("ids_defaults"));
    m_pHint = new QLabel(gkText("IDD_CAMERAWB.com"));
    m_pHint->setWordWrap(true);

    connect(m_pTempSlider, &QSlider::valueChanged, this, &GkTWBPanel::onValueChangedWBTemp);
    connect(m_pTintSlider, &QSlider::valueChanged, this, &GkTWBPanel::onValueChangedWBTint);
    connect(m_pPushButton, &QPushButton::clicked, this, &GkWBPanel::clickedWB);
    connect(m_pDefaultButton, &QPushButton::clicked, this, &GkWBPanel::clickedWBDft);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_pTempCaption, 1, 0, Qt::AlignLeft);
    grid->addWidget(m_pTempValue, 1, 7, Qt::AlignRight);
    grid->addWidget(m_pTempSlider, 2, 0, 1, 8);
    grid->addWidget(m_pTintCaption, 3, 0, Qt::AlignLeft);
    grid->addWidget(m_pTintValue, 3, 7, Qt::AlignRight);
    grid->addWidget(m_pTintSlider, 4, 0, 1, 8);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pPushButton);
    buttons->addWidget(m_pDefaultButton);

    auto *layout = new QVBoxLayout;
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(m_pHint);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

void GkTWBPanel::enableTemp(bool enable)
{
    m_pTempSlider->setEnabled(enable);
}

void GkTWBPanel::enableTint(bool enable)
{
    m_pTintSlider->setEnabled(enable);
}

void GkTWBPanel::enableBtns(bool enable)
{
    m_pPushButton->setEnabled(enable);
    m_pDefaultButton->setEnabled(enable);
}

void GkTWBPanel::setTempValue(long long value, long long min, long long max)
{
    setSliderValue(m_pTempSlider, value, min, max);
}

void GkTWBPanel::setTintValue(long long value, long long min, long long max)
{
    setSliderValue(m_pTintSlider, value, min, max);
}

int GkTWBPanel::getTempSliderPos() const
{
    return m_pTempSlider->sliderPosition();
}

int GkTWBPanel::getTintSliderPos() const
{
    return m_pTintSlider->sliderPosition();
}

void GkTWBPanel::setTempLabel(int value)
{
    m_pTempValue->setText(QString::number(value));
}

void GkTWBPanel::SetTintLabel(int value)
{
    m_pTintValue->setText(QString::number(value));
}

void GkTWBPanel::onValueChangedWBTemp(int value)
{
    emit valueWBTempChanged(value);
    setTempLabel(value);
}

void GkTWBPanel::onValueChangedWBTint(int value)
{
    emit valueWBTintChanged(value);
    SetTintLabel(value);
}
