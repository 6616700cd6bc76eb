// The measurement manager without the mouse: default names, modes, the choice, removals and their
// undo, records from the results table, keyboard moves, the calibration line, the scale bar,
// copies of the list, flips, forgetting everything, and who frees a shape.
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QUndoStack>
#include <QtTest>

#include <cmath>

#include "gkarbline.h"
#include "gkcommand.h"
#include "gkhline.h"
#include "gkmeasuremanager.h"
#include "gkrect.h"
#include "gkscalebar.h"
#include "gktext.h"
#include "gkvline.h"
#include "managerfixture.h"
#include "maploader.h"
#include "testenv.h"

namespace {

// Picks the values posted with one code, in posting order, so a test can check one kind of message
// while others come in between.
QList<int> valuesOf(Messages const &all, int code)
{
    QList<int> out;
    for (const auto &m : all) {
        if (m.first == code) {
            out.append(m.second);
        }
    }
    return out;
}

// Reads the focus flags themselves, in list order. The calibration line is kept outside
// m_shapeList and so does not show up here, even when it is the current shape.
QList<int> focusedIndices(GkMeasureManager const &m)
{
    QList<int> out;
    for (int i = 0; i < m.m_shapeList.size(); ++i) {
        if (m.m_shapeList[i]->m_bFocus) {
            out.append(i);
        }
    }
    return out;
}

// Compares each axis on its own with an absolute tolerance, for coordinates that went through a
// unit conversion and need not be exact to the last bit.
bool near(QPointF a, QPointF b, double eps = 1e-9)
{
    return std::fabs(a.x() - b.x()) < eps && std::fabs(a.y() - b.y()) < eps;
}

// The ways a tracked rectangle can leave the list or the undo stack in ownership(). The values
// travel through the data table as int.
enum Scenario {
    RemovedKeptForUndo,
    StackCleared,
    UndoneAddOverwritten,
    Reset,
    ListedSurviveClear,
    RemoveAllCleared,
};

} // namespace

// Most tests first bring a manager into a known state, then attach a spy to postMeasureMsg and
// compare the whole sequence of messages. The spy has to come after the set-up, or the messages of
// the set-up would be counted too. Expected undo counts do include the set-up: one step for each
// shape added through addShape.
class TstGkMeasureManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void defaultNames();
    void loadedShapesNamed();
    void measureMode_data();
    void measureMode();
    void choseRange_data();
    void choseRange();
    void setCurShapeByIndex_data();
    void setCurShapeByIndex();
    void removeChosen_data();
    void removeChosen();
    void removeCurrentRule_data();
    void removeCurrentRule();
    void removeAllAndUndo();
    void updateInfoColourOnly();
    void updateInfoPoints_data();
    void updateInfoPoints();
    void updateInfoOutOfRange_data();
    void updateInfoOutOfRange();
    void keyboardMove_data();
    void keyboardMove();
    void keyboardMoveSkipsLockedAndEdge();
    void calibrationLine_data();
    void calibrationLine();
    void scaleBar_data();
    void scaleBar();
    void shapeListCopies();
    void flips_data();
    void flips();
    void removeAllObjects();
    void ownership_data();
    void ownership();

private:
    MapLoader m_table;
    QScopedPointer<TestEnv> m_env;
};

void TstGkMeasureManager::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkMeasureManager::init()
{
    // Tests that depend on resolution, unit or view change this object after init and before they
    // build their manager. A fresh one for each row keeps those values from leaking into the next.
    m_env.reset(new TestEnv);
    // flips() shrinks the frame to 100 by 100, so the size has to be put back before each test.
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
    g_iMulti = 0;
    // init runs before each data row as well, so the counts in ownership() start from zero in each
    // scenario.
    TrackedRect::created = 0;
    TrackedRect::deleted = 0;
}

void TstGkMeasureManager::defaultNames()
{
    GkMeasureManager m;
    // All line kinds share one prefix and one count.
    m.addShape(makeShape<GkHLine>({ { 10, 10 }, { 50, 10 } }));
    m.addShape(makeShape<GkVLine>({ { 60, 10 }, { 60, 50 } }));
    m.addShape(makeShape<GkArbLine>({ { 70, 10 }, { 90, 50 } }));
    m.addShape(rect({ 100, 100 }, { 200, 200 }));
    // The scale bar has a count of its own and no letter: it is the fifth shape in the list but is
    // named "1".
    m.setScaleBar(100, UNIT_PIXEL);
    QStringList names;
    for (GkShape *s : m.m_shapeList) {
        names << s->m_name;
    }
    QCOMPARE(names, QStringList({ "L1", "L2", "L3", "R1", "1" }));

    // The number counts the shapes of the prefix now listed, so names repeat after a removal.
    m.setCurShapeByIndex(0);
    m.rmShape();
    m.addShape(makeShape<GkArbLine>({ { 10, 300 }, { 90, 350 } }));
    // After L1 went, two lines are left, L2 and L3. The next number is 2 + 1, so there are now two
    // lines called L3.
    QCOMPARE(m.m_shapeList.last()->m_name, QString("L3"));

    // A name that was set, even to nothing, is kept.
    GkRect *unnamed = rect({ 300, 300 }, { 400, 400 });
    // An empty QString is not a null one, and only a null name is replaced by a default. QCOMPARE
    // treats the two as equal, which is why the checks below ask isNull() and isEmpty()
    // separately.
    unnamed->m_name = QString("");
    m.addShape(unnamed);
    QVERIFY(!unnamed->m_name.isNull());
    QVERIFY(unnamed->m_name.isEmpty());
}

void TstGkMeasureManager::loadedShapesNamed()
{
    // Shapes read from a file carry no name: they get the ones drawing them in that order would
    // have given, and a name they do carry stays.
    GkMeasureManager m;
    GkShape *named = rect({ 300, 300 }, { 400, 400 });
    named->m_name = QStringLiteral("Field A");
    GkScaleBar *bar = makeShape<GkScaleBar>({ { 500, 500 } });
    bar->m_length = 100;
    m.addExifShapes({ makeShape<GkHLine>({ { 10, 10 }, { 50, 10 } }),
                      rect({ 100, 100 }, { 200, 200 }),
                      makeShape<GkArbLine>({ { 70, 10 }, { 90, 50 } }),
                      bar,
                      named,
                      rect({ 210, 100 }, { 290, 200 }) });
    QStringList names;
    for (GkShape *s : m.m_shapeList) {
        names << s->m_name;
    }
    // The last rectangle is R3, not R2: "Field A" keeps its own name but still counts as a
    // rectangle listed before it.
    QCOMPARE(names, QStringList({ "L1", "R1", "L2", "1", "Field A", "R3" }));
    // Their rows carry them too.
    QList<tagShapeItem> items;
    m.getShapeItemList(items);
    QCOMPARE(items[1].name, QString("R1"));
}

void TstGkMeasureManager::measureMode_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("drawState");
    QTest::addColumn<Messages>("posted");
    // The scale bar and the calibration line start in draw state 2, while the other modes tested
    // here start in 0.
    QTest::addRow("scaleBar") << int(MM_SELECT) << int(MM_SCALEBAR) << 2 << Messages();
    QTest::addRow("calibration") << int(MM_SELECT) << int(MM_CALIBRATION) << 2 << Messages();
    // Choosing the select mode posts its message even when that mode is already set.
    QTest::addRow("selectAgain") << int(MM_SELECT) << int(MM_SELECT) << 0
                                 << Messages { { MMSG_SELECTMODE, -1 } };
    QTest::addRow("curve") << int(MM_SELECT) << int(MM_CURVE) << 0 << Messages();
    // Starts from draw state 2, so this row shows that the state is put back to 0 and not merely
    // left alone.
    QTest::addRow("drawingAfterScaleBar") << int(MM_SCALEBAR) << int(MM_RECT) << 0 << Messages();
}

void TstGkMeasureManager::measureMode()
{
    QFETCH(int, before);
    QFETCH(int, mode);
    QFETCH(int, drawState);
    QFETCH(Messages, posted);
    GkMeasureManager m;
    m.setMeasureMode(static_cast<eMMode>(before));
    // Stands for a drawing left half done. Changing the mode must drop its clicks, or the next
    // shape would start with three of them.
    m.m_iClickCount = 3;
    QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
    m.setMeasureMode(static_cast<eMMode>(mode));
    QCOMPARE(int(m.m_eMode), mode);
    QCOMPARE(m.m_iDrawState, drawState);
    QCOMPARE(m.m_iClickCount, 0);
    QCOMPARE(messages(spy), posted);
}

void TstGkMeasureManager::choseRange_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("focused");
    QTest::addColumn<Messages>("posted");
    const Messages update { { MMSG_UPDATE, -1 } };
    // The ends may come in either order: 2 to 0 chooses the same shapes as 0 to 2.
    QTest::addRow("reversed") << 2 << 0 << QList<int> { 0, 1, 2 } << update;
    // With both ends given the range replaces the choice: shape 1 was chosen before and is not any
    // more. Compare removeChosen(), where a call with one index adds to the choice.
    QTest::addRow("single") << 0 << 0 << QList<int> { 0 } << update;
    // A negative start empties the choice and posts nothing, while the current shape stays what it
    // was.
    QTest::addRow("negativeFirst") << -1 << 2 << QList<int>() << Messages();
    // An index out of range stands for the current shape.
    QTest::addRow("outOfRange") << 65535 << 65535 << QList<int> { 1 } << update;
}

void TstGkMeasureManager::choseRange()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, focused);
    QFETCH(Messages, posted);
    GkMeasureManager m;
    const QList<GkShape *> shapes = addRects(m, 3);
    m.setCurShapeByIndex(1);
    QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
    m.choseShape(first, last);
    QCOMPARE(focusedIndices(m), focused);
    QCOMPARE(messages(spy), posted);
    // Choosing a range changes the focus flags but not which shape is current.
    QCOMPARE(m.m_curShape, shapes[1]);
}

void TstGkMeasureManager::setCurShapeByIndex_data()
{
    QTest::addColumn<bool>("control");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("focused");
    QTest::addColumn<Messages>("posted");
    // The last rectangle added, 2, is current and chosen at the start. Toggling 0 adds it to the
    // choice and makes it current. The general update is posted before the toggle, which carries
    // the index.
    QTest::addRow("controlToggles") << true << 0 << 0 << QList<int> { 0, 2 }
                                    << Messages { { MMSG_UPDATE, -1 }, { MMSG_TOGGLE, 0 } };
    // A shape toggled off stays the current one, so current and chosen are separate states and
    // code must not take one for the other.
    QTest::addRow("controlTogglesCurrentOff")
        << true << 2 << 2 << QList<int>() << Messages { { MMSG_UPDATE, -1 }, { MMSG_TOGGLE, 2 } };
    QTest::addRow("plain") << false << 0 << 0 << QList<int> { 0 }
                           << Messages { { MMSG_FOCUS, -1 } };
    // The shape is already current, so nothing changes and nothing is posted.
    QTest::addRow("plainOnCurrent") << false << 2 << 2 << QList<int> { 2 } << Messages();
    // Three shapes are listed, so 7 is ignored: the current shape and the choice stay as they are.
    QTest::addRow("plainOutOfRange") << false << 7 << 2 << QList<int> { 2 } << Messages();
}

void TstGkMeasureManager::setCurShapeByIndex()
{
    QFETCH(bool, control);
    QFETCH(int, index);
    QFETCH(int, current);
    QFETCH(QList<int>, focused);
    QFETCH(Messages, posted);
    GkMeasureManager m;
    const QList<GkShape *> shapes = addRects(m, 3);
    // A value other than zero makes setCurShapeByIndex toggle, as with the control key held. It is
    // global, so init() sets it back to 0.
    g_iMulti = control ? 1 : 0;
    QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
    m.setCurShapeByIndex(index);
    QCOMPARE(m.m_curShape, shapes[current]);
    QCOMPARE(focusedIndices(m), focused);
    QCOMPARE(messages(spy), posted);
}

void TstGkMeasureManager::removeChosen_data()
{
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<QList<int>>("removedAt"); // the index each had when it went
    // Removal goes up the list and later indices shrink on the way. Once 1 is gone, 3 sits at 2;
    // once that is gone, 4 sits at 2 as well.
    QTest::addRow("scattered") << QList<int> { 1, 3, 4 } << QList<int> { 1, 2, 2 };
    QTest::addRow("leading") << QList<int> { 0, 1, 2 } << QList<int> { 0, 0, 0 };
    // The order of choosing does not matter, list order does: 0 goes at 0, then 2 at 1, then 4 at
    // 2.
    QTest::addRow("alternate") << QList<int> { 4, 0, 2 } << QList<int> { 0, 1, 2 };
}

void TstGkMeasureManager::removeChosen()
{
    QFETCH(QList<int>, chosen);
    QFETCH(QList<int>, removedAt);
    GkMeasureManager m;
    const QList<GkShape *> shapes = addRects(m, 5);
    // A plain choice comes first because it replaces the one addRects left on the last rectangle.
    // The calls with a single index then add to it.
    m.setCurShapeByIndex(chosen[0]);
    for (int i = 1; i < chosen.size(); ++i) {
        m.choseShape(chosen[i]);
    }
    const int steps = m.m_undoStack->count();
    QList<GkShape *> rest = shapes;
    for (int i : chosen) {
        rest.removeOne(shapes[i]);
    }

    QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
    m.rmShape();
    QCOMPARE(valuesOf(messages(spy), MMSG_REMOVED), removedAt);
    QCOMPARE(m.m_shapeList, rest);
    // One step for each removed shape, unlike rmAllShapes, which pushes one step for the whole
    // list.
    QCOMPARE(m.m_undoStack->count(), steps + 3);

    spy.clear();
    for (int i = 0; i < 3; ++i) {
        m.m_undoStack->undo();
    }
    QCOMPARE(m.m_shapeList, shapes);
    QList<int> reinserted = removedAt;
    // Undo runs backwards, so the indices come in reverse. For the scattered row they are 2, 2, 1:
    // shape 4 returns at 2, shape 3 returns at 2 and pushes it to 3, and shape 1 returning at 1
    // moves both up to their old places.
    std::reverse(reinserted.begin(), reinserted.end());
    QCOMPARE(valuesOf(messages(spy), MMSG_ADDED), reinserted);
}

void TstGkMeasureManager::removeCurrentRule_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("focused");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("removed"); // -1: a shape that is not listed
    QTest::addColumn<int>("newCurrent"); // index before the removal, -1 for none
    QTest::addColumn<Messages>("posted");
    // The current shape goes while 0 and 1 are still chosen. The later of the two in the list, 1,
    // becomes current, and no focus message is posted.
    QTest::addRow("lastFocusedTakesOver") << 4 << QList<int> { 0, 1, 3 } << 3 << 3 << 1
                                          << Messages { { MMSG_REMOVED, 3 }, { MMSG_UPDATE, -1 } };
    // Removing a shape that is not current leaves the current one alone, even though its index
    // drops from 2 to 1.
    QTest::addRow("otherRemovedCurrentStays")
        << 3 << QList<int> { 0, 2 } << 2 << 0 << 2
        << Messages { { MMSG_REMOVED, 0 }, { MMSG_UPDATE, -1 } };
    // No chosen shape is left, so the last one still listed takes over. This time a focus message
    // is posted, and it comes before the removal message.
    QTest::addRow("noneFocusedLastListed")
        << 3 << QList<int> { 2 } << 2 << 2 << 1
        << Messages { { MMSG_FOCUS, -1 }, { MMSG_REMOVED, 2 }, { MMSG_UPDATE, -1 } };
    // With nothing left to take over, the current shape becomes null, and the focus message is
    // posted for that too.
    QTest::addRow("emptied") << 1 << QList<int> { 0 } << 0 << 0 << -1
                             << Messages { { MMSG_FOCUS, -1 },
                                           { MMSG_REMOVED, 0 },
                                           { MMSG_UPDATE, -1 } };
    // A shape that is not in the list is ignored: no message and no change of the current shape.
    QTest::addRow("notListed") << 2 << QList<int> { 1 } << 1 << -1 << 1 << Messages();
}

void TstGkMeasureManager::removeCurrentRule()
{
    QFETCH(int, count);
    QFETCH(QList<int>, focused);
    QFETCH(int, current);
    QFETCH(int, removed);
    QFETCH(int, newCurrent);
    QFETCH(Messages, posted);
    GkMeasureManager m;
    QList<GkShape *> shapes;
    for (int i = 0; i < count; ++i) {
        shapes << rect(QPointF(100 + 150 * i, 100), QPointF(200 + 150 * i, 180));
    }
    m.addExifShapes(shapes);
    m.setCurShape(shapes[current]);
    for (int i : focused) {
        // Set directly, after setCurShape, so that the choice is the one in the row whatever
        // setCurShape did to the flags.
        shapes[i]->m_bFocus = true;
    }
    // Removed directly, without a command: the test keeps the shape.
    QScopedPointer<GkShape> gone(removed >= 0 ? shapes[removed] : rect({ 5, 5 }, { 9, 9 }));

    QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
    // The scoped pointer was declared after the manager, so it frees the shape before the
    // manager's destructor runs. That works because the shape is no longer listed by then.
    m._rmShape(gone.data());
    QCOMPARE(messages(spy), posted);
    QCOMPARE(m.m_curShape, newCurrent >= 0 ? shapes[newCurrent] : nullptr);
    QCOMPARE(m.m_shapeList.size(), removed >= 0 ? count - 1 : count);
    if (newCurrent >= 0) {
        // The shape that takes over has to be chosen as well. In the row where no chosen shape is
        // left, it had no focus before the removal.
        QVERIFY(shapes[newCurrent]->m_bFocus);
    }
}

void TstGkMeasureManager::removeAllAndUndo()
{
    GkMeasureManager m;
    const QList<GkShape *> shapes = addRects(m, 3);
    m.setCurShapeByIndex(0);
    QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
    m.rmAllShapes();
    QVERIFY(m.m_shapeList.isEmpty());
    QCOMPARE(m.m_curShape, nullptr);
    // The index -1 stands for the whole list here. One message covers the three shapes instead of
    // one for each.
    QCOMPARE(messages(spy),
             Messages({ { MMSG_FOCUS, -1 }, { MMSG_REMOVED, -1 }, { MMSG_UPDATE, -1 } }));
    // Three adds and one removal for the whole list.
    QCOMPARE(m.m_undoStack->count(), 4);

    spy.clear();
    m.m_undoStack->undo();
    QCOMPARE(m.m_shapeList, shapes);
    // A single undo puts the shapes back one by one from the front, so each index is valid at the
    // moment its message is posted.
    QCOMPARE(valuesOf(messages(spy), MMSG_ADDED), QList<int>({ 0, 1, 2 }));
    // Shape 0 was current before the removal. The undo does not bring that back: the last shape
    // put in is now current and the only one chosen.
    QCOMPARE(m.m_curShape, shapes[2]);
    QCOMPARE(focusedIndices(m), QList<int> { 2 });

    m.m_undoStack->redo();
    QVERIFY(m.m_shapeList.isEmpty());

    // Nothing to delete, nothing to undo.
    m.rmAllShapes();
    // Redo pushes nothing, and neither does removing from an empty list. A pushed empty step would
    // make this 5.
    QCOMPARE(m.m_undoStack->count(), 4);
}

void TstGkMeasureManager::updateInfoColourOnly()
{
    GkMeasureManager m;
    const QList<GkShape *> shapes = addRects(m, 2);
    // The second rectangle is current after addRects, so editing the first one also has to change
    // the current shape.
    GkShape *s = shapes[0];
    const QList<QPointF> pts = s->m_pts;
    const QColor old = s->m_color;
    tagShapeItem item;
    s->getInfo(0, &item);
    item.penColor = old == QColor(Qt::magenta) ? QColor(Qt::cyan) : QColor(Qt::magenta);

    QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
    m.updateShapeWithInfo(item);
    // The edited row's shape becomes the current one.
    QCOMPARE(messages(spy).first(), qMakePair(int(MMSG_FOCUS), -1));
    QCOMPARE(m.m_curShape, s);
    QCOMPARE(s->m_color, item.penColor);
    QCOMPARE(m.m_undoStack->count(), 3);
    const QUndoCommand *step = m.m_undoStack->command(2);
    QCOMPARE(step->text(), QString("update info"));
    // The points command is there although only the colour differs. QUndoCommand redoes its
    // children in this order and undoes them in reverse.
    QCOMPARE(step->childCount(), 2);
    QVERIFY(dynamic_cast<const SetColorCommand *>(step->child(0)));
    QVERIFY(dynamic_cast<const SetPtsCommand *>(step->child(1)));

    m.m_undoStack->undo();
    QCOMPARE(s->m_color, old);
    QVERIFY(identical(s->m_pts, pts));
    m.m_undoStack->redo();
    QCOMPARE(s->m_color, item.penColor);
    QVERIFY(identical(s->m_pts, pts));
}

void TstGkMeasureManager::updateInfoPoints_data()
{
    // Pixels per metre: 2e6 is 2 pixels per micrometre, so a start of (60, 70) micrometres becomes
    // (120, 140) pixels. With 0 there is no scale and the record is taken as pixels.
    QTest::addColumn<double>("resolution");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QPointF>("startPt"); // in the record's unit
    QTest::addColumn<QPointF>("endPt");
    // A point of (0, 0) counts as not given, which is how the rows leave out the centre or the
    // ends. The centre is applied after the ends: ends (120, 100) and (200, 300) have their centre
    // at (160, 200), so a wanted centre of (150, 200) shifts both by -10 in x.
    QTest::addColumn<QPointF>("centerPt");
    QTest::addColumn<QList<QPointF>>("expected"); // pixels
    // The line runs from (100, 100) to (200, 300); its centre is (150, 200).
    QTest::addRow("endsInPixels") << 0.0 << 0 << QPointF(110, 120) << QPointF(210, 320)
                                  << QPointF(0, 0) << QList<QPointF> { { 110, 120 }, { 210, 320 } };
    // The new start, then shifted back onto the old centre.
    QTest::addRow("centreWinsOverEnds")
        << 0.0 << 0 << QPointF(120, 100) << QPointF(200, 300) << QPointF(150, 200)
        << QList<QPointF> { { 110, 100 }, { 190, 300 } };
    // The line is moved as a whole: from centre (150, 200) to (300, 400) is a shift of (150, 200),
    // which is added to both ends.
    QTest::addRow("centreOnly") << 0.0 << 0 << QPointF(0, 0) << QPointF(0, 0) << QPointF(300, 400)
                                << QList<QPointF> { { 250, 300 }, { 350, 500 } };
    // Two pixels per micrometre.
    QTest::addRow("micrometres") << 2e6 << int(UNIT_UM) << QPointF(60, 70) << QPointF(110, 160)
                                 << QPointF(0, 0) << QList<QPointF> { { 120, 140 }, { 220, 320 } };
    // A hundred pixels per millimetre.
    QTest::addRow("millimetresCentre")
        << 1e5 << int(UNIT_MM) << QPointF(0, 0) << QPointF(0, 0) << QPointF(3, 4)
        << QList<QPointF> { { 250, 300 }, { 350, 500 } };
    // -0 counts as zero: a start of (-0, 0) leaves the ends alone.
    QTest::addRow("negativeZeroStart")
        << 0.0 << 0 << QPointF(-0.0, 0.0) << QPointF(210, 320) << QPointF(0, 0)
        << QList<QPointF> { { 100, 100 }, { 200, 300 } };
}

void TstGkMeasureManager::updateInfoPoints()
{
    QFETCH(double, resolution);
    QFETCH(int, unit);
    QFETCH(QPointF, startPt);
    QFETCH(QPointF, endPt);
    QFETCH(QPointF, centerPt);
    QFETCH(QList<QPointF>, expected);
    m_env->resolution = resolution;
    m_env->unit = unit;
    GkMeasureManager m;
    GkShape *line = makeShape<GkArbLine>({ { 100, 100 }, { 200, 300 } });
    m.addShape(line);
    const QList<QPointF> before = line->m_pts;
    tagShapeItem item;
    line->getInfo(0, &item);
    // getInfo filled the record with the line's present values. The three points are overwritten
    // together, so none of those is left to mix with the values of the row.
    item.startPt = startPt;
    item.endPt = endPt;
    item.centerPt = centerPt;

    m.updateShapeWithInfo(item);
    // The add and the edit. A step is pushed even in the row where the line ends up where it was.
    QCOMPARE(m.m_undoStack->count(), 2);
    // The tolerance is for the unit conversion. Undo and redo below put back stored points, so
    // those are compared exactly.
    QVERIFY2(near(line->getPt(0), expected[0]) && near(line->getPt(1), expected[1]),
             qPrintable(text(line->m_pts)));
    const QList<QPointF> after = line->m_pts;
    m.m_undoStack->undo();
    QVERIFY2(identical(line->m_pts, before), qPrintable(text(line->m_pts)));
    m.m_undoStack->redo();
    QVERIFY2(identical(line->m_pts, after), qPrintable(text(line->m_pts)));
}

void TstGkMeasureManager::updateInfoOutOfRange_data()
{
    QTest::addColumn<int>("index");
    // With one shape listed, 1 is the first index past the end.
    QTest::addRow("pastTheEnd") << 1;
    QTest::addRow("negative") << -1;
}

void TstGkMeasureManager::updateInfoOutOfRange()
{
    QFETCH(int, index);
    GkMeasureManager m;
    const QList<GkShape *> shapes = addRects(m, 1);
    tagShapeItem item;
    shapes[0]->getInfo(0, &item);
    item.index = index;
    item.penColor = Qt::magenta;
    item.name = "changed";
    QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
    m.updateShapeWithInfo(item);
    // The one step is the add itself. A record with a bad index leaves no empty step on the stack
    // and does not make another shape current.
    QCOMPARE(m.m_undoStack->count(), 1);
    QVERIFY(messages(spy).isEmpty());
    QCOMPARE(shapes[0]->m_name, QString("R1"));
}

void TstGkMeasureManager::keyboardMove_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("step");
    QTest::addColumn<QPointF>("shift"); // (0, 0): nothing moves and nothing is pushed
    // x grows to the right and y downwards, so left and up are the negative shifts.
    QTest::addRow("left") << int(DIR_LEFT) << 3 << QPointF(-3, 0);
    QTest::addRow("right") << int(DIR_RIGHT) << 1 << QPointF(1, 0);
    QTest::addRow("up") << int(DIR_UP) << 2 << QPointF(0, -2);
    QTest::addRow("down") << int(DIR_DOWN) << 5 << QPointF(0, 5);
    QTest::addRow("none") << int(DIR_NONE) << 1 << QPointF(0, 0);
    // No named direction has this value. It must be ignored like DIR_NONE rather than fall into
    // one of the four cases.
    QTest::addRow("unknown") << 7 << 1 << QPointF(0, 0);
}

void TstGkMeasureManager::keyboardMove()
{
    QFETCH(int, direction);
    QFETCH(int, step);
    QFETCH(QPointF, shift);
    GkMeasureManager m;
    GkShape *s = rect({ 500, 500 }, { 600, 600 });
    m.addShape(s);
    m.move(static_cast<eDirection>(direction), step);
    QCOMPARE(s->getPt(0), QPointF(500, 500) + shift);
    QCOMPARE(s->getPt(1), QPointF(600, 600) + shift);
    // A key press that moves nothing must not push a step, or the next undo would seem to do
    // nothing. The count then stays at 1, the add.
    QCOMPARE(m.m_undoStack->count(), shift.isNull() ? 1 : 2);
}

void TstGkMeasureManager::keyboardMoveSkipsLockedAndEdge()
{
    m_env->viewWidth = 1000;
    m_env->viewCenter = QPointF(500, 400);
    GkMeasureManager m;
    GkShape *free = rect({ 100, 100 }, { 200, 200 });
    GkShape *locked = rect({ 300, 100 }, { 400, 200 });
    // The right side already lies on the frame edge at 1920, so a step of one pixel to the right
    // has no room.
    GkShape *atEdge = rect({ 1800, 100 }, { 1920, 200 });
    for (GkShape *s : { free, locked, atEdge }) {
        m.addShape(s);
    }
    m.setLock(locked, true);
    m.enableCalibration(true);
    for (GkShape *s : m.m_shapeList) {
        // Turning on the calibration line takes the focus from the rectangles. The flags are set
        // by hand so that the three of them take part in the move.
        s->m_bFocus = true;
    }
    const QList<QPointF> line = m.m_calibShape->m_pts;
    // Read after the set-up, so that the check does not depend on whether locking a shape pushes a
    // step of its own.
    const int steps = m.m_undoStack->count();

    m.move(DIR_RIGHT, 1);
    QCOMPARE(free->getPt(0), QPointF(101, 100));
    QCOMPARE(locked->getPt(0), QPointF(300, 100));
    QCOMPARE(atEdge->getPt(1), QPointF(1920, 200));
    // The line stays put although it is the current shape, because keyboard moves act on the
    // listed shapes.
    QCOMPARE(m.m_calibShape->m_pts, line);
    QCOMPARE(m.m_undoStack->count(), steps + 1);
    const QUndoCommand *step = m.m_undoStack->command(steps);
    QCOMPARE(step->text(), QString("update pts"));
    // One child for the free rectangle and one for the rectangle at the edge, which gets its
    // command although its points did not change.
    QCOMPARE(step->childCount(), 2); // the locked shape has none

    m.m_undoStack->undo();
    QCOMPARE(free->getPt(0), QPointF(100, 100));
}

void TstGkMeasureManager::calibrationLine_data()
{
    QTest::addColumn<double>("viewWidth");
    QTest::addColumn<QPointF>("center");
    QTest::addColumn<QPointF>("p0");
    QTest::addColumn<QPointF>("p1");
    // Half the line is 0.3 x 1000 = 300 pixels, laid out to both sides of the view centre: 500 -
    // 300 = 200 and 500 + 300 = 800.
    QTest::addRow("width1000") << 1000.0 << QPointF(500, 400) << QPointF(200, 400)
                               << QPointF(800, 400);
    // 0.3 x 1001 = 300.3: the half length is truncated to 300.
    QTest::addRow("truncatedHalf")
        << 1001.0 << QPointF(500.5, 300) << QPointF(200.5, 300) << QPointF(800.5, 300);
}

void TstGkMeasureManager::calibrationLine()
{
    QFETCH(double, viewWidth);
    QFETCH(QPointF, center);
    QFETCH(QPointF, p0);
    QFETCH(QPointF, p1);
    m_env->viewWidth = viewWidth;
    m_env->viewCenter = center;
    GkMeasureManager m;
    addRects(m, 1);
    QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
    m.enableCalibration(true);
    QVERIFY(m.m_calibShape);
    QCOMPARE(m.m_calibShape->m_eType, ST_CALIBRATION);
    QCOMPARE(m.m_calibShape->m_pts, QList<QPointF>({ p0, p1 }));
    QCOMPARE(m.m_curShape, m.m_calibShape);
    // The line is held apart from the list, so it takes no index there and the rectangle stays the
    // only entry.
    QCOMPARE(m.m_shapeList.size(), 1);
    QCOMPARE(messages(spy), Messages({ { MMSG_FOCUS, -1 } }));

    QSignalSpy lengths(&m, &GkMeasureManager::calibrationLengthChanged);
    // The pixels are not looked at. Painting is needed because the length signal is sent from
    // there, once for this one paint.
    QImage image(200, 200, QImage::Format_ARGB32);
    {
        QPainter painter(&image);
        m.paint(painter);
    }
    QCOMPARE(lengths.count(), 1);
    // From x 200 to x 800 at the same height.
    QCOMPARE(lengths.first().first().toDouble(), 600.0);

    spy.clear();
    m.enableCalibration(false);
    QCOMPARE(m.m_calibShape, nullptr);
    // The current shape becomes null. It does not go back to the rectangle that was current
    // before, although that one is still listed.
    QCOMPARE(m.m_curShape, nullptr);
    QCOMPARE(messages(spy), Messages({ { MMSG_FOCUS, -1 } }));
}

void TstGkMeasureManager::scaleBar_data()
{
    QTest::addColumn<double>("resolution");
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("pixels");
    // 1e6 pixels per metre is one pixel per micrometre, so 100 micrometres are 100 pixels. In the
    // next row 0.25 millimetres are 250 micrometres and so 250 pixels.
    QTest::addRow("micrometres") << 1e6 << int(UNIT_UM) << 100.0 << 100.0;
    QTest::addRow("millimetres") << 1e6 << int(UNIT_MM) << 0.25 << 250.0;
    // Without a resolution nothing can be converted, and the length is used as a number of pixels
    // whatever the unit.
    QTest::addRow("noResolution") << 0.0 << int(UNIT_UM) << 100.0 << 100.0;
}

void TstGkMeasureManager::scaleBar()
{
    QFETCH(double, resolution);
    QFETCH(int, unit);
    QFETCH(double, length);
    QFETCH(double, pixels);
    m_env->resolution = resolution;
    m_env->unit = unit;
    GkMeasureManager m;
    m.setScaleBar(float(length), static_cast<eUnit>(unit));
    QCOMPARE(m.m_shapeList.size(), 1);
    auto *bar = dynamic_cast<GkScaleBar *>(m.m_shapeList[0]);
    QVERIFY(bar);
    QVERIFY2(std::fabs(bar->m_length - pixels) < 1e-4, qPrintable(QString::number(bar->m_length)));
    // The middle of the 1920 by 1080 frame set in init().
    QCOMPARE(bar->m_pts, QList<QPointF>({ QPointF(960, 540) }));
    QCOMPARE(bar->m_name, QString("1"));
    QCOMPARE(m.m_curShape, bar);
    QCOMPARE(m.m_undoStack->count(), 1);
}

void TstGkMeasureManager::shapeListCopies()
{
    GkMeasureManager m;
    auto *note = makeShape<GkText>({ { 10, 10 }, { 200, 80 } });
    note->setText("note");
    m.addShape(note);
    m.addShape(rect({ 300, 300 }, { 400, 400 }));
    // What the list held before is the caller's: cleared, not deleted.
    TrackedRect held;
    // This rectangle lives on the test's stack, so a getShapeList that deleted the old entries
    // would free memory that was not allocated with new.
    QList<GkShape *> out { &held };
    m.getShapeList(out);
    QCOMPARE(TrackedRect::deleted, 0);
    QCOMPARE(out.size(), 2);
    QVERIFY(out[0] != note);
    QCOMPARE(out[0]->m_eType, ST_TEXT);
    QCOMPARE(out[0]->getText(), QString("note"));
    QCOMPARE(out[0]->m_pts, note->m_pts);
    QCOMPARE(out[0]->m_name, note->m_name);
    QCOMPARE(out[1]->m_eType, ST_RECT);
    // The copies belong to the caller. The checks after this show that freeing them leaves the
    // manager's own shapes and the note's text intact.
    qDeleteAll(out);
    QCOMPARE(m.m_shapeList.size(), 2);
    QCOMPARE(note->getText(), QString("note"));
    QCOMPARE(note->m_pts, QList<QPointF>({ { 10, 10 }, { 200, 80 } }));
}

void TstGkMeasureManager::flips_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addRow("horizontal") << true;
    QTest::addRow("vertical") << false;
}

void TstGkMeasureManager::flips()
{
    QFETCH(bool, horizontal);
    GkShape::m_fW = 100;
    GkShape::m_fH = 100;
    m_env->viewWidth = 50;
    m_env->viewCenter = QPointF(50, 50);
    GkMeasureManager m;
    GkShape *s = rect({ 0, 10 }, { 30, 20 });
    m.addShape(s);
    m.enableCalibration(true); // (35, 50) to (65, 50); the rectangle loses its focus
    // The focus matters here: an unchosen shape must have its hit region renewed by the flip as
    // well.
    QVERIFY(!s->m_bFocus);
    const QList<QPointF> shapePts = s->m_pts;
    const QList<QPointF> linePts = m.m_calibShape->m_pts;
    QVERIFY(s->isMoved(QPointF(0, 15))); // caches the region at the old place
    // Takes the list by value, so the saved points stay as they were, and mirrors each point with
    // the shape's own flip function for the expected values.
    const auto mirrored = [&](QList<QPointF> pts) {
        for (QPointF &p : pts) {
            horizontal ? s->hFlip(p) : s->vFlip(p);
        }
        return pts;
    };

    QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
    horizontal ? m.hFlip() : m.vFlip();
    // One update covers the rectangle and the calibration line together.
    QCOMPARE(messages(spy), Messages({ { MMSG_UPDATE, -1 } }));
    QCOMPARE(s->m_pts, mirrored(shapePts));
    QCOMPARE(m.m_calibShape->m_pts, mirrored(linePts));
    // Guards against a flip that does nothing, or a shape so symmetrical that mirroring would not
    // show.
    QVERIFY(s->m_pts != shapePts);
    // The hit region follows although the shape is not chosen.
    const QPointF edge = mirrored({ QPointF(0, 15) }).first();
    QVERIFY(s->isMoved(edge));
    // The old place must miss. If the region cached before the flip were still in use, this point
    // would hit.
    QVERIFY(!s->isMoved(QPointF(0, 15)));
}

void TstGkMeasureManager::removeAllObjects()
{
    m_env->viewWidth = 1000;
    m_env->viewCenter = QPointF(500, 400);
    {
        GkMeasureManager m;
        QList<GkShape *> shapes;
        for (int i = 0; i < 3; ++i) {
            shapes << new TrackedRect(QPointF(100 + 150 * i, 100), QPointF(200 + 150 * i, 180));
            m.addShape(shapes.last());
        }
        m.setCurShapeByIndex(1);
        m.rmShape(); // out of the list, held by its command
        m.enableCalibration(true);

        QSignalSpy spy(&m, &GkMeasureManager::postMeasureMsg);
        m.rmAllObjects();
        // No focus message here, unlike rmAllShapes, although the current shape becomes null in
        // both.
        QCOMPARE(messages(spy), Messages({ { MMSG_REMOVED, -1 }, { MMSG_UPDATE, -1 } }));
        QCOMPARE(m.m_undoStack->count(), 0);
        QVERIFY(m.m_shapeList.isEmpty());
        QCOMPARE(m.m_calibShape, nullptr);
        QCOMPARE(m.m_curShape, nullptr);
        // The two listed rectangles and the one held by its removal command. The calibration line
        // is no TrackedRect and is not counted.
        QCOMPARE(TrackedRect::deleted, 3);
    }
    // Still 3 after the manager's destructor: nothing it had already freed is freed again.
    QCOMPARE(TrackedRect::deleted, 3);
}

void TstGkMeasureManager::ownership_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<int>("freed"); // rectangles freed before the manager goes
    QTest::addRow("removedKeptForUndo") << int(RemovedKeptForUndo) << 0;
    // While a shape is removed, its removal command owns it, so destroying that command frees the
    // shape.
    QTest::addRow("stackCleared") << int(StackCleared) << 1;
    QTest::addRow("undoneAddOverwritten") << int(UndoneAddOverwritten) << 1;
    QTest::addRow("reset") << int(Reset) << 2;
    QTest::addRow("listedSurviveClear") << int(ListedSurviveClear) << 0;
    QTest::addRow("removeAllCleared") << int(RemoveAllCleared) << 2;
}

void TstGkMeasureManager::ownership()
{
    QFETCH(int, scenario);
    QFETCH(int, freed);
    {
        GkMeasureManager m;
        auto *a = new TrackedRect;
        m.addShape(a);
        switch (scenario) {
        case RemovedKeptForUndo:
            m.rmShape();
            QCOMPARE(TrackedRect::deleted, 0);
            m.m_undoStack->undo();
            QCOMPARE(m.m_shapeList, QList<GkShape *> { a });
            break;
        case StackCleared:
            m.rmShape();
            // No undo can follow a clear, so nothing could bring the rectangle back and it is
            // freed together with the command.
            m.m_undoStack->clear();
            break;
        case UndoneAddOverwritten:
            m.m_undoStack->undo();
            QCOMPARE(TrackedRect::deleted, 0); // redo may still bring it back
            // A new edit makes the stack delete the undone add. The rectangle is unlisted at that
            // point and belongs to that add, so it goes with it.
            m.addShape(rect({ 10, 10 }, { 20, 20 }));
            break;
        case Reset:
            m.addShape(new TrackedRect);
            // Frees both tracked rectangles straight away, while they are still listed, without
            // waiting for the manager's destructor.
            m.reSetMMager();
            QVERIFY(m.m_shapeList.isEmpty());
            break;
        case ListedSurviveClear:
            m.addShape(rect({ 10, 10 }, { 20, 20 }));
            // Removes the plain rectangle, which was added last and is current. The tracked one
            // stays listed, so clearing the stack must not free it although its add command is
            // destroyed.
            m.rmShape();
            m.m_undoStack->clear();
            break;
        case RemoveAllCleared:
            m.addShape(new TrackedRect);
            m.rmAllShapes();
            QCOMPARE(TrackedRect::deleted, 0);
            // The single removal command holds both tracked rectangles, so destroying it frees
            // two.
            m.m_undoStack->clear();
            break;
        }
        // Checked while the manager is still alive. Comparing with the created count after the
        // block then catches both a leak and a double free.
        QCOMPARE(TrackedRect::deleted, freed);
    }
    // The rest go with the manager, each exactly once.
    QCOMPARE(TrackedRect::deleted, TrackedRect::created);
}

QTEST_MAIN(TstGkMeasureManager)
#include "tst_gkmeasuremanager.moc"
