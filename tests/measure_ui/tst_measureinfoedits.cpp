// How the results table keeps its rows: edits in the cells reach the row's record and post
// message 1 only when the record changed, refreshed rows report nothing, rows are added, updated
// and removed by index, and columns are shown by the flags of the column page.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QtTest>

#include "../measure/testenv.h"
#include "gkmeasureitem.h"
#include "gkshape.h"
#include "infobaseitem.h"
#include "infodialog.h"
#include "infopointitem.h"
#include "infotable.h"
#include "maploader.h"
#include "measureinfofixture.h"
#include "modalwatch.h"
#include "texteditdialog.h"

namespace {

// Drives a GkMeasureInfo panel through its own cell editors and its record calls, then compares
// the stored records, what the cells show and the messages that were sent. init() gives every test
// row a fresh environment and picture size, and each test fills its own panel. A MessageLog is
// attached only after the rows are ready, so it holds just what the tested step caused, as strings
// of message and row: "1:1" is message 1 for row 1. cell() reaches an editor, type() makes a text
// edit in one, and names() reads the whole table back through both cells and records.
GkMeasureItem *cell(GkMeasureInfo &panel, int row, int column)
{
    // The cast gives null for a place without a GkMeasureItem, and callers mostly use the result
    // at once, so the row must have been added before.
    return qobject_cast<GkMeasureItem *>(panel.table()->cellWidget(row, column));
}

// Makes a text edit without key or focus events. QLineEdit::setText does not emit editingFinished,
// so the finish handler is called by hand; without that call the new text would stay in the line
// edit and never reach the record.
void type(InfoBaseItem *editor, const QString &text)
{
    editor->setEditState(true);
    editor->lineEdit()->setText(text);
    editor->onEditingFinish();
}

// Reads the name of each row from its cell and checks it against the record at the same index. A
// row whose cell says L2 while its record says L3 comes back as "shows L2", so a comparison with
// the expected list fails and the failure text tells which side is wrong.
QStringList names(GkMeasureInfo &panel)
{
    QStringList n;
    for (int r = 0; r < panel.rowCount(); ++r) {
        QString shown;
        cell(panel, r, GkMeasureInfo::COL_NAME)->getContent(&shown);
        // Each row shows its own record.
        n << (shown == panel.getShapeItem(r).name ? shown : "shows " + shown);
    }
    return n;
}

} // namespace

class TstMeasureInfoEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cellEdits_data();
    void cellEdits();
    void dialogsOutliveTheirRow_data();
    void dialogsOutliveTheirRow();
    void refreshReportsNothing();
    void cellStates();
    void addAndUpdate();
    void remove_data();
    void remove();
    void emptyRecordOutOfRange();
    void columnStates_data();
    void columnStates();

private:
    // Loaded once in initTestCase() and alive for the whole run, so every panel built by a test
    // finds its texts.
    MapLoader m_table;
    // Replaced before each test row, so the resolution and unit set by cellEdits() do not carry
    // over into the next one.
    QScopedPointer<TestEnv> m_env;
};

void TstMeasureInfoEdits::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

// Qt Test calls this before every test function and again before every data row, which is why
// shared static state is set here and not in initTestCase().
void TstMeasureInfoEdits::init()
{
    m_env.reset(new TestEnv);
    // These sizes are static members shared by all shapes. The limits expected in cellEdits_data()
    // are computed from them, so a change here changes those numbers too.
    GkShape::m_fW = 1000;
    GkShape::m_fH = 800;
    g_iMulti = 0;
}

// "edit" is a small command that cellEdits() splits at the blank: the cell to use and, where
// needed, a value for it. "field" must be a key of the map built at the end of cellEdits(), and
// "value" is what that field holds afterwards. An edit that leaves the record as it was expects an
// empty message list.
void TstMeasureInfoEdits::cellEdits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");

    // All edits are made in row 1, the middle of three, so a message for a wrong row or a change
    // to a neighbour shows up.
    const QStringList changed = { "1:1" };
    QTest::addRow("newName") << "name edge" << changed << "name" << QVariant("edge");
    // Row 1 is named L2 by addLines, so typing L2 finishes an edit that changes nothing and must
    // stay silent.
    QTest::addRow("sameName") << "name L2" << QStringList {} << "name" << QVariant("L2");
    // No value is given: one click toggles the button, and the record starts out visible and
    // unlocked.
    QTest::addRow("hidden") << "visible" << changed << "visible" << QVariant(false);
    QTest::addRow("locked") << "lock" << changed << "lock" << QVariant(true);
    QTest::addRow("labelsOff") << "label 0" << changed << "showLabel" << QVariant(0);
    QTest::addRow("penWidth") << "width 3" << changed << "penWidth" << QVariant(3);
    QTest::addRow("penColourPicked")
        << "colour 9" << changed << "penColor" << QVariant(QColor("gold"));
    QTest::addRow("penStyle") << "style 2" << changed << "penStyle" << QVariant(2);
    // Writing back an edited name must not also write back what the colour cell holds. The colour
    // here was set through updateShapeItem, not picked in the cell, and has to survive the rename.
    QTest::addRow("renameKeepsAnOutsideColour")
        << "name edge" << changed << "penColor" << QVariant(QColor(10, 20, 30));
    // The picture is 1000 x 800 pixels, that is 500 x 400 micrometres at 2e6 pixels per metre.
    QTest::addRow("startXClampedInMicrometres")
        << "startX 900" << changed << "startPt" << QVariant(QPointF(500, 20));
    QTest::addRow("startYClampedInMicrometres")
        << "startY 450" << changed << "startPt" << QVariant(QPointF(11, 400));
    // 300 lies between 0 and 500, so it is taken as typed; only x changes and y keeps its 20.
    QTest::addRow("startInside") << "startX 300" << changed << "startPt"
                                 << QVariant(QPointF(300, 20));
    // The lower limit is 0 on both axes: -4 becomes 0, which differs from the old 20 and therefore
    // counts as a change.
    QTest::addRow("startNegative")
        << "startY -4" << changed << "startPt" << QVariant(QPointF(11, 0));
    // A text that gives no usable coordinate leaves the point at (11, 20) and sends nothing.
    QTest::addRow("startNotANumber")
        << "startX nan" << QStringList {} << "startPt" << QVariant(QPointF(11, 20));
    // A point on the y = 0 edge whose x is clamped to 0 would be (0, 0), which stands for no
    // point: it is not taken, and the cell shows the point again.
    QTest::addRow("clampedToTheOrigin")
        << "startXOnTheEdge -5" << QStringList {} << "startPt" << QVariant(QPointF(11, 0));
    // A y of 0 alone is a valid position; only the pair (0, 0) is refused.
    QTest::addRow("onTheEdgeInside")
        << "startXOnTheEdge 30" << changed << "startPt" << QVariant(QPointF(30, 0));
}

void TstMeasureInfoEdits::cellEdits()
{
    QFETCH(QString, edit);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    // Set before the panel and its cells are built. With these values 1000 pixels / 2e6 pixels per
    // metre = 500 micrometres, the largest x a cell accepts.
    m_env->resolution = 2e6;
    m_env->unit = UNIT_UM;
    GkMeasureInfo panel;
    addLines(panel, 3);
    // A copy of the record: changing it has no effect on the table until updateShapeItem writes it
    // back to the row given by its index.
    tagShapeItem own = panel.getShapeItem(1);
    own.penColor = QColor(10, 20, 30);
    if (edit.startsWith("startXOnTheEdge")) {
        own.startPt.setY(0);
    }
    // Comes before the log is attached, so that the preparation cannot be mistaken for a result of
    // the edit.
    panel.updateShapeItem(own);
    MessageLog log(&panel);

    const QStringList words = edit.split(' ');
    const QString what = words[0];
    // toInt() gives 0 for words that are not whole numbers, such as "edge" or "nan". The name and
    // start branches therefore use words[1] itself.
    const int arg = words.size() > 1 ? words[1].toInt() : 0;
    if (what == "name") {
        // The kind of editor depends on the column and the static_cast does not check it, so the
        // column and the type named here must be changed together.
        type(static_cast<InfoBaseItem *>(cell(panel, 1, GkMeasureInfo::COL_NAME)->editor()),
             words[1]);
    } else if (what == "visible" || what == "lock") {
        const int column = what == "visible" ? GkMeasureInfo::COL_VISIBLE : GkMeasureInfo::COL_LOCK;
        QTest::mouseClick(static_cast<QPushButton *>(cell(panel, 1, column)->editor()),
                          Qt::LeftButton);
    } else if (what == "label") {
        // A combo box signals only when its index really changes, and a spin box only when its
        // value does. The values in the data rows must therefore differ from what addLines and the
        // update above put into the cell.
        static_cast<QComboBox *>(cell(panel, 1, GkMeasureInfo::COL_LABEL)->editor())
            ->setCurrentIndex(arg);
    } else if (what == "width") {
        static_cast<QSpinBox *>(cell(panel, 1, GkMeasureInfo::COL_PENWIDTH)->editor())
            ->setValue(arg);
    } else if (what == "colour" || what == "style") {
        const int column
            = what == "colour" ? GkMeasureInfo::COL_PENCOLOR : GkMeasureInfo::COL_PENSTYLE;
        static_cast<QComboBox *>(cell(panel, 1, column)->editor())->setCurrentIndex(arg);
    } else if (what.startsWith("start")) {
        auto *point
            = static_cast<InfoPointItem *>(cell(panel, 1, GkMeasureInfo::COL_START)->editor());
        // A start cell has one editor per axis. Finishing one of them still yields a whole point,
        // made of the typed coordinate and the other one as it was.
        type(what == "startY" ? point->yEditor() : point->xEditor(), words[1]);
        // The cell shows the point as it was taken.
        QPointF shown;
        cell(panel, 1, GkMeasureInfo::COL_START)->getContent(&shown);
        QCOMPARE(shown, panel.getShapeItem(1).startPt);
    }
    QTEST(log.messages, "messages");
    const tagShapeItem item = panel.getShapeItem(1);
    // The values are compared as QVariant, so each must have the type used in the data rows; that
    // is why the label flags are converted to int.
    const QMap<QString, QVariant> fields = {
        { "name", item.name },         { "visible", item.visible },
        { "lock", item.lock },         { "showLabel", int(item.showLabel.flags) },
        { "penWidth", item.penWidth }, { "penColor", item.penColor },
        { "penStyle", item.penStyle }, { "startPt", item.startPt },
    };
    // A field name that is not in the map gives an invalid QVariant, so a misspelt data row fails
    // instead of passing unnoticed.
    QCOMPARE(fields.value(field), value);
    if (!log.messages.isEmpty()) {
        QCOMPARE(panel.table()->currentRow(), 1); // the edited row becomes current
    }
    // The other rows are untouched.
    QCOMPARE(panel.getShapeItem(0), lineRecord(0));
    QCOMPARE(panel.getShapeItem(2), lineRecord(2));
}

// The four rows cover both kinds of dialog, each with the table left empty and with a new row at
// the same index.
void TstMeasureInfoEdits::dialogsOutliveTheirRow_data()
{
    QTest::addColumn<bool>("textCell"); // the text cell's dialog, else the property dialog
    QTest::addColumn<bool>("refilled"); // another shape's row takes the place of the one edited
    QTest::addRow("textCellRowRemoved") << true << false;
    QTest::addRow("textCellRowReplaced") << true << true;
    QTest::addRow("propertyDialogRowRemoved") << false << false;
    QTest::addRow("propertyDialogRowReplaced") << false << true;
}

void TstMeasureInfoEdits::dialogsOutliveTheirRow()
{
    // The table is refilled (another tab, a camera gone) while a dialog opened from a row is
    // still open: the dialog's answer belongs to no row any more and is dropped, and nothing is
    // freed twice.
    QFETCH(bool, textCell);
    QFETCH(bool, refilled);
    GkMeasureInfo panel;
    // Only a text shape has an editable text cell, so the record is turned into one before it is
    // added.
    tagShapeItem note = lineRecord(0);
    note.type = ST_TEXT;
    note.text = QStringLiteral("note");
    panel.addShapeItem(note);
    // It has index 0 like the record being edited. An answer stored by row number alone would land
    // in it, and the comparison at the end would show that.
    const tagShapeItem other = lineRecord(0);
    // A QPointer turns null when the cell is deleted, which is how the callback can tell that the
    // cell is gone.
    QPointer<GkMeasureItem> textCell0 = cell(panel, 0, GkMeasureInfo::COL_TEXT);
    MessageLog log(&panel);
    int seen = 0;
    // The callback runs while the call that opened the dialog has not yet returned, so the rows
    // change underneath a dialog still in use. A failed check inside it leaves only the callback,
    // not the test function.
    ModalWatch watch([&](QWidget *window) {
        ++seen;
        QPointer<QWidget> open = window;
        // A failed check below leaves this function early; the dialog must not stay open and keep
        // the test waiting in its event loop.
        const auto closeLeftOpen = qScopeGuard([&open] {
            if (open && open->isVisible()) {
                open->close();
            }
        });
        auto *property = qobject_cast<InfoDialog *>(window);
        // The window is an InfoDialog exactly when the property dialog was asked for; any other
        // mix means the wrong dialog opened.
        QCOMPARE(property == nullptr, textCell);
        // A negative index removes all rows, including the one the dialog was opened from.
        panel.rmShapeItem(-1);
        if (refilled) {
            panel.addShapeItem(other);
        }
        // The cells removed go at once, as they would in the dialog's own event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The property dialog outlives the row. It is accepted with a new name after the row is
        // gone, and that name must not appear in whatever row now has index 0.
        if (property) {
            property->nameEdit()->setText(QStringLiteral("renamed"));
            property->onAccepted();
        } else {
            // The text dialog went with its cell.
            QVERIFY(!textCell0);
            QVERIFY(!open);
        }
    });
    if (textCell) {
        // Returns only after the dialog has closed, and the cell it was called on is deleted in
        // the meantime.
        textCell0->beginEdit(QPoint(1, 1));
    } else {
        panel.onCellDoubleClicked(panel.table()->model()->index(0, GkMeasureInfo::COL_NAME));
    }
    // Without this a dialog that never opened would let the test pass, since the checks in the
    // callback would not have run.
    QCOMPARE(seen, 1);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(panel.rowCount(), refilled ? 1 : 0);
    if (refilled) {
        QCOMPARE(panel.getShapeItem(0), other);
    }
    // Nothing but the row made current by the double click is reported.
    QCOMPARE(log.messages, textCell ? QStringList() : QStringList({ "6:0" }));
}

// The update touches a text, a button, a spin box, a combo box and a point at once. Setting those
// editors from code can raise the same widget signals as a user's edit, and none of them may come
// out as a message.
void TstMeasureInfoEdits::refreshReportsNothing()
{
    GkMeasureInfo panel;
    addLines(panel, 2);
    MessageLog log(&panel);
    tagShapeItem item = panel.getShapeItem(0);
    item.name = "moved";
    item.visible = false;
    item.penWidth = 5;
    item.showLabel.flags = 0;
    item.startPt = QPointF(1, 2);
    panel.updateShapeItem(item);
    QVERIFY(log.messages.isEmpty());
    QString name;
    cell(panel, 0, GkMeasureInfo::COL_NAME)->getContent(&name);
    QCOMPARE(name, QString("moved"));
    int width = 0;
    cell(panel, 0, GkMeasureInfo::COL_PENWIDTH)->getContent(&width);
    QCOMPARE(width, 5);
    // An edit afterwards still reports.
    static_cast<QSpinBox *>(cell(panel, 0, GkMeasureInfo::COL_PENWIDTH)->editor())->setValue(6);
    // One entry, for row 0: the update before it left nothing behind that would now be sent as
    // well.
    QCOMPARE(log.messages, QStringList({ "1:0" }));
}

void TstMeasureInfoEdits::cellStates()
{
    GkMeasureInfo panel;
    addLines(panel, 1);
    tagShapeItem text = lineRecord(1);
    text.type = ST_TEXT;
    text.text = "note";
    // (0, 0) stands for no point, so the start cell of this row has nothing to edit.
    text.startPt = QPointF(0, 0);
    text.lock = true;
    panel.addShapeItem(text);

    auto *lineText = static_cast<InfoBaseItem *>(cell(panel, 0, GkMeasureInfo::COL_TEXT)->editor());
    QCOMPARE(lineText->text(), QString("--"));
    QVERIFY(!lineText->isEditable());
    QVERIFY(!cell(panel, 0, GkMeasureInfo::COL_CENTER)->isEditable()); // (0, 0)
    QVERIFY(cell(panel, 0, GkMeasureInfo::COL_START)->isEditable());
    QVERIFY(!cell(panel, 0, GkMeasureInfo::COL_TYPE)->isEditable());
    QVERIFY(!cell(panel, 0, GkMeasureInfo::COL_LENGTH)->isEditable());
    // This row is locked, yet its text cell is editable: isEditable() tells whether the cell has a
    // value to edit, while the lock is kept apart and asked for with isLocked().
    QVERIFY(cell(panel, 1, GkMeasureInfo::COL_TEXT)->isEditable());
    QVERIFY(!cell(panel, 1, GkMeasureInfo::COL_START)->isEditable());

    // A locked row keeps only its lock button.
    QVERIFY(cell(panel, 1, GkMeasureInfo::COL_LOCK)->editor()->isEnabled());
    QVERIFY(!cell(panel, 1, GkMeasureInfo::COL_VISIBLE)->editor()->isEnabled());
    QVERIFY(!cell(panel, 1, GkMeasureInfo::COL_PENCOLOR)->editor()->isEnabled());
    QVERIFY(cell(panel, 1, GkMeasureInfo::COL_NAME)->isLocked());
    // Unlocks the row in place, without a new record, and the other editors of the row must
    // follow.
    panel.setLockState(1, false);
    QVERIFY(cell(panel, 1, GkMeasureInfo::COL_VISIBLE)->editor()->isEnabled());
    QVERIFY(!cell(panel, 1, GkMeasureInfo::COL_NAME)->isLocked());

    // Every editor is at least as wide as its column was made.
    for (int c = 0; c < GkMeasureInfo::COL_COUNT; ++c) {
        QCOMPARE(panel.table()->columnWidth(c), cell(panel, 0, c)->minimumWidth());
    }
}

void TstMeasureInfoEdits::addAndUpdate()
{
    GkMeasureInfo panel;
    addLines(panel, 3);
    MessageLog log(&panel);
    tagShapeItem front = lineRecord(0);
    front.name = "front";
    // Index 0 is taken, so the new record goes in front and L1 to L3 move to rows 1 to 3. names()
    // also proves that the records moved along with their cells.
    panel.addShapeItem(front);
    tagShapeItem last = lineRecord(panel.rowCount());
    last.name = "last";
    panel.addShapeItem(last); // an index equal to the row count appends
    QCOMPARE(names(panel), QStringList({ "front", "L1", "L2", "L3", "last" }));

    // With five rows this index is 5. Adding would append there, but an update needs a row that
    // exists, so the record is dropped.
    tagShapeItem beyond = lineRecord(panel.rowCount());
    beyond.name = "ignored";
    panel.updateShapeItem(beyond);
    // For an update -1 means no row, unlike in rmShapeItem, where it means all of them.
    beyond.index = -1;
    panel.updateShapeItem(beyond);
    tagShapeItem second = lineRecord(1);
    second.name = "second";
    panel.updateShapeItem(second);
    QCOMPARE(names(panel), QStringList({ "front", "second", "L2", "L3", "last" }));
    QVERIFY(log.messages.isEmpty());
}

void TstMeasureInfoEdits::remove_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last"); // -2: remove one row by index
    QTest::addColumn<QStringList>("left");
    QTest::addRow("oneRow") << 1 << -2 << QStringList { "L1", "L3", "L4", "L5" };
    // Five rows have the indexes 0 to 4, so 5 is the first one outside and nothing is removed.
    QTest::addRow("beyondTheLastRow") << 5 << -2 << QStringList { "L1", "L2", "L3", "L4", "L5" };
    QTest::addRow("negativeRemovesAll") << -1 << -2 << QStringList {};
    // Both ends belong to the range: 1 to 3 removes L2, L3 and L4. The ends may also be given in
    // reverse order.
    QTest::addRow("range") << 1 << 3 << QStringList { "L1", "L5" };
    QTest::addRow("reversedRange") << 3 << 1 << QStringList { "L1", "L5" };
    // The range is cut at the last row: 3 to 9 removes rows 3 and 4.
    QTest::addRow("rangePastTheEnd") << 3 << 9 << QStringList { "L1", "L2", "L3" };
    QTest::addRow("rangeBeyondTheEnd") << 7 << 9 << QStringList { "L1", "L2", "L3", "L4", "L5" };
}

void TstMeasureInfoEdits::remove()
{
    QFETCH(int, first);
    QFETCH(int, last);
    GkMeasureInfo panel;
    addLines(panel, 5);
    if (last == -2) {
        panel.rmShapeItem(first);
    } else {
        panel.rmShapeItem(first, last);
    }
    QTEST(names(panel), "left");
    // The panel's count and the table widget's count must shrink together, or rows would be shown
    // without a record.
    QCOMPARE(panel.table()->rowCount(), panel.rowCount());
}

void TstMeasureInfoEdits::emptyRecordOutOfRange()
{
    GkMeasureInfo panel;
    addLines(panel, 1);
    // With one row, -1 and 1 are the nearest indexes on either side of the valid 0.
    for (int row : { -1, 1 }) {
        const tagShapeItem e = panel.getShapeItem(row);
        QVERIFY(!e.visible && !e.lock && e.type == 0 && e.penWidth == 0);
        QVERIFY(e.name.isNull() && e.text.isNull() && !e.penColor.isValid());
        QCOMPARE(e.startPt, QPointF(0, 0));
        QCOMPARE(e.length, 0.0);
        QCOMPARE(e.area, 0.0);
    }
}

// The list is taken only when it has exactly one flag per column. One flag more or fewer makes the
// panel ignore all of it, not just the surplus or the gap.
void TstMeasureInfoEdits::columnStates_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("applied");
    QTest::addRow("oneFlagPerColumn") << int(GkMeasureInfo::COL_COUNT) << true;
    QTest::addRow("oneFlagTooFew") << int(GkMeasureInfo::COL_COUNT) - 1 << false;
    QTest::addRow("oneFlagTooMany") << int(GkMeasureInfo::COL_COUNT) + 1 << false;
}

void TstMeasureInfoEdits::columnStates()
{
    QFETCH(int, flags);
    QFETCH(bool, applied);
    GkMeasureInfo panel;
    addLines(panel, 1);
    QList<bool> states;
    for (int i = 0; i < flags; ++i) {
        // Even columns are shown and odd ones hidden, so a list applied one place off would be
        // noticed.
        states << (i % 2 == 0);
    }
    panel.setShapeItemStates(states);
    for (int c = 0; c < GkMeasureInfo::COL_COUNT; ++c) {
        // For a refused list the expected value is false everywhere: all columns stay shown.
        QCOMPARE(panel.table()->isColumnHidden(c), applied && c % 2 == 1);
    }
}

QTEST_MAIN(TstMeasureInfoEdits)
#include "tst_measureinfoedits.moc"
