/*
 * Offers the picture's colour modes as one exclusive group of radio buttons, whose ids are also
 * the codes sent out. A click passes through onClickedColorMode to the camera slot that bindCamera
 * ties to the panel's signal. In the other direction, showParams and the two setters move the
 * check mark to match the camera.
 */
#include "gkchromapanel.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gkcamera.h"
#include "gknavbar.h"
#include "maploader.h"

GkChromaPanel::GkChromaPanel(QWidget *parent, bool uvcVariant)
    : GkPanel(nullptr)
    , m_bUvcVariant(uvcVariant)
    , m_pParent(parent)
{
    // Run here and not in the base constructor, where virtual calls would not reach this class's
    // initNavBar and initGroupBox. The members those two read, m_pParent and m_bUvcVariant, are
    // set by now.
    initPanel();
}

void GkChromaPanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/mode.png");
    m_strTitle = gkText("ids_colorgray");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

void GkChromaPanel::initGroupBox()
{
    m_pColorRadio = new QRadioButton(gkText("IDD_CAMERAMODE.color"));
    m_pGrayRadio = new QRadioButton(gkText("IDD_CAMERAMODE.gray"));
    m_pNegativeRadio = new QRadioButton(gkText("IDD_CAMERAMODE.neg"));
    m_pModeGroup = new QButtonGroup(this);
    m_pModeGroup->setExclusive(true);
    m_pModeGroup->addButton(m_pColorRadio, 0);
    m_pModeGroup->addButton(m_pGrayRadio, 1);
    m_pModeGroup->addButton(m_pNegativeRadio, 2);
    m_pColorRadio->setChecked(true);
    for (QRadioButton *radio : { m_pColorRadio, m_pGrayRadio, m_pNegativeRadio }) {
        // Bound to clicked, which setChecked does not emit: a mode set by the program is not sent
        // back to the camera.
        connect(radio, &QRadioButton::clicked, this, &GkChromaPanel::onClickedColorMode);
    }

    auto *layout = new QVBoxLayout;
    layout->addWidget(m_pColorRadio);
    layout->addWidget(m_pGrayRadio);
    if (m_bUvcVariant) {
        layout->addWidget(m_pNegativeRadio);
    } else {
        // Only the UVC models have a negative mode; the button stays in the group, out of sight.
        m_pNegativeRadio->setParent(this);
        m_pNegativeRadio->hide();
    }
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

void GkChromaPanel::setColorModeChecked(bool colour)
{
    // The exclusive group refuses to uncheck its checked button, so the second call decides.
    m_pColorRadio->setChecked(colour);
    m_pGrayRadio->setChecked(!colour);
}

// Unchecking the group's checked button has no effect, so the final setChecked(true) makes the
// change. With colour checked and code 1, the three calls leave colour checked; checking grey then
// clears it.
void GkChromaPanel::setColorMode(long long code)
{
    m_pGrayRadio->setChecked(false);
    m_pNegativeRadio->setChecked(false);
    m_pColorRadio->setChecked(false);
    if (code == 2) {
        m_pNegativeRadio->setChecked(true);
    } else if (code == 1) {
        m_pGrayRadio->setChecked(true);
    } else {
        m_pColorRadio->setChecked(true);
    }
}

bool GkChromaPanel::IsPolyMode() const
{
    return m_pColorRadio->isChecked();
}

void GkChromaPanel::onClickedColorMode()
{
    emit clickedColorMode(m_pModeGroup->checkedId(), m_pColorRadio->isChecked());
}

void GkChromaPanel::bindCamera(GkCamera *cam, bool on)
{
    link(on, this, &GkChromaPanel::clickedColorMode, cam, &GkCamera::onColorModeClicked);
}

void GkChromaPanel::showParams(const CameraParam &p)
{
    // Any value but 0 checks grey. Negative is never chosen on this path, only by setColorMode(2)
    // or a click.
    setColorModeChecked(p.MonochromeEnable.value == 0);
}
