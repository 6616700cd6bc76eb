// Asks the length of a new scale bar, and its unit when the view is calibrated.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

class GkScaleBarDlg : public QDialog
{
    Q_OBJECT

public:
    // unit is the unit code of the current calibration; it presets the unit box.
    GkScaleBarDlg(bool calibrated, int unit, QWidget *parent = nullptr);

    // The typed length, 0 when it is no finite number.
    float getLength() const;
    // The unit code of the length: the box's when calibrated, else 0 (pixels).
    int getUnit() const;

public slots:
    void onAccept();

private:
    bool m_bCalibrated = false;
    QLineEdit *m_pLength = nullptr;
    QComboBox *m_pUnit = nullptr; // only when calibrated
};
