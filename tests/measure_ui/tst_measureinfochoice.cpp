// How the results table chooses rows: the delayed single click, the double click with the
// property dialog, Control, Shift ranges, Control+A and Escape, the messages each of them posts,
// the range value of message 8, and the modifier flags when the application loses the focus.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "gkmeasureitem.h"
#include "infobaseitem.h"
#include "infodialog.h"
#include "infotable.h"
#include "maploader.h"
#include "measureinfofixture.h"

namespace {

QPoint cellCentre(InfoTable *table, int row, int column)
{
    return table->visualRect(table->model()->index(row, column)).center();
}

QList<int> selectedRows(InfoTable *table)
{
    QList<int> rows;
    for (const QModelIndex &i : table->selectionModel()->selectedRows()) {
        rows << i.row();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Answers the next modal property dialog: renames the shape and presses OK, or presses Cancel.
// The answer goes with the context, which the test keeps among its locals: an answer no dialog
// took must not wait in the event queue for the next test's dialog.
void answerDialog(QObject *context, const QString &newName)
{
    QTimer::singleShot(0, context, [newName] {
        auto *dialog = qobject_cast<InfoDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            return;
        }
        if (!newName.isEmpty()) {
            dialog->nameEdit()->setText(newName);
        }
        QTest::mouseClick(newName.isEmpty() ? dialog->cancelButton() : dialog->okButton(),
                          Qt::LeftButton);
        if (dialog->isVisible()) {
            dialog->done(QDialog::Rejected); // never leave the test waiting
        }
    });
}

} // namespace

class TstMeasureInfoChoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void singleClickWaitsForTheTimer();
    void doubleClickOpensTheDialog();
    void clicks_data();
    void clicks();
    void keys_data();
    void keys();
    void modifiersForgottenWhenInactive();
    void rangeValues_data();
    void rangeValues();

private:
    MapLoader m_table;
};

void TstMeasureInfoChoice::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstMeasureInfoChoice::init()
{
    g_iMulti = 0;
}

void TstMeasureInfoChoice::singleClickWaitsForTheTimer()
{
    GkMeasureInfo panel;
    panel.resize(1200, 300);
    addLines(panel, 3);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    InfoTable *table = panel.table();
    MessageLog log(&panel);

    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, {}, cellCentre(table, 1, GkMeasureInfo::COL_LENGTH));
    QVERIFY(log.messages.isEmpty()); // not before the timer ran out
    QTRY_COMPARE(log.messages, QStringList({ "6:1" }));
    QCOMPARE(table->currentRow(), 1);

    // On the current row a click starts the name editor, but not the type cell's.
    auto *name = static_cast<InfoBaseItem *>(
        static_cast<GkMeasureItem *>(table->cellWidget(1, GkMeasureInfo::COL_NAME))->editor());
    auto *type = static_cast<InfoBaseItem *>(
        static_cast<GkMeasureItem *>(table->cellWidget(1, GkMeasureInfo::COL_TYPE))->editor());
    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, {}, cellCentre(table, 1, GkMeasureInfo::COL_TYPE));
    QTRY_COMPARE(log.messages.size(), 2);
    QVERIFY(!type->lineEdit()->isVisible());
    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, {}, cellCentre(table, 1, GkMeasureInfo::COL_NAME));
    QTRY_VERIFY(name->lineEdit()->isVisible());

    // A press beside every row clears the current cell and reports nothing.
    log.messages.clear();
    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, {}, QPoint(5, table->viewport()->height() - 3));
    QCOMPARE(table->currentRow(), -1);
    QVERIFY(!table->findChild<QTimer *>()->isActive());
    QVERIFY(log.messages.isEmpty());
}

void TstMeasureInfoChoice::doubleClickOpensTheDialog()
{
    GkMeasureInfo panel;
    panel.resize(1200, 300);
    addLines(panel, 3);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    InfoTable *table = panel.table();
    MessageLog log(&panel);

    // A double click is a click and then the double-click event, as the window system sends it.
    const QPoint cell = cellCentre(table, 2, GkMeasureInfo::COL_LENGTH);
    QObject answers;
    answerDialog(&answers, QString()); // Cancel
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    QVERIFY(table->findChild<QTimer *>()->isActive());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    QCOMPARE(log.messages, QStringList({ "6:2" }));
    QVERIFY(!table->findChild<QTimer *>()->isActive()); // no single click follows
    QCOMPARE(panel.infoDialog()->shapeItem().name, QString("L3"));

    log.messages.clear();
    answerDialog(&answers, "edge");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    QCOMPARE(log.messages, QStringList({ "6:2", "1:2" }));
    QCOMPARE(panel.getShapeItem(2).name, QString("edge"));
}

void TstMeasureInfoChoice::clicks_data()
{
    // Steps: p<row> plain click, c<row> Control-click, s<row> Shift-click, x<row> removes rows
    // from that row to the end.
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<int>("anchor");

    QTest::addRow("plain") << 6 << "p3" << QStringList { "6:3" } << QList<int> { 3 } << 3;
    QTest::addRow("controlAdds") << 6 << "p1 c3" << QStringList { "6:1", "7:3" }
                                 << QList<int> { 1, 3 } << 1;
    QTest::addRow("controlRemovesAChosenRow")
        << 6 << "p1 c3 c1" << QStringList { "6:1", "7:3", "7:1" } << QList<int> { 3 } << 1;
    QTest::addRow("shiftWithoutAnchor") << 6 << "s5" << QStringList {} << QList<int> {} << 5;
    QTest::addRow("shiftRangeDown")
        << 6 << "p2 s5" << QStringList { "6:2", QString("8:%1").arg(5 * 65536 + 2) }
        << QList<int> { 2, 3, 4, 5 } << 2;
    QTest::addRow("shiftRangeUpKeepsTheAnchor")
        << 6 << "p2 s5 s0" << QStringList { "6:2", QString("8:%1").arg(5 * 65536 + 2), "8:2" }
        << QList<int> { 0, 1, 2 } << 2;
    QTest::addRow("shiftFromAnAnchorPastTheLastRow")
        << 6 << "p5 x4 s1" << QStringList { "6:5", QString("8:%1").arg(1 * 65536 + 5) }
        << QList<int> { 1, 2, 3 } << 5;
    QTest::addRow("controlBeatsShift")
        << 6 << "p1 cs4" << QStringList { "6:1", "7:4" } << QList<int> { 1, 4 } << 1;
}

void TstMeasureInfoChoice::clicks()
{
    QFETCH(int, rows);
    QFETCH(QString, steps);
    GkMeasureInfo panel;
    addLines(panel, rows);
    MessageLog log(&panel);
    bool plainLast = false;
    for (const QString &step : steps.split(' ')) {
        const QString kind = step.left(step.size() - 1);
        const int row = step.right(1).toInt();
        if (kind == "x") {
            panel.rmShapeItem(row, panel.rowCount() - 1);
            continue;
        }
        g_iMulti = (kind.contains('c') ? 1 : 0) | (kind.contains('s') ? 2 : 0);
        plainLast = kind == "p";
        panel.onCellSingleClicked(panel.table()->model()->index(row, GkMeasureInfo::COL_NAME));
    }
    QTEST(log.messages, "messages");
    QTEST(panel.choosenRows(), "chosen");
    QTEST(panel.anchorRow(), "anchor");
    if (!plainLast) {
        // Several chosen rows show as selected in a table that selects single rows.
        QList<int> chosen = panel.choosenRows();
        std::sort(chosen.begin(), chosen.end());
        QCOMPARE(selectedRows(panel.table()), chosen);
    }
}

void TstMeasureInfoChoice::keys_data()
{
    // Keys: C Control held, c Control released, S Shift held, s Shift released, a the A key,
    // e Escape. Forwarded keys come from the main window and leave the focus where it is.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("forwarded");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<int>("bits");

    const QString all = QString("8:%1").arg(3 * 65536);
    QTest::addRow("controlA") << "C a c" << false << QStringList { all } << QList<int> { 0, 1, 2 }
                              << 0;
    QTest::addRow("aAlone") << "a" << false << QStringList {} << QList<int> {} << 0;
    QTest::addRow("escapeWithNothingChosen")
        << "e" << false << QStringList { "8:-1" } << QList<int> {} << 0;
    QTest::addRow("escapeAfterControlA")
        << "C a c e" << false << QStringList { all, "8:-1" } << QList<int> {} << 0;
    QTest::addRow("forwardedControlA")
        << "C a c" << true << QStringList { all } << QList<int> { 0, 1, 2 } << 0;
    QTest::addRow("modifiersHeld") << "C S" << false << QStringList {} << QList<int> {} << 3;
    QTest::addRow("shiftReleased") << "C S s" << false << QStringList {} << QList<int> {} << 1;
}

void TstMeasureInfoChoice::keys()
{
    QFETCH(QString, keys);
    QFETCH(bool, forwarded);
    GkMeasureInfo panel;
    addLines(panel, 3);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.table()->setFocus();
    MessageLog log(&panel);
    for (const QString &k : keys.split(' ')) {
        const bool release = k == "c" || k == "s";
        const Qt::Key key = k.toUpper() == "C" ? Qt::Key_Control
            : k.toUpper() == "S"               ? Qt::Key_Shift
            : k == "a"                         ? Qt::Key_A
                                               : Qt::Key_Escape;
        const Qt::KeyboardModifiers modifiers
            = (g_iMulti & 1) && key == Qt::Key_A ? Qt::ControlModifier : Qt::NoModifier;
        if (forwarded) {
            QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, key, modifiers);
            if (release) {
                panel.handleKeyReleaseEvent(&event);
            } else {
                panel.handleKeyPressEvent(&event, false);
            }
        } else if (release) {
            QTest::keyRelease(panel.table(), key, modifiers);
        } else if (key == Qt::Key_A || key == Qt::Key_Escape) {
            QTest::keyClick(panel.table(), key, modifiers);
        } else {
            QTest::keyPress(panel.table(), key, modifiers);
        }
    }
    QTEST(log.messages, "messages");
    QTEST(panel.choosenRows(), "chosen");
    QTEST(g_iMulti, "bits");
}

void TstMeasureInfoChoice::modifiersForgottenWhenInactive()
{
    GkMeasureInfo panel;
    g_iMulti = 3;
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(g_iMulti, 3);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    QCOMPARE(g_iMulti, 0);
}

void TstMeasureInfoChoice::rangeValues_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("value");

    QTest::addRow("cleared") << -1 << -1 << -1;
    QTest::addRow("downward") << 2 << 5 << 5 * 65536 + 2;
    QTest::addRow("upward") << 5 << 0 << 5;
    QTest::addRow("allOfThree") << 0 << 3 << 3 * 65536;
    QTest::addRow("rowAbove32767") << 3 << 40000 << int(40000u * 65536u + 3u);
    QTest::addRow("anchorAbove32767") << 40000 << 3 << 3 * 65536 + 40000;
}

void TstMeasureInfoChoice::rangeValues()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, value);
    if (first >= 0) {
        QCOMPARE(GkMeasureInfo::encodeRange(first, last), value);
    }
    int f = 7;
    int l = 7;
    GkMeasureInfo::decodeRange(value, &f, &l);
    QCOMPARE(f, first);
    QCOMPARE(l, last);
}

QTEST_MAIN(TstMeasureInfoChoice)
#include "tst_measureinfochoice.moc"
