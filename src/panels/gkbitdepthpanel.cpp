/*
 * Offers a low and a high bit depth as two radio buttons. The camera's parameters come in through
 * showParams, which has setBitdepthMode label, enable and check the buttons; a click goes out as
 * mode 0 or 1 through clickedBitdepth, which bindCamera links to the camera.
 */
#include "gkbitdepthpanel.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gkcamera.h"
#include "gknavbar.h"
#include "maploader.h"

GkBitdepthPanel::GkBitdepthPanel(QWidget *parent)
    : GkPanel(nullptr)
    , m_pParent(parent)
{
    initPanel();
}

void GkBitdepthPanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/bitdepth.png");
    m_strTitle = gkText("ids_bitdepth");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

void GkBitdepthPanel::initGroupBox()
{
    // Siblings in one group box, so the two exclude each other without a button group.
    m_pLowButton = new QRadioButton(bitsText(8));
    m_pHighButton = new QRadioButton(bitsText(16));
    // clicked is emitted for the user's clicks but not by setChecked, so showing the camera's mode
    // does not send it back.
    connect(m_pLowButton, &QRadioButton::clicked, this, &GkBitdepthPanel::onClickedBitdepth);
    connect(m_pHighButton, &QRadioButton::clicked, this, &GkBitdepthPanel::onClickedBitdepth);

    auto *layout = new QVBoxLayout;
    layout->addWidget(m_pLowButton);
    layout->addWidget(m_pHighButton);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

QString GkBitdepthPanel::bitsText(long long bits)
{
    return fillPlaceholders(gkText("ids_bits"), QStringLiteral("%d"), { QString::number(bits) });
}

void GkBitdepthPanel::setBitdepthMode(long long maximum, long long mode, bool checked)
{
    // A camera without high bit depth still names the high mode it lacks.
    const QString highText = bitsText(maximum == 8 ? 16 : maximum);
    // A maximum of 8 labels the high button with 16 and disables it, 12 labels it with 12 and
    // enables it, and 9 leaves both buttons as they are.
    switch (maximum) {
    case 8:
        m_pLowButton->setEnabled(true);
        m_pHighButton->setEnabled(false);
        m_pHighButton->setText(highText);
        break;
    case 10:
    case 12:
    case 14:
    case 16:
        m_pLowButton->setEnabled(true);
        m_pHighButton->setEnabled(true);
        m_pHighButton->setText(highText);
        break;
    default:
        break;
    }

    // Mode 1 with true checks the high button, and exclusion clears the low one. Mode 1 with false
    // ends on the low button: Qt refuses to uncheck the checked button of an exclusive set, but
    // checking its sibling clears it.
    if (mode == 1) {
        m_pHighButton->setChecked(checked);
        m_pLowButton->setChecked(!checked);
    } else if (mode == 0) {
        m_pLowButton->setChecked(checked);
        m_pHighButton->setChecked(!checked);
    } else {
        setEnable(false);
    }
}

int GkBitdepthPanel::GetBitdepthMode() const
{
    if (m_pLowButton->isChecked()) {
        return 0;
    }
    if (m_pHighButton->isChecked()) {
        return 1;
    }
    return -1;
}

void GkBitdepthPanel::onClickedBitdepth(bool checked)
{
    // Qt has moved the check by now, so the mode is that of the clicked button; clicking the
    // checked button reports its mode again.
    emit clickedBitdepth(GetBitdepthMode(), checked);
}

void GkBitdepthPanel::bindCamera(GkCamera *cam, bool on)
{
    link(on, this, &GkBitdepthPanel::clickedBitdepth, cam, &GkCamera::onBitdepthClicked);
}

void GkBitdepthPanel::showParams(const CameraParam &p)
{
    setBitdepthMode(p.BitDepth.max, p.BitDepth.value, true);
}
