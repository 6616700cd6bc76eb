/*
 * Asks for a length and, on a calibrated view, a unit. The getters read the widgets directly, so
 * nothing is stored on accepting and they can be called once the dialog has closed. onAccept uses
 * getLength as its check, so what it lets through is what the caller then reads.
 */
#include "gkscalebardlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "dialogparts.h"
#include "gkmessagebox.h"
#include "maploader.h"

GkScaleBarDlg::GkScaleBarDlg(bool calibrated, int unit, QWidget *parent)
    : QDialog(parent)
    , m_bCalibrated(calibrated)
{
    setWindowTitle(gkText("ids_scalebar"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint
                   & ~Qt::WindowMaximizeButtonHint);

    // Named so that tests and style sheets can find them.
    m_pLength = new QLineEdit(this);
    m_pLength->setObjectName("length");
    auto *row = new QHBoxLayout;
    row->addWidget(m_pLength);
    if (m_bCalibrated) {
        m_pUnit = newUnitBox(this, gkText("IDD_CALIBRATE.pi"), false);
        // A unit outside the box is moved to the nearest end: with 4 entries, 7 selects index 3
        // and -1 selects index 0. getUnit returns this index as the code, so the order of the
        // entries must match the codes.
        m_pUnit->setCurrentIndex(qBound(0, unit, m_pUnit->count() - 1));
        row->addWidget(m_pUnit);
    } else {
        row->addWidget(new QLabel(gkText("IDD_CALIBRATE.pi"), this));
    }

    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;
    auto *buttons = newCancelOkRow(this, &cancel, &ok);
    ok->setAutoDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::pressed, this, &GkScaleBarDlg::onAccept);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    m_pLength->setFocus();
    setFixedSize(sizeHint());
}

float GkScaleBarDlg::getLength() const
{
    bool number = false;
    const float length = m_pLength->text().toFloat(&number);
    // Text that is no number, "inf" and "nan" all become 0, which onAccept refuses.
    return number && std::isfinite(length) ? length : 0.0f;
}

int GkScaleBarDlg::getUnit() const
{
    return m_bCalibrated && m_pUnit ? m_pUnit->currentIndex() : 0;
}

void GkScaleBarDlg::onAccept()
{
    // Below the smallest normal float a bar has no length worth drawing.
    if (getLength() > std::numeric_limits<float>::min()) {
        accept();
        return;
    }
    // Reached for "abc", "0" and "-5" alike, as none exceeds the limit; the dialog stays open.
    GkMessageBox(this, gkText("ids_inputv"), MSG_OK, MSG_OK).display();
}
