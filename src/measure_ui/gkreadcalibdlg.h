// Sets the resolution of the current view, from a stored calibration or typed in. Its answer,
// once accepted, is resolution().
#pragma once

#include <QDialog>
#include <QList>

#include "calibration.h"

class QComboBox;
class QLineEdit;

class GkReadCalibDlg : public QDialog
{
    Q_OBJECT

public:
    // resolution is the view's current one, offered as the typed-in entry.
    GkReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget *parent = nullptr);

    // Pixels per metre of the chosen entry.
    double resolution() const;

public slots:
    void onMagnificationIndexChanged(int index);
    void onAccept();

private:
    // Entry 0 is the typed-in resolution, entry k that of calibration k - 1.
    QList<double> m_resolutions;
    // What the field last showed, rounded, and the value behind it.
    QString m_shownResolution;
    double m_dShownResolution = 0;
    QComboBox *m_pMagnification = nullptr;
    QLineEdit *m_pResolution = nullptr;
};
