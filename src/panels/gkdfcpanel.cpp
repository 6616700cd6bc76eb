/*
 * Builds the dark-field controls and turns their use into signals; the camera is reached only
 * through the reference a caller passes in. A capture click just emits clickedDfcCapture, while
 * startCapture starts or ends a run. Progress returns through showCaptureProgress, whose closing
 * call with wanted 0 restores the button caption and decides whether the correction box can be
 * used. A discarded dark frame unticks and disables that box again.
 */
#include "gkdfcpanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gkcamera.h"
#include "gkdfc.h"
#include "gknavbar.h"
#include "maploader.h"

GkDfcPanel::GkDfcPanel(QWidget *parent)
    : GkPanel(nullptr)
    , m_pParent(parent)
{
    // m_pParent has to be set before initNavBar runs, as it becomes the bar's parent; the base
    // class is given nullptr instead.
    initPanel();
}

void GkDfcPanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/dfc.png");
    m_strTitle = gkText("ids_dfc");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

void GkDfcPanel::initGroupBox()
{
    // There is nothing to subtract before a dark frame has been captured.
    m_pEnableBox = new QCheckBox(gkText("ids_en"));
    m_pEnableBox->setEnabled(false);
    connect(m_pEnableBox, &QCheckBox::stateChanged, this, &GkDfcPanel::onStatusChanged);
    m_pStatusLabel = new QLabel;

    m_pCaptureButton = new QPushButton(gkText("ids_capture"));
    connect(m_pCaptureButton, &QPushButton::clicked, this, &GkDfcPanel::onClickedDfcCapture);
    auto *numsCaption = new QLabel(gkText("ids_qu"));
    m_pNumsBox = new QSpinBox;
    m_pNumsBox->setRange(1, 99);
    m_pNumsBox->setValue(10);
    auto *numsRow = new QHBoxLayout;
    numsRow->addWidget(numsCaption);
    numsRow->addWidget(m_pNumsBox);

    auto *grid = new QGridLayout;
    grid->addWidget(m_pEnableBox, 0, 0, 1, 7, Qt::AlignLeft);
    grid->addWidget(m_pStatusLabel, 0, 7, Qt::AlignRight);
    grid->addWidget(m_pCaptureButton, 1, 0, 1, 4, Qt::AlignLeft);
    grid->addLayout(numsRow, 1, 5, 1, 4, Qt::AlignRight);

    auto *tip = new QLabel(gkText("IDD_CAMERADFC.tip"));
    tip->setWordWrap(true);

    auto *layout = new QVBoxLayout;
    layout->addLayout(grid);
    layout->addWidget(tip);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

int GkDfcPanel::getCurrentNums() const
{
    return m_pNumsBox->value();
}

void GkDfcPanel::setProgressInfo(const QString &text)
{
    m_pStatusLabel->setText(text);
}

void GkDfcPanel::setBtnText(const QString &text)
{
    m_pCaptureButton->setText(text);
}

void GkDfcPanel::setCheckBoxChecked(bool checked)
{
    m_pEnableBox->setChecked(checked);
}

void GkDfcPanel::setCheckBoxEnabled(bool enable)
{
    m_pEnableBox->setEnabled(enable);
}

void GkDfcPanel::enableDfc(bool enable)
{
    m_pCaptureButton->setEnabled(enable);
    m_pNumsBox->setEnabled(enable);
}

void GkDfcPanel::onClickedDfcCapture(bool)
{
    emit clickedDfcCapture();
}

void GkDfcPanel::onStatusChanged(int)
{
    emit dfcStatusChanged(m_pEnableBox->isChecked());
}

void GkDfcPanel::startCapture(GkCamera &camera)
{
    // A true result puts the capture caption back and false shows the stop caption, so one button
    // serves for both starting and ending.
    const bool ended = camera.initDfc(getCurrentNums());
    setBtnText(gkText(ended ? "ids_capture" : "ids_stop"));
}

void GkDfcPanel::showCaptureProgress(const GkCamera &camera, int taken, int wanted)
{
    // With taken 3 and wanted 10 the label reads "3 / 10", and the button and box stay as they
    // are.
    if (wanted != 0) {
        setProgressInfo(QStringLiteral("%1 / %2")
                            .arg(static_cast<unsigned int>(taken))
                            .arg(static_cast<unsigned int>(wanted)));
        return;
    }
    setProgressInfo(QStringLiteral(" "));
    setBtnText(gkText("ids_capture"));
    // The pointer is tested first because the camera may hold no m_pDfc; the box is then disabled,
    // as it is when the correction is not ready.
    setCheckBoxEnabled(camera.m_pDfc && camera.m_pDfc->isDfcReady());
}

void GkDfcPanel::takeEvent(eEvent event, int)
{
    // The camera dropped the dark frame (another resolution): there is none to subtract.
    if (event == EV_DFC_DISCARDED) {
        // If the box was ticked, this also emits dfcStatusChanged(false) through onStatusChanged;
        // an unticked box emits nothing.
        setCheckBoxChecked(false);
        setCheckBoxEnabled(false);
    }
}
