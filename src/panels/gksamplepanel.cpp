/*
 * Offers binning or skipping as two exclusive radios and maps them to the camera's codes 0 and 1.
 * Camera events and parameter loads go in through setSubSampleMode; user clicks go out through
 * onClickedSubsample to the bound camera. The two directions stay apart because only clicked is
 * connected, which setChecked does not emit.
 */
#include "gksamplepanel.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gkcamera.h"
#include "gknavbar.h"
#include "maploader.h"

GkSamplePanel::GkSamplePanel(QWidget *parent)
    : GkPanel(nullptr)
    , m_pParent(parent)
{
    initPanel();
}

void GkSamplePanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/sample.png");
    m_strTitle = gkText("ids_sampling");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

void GkSamplePanel::initGroupBox()
{
    m_pBinRadio = new QRadioButton(gkText("ids_bin"));
    m_pSkipRadio = new QRadioButton(gkText("ids_skip"));
    connect(m_pBinRadio, &QRadioButton::clicked, this, &GkSamplePanel::onClickedSubsample);
    connect(m_pSkipRadio, &QRadioButton::clicked, this, &GkSamplePanel::onClickedSubsample);

    auto *layout = new QVBoxLayout;
    layout->addWidget(m_pBinRadio);
    layout->addWidget(m_pSkipRadio);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

void GkSamplePanel::setSubSampleMode(long long code, bool checked)
{
    // Qt refuses to uncheck the checked radio of an exclusive pair. So for code 1 with false while
    // skip is checked, the first call does nothing and the second, checking bin, makes the switch.
    if (code == 1) {
        m_pSkipRadio->setChecked(checked);
        m_pBinRadio->setChecked(!checked);
    } else if (code == 0) {
        m_pBinRadio->setChecked(checked);
        m_pSkipRadio->setChecked(!checked);
    } else {
        // The checks stay as they were, so GetSubSampleMode still returns the earlier choice.
        setEnable(false);
    }
}

int GkSamplePanel::GetSubSampleMode() const
{
    if (m_pBinRadio->isChecked()) {
        return 0;
    }
    if (m_pSkipRadio->isChecked()) {
        return 1;
    }
    return -1;
}

void GkSamplePanel::onClickedSubsample(bool checked)
{
    // Clicking the radio already chosen emits its code again.
    emit clickedSubSample(GetSubSampleMode(), checked);
}

void GkSamplePanel::bindCamera(GkCamera *cam, bool on)
{
    link(on, this, &GkSamplePanel::clickedSubSample, cam, &GkCamera::onSubsampleClicked);
}

void GkSamplePanel::takeEvent(eEvent event, int value)
{
    if (event == EV_SAMPLING) {
        setSubSampleMode(value, true);
    }
}

void GkSamplePanel::showParams(const CameraParam &p)
{
    setSubSampleMode(saturateInt(p.BinSkip.value), true);
}
