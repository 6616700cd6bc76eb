#include "gktecpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gkcamera.h"
#include "gknavbar.h"
#include "maploader.h"

GkTecPanel::GkTecPanel(QWidget *parent)
    : GkPanel(nullptr)
    , m_pParent(parent)
{
    initPanel();
}

void GkTecPanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/cooling.png");
    m_strTitle = gkText("ids_cool");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

void GkTecPanel::initGroupBox()
{
    m_pOnRadio = new QRadioButton(gkText("IDD_CAMERACOOL.on"));
    m_pOffRadio = new QRadioButton(gkText("IDD_CAMERACOOL.off"));
    auto *tempCaption = new QLabel(gkText("ids_ttemp") + QLatin1Char('(') + gkText("ids_ucelsius")
                                   + QStringLiteral("):"));
    // The panel column is narrow: a long caption takes a second line rather than widening it.
    tempCaption->setWordWrap(true);
    m_pTempSpin = new QSpinBox;
    m_pTempSpin->setRange(-30, 30);
    m_pTempSpin->setValue(0);
    m_pApplyButton = new QPushButton(gkText("ids_apply"));
    auto *fanLow = new QLabel(gkText("IDD_CAMERACOOL.off"));
    auto *fanHigh = new QLabel(gkText("IDD_CAMERACOOL.h"));
    m_pFanSlider = new QSlider(Qt::Horizontal);
    m_pFanSlider->setTickInterval(1);
    m_pFanSlider->setTickPosition(QSlider::TicksAbove);

    // A switch toggles both radios, the one losing its check first: only the one gaining it
    // reports, so that the camera hears each switch once.
    for (QRadioButton *radio : { m_pOnRadio, m_pOffRadio }) {
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked) {
                onTecStatusChanged();
            }
        });
    }
    connect(m_pApplyButton, &QPushButton::clicked, this, &GkTecPanel::onTecTempChanged);
    connect(m_pFanSlider, &QSlider::valueChanged, this, &GkTecPanel::onFanSpeedLevelChanged);

    // The two titled boxes frame their rows already: narrow margins keep the row of caption, spin
    // box and button within the panel column.
    auto *tecGrid = new QGridLayout;
    tecGrid->setContentsMargins(6, 6, 6, 6);
    tecGrid->setHorizontalSpacing(4);
    tecGrid->addWidget(m_pOnRadio, 0, 0, Qt::AlignLeft);
    // Without an alignment of its own, so that the wrapped caption gets the height its lines need.
    tecGrid->addWidget(tempCaption, 1, 0, 1, 2);
    tecGrid->addWidget(m_pTempSpin, 1, 2, Qt::AlignRight);
    tecGrid->addWidget(m_pApplyButton, 1, 3, Qt::AlignRight);
    tecGrid->addWidget(m_pOffRadio, 2, 0, Qt::AlignLeft);
    auto *tecBox = new QGroupBox(gkText("ids_tec"));
    tecBox->setLayout(tecGrid);

    auto *fanGrid = new QGridLayout;
    fanGrid->setContentsMargins(6, 6, 6, 6);
    fanGrid->addWidget(fanLow, 0, 0, Qt::AlignLeft);
    fanGrid->addWidget(fanHigh, 0, 7, Qt::AlignRight);
    fanGrid->addWidget(m_pFanSlider, 1, 0, 1, 8);
    auto *fanBox = new QGroupBox(gkText("ids_fan"));
    fanBox->setLayout(fanGrid);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tecBox);
    layout->addWidget(fanBox);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

void GkTecPanel::setTemp(long long value, long long min, long long max)
{
    // Integer division truncates toward zero: -125 tenths show -12 degrees.
    if (min != 0 || max != 0) {
        m_pTempSpin->setRange(saturateInt(qMin(min, max) / 10), saturateInt(qMax(min, max) / 10));
    }
    m_pTempSpin->setValue(saturateInt(value / 10));
}

void GkTecPanel::setTecOn(bool on)
{
    if (on) {
        m_pOnRadio->setChecked(true);
    } else {
        m_pOffRadio->setChecked(true);
    }
}

void GkTecPanel::enableTecOn(bool enable)
{
    m_pOnRadio->setEnabled(enable);
    m_pOffRadio->setEnabled(enable);
    if (enable) {
        updateTempControls();
    } else {
        m_pTempSpin->setEnabled(false);
        m_pApplyButton->setEnabled(false);
    }
}

void GkTecPanel::setFanSpeedValue(long long value, long long min, long long max)
{
    setSliderValue(m_pFanSlider, value, min, max);
}

void GkTecPanel::enableFanSpeedSet(bool enable)
{
    m_pFanSlider->setEnabled(enable);
}

int GkTecPanel::getTempValue() const
{
    return m_pTempSpin->value();
}

int GkTecPanel::getFanSpeedSliderPos() const
{
    return m_pFanSlider->sliderPosition();
}

void GkTecPanel::updateTempControls()
{
    const bool on = m_pOnRadio->isChecked();
    m_pTempSpin->setEnabled(on);
    m_pApplyButton->setEnabled(on);
}

void GkTecPanel::onTecStatusChanged()
{
    updateTempControls();
    if (m_pOnRadio->isChecked()) {
        emit tecStatusChanged(true, m_pTempSpin->value());
        // The cooler needs the fan at full speed; the move reports the new speed.
        m_pFanSlider->setValue(m_pFanSlider->maximum());
    } else if (m_pOffRadio->isChecked()) {
        emit tecStatusChanged(false, 0);
    }
}

void GkTecPanel::onTecTempChanged()
{
    emit tecTempChanged(m_pTempSpin->value());
}

void GkTecPanel::onFanSpeedLevelChanged(int level)
{
    // Without the fan the cooler would overheat: stopping the fan turns it off first.
    if (level == 0) {
        m_pOffRadio->setChecked(true);
    }
    emit fanSpeedLevelChanged(level);
}

void GkTecPanel::bindCamera(GkCamera *cam, bool on)
{
    link(on, this, &GkTecPanel::tecStatusChanged, cam, &GkCamera::onTecStatusChanged);
    link(on, this, &GkTecPanel::tecTempChanged, cam, &GkCamera::onTecTempChanged);
    link(on, this, &GkTecPanel::fanSpeedLevelChanged, cam, &GkCamera::onFanSpeedLevelChanged);
}

void GkTecPanel::showParams(const CameraParam &p)
{
    enableTecOn(p.TecSwitch.supported);
    enableFanSpeedSet(p.FanSpeedValue.supported);
    setTemp(p.TargetTempture.value, 0, 0);
    setTecOn(p.TecSwitch.value != 0);
    setFanSpeedValue(p.FanSpeedValue.value, p.FanSpeedValue.min, p.FanSpeedValue.max);
}
