// The calibrations page of the options dialog: the list of calibrations with edit, delete and
// clear. It works on its own copy, which the main window takes over when the options dialog is
// accepted, so that a cancelled options dialog drops the changes.
#pragma once

#include <QList>
#include <QWidget>

#include "calibration.h"

class QPushButton;
class QTableWidget;
class QTableWidgetItem;

class GkCalibManagerPanel : public QWidget
{
    Q_OBJECT

public:
    explicit GkCalibManagerPanel(QWidget *parent = nullptr);

    void setCalibrations(QList<Calibration> const &calibrations);
    QList<Calibration> const &calibrations() const { return m_calibrations; }
    // Edits the calibration of the current row in the edit dialog.
    void editCalibration();

public slots:
    void onItemClicked(QTableWidgetItem *item);
    void onItemDoubleClicked(QTableWidgetItem *item);
    void onEditBtnClicked();
    void onDeleteBtnClicked();
    void onClearBtnClicked();

private:
    void showRow(int row);
    // Edit and delete are usable while a row is chosen.
    void updateButtons();
    // The chosen row when it stands for a calibration, else -1.
    int currentRow() const;

    QTableWidget *m_pTable = nullptr;
    QPushButton *m_pEdit = nullptr;
    QPushButton *m_pDelete = nullptr;
    QPushButton *m_pClear = nullptr;
    QList<Calibration> m_calibrations;
};
