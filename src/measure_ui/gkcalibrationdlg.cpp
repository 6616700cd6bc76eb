#include "gkcalibrationdlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "dialogparts.h"
#include "gkmessagebox.h"
#include "maploader.h"

namespace {

// Units per metre of the entries of the unit box, nm first.
const double kUnitsPerMetre[] = { 1e9, 1e6, 1000, 100, 1, 1 / 0.0254 };

bool isPositive(double value)
{
    return std::isfinite(value) && value > 0;
}

} // namespace

GkCalibrationDlg::GkCalibrationDlg(QList<Calibration> const &calibrations, QWidget *parent)
    : QDialog(parent)
{
    qRegisterMetaType<Calibration>("Calibration");
    setWindowTitle(gkText("ids_calibrate"));
    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowContextHelpButtonHint
                   & ~Qt::WindowMaximizeButtonHint);
    for (const Calibration &c : calibrations) {
        m_names << c.magnification;
    }

    // Named so that tests and style sheets can find them.
    m_pMagnification = new QComboBox(this);
    m_pMagnification->setObjectName("magnification");
    m_pMagnification->setEditable(true);
    m_pMagnification->addItems({ "4X", "10X", "20X", "40X", "100X" });
    m_pMagnification->lineEdit()->setMaxLength(kMaxMagnificationLength);

    m_pActualLength = new QLineEdit(this);
    m_pActualLength->setObjectName("actualLength");
    m_pUnit = newUnitBox(this, QString(), true);
    m_pUnit->setCurrentIndex(0);

    m_pPixelLength = new QLineEdit(this);
    m_pPixelLength->setObjectName("pixelLength");
    m_pPixelLength->setEnabled(false);
    m_pResolution = new QLineEdit(this);
    m_pResolution->setObjectName("resolution");
    m_pResolution->setEnabled(false);
    m_pOk = new QPushButton(gkText("ids_ok"), this);
    m_pOk->setObjectName("ok");
    m_pOk->setAutoDefault(false);
    m_pOk->setEnabled(false);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(1, 1, 1, 1);
    grid->addWidget(new QLabel(gkText("ids_beilv"), this), 0, 0);
    grid->addWidget(m_pMagnification, 0, 1);
    grid->addWidget(new QLabel(gkText("IDD_CALIBRATE.ac"), this), 1, 0);
    grid->addWidget(m_pActualLength, 1, 1);
    grid->addWidget(m_pUnit, 1, 2);
    grid->addWidget(new QLabel(gkText("IDD_CALIBRATE.pi"), this), 2, 0);
    grid->addWidget(m_pPixelLength, 2, 1);
    grid->addWidget(new QLabel(gkText("ids_res"), this), 3, 0);
    grid->addWidget(m_pResolution, 3, 1);
    grid->addWidget(new QLabel(gkText("IDD_CALIBRATE.pm"), this), 3, 2);
    grid->addWidget(m_pOk, 4, 2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(grid);

    connect(m_pActualLength,
            SIGNAL(textChanged(QString)),
            this,
            SLOT(onActualLengthEditTextChanged(QString)));
    connect(m_pMagnification,
            SIGNAL(editTextChanged(QString)),
            this,
            SLOT(onMagnificationEditChanged(QString)));
    connect(m_pUnit, SIGNAL(currentIndexChanged(int)), this, SLOT(onCurUnitIndexChanged(int)));
    connect(m_pOk, &QPushButton::clicked, this, &GkCalibrationDlg::onOk);
    connect(this, &QDialog::finished, this, &GkCalibrationDlg::onFinished);

    // No preset is chosen for the user: the name must be picked or typed.
    m_pMagnification->setCurrentIndex(-1);
    m_pMagnification->clearEditText();
    m_pMagnification->setFocus();
    setFixedSize(sizeHint());
}

void GkCalibrationDlg::onLengthChanged(double length)
{
    // The line is painted often; only a real change counts.
    if (std::fabs(length - m_dPixelLength) <= 1e-6) {
        return;
    }
    m_dPixelLength = length;
    m_pPixelLength->setText(QString::number(length, 'f', 2));
    // A length typed for the old line no longer fits: it must be confirmed by editing it again.
    // The field keeps showing what was typed.
    onActualLengthEditTextChanged(QString());
}

void GkCalibrationDlg::onActualLengthEditTextChanged(QString const &text)
{
    m_actualLength = text;
    if (text.isEmpty()) {
        m_pResolution->clear();
    } else {
        updateRes(text.toDouble());
    }
    updateOk(m_pMagnification->currentText());
}

void GkCalibrationDlg::onMagnificationEditChanged(QString const &text)
{
    updateOk(text);
    m_magnification = m_pMagnification->currentText();
}

void GkCalibrationDlg::onCurUnitIndexChanged(int)
{
    // A length not entered, or not confirmed for the current line, has no resolution to show.
    if (m_actualLength.isEmpty()) {
        return;
    }
    updateRes(m_actualLength.toDouble());
    updateOk(m_pMagnification->currentText());
}

void GkCalibrationDlg::onOk(bool)
{
    if (m_names.contains(m_magnification)) {
        GkMessageBox(this,
                     "<p>"
                         + gkText("ids_calibratedlgmagnificationexists")
                               .replace("%s", m_magnification.toHtmlEscaped()),
                     MSG_OK,
                     MSG_OK)
            .display();
        return;
    }
    accept();
}

void GkCalibrationDlg::onFinished(int result)
{
    if (result == QDialog::Accepted) {
        emit calibrationComplete({ m_magnification, m_dResolution, m_pUnit->currentIndex() + 1 });
    } else {
        emit calibrationComplete({ QString(), 1.0, 0 });
    }
}

void GkCalibrationDlg::updateRes(double actual)
{
    // The pixel length enters as shown, rounded to two decimals.
    const double pixels = m_pPixelLength->text().toDouble();
    const int unit = qBound(0, m_pUnit->currentIndex(), 5);
    m_dResolution = pixels / actual * kUnitsPerMetre[unit];
    // A length of 0, a negative one or no line at all gives no resolution worth showing.
    if (isPositive(m_dResolution)) {
        m_pResolution->setText(QString::number(m_dResolution, 'f', 2));
    } else {
        m_pResolution->clear();
    }
}

void GkCalibrationDlg::updateOk(QString const &magnification)
{
    bool number = false;
    const double actual = m_actualLength.toDouble(&number);
    m_pOk->setEnabled(number && isPositive(actual) && !magnification.isEmpty()
                      && isPositive(m_dResolution));
}
