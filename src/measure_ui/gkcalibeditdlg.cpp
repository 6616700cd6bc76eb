/*
 * Lets the user change one calibration and checks the input before the dialog may close. The
 * constructor fills the fields from its own copy and collects the names in use. OK runs onAccept,
 * which leaves the dialog open when it refuses the input. The caller fetches the result with
 * getCalibration after the dialog was accepted; the list passed in is not changed.
 */
#include "gkcalibeditdlg.h"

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

GkCalibEditDlg::GkCalibEditDlg(Calibration calibration,
                               QList<Calibration> const &calibrations,
                               QWidget *parent)
    : QDialog(parent)
    , m_calibration(calibration)
    , m_originalName(calibration.magnification)
    , m_shownResolution(QString::number(calibration.resolution, 'f', 2))
    , m_dOriginalResolution(calibration.resolution)
{
    setWindowTitle(gkText("ids_edit"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint
                   & ~Qt::WindowMaximizeButtonHint);
    // The edited calibration's own name is collected too when it is in the list, so onAccept has
    // to compare with m_originalName first.
    for (const Calibration &c : calibrations) {
        m_names << c.magnification;
    }

    // Named so that tests and style sheets can find them.
    m_pMagnification = new QComboBox(this);
    m_pMagnification->setObjectName("magnification");
    m_pMagnification->setEditable(true);
    m_pMagnification->addItems({ "4X", "10X", "20X", "40X", "100X" });
    m_pMagnification->lineEdit()->setMaxLength(kMaxMagnificationLength);
    // Adding entries to an empty box selects the first one; this undoes it before the
    // calibration's name, which need not be a preset, is put in.
    m_pMagnification->setCurrentIndex(-1);
    m_pMagnification->setEditText(calibration.magnification);

    m_pResolution = new QLineEdit(m_shownResolution, this);
    m_pResolution->setObjectName("resolution");

    m_pUnit = newUnitBox(this, QString(), false);
    // A stored unit outside nm to inch shows as the nearest one rather than as no unit.
    m_pUnit->setCurrentIndex(qBound(0, calibration.unit - 1, m_pUnit->count() - 1));

    auto *box = new QGroupBox(this);
    auto *grid = new QGridLayout(box);
    grid->addWidget(new QLabel(gkText("ids_beilv"), box), 0, 0);
    grid->addWidget(m_pMagnification, 0, 1);
    grid->addWidget(new QLabel(gkText("ids_res"), box), 1, 0);
    grid->addWidget(m_pResolution, 1, 1);
    grid->addWidget(new QLabel(gkText("IDD_CALIBRATE.pm"), box), 1, 2);
    grid->addWidget(new QLabel(gkText("ids_unit"), box), 2, 0);
    grid->addWidget(m_pUnit, 2, 1);

    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;
    auto *buttons = newCancelOkRow(this, &cancel, &ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::released, this, &GkCalibEditDlg::onAccept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    setFixedSize(sizeHint());
}

Calibration GkCalibEditDlg::getCalibration()
{
    m_calibration.magnification = m_pMagnification->currentText();
    // The field shows two decimals; a resolution left as shown keeps its full precision.
    const QString text = m_pResolution->text();
    // A stored 1234.5678 is shown as 1234.57; while the field reads exactly that, 1234.5678 is
    // returned. Any other text is parsed as typed, with a point as the decimal sign whatever the
    // system's language.
    m_calibration.resolution = text == m_shownResolution ? m_dOriginalResolution : text.toDouble();
    m_calibration.unit = m_pUnit->currentIndex() + 1;
    return m_calibration;
}

void GkCalibEditDlg::onAccept()
{
    // Names are compared exactly, so 10X and 10x count as two.
    const QString name = m_pMagnification->currentText();
    const QString text = m_pResolution->text();
    const double resolution = text.toDouble(); // 0 when it is no number
    if (name.isEmpty() || text.isEmpty() || !std::isfinite(resolution) || resolution <= 0) {
        GkMessageBox(this, gkText("ids_inputv"), MSG_OK, MSG_OK).display();
        return;
    }
    // Keeping its own name is no duplicate.
    if (name != m_originalName && m_names.contains(name)) {
        // The name is free text put into HTML, so it is escaped; a name such as a<b could
        // otherwise be taken for the start of a tag.
        GkMessageBox(
            this,
            "<p>"
                + gkText("ids_calibratedlgmagnificationexists").replace("%s", name.toHtmlEscaped()),
            MSG_OK,
            MSG_OK)
            .display();
        return;
    }
    accept();
}
