// The cell editors: what they show for a value, what typing gives back, which input they refuse,
// the colour list, the pen width range, the two-state buttons and how a lock disables them.
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include "cbuttonitem.h"
#include "gkmeasureitem.h"
#include "infobaseitem.h"
#include "infopointitem.h"
#include "maploader.h"
#include "modalwatch.h"
#include "pencoloritem.h"
#include "penwidthitem.h"
#include "texteditdialog.h"

namespace {

// Types into an editor that was started, then ends the edit as Return would.
void typeInto(InfoBaseItem *editor, const QString &text)
{
    editor->setEditState(true);
    // A failing QVERIFY returns from this helper only, so the calling test still runs on to its
    // own checks.
    QVERIFY(editor->lineEdit()->isVisibleTo(editor));
    editor->lineEdit()->setText(text);
    // The slot is called directly, so the edit ends without a key event or a window that has the
    // focus.
    editor->onEditingFinish();
}

} // namespace

// Each test builds its own GkMeasureItem of one kind, sets a value, acts on the cell or its editor
// and reads the value back through getContent, so no cell state passes between tests. The _data
// methods supply the rows; QTEST and QFETCH pick up their columns by name. Where reports matter, a
// QSignalSpy counts contentChanged.
class TstCellEditors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void numberDisplay_data();
    void numberDisplay();
    void pointDisplay_data();
    void pointDisplay();
    void textDisplay_data();
    void textDisplay();
    void longTextOpensTheTextDialog_data();
    void longTextOpensTheTextDialog();
    void typedNumber_data();
    void typedNumber();
    void typedPointCoordinate_data();
    void typedPointCoordinate();
    void nameEdit_data();
    void nameEdit();
    void colourIndex_data();
    void colourIndex();
    void penWidthRange_data();
    void penWidthRange();
    void buttonsFlipAndReport_data();
    void buttonsFlipAndReport();
    void lockDisablesAllButTheLockButton_data();
    void lockDisablesAllButTheLockButton();
    void gettersOfAnotherKindLeaveTheOutput();

private:
    // Shared by all tests of the class and filled once in initTestCase, which Qt Test runs before
    // the first of them.
    MapLoader m_table;
};

void TstCellEditors::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstCellEditors::numberDisplay_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    // The boundary lies between this row and zeroIsAValue: a negative number shows as missing,
    // while 0 is a measured value and shows as "0.00".
    QTest::addRow("negativeIsMissing") << -0.5 << "--";
    QTest::addRow("twoDecimals") << 3.14159 << "3.14";
    QTest::addRow("zeroIsAValue") << 0.0 << "0.00";
    // The extra 0.000001 matters: 2.005 has no exact binary form and is stored slightly below, so
    // with two decimals it could come out as "2.00".
    QTest::addRow("roundsHalfUp") << 2.005001 << "2.01";
}

void TstCellEditors::numberDisplay()
{
    QFETCH(double, value);
    QFETCH(QString, shown);
    GkMeasureItem item(IT_NUMBER);
    item.setContent(value);
    QCOMPARE(static_cast<InfoBaseItem *>(item.editor())->text(), shown);
    // 99 is in no data row, so a getContent that writes nothing is noticed.
    double back = 99;
    item.getContent(&back);
    // The cell must hand back the full value, not the shown one: 3.14159 although it shows "3.14",
    // and -0.5 although it shows "--".
    QCOMPARE(back, value);
}

void TstCellEditors::pointDisplay_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<bool>("framed"); // "(", ",", ")" and the y editor shown
    QTest::addRow("origin") << QPointF(0, 0) << "--"
                            << "--" << false;
    // -0.0 equals 0.0 in a comparison, so this point counts as the origin too and shows as
    // missing.
    QTest::addRow("negativeZero") << QPointF(-0.0, -0.0) << "--"
                                  << "--" << false;
    QTest::addRow("point") << QPointF(12.5, 3) << "12.50"
                           << "3.00" << true;
    // One zero coordinate does not make a point missing; it takes both. Here x shows "0.00" and
    // the frame stays.
    QTest::addRow("onTheYAxis") << QPointF(0, 7) << "0.00"
                                << "7.00" << true;
}

void TstCellEditors::pointDisplay()
{
    QFETCH(QPointF, point);
    GkMeasureItem item(IT_POINT);
    item.setContent(point);
    auto *editor = static_cast<InfoPointItem *>(item.editor());
    QTEST(editor->xEditor()->text(), "x");
    QFETCH(bool, framed);
    // isVisibleTo asks whether the child would show if the editor did, so the cell never has to be
    // put on the screen.
    QCOMPARE(editor->yEditor()->isVisibleTo(editor), framed);
    if (framed) {
        QTEST(editor->yEditor()->text(), "y");
    }
    int framing = 0;
    for (QLabel *label : editor->findChildren<QLabel *>()) {
        // The coordinate editors are labels themselves and turn up in this search. Leaving them
        // out counts just the "(", "," and ")" labels: three for a real point, none for a missing
        // one.
        if (!qobject_cast<InfoBaseItem *>(label) && label->isVisibleTo(editor)) {
            ++framing;
        }
    }
    QCOMPARE(framing, framed ? 3 : 0);
}

void TstCellEditors::textDisplay_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("shown");
    // The same missing text shows differently by state: "--" in a read-only cell, nothing in an
    // editable one, as noNameEditable expects.
    QTest::addRow("noTextReadOnly") << int(IT_TEXT) << QString() << false << "--";
    QTest::addRow("emptyTextEditable") << int(IT_TEXT) << QString("") << true << "";
    QTest::addRow("nameShown") << int(IT_STRING) << QString("L1") << false << "L1";
    QTest::addRow("noNameEditable") << int(IT_STRING) << QString() << true << "";
    // A QLabel guesses the text format by default and would draw this as a heading. The text()
    // check alone would not notice, since text() returns the markup either way; the pixel
    // comparison in the test does.
    QTest::addRow("nameWithMarkup")
        << int(IT_STRING) << QString("<h1>Big</h1>") << true << "<h1>Big</h1>";
    QTest::addRow("textWithMarkup")
        << int(IT_TEXT) << QString("<b>bold</b> & <i>x</i>") << true << "<b>bold</b> & <i>x</i>";
}

void TstCellEditors::textDisplay()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(bool, editable);
    GkMeasureItem item(static_cast<eItemType>(kind));
    item.setEditable(editable);
    item.setContent(text);
    auto *label = static_cast<InfoBaseItem *>(item.editor());
    QTEST(label->text(), "shown");
    // Drawn as typed: the same pixels as a label that shows the text as plain text.
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setAlignment(label->alignment());
    plain.setText(label->text());
    // Both pictures are brought to one format, and the plain label to the same size, because
    // images that differ in either never compare equal.
    const QImage shown = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    plain.resize(label->size());
    QCOMPARE(shown, plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
    // Only name cells take this step. Starting an editable IT_TEXT cell opens a modal dialog,
    // which longTextOpensTheTextDialog covers with a watch in place.
    if (kind == IT_STRING) {
        // A read-only cell cannot be started.
        item.beginEdit(QPoint(1, 1));
        auto *line = static_cast<InfoBaseItem *>(item.editor())->lineEdit();
        QCOMPARE(line->isVisibleTo(item.editor()), editable);
    }
}

void TstCellEditors::longTextOpensTheTextDialog_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("reports");
    QTest::addRow("newText") << "two\nlines" << true << "two\nlines" << 1;
    // Pressing OK on unchanged text is no change, so nothing is reported.
    QTest::addRow("sameText") << "note" << true << "note" << 0;
    QTest::addRow("cancelled") << "other" << false << "note" << 0;
    // An empty text is refused even with OK: the cell keeps "note" and stays silent.
    QTest::addRow("emptyRefused") << "" << true << "note" << 0;
}

void TstCellEditors::longTextOpensTheTextDialog()
{
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    GkMeasureItem item(IT_TEXT);
    item.setEditable(true);
    item.setContent(QString("note"));
    // The spy starts after the first setContent, so the count covers the edit alone.
    QSignalSpy reports(&item, &GkMeasureItem::contentChanged);
    bool shown = false;
    // Watches for as long as the test's locals live: a dialog that never opens leaves no answer
    // behind to run later, in another test, on what is gone.
    ModalWatch watch([&](QWidget *window) {
        auto *dialog = qobject_cast<TextEditDialog *>(window);
        // Any other window is closed so that the test can go on. shown then stays false and the
        // check after beginEdit fails.
        if (!dialog) {
            window->close();
            return;
        }
        // Read before the new text goes in, this proves that the dialog opened with the text the
        // cell holds.
        shown = dialog->getTextString() == QLatin1String("note");
        dialog->setTextString(typed);
        QTest::mouseClick(ok ? dialog->okButton() : dialog->cancelButton(), Qt::LeftButton);
        if (dialog->isVisible()) {
            dialog->done(QDialog::Rejected); // never leave the test waiting
        }
    });
    // The watch has to exist before this call, because beginEdit does not come back until the
    // modal dialog has ended. By the next line its answer is already in the cell.
    item.beginEdit(QPoint(1, 1));
    QVERIFY(shown);
    QString back;
    item.getContent(&back);
    QTEST(back, "text");
    QTEST(int(reports.count()), "reports");
}

void TstCellEditors::typedNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("number");
    QTest::addColumn<int>("reports");
    QTest::addRow("number") << "7.25" << 7.25 << 1;
    // Refused input still counts as one report, though the value stays 4.5. The rows below expect
    // the same.
    QTest::addRow("lettersKeepTheOld") << "abc" << 4.5 << 1;
    QTest::addRow("notANumberKeepsTheOld") << "nan" << 4.5 << 1;
    QTest::addRow("infinityKeepsTheOld") << "inf" << 4.5 << 1;
    QTest::addRow("negativeInfinityKeepsTheOld") << "-inf" << 4.5 << 1;
    // "4.50" is just what the cell shows for 4.5, so ending the edit with it changes nothing and
    // reports nothing.
    QTest::addRow("unchangedReportsNothing") << "4.50" << 4.5 << 0;
}

void TstCellEditors::typedNumber()
{
    QFETCH(QString, typed);
    GkMeasureItem item(IT_NUMBER);
    item.setEditable(true);
    item.setContent(4.5);
    QSignalSpy reports(&item, &GkMeasureItem::contentChanged);
    typeInto(static_cast<InfoBaseItem *>(item.editor()), typed);
    double back = 0;
    item.getContent(&back);
    QTEST(back, "number");
    QTEST(int(reports.count()), "reports");
}

void TstCellEditors::typedPointCoordinate_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<bool>("x");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("reports");
    const QPointF from(12.5, 3);
    // Only the typed coordinate may change: (12.5, 3) with x set to 20 becomes (20, 3), and newY
    // keeps x at 12.5.
    QTest::addRow("newX") << from << true << "20" << QPointF(20, 3) << 1;
    QTest::addRow("newY") << from << false << "8.5" << QPointF(12.5, 8.5) << 1;
    QTest::addRow("notANumber") << from << true << "nan" << QPointF(12.5, 3) << 1;
    QTest::addRow("infinity") << from << false << "inf" << QPointF(12.5, 3) << 1;
    // (0, 0) stands for no point: not taken, and the cell shows the point it holds again.
    QTest::addRow("yMakesTheOrigin") << QPointF(0, 3) << false << "0" << QPointF(0, 3) << 0;
    // "-0" is read as negative zero, which equals 0, so with y at 0 this would also make the
    // origin and is turned down.
    QTest::addRow("xMakesTheOrigin") << QPointF(7, 0) << true << "-0" << QPointF(7, 0) << 0;
}

void TstCellEditors::typedPointCoordinate()
{
    QFETCH(QPointF, from);
    QFETCH(bool, x);
    QFETCH(QString, typed);
    GkMeasureItem item(IT_POINT);
    // A fixed width makes the click positions certain: the middle is at 70, so x = 10 falls in the
    // left half and x = 130 in the right.
    item.resize(140, 26);
    item.setEditable(true);
    item.setContent(from);
    QSignalSpy reports(&item, &GkMeasureItem::contentChanged);
    auto *editor = static_cast<InfoPointItem *>(item.editor());
    // The left half of the cell starts the x editor, the right half the y editor.
    item.beginEdit(QPoint(x ? 10 : 130, 5));
    InfoBaseItem *started = x ? editor->xEditor() : editor->yEditor();
    // Proves that the click started the intended editor before anything is typed into it.
    QVERIFY(started->lineEdit()->isVisibleTo(started));
    started->lineEdit()->setText(typed);
    started->onEditingFinish();
    QPointF back;
    item.getContent(&back);
    QTEST(back, "point");
    QTEST(int(reports.count()), "reports");
    // What the cell shows is the point it holds.
    QCOMPARE(editor->xEditor()->text(), QString::number(back.x(), 'f', 2));
    QCOMPARE(editor->yEditor()->text(), QString::number(back.y(), 'f', 2));
}

void TstCellEditors::nameEdit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("reports");
    QTest::addRow("sameName") << "L1" << 0;
    QTest::addRow("newName") << "edge" << 1;
}

void TstCellEditors::nameEdit()
{
    QFETCH(QString, typed);
    GkMeasureItem item(IT_STRING);
    item.setEditable(true);
    item.setContent(QString("L1"));
    QSignalSpy reports(&item, &GkMeasureItem::contentChanged);
    auto *editor = static_cast<InfoBaseItem *>(item.editor());
    typeInto(editor, typed);
    // Losing the focus after Return ends the same edit again; it must not count twice.
    editor->onEditingFinish();
    QTEST(int(reports.count()), "reports");
    QString back;
    item.getContent(&back);
    QCOMPARE(back, typed);
    // The line edit is read-only again once the edit has ended, also after the second call.
    QVERIFY(editor->lineEdit()->isReadOnly());
}

void TstCellEditors::colourIndex_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("index");
    // Transparency plays no part in the search: red with alpha 128 still finds the entry for red.
    QTest::addRow("redHalfTransparent") << QColor(255, 0, 0, 128) << 0;
    // Index 0 has two meanings, the first colour and "not found", so a caller cannot tell them
    // apart by the result.
    QTest::addRow("notInTheList") << QColor(1, 2, 3) << 0;
    QTest::addRow("gold") << QColor("gold") << 9;
    QTest::addRow("white") << QColor("white") << 20;
    // An invalid QColor reports the RGB value of black, so comparing RGB alone would wrongly find
    // the black entry.
    QTest::addRow("invalidIsNotBlack") << QColor() << 0;
}

void TstCellEditors::colourIndex()
{
    QFETCH(QColor, colour);
    QFETCH(int, index);
    QCOMPARE(PenColorItem::getColorFromQColor(colour), index);
    GkMeasureItem item(IT_PENCOLOR);
    item.setContent(colour);
    QColor back;
    item.getContent(&back);
    // The cell gives back the list entry, not the colour it was given: (1, 2, 3) comes back as
    // entry 0.
    QCOMPARE(back, QColor(PenColorItem::colorNames()[index]));
}

void TstCellEditors::penWidthRange_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("width");
    QTest::addRow("lowest") << 0 << 0;
    QTest::addRow("highest") << 8 << 8;
    QTest::addRow("aboveIsCut") << 9 << 8;
    QTest::addRow("belowIsCut") << -1 << 0;
}

void TstCellEditors::penWidthRange()
{
    QFETCH(int, set);
    GkMeasureItem item(IT_PENWIDTH);
    item.setContent(set);
    // -5 is outside the range and no row expects it, so a getter that leaves the output alone
    // fails.
    int back = -5;
    item.getContent(&back);
    QTEST(back, "width");
}

void TstCellEditors::buttonsFlipAndReport_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("initially");
    QTest::addRow("visibleStartsSelected") << int(IT_VISIBLE) << true;
    QTest::addRow("lockStartsFree") << int(IT_LOCK) << false;
}

void TstCellEditors::buttonsFlipAndReport()
{
    QFETCH(int, kind);
    QFETCH(bool, initially);
    GkMeasureItem item(static_cast<eItemType>(kind));
    auto *button = static_cast<CButtonItem *>(item.editor());
    const QImage before = button->icon().pixmap(16, 16).toImage();
    // Two null images compare equal, so without this check a missing icon could pass the last
    // comparison.
    QVERIFY(!before.isNull());
    // Starts as the opposite of the expected state, so the comparison passes only if getContent
    // really writes.
    bool state = !initially;
    item.getContent(&state);
    QCOMPARE(state, initially);
    QSignalSpy reports(&item, &GkMeasureItem::contentChanged);
    // One click must do three things together: flip the state, report once and change the icon.
    QTest::mouseClick(button, Qt::LeftButton);
    item.getContent(&state);
    QCOMPARE(state, !initially);
    QCOMPARE(reports.count(), 1);
    QVERIFY(button->icon().pixmap(16, 16).toImage() != before);
    // Writing the state shows its icon again and reports nothing by itself.
    item.setContent(initially);
    QCOMPARE(button->icon().pixmap(16, 16).toImage(), before);
}

void TstCellEditors::lockDisablesAllButTheLockButton_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("disabled");
    QTest::addRow("visible") << int(IT_VISIBLE) << true;
    // The lock button has to stay enabled under a lock, or the user could not release it again.
    QTest::addRow("lock") << int(IT_LOCK) << false;
    QTest::addRow("label") << int(IT_LABEL) << true;
    QTest::addRow("penWidth") << int(IT_PENWIDTH) << true;
    QTest::addRow("penColour") << int(IT_PENCOLOR) << true;
    QTest::addRow("penStyle") << int(IT_PENSTYLE) << true;
}

void TstCellEditors::lockDisablesAllButTheLockButton()
{
    QFETCH(int, kind);
    QFETCH(bool, disabled);
    GkMeasureItem item(static_cast<eItemType>(kind));
    // Made editable first, so that a disabled editor can only come from the lock.
    item.setEditable(true);
    item.setLock(true);
    QCOMPARE(item.editor()->isEnabled(), !disabled);
    item.setLock(false);
    QVERIFY(item.editor()->isEnabled());
}

void TstCellEditors::gettersOfAnotherKindLeaveTheOutput()
{
    GkMeasureItem number(IT_NUMBER);
    number.setEditable(true);
    number.setContent(QString("text")); // not a number cell: ignored
    number.setContent(2.0);
    // These values are marks: each getter below asks a number cell for another kind of value and
    // must leave its output as it was.
    QString text = "kept";
    QPointF point(1, 2);
    bool flag = true;
    number.getContent(&text);
    number.getContent(&point);
    number.getContent(&flag);
    QCOMPARE(text, QString("kept"));
    QCOMPARE(point, QPointF(1, 2));
    QVERIFY(flag);
    // A locked number cell does not start editing.
    number.setLock(true);
    number.beginEdit(QPoint(1, 1));
    auto *editor = static_cast<InfoBaseItem *>(number.editor());
    QVERIFY(!editor->lineEdit()->isVisibleTo(editor));
}

QTEST_MAIN(TstCellEditors)
#include "tst_celleditors.moc"
