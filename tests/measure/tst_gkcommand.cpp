// The edit commands on a manager's undo stack: adding and deleting, colour and label changes,
// keyboard moves, that no command frees a shape, and that undoing a points edit puts the points
// of the constrained kinds back exactly.
#include <QSignalSpy>
#include <QUndoStack>
#include <QtTest>

#include "gkcommand.h"
#include "gkmeasuremanager.h"
#include "gkrect.h"
#include "gkshapefactory.h"
#include "managerfixture.h"
#include "maploader.h"
#include "testenv.h"

// Each test builds its own manager, edits through it and then walks m_undoStack back and forth.
// Point lists are mostly compared with identical() rather than QCOMPARE, because QPointF's == is a
// fuzzy comparison and would let small rounding differences through.
class TstGkCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void addUndoRedo();
    void removeMiddleUndo();
    void colourUndoKeepsPoints();
    void labelOffsetUndoRedo_data();
    void labelOffsetUndoRedo();
    void keyboardMoveUndoBoth();
    void moveUndoRestoresPushedLabel();
    void commandsNeverDeleteShapes();
    void exactRestore_data();
    void exactRestore();

private:
    MapLoader m_table;
    // Replaced before each test and each data row. The new environment is constructed before
    // reset() deletes the old one, so the two overlap for a moment.
    QScopedPointer<TestEnv> m_env;
};

void TstGkCommand::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkCommand::init()
{
    m_env.reset(new TestEnv);
    // The frame size and the two values below are static or global and outlive a test, so they are
    // set again here. The label test relies on the width of 1920.
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
    g_iMulti = 0;
    TrackedRect::deleted = 0;
}

void TstGkCommand::addUndoRedo()
{
    GkMeasureManager m;
    addRects(m, 2);
    GkShape *s = rect({ 500, 500 }, { 600, 560 });
    m.addShape(s);
    QCOMPARE(s->m_name, QString("R3"));
    QCOMPARE(m.m_undoStack->count(), 3);

    QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
    m.m_undoStack->undo();
    // The message carries the index the shape had before it went: two rectangles came first, so 2.
    QVERIFY(messages(spy).contains(qMakePair(int(MMSG_REMOVED), 2)));
    QCOMPARE(m.indexOf(s), -1);
    QCOMPARE(s->m_name, QString("R3")); // still alive, kept by its command

    // Another rectangle listed meanwhile, without a command: the redone one would be "R4" if its
    // name were given again.
    GkShape *other = rect({ 700, 500 }, { 800, 560 });
    // Listed past the undo stack on purpose: pushing a command here would make QUndoStack delete
    // the undone add, and there would be nothing left to redo.
    m._addShape(other, -1);
    spy.clear();
    m.m_undoStack->redo();
    // Redoing an add appends. The shape was at 2 the first time, but the other rectangle has that
    // place now, so it comes back at 3.
    QCOMPARE(m.indexOf(s), 3);
    QVERIFY(messages(spy).contains(qMakePair(int(MMSG_ADDED), 3)));
    QCOMPARE(s->m_name, QString("R3"));
    QCOMPARE(m.m_curShape, s);
}

void TstGkCommand::removeMiddleUndo()
{
    GkMeasureManager m;
    const QList<GkShape *> shapes = addRects(m, 3);
    // rmShape works on the choice, and after addRects that is the last rectangle, so the middle
    // one has to be chosen first.
    m.setCurShapeByIndex(1);
    QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
    m.rmShape();
    QVERIFY(messages(spy).contains(qMakePair(int(MMSG_REMOVED), 1)));
    QCOMPARE(m.m_shapeList, QList<GkShape *>({ shapes[0], shapes[2] }));

    spy.clear();
    m.m_undoStack->undo();
    // The undo has to insert at the old index 1. Appending would give the same shapes in another
    // order, and this comparison would fail.
    QCOMPARE(m.m_shapeList, shapes);
    QVERIFY(messages(spy).contains(qMakePair(int(MMSG_ADDED), 1)));
    m.m_undoStack->redo();
    QCOMPARE(m.m_shapeList, QList<GkShape *>({ shapes[0], shapes[2] }));
}

void TstGkCommand::colourUndoKeepsPoints()
{
    GkMeasureManager m;
    GkShape *s = addRects(m, 1).first();
    const QList<QPointF> original = s->m_pts;
    // A move first: the backup it left behind is not where the colour edit goes back to.
    m.move(DIR_DOWN, 7);
    const QList<QPointF> moved = s->m_pts;
    // Guards the checks below: had the move been refused, both candidate positions would be the
    // same and the test would prove nothing.
    QVERIFY(!identical(moved, original));
    const QColor old = s->m_color;
    tagShapeItem item;
    s->getInfo(0, &item);
    item.penColor = old == QColor(Qt::magenta) ? QColor(Qt::cyan) : QColor(Qt::magenta);
    // A record edit pushes a points command along with the colour command even when the points are
    // unchanged, which is why a colour edit could disturb them.
    m.updateShapeWithInfo(item);

    m.m_undoStack->undo();
    QCOMPARE(s->m_color, old);
    // Going back to the stale backup would put the rectangle 7 pixels higher than it was just
    // before the colour edit.
    QVERIFY2(identical(s->m_pts, moved), qPrintable(text(s->m_pts)));
    m.m_undoStack->redo();
    QCOMPARE(s->m_color, item.penColor);
    QVERIFY(identical(s->m_pts, moved));
    // The first undo takes back the colour again, the second the move.
    m.m_undoStack->undo();
    m.m_undoStack->undo();
    QVERIFY(identical(s->m_pts, original));
}

void TstGkCommand::labelOffsetUndoRedo_data()
{
    QTest::addColumn<QPointF>("present");
    QTest::addColumn<QPointF>("offset");
    QTest::addRow("fromNone") << QPointF(0, 0) << QPointF(15, -20);
    QTest::addRow("fromMoved") << QPointF(5, 5) << QPointF(-10, 30);
}

void TstGkCommand::labelOffsetUndoRedo()
{
    QFETCH(QPointF, present);
    QFETCH(QPointF, offset);
    GkMeasureManager m;
    GkShape *s = addRects(m, 1).first();
    m._setLabelDiff(s, present);
    // Left over from an earlier label drag: not the value to go back to.
    m.m_labelDiffBak = QPointF(99, 99);
    m.setLabelDiff(s, offset);
    QCOMPARE(s->m_labelDiff, offset);
    // The edit neither uses nor overwrites the backup. If it took its old value from there, the
    // undo below would give (99, 99).
    QCOMPARE(m.m_labelDiffBak, QPointF(99, 99));
    m.m_undoStack->undo();
    QCOMPARE(s->m_labelDiff, present);
    m.m_undoStack->redo();
    QCOMPARE(s->m_labelDiff, offset);
}

void TstGkCommand::keyboardMoveUndoBoth()
{
    GkMeasureManager m;
    const QList<GkShape *> shapes = addRects(m, 2);
    m.choseShape(0); // both chosen
    const QList<QPointF> a = shapes[0]->m_pts, b = shapes[1]->m_pts;
    m.move(DIR_DOWN, 3);
    QCOMPARE(shapes[0]->getPt(0), a[0] + QPointF(0, 3));
    QCOMPARE(shapes[1]->getPt(0), b[0] + QPointF(0, 3));
    // Two adds and one move: both shapes share a single step, so one undo brings both back.
    QCOMPARE(m.m_undoStack->count(), 3);

    m.m_undoStack->undo();
    QVERIFY(identical(shapes[0]->m_pts, a));
    QVERIFY(identical(shapes[1]->m_pts, b));
    m.m_undoStack->redo();
    QCOMPARE(shapes[0]->getPt(1), a[1] + QPointF(0, 3));
    QCOMPARE(shapes[1]->getPt(1), b[1] + QPointF(0, 3));
}

void TstGkCommand::moveUndoRestoresPushedLabel()
{
    // A label snug against the right edge: moving the shape right pushes the label back inside,
    // and undoing the move gives the label its offset back with the points.
    GkMeasureManager m;
    GkShape *s = rect(QPointF(1700, 500), QPointF(1900, 580));
    s->m_showLabel = s->m_shapeLabel;
    m.addShape(s);
    // 1000 pixels to the right of a shape that starts at x 1700 is far outside the 1920 wide
    // frame, so adjustLabel has to pull the label in. The check that the offset fell below 1000
    // proves it did.
    s->m_labelDiff = QPointF(1000, 0);
    s->adjustLabel();
    const QPointF offset = s->m_labelDiff;
    const QList<QPointF> pts = s->m_pts;
    QVERIFY(offset.x() < 1000);
    // The right edge goes from 1900 to 1906, still inside the frame, so the move is not refused
    // for lack of room.
    m.move(DIR_RIGHT, 6);
    QVERIFY(s->m_labelDiff != offset);
    m.m_undoStack->undo();
    QVERIFY(identical(s->m_pts, pts));
    QCOMPARE(s->m_labelDiff, offset);
    m.m_undoStack->redo();
    QVERIFY(s->m_labelDiff != offset);
}

void TstGkCommand::commandsNeverDeleteShapes()
{
    {
        GkMeasureManager m;
        auto *s = new TrackedRect;
        m.addShape(s);
        m.setColor(s, Qt::magenta);
        m.setName(s, "kept");
        // The stack deletes the undone commands when a new edit replaces them.
        m.m_undoStack->undo();
        // Name and colour are now undone and the add remains. The width edit then drops both
        // undone commands and takes their place, which leaves a count of 2.
        m.m_undoStack->undo();
        m.setWidth(s, 3);
        QCOMPARE(m.m_undoStack->count(), 2);
        // A command that was never pushed.
        delete new SetTextCommand(&m, s, "text");
        // Deleting a command that never ran must leave the shape alone, since it is still listed
        // and belongs to the manager.
        delete new SetPtsCommand(&m, s, s->m_pts);
        // Clearing destroys the commands without undoing them: the shape stays listed and its
        // width stays 3.
        m.m_undoStack->clear();
        QCOMPARE(TrackedRect::deleted, 0);
        QVERIFY(m.m_shapeList.contains(s));
        QCOMPARE(s->m_iWidth, 3);
    }
    // The manager's destructor has run at the end of the block above and freed the listed shape,
    // exactly once.
    QCOMPARE(TrackedRect::deleted, 1);
}

void TstGkCommand::exactRestore_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QPointF>("shift");
    // Fractions with no exact binary form. Undoing by subtracting the shift could leave a rounding
    // error in the last digits, so an exact match needs the saved points.
    const QPointF shift(13.37, -7.21);
    QTest::addRow("horizontalLine")
        << int(ST_HLINE) << QList<QPointF> { { 100.3, 200.7 }, { 400.9, 250 } } << shift;
    QTest::addRow("verticalLine") << int(ST_VLINE)
                                  << QList<QPointF> { { 100.3, 200.7 }, { 150, 500.1 } } << shift;
    QTest::addRow("freeLine") << int(ST_ARBLINE)
                              << QList<QPointF> { { 100.1, 100.2 }, { 400.3, 190.4 } } << shift;
    QTest::addRow("parallel") << int(
        ST_PARALLEL) << QList<QPointF> { { 100, 100 }, { 400, 217.3 }, { 150, 300 }, { 350, 333 } }
                              << shift;
    QTest::addRow("twoParallels") << int(ST_TWOPARALLELS)
                                  << QList<QPointF> { { 100, 100 }, { 400, 217.3 }, { 120, 160 },
                                                      { 390, 301 }, { 110, 400 },   { 420, 433 },
                                                      { 140, 470 }, { 380, 555.5 } }
                                  << shift;
    QTest::addRow("vertical") << int(ST_VERTICAL)
                              << QList<QPointF> { { 100, 100 }, { 400, 190.7 }, { 300.3, 400 } }
                              << shift;
    QTest::addRow("fourPointVertical")
        << int(ST_4PTVERTICAL)
        << QList<QPointF> { { 100, 100 }, { 400, 190.7 }, { 200.1, 300 }, { 260, 420.9 } } << shift;
}

void TstGkCommand::exactRestore()
{
    QFETCH(int, kind);
    QFETCH(QList<QPointF>, points);
    QFETCH(QPointF, shift);
    GkMeasureManager m;
    GkShape *s = GkShapeFactory::createShape(static_cast<eShapeType>(kind));
    for (int i = 0; i < points.size(); ++i) {
        s->setPt(i, points[i]);
    }
    m.addShape(s);
    // Read back from the shape rather than taken from the row: the rows hold points that break the
    // constraint, such as a horizontal line with ends at y 200.7 and 250, so the shape may hold
    // other values than it was given.
    const QList<QPointF> pts = s->m_pts, dist = s->m_distPts, ext = s->m_externPts;

    // The backup has to come before the move. When setPts is called the shape already has its new
    // points, so the old ones can no longer be read from it.
    s->backupPts();
    s->moveDiff(shift);
    m.setPts(s, s->m_pts);
    const QList<QPointF> movedPts = s->m_pts, movedDist = s->m_distPts;
    QVERIFY(!identical(movedPts, pts));

    m.m_undoStack->undo();
    // The derived lists are compared too, since points that come back exactly do not prove that
    // the distance and extension points did.
    QVERIFY2(identical(s->m_pts, pts), qPrintable(text(s->m_pts) + " / " + text(pts)));
    QVERIFY2(identical(s->m_distPts, dist), qPrintable(text(s->m_distPts) + " / " + text(dist)));
    QVERIFY2(identical(s->m_externPts, ext), qPrintable(text(s->m_externPts) + " / " + text(ext)));
    m.m_undoStack->redo();
    QVERIFY2(identical(s->m_pts, movedPts), qPrintable(text(s->m_pts)));
    QVERIFY(identical(s->m_distPts, movedDist));
}

// The class is declared in a source file, so its moc output has to be included at the end, after
// the declaration.
QTEST_MAIN(TstGkCommand)
#include "tst_gkcommand.moc"
