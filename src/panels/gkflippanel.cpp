/*
 * Reports the user's flips to the camera and shows what the camera holds. A click leaves as
 * clickedHFlip or clickedVFlip, which bindCamera ties to the camera; showParams goes the other way
 * and writes support and state into the two boxes.
 */
#include "gkflippanel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "gkcamera.h"
#include "gknavbar.h"
#include "maploader.h"

GkFlipPanel::GkFlipPanel(QWidget *parent)
    : GkPanel(nullptr)
    , m_pParent(parent)
{
    initPanel();
}

void GkFlipPanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/flip.png");
    m_strTitle = gkText("ids_flip");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

void GkFlipPanel::initGroupBox()
{
    m_pHFlipBox = new QCheckBox(gkText("IDD_CAMERAFLIP.h"));
    m_pVFlipBox = new QCheckBox(gkText("IDD_CAMERAFLIP.v"));
    // clicked, unlike toggled, stays silent when setChecked changes the box, so showing the
    // camera's state does not send it back as a command.
    connect(m_pHFlipBox, &QCheckBox::clicked, this, &GkFlipPanel::clickedHFlip);
    connect(m_pVFlipBox, &QCheckBox::clicked, this, &GkFlipPanel::clickedVFlip);

    auto *layout = new QVBoxLayout;
    layout->addWidget(m_pHFlipBox);
    layout->addWidget(m_pVFlipBox);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

void GkFlipPanel::setHFlipChecked(bool checked)
{
    m_pHFlipBox->setChecked(checked);
}

void GkFlipPanel::setVFlipChecked(bool checked)
{
    m_pVFlipBox->setChecked(checked);
}

void GkFlipPanel::enabledHFlip(bool enable)
{
    m_pHFlipBox->setEnabled(enable);
}

void GkFlipPanel::enabledVFlip(bool enable)
{
    m_pVFlipBox->setEnabled(enable);
}

void GkFlipPanel::bindCamera(GkCamera *cam, bool on)
{
    link(on, this, &GkFlipPanel::clickedHFlip, cam, &GkCamera::onHFlipClicked);
    link(on, this, &GkFlipPanel::clickedVFlip, cam, &GkCamera::onVFlipClicked);
}

void GkFlipPanel::showParams(const CameraParam &p)
{
    // A flip the camera lacks is greyed out, but its box still shows the value; anything other
    // than 0 counts as checked.
    enabledVFlip(p.VFlip.supported);
    enabledHFlip(p.HFlip.supported);
    setVFlipChecked(p.VFlip.value != 0);
    setHFlipChecked(p.HFlip.value != 0);
}
