// Drawing shapes with the mouse in every mode, and picking, choosing, dragging, resizing and
// relabelling them in select mode, with the undo steps, messages and cursors that follow.
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUndoStack>
#include <QtTest>

#include "gkarbline.h"
#include "gkmeasuremanager.h"
#include "gkrect.h"
#include "gkshape.h"
#include "gkshapefactory.h"
#include "maploader.h"
#include "mousedriver.h"
#include "testenv.h"

namespace {

using Message = QVector<int>; // code, value1, value2

// What the manager posted, without the cursor messages that every move brings unless asked for.
QList<Message> messages(QSignalSpy const &spy, bool cursors = false)
{
    // Each spy entry is the argument list of one signal: the code as an eMMsg, then two ints. The
    // order of posting is kept, and cursor messages are dropped unless cursors is true.
    QList<Message> out;
    for (const QList<QVariant> &args : spy) {
        const int code = qvariant_cast<eMMsg>(args.at(0));
        if (code != MMSG_CURSOR || cursors) {
            out.append({ code, args.at(1).toInt(), args.at(2).toInt() });
        }
    }
    return out;
}

// Counts messages with the given code whatever their two values are. Cursor messages are requested
// from messages() as well, so that MMSG_CURSOR could be counted like the other codes.
int countOf(QSignalSpy const &spy, int code)
{
    int n = 0;
    for (const Message &m : messages(spy, true)) {
        n += m[0] == code ? 1 : 0;
    }
    return n;
}

// Click positions spread so that no three are on one line and no constrained point keeps still
// when the pointer moves by kAim.
QPointF clickPoint(int i)
{
    // Point 0 is (300,300), point 1 is (360,390) and point 2 is (420,320): x grows steadily while
    // y zigzags by 80 and also drifts by 10 per point.
    return QPointF(300 + 60 * i, 300 + (i % 2) * 80 + 10 * i);
}
// Both parts must be non-zero. A shape that ties a new point to one axis still has to show a
// change when the pointer goes from clickPoint(i) - kAim to clickPoint(i).
const QPointF kAim(10, 6);

// Adds a finished rectangle without the mouse. The tests rely on two effects of addShape: it
// leaves one step on the undo stack, and the new rectangle becomes the current shape.
GkShape *addRect(GkMeasureManager &m, QPointF a, QPointF b)
{
    GkShape *s = makeShape<GkRect>({ a, b });
    m.addShape(s);
    return s;
}

QPointF labelCentre(GkShape *s)
{
    // The centre is taken from a QRectF, so it is computed in floating point and half pixels are
    // not rounded away.
    return QRectF(s->getLabelUpdateRect()).center();
}

} // namespace

// Qt Test runs the private slots in order: initTestCase once, then init before each test function
// and before each row of its table. A slot named like a test with _data at the end fills that
// table, and QFETCH reads the row by column name, so names and types must match on both sides.
class TstMeasureMouse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void drawingModes_data();
    void drawingModes();
    void textDialog_data();
    void textDialog();
    void pointMode();
    void curveMode();
    void polygonMode_data();
    void polygonMode();
    void rightPressWhileDrawing_data();
    void rightPressWhileDrawing();
    void rightPressInSelectMode();
    void stackChangeEndsDrawing_data();
    void stackChangeEndsDrawing();

    void picking_data();
    void picking();
    void controlPress();
    void pressChoosesAndDrags();
    void dragChosenShapes();
    void rectangleHandles_data();
    void rectangleHandles();
    void labelDrag();
    void lockedOrHiddenStayPut_data();
    void lockedOrHiddenStayPut();
    void calibrationLine_data();
    void calibrationLine();
    void calibrationLineRegainsFocus();

    void cursor_data();
    void cursor();
    void doubleClick_data();
    void doubleClick();
    void doubleClickDialogOutlivesItsCanvas_data();
    void doubleClickDialogOutlivesItsCanvas();

private:
    // Loaded once in initTestCase and kept for the whole run, unlike m_env.
    MapLoader m_table;
    // Replaced by init() before every row. Tests set the dialog answers and the view geometry in
    // it before they act, and read its dialog counters afterwards.
    QScopedPointer<TestEnv> m_env;
};

void TstMeasureMouse::initTestCase()
{
    // GK_SOURCE_DIR must be a string literal set by the build, because it is joined to the path
    // when the code is compiled.
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstMeasureMouse::init()
{
    // The tests compare the dialog counters with absolute numbers and change the answers of the
    // dialogs, so each row needs an environment of its own.
    m_env.reset(new TestEnv);
    // These sizes and g_iMulti are shared by the whole program and outlive a single test.
    // controlPress, for one, ends with g_iMulti at 1, which would turn the plain presses of later
    // tests into toggles.
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
    g_iMulti = 0;
}

void TstMeasureMouse::drawingModes_data()
{
    // Qt Test requires a value to have exactly the type of its column, so the enumerators are
    // converted to int in each row and cast back in the test.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("kind");
    // The number of points in the complete shape, one for each click. Points, curves and polygons
    // do not end at a fixed click of two or more, so they have tests of their own.
    QTest::addColumn<int>("clicks");
    QTest::addRow("rectangle") << int(MM_RECT) << int(ST_RECT) << 2;
    QTest::addRow("ellipse") << int(MM_ELLIPSE) << int(ST_ELLIPSE) << 2;
    QTest::addRow("horizontalLine") << int(MM_HLINE) << int(ST_HLINE) << 2;
    QTest::addRow("verticalLine") << int(MM_VLINE) << int(ST_VLINE) << 2;
    QTest::addRow("line") << int(MM_ARBLINE) << int(ST_ARBLINE) << 2;
    QTest::addRow("arrow") << int(MM_ARROW) << int(ST_ARROW) << 2;
    QTest::addRow("angle") << int(MM_ANGLE) << int(ST_ANGLE) << 3;
    QTest::addRow("fourPointAngle") << int(MM_4PTANGLE) << int(ST_4PTANGLE) << 4;
    QTest::addRow("parallel") << int(MM_PARALLEL) << int(ST_PARALLEL) << 4;
    QTest::addRow("twoParallels") << int(MM_TWOPARALLELS) << int(ST_TWOPARALLELS) << 8;
    QTest::addRow("circle") << int(MM_CIRCLE) << int(ST_CIRCLE) << 2;
    QTest::addRow("twoPointCircle") << int(MM_2PTCIRCLE) << int(ST_2PTCIRCLE) << 2;
    QTest::addRow("threePointCircle") << int(MM_3PTCIRCLE) << int(ST_3PTCIRCLE) << 3;
    QTest::addRow("annulus") << int(MM_ANNULUS) << int(ST_ANNULUS) << 3;
    QTest::addRow("twoCircles") << int(MM_TWOCIRCLES) << int(ST_TWOCIRCLES) << 4;
    QTest::addRow("threePointTwoCircles") << int(MM_3PTTWOCIRCLES) << int(ST_3PTTWOCIRCLES) << 6;
    QTest::addRow("arc") << int(MM_ARC) << int(ST_ARC) << 3;
    QTest::addRow("text") << int(MM_TEXT) << int(ST_TEXT) << 2;
    QTest::addRow("perpendicular") << int(MM_VERTICAL) << int(ST_VERTICAL) << 3;
    QTest::addRow("fourPointPerpendicular") << int(MM_4PTVERTICAL) << int(ST_4PTVERTICAL) << 4;
}

void TstMeasureMouse::drawingModes()
{
    QFETCH(int, mode);
    QFETCH(int, kind);
    QFETCH(int, clicks);
    // Checks the manager's own tables against the row first. If they disagreed, the loop below
    // would stop at the wrong click and fail with a less useful message.
    QCOMPARE(GkMeasureManager::kindOfMode(mode), kind);
    QCOMPARE(GkMeasureManager::clicksOfKind(kind), clicks);

    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    manager.setMeasureMode(eMMode(mode));
    QSignalSpy spy(&manager, &GkMeasureManager::postMeasureMsg);

    // An angle takes 3 clicks, and its point count runs 1 after the first press, 2 during the
    // moves, 2 after the second press, 3 during the moves and 3 after the last press. A press
    // therefore fixes the point that follows the pointer and does not append another.
    for (int i = 0; i < clicks; ++i) {
        QVERIFY(mouse.press(clickPoint(i)));
        mouse.release(clickPoint(i));
        // The first press already lists the shape, and later presses must extend that one instead
        // of adding more.
        QCOMPARE(manager.m_shapeList.size(), 1);
        GkShape *s = manager.m_shapeList[0];
        QCOMPARE(int(s->m_eType), kind);
        QCOMPARE(s->m_pts.size(), i + 1);
        QCOMPARE(s->getPt(0), clickPoint(0));
        QCOMPARE(manager.m_curShape, s);
        // The last click completes the shape, so no next point may follow the pointer. The
        // finished state is checked after the loop.
        if (i == clicks - 1) {
            break;
        }
        QCOMPARE(manager.m_iDrawState, 1);
        // The rubber band: the first move appends the next point, later moves replace it.
        mouse.move(clickPoint(i + 1) - kAim);
        QCOMPARE(s->m_pts.size(), i + 2);
        // Remembers where the short move put the point, so that the second move can be seen to
        // replace it while the count stays the same. The exact position is not compared, since
        // some kinds constrain their points.
        const QPointF aimed = s->getPt(i + 1);
        mouse.move(clickPoint(i + 1));
        QCOMPARE(s->m_pts.size(), i + 2);
        QVERIFY(s->getPt(i + 1) != aimed);
    }
    GkShape *first = manager.m_shapeList[0];
    QCOMPARE(manager.m_iDrawState, 0);
    QCOMPARE(manager.m_iClickCount, 0);
    QCOMPARE(int(manager.m_eMode), mode);
    // Only the text box asks for input when it is complete, and it asks once.
    QCOMPARE(m_env->textDialogs, kind == ST_TEXT ? 1 : 0);
    // All the clicks together make a single undo step. It is pushed at the first press: further
    // down, a second shape with only one point already brings the count to 2.
    QCOMPARE(manager.m_undoStack->count(), 1);
    QCOMPARE(manager.m_undoStack->index(), 1);
    // The step for an added shape has no child commands, unlike the steps for dragging, which hold
    // one child for each shape changed.
    QCOMPARE(manager.m_undoStack->command(0)->childCount(), 0);
    QCOMPARE(countOf(spy, MMSG_ADDED), 1);
    // The first value of MMSG_ADDED is the index of the new shape in m_shapeList. A focus message
    // with -1 stands for no chosen shape.
    QVERIFY(messages(spy).contains(Message({ MMSG_ADDED, 0, -1 })));
    QVERIFY(messages(spy).contains(Message({ MMSG_FOCUS, -1, -1 })));
    QCOMPARE(countOf(spy, MMSG_SELECTMODE), 0);
    // A complete shape no longer follows the pointer.
    mouse.move(clickPoint(clicks));
    QCOMPARE(first->m_pts.size(), clicks);

    // The mode stays: the next press starts another shape of the same kind.
    spy.clear();
    // The shift by 400 puts this press at (300,700), away from the first shape.
    mouse.click(clickPoint(0) + QPointF(0, 400));
    QCOMPARE(manager.m_shapeList.size(), 2);
    QCOMPARE(manager.m_shapeList[0], first);
    QCOMPARE(first->m_pts.size(), clicks);
    GkShape *second = manager.m_shapeList[1];
    QCOMPARE(int(second->m_eType), kind);
    QCOMPARE(second->m_pts.size(), 1);
    QCOMPARE(manager.m_curShape, second);
    QCOMPARE(manager.m_iDrawState, clicks > 1 ? 1 : 0);
    QCOMPARE(manager.m_undoStack->count(), 2);
    QVERIFY(messages(spy).contains(Message({ MMSG_ADDED, 1, -1 })));
    QVERIFY(messages(spy).contains(Message({ MMSG_FOCUS, -1, -1 })));
}

void TstMeasureMouse::textDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addRow("accepted") << true;
    QTest::addRow("cancelled") << false;
}

void TstMeasureMouse::textDialog()
{
    QFETCH(bool, accept);
    m_env->acceptText = accept;
    m_env->typedText = "Scratch";
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    manager.setMeasureMode(MM_TEXT);

    // The first click only places a corner. The dialog must wait for the second click, which
    // completes the box.
    mouse.click(QPointF(100, 100));
    QCOMPARE(m_env->textDialogs, 0);
    mouse.move(QPointF(300, 180));
    mouse.click(QPointF(300, 180));
    QCOMPARE(m_env->textDialogs, 1);
    QCOMPARE(manager.m_iDrawState, 0);
    QCOMPARE(int(manager.m_eMode), int(MM_TEXT));
    if (accept) {
        QCOMPARE(manager.m_shapeList.size(), 1);
        QCOMPARE(manager.m_shapeList[0]->getText(), QString("Scratch"));
        QCOMPARE(manager.m_undoStack->count(), 1);
        QCOMPARE(manager.m_undoStack->index(), 1);
    } else {
        // Its add was undone: Redo could bring back the empty box.
        QVERIFY(manager.m_shapeList.isEmpty());
        QCOMPARE(manager.m_curShape, nullptr);
        QCOMPARE(manager.m_undoStack->index(), 0);
        QVERIFY(manager.m_undoStack->canRedo());
    }

    // Pushing onto a QUndoStack discards the steps that could be redone. After a cancel the new
    // box therefore replaces the undone one and the count stays 1, while after an accepted text it
    // grows to 2.
    mouse.click(QPointF(500, 500));
    const int boxes = accept ? 2 : 1;
    QCOMPARE(manager.m_shapeList.size(), boxes);
    QCOMPARE(manager.m_shapeList.last()->m_pts.size(), 1);
    QCOMPARE(manager.m_iDrawState, 1);
    QCOMPARE(manager.m_undoStack->count(), boxes);
}

void TstMeasureMouse::pointMode()
{
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    manager.setMeasureMode(MM_POINT);
    QSignalSpy spy(&manager, &GkMeasureManager::postMeasureMsg);

    // One press completes a point, so the draw state is 0 right after it and the move that follows
    // must not add a second point to the shape.
    QVERIFY(mouse.press(QPointF(100, 120)));
    mouse.release(QPointF(100, 120));
    QCOMPARE(manager.m_iDrawState, 0);
    mouse.move(QPointF(200, 220));
    mouse.click(QPointF(200, 220));
    QCOMPARE(manager.m_iDrawState, 0);

    QCOMPARE(manager.m_shapeList.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(int(manager.m_shapeList[i]->m_eType), int(ST_POINT));
        QCOMPARE(manager.m_shapeList[i]->m_pts.size(), 1);
        // The index in each message follows the list, so the two points report 0 and 1.
        QVERIFY(messages(spy).contains(Message({ MMSG_ADDED, i, -1 })));
    }
    QCOMPARE(manager.m_shapeList[0]->getPt(0), QPointF(100, 120));
    QCOMPARE(manager.m_shapeList[1]->getPt(0), QPointF(200, 220));
    QCOMPARE(manager.m_undoStack->count(), 2);
}

void TstMeasureMouse::curveMode()
{
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    manager.setMeasureMode(MM_CURVE);

    // A curve is drawn with the button held. The press gives the first point and each of the three
    // moves gives one more, four in all.
    const QList<QPointF> path { { 100, 100 }, { 110, 104 }, { 125, 112 }, { 140, 130 } };
    mouse.press(path[0]);
    QCOMPARE(manager.m_iDrawState, 1);
    for (int i = 1; i < path.size(); ++i) {
        mouse.move(path[i]);
    }
    // The release is at the position of the last move and must not append that position a second
    // time, or the comparison with path below would fail.
    mouse.release(path.last());
    QCOMPARE(manager.m_iDrawState, 0);
    QCOMPARE(manager.m_shapeList.size(), 1);
    GkShape *curve = manager.m_shapeList[0];
    QCOMPARE(int(curve->m_eType), int(ST_CURVE));
    QCOMPARE(curve->m_pts, path);
    // Moves without the button add nothing.
    mouse.move(QPointF(300, 300));
    QCOMPARE(curve->m_pts, path);

    // A new press starts a separate curve with its own undo step, and the finished one keeps its
    // four points.
    mouse.press(QPointF(300, 300));
    mouse.move(QPointF(320, 310));
    mouse.release(QPointF(320, 310));
    QCOMPARE(manager.m_shapeList.size(), 2);
    QCOMPARE(curve->m_pts, path);
    QCOMPARE(manager.m_shapeList[1]->m_pts, QList<QPointF>({ { 300, 300 }, { 320, 310 } }));
    QCOMPARE(manager.m_undoStack->count(), 2);
    QCOMPARE(int(manager.m_eMode), int(MM_CURVE));
}

void TstMeasureMouse::polygonMode_data()
{
    // Says whether the pointer moves between the clicks. Without moves there is no point following
    // the pointer, so the polygon holds clicked vertices only.
    QTest::addColumn<bool>("moves");
    QTest::addRow("pointerMovedToD") << true;
    QTest::addRow("noMoveBeforeRightPress") << false;
}

void TstMeasureMouse::polygonMode()
{
    QFETCH(bool, moves);
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    manager.setMeasureMode(MM_POLYGON);
    QSignalSpy spy(&manager, &GkMeasureManager::postMeasureMsg);

    const QList<QPointF> vertices { { 100, 100 }, { 300, 120 }, { 250, 300 } };
    const QPointF d(120, 280);
    // With moves, the count after the three clicks and the move to d is 4: three vertices and the
    // point that follows the pointer. Without moves it is 3.
    for (const QPointF &v : vertices) {
        if (moves) {
            mouse.move(v);
        }
        mouse.click(v);
    }
    if (moves) {
        mouse.move(d);
    }
    QCOMPARE(manager.m_iDrawState, 1);
    // QList::value() gives a null pointer for an index outside the list, so a missing shape fails
    // the check below instead of crashing.
    GkShape *polygon = manager.m_shapeList.value(0);
    QVERIFY(polygon);
    QCOMPARE(polygon->m_pts.size(), moves ? 4 : 3);

    // The right press ends the polygon and drops the point that follows the pointer, never a
    // clicked vertex: 4 points become 3 in one row, and 3 stay 3 in the other. The place of the
    // right press is not added either.
    mouse.click(d, Qt::RightButton);
    QCOMPARE(polygon->m_pts, vertices);
    QCOMPARE(manager.m_iDrawState, 0);
    QCOMPARE(int(manager.m_eMode), int(MM_POLYGON));
    QCOMPARE(countOf(spy, MMSG_SELECTMODE), 0);
    QCOMPARE(manager.m_shapeList.size(), 1);
    QCOMPARE(manager.m_undoStack->count(), 1);
    QCOMPARE(manager.m_undoStack->index(), 1);

    // A left click at d must start a second polygon. If the first were still open, d would become
    // its fourth vertex.
    mouse.click(d);
    QCOMPARE(manager.m_shapeList.size(), 2);
    QCOMPARE(polygon->m_pts, vertices);
    QCOMPARE(manager.m_shapeList[1]->m_pts, QList<QPointF>({ d }));
    QCOMPARE(manager.m_iDrawState, 1);
}

void TstMeasureMouse::rightPressWhileDrawing_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("clicks"); // placed before the right press
    // Each row stops one click before the shape would be complete, for example 7 of the 8 clicks
    // of two parallels, so the right press always meets an unfinished shape.
    QTest::addRow("rectangle") << int(MM_RECT) << 1;
    QTest::addRow("twoParallels") << int(MM_TWOPARALLELS) << 7;
    QTest::addRow("threePointTwoCircles") << int(MM_3PTTWOCIRCLES) << 5;
    // One more click would open the text dialog; the right press must drop the box without opening
    // it.
    QTest::addRow("text") << int(MM_TEXT) << 1;
}

void TstMeasureMouse::rightPressWhileDrawing()
{
    QFETCH(int, mode);
    QFETCH(int, clicks);
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    // A finished shape with its own undo step, below all the click positions. It shows that the
    // right press takes back only the shape being drawn.
    GkShape *kept = addRect(manager, QPointF(100, 700), QPointF(300, 900));
    manager.setMeasureMode(eMMode(mode));
    for (int i = 0; i < clicks; ++i) {
        mouse.click(clickPoint(i));
        mouse.move(clickPoint(i + 1));
    }
    QCOMPARE(manager.m_iDrawState, 1);
    QCOMPARE(manager.m_shapeList.size(), 2);
    // Made after the clicks, so that it records only what the right presses cause.
    QSignalSpy spy(&manager, &GkMeasureManager::postMeasureMsg);

    mouse.click(clickPoint(clicks), Qt::RightButton);
    QCOMPARE(manager.m_shapeList, QList<GkShape *>({ kept }));
    // The index is compared and not the count, because on a QUndoStack an undone step is still
    // counted until the next push.
    QCOMPARE(manager.m_undoStack->index(), 1);
    QCOMPARE(manager.m_iDrawState, 0);
    QCOMPARE(int(manager.m_eMode), mode);
    QCOMPARE(countOf(spy, MMSG_SELECTMODE), 0);
    QCOMPARE(m_env->textDialogs, 0);

    // With nothing left to drop, the same press now leaves the drawing mode. It takes two right
    // presses to get from an unfinished shape to select mode, and only the second one posts
    // MMSG_SELECTMODE.
    mouse.click(clickPoint(clicks), Qt::RightButton);
    QCOMPARE(int(manager.m_eMode), int(MM_SELECT));
    QCOMPARE(countOf(spy, MMSG_SELECTMODE), 1);
    QCOMPARE(manager.m_shapeList, QList<GkShape *>({ kept }));
    QCOMPARE(manager.m_undoStack->index(), 1);
}

void TstMeasureMouse::rightPressInSelectMode()
{
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    GkShape *r = addRect(manager, QPointF(100, 100), QPointF(300, 200));
    QCOMPARE(manager.m_curShape, r);
    QSignalSpy spy(&manager, &GkMeasureManager::postMeasureMsg);

    // The point lies on the left edge, where a left press would choose the rectangle. The right
    // press clears the choice all the same, and this adds no undo step.
    mouse.click(QPointF(100, 150), Qt::RightButton);
    QCOMPARE(manager.m_curShape, nullptr);
    QVERIFY(!r->m_bFocus);
    QVERIFY(messages(spy).contains(Message({ MMSG_FOCUS, -1, -1 })));
    QCOMPARE(int(manager.m_eMode), int(MM_SELECT));
    QCOMPARE(manager.m_undoStack->count(), 1);
}

void TstMeasureMouse::stackChangeEndsDrawing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addRow("undo") << "undo";
    QTest::addRow("undoAndRedo") << "undoRedo";
    QTest::addRow("keyboardMove") << "move";
}

void TstMeasureMouse::stackChangeEndsDrawing()
{
    QFETCH(QString, change);
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    addRect(manager, QPointF(100, 700), QPointF(300, 900));
    manager.setMeasureMode(MM_ANGLE);
    mouse.click(clickPoint(0));
    mouse.move(clickPoint(1));
    // Index 0 is the finished rectangle, so the angle being drawn is at index 1. It holds the
    // clicked point and the one following the pointer.
    GkShape *drawn = manager.m_shapeList.value(1);
    QVERIFY(drawn);
    QCOMPARE(drawn->m_pts.size(), 2);

    if (change == "move") {
        // Pushes a step of its own on top of the unfinished angle. If drawing went on, a later
        // right press could take back this move instead of the angle.
        manager.move(DIR_RIGHT, 1);
    } else {
        // Undo takes the unfinished angle off the list, and redo lists it again. Being listed
        // again must not make it the shape being drawn.
        manager.m_undoStack->undo();
        if (change == "undoRedo") {
            manager.m_undoStack->redo();
        }
    }
    QCOMPARE(manager.m_iDrawState, 0);
    // Taken after the change and before the next click. The right presses at the end must bring
    // back exactly this list and this index.
    const QList<GkShape *> before = manager.m_shapeList;
    const int indexBefore = manager.m_undoStack->index();
    const bool drawnListed = before.contains(drawn);
    QCOMPARE(drawnListed, change != "undo");

    // The next click starts a new angle instead of completing one that is no longer drawn.
    mouse.click(clickPoint(1));
    // After the undo the list grows from 1 to 2, and in the other rows from 2 to 3.
    QCOMPARE(manager.m_shapeList.size(), before.size() + 1);
    GkShape *fresh = manager.m_shapeList.last();
    QCOMPARE(int(fresh->m_eType), int(ST_ANGLE));
    QCOMPARE(fresh->m_pts.size(), 1);
    QCOMPARE(manager.m_iDrawState, 1);
    if (drawnListed) {
        // The abandoned angle stays as it was, with its second point where the pointer had been,
        // and does not take the new click as a third.
        QCOMPARE(drawn->m_pts.size(), 2);
    }

    // The right press takes away the new angle only, never the change made before it.
    mouse.click(clickPoint(2), Qt::RightButton);
    QCOMPARE(manager.m_shapeList, before);
    QCOMPARE(manager.m_undoStack->index(), indexBefore);
    // Nothing is being drawn any more, so this press only changes the mode and leaves the list and
    // the undo index alone.
    mouse.click(clickPoint(2), Qt::RightButton);
    QCOMPARE(int(manager.m_eMode), int(MM_SELECT));
    QCOMPARE(manager.m_shapeList, before);
    QCOMPARE(manager.m_undoStack->index(), indexBefore);
}

void TstMeasureMouse::picking_data()
{
    // Older rectangle (100,100)-(300,300), newer one (200,200)-(400,400) with its label above
    // its top edge, across the older one's right edge.
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("picked"); // index, -1 for none
    // (300,200) is where the right edge of the older rectangle crosses the top edge of the newer
    // one. The lower index wins.
    QTest::addRow("bothBodies") << QPointF(300, 200) << 0;
    QTest::addRow("newerBodyOnly") << QPointF(400, 300) << 1;
    // The older rectangle's edge at x = 300 passes under the newer one's label, and the edge is
    // picked. At x = 330 only the label is left, so the newer one is picked.
    QTest::addRow("newerLabelOverOlderBody") << QPointF(300, 170) << 0;
    QTest::addRow("newerLabelAlone") << QPointF(330, 170) << 1;
    // A rectangle is picked by its outline or its label. A point inside the frame, 50 away from
    // the nearest edges, picks nothing.
    QTest::addRow("insideOlderFrame") << QPointF(150, 150) << -1;
    QTest::addRow("emptyCanvas") << QPointF(800, 800) << -1;
}

void TstMeasureMouse::picking()
{
    QFETCH(QPointF, point);
    QFETCH(int, picked);
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    addRect(manager, QPointF(100, 100), QPointF(300, 300));
    GkShape *newer = addRect(manager, QPointF(200, 200), QPointF(400, 400));
    // The position of a label depends on its size. These two checks make sure that the label rows
    // really test a point on the label, and fail early if it is laid out elsewhere.
    QVERIFY(QRectF(newer->getLabelUpdateRect()).contains(QPointF(300, 170)));
    QVERIFY(QRectF(newer->getLabelUpdateRect()).contains(QPointF(330, 170)));
    // addRect leaves the newer rectangle current, so the choice is cleared to make the press alone
    // decide the result.
    manager.setCurShape(nullptr);

    QVERIFY(mouse.press(point));
    // For -1, value() gives a null pointer, which is just what the current shape must be when
    // nothing is picked.
    GkShape *expected = manager.m_shapeList.value(picked);
    QCOMPARE(manager.m_curShape, expected);
    QCOMPARE(manager.shapeAt(point), expected);
    // Exactly the picked shape has the focus, or no shape at all for the rows with -1.
    for (GkShape *s : manager.m_shapeList) {
        QCOMPARE(s->m_bFocus, s == expected);
    }
    mouse.release(point);
    // Two steps for the two added rectangles; choosing a shape is not an undo step.
    QCOMPARE(manager.m_undoStack->count(), 2);
}

void TstMeasureMouse::controlPress()
{
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    GkShape *r1 = addRect(manager, QPointF(100, 100), QPointF(200, 200));
    GkShape *r2 = addRect(manager, QPointF(400, 100), QPointF(500, 200));
    // Chooses both rectangles, so that the next press has a choice to take away from.
    manager.choseShape(0, 1);
    QSignalSpy spy(&manager, &GkMeasureManager::postMeasureMsg);

    // While g_iMulti is set, a press toggles the shape under it and keeps the others as they are.
    g_iMulti = 1;
    mouse.click(QPointF(100, 150));
    QVERIFY(!r1->m_bFocus);
    QVERIFY(r2->m_bFocus);
    // The toggled shape becomes current even though it has just lost the focus, so m_curShape and
    // m_bFocus may disagree. Code that needs the chosen shapes has to look at m_bFocus.
    QCOMPARE(manager.m_curShape, r1);
    QVERIFY(messages(spy).contains(Message({ MMSG_TOGGLE, 0, -1 })));
    QCOMPARE(countOf(spy, MMSG_FOCUS), 0);

    // A plain press on the unchosen current shape chooses it again, alone.
    g_iMulti = 0;
    spy.clear();
    mouse.click(QPointF(100, 150));
    QVERIFY(r1->m_bFocus);
    QVERIFY(!r2->m_bFocus);
    QCOMPARE(manager.m_curShape, r1);
    QCOMPARE(countOf(spy, MMSG_FOCUS), 1);

    g_iMulti = 1;
    manager.choseShape(0, 1);
    spy.clear();
    // A press on empty canvas clears the whole choice even while g_iMulti is set. It posts one
    // focus message and no toggle.
    mouse.click(QPointF(300, 600));
    QVERIFY(!r1->m_bFocus);
    QVERIFY(!r2->m_bFocus);
    QCOMPARE(manager.m_curShape, nullptr);
    QCOMPARE(countOf(spy, MMSG_FOCUS), 1);
    QCOMPARE(countOf(spy, MMSG_TOGGLE), 0);
    QCOMPARE(manager.m_undoStack->count(), 2);
}

void TstMeasureMouse::pressChoosesAndDrags()
{
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    GkShape *r1 = addRect(manager, QPointF(100, 100), QPointF(200, 200));
    GkShape *r2 = addRect(manager, QPointF(400, 100), QPointF(500, 200));
    manager.setCurShape(nullptr);
    QSignalSpy spy(&manager, &GkMeasureManager::postMeasureMsg);

    // The first press on an unchosen shape both chooses it and begins the drag, so no second press
    // is needed.
    mouse.press(QPointF(100, 150));
    QCOMPARE(manager.m_curShape, r1);
    QVERIFY(r1->m_bFocus);
    QCOMPARE(countOf(spy, MMSG_FOCUS), 1);
    mouse.move(QPointF(110, 155));
    mouse.move(QPointF(120, 160));
    mouse.release(QPointF(120, 160));
    // Both moves together shift the rectangle by (20,10), from (100,150) to (120,160). Adding the
    // distance from the press again at each move would give (30,15) instead.
    QCOMPARE(r1->m_pts, QList<QPointF>({ { 120, 110 }, { 220, 210 } }));
    QCOMPARE(r2->m_pts, QList<QPointF>({ { 400, 100 }, { 500, 200 } }));
    // The two added rectangles and one step for the whole drag, however many moves it had. The
    // step holds one child, because one shape moved.
    QCOMPARE(manager.m_undoStack->count(), 3);
    QCOMPARE(manager.m_undoStack->command(2)->text(), QString("update pts"));
    QCOMPARE(manager.m_undoStack->command(2)->childCount(), 1);
}

void TstMeasureMouse::dragChosenShapes()
{
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    GkShape *r1 = addRect(manager, QPointF(100, 100), QPointF(200, 200));
    GkShape *r2 = addRect(manager, QPointF(400, 100), QPointF(500, 200));
    manager.choseShape(0, 1);

    // A press and release without a move commits nothing.
    mouse.click(QPointF(100, 150));
    QCOMPARE(manager.m_undoStack->count(), 2);
    // A plain press on a shape that is already chosen keeps the others chosen too; otherwise
    // several shapes could not be dragged together.
    QVERIFY(r1->m_bFocus);
    QVERIFY(r2->m_bFocus);

    // The pointer holds only the first rectangle, yet both move by (10,0), with one child command
    // for each. A single undo or redo must therefore carry both.
    mouse.drag(QPointF(100, 150), QPointF(110, 150));
    QCOMPARE(r1->m_pts, QList<QPointF>({ { 110, 100 }, { 210, 200 } }));
    QCOMPARE(r2->m_pts, QList<QPointF>({ { 410, 100 }, { 510, 200 } }));
    QCOMPARE(manager.m_undoStack->count(), 3);
    QCOMPARE(manager.m_undoStack->command(2)->text(), QString("update pts"));
    QCOMPARE(manager.m_undoStack->command(2)->childCount(), 2);

    manager.m_undoStack->undo();
    QCOMPARE(r1->m_pts, QList<QPointF>({ { 100, 100 }, { 200, 200 } }));
    QCOMPARE(r2->m_pts, QList<QPointF>({ { 400, 100 }, { 500, 200 } }));
    manager.m_undoStack->redo();
    QCOMPARE(r1->m_pts, QList<QPointF>({ { 110, 100 }, { 210, 200 } }));
    QCOMPARE(r2->m_pts, QList<QPointF>({ { 410, 100 }, { 510, 200 } }));
}

void TstMeasureMouse::rectangleHandles_data()
{
    // The rectangle (100,100)-(300,200); each handle is dragged by (-15, 25).
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("p0");
    QTest::addColumn<QPointF>("p1");
    // A corner handle takes both parts of the drag: (100 - 15, 100 + 25) gives (85,125). A handle
    // in the middle of a side takes one part only, so handle 1 changes just x, to 85, and handle 3
    // just y, to 125.
    QTest::addRow("handle0") << 0 << QPointF(100, 100) << QPointF(85, 125) << QPointF(300, 200);
    QTest::addRow("handle1") << 1 << QPointF(100, 150) << QPointF(85, 100) << QPointF(300, 200);
    QTest::addRow("handle2") << 2 << QPointF(100, 200) << QPointF(85, 100) << QPointF(300, 225);
    QTest::addRow("handle3") << 3 << QPointF(200, 100) << QPointF(100, 125) << QPointF(300, 200);
    QTest::addRow("handle4") << 4 << QPointF(200, 200) << QPointF(100, 100) << QPointF(300, 225);
    // The top right corner belongs to both stored points: it changes the y of the first one to 125
    // and the x of the second to 285.
    QTest::addRow("handle5") << 5 << QPointF(300, 100) << QPointF(100, 125) << QPointF(285, 200);
    QTest::addRow("handle6") << 6 << QPointF(300, 150) << QPointF(100, 100) << QPointF(285, 200);
    QTest::addRow("handle7") << 7 << QPointF(300, 200) << QPointF(100, 100) << QPointF(285, 225);
}

void TstMeasureMouse::rectangleHandles()
{
    QFETCH(int, handle);
    QFETCH(QPointF, from);
    QFETCH(QPointF, p0);
    QFETCH(QPointF, p1);
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    GkShape *r = addRect(manager, QPointF(100, 100), QPointF(300, 200));
    // Called for its effect, as the result is not used: the handle areas have to be worked out
    // before the next line can look up a handle by position.
    r->getResizeRects();
    QCOMPARE(r->getResizeHandleIndex(from), handle);

    mouse.drag(from, from + QPointF(-15, 25));
    QCOMPARE(r->m_pts, QList<QPointF>({ p0, p1 }));
    // The step that added the rectangle and one for the resizing, which undo and redo must take
    // back and repeat exactly.
    QCOMPARE(manager.m_undoStack->count(), 2);
    QCOMPARE(manager.m_undoStack->command(1)->text(), QString("update pts"));
    QCOMPARE(manager.m_undoStack->command(1)->childCount(), 1);
    manager.m_undoStack->undo();
    QCOMPARE(r->m_pts, QList<QPointF>({ { 100, 100 }, { 300, 200 } }));
    manager.m_undoStack->redo();
    QCOMPARE(r->m_pts, QList<QPointF>({ p0, p1 }));
}

void TstMeasureMouse::labelDrag()
{
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    GkShape *r = addRect(manager, QPointF(400, 400), QPointF(600, 500));
    // Starting from an offset other than zero shows that a drag adds to it: (5,5) and (30,-20)
    // give (35,-15). The call itself leaves no undo step, as the count of 2 below shows.
    manager._setLabelDiff(r, QPointF(5, 5));
    const QList<QPointF> pts = r->m_pts;
    const QPointF grab = labelCentre(r);
    // The grab point must be on the label and off the outline, or the drag would move the
    // rectangle itself.
    QVERIFY(r->isLabelMoved(grab));
    QVERIFY(!r->isMoved(grab));

    mouse.drag(grab, grab + QPointF(30, -20));
    QCOMPARE(r->m_labelDiff, QPointF(35, -15));
    QCOMPARE(r->m_pts, pts);
    QCOMPARE(manager.m_undoStack->count(), 2);
    manager.m_undoStack->undo();
    // Undo goes back to the offset before the drag, not to zero.
    QCOMPARE(r->m_labelDiff, QPointF(5, 5));
    manager.m_undoStack->redo();
    QCOMPARE(r->m_labelDiff, QPointF(35, -15));
}

void TstMeasureMouse::lockedOrHiddenStayPut_data()
{
    QTest::addColumn<bool>("locked"); // otherwise hidden
    QTest::addRow("locked") << true;
    QTest::addRow("hidden") << false;
}

void TstMeasureMouse::lockedOrHiddenStayPut()
{
    QFETCH(bool, locked);
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    GkShape *r1 = addRect(manager, QPointF(100, 100), QPointF(200, 200));
    GkShape *r2 = addRect(manager, QPointF(400, 100), QPointF(500, 200));
    if (locked) {
        // Neither this call nor the one that hides the shape leaves an undo step, so the counts
        // below include only the two added rectangles and the drags.
        manager._setLock(r1, true);
    } else {
        manager._setVisible(r1, false);
    }
    const QList<QPointF> pts1 = r1->m_pts;
    manager.setCurShape(nullptr);

    // Starts on the left edge, where a press would otherwise choose the rectangle. Locked or
    // hidden, it is neither chosen nor moved, and no step is pushed.
    mouse.drag(QPointF(100, 150), QPointF(130, 150));
    QCOMPARE(manager.m_curShape, nullptr);
    QCOMPARE(r1->m_pts, pts1);
    QCOMPARE(manager.m_undoStack->count(), 2);

    // Chosen together with another shape, it stays put when the other is dragged.
    manager.setCurShape(r2);
    // Choosing by index can still include the locked or hidden shape, so the drag itself has to
    // leave it out.
    manager.choseShape(0, 1);
    mouse.drag(QPointF(400, 150), QPointF(420, 150));
    QCOMPARE(r1->m_pts, pts1);
    QCOMPARE(r2->m_pts, QList<QPointF>({ { 420, 100 }, { 520, 200 } }));
    QCOMPARE(manager.m_undoStack->count(), 3);
    // One child, for the second rectangle only: a shape that stays put leaves no trace in the undo
    // step.
    QCOMPARE(manager.m_undoStack->command(2)->childCount(), 1);
}

void TstMeasureMouse::calibrationLine_data()
{
    // The line runs from (200,400) to (800,400).
    QTest::addColumn<bool>("withShape");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QPointF>("p0");
    QTest::addColumn<QPointF>("p1");
    // An end of the line follows the pointer freely in both directions, while the other end stays
    // where it is.
    QTest::addRow("startHandleOnEmptyCanvas") << false << QPointF(200, 400) << QPointF(150, 420)
                                              << QPointF(150, 420) << QPointF(800, 400);
    QTest::addRow("endHandle") << true << QPointF(800, 400) << QPointF(880, 400)
                               << QPointF(200, 400) << QPointF(880, 400);
    // Grabbing the line between its ends must not move it, so the expected points are the original
    // ones.
    QTest::addRow("middleOnEmptyCanvas") << false << QPointF(500, 400) << QPointF(530, 450)
                                         << QPointF(200, 400) << QPointF(800, 400);
    QTest::addRow("middle") << true << QPointF(500, 400) << QPointF(530, 450) << QPointF(200, 400)
                            << QPointF(800, 400);
}

void TstMeasureMouse::calibrationLine()
{
    QFETCH(bool, withShape);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QPointF, p0);
    QFETCH(QPointF, p1);
    // The line is placed by the view: with a width of 1000 centred on x = 500, it reaches 300 to
    // each side, from 200 to 800. Both values must be set before calibration is enabled.
    m_env->viewWidth = 1000;
    m_env->viewCenter = QPointF(500, 400);
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    GkShape *r = withShape ? addRect(manager, QPointF(100, 700), QPointF(300, 900)) : nullptr;
    manager.enableCalibration(true);
    GkShape *line = manager.m_calibShape;
    QVERIFY(line);
    // Enabling calibration makes the line the current shape although it is kept apart from the
    // shape list, so its handles can be dragged at once.
    QCOMPARE(manager.m_curShape, line);
    line->getResizeRects();
    // Compared with the count after the drag, as the rows start with different numbers of steps.
    // Changes to the calibration line are not put on the undo stack.
    const int steps = manager.m_undoStack->count();

    mouse.drag(from, to);
    QCOMPARE(line->m_pts, QList<QPointF>({ p0, p1 }));
    QCOMPARE(manager.m_undoStack->count(), steps);
    if (r) {
        QCOMPARE(r->m_pts, QList<QPointF>({ { 100, 700 }, { 300, 900 } }));
    }
}

void TstMeasureMouse::calibrationLineRegainsFocus()
{
    m_env->viewWidth = 1000;
    m_env->viewCenter = QPointF(500, 400);
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    manager.enableCalibration(true);
    GkShape *line = manager.m_calibShape;
    line->getResizeRects();

    // An empty spot, where a press takes the focus away from the line as it does from other
    // shapes.
    mouse.click(QPointF(600, 700));
    QCOMPARE(manager.m_curShape, nullptr);
    // The middle of the line: it cannot be moved from there, but a press there does choose it
    // again.
    mouse.click(QPointF(500, 400));
    QCOMPARE(manager.m_curShape, line);
    // The handle areas are worked out again after the line has regained the focus, so that the
    // drag below finds its end at (800,400).
    line->getResizeRects();
    mouse.drag(QPointF(800, 400), QPointF(900, 400));
    QCOMPARE(line->m_pts, QList<QPointF>({ { 200, 400 }, { 900, 400 } }));
}

void TstMeasureMouse::cursor_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QPointF>("hover"); // (0,0): the centre of the label
    // Tells how to read value2: with 2 it is a Qt::CursorShape, with 1 one of the MC_ values.
    QTest::addColumn<int>("value1");
    QTest::addColumn<int>("value2");
    const QList<QPointF> falling { { 100, 100 }, { 300, 200 } }; // top left to bottom right
    const int select = MM_SELECT, rect = ST_RECT;
    // The pointer is over handle 0, but in a drawing mode the cross takes precedence over the
    // cursors for resizing.
    QTest::addRow("drawingMode") << int(MM_RECT) << rect << falling << QPointF(100, 100) << 2
                                 << int(Qt::CrossCursor);
    QTest::addRow("handle0") << select << rect << falling << QPointF(100, 100) << 2
                             << int(Qt::SizeFDiagCursor);
    QTest::addRow("handle7") << select << rect << falling << QPointF(300, 200) << 2
                             << int(Qt::SizeFDiagCursor);
    QTest::addRow("handle2") << select << rect << falling << QPointF(100, 200) << 2
                             << int(Qt::SizeBDiagCursor);
    QTest::addRow("handle5") << select << rect << falling << QPointF(300, 100) << 2
                             << int(Qt::SizeBDiagCursor);
    QTest::addRow("handle1") << select << rect << falling << QPointF(100, 150) << 2
                             << int(Qt::SizeHorCursor);
    QTest::addRow("handle6") << select << rect << falling << QPointF(300, 150) << 2
                             << int(Qt::SizeHorCursor);
    QTest::addRow("handle3") << select << rect << falling << QPointF(200, 100) << 2
                             << int(Qt::SizeVerCursor);
    QTest::addRow("handle4") << select << rect << falling << QPointF(200, 200) << 2
                             << int(Qt::SizeVerCursor);
    // The first point is the bottom left corner here, so handle 0 lies on the other diagonal. The
    // cursor has to follow the actual position of the corner and not the number of the handle.
    QTest::addRow("handle0OfRisingRectangle")
        << select << rect << QList<QPointF> { { 100, 200 }, { 300, 100 } } << QPointF(100, 200) << 2
        << int(Qt::SizeBDiagCursor);
    // The end of a line can be pulled in any direction, so it gets no diagonal cursor even though
    // this line is a diagonal.
    QTest::addRow("lineHandle") << select << int(ST_ARBLINE)
                                << QList<QPointF> { { 100, 100 }, { 300, 300 } }
                                << QPointF(100, 100) << 2 << int(Qt::SizeAllCursor);
    // (250,200) is on the bottom edge, halfway between handle 4 at x = 200 and handle 7 at x =
    // 300, so that neither of them is hit.
    QTest::addRow("body") << select << rect << falling << QPointF(250, 200) << 1 << int(MC_MOVE);
    QTest::addRow("label") << select << rect << falling << QPointF() << 1 << int(MC_LABELMOVE);
    QTest::addRow("elsewhere") << select << rect << falling << QPointF(700, 700) << 1
                               << int(MC_ARROW);
}

void TstMeasureMouse::cursor()
{
    QFETCH(int, mode);
    QFETCH(int, kind);
    QFETCH(QList<QPointF>, points);
    QFETCH(QPointF, hover);
    QFETCH(int, value1);
    QFETCH(int, value2);
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    GkShape *s = GkShapeFactory::createShape(eShapeType(kind));
    for (int i = 0; i < points.size(); ++i) {
        s->setPt(i, points[i]);
    }
    manager.addShape(s);
    // The handle rows depend on this: the areas must be known before the pointer moves over them.
    s->getResizeRects();
    manager.setMeasureMode(eMMode(mode));
    // The place of the label is known only once the shape exists, so its row passes a null point,
    // which is replaced here.
    if (hover.isNull()) {
        hover = labelCentre(s);
    }
    QSignalSpy spy(&manager, &GkMeasureManager::postMeasureMsg);

    mouse.move(hover);
    QList<Message> cursors;
    for (const Message &m : messages(spy, true)) {
        if (m[0] == MMSG_CURSOR) {
            cursors.append(m);
        }
    }
    // The whole list is compared, so a second cursor message for the same move would fail as well
    // as a wrong one.
    QCOMPARE(cursors, QList<Message>({ { MMSG_CURSOR, value1, value2 } }));
}

void TstMeasureMouse::doubleClick_data()
{
    // A rectangle (100,100)-(300,200) and the calibration line (200,600)-(800,600).
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("name");
    const int select = MM_SELECT;
    QTest::addRow("acceptedOnShape") << select << QPointF(100, 150) << true << true << "Edge";
    QTest::addRow("cancelledOnShape") << select << QPointF(100, 150) << false << true << "R1";
    QTest::addRow("emptyCanvas") << select << QPointF(600, 900) << true << false << "R1";
    // The calibration line can be chosen but has no properties to edit, so a double click on it
    // opens no dialog.
    QTest::addRow("calibrationLine") << select << QPointF(500, 600) << true << false << "R1";
    // The same point as in the first row, so only the mode keeps the dialog from opening.
    QTest::addRow("drawingMode") << int(MM_RECT) << QPointF(100, 150) << true << false << "R1";
}

void TstMeasureMouse::doubleClick()
{
    QFETCH(int, mode);
    QFETCH(QPointF, point);
    QFETCH(bool, accept);
    QFETCH(bool, opened);
    QFETCH(QString, name);
    m_env->viewWidth = 1000;
    m_env->viewCenter = QPointF(500, 600);
    m_env->acceptInfo = accept;
    // Changes the name inside the dialog in each row that opens it, also when the dialog is then
    // cancelled. The cancelled row thus shows that the edited item is thrown away.
    m_env->editItem = [](tagShapeItem &item) { item.name = "Edge"; };
    GkMeasureManager manager;
    MouseDriver mouse(&manager);
    GkShape *r = addRect(manager, QPointF(100, 100), QPointF(300, 200));
    manager.enableCalibration(true);
    manager.setMeasureMode(eMMode(mode));

    QCOMPARE(mouse.doubleClick(point), opened);
    QCOMPARE(m_env->infoDialogs, opened ? 1 : 0);
    QCOMPARE(r->m_name, name);
    const bool edited = opened && accept;
    // One step is the added rectangle, and an accepted edit adds a second. Enabling calibration
    // adds none.
    QCOMPARE(manager.m_undoStack->count(), edited ? 2 : 1);
    if (opened) {
        // The dialog was given the current name, the one the rectangle got when it was added,
        // before the hook changed it.
        QCOMPARE(m_env->shownItem.name, QString("R1"));
        // Enabling calibration had made the line current, so it is the double click that chose the
        // rectangle.
        QCOMPARE(manager.m_curShape, r);
        QVERIFY(r->m_bFocus);
    }
    if (edited) {
        QCOMPARE(manager.m_undoStack->command(1)->text(), QString("update info"));
        manager.m_undoStack->undo();
        QCOMPARE(r->m_name, QString("R1"));
    }
}

void TstMeasureMouse::doubleClickDialogOutlivesItsCanvas_data()
{
    QTest::addColumn<bool>("managerGone"); // else only its shapes go
    QTest::addRow("canvasClosed") << true;
    QTest::addRow("shapesRemoved") << false;
}

void TstMeasureMouse::doubleClickDialogOutlivesItsCanvas()
{
    // While the property dialog of a double-clicked shape runs its own event loop, the canvas
    // is closed (its camera pulled out) or emptied: the answer is dropped, nothing gone is used.
    QFETCH(bool, managerGone);
    m_env->viewWidth = 1000;
    m_env->viewCenter = QPointF(500, 600);
    m_env->acceptInfo = true;
    // Made on the heap because the hook below may delete it in the middle of the double click.
    // QPointer turns null by itself when that happens, which is how the test can tell.
    QPointer<GkMeasureManager> manager = new GkMeasureManager;
    addRect(*manager, QPointF(100, 100), QPointF(300, 200));
    QSignalSpy posted(manager.data(), &GkMeasureManager::postMeasureMsg);
    m_env->editItem = [&](tagShapeItem &item) {
        item.name = "Edge";
        // Forgets the messages posted before the dialog, such as those for choosing the shape.
        posted.clear();
        if (managerGone) {
            delete manager.data();
        } else {
            manager->rmAllObjects();
            // Emptying the canvas may post messages of its own. They are forgotten too, so
            // whatever is recorded after this comes from the handling of the dialog's answer.
            posted.clear();
        }
    };
    // The environment outlives the test: its hook, which holds this test's locals, goes with
    // them, and so does the manager, also when a check fails before it is deleted.
    const auto restore = qScopeGuard([&] {
        // The guard is declared after the spy and the hook, and locals are destroyed in reverse
        // order, so it runs while they still exist. Deleting the null pointer of a manager that is
        // already gone does nothing.
        m_env->editItem = nullptr;
        delete manager.data();
    });
    // Declared after the guard, so the driver is destroyed before the guard deletes the manager it
    // was given.
    MouseDriver mouse(manager.data());
    // The double click still counts as handled, because the dialog was opened, even though its
    // answer is dropped.
    QVERIFY(mouse.doubleClick(QPointF(100, 150)));
    QCOMPARE(m_env->infoDialogs, 1);
    QCOMPARE(manager.isNull(), managerGone);
    // Only in this row is there still a manager to look at. The list must stay empty, no removed
    // shape may be current, and the accepted answer must not post anything.
    if (!managerGone) {
        QVERIFY(manager->m_shapeList.isEmpty());
        QVERIFY(!manager->m_curShape);
        QCOMPARE(posted.count(), 0);
    }
}

// Supplies main() with the application object and runs the slots of the class. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstMeasureMouse)
#include "tst_measuremouse.moc"
