// The measurement tool bar: the drawing tools, the scale bar, the calibration, the CSV export, the
// switch between saving measurements as a layer or burning them in, the unit and the
// magnification. It reports the user's choices and draws nothing itself.
#pragma once

#include <QList>
#include <QToolBar>

#include "calibration.h"
#include "eacttype.h"

class QAction;
class QActionGroup;
class QComboBox;

class GkMeasureBar : public QToolBar
{
    Q_OBJECT

public:
    explicit GkMeasureBar(QWidget *parent = nullptr);

    // The tools, the scale bar, the calibration and both boxes.
    void enableBtn(bool enable);
    // The CSV export and delete all; the layer/burn switch is usable whenever the bar is.
    void setEnable(bool enable);
    // Checks the select tool without reporting a click.
    void setSelectMode();
    // Both clamp the index into the entries of the box.
    void setMagnifyIndex(const int &index);
    void setUnitIndex(const int &index);
    // Entry 0 stays "NA"; entry k is calibration k - 1. The current entry is kept when it still
    // exists, else the last one becomes current.
    void addCalibrations(const QList<Calibration> &calibrations);
    // Shows the save mode without reporting it.
    void setWithLayer(const bool &withLayer);
    void resetMagnifyItem();
    // The unit and magnification boxes, whose current entries the main window reads.
    QComboBox *unitBox() const { return m_pUnit; }
    QComboBox *magnifyBox() const { return m_pMagnify; }
    QAction *layerAction() const { return m_pLayer; }

signals:
    void clicked(eActType type);
    void curUnitChanged(int unit);
    void curMagnifyChanged(int index);
    void scaleBarClicked();
    void calibrationClicked();
    void deleteAllClicked();
    void exportClicked();
    void saveWithLayer(bool withLayer);

public slots:
    void onLayerClicked();
    void onActionClicked(QAction *action);

private:
    void showSaveMode();

    QAction *m_pScaleBar = nullptr;
    QAction *m_pDeleteAll = nullptr;
    QAction *m_pLayer = nullptr;
    QAction *m_pCalibration = nullptr;
    QAction *m_pExport = nullptr;
    QActionGroup *m_pTools = nullptr;
    QComboBox *m_pUnit = nullptr;
    QComboBox *m_pMagnify = nullptr;
    bool m_bWithLayer = true; // true: an editable layer stored with the image; false: burnt in
};
