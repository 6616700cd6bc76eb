// The property dialog: what a shape loads into it, that an unchanged OK is rejected, that each
// edit reaches the record (a colour outside the list only when the user picks another), the
// locked state, and points clamped to the picture in the unit they are shown in.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "../measure/testenv.h"
#include "gkmeasureitem.h"
#include "gkshape.h"
#include "infobaseitem.h"
#include "infodialog.h"
#include "infopointitem.h"
#include "infotable.h"
#include "maploader.h"
#include "pencoloritem.h"
#include "penstyleitem.h"
#include "penwidthitem.h"

namespace {

// Sheet rows of the standard columns.
enum { ROW_LABEL = 0, ROW_TEXT = 1, ROW_CENTER = 2, ROW_START = 3, ROW_LENGTH = 8, ROW_WIDTH = 11 };

// Loads a shape record into the dialog, edits it through the dialog's own editors, accepts, and
// compares the record that comes back. This rectangle is the common starting point; its pen colour
// is one the colour editor cannot show. Point edits depend on the picture size, kept in static
// members of GkShape, and on the resolution and unit in TestEnv. These are set afresh before each
// test, and a test that needs a calibration sets it before it builds the dialog.
tagShapeItem rectangle()
{
    tagShapeItem item;
    item.index = 3;
    item.type = ST_RECT;
    item.name = "R1";
    item.penWidth = 2;
    item.penStyle = PS_DOT;
    item.penColor = QColor(10, 20, 30); // not one of the editor's colours
    // Three label bits are supported, 0x100, 0x2 and 0x1, and just 0x2 is shown at the start.
    item.shapeLabel.flags = 0x103;
    item.showLabel.flags = 0x2;
    // The measures agree with each other: the centre is ((10 + 90) / 2, (20 + 60) / 2) = (50, 40),
    // and sides of 80 and 40 give the perimeter 240 and the area 3200.
    item.centerPt = QPointF(50, 40);
    item.startPt = QPointF(10, 20);
    item.endPt = QPointF(90, 60);
    item.perimeter = 240;
    item.area = 3200;
    item.length = 80;
    item.width = 40;
    return item;
}

// The editors sit in column 0. The cast gives null for an empty cell or another kind of widget, so
// row has to be one of the sheet's own.
GkMeasureItem *sheetEditor(InfoDialog &dialog, int row)
{
    return qobject_cast<GkMeasureItem *>(dialog.sheet()->cellWidget(row, 0));
}

// Enters a point one coordinate at a time: edit state on, text in, editing finished. x is
// committed before y is typed, so the cell passes through a point with the new x and the old y,
// and the limits apply to that point too. The cell must be a point row, because the cast to
// InfoPointItem is not checked at run time.
void typePoint(GkMeasureItem *cell, const QString &x, const QString &y)
{
    auto *point = static_cast<InfoPointItem *>(cell->editor());
    for (InfoBaseItem *coordinate : { point->xEditor(), point->yEditor() }) {
        coordinate->setEditState(true);
        coordinate->lineEdit()->setText(coordinate == point->xEditor() ? x : y);
        coordinate->onEditingFinish();
    }
}

} // namespace

class TstInfoDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loadsTheShape();
    void unchangedOkIsRejected();
    void edits_data();
    void edits();
    void lockedShape();
    void pointsClampedToThePicture_data();
    void pointsClampedToThePicture();
    void typedPointShownAsTaken_data();
    void typedPointShownAsTaken();

private:
    MapLoader m_table;
    QScopedPointer<TestEnv> m_env;
};

void TstInfoDialog::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstInfoDialog::init()
{
    // Keeps a resolution or unit set by one test from reaching the next.
    m_env.reset(new TestEnv);
    // The limits that typed points are clamped to, in pixels.
    GkShape::m_fW = 1000;
    GkShape::m_fH = 800;
}

void TstInfoDialog::loadsTheShape()
{
    InfoDialog dialog;
    dialog.setShapeItem(rectangle());
    QCOMPARE(dialog.typeLabel()->text(), QString("Rectangle"));
    QCOMPARE(dialog.nameEdit()->text(), QString("R1"));
    QCOMPARE(dialog.penWidthEditor()->value(), 2);
    QCOMPARE(dialog.penStyleEditor()->currentIndex(), int(PS_DOT));
    QCOMPARE(dialog.sheet()->rowCount(), 12);
    // Missing text and quantities are hidden rows; only labels, text and points are editable.
    const QList<int> hidden = { ROW_TEXT, 5, 9, 10 }; // text, diameter, angle, distance
    for (int row = 0; row < 12; ++row) {
        QCOMPARE(dialog.sheet()->isRowHidden(row), hidden.contains(row));
        // Rows 2 to 4 are the points. The text row does not count as editable here, because this
        // shape has no text.
        const bool editable = row == ROW_LABEL || (row >= ROW_CENTER && row <= 4);
        QCOMPARE(sheetEditor(dialog, row)->isEditable(), editable);
    }
    // getContent fills the caller's variable, which is a double for a quantity such as the length.
    double length = 0;
    sheetEditor(dialog, ROW_LENGTH)->getContent(&length);
    QCOMPARE(length, 80.0);
}

void TstInfoDialog::unchangedOkIsRejected()
{
    InfoDialog dialog;
    dialog.setShapeItem(rectangle());
    dialog.show();
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The colour editor has no entry for this colour, yet the record must keep it, since no other
    // was picked.
    QCOMPARE(dialog.shapeItem().penColor, QColor(10, 20, 30));
}

void TstInfoDialog::edits_data()
{
    // Each data row makes one edit. The other columns give what the record must hold afterwards,
    // so a field that changes along with it is noticed.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("visible");

    const QColor own(10, 20, 30);
    QTest::addRow("renamedKeepsItsOwnColour") << "name"
                                              << "edge" << own << 0x2 << true;
    QTest::addRow("hiddenKeepsItsOwnColour") << "visible"
                                             << "R1" << own << 0x2 << false;
    QTest::addRow("colourPicked") << "colour"
                                  << "R1" << QColor("gold") << 0x2 << true;
    QTest::addRow("labelsOff") << "labels"
                               << "R1" << own << 0 << true;
}

void TstInfoDialog::edits()
{
    QFETCH(QString, edit);
    InfoDialog dialog;
    dialog.setShapeItem(rectangle());
    dialog.show();
    if (edit == "name") {
        dialog.nameEdit()->setText("edge");
    } else if (edit == "visible") {
        dialog.visibleBox()->setChecked(false);
    } else if (edit == "colour") {
        // Index 9 is gold. This is the one edit here that may replace the colour (10, 20, 30).
        dialog.penColorEditor()->setCurrentIndex(9);
    } else if (edit == "labels") {
        // Entry 0 stands for no labels, so the shown set goes from 0x2 to 0.
        static_cast<QComboBox *>(sheetEditor(dialog, ROW_LABEL)->editor())->setCurrentIndex(0);
    }
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const tagShapeItem item = dialog.shapeItem();
    QTEST(item.name, "name");
    QTEST(item.penColor, "colour");
    QTEST(int(item.showLabel.flags), "shown");
    QTEST(item.visible, "visible");
    QCOMPARE(item.index, 3);
    QCOMPARE(item.penWidth, 2);

    // The next shape loaded starts from its own colour again.
    tagShapeItem other = rectangle();
    // In the colourPicked row the dialog has gold as its picked colour by now, and that choice
    // must not pass to the new shape.
    other.penColor = QColor(1, 2, 3);
    dialog.setShapeItem(other);
    // Gives the second shape an edit of its own. The dialog is already closed, so onAccepted is
    // called directly instead of clicking OK.
    dialog.nameEdit()->setText("again");
    dialog.onAccepted();
    QCOMPARE(dialog.shapeItem().penColor, QColor(1, 2, 3));
}

void TstInfoDialog::lockedShape()
{
    tagShapeItem item = rectangle();
    item.lock = true;
    InfoDialog dialog;
    dialog.setShapeItem(item);
    // The lock box is not in this list: it has to stay usable, or a locked shape could not be
    // unlocked.
    const QList<QWidget *> editors
        = { dialog.nameEdit(),       dialog.visibleBox(),     dialog.sheet(),
            dialog.penWidthEditor(), dialog.penColorEditor(), dialog.penStyleEditor() };
    for (QWidget *w : editors) {
        // The class name in the message tells which editor of the loop failed.
        QVERIFY2(!w->isEnabled(), w->metaObject()->className());
    }
    QVERIFY(dialog.lockBox()->isEnabled());
    // Clearing the box frees the editors at once, without OK or a new load.
    dialog.lockBox()->setChecked(false);
    for (QWidget *w : editors) {
        QVERIFY2(w->isEnabled(), w->metaObject()->className());
    }
    // Loading an unlocked shape after a locked one enables everything too.
    dialog.setShapeItem(item);
    dialog.setShapeItem(rectangle());
    QVERIFY(dialog.nameEdit()->isEnabled());
}

void TstInfoDialog::pointsClampedToThePicture_data()
{
    // The picture is 1000 x 800 pixels; at 2e6 pixels per metre that is 500 x 400 micrometres.
    QTest::addColumn<double>("resolution");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QPointF>("centre");
    QTest::addRow("insideInMicrometres") << 2e6 << "300"
                                         << "200" << QPointF(300, 200);
    // 700 would fit into 1000 pixels but lies past 500 micrometres, so this row tells a limit in
    // the shown unit from one in pixels. The next row does the same for the height with 450.
    QTest::addRow("beyondTheWidthInMicrometres") << 2e6 << "700"
                                                 << "300" << QPointF(500, 300);
    QTest::addRow("beyondTheHeightInMicrometres") << 2e6 << "100"
                                                  << "450" << QPointF(100, 400);
    QTest::addRow("negative") << 2e6 << "-5"
                              << "30" << QPointF(0, 30);
    // A resolution of 0 means no calibration, so the limits are 1000 x 800 pixels: 700 fits and
    // 900 becomes 800.
    QTest::addRow("pixelsWithoutCalibration") << 0.0 << "700"
                                              << "900" << QPointF(700, 800);
}

void TstInfoDialog::pointsClampedToThePicture()
{
    QFETCH(double, resolution);
    QFETCH(QString, x);
    QFETCH(QString, y);
    m_env->resolution = resolution;
    // Set for each data row, even the one with resolution 0, where pixels are used all the same.
    m_env->unit = UNIT_UM;
    InfoDialog dialog;
    dialog.setShapeItem(rectangle());
    typePoint(sheetEditor(dialog, ROW_CENTER), x, y);
    dialog.onAccepted();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QTEST(dialog.shapeItem().centerPt, "centre");
    QCOMPARE(dialog.shapeItem().startPt, QPointF(10, 20));
}

void TstInfoDialog::typedPointShownAsTaken_data()
{
    // The centre is (50, 40); x is typed first, then y. A point that would be (0, 0), typed or
    // clamped, stands for no point: the cell goes back to the point it held.
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QPointF>("centre");
    QTest::addRow("inside") << "30"
                            << "20" << QPointF(30, 20);
    // x becomes 0 and gives (0, 40), then y is cut to the picture height of 800. A 0 in just one
    // coordinate is still a point.
    QTest::addRow("clampedAsTyped") << "-5"
                                    << "900" << QPointF(0, 800);
    // x gives (0, 40), which is kept. y would then make (0, 0), so the cell returns to (0, 40) and
    // not to the (50, 40) it was loaded with.
    QTest::addRow("typedOrigin") << "0"
                                 << "0" << QPointF(0, 40);
    // -5 is clamped to 0 and gives (0, 40). -3 would be clamped to 0 as well and make (0, 0), so
    // the test for no point has to look at the clamped values.
    QTest::addRow("clampedToTheOrigin") << "-5"
                                        << "-3" << QPointF(0, 40);
}

void TstInfoDialog::typedPointShownAsTaken()
{
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(QPointF, centre);
    InfoDialog dialog;
    dialog.setShapeItem(rectangle());
    GkMeasureItem *cell = sheetEditor(dialog, ROW_CENTER);
    typePoint(cell, x, y);
    auto *point = static_cast<InfoPointItem *>(cell->editor());
    // The fields show two decimals, so a coordinate of 0 reads 0.00.
    QCOMPARE(point->xEditor()->text(), QString::number(centre.x(), 'f', 2));
    QCOMPARE(point->yEditor()->text(), QString::number(centre.y(), 'f', 2));
    dialog.onAccepted();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The record must hold the point the cell shows, not the text that was typed.
    QCOMPARE(dialog.shapeItem().centerPt, centre);
}

QTEST_MAIN(TstInfoDialog)
#include "tst_infodialog.moc"
