// Parallel lines, two pairs of parallels, the perpendicular from a point and the perpendicular
// segment: constrained points, feet, distances and lengths, sliding handles, labels and regions.
#include <QtTest>

#include <cmath>

#include "gk4ptvertical.h"
#include "gkparallel.h"
#include "gktwoparallels.h"
#include "gkvertical.h"
#include "maploader.h"
#include "testenv.h"

namespace {

// The tolerance is absolute and applies to x and y separately, so the limit is the same for large
// and small coordinates. A NaN coordinate makes the comparison false, so a derived point spoilt by
// a division by zero fails the check.
bool near(QPointF a, QPointF b, double eps = 1e-9)
{
    return std::fabs(a.x() - b.x()) < eps && std::fabs(a.y() - b.y()) < eps;
}

// Twelve significant digits are enough to show a miss just above the 1e-9 tolerance of near() for
// coordinates up to the hundreds, where the default six would print two equal points.
QString text(QPointF p)
{
    return QString("(%1, %2)").arg(p.x(), 0, 'g', 12).arg(p.y(), 0, 'g', 12);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name then runs once per row. The rows hold hand-calculated results; the test
// bodies build a shape from the row, compare its derived points, then drag, move or flip it to see
// that these are kept current.
class TstParallelShapes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void parallel_data();
    void parallel();
    void parallelHandlesSlide_data();
    void parallelHandlesSlide();
    void parallelWholeShapeChanges();
    void twoParallels_data();
    void twoParallels();
    void twoParallelsHitBand();
    void vertical_data();
    void vertical();
    void fourPointVertical_data();
    void fourPointVertical();
    void incompleteShapes();

private:
    // Declared before m_env and so destroyed after it: the table outlives the last environment.
    MapLoader m_table;
    QScopedPointer<TestEnv> m_env;
};

void TstParallelShapes::initTestCase()
{
    // GK_SOURCE_DIR has to expand to a string literal, because it is joined to the folder name at
    // compile time.
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

// Runs before each test function and again before each data row, so a shape dragged in one row
// leaves no environment behind for the next. The new environment is built before reset() deletes
// the previous one, so the two overlap for a moment.
void TstParallelShapes::init()
{
    m_env.reset(new TestEnv);
    // These are static and shared by the shapes, hence set again each time. The height enters an
    // expected value: parallelWholeShapeChanges() mirrors about 1080.
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
}

void TstParallelShapes::parallel_data()
{
    QTest::addColumn<QList<QPointF>>("points"); // the fourth is the press, not the result
    QTest::addColumn<QPointF>("p3");
    QTest::addColumn<QPointF>("d0");
    QTest::addColumn<QPointF>("d1");
    QTest::addColumn<double>("distance");
    // The press (8, 7) keeps its x and takes y = 5 from the third point. d0 is the middle of the
    // base line, (5, 0), and d1 its foot on the second line, (5, 5), which gives the distance 5.
    QTest::addRow("horizontal") << QList<QPointF> { { 0, 0 }, { 10, 0 }, { 3, 5 }, { 8, 7 } }
                                << QPointF(8, 5) << QPointF(5, 0) << QPointF(5, 5) << 5.0;
    // The second line is y = x + 10 through (0, 10). The press (10, 10) is 10 to the right of that
    // point; projected on the direction (1, 1) this gives a step of (5, 5), hence (5, 15). The
    // middle of the base, (5, 5), has its foot exactly on the third point.
    QTest::addRow("diagonal") << QList<QPointF> { { 0, 0 }, { 10, 10 }, { 0, 10 }, { 10, 10 } }
                              << QPointF(5, 15) << QPointF(5, 5) << QPointF(0, 10)
                              << std::sqrt(50.0);
    QTest::addRow("vertical") << QList<QPointF> { { 0, 0 }, { 0, 10 }, { 4, 3 }, { 9, 7 } }
                              << QPointF(4, 7) << QPointF(0, 5) << QPointF(4, 5) << 4.0;
    // Within 1e-6 of vertical: the vertical formulas, not a division by the tiny difference.
    QTest::addRow("nearlyVertical")
        << QList<QPointF> { { 0, 0 }, { 1e-7, 10 }, { 4, 3 }, { 9, 7 } } << QPointF(4, 7)
        << QPointF(5e-8, 5) << QPointF(4, 5) << 4.0 - 5e-8;
    // A base line of one point has no direction: taken as vertical.
    QTest::addRow("coincidentBase") << QList<QPointF> { { 2, 2 }, { 2, 2 }, { 6, 3 }, { 9, 7 } }
                                    << QPointF(6, 7) << QPointF(2, 2) << QPointF(6, 2) << 4.0;
}

void TstParallelShapes::parallel()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(QPointF, p3);
    QFETCH(QPointF, d0);
    QFETCH(QPointF, d1);
    QFETCH(double, distance);
    QScopedPointer<GkParallel> s(makeShape<GkParallel>(points));
    QCOMPARE(s->m_pts.size(), 4);
    // The fourth point is stored as its projection, not as the press, so it is compared with p3
    // and not with points[3].
    QVERIFY2(near(s->getPt(3), p3), qPrintable(text(s->getPt(3))));
    QCOMPARE(s->m_distPts.size(), 2);
    QVERIFY2(near(s->getDistPt(0), d0), qPrintable(text(s->getDistPt(0))));
    QVERIFY2(near(s->getDistPt(1), d1), qPrintable(text(s->getDistPt(1))));
    QVERIFY(std::fabs(s->getDistance() - distance) < 1e-9);
    QVERIFY(near(s->getLabelRoot(), (d0 + d1) / 2));
    // The pointer aiming the fourth point already sees it on the parallel.
    s->setPt(3, points[3] + QPointF(1, 1));
    QVERIFY(std::fabs(s->getDistance() - distance) < 1e-9);
    // The marker across the lines and the extension of the second line are part of the region.
    QVERIFY(s->isMoved((d0 + d1) / 2));
    // In the row coincidentBase d1 is (6, 2), while the second line now runs from (6, 3) to (6,
    // 8): the foot can lie outside the drawn segment and must still be hit.
    QVERIFY(s->isMoved(d1));
    QVERIFY(s->getLabelUpdateRect().width() > 0);
}

void TstParallelShapes::parallelHandlesSlide_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("drag");
    QTest::addColumn<QPointF>("result");
    // The fourth points are presses here too: the shapes start with (8, 5) and (4, 7) as their
    // fourth points before a handle is dragged.
    const QList<QPointF> flat { { 0, 0 }, { 10, 0 }, { 3, 5 }, { 8, 7 } };
    const QList<QPointF> upright { { 0, 0 }, { 0, 10 }, { 4, 3 }, { 9, 7 } };
    // Only the part of the drag along the line counts: x becomes 1, while y stays 5 although the
    // pointer is at 40.
    QTest::addRow("secondLineSideways") << flat << 2 << QPointF(1, 40) << QPointF(1, 5);
    QTest::addRow("baseEnd") << flat << 1 << QPointF(20, -9) << QPointF(20, 0);
    QTest::addRow("verticalBase") << upright << 0 << QPointF(50, -4) << QPointF(0, -4);
    QTest::addRow("verticalSecond") << upright << 2 << QPointF(-30, 1) << QPointF(4, 1);
}

void TstParallelShapes::parallelHandlesSlide()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(int, handle);
    QFETCH(QPointF, drag);
    QFETCH(QPointF, result);
    QScopedPointer<GkParallel> s(makeShape<GkParallel>(points));
    // Taken before the drag, since the sliding handle must leave the gap between the lines as it
    // was, whichever line it belongs to.
    const double before = s->getDistance();
    s->setPt(handle, drag);
    QVERIFY2(near(s->getPt(handle), result), qPrintable(text(s->getPt(handle))));
    QVERIFY(std::fabs(s->getDistance() - before) < 1e-9);
    // The lines keep their direction: the second line still parallel to the base line.
    const QLineF base(s->getPt(0), s->getPt(1));
    const QLineF second(s->getPt(2), s->getPt(3));
    // The cross product is 0 for parallel directions and needs no slope, so the upright rows work
    // as well. It is also 0 when a line shrinks to a point, so a new row should leave both lines
    // some length.
    const double cross = base.dx() * second.dy() - base.dy() * second.dx();
    QVERIFY(std::fabs(cross) < 1e-9);
}

void TstParallelShapes::parallelWholeShapeChanges()
{
    QScopedPointer<GkParallel> s(
        makeShape<GkParallel>({ { 0, 0 }, { 10, 0 }, { 3, 5 }, { 8, 7 } }));
    s->moveDiff(QPointF(100, 50));
    // The middle of the base line was (5, 0) and its foot (5, 5); both must shift by (100, 50)
    // with the stored points, or the marker would stay behind.
    QVERIFY(near(s->getDistPt(0), QPointF(105, 50)));
    QVERIFY(near(s->getDistPt(1), QPointF(105, 55)));
    QCOMPARE(s->getDistance(), 5.0);
    s->vFlip();
    QCOMPARE(s->getDistance(), 5.0);
    // The flip maps y to height - 1 - y, because pixel rows count from 0: 50 becomes 1029, and x
    // stays 105.
    QVERIFY(near(s->getDistPt(0), QPointF(105, 1080 - 1 - 50)));
    // A copy carries the points and the derived points.
    QScopedPointer<GkParallel> copy(new GkParallel(s.data()));
    // No point is set on the copy before its distance is read, so the value has to be there from
    // construction.
    QCOMPARE(copy->m_pts, s->m_pts);
    QCOMPARE(copy->getDistance(), 5.0);
}

void TstParallelShapes::twoParallels_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QList<QPointF>>("centres");
    QTest::addColumn<double>("distance");
    // Lines at y = 0 and 4 have their centre at y = 2, those at 20 and 30 at y = 25, so the
    // distance between the centre lines is 23. Several rows share this result, as neither drawing
    // direction nor a stray press may change it.
    const QList<QPointF> centreLines { { 0, 2 }, { 10, 2 }, { 0, 25 }, { 10, 25 } };
    QTest::addRow("sameWay") << QList<QPointF> { { 0, 0 },  { 10, 0 },  { 0, 4 },  { 10, 4 },
                                                 { 0, 20 }, { 10, 20 }, { 0, 30 }, { 10, 30 } }
                             << centreLines << 23.0;
    // Averaging the points in the order given would put both ends of the first centre line at (5,
    // 2). The expected ends (0, 2) and (10, 2) require the ends to be matched by position.
    QTest::addRow("secondDrawnBack")
        << QList<QPointF> { { 0, 0 },  { 10, 0 },  { 10, 4 }, { 0, 4 },
                            { 0, 20 }, { 10, 20 }, { 0, 30 }, { 10, 30 } }
        << centreLines << 23.0;
    QTest::addRow("fourthDrawnBack")
        << QList<QPointF> { { 0, 0 },  { 10, 0 },  { 0, 4 },   { 10, 4 },
                            { 0, 20 }, { 10, 20 }, { 10, 30 }, { 0, 30 } }
        << centreLines << 23.0;
    // Presses off the parallels: each second point lands on its line.
    QTest::addRow("pressesOffLine")
        << QList<QPointF> { { 0, 0 },  { 10, 0 },  { 0, 4 },  { 10, 9 },
                            { 0, 20 }, { 10, 11 }, { 0, 30 }, { 10, 99 } }
        << centreLines << 23.0;
    // The centres are x = 3 between 0 and 6, and x = 35 between 30 and 40, hence 32.
    QTest::addRow("vertical") << QList<QPointF> { { 0, 0 },  { 0, 10 },  { 6, 0 },  { 6, 10 },
                                                  { 30, 0 }, { 30, 10 }, { 40, 0 }, { 40, 10 } }
                              << QList<QPointF> { { 3, 0 }, { 3, 10 }, { 35, 0 }, { 35, 10 } }
                              << 32.0;
}

void TstParallelShapes::twoParallels()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(QList<QPointF>, centres);
    QFETCH(double, distance);
    QScopedPointer<GkTwoParallels> s(makeShape<GkTwoParallels>(points));
    QCOMPARE(s->m_externPts.size(), 4);
    // Points 0 and 1 are the ends of the first centre line, 2 and 3 those of the second; their
    // order follows the base line.
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(near(s->getExternPt(i), centres[i]), qPrintable(text(s->getExternPt(i))));
    }
    QVERIFY(std::fabs(s->getDistance() - distance) < 1e-9);
    QVERIFY(near(s->getLabelRoot(), (s->getDistPt(0) + s->getDistPt(1)) / 2));
    QVERIFY(s->isMoved(s->getDistPt(0)));
    // Dragging a handle of line 2 sideways moves it along its line only.
    s->setPt(2, s->getPt(2) + (points[1] - points[0]) * 0.3 + QPointF(0.5, 0.5));
    const QLineF base(s->getPt(0), s->getPt(1));
    const QLineF line2(s->getPt(2), s->getPt(3));
    QVERIFY(std::fabs(base.dx() * line2.dy() - base.dy() * line2.dx()) < 1e-9);
    QVERIFY(std::fabs(s->getDistance() - distance) < 1e-9);
}

void TstParallelShapes::twoParallelsHitBand()
{
    // Line 2 drawn the other way: the centre line is right, while the hit band for it pairs the
    // points as they come and so shrinks to the middle.
    QScopedPointer<GkTwoParallels> s(makeShape<GkTwoParallels>({ { 0, 0 },
                                                                 { 10, 0 },
                                                                 { 10, 4 },
                                                                 { 0, 4 },
                                                                 { 0, 20 },
                                                                 { 10, 20 },
                                                                 { 0, 30 },
                                                                 { 10, 30 } }));
    QVERIFY(near(s->getExternPt(0), QPointF(0, 2)));
    QVERIFY(near(s->getExternPt(1), QPointF(10, 2)));
    const QRegion region = s->getUpdateRegion(5);
    // Paired as they come, (0, 0) with (10, 4) and (10, 0) with (0, 4) both average to (5, 2), so
    // this one point is what remains of the band.
    QVERIFY(region.contains(QPoint(5, 2)));
    // Far enough from every line and band: not in the region.
    QScopedPointer<GkTwoParallels> wide(makeShape<GkTwoParallels>({ { 0, 0 },
                                                                    { 100, 0 },
                                                                    { 100, 40 },
                                                                    { 0, 40 },
                                                                    { 0, 200 },
                                                                    { 100, 200 },
                                                                    { 0, 300 },
                                                                    { 100, 300 } }));
    // This point is on the true centre line y = 20 but 20 away from the lines at y = 0 and 40, and
    // 40 away from the middle (50, 20) to which the band shrinks.
    QVERIFY(!wide->getUpdateRegion(5).contains(QPoint(10, 20)));
    QVERIFY(wide->getUpdateRegion(5).contains(QPoint(50, 20)));
    // Fewer than eight points: not grabbable, no label.
    QScopedPointer<GkTwoParallels> part(makeShape<GkTwoParallels>(
        { { 0, 0 }, { 10, 0 }, { 0, 4 }, { 10, 4 }, { 0, 20 }, { 10, 20 } }));
    // -1 marks a quantity that cannot be given yet, which keeps it apart from a real distance of
    // 0.
    QCOMPARE(part->getDistance(), -1.0);
    // Six points complete the first pair only, so just the two ends of its centre line exist.
    QCOMPARE(part->m_externPts.size(), 2);
    QVERIFY(!part->isMoved(QPointF(5, 0)));
    QCOMPARE(part->getLabelUpdateRect(), QRect(0, 0, 0, 0));
    QCOMPARE(part->getLabelRoot(), QPointF(0, 0));
}

void TstParallelShapes::vertical_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QPointF>("foot");
    QTest::addColumn<double>("distance");
    QTest::addRow("horizontal") << QList<QPointF> { { 0, 0 }, { 10, 0 }, { 4, 6 } } << QPointF(4, 0)
                                << 6.0;
    QTest::addRow("vertical") << QList<QPointF> { { 3, 0 }, { 3, 10 }, { 9, 4 } } << QPointF(3, 4)
                              << 6.0;
    // The foot of (0, 10) on y = x is (5, 5), and the offset (5, -5) has the length sqrt(50).
    QTest::addRow("diagonal") << QList<QPointF> { { 0, 0 }, { 10, 10 }, { 0, 10 } } << QPointF(5, 5)
                              << std::sqrt(50.0);
    // The foot may lie beyond the drawn segment.
    QTest::addRow("beyondSegment")
        << QList<QPointF> { { 0, 0 }, { 10, 0 }, { 30, -8 } } << QPointF(30, 0) << 8.0;
    // A distance of 0 is a valid result here, not the -1 of an unfinished shape.
    QTest::addRow("pointOnLine") << QList<QPointF> { { 0, 0 }, { 10, 0 }, { 5, 0 } }
                                 << QPointF(5, 0) << 0.0;
}

void TstParallelShapes::vertical()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(QPointF, foot);
    QFETCH(double, distance);
    QScopedPointer<GkVertical> s(makeShape<GkVertical>(points));
    QCOMPARE(s->m_distPts.size(), 2);
    QVERIFY2(near(s->getDistPt(0), foot), qPrintable(text(s->getDistPt(0))));
    QCOMPARE(s->getDistPt(1), points[2]);
    QVERIFY(std::fabs(s->getDistance() - distance) < 1e-9);
    QVERIFY(near(s->getLabelRoot(), (foot + points[2]) / 2));
    // With the point on the line both ends of the perpendicular coincide, and the middle is then
    // still hit.
    QVERIFY(s->isMoved((foot + points[2]) / 2));
    // The free point follows a handle drag anywhere, the foot with it; a move carries both.
    s->setPt(2, points[2] + (points[1] - points[0]));
    // A shift along the base line leaves the perpendicular offset alone, so the foot moves by the
    // same vector: in the row horizontal from (4, 0) to (14, 0), with the distance still 6.
    QVERIFY(near(s->getDistPt(0), foot + (points[1] - points[0])));
    QVERIFY(std::fabs(s->getDistance() - distance) < 1e-9);
    s->moveDiff(QPointF(10, 10));
    QVERIFY(near(s->getDistPt(0), foot + (points[1] - points[0]) + QPointF(10, 10)));
    QCOMPARE(s->getDistPt(1), s->getPt(2));
}

void TstParallelShapes::fourPointVertical_data()
{
    QTest::addColumn<QList<QPointF>>("points"); // the fourth is the press
    QTest::addColumn<QPointF>("p3");
    QTest::addColumn<QPointF>("foot");
    QTest::addColumn<double>("length1");
    QTest::addColumn<double>("length2");
    // The fourth point takes x = 4 from the third and y = 9 from the press. The second length runs
    // from (4, 2) to (4, 9), which is 7; the stretch down to the foot (4, 0) is not counted.
    QTest::addRow("horizontal") << QList<QPointF> { { 0, 0 }, { 10, 0 }, { 4, 2 }, { 7, 9 } }
                                << QPointF(4, 9) << QPointF(4, 0) << 10.0 << 7.0;
    QTest::addRow("vertical") << QList<QPointF> { { 0, 0 }, { 0, 10 }, { 2, 4 }, { 9, 7 } }
                              << QPointF(9, 4) << QPointF(0, 4) << 10.0 << 7.0;
    // The press (10, 10) projected on the perpendicular through (0, 10), direction (1, -1), gives
    // (5, 5), so the fourth point and the foot coincide.
    QTest::addRow("diagonal") << QList<QPointF> { { 0, 0 }, { 10, 10 }, { 0, 10 }, { 10, 10 } }
                              << QPointF(5, 5) << QPointF(5, 5) << std::sqrt(200.0)
                              << std::sqrt(50.0);
    // The fourth point keeps the third's x, (6, 7), while the foot takes x from the base and y
    // from the third point, (2, 3). The lengths are 0 and 4.
    QTest::addRow("coincidentBase") << QList<QPointF> { { 2, 2 }, { 2, 2 }, { 6, 3 }, { 9, 7 } }
                                    << QPointF(6, 7) << QPointF(2, 3) << 0.0 << 4.0;
}

void TstParallelShapes::fourPointVertical()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(QPointF, p3);
    QFETCH(QPointF, foot);
    QFETCH(double, length1);
    QFETCH(double, length2);
    QScopedPointer<Gk4PtVertical> s(makeShape<Gk4PtVertical>(points));
    QVERIFY2(near(s->getPt(3), p3), qPrintable(text(s->getPt(3))));
    QCOMPARE(s->m_distPts.size(), 1);
    QVERIFY2(near(s->getDistPt(0), foot), qPrintable(text(s->getDistPt(0))));
    QVERIFY(std::fabs(s->getLength() - length1) < 1e-9);
    QVERIFY(std::fabs(s->getLength2() - length2) < 1e-9);
    QCOMPARE(s->getLabelRoot(), points[0]);
    // Wrapping the tag in QLatin1String compares the characters; two plain char pointers would
    // compare addresses.
    if (QTest::currentDataTag() == QLatin1String("horizontal")) {
        // The labels give the segments' own lengths.
        QCOMPARE(s->getLabelText(LB_LENGTH, 1), QString(" L1 = 10.00 px "));
        QCOMPARE(s->getLabelText(LB_LENGTH, 2), QString(" L2 = 7.00 px "));
        // Both labels are on show, so the frame must be clearly taller than a single line; the
        // factor 1.5 leaves room for spacing.
        QVERIFY(s->getLabelUpdateRect().height() > s->getLabelRect("L1", 0).height() * 1.5);
    }
    // Handle 2 slides along the perpendicular, the others along the base line.
    s->setPt(2, s->getPt(2) + QPointF(3, 3));
    const QLineF base(s->getPt(0), s->getPt(1));
    const QLineF second(s->getPt(2), s->getPt(3));
    // The dot product is 0 for perpendicular directions, upright lines included. It is also 0 for
    // a base line without length, so in the row coincidentBase this check passes by itself.
    QVERIFY(std::fabs(base.dx() * second.dx() + base.dy() * second.dy()) < 1e-9);
    if (length1 == 0) {
        return; // a base line of one point has no direction to keep
    }
    s->setPt(0, s->getPt(0) + QPointF(-3, 4));
    const QLineF moved(s->getPt(0), s->getPt(1));
    // The second segment was read before handle 0 moved, so this shows that the base line kept its
    // old direction and not merely that both turned together.
    QVERIFY(std::fabs(moved.dx() * second.dx() + moved.dy() * second.dy()) < 1e-9);
}

void TstParallelShapes::incompleteShapes()
{
    QScopedPointer<GkParallel> parallel(makeShape<GkParallel>({ { 0, 0 }, { 10, 0 }, { 3, 5 } }));
    QCOMPARE(parallel->getDistance(), -1.0);
    // The point is right on the base line, yet a shape that is still being drawn cannot be
    // grabbed.
    QVERIFY(!parallel->isMoved(QPointF(5, 0)));
    QVERIFY(!parallel->getUpdateRegion(5).isEmpty()); // the base line shows
    QCOMPARE(parallel->getLabelRoot(), QPointF(0, 0));
    QCOMPARE(parallel->getLabelUpdateRect(), QRect(0, 0, 0, 0));
    parallel->setPt(7, QPointF(1, 1)); // past the end: ignored
    parallel->setPt(-1, QPointF(1, 1));
    QCOMPARE(parallel->m_pts.size(), 3);
    // Index 3 equals the number of points, so it appends where 7 and -1 were ignored. This
    // completes the shape, and the same spot (5, 0) can now be grabbed.
    parallel->setPt(3, QPointF(8, 7));
    QVERIFY(parallel->isMoved(QPointF(5, 0)));
    // With no label switched on even a complete shape has an empty label frame.
    parallel->m_showLabel.flags = 0;
    QCOMPARE(parallel->getLabelUpdateRect(), QRect(0, 0, 0, 0));

    QScopedPointer<GkVertical> vertical(makeShape<GkVertical>({ { 0, 0 }, { 10, 0 } }));
    QCOMPARE(vertical->getDistance(), -1.0);
    QVERIFY(!vertical->isMoved(QPointF(5, 0)));
    QCOMPARE(vertical->getLabelUpdateRect(), QRect(0, 0, 0, 0));

    QScopedPointer<Gk4PtVertical> perpendicular(makeShape<Gk4PtVertical>({ { 0, 0 } }));
    QCOMPARE(perpendicular->getLength(), -1.0);
    perpendicular->setPt(1, QPointF(10, 0));
    // The first length needs only two points, so it is available while the second is still -1.
    QCOMPARE(perpendicular->getLength(), 10.0);
    QCOMPARE(perpendicular->getLength2(), -1.0);
    QVERIFY(!perpendicular->isMoved(QPointF(5, 0)));
    QCOMPARE(perpendicular->getLabelRoot(), QPointF(0, 0));
}

// Supplies main() with an application object and runs the slots. The moc include after it is
// needed because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TstParallelShapes)
#include "tst_parallelshapes.moc"
