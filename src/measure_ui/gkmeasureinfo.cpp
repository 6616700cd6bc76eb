/*
 * Keeps three things in step: the records in m_items, the editor widgets in the table cells and
 * the chosen row numbers in m_chosen. Records come in through addShapeItem and updateShapeItem,
 * which store them and write them to the editors with the change signals disconnected. A user's
 * edit goes the other way, from the editor through onContentChanged and modifyShapeItemByIndex
 * into the record, and leaves as MMSG_UPDATE with the row. Clicks and keys change m_chosen, and
 * updateChoosenList draws the selection from it. The held modifiers sit in the global g_iMulti,
 * bit 0 for Control and bit 1 for Shift. A row number is the only link between record and table
 * row, so both are inserted and removed together.
 */
#include "gkmeasureinfo.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QKeyEvent>

#include "gkmeasureitem.h"
#include "infodialog.h"
#include "infopointitem.h"
#include "infotable.h"
#include "measurevocabulary.h"

namespace {

// The editor kind of each column; the same kinds itemType() names for the headings, but fixed
// here so that two headings that translate alike cannot swap an editor.
const eItemType kColumnKinds[GkMeasureInfo::COL_COUNT] = {
    IT_VISIBLE, IT_LOCK,   IT_STRING,   IT_STRING,   IT_LABEL,    IT_TEXT,   IT_POINT,
    IT_POINT,   IT_POINT,  IT_NUMBER,   IT_NUMBER,   IT_NUMBER,   IT_NUMBER, IT_NUMBER,
    IT_NUMBER,  IT_NUMBER, IT_PENWIDTH, IT_PENCOLOR, IT_PENSTYLE,
};

} // namespace

GkMeasureInfo::GkMeasureInfo(QWidget *parent)
    : QWidget(parent)
{
    m_names = getInfoList(true);
    m_pTable = new InfoTable(m_names, true, this);
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(5);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(m_pTable);
    connect(
        m_pTable, &InfoTable::tableCellSingleClicked, this, &GkMeasureInfo::onCellSingleClicked);
    connect(
        m_pTable, &InfoTable::tableCellDoubleClicked, this, &GkMeasureInfo::onCellDoubleClicked);
    m_pTable->installEventFilter(this);

    // A key released while another program is active never reaches us: forget the modifiers
    // when we stop being active, so that Control or Shift do not stick.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // With this as the context object, the connection ends when the widget is destroyed,
        // though the application object may live on.
        connect(
            app, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive) {
                    // The mask 3 covers bit 1 (Control) and bit 2 (Shift); other bits of g_iMulti
                    // stay as they are.
                    g_iMulti &= ~3;
                }
            });
    }
}

// Rows 2 and 5 give (5 << 16) | 2 = 327682, while 5 and 2 give 131077, so the direction of the
// range is kept. Two -1 values set every bit and come out as -1, the value for a cleared choice.
// Each row must fit in 16 bits.
int GkMeasureInfo::encodeRange(int first, int last)
{
    // Unsigned, so that rows above 32767 do not overflow; the bit pattern travels as an int.
    const unsigned value = (unsigned(last) << 16) | (unsigned(first) & 0xFFFFu);
    return int(value);
}

// Reverses encodeRange: 327682 gives first 2 and last 5. The value -1 is tested before the split,
// because its halves would otherwise read as row 65535 twice. Either pointer may be null when the
// caller needs only one end.
void GkMeasureInfo::decodeRange(int value, int *first, int *last)
{
    int f = -1;
    int l = -1;
    if (value != -1) {
        const unsigned v = unsigned(value);
        f = int(v & 0xFFFFu);
        l = int(v >> 16);
    }
    if (first) {
        *first = f;
    }
    if (last) {
        *last = l;
    }
}

// An index inside the list inserts before that row; a negative one, or one at or past the end,
// appends.
void GkMeasureInfo::addShapeItem(const tagShapeItem &item)
{
    const int p = item.index >= 0 && item.index < m_items.size() ? item.index : m_items.size();
    // Tells a property dialog that is still open that its row may have moved.
    ++m_iRowChanges;
    m_items.insert(p, item);
    m_pTable->insertRow(p);
    for (int i = 0; i < COL_COUNT && i < m_pTable->columnCount(); ++i) {
        auto *editor = new GkMeasureItem(kColumnKinds[i], m_pTable);
        // The width comes from the editor's kind, 140 for a point column for example, and is set
        // again with each row added.
        m_pTable->setColumnWidth(i, editor->minimumWidth());
        // The table takes ownership of the editor and deletes it with the row.
        m_pTable->setCellWidget(p, i, editor);
    }
    // The editors must be in their cells by now: fillTableItems finds them through cellWidget and
    // skips a cell without one.
    fillTableItems(p, 0, item);
    m_pTable->resizeRowsToContents();
    m_pTable->scrollToBottom();
}

// Replaces the record and rewrites the cells of its row. No message is emitted, so a caller that
// answers MMSG_UPDATE with this method does not start a loop. An index outside the list is
// ignored.
void GkMeasureInfo::updateShapeItem(const tagShapeItem &item)
{
    if (item.index < 0 || item.index >= m_items.size()) {
        return;
    }
    m_items[item.index] = item;
    fillTableItems(item.index, 0, item);
}

// A negative index removes every row, from the bottom up so that the remaining row numbers stay
// valid; an index past the end does nothing.
void GkMeasureInfo::rmShapeItem(const int &index)
{
    if (index < 0) {
        for (int r = m_items.size() - 1; r >= 0; --r) {
            rmShapeItem(r);
        }
        return;
    }
    if (index >= m_items.size()) {
        return;
    }
    ++m_iRowChanges;
    m_items.removeAt(index);
    m_pTable->removeRow(index);
    // The chosen rows follow the rows that moved up.
    QList<int> chosen;
    // The removed row drops out and later ones move up by one: with 1, 3 and 4 chosen, removing
    // row 3 leaves 1 and 3.
    for (int r : qAsConst(m_chosen)) {
        if (r != index) {
            chosen << (r > index ? r - 1 : r);
        }
    }
    m_chosen = chosen;
}

// Takes the ends in either order and cuts the upper one to the last row: with 6 rows, 9 and 4
// remove row 5 and then row 4.
void GkMeasureInfo::rmShapeItem(const int &first, const int &last)
{
    const int lo = std::min(first, last);
    const int hi = std::min(std::max(first, last), m_items.size() - 1);
    // The test r >= 0 matters for a negative end, because passing -1 on to the single-row overload
    // would empty the whole table.
    for (int r = hi; r >= lo && r >= 0; --r) {
        rmShapeItem(r);
    }
}

// With clear, the row becomes the only chosen one and the current cell moves to it; without, its
// choice is toggled and the others stay. No message is emitted in either case.
void GkMeasureInfo::choseShapeItem(const int &row, bool clear)
{
    if (row < 0 || row >= m_items.size()) {
        return;
    }
    if (clear) {
        m_chosen.clear();
        // Keeps the user's column; the table reports -1 when it has no current cell, and column 0
        // is used then.
        const int column = m_pTable->currentColumn();
        m_pTable->setCurrentCell(row, column < 0 ? 0 : column);
        m_chosen << row;
    } else {
        addItem2List(row, false);
        updateChoosenList(true);
    }
}

// A row outside the list gives an invisible record with its measured values at zero, so callers
// need not test the row first.
tagShapeItem GkMeasureInfo::getShapeItem(int row) const
{
    if (row >= 0 && row < m_items.size()) {
        return m_items[row];
    }
    tagShapeItem empty;
    empty.visible = false;
    empty.length = empty.angle = empty.diameter = empty.perimeter = 0;
    empty.area = empty.distance = empty.width = 0;
    return empty;
}

// Takes one entry per table column in column order, true to show it. A list of another length is
// ignored as a whole, so columns are never matched up wrongly.
void GkMeasureInfo::setShapeItemStates(const QList<bool> &states)
{
    if (states.size() != m_pTable->columnCount()) {
        return;
    }
    for (int i = 0; i < states.size(); ++i) {
        m_pTable->setColumnHidden(i, !states[i]);
    }
}

void GkMeasureInfo::choseAllShapes(bool focus)
{
    m_chosen.clear();
    for (int r = 0; r < m_items.size(); ++r) {
        m_chosen << r;
    }
    updateChoosenList(focus);
    emit postTableMsg(MMSG_RANGE, encodeRange(0, m_items.size()));
}

// The value -1 decodes to -1 for both ends, which tells the receiver that nothing is chosen.
void GkMeasureInfo::cancelChose(bool focus)
{
    m_chosen.clear();
    updateChoosenList(focus);
    emit postTableMsg(MMSG_RANGE, -1);
}

// Control+A is recognised by the Control bit stored at an earlier key press, not by the modifiers
// of the event, so presses and releases of Control must both pass through these handlers.
void GkMeasureInfo::handleKeyPressEvent(QKeyEvent *event, bool focus)
{
    switch (event->key()) {
    case Qt::Key_Control:
        g_iMulti |= 1;
        break;
    case Qt::Key_Shift:
        g_iMulti |= 2;
        break;
    case Qt::Key_A:
        if (g_iMulti & 1) {
            choseAllShapes(focus);
        }
        break;
    case Qt::Key_Escape:
        cancelChose(focus);
        break;
    default:
        break;
    }
}

void GkMeasureInfo::handleKeyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Control) {
        g_iMulti &= ~1;
    } else if (event->key() == Qt::Key_Shift) {
        g_iMulti &= ~2;
    }
}

void GkMeasureInfo::keyPressEvent(QKeyEvent *event)
{
    handleKeyPressEvent(event, true);
    QWidget::keyPressEvent(event);
}

void GkMeasureInfo::keyReleaseEvent(QKeyEvent *event)
{
    handleKeyReleaseEvent(event);
}

// Returning true ends the delivery of Control+A at the table, so the key does not travel on to
// keyPressEvent and choose all rows a second time. Other events go on to the table.
bool GkMeasureInfo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pTable && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_A && (g_iMulti & 1)) {
        choseAllShapes(true);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void GkMeasureInfo::setLockState(int row, bool lock)
{
    for (int i = 0; i < m_pTable->columnCount(); ++i) {
        if (auto *editor = qobject_cast<GkMeasureItem *>(m_pTable->cellWidget(row, i))) {
            editor->setLock(lock);
        }
    }
}

// Takes a whole record, as the property dialog returns it, and places it by its own index. An
// unchanged record sends no message. Only the record is stored here; the cells are not rewritten.
void GkMeasureInfo::modifyShapeItem(tagShapeItem item)
{
    if (item.index < 0 || item.index >= m_items.size() || item == m_items[item.index]) {
        return;
    }
    m_items[item.index] = item;
    emit postTableMsg(MMSG_UPDATE, item.index);
}

// Reads one editor into a copy of the record, and stores and reports it only if the copy differs.
// The type and the measured values have no case and return early, as they cannot be edited.
void GkMeasureInfo::modifyShapeItemByIndex(const int &row, const int &column)
{
    if (row < 0 || row >= m_items.size()) {
        return;
    }
    auto *editor = qobject_cast<GkMeasureItem *>(m_pTable->cellWidget(row, column));
    if (!editor) {
        return;
    }
    tagShapeItem item = m_items[row];
    // Removing rows does not renumber the stored records and an appended one may carry -1, so the
    // index is set from the row.
    item.index = row;
    switch (column) {
    case COL_VISIBLE:
        editor->getContent(&item.visible);
        break;
    case COL_LOCK:
        editor->getContent(&item.lock);
        break;
    case COL_NAME:
        editor->getContent(&item.name);
        break;
    case COL_LABEL:
        editor->getContent(&item.showLabel);
        break;
    case COL_TEXT:
        editor->getContent(&item.text);
        break;
    case COL_CENTER:
    case COL_START:
    case COL_END: {
        QPointF p;
        editor->getContent(&p);
        // The reference selects the field inside the copy, so the taken point is written straight
        // into it.
        QPointF &field = column == COL_CENTER ? item.centerPt
            : column == COL_START             ? item.startPt
                                              : item.endPt;
        const QPointF taken = InfoDialog::clampToPicture(p);
        // A point that would be (0, 0), typed or clamped, stands for no point and is not taken.
        if (!InfoPointItem::isNullPoint(p) && !InfoPointItem::isNullPoint(taken)) {
            field = taken;
        }
        // Show the point as it was taken, or the one the shape holds; writing a point reports
        // nothing.
        editor->setContent(field);
        break;
    }
    case COL_PENWIDTH:
        editor->getContent(&item.penWidth);
        break;
    case COL_PENCOLOR:
        editor->getContent(&item.penColor);
        break;
    case COL_PENSTYLE: {
        // getContent needs a pointer to an ePenStyle, so the value passes through a local that
        // starts with the current style.
        ePenStyle style = static_cast<ePenStyle>(item.penStyle);
        editor->getContent(&style);
        item.penStyle = style;
        break;
    }
    default:
        return;
    }
    if (item != m_items[row]) {
        m_items[row] = item;
        emit postTableMsg(MMSG_UPDATE, row);
    }
}

// Connects or disconnects the change signals of a whole row. UniqueConnection keeps a repeated
// call from reporting an edit twice; it works with a member function but not with a lambda.
void GkMeasureInfo::connectRow(int row, bool on)
{
    for (int i = 0; i < m_pTable->columnCount(); ++i) {
        if (auto *editor = qobject_cast<GkMeasureItem *>(m_pTable->cellWidget(row, i))) {
            if (on) {
                connect(editor,
                        &GkMeasureItem::contentChanged,
                        this,
                        &GkMeasureInfo::onContentChanged,
                        Qt::UniqueConnection);
            } else {
                disconnect(
                    editor, &GkMeasureItem::contentChanged, this, &GkMeasureInfo::onContentChanged);
            }
        }
    }
}

// Writes a record into the editors of a row. The signals stay disconnected meanwhile, because an
// editor that reports its new content would otherwise return as a user's edit while the row is
// half filled. firstColumn shifts all columns.
void GkMeasureInfo::fillTableItems(const int &row, const int &firstColumn, const tagShapeItem &item)
{
    connectRow(row, false);
    const int f = firstColumn;
    auto editorAt = [&](int column) {
        return qobject_cast<GkMeasureItem *>(m_pTable->cellWidget(row, f + column));
    };
    for (int c = 0; c < COL_COUNT; ++c) {
        GkMeasureItem *editor = editorAt(c);
        if (!editor) {
            continue;
        }
        switch (c) {
        case COL_VISIBLE:
            editor->setEditable(true);
            editor->setContent(item.visible);
            break;
        case COL_LOCK:
            editor->setEditable(true);
            editor->setContent(item.lock);
            break;
        case COL_TYPE:
            editor->setEditable(false);
            editor->setContent(typeToString(static_cast<eShapeType>(item.type)));
            break;
        case COL_NAME:
            editor->setEditable(true);
            editor->setContent(item.name);
            break;
        case COL_LABEL:
            editor->setEditable(true);
            editor->setLabelContent(item.shapeLabel);
            editor->setContent(item.showLabel);
            break;
        case COL_TEXT:
            // A null text marks a shape without text and locks out typing; an empty but non-null
            // text can still be edited.
            editor->setEditable(!item.text.isNull());
            editor->setContent(item.text);
            break;
        case COL_CENTER:
        case COL_START:
        case COL_END: {
            const QPointF &p = c == COL_CENTER ? item.centerPt
                : c == COL_START               ? item.startPt
                                               : item.endPt;
            // A point at (0, 0) stands for one the shape does not have, so its cell cannot be
            // edited.
            editor->setEditable(!InfoPointItem::isNullPoint(p));
            editor->setContent(p);
            break;
        }
        case COL_PENWIDTH:
            editor->setEditable(true);
            editor->setContent(item.penWidth);
            break;
        case COL_PENCOLOR:
            editor->setEditable(true);
            editor->setContent(item.penColor);
            break;
        case COL_PENSTYLE:
            editor->setEditable(true);
            // The cast selects the ePenStyle overload; a plain integer would go to the pen width
            // overload, which ignores this editor.
            editor->setContent(static_cast<ePenStyle>(item.penStyle));
            break;
        default: {
            // Must follow the order of the enum from COL_DIAMETER to COL_WIDTH: COL_LENGTH is 12
            // and COL_DIAMETER 9, so index 3 picks the length.
            const double values[] = { item.diameter, item.perimeter, item.area, item.length,
                                      item.angle,    item.distance,  item.width };
            editor->setEditable(false);
            editor->setContent(values[c - COL_DIAMETER]);
            break;
        }
        }
    }
    // Comes after the setEditable calls, because buttons and lists have one enabled state for both
    // and the last call decides.
    setLockState(row, item.lock);
    connectRow(row, true);
}

// Toggles the row: with 2 and 5 chosen, 5 leaves only 2. After clearFirst the list is empty, so
// the row is always added.
void GkMeasureInfo::addItem2List(const int &row, bool clearFirst)
{
    if (clearFirst) {
        m_chosen.clear();
    }
    if (m_chosen.contains(row)) {
        m_chosen.removeAll(row);
    } else {
        m_chosen << row;
    }
}

// Replaces the choice with the rows between both ends, in either order: 6 and 3 choose 3, 4, 5 and
// 6. An end of -1 leaves nothing chosen.
void GkMeasureInfo::addItem2List(const int &first, const int &last)
{
    m_chosen.clear();
    if (first == -1 || last == -1) {
        return;
    }
    const int hi = std::min(std::max(first, last), m_items.size() - 1);
    for (int r = std::min(first, last); r <= hi; ++r) {
        m_chosen << r;
    }
}

void GkMeasureInfo::updateChoosenList(bool focus)
{
    if (focus) {
        m_pTable->setFocus(Qt::OtherFocusReason);
    }
    QItemSelectionModel *model = m_pTable->selectionModel();
    model->clearSelection();
    // The table selects single rows; each chosen row is selected alone and collected, and the
    // collection is selected at the end, so that several rows show as chosen.
    QItemSelection all;
    for (int r : qAsConst(m_chosen)) {
        m_pTable->selectRow(r);
        all.merge(model->selection(), QItemSelectionModel::Select);
    }
    // Selecting through the model adds all rows at once, past the single-row rule that the view
    // applies to selectRow.
    model->select(all, QItemSelectionModel::Select);
}

// Control wins when both modifiers are held. A plain click sets the anchor, and Shift clicks leave
// it in place: with anchor 2, clicking 5 chooses 2 to 5, and clicking 4 next chooses 2 to 4.
void GkMeasureInfo::onCellSingleClicked(QModelIndex index)
{
    const int r = index.row();
    if (g_iMulti & 1) {
        addItem2List(r, false);
        updateChoosenList(true);
        emit postTableMsg(MMSG_TOGGLE, r);
    } else if (g_iMulti & 2) {
        // Without an anchor, the first Shift click only sets one and reports nothing.
        if (m_iAnchor == -1) {
            m_iAnchor = r;
            return;
        }
        addItem2List(m_iAnchor, r);
        updateChoosenList(true);
        emit postTableMsg(MMSG_RANGE, encodeRange(m_iAnchor, r));
    } else {
        m_iAnchor = r;
        addItem2List(r, true);
        emit postTableMsg(MMSG_FOCUS, r);
    }
}

void GkMeasureInfo::onCellDoubleClicked(QModelIndex index)
{
    const int r = index.row();
    emit postTableMsg(MMSG_FOCUS, r);
    if (r < 0 || r >= m_items.size()) {
        return;
    }
    InfoDialog *dialog = infoDialog();
    dialog->setShapeItem(getShapeItem(r));
    // Rows that are added or removed while the dialog runs (the table refilled for another tab)
    // may put another shape at the record's index: the edit then belongs to no row.
    const int rows = m_iRowChanges;
    // Comparing the count, not the number of rows, also catches a refill of equal size: three rows
    // removed and three added raise it by 6.
    if (dialog->exec() == QDialog::Accepted && rows == m_iRowChanges) {
        modifyShapeItem(dialog->shapeItem());
    }
}

// The same dialog serves every row, so setShapeItem must be called before each exec. This widget
// is its parent and deletes it.
InfoDialog *GkMeasureInfo::infoDialog()
{
    if (!m_pDialog) {
        m_pDialog = new InfoDialog(this);
    }
    return m_pDialog;
}

// Works only as a slot, since sender() is null in a direct call. The row is not stored in the
// editor because it changes when rows above are added or removed.
void GkMeasureInfo::onContentChanged()
{
    auto *editor = qobject_cast<GkMeasureItem *>(sender());
    if (!editor) {
        return;
    }
    m_pTable->setFocus(Qt::OtherFocusReason);
    const QRect g = editor->frameGeometry();
    // Cell widgets are children of the table's viewport, so the middle of the editor's frame is
    // already in the coordinates indexAt expects.
    QModelIndex index
        = m_pTable->indexAt(QPoint((g.left() + g.right()) / 2, (g.top() + g.bottom()) / 2));
    // The hit counts only if that cell really holds this editor; an invalid index gives no widget
    // and also leads to the search.
    if (m_pTable->cellWidget(index.row(), index.column()) != editor) {
        // Out of sight (scrolled away or in a hidden column): look the editor up.
        index = QModelIndex();
        for (int r = 0; r < m_pTable->rowCount() && !index.isValid(); ++r) {
            for (int c = 0; c < m_pTable->columnCount(); ++c) {
                if (m_pTable->cellWidget(r, c) == editor) {
                    index = m_pTable->model()->index(r, c);
                    break;
                }
            }
        }
        if (!index.isValid()) {
            return;
        }
    }
    m_pTable->setCurrentIndex(index);
    modifyShapeItemByIndex(index.row(), index.column());
}
