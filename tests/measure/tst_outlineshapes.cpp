// Rectangles, ellipses, polygons and curves: their quantities, handles, label lines and hit
// regions.
#include <QtTest>

#include <cmath>

#include "gkcurve.h"
#include "gkellipse.h"
#include "gkpolygon.h"
#include "gkrect.h"
#include "maploader.h"
#include "testenv.h"

namespace {

// The exact perimeter of an ellipse, by integrating its arc length finely.
double exactPerimeter(double a, double b)
{
    // Uses the midpoint rule on a quarter of the ellipse, which symmetry lets the result multiply
    // by four. The slices are fine enough for the error to vanish beside the tolerances in
    // ellipse().
    const int n = 200000;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        // The half step puts each sample in the middle of its slice of 0 to pi/2.
        const double t = (i + 0.5) * (M_PI / 2) / n;
        sum += std::sqrt(a * a * std::sin(t) * std::sin(t) + b * b * std::cos(t) * std::cos(t));
    }
    // The slice width is the same throughout, so it is applied once here. For a flat ellipse with
    // b = 0 the integral is a, giving 4a: the line there and back.
    return 4 * sum * (M_PI / 2) / n;
}

} // namespace

// Builds shapes from points in code, without mouse input, and compares their geometry with
// hand-computed values. Shapes made through makeShape() are owned by scoped pointers, so a failing
// check that leaves the test early still frees them.
class TstOutlineShapes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void rectangle_data();
    void rectangle();
    void rectangleHandlesAndLabels();
    void outlineHits_data();
    void outlineHits();
    void ellipse_data();
    void ellipse();
    void polygon_data();
    void polygon();
    void curve();
    void incompleteOutlines();

private:
    MapLoader m_table;
    // Replaced before each test function and each data row, so no row sees an environment changed
    // by an earlier one.
    QScopedPointer<TestEnv> m_env;
};

void TstOutlineShapes::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstOutlineShapes::init()
{
    // The new TestEnv is constructed before reset() deletes the previous one, so for a moment both
    // exist.
    m_env.reset(new TestEnv);
    // These are static members shared by all shapes, so a value set by one test would carry over
    // to the next. They must be set before a test creates its shapes.
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
}

void TstOutlineShapes::rectangle_data()
{
    QTest::addColumn<QPointF>("p0");
    QTest::addColumn<QPointF>("p1");
    // The three rows describe the same box from different corners. The measured values must not
    // depend on the drawing direction, while the start and end points keep the order in which they
    // were given.
    QTest::addRow("topLeftFirst") << QPointF(10, 10) << QPointF(110, 60);
    QTest::addRow("bottomRightFirst") << QPointF(110, 60) << QPointF(10, 10);
    QTest::addRow("otherDiagonal") << QPointF(10, 60) << QPointF(110, 10);
}

void TstOutlineShapes::rectangle()
{
    QFETCH(QPointF, p0);
    QFETCH(QPointF, p1);
    QScopedPointer<GkRect> r(makeShape<GkRect>({ p0, p1 }));
    QCOMPARE(r->getLength(), 100.0);
    QCOMPARE(r->getWidth(), 50.0);
    QCOMPARE(r->getPerimeter(), 300.0);
    QCOMPARE(r->getArea(), 5000.0);
    QCOMPARE(r->getStartPt(), p0);
    QCOMPARE(r->getEndPt(), p1);
    QCOMPARE(r->getCenterPt(), QPointF(60, 35));
    // The label hangs on the middle of the top edge, whichever corner came first: x = (10 + 110) /
    // 2 = 60, y = 10.
    QCOMPARE(r->getLabelRoot(), QPointF(60, 10));
}

void TstOutlineShapes::rectangleHandlesAndLabels()
{
    QScopedPointer<GkRect> r(makeShape<GkRect>({ QPointF(10, 10), QPointF(110, 60) }));
    const QList<QRectF> handles = r->getResizeRects();
    // Handles run column by column from the left, top to bottom in each, and skip the centre of
    // the box. Code that resizes by index depends on this order.
    const QList<QPointF> centres
        = { QPointF(10, 10), QPointF(10, 35),  QPointF(10, 60),  QPointF(60, 10),
            QPointF(60, 60), QPointF(110, 10), QPointF(110, 35), QPointF(110, 60) };
    QCOMPARE(handles.size(), 8);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(handles[i].center(), centres[i]);
    }
    // One pixel off the middle of the right edge still finds handle 6. The box centre has no
    // handle and gives -1.
    QCOMPARE(r->getResizeHandleIndex(QPointF(111, 36)), 6);
    QCOMPARE(r->getResizeHandleIndex(QPointF(60, 35)), -1);
    // Shown at creation: length and width; with every label, upwards: area, perimeter, width,
    // length.
    QCOMPARE(r->m_shapeLabel.flags, 0x103);
    QCOMPARE(r->m_showLabel.flags, 0x100);
    const QRect two = r->getLabelUpdateRect();
    // The flags are written directly and the rectangle is asked for again, so it has to be
    // computed from the current flags and not kept from the first call.
    r->m_showLabel.flags = 0x103;
    const QRect four = r->getLabelUpdateRect();
    // Extra label lines grow upwards from a fixed bottom edge. The factor 1.8 rather than 2 leaves
    // room for spacing that does not double with the number of lines.
    QCOMPARE(four.bottom(), two.bottom());
    QVERIFY(four.height() > two.height() * 1.8);
    r->m_showLabel.flags = 0;
    QCOMPARE(r->getLabelUpdateRect(), QRect(0, 0, 0, 0));
}

void TstOutlineShapes::outlineHits_data()
{
    QTest::addColumn<int>("kind"); // 0 rectangle, 1 ellipse
    QTest::addColumn<QPointF>("click");
    QTest::addColumn<bool>("hit");
    // Box (10,10)-(110,60), pad 5.
    QTest::addRow("rectCentre") << 0 << QPointF(60, 35) << false;
    // The left edge is at x = 10 and the pad reaches 5 to both sides: x = 7 and x = 14 hit, x = 4
    // and x = 16 miss. The interior is not part of the hit region.
    QTest::addRow("rectOnEdge") << 0 << QPointF(10, 35) << true;
    QTest::addRow("rectThreeOutside") << 0 << QPointF(7, 35) << true;
    QTest::addRow("rectSixOutside") << 0 << QPointF(4, 35) << false;
    QTest::addRow("rectFourInside") << 0 << QPointF(14, 35) << true;
    QTest::addRow("rectSixInside") << 0 << QPointF(16, 35) << false;
    QTest::addRow("ellipseCentre") << 1 << QPointF(60, 35) << false;
    QTest::addRow("ellipseOnOutline") << 1 << QPointF(10, 35) << true;
    // The corner of the bounding box lies far from the curve, so this row fails if the ellipse is
    // tested by its box.
    QTest::addRow("ellipseBoxCorner") << 1 << QPointF(10, 10) << false;
    QTest::addRow("ellipseTop") << 1 << QPointF(60, 8) << true;
}

void TstOutlineShapes::outlineHits()
{
    QFETCH(int, kind);
    QFETCH(QPointF, click);
    QFETCH(bool, hit);
    // Both branches are cast because the conditional operator needs one common type. The shape is
    // deleted through GkShape, which relies on a virtual destructor there.
    QScopedPointer<GkShape> s(
        kind == 0
            ? static_cast<GkShape *>(makeShape<GkRect>({ QPointF(10, 10), QPointF(110, 60) }))
            : static_cast<GkShape *>(makeShape<GkEllipse>({ QPointF(10, 10), QPointF(110, 60) })));
    QCOMPARE(s->isMoved(click), hit);
}

void TstOutlineShapes::ellipse_data()
{
    QTest::addColumn<double>("longAxis");
    QTest::addColumn<double>("shortAxis");
    QTest::addRow("circle100") << 100.0 << 100.0;
    QTest::addRow("ratio2") << 100.0 << 50.0;
    QTest::addRow("ratio5") << 100.0 << 20.0;
    QTest::addRow("ratio10") << 100.0 << 10.0;
    QTest::addRow("ratio1000") << 100.0 << 0.1;
    // The degenerate case: the area is 0 and the perimeter is twice the long axis, 200.
    QTest::addRow("flat") << 100.0 << 0.0;
}

void TstOutlineShapes::ellipse()
{
    QFETCH(double, longAxis);
    QFETCH(double, shortAxis);
    // Taller than wide: the long axis is the vertical one.
    QScopedPointer<GkEllipse> e(
        makeShape<GkEllipse>({ QPointF(20, 30), QPointF(20 + shortAxis, 30 + longAxis) }));
    QCOMPARE(e->getLongAxis(), longAxis);
    QCOMPARE(e->getShortAxis(), shortAxis);
    // The shortened pi is deliberate in effect: with M_PI the 100 by 100 circle would differ by
    // about 1.3e-4, far beyond the 1e-9 allowed.
    QVERIFY(std::fabs(e->getArea() - 3.1415926 * longAxis * shortAxis / 4) < 1e-9);
    const double exact = exactPerimeter(longAxis / 2, shortAxis / 2);
    // The tolerance is relative, 0.05 percent, which leaves room for an approximation formula. For
    // the circle that is about 0.16, so the two named rows below are held to tighter limits.
    QVERIFY2(std::fabs(e->getPerimeter() - exact) <= exact * 5e-4,
             qPrintable(QString("perimeter %1, exact %2").arg(e->getPerimeter()).arg(exact)));
    // currentDataTag() returns a char pointer; wrapping the literal in QLatin1String compares the
    // text and not the addresses.
    if (QTest::currentDataTag() == QLatin1String("ratio2")) {
        QVERIFY(std::fabs(e->getPerimeter() - 242.2112) < 1e-3);
    }
    if (QTest::currentDataTag() == QLatin1String("circle100")) {
        QVERIFY(std::fabs(e->getPerimeter() - 314.15926) < 1e-5);
    }
}

void TstOutlineShapes::polygon_data()
{
    QTest::addColumn<QList<QPointF>>("vertices");
    QTest::addColumn<double>("perimeter");
    QTest::addColumn<double>("area");
    // A 3-4-5 triangle: perimeter 3 + 4 + 5 = 12, area 4 * 3 / 2 = 6. The next row reverses the
    // vertex order, and the area must stay positive.
    QTest::addRow("triangle") << QList<QPointF> { { 0, 0 }, { 4, 0 }, { 0, 3 } } << 12.0 << 6.0;
    QTest::addRow("triangleOtherWay")
        << QList<QPointF> { { 0, 3 }, { 4, 0 }, { 0, 0 } } << 12.0 << 6.0;
    // The closing edge counts even with two vertices, so the length of 10 is walked there and
    // back.
    QTest::addRow("twoVertices") << QList<QPointF> { { 0, 0 }, { 10, 0 } } << 20.0 << 0.0;
    QTest::addRow("collinear") << QList<QPointF> { { 0, 0 }, { 5, 5 }, { 10, 10 } }
                               << 2 * std::sqrt(200.0) << 0.0;
    QTest::addRow("square") << QList<QPointF> { { 10, 10 }, { 30, 10 }, { 30, 30 }, { 10, 30 } }
                            << 80.0 << 400.0;
    // A single vertex has no outline and gives -1, the mark for a missing quantity, whereas two
    // vertices already give a real area of 0.
    QTest::addRow("oneVertex") << QList<QPointF> { { 5, 5 } } << -1.0 << -1.0;
}

void TstOutlineShapes::polygon()
{
    QFETCH(QList<QPointF>, vertices);
    QFETCH(double, perimeter);
    QFETCH(double, area);
    GkPolygon p;
    for (int i = 0; i < vertices.size(); ++i) {
        // The polygon starts empty, so each index is one past the vertices set so far and the call
        // has to extend the list.
        p.setPt(i, vertices[i]);
    }
    QVERIFY(std::fabs(p.getPerimeter() - perimeter) < 1e-9);
    QVERIFY(std::fabs(p.getArea() - area) < 1e-9);
    QCOMPARE(p.getLabelRoot(), vertices.first());
    if (vertices.size() >= 3 && area > 0) {
        // The closing edge is part of the outline.
        const QPointF mid = (vertices.last() + vertices.first()) / 2;
        // For the square this is (10,20), halfway between the last vertex (10,30) and the first
        // (10,10).
        QVERIFY(p.isMoved(mid));
    }
}

void TstOutlineShapes::curve()
{
    QScopedPointer<GkCurve> c(makeShape<GkCurve>({ QPointF(0, 0) }));
    // A curve with one point already has length 0, unlike an unfinished rectangle, which reports
    // -1.
    QCOMPARE(c->getLength(), 0.0);
    QCOMPARE(c->getLabelUpdateRect(), QRect(0, 0, 0, 0));
    QCOMPARE(c->getResizeRects().size(), 1);
    c->setPt(1, QPointF(30, 40));
    c->setPt(2, QPointF(30, 100));
    // The segments add up to 50 + 60 = 110: the first is a 3-4-5 triangle scaled by ten, the
    // second is vertical.
    QCOMPARE(c->getLength(), 110.0);
    // Only the two ends get handles, however many points lie between them.
    QCOMPARE(c->getResizeRects().size(), 2);
    QCOMPARE(c->m_resizeRects.at(1).center(), QPointF(30, 100));
    // The end has a handle rectangle, yet isResized() refuses it.
    QVERIFY(!c->isResized(QPointF(30, 100)));
    // This point lies on the second segment. The one checked next is the middle of the chord from
    // (0,0) to (30,100) and at least 15 away from the drawn path.
    QVERIFY(c->isMoved(QPointF(30, 70)));
    // The chord back to the start is not part of the path.
    QVERIFY(!c->isMoved(QPointF(15, 50)));
    QVERIFY(c->getLabelUpdateRect().width() > 0);
}

void TstOutlineShapes::incompleteOutlines()
{
    QScopedPointer<GkRect> r(makeShape<GkRect>({ QPointF(10, 10) }));
    QScopedPointer<GkEllipse> e(makeShape<GkEllipse>({ QPointF(10, 10) }));
    for (GkShape *s : { static_cast<GkShape *>(r.data()), static_cast<GkShape *>(e.data()) }) {
        QCOMPARE(s->getLength(), s == r.data() ? -1.0 : -1.0);
        QCOMPARE(s->getPerimeter(), -1.0);
        QCOMPARE(s->getArea(), -1.0);
        // With only one corner set there is nothing to hit, label or resize, so the regions are
        // empty instead of being built from a half-known box.
        QVERIFY(s->getUpdateRegion(5).isEmpty());
        QCOMPARE(s->getLabelUpdateRect(), QRect(0, 0, 0, 0));
        QVERIFY(s->getResizeRects().isEmpty());
    }
    QCOMPARE(r->getWidth(), -1.0);
    QCOMPARE(r->getStartPt(), QPointF(10, 10));
    QCOMPARE(e->getLongAxis(), -1.0);
    QCOMPARE(e->getShortAxis(), -1.0);
    // A point-sized ellipse has no perimeter and no area, rather than not-a-number.
    e->setPt(1, QPointF(10, 10));
    // The second point completes the shape, so the answer changes from -1, missing, to a measured
    // 0.
    QCOMPARE(e->getPerimeter(), 0.0);
    QCOMPARE(e->getArea(), 0.0);
}

QTEST_MAIN(TstOutlineShapes)
#include "tst_outlineshapes.moc"
