// The property dialog of one shape: name, visibility, lock, the property sheet (labels, text,
// points, quantities) and the pen. OK returns accepted only when something was changed.
#pragma once

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QStringList>

#include "measuretypes.h"

class GkMeasureItem;
class InfoTable;
class PenColorItem;
class PenStyleItem;
class PenWidthItem;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class InfoDialog : public QDialog
{
    Q_OBJECT

public:
    explicit InfoDialog(QWidget *parent = nullptr);

    void setShapeItem(tagShapeItem const &item);
    void fillTableItems(int row, int column, tagShapeItem const &item);
    tagShapeItem curShapeItem() const;
    // The record as loaded, and after an accepted dialog as edited.
    tagShapeItem shapeItem() const { return m_item; }

    // A point typed in the current unit, kept inside the picture: no coordinate below 0, and x
    // and y at most the picture's width and height in that unit (no upper limit while there is
    // no picture).
    static QPointF clampToPicture(QPointF const &p);

    // The widgets, for the owner's layout checks and for tests.
    QLabel *typeLabel() const { return m_pTypeLabel; }
    QLineEdit *nameEdit() const { return m_pNameEdit; }
    QCheckBox *visibleBox() const { return m_pVisibleBox; }
    QCheckBox *lockBox() const { return m_pLockBox; }
    InfoTable *sheet() const { return m_pSheet; }
    PenWidthItem *penWidthEditor() const { return m_pPenWidth; }
    PenColorItem *penColorEditor() const { return m_pPenColor; }
    PenStyleItem *penStyleEditor() const { return m_pPenStyle; }
    QPushButton *okButton() const { return m_pOk; }
    QPushButton *cancelButton() const { return m_pCancel; }

public slots:
    void onLockBoxToggled(bool locked);
    // A point typed into the sheet: kept inside the picture at once, or the one before it.
    void onPointEdited(GkMeasureItem *editor);
    void onAccepted();

private:
    // The quantity of a sheet row, as its place in the full list of measure columns.
    enum Field {
        F_LABEL = 0,
        F_TEXT,
        F_CENTER,
        F_START,
        F_END,
        F_DIAMETER,
        F_PERIMETER,
        F_AREA,
        F_LENGTH,
        F_ANGLE,
        F_DISTANCE,
        F_WIDTH,
    };

    tagShapeItem m_item;
    QStringList m_names;
    QList<int> m_fields; // the Field of each sheet row
    QLabel *m_pTypeLabel = nullptr;
    QLineEdit *m_pNameEdit = nullptr;
    QCheckBox *m_pVisibleBox = nullptr;
    QCheckBox *m_pLockBox = nullptr;
    InfoTable *m_pSheet = nullptr;
    PenWidthItem *m_pPenWidth = nullptr;
    PenColorItem *m_pPenColor = nullptr;
    PenStyleItem *m_pPenStyle = nullptr;
    QPushButton *m_pOk = nullptr;
    QPushButton *m_pCancel = nullptr;
    // The colour editor knows only its 21 colours; the shape's own colour is kept until the
    // user picks another.
    bool m_bColorChanged = false;
    // The point each point editor shows, as last taken.
    QHash<GkMeasureItem *, QPointF> m_takenPoints;
};
