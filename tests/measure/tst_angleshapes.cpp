// The three- and four-point angles: angle values, directions and arcs, the crossing point, arrow
// heads, and the cases without an angle.
#include <QtTest>

#include <cmath>

#include "gk4ptangle.h"
#include "gkangle.h"
#include "maploader.h"
#include "testenv.h"

// Builds angles from short point lists and compares their values, directions, hit tests and label
// rectangles with figures worked out by hand. Picture coordinates have y growing downwards, while
// directions count counterclockwise as seen on screen, from 0 at the right. An angle of -1 means
// that there is none, either because points are missing or because an arm has no length. Before
// each data row a new TestEnv is made, so a resolution or unit set by one row does not reach the
// next.
class TstAngleShapes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void threePointAngle_data();
    void threePointAngle();
    void arcs_data();
    void arcs();
    void fourPointAngle_data();
    void fourPointAngle();
    void arrowHeads_data();
    void arrowHeads();
    void incompleteAngles();

private:
    MapLoader m_table;
    QScopedPointer<TestEnv> m_env;
};

void TstAngleShapes::initTestCase()
{
    // Loaded once for the whole run and held as a member, so it outlasts the single cases.
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstAngleShapes::init()
{
    m_env.reset(new TestEnv);
    // Static members shared by every shape, hence set again before each case.
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
}

void TstAngleShapes::threePointAngle_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<double>("angle");
    // The vertex is the middle point. This row and the next mirror one arm and expect the same 90,
    // as the value carries no sign.
    QTest::addRow("right") << QList<QPointF> { { 100, 0 }, { 0, 0 }, { 0, 100 } } << 90.0;
    QTest::addRow("rightOtherSide") << QList<QPointF> { { 100, 0 }, { 0, 0 }, { 0, -100 } } << 90.0;
    QTest::addRow("sixty") << QList<QPointF> { { 100, 0 }, { 0, 0 }, { 50, 50 * std::sqrt(3.0) } }
                           << 60.0;
    QTest::addRow("obtuse") << QList<QPointF> { { 100, 0 }, { 0, 0 }, { -100, 100 } } << 135.0;
    // Collinear points push the cosine past -1 by rounding: still a straight angle.
    QTest::addRow("straight") << QList<QPointF> { { 0.1, 0.7 }, { 1.3, 9.1 }, { 2.5, 17.5 } }
                              << 180.0;
    QTest::addRow("foldedBack") << QList<QPointF> { { 10, 10 }, { 0, 0 }, { 20, 20 } } << 0.0;
    // An arm of no length has no direction: no angle.
    QTest::addRow("vertexOnArmEnd") << QList<QPointF> { { 0, 0 }, { 0, 0 }, { 10, 0 } } << -1.0;
    QTest::addRow("allTheSame") << QList<QPointF> { { 5, 5 }, { 5, 5 }, { 5, 5 } } << -1.0;
}

void TstAngleShapes::threePointAngle()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(double, angle);
    QScopedPointer<GkAngle> a(makeShape<GkAngle>(points));
    // Near 0 and 180 degrees the arc cosine is so steep that a rounding error in the last digit of
    // the cosine already shifts the angle by about a millionth of a degree.
    QVERIFY2(std::fabs(a->getAngle() - angle) < 1e-5,
             qPrintable(QString::number(a->getAngle(), 'g', 12)));
    tagShapeItem item;
    a->getInfo(0, &item);
    // Also run for the rows without an angle, where a division by a zero length would show as NaN.
    QVERIFY(std::isfinite(item.angle));
    if (angle == 90.0) {
        QCOMPARE(a->getLabelText(LB_ANGLE, 0), QString::fromUtf8(" 90.00° "));
        // Not scaled by the unit.
        m_env->resolution = 1e6;
        m_env->unit = UNIT_MM;
        a->getInfo(0, &item);
        QVERIFY(std::fabs(item.angle - 90) < 1e-5);
    }
    QCOMPARE(a->getLabelRoot(), points[1]);
}

void TstAngleShapes::arcs_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<double>("l");
    QTest::addColumn<double>("t");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("span");
    // The arm to (0, 100) points down on screen, so its direction is 270. Spans are in sixteenths
    // of a degree, negative when clockwise: 90 degrees the short way is -1440.
    QTest::addRow("downwardArm") << QList<QPointF> { { 100, 0 }, { 0, 0 }, { 0, 100 } } << 0.0
                                 << 270.0 << 0 << -1440;
    QTest::addRow("upwardArm") << QList<QPointF> { { 100, 0 }, { 0, 0 }, { 0, -100 } } << 0.0
                               << 90.0 << 0 << 1440;
    // At 180 degrees both ways round are equally long, and the positive span, 180 * 16 = 2880, is
    // the one expected.
    QTest::addRow("leftArm") << QList<QPointF> { { 100, 0 }, { 0, 0 }, { -100, 0 } } << 0.0 << 180.0
                             << 0 << 2880;
}

void TstAngleShapes::arcs()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(double, l);
    QFETCH(double, t);
    QFETCH(int, start);
    QFETCH(int, span);
    QScopedPointer<GkAngle> a(makeShape<GkAngle>(points));
    QCOMPARE(a->calcAngle(points[0], points[1]), l);
    QCOMPARE(a->calcAngle(points[2], points[1]), t);
    int s = 0, sp = 0;
    GkAngle::arcAngles(l, t, a->getAngle(), &s, &sp);
    QCOMPARE(s, start);
    QCOMPARE(sp, span);
    // Just above and just below the right arm: the small arc is drawn the short way round.
    const double above = a->calcAngle(QPointF(10, -0.1), QPointF(0, 0));
    // The arm drops 0.1 over 10, about 0.573 degrees, so its direction lands just under 360
    // instead of just below 0.
    const double below = a->calcAngle(QPointF(10, 0.1), QPointF(0, 0));
    QVERIFY(std::fabs(above - 0.5729) < 1e-3);
    QVERIFY(std::fabs(below - 359.427) < 1e-3);
    QScopedPointer<GkAngle> small(makeShape<GkAngle>({ { 10, 0 }, { 0, 0 }, { 10, 0.1 } }));
    GkAngle::arcAngles(0, below, small->getAngle(), &s, &sp);
    QCOMPARE(s, 0);
    // 0.573 * 16 is about 9 sixteenths, clockwise. Taking the difference of the directions as it
    // is would give a span of some 5750, nearly a full circle.
    QVERIFY(sp < 0 && sp > -16);
}

void TstAngleShapes::fourPointAngle_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<double>("angle");
    QTest::addColumn<QPointF>("node");
    // Points 0 and 1 make the first line, 2 and 3 the second. The first ends at x = 100 and meets
    // the second only when extended, at (200, 0).
    QTest::addRow("perpendicular")
        << QList<QPointF> { { 0, 0 }, { 100, 0 }, { 200, 100 }, { 200, 0 } } << 90.0
        << QPointF(200, 0);
    QTest::addRow("parallelSameWay")
        << QList<QPointF> { { 0, 0 }, { 100, 0 }, { 0, 50 }, { 100, 50 } } << 0.0 << QPointF(0, 0);
    // The same two lines as above with the second drawn backwards: direction counts, so 0 becomes
    // 180. Parallels have no crossing, and (0, 0) is expected in its place.
    QTest::addRow("parallelOpposite")
        << QList<QPointF> { { 0, 0 }, { 100, 0 }, { 100, 50 }, { 0, 50 } } << 180.0
        << QPointF(0, 0);
    QTest::addRow("crossing") << QList<QPointF> { { 0, 0 }, { 100, 100 }, { 0, 100 }, { 100, 0 } }
                              << 90.0 << QPointF(50, 50);
    QTest::addRow("zeroLengthLine")
        << QList<QPointF> { { 0, 0 }, { 0, 0 }, { 0, 100 }, { 100, 0 } } << -1.0 << QPointF(0, 0);
}

void TstAngleShapes::fourPointAngle()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(double, angle);
    QFETCH(QPointF, node);
    QScopedPointer<Gk4PtAngle> a(makeShape<Gk4PtAngle>(points));
    QVERIFY2(std::fabs(a->getAngle() - angle) < 1e-5,
             qPrintable(QString::number(a->getAngle(), 'g', 12)));
    const QPointF n = a->getNode();
    QVERIFY(std::fabs(n.x() - node.x()) < 1e-9 && std::fabs(n.y() - node.y()) < 1e-9);
    QCOMPARE(a->getLabelRoot(), points[0]);
    double A, B, C;
    a->getPara(A, B, C, points[0], points[1]);
    // A point on the line must solve A * x + B * y + C = 0.
    QCOMPARE(A * points[0].x() + B * points[0].y() + C, 0.0);
    // The hit region holds the extensions to the crossing point when there is one.
    if (QTest::currentDataTag() == QLatin1String("perpendicular")) {
        // x = 150 lies past the first line's end at 100 and before the crossing at 200, so only
        // the extension can be hit here.
        QVERIFY(a->isMoved(QPointF(150, 0)));
        QVERIFY(!a->nodeOnLine(n, points[0], points[1]));
        // The crossing is the second line's own end point, and ends count as on the line.
        QVERIFY(a->nodeOnLine(n, points[2], points[3]));
    }
    if (QTest::currentDataTag() == QLatin1String("parallelSameWay")) {
        QVERIFY(a->isMoved(QPointF(50, 50)));
        // Halfway between the parallels, 25 from either one, so nothing joins them in the hit
        // region.
        QVERIFY(!a->isMoved(QPointF(50, 25)));
    }
}

void TstAngleShapes::arrowHeads_data()
{
    QTest::addColumn<QPointF>("p");
    QTest::addColumn<QPointF>("q");
    QTest::addColumn<QPointF>("w1");
    QTest::addColumn<QPointF>("w2");
    // The tip is q. Each wing lies 8 back along the line and 5.28 to the side: 100 - 8 = 92. The
    // first wing is the one on the left when looking towards the tip.
    QTest::addRow("right") << QPointF(0, 0) << QPointF(100, 0) << QPointF(92, -5.28)
                           << QPointF(92, 5.28);
    QTest::addRow("up") << QPointF(0, 100) << QPointF(0, 0) << QPointF(-5.28, 8)
                        << QPointF(5.28, 8);
    QTest::addRow("down") << QPointF(0, 0) << QPointF(0, 100) << QPointF(5.28, 92)
                          << QPointF(-5.28, 92);
    // Without a direction the head is drawn as for a line going down: 7 - 8 = -1, with the wings
    // at 7 + 5.28 and 7 - 5.28.
    QTest::addRow("coincident") << QPointF(7, 7) << QPointF(7, 7) << QPointF(12.28, -1)
                                << QPointF(1.72, -1);
}

void TstAngleShapes::arrowHeads()
{
    QFETCH(QPointF, p);
    QFETCH(QPointF, q);
    QFETCH(QPointF, w1);
    QFETCH(QPointF, w2);
    // No points are set, as the wings follow from the two arguments alone.
    Gk4PtAngle a;
    QPointF a1, a2;
    a.calArrowPt(p, q, a1, a2);
    QVERIFY(std::fabs(a1.x() - w1.x()) < 1e-9 && std::fabs(a1.y() - w1.y()) < 1e-9);
    QVERIFY(std::fabs(a2.x() - w2.x()) < 1e-9 && std::fabs(a2.y() - w2.y()) < 1e-9);
}

void TstAngleShapes::incompleteAngles()
{
    QScopedPointer<GkAngle> a(makeShape<GkAngle>({ { 100, 0 }, { 0, 0 } }));
    QCOMPARE(a->getAngle(), -1.0);
    // (50, 0) lies right on the arm already placed, yet an unfinished angle cannot be grabbed. The
    // same spot hits once the third point is there.
    QVERIFY(!a->isMoved(QPointF(50, 0)));
    QVERIFY(!a->getUpdateRegion(5).isEmpty()); // the first arm shows
    QCOMPARE(a->getLabelUpdateRect(), QRect(0, 0, 0, 0));
    a->setPt(2, QPointF(0, 100));
    QVERIFY(a->isMoved(QPointF(50, 0)));
    QVERIFY(a->getLabelUpdateRect().width() > 0);
    // Hiding the angle label empties its rectangle: it can no longer be grabbed.
    a->m_showLabel.flags = 0;
    QCOMPARE(a->getLabelUpdateRect(), QRect(0, 0, 0, 0));
    // The first line is complete but the second lacks its end, so there is neither an angle nor a
    // crossing, and even the finished line gives no hit.
    QScopedPointer<Gk4PtAngle> b(makeShape<Gk4PtAngle>({ { 0, 0 }, { 100, 0 }, { 200, 100 } }));
    QCOMPARE(b->getAngle(), -1.0);
    QCOMPARE(b->getNode(), QPointF(0, 0));
    QVERIFY(!b->isMoved(QPointF(50, 0)));
}

QTEST_MAIN(TstAngleShapes)
#include "tst_angleshapes.moc"
