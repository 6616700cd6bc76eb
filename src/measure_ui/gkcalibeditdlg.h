// Edits one calibration of the calibrations page: its magnification name, resolution and unit.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "calibration.h"

class QComboBox;
class QLineEdit;

class GkCalibEditDlg : public QDialog
{
    Q_OBJECT

public:
    // calibrations is the whole list, so that a name taken by another calibration is refused.
    GkCalibEditDlg(Calibration calibration,
                   QList<Calibration> const &calibrations,
                   QWidget *parent = nullptr);

    // The calibration as the fields show it.
    Calibration getCalibration();

public slots:
    void onAccept();

private:
    Calibration m_calibration;
    QString m_originalName;
    QString m_shownResolution; // the resolution as first shown, rounded
    double m_dOriginalResolution = 0;
    QList<QString> m_names;
    QComboBox *m_pMagnification = nullptr;
    QLineEdit *m_pResolution = nullptr;
    QComboBox *m_pUnit = nullptr;
};
