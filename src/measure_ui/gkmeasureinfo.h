// The results table: one row per shape of the current canvas, chosen alone, with Control, as a
// Shift range, all with Control+A or none with Escape, and edited in its cells or in the
// property dialog. Every choice and edit goes to the main window as a table message.
#pragma once

#include <QList>
#include <QModelIndex>
#include <QStringList>
#include <QWidget>

#include "measuretypes.h"

class InfoDialog;
class InfoTable;
class QKeyEvent;

class GkMeasureInfo : public QWidget
{
    Q_OBJECT

public:
    explicit GkMeasureInfo(QWidget *parent = nullptr);

    // The column of each field, in the order of getInfoList().
    enum Column {
        COL_VISIBLE = 0,
        COL_LOCK,
        COL_TYPE,
        COL_NAME,
        COL_LABEL,
        COL_TEXT,
        COL_CENTER,
        COL_START,
        COL_END,
        COL_DIAMETER,
        COL_PERIMETER,
        COL_AREA,
        COL_LENGTH,
        COL_ANGLE,
        COL_DISTANCE,
        COL_WIDTH,
        COL_PENWIDTH,
        COL_PENCOLOR,
        COL_PENSTYLE,
        COL_COUNT
    };

    void addShapeItem(const tagShapeItem &item);
    void updateShapeItem(const tagShapeItem &item);
    void rmShapeItem(const int &index);
    void rmShapeItem(const int &first, const int &last);
    void choseShapeItem(const int &row, bool clear);
    tagShapeItem getShapeItem(int row) const;
    void setShapeItemStates(const QList<bool> &states);
    void choseAllShapes(bool focus);
    void cancelChose(bool focus);
    void handleKeyPressEvent(QKeyEvent *event, bool focus);
    void handleKeyReleaseEvent(QKeyEvent *event);
    void setLockState(int row, bool lock);
    void modifyShapeItem(tagShapeItem item);
    void modifyShapeItemByIndex(const int &row, const int &column);
    void fillTableItems(const int &row, const int &firstColumn, const tagShapeItem &item);
    void addItem2List(const int &row, bool clearFirst);
    void addItem2List(const int &first, const int &last);
    void updateChoosenList(bool focus);

    int rowCount() const { return m_items.size(); }
    // The row records, one per row in row order.
    QList<tagShapeItem> const &records() const { return m_items; }
    QList<int> choosenRows() const { return m_chosen; }
    int anchorRow() const { return m_iAnchor; }
    InfoTable *table() const { return m_pTable; }
    // The property dialog of a row, made the first time it is needed: a window that may never
    // open is not built with the main window.
    InfoDialog *infoDialog();

    // The value of message 8: the rows first to last (either may be the larger), both -1 when
    // the choice was cleared. Rows are unsigned 16-bit halves: first low, last high.
    static int encodeRange(int first, int last);
    static void decodeRange(int value, int *first, int *last);

public slots:
    void onCellSingleClicked(QModelIndex index);
    void onCellDoubleClicked(QModelIndex index);
    void onContentChanged();

signals:
    void postTableMsg(eMMsg msg, int value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // Control+A reaches the table first, which would take it as its own select-all.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectRow(int row, bool on);

    QList<tagShapeItem> m_items;
    InfoTable *m_pTable = nullptr;
    InfoDialog *m_pDialog = nullptr;
    QStringList m_names;
    int m_iAnchor = -1;
    QList<int> m_chosen;
    // Counts the rows added and removed, so that an edit made in a dialog can tell whether its
    // row is still the one it was opened for.
    int m_iRowChanges = 0;
};
