/*
 * Lets the user pick the light's mains frequency with three radios and turns a newly checked one
 * into two signals: the camera's frequency code and an exposure step in milliseconds. Clicks,
 * camera events and a full parameter load all end in a toggled radio, so onClickedLightFrequency
 * is the common way out. Setting a radio that is already checked toggles nothing and so emits
 * nothing.
 */
#include "gkpowerpanel.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gkcamera.h"
#include "gknavbar.h"
#include "maploader.h"

GkPowerPanel::GkPowerPanel(QWidget *parent)
    : GkPanel(nullptr)
    , m_pParent(parent)
{
    // Virtual calls from this body reach the overrides below, which they would not from a base
    // constructor; initNavBar also needs m_pParent, set just before.
    initPanel();
}

void GkPowerPanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/light.png");
    m_strTitle = gkText("ids_power");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

void GkPowerPanel::initGroupBox()
{
    m_pAc50Radio = new QRadioButton(gkText("IDD_CAMERALS.ac50"));
    m_pAc60Radio = new QRadioButton(gkText("IDD_CAMERALS.ac60"));
    m_pDcRadio = new QRadioButton(gkText("IDD_CAMERALS.dc"));
    auto *desc = new QLabel(gkText("IDD_CAMERALS.desc"));
    desc->setWordWrap(true);

    // toggled rather than clicked, so that a frequency set from outside also hands over its step.
    for (QRadioButton *radio : { m_pAc50Radio, m_pAc60Radio, m_pDcRadio }) {
        connect(radio, &QRadioButton::toggled, this, &GkPowerPanel::onClickedLightFrequency);
    }

    auto *layout = new QVBoxLayout;
    layout->addWidget(m_pAc50Radio);
    layout->addWidget(m_pAc60Radio);
    layout->addWidget(m_pDcRadio);
    layout->addWidget(desc);
    m_pGroupBox = new QGroupBox;
    // Installing the layout makes the group box the radios' common parent, and that parent makes
    // them mutually exclusive.
    m_pGroupBox->setLayout(layout);
}

void GkPowerPanel::setChecked(long long code, bool checked)
{
    // The switch is on the full 64 bits: cut to int, 4294967296 would become 0 and check 60 Hz.
    switch (code) {
    case 0:
        m_pAc60Radio->setChecked(checked);
        break;
    case 1:
        m_pAc50Radio->setChecked(checked);
        break;
    case 2:
        m_pDcRadio->setChecked(checked);
        break;
    default:
        break;
    }
}

int GkPowerPanel::GetCheckedIndex() const
{
    if (m_pAc50Radio->isChecked()) {
        return 1;
    }
    if (m_pAc60Radio->isChecked()) {
        return 0;
    }
    if (m_pDcRadio->isChecked()) {
        return 2;
    }
    return -1;
}

void GkPowerPanel::onClickedLightFrequency(bool checked)
{
    // The radio that lost its check reports too; only the newly checked one counts.
    if (!checked) {
        return;
    }
    // Qt updates the check before it emits toggled, so this already finds the new radio.
    const int code = GetCheckedIndex();
    emit clickedLightFrequency(code, true);
    // Half a mains period: 1/100 s at 50 Hz, 1/120 s at 60 Hz; DC needs no step.
    float stepMs = 0.001f;
    if (code == 1) {
        stepMs = 10.0f;
    } else if (code == 0) {
        stepMs = 8.333333f;
    }
    emit expTimeStepChanged(stepMs);
}

void GkPowerPanel::bindCamera(GkCamera *cam, bool on)
{
    link(on, this, &GkPowerPanel::clickedLightFrequency, cam, &GkCamera::onLightFrequencyClicked);
}

void GkPowerPanel::takeEvent(eEvent event, int value)
{
    if (event == EV_POWER) {
        // If this changes the choice, it is emitted again as clickedLightFrequency; a repeat of
        // the same value stops here.
        setChecked(value, true);
    }
}

void GkPowerPanel::showParams(const CameraParam &p)
{
    setChecked(saturateInt(p.PowerFrequency.value), true);
}
