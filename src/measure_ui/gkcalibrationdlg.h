// Makes a new calibration from the calibration line laid over a known distance in the current
// view: the user names the magnification and types the line's real length and unit; the line's
// length in pixels comes from the view. It answers once, by calibrationComplete, when it closes.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "calibration.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class GkCalibrationDlg : public QDialog
{
    Q_OBJECT

public:
    GkCalibrationDlg(QList<Calibration> const &calibrations, QWidget *parent = nullptr);

signals:
    // An empty magnification, resolution 1.0 and unit 0 when the dialog was cancelled or closed.
    void calibrationComplete(Calibration calibration);

public slots:
    // The calibration line's length in pixels.
    void onLengthChanged(double length);
    void onActualLengthEditTextChanged(QString const &text);
    void onMagnificationEditChanged(QString const &text);
    void onCurUnitIndexChanged(int index);
    void onOk(bool checked);
    void onFinished(int result);

private:
    void updateRes(double actual);
    void updateOk(QString const &magnification);

    QList<QString> m_names;
    QComboBox *m_pMagnification = nullptr;
    QComboBox *m_pUnit = nullptr;
    QLineEdit *m_pActualLength = nullptr;
    QLineEdit *m_pPixelLength = nullptr;
    QLineEdit *m_pResolution = nullptr;
    QPushButton *m_pOk = nullptr;
    QString m_magnification;
    QString m_actualLength;
    double m_dResolution = 0; // pixels per metre
    double m_dPixelLength = 0;
};
