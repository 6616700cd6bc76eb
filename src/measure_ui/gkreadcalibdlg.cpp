/*
 * Lets the user pick a resolution from a box of calibrations or type one into a field.
 * m_resolutions runs parallel to the box, and resolution() simply looks up the current index in
 * it. Choosing an entry rewrites the field and remembers what it shows. Typed text enters
 * m_resolutions only in onAccept, so resolution() does not reflect it before then.
 */
#include "gkreadcalibdlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "dialogparts.h"
#include "gkmessagebox.h"
#include "maploader.h"

GkReadCalibDlg::GkReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget *parent)
    : QDialog(parent)
    , m_shownResolution(QString::number(resolution, 'f', 2))
    , m_dShownResolution(resolution)
{
    setWindowTitle(gkText("ids_res"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint
                   & ~Qt::WindowMaximizeButtonHint);

    // Entry 0 goes in before the loop, matching the first item of the box; the loop then adds to
    // both in step.
    m_resolutions << resolution;
    // Named so that tests and style sheets can find them.
    m_pMagnification = new QComboBox(this);
    m_pMagnification->setObjectName("magnification");
    m_pMagnification->addItem(gkText("ids_customize"));
    for (const Calibration &c : calibrations) {
        m_pMagnification->addItem(c.magnification);
        m_resolutions << c.resolution;
    }
    m_pMagnification->setCurrentIndex(0);
    m_pResolution = new QLineEdit(m_shownResolution, this);
    m_pResolution->setObjectName("resolution");

    auto *box = new QGroupBox(this);
    auto *grid = new QGridLayout(box);
    grid->addWidget(new QLabel(gkText("ids_beilv"), box), 0, 0);
    grid->addWidget(m_pMagnification, 0, 1);
    grid->addWidget(new QLabel(gkText("ids_res"), box), 1, 0);
    grid->addWidget(m_pResolution, 1, 1);
    grid->addWidget(new QLabel(gkText("IDD_CALIBRATE.pm"), box), 1, 2);

    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;
    auto *buttons = newCancelOkRow(this, &cancel, &ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(buttons);

    // Connected only after the box is filled, so filling it does not run the slot. The constructor
    // sets the first shown text and value itself.
    connect(m_pMagnification,
            SIGNAL(currentIndexChanged(int)),
            this,
            SLOT(onMagnificationIndexChanged(int)));
    connect(ok, &QPushButton::released, this, &GkReadCalibDlg::onAccept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    setFixedSize(sizeHint());
}

double GkReadCalibDlg::resolution() const
{
    const int index = m_pMagnification->currentIndex();
    // With no current entry the answer is -1, which onAccept refuses.
    return index >= 0 && index < m_resolutions.size() ? m_resolutions[index] : -1;
}

void GkReadCalibDlg::onMagnificationIndexChanged(int index)
{
    if (index < 0 || index >= m_resolutions.size()) {
        return;
    }
    const QString shown = QString::number(m_resolutions[index], 'f', 2);
    m_pResolution->setText(shown);
    // The enabled state also tells onAccept whether the field's text counts.
    m_pResolution->setEnabled(index == 0);
    // Back on the typed-in entry, the user starts from the calibration chosen last.
    if (index > 0) {
        // Choosing a calibration of 1234.567 shows 1234.57 and stores 1234.567 in entry 0. Going
        // back to entry 0 and accepting the untouched text therefore yields 1234.567. Anything
        // typed before the calibration was chosen is dropped.
        m_resolutions[0] = m_resolutions[index];
    }
    // These two must change together: onAccept compares the text with the first and, when equal,
    // takes the second.
    m_shownResolution = shown;
    m_dShownResolution = m_resolutions[index];
}

void GkReadCalibDlg::onAccept()
{
    if (m_pResolution->isEnabled()) {
        const QString text = m_pResolution->text();
        // The field shows two decimals; a resolution left as shown keeps its full precision.
        bool number = false;
        const double typed = text.toDouble(&number);
        // Compared as text, so typing the same digits again also counts as unchanged.
        if (text == m_shownResolution) {
            m_resolutions[0] = m_dShownResolution;
        } else {
            m_resolutions[0] = number && std::isfinite(typed) ? typed : -1;
        }
    }
    const double chosen = resolution();
    // 0 is allowed: it takes the calibration off the view, which then measures in pixels.
    if (!std::isfinite(chosen) || chosen < 0) {
        // The dialog stays open, so the entry can be corrected and accepted again.
        GkMessageBox(this, gkText("ids_inputv"), MSG_OK, MSG_OK).display();
        return;
    }
    accept();
}
