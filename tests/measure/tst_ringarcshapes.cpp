// The annulus, the two kinds of two circles and the arc: their quantities, boxes, labels, the
// centre handles that move one circle, the arc's span and its hit chain, and straight arcs.
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

#include "gk3pttwocircles.h"
#include "gkannulus.h"
#include "gkarc.h"
#include "gktwocircles.h"
#include "maploader.h"
#include "testenv.h"

namespace {

bool near(double a, double b, double eps = 1e-6)
{
    return std::fabs(a - b) < eps;
}

bool near(QRectF a, QRectF b, double eps = 1e-6)
{
    return near(a.x(), b.x(), eps) && near(a.y(), b.y(), eps) && near(a.width(), b.width(), eps)
        && near(a.height(), b.height(), eps);
}

bool near(QPointF a, QPointF b, double eps = 1e-6)
{
    return near(a.x(), b.x(), eps) && near(a.y(), b.y(), eps);
}

QImage painted(GkShape *shape)
{
    shape->m_bFocus = false;
    QImage image(240, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    shape->paintShape(painter);
    return image;
}

// Whether painting changed any pixel within 2 of p.
bool paintedNear(QImage const &image, QPoint p)
{
    for (int y = p.y() - 2; y <= p.y() + 2; ++y) {
        for (int x = p.x() - 2; x <= p.x() + 2; ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

class TstRingArcShapes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void annulus();
    void twoCircles();
    void twoCirclesBox_data();
    void twoCirclesBox();
    void threePointTwoCircles();
    void centreHandleMovesOneCircle_data();
    void centreHandleMovesOneCircle();
    void arcs_data();
    void arcs();
    void arcPainting();
    void arcLabels();
    void arcHitChain();
    void straightArc_data();
    void straightArc();
    void incomplete();

private:
    MapLoader m_table;
    QScopedPointer<TestEnv> m_env;
};

void TstRingArcShapes::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstRingArcShapes::init()
{
    m_env.reset(new TestEnv);
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
}

void TstRingArcShapes::annulus()
{
    QScopedPointer<GkAnnulus> a(makeShape<GkAnnulus>({ { 50, 50 }, { 53, 54 }, { 56, 58 } }));
    QCOMPARE(a->getDiameter(), 10.0);
    QCOMPARE(a->getDiameter2(), 20.0);
    QCOMPARE(a->getDistance(), 5.0);
    QVERIFY(near(a->getArea(), 235.619445));
    QCOMPARE(a->getDrawRect(), QRectF(40, 40, 20, 20));
    QCOMPARE(a->getLabelRoot(), QPointF(50, 50));
    QCOMPARE(a->getLabelText(LB_DIAMETER, 1), QString(" d1 = 10.00 px "));
    QCOMPARE(a->getLabelText(LB_DIAMETER, 2), QString(" d2 = 20.00 px "));
    // d2 directly above the root, d1 above it.
    const QRect block = a->getLabelUpdateRect();
    QCOMPARE(block.bottom(),
             a->getLabelRect(a->getLabelText(LB_DIAMETER, 2), 0).toAlignedRect().bottom());
    QCOMPARE(block.top(),
             a->getLabelRect(a->getLabelText(LB_DIAMETER, 1), 1).toAlignedRect().top());
    // The inner circle larger than the outer: the ring width and area stay positive.
    QScopedPointer<GkAnnulus> inverted(
        makeShape<GkAnnulus>({ { 50, 50 }, { 56, 58 }, { 53, 54 } }));
    QCOMPARE(inverted->getDistance(), 5.0);
    QVERIFY(near(inverted->getArea(), 235.619445));
    QCOMPARE(inverted->getDrawRect(), QRectF(40, 40, 20, 20));
    // Both rings are hit, the space between them is not.
    QScopedPointer<GkAnnulus> big(
        makeShape<GkAnnulus>({ { 500, 500 }, { 550, 500 }, { 600, 500 } }));
    QVERIFY(big->isMoved(QPointF(550, 500)));
    QVERIFY(big->isMoved(QPointF(500, 402)));
    QVERIFY(!big->isMoved(QPointF(575, 500)));
    QVERIFY(!big->isMoved(QPointF(500, 500)));
}

void TstRingArcShapes::twoCircles()
{
    QScopedPointer<GkTwoCircles> t(
        makeShape<GkTwoCircles>({ { 0, 0 }, { 3, 4 }, { 20, 0 }, { 20, 2 } }));
    // d1 and d2 are the diameters the labels name.
    QCOMPARE(t->getDiameter(), 10.0);
    QCOMPARE(t->getDiameter2(), 4.0);
    QCOMPARE(t->getDistance(), 20.0);
    QCOMPARE(t->getDrawRect(), QRectF(-5, -5, 27, 10));
    QCOMPARE(t->getLabelRoot(), QPointF(10, 0));
    QCOMPARE(t->getRect1(), QRectF(-5, -5, 10, 10));
    QCOMPARE(t->getRect2(), QRectF(18, -2, 4, 4));
    // The distance alone after creation; with the diameters, d2 and then d1 above it.
    const QRect one = t->getLabelUpdateRect();
    t->m_showLabel.flags = LBB_DISTANCE | LBB_DIAMETER;
    const QRect three = t->getLabelUpdateRect();
    QCOMPARE(three.bottom(), one.bottom());
    QVERIFY(three.height() > 2 * one.height());
    // The bit that names no label changes nothing.
    t->m_showLabel.flags = LBB_DISTANCE | 0x400;
    QCOMPARE(t->getLabelUpdateRect(), one);
    // The centre line between the circles is part of the region.
    QScopedPointer<GkTwoCircles> wide(
        makeShape<GkTwoCircles>({ { 100, 100 }, { 110, 100 }, { 300, 100 }, { 310, 100 } }));
    QVERIFY(wide->isMoved(QPointF(200, 103)));
    QVERIFY(!wide->isMoved(QPointF(200, 120)));
}

void TstRingArcShapes::twoCirclesBox_data()
{
    // Two circles, centres and rim points; the box takes the smallest and largest extents of
    // both, a circle of radius 0 included.
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QRectF>("box");
    QTest::addRow("bothRound") << QList<QPointF> {
        { 60, 60 }, { 80, 60 }, { 140, 140 }, { 170, 140 }
    } << QRectF(QPointF(40, 40), QPointF(170, 170));
    QTest::addRow("secondRadiusZero")
        << QList<QPointF> { { 60, 60 }, { 80, 60 }, { 140, 140 }, { 140, 140 } }
        << QRectF(QPointF(40, 40), QPointF(140, 140));
    QTest::addRow("firstRadiusZero")
        << QList<QPointF> { { 60, 60 }, { 60, 60 }, { 140, 140 }, { 170, 140 } }
        << QRectF(QPointF(60, 60), QPointF(170, 170));
    QTest::addRow("bothRadiiZero")
        << QList<QPointF> { { 60, 60 }, { 60, 60 }, { 140, 100 }, { 140, 100 } }
        << QRectF(QPointF(60, 60), QPointF(140, 100));
    QTest::addRow("zeroInsideTheOther")
        << QList<QPointF> { { 100, 100 }, { 140, 100 }, { 100, 100 }, { 100, 100 } }
        << QRectF(QPointF(60, 60), QPointF(140, 140));
}

void TstRingArcShapes::twoCirclesBox()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(QRectF, box);
    QScopedPointer<GkTwoCircles> t(makeShape<GkTwoCircles>(points));
    QCOMPARE(t->getDrawRect(), box);
    // The centre the results table shows is the box's.
    tagShapeItem item;
    t->getInfo(0, &item);
    QCOMPARE(item.centerPt, box.center());
}

void TstRingArcShapes::threePointTwoCircles()
{
    // Circle 1 around (100,100) of radius 10, circle 2 around (200,100) of radius 20.
    QScopedPointer<Gk3PtTwoCircles> t(makeShape<Gk3PtTwoCircles>(
        { { 110, 100 }, { 100, 90 }, { 90, 100 }, { 220, 100 }, { 200, 80 }, { 180, 100 } }));
    QCOMPARE(t->m_distPts.size(), 2);
    QVERIFY(near(t->getDistPt(0), QPointF(100, 100)));
    QVERIFY(near(t->getDistPt(1), QPointF(200, 100)));
    QVERIFY(near(t->getDiameter(), 20));
    QVERIFY(near(t->getDiameter2(), 40));
    QVERIFY(near(t->getDistance(), 100));
    QVERIFY(near(t->getLabelRoot(), QPointF(150, 100)));
    QVERIFY(near(t->getDrawRect(), QRectF(100, 100, 100, 0)));
    QVERIFY(near(t->getCenterPt(), QPointF(150, 100)));
    // Handles: the six rim points, then both centres; every one resizes.
    const QList<QRectF> handles = t->getResizeRects();
    QCOMPARE(handles.size(), 8);
    QVERIFY(near(handles[6].center(), QPointF(100, 100)));
    QVERIFY(near(handles[7].center(), QPointF(200, 100)));
    QVERIFY(t->isResized(QPointF(200, 100)));
    // Dragging a rim point of a finished shape moves that point alone.
    t->setPt(0, QPointF(100, 110));
    QVERIFY(near(t->getDistPt(0), QPointF(100, 100)));
    QVERIFY(near(t->getDistance(), 100));
    // A move of the whole shape keeps the centres current.
    t->moveDiff(QPointF(10, 20));
    QVERIFY(near(t->getDistPt(0), QPointF(110, 120)));
    QVERIFY(near(t->getDistPt(1), QPointF(210, 120)));
    // Five points: circle 1 exists, circle 2 not yet.
    QScopedPointer<Gk3PtTwoCircles> five(makeShape<Gk3PtTwoCircles>(
        { { 110, 100 }, { 100, 90 }, { 90, 100 }, { 220, 100 }, { 200, 80 } }));
    QCOMPARE(five->m_distPts.size(), 1);
    QCOMPARE(five->getDistance(), -1.0);
    QCOMPARE(five->getDiameter(), -1.0);
    QCOMPARE(five->getDiameter2(), -1.0);
    QVERIFY(!five->isMoved(QPointF(110, 100)));
    QCOMPARE(five->getResizeRects().size(), 6);
    QVERIFY(paintedNear(painted(five.data()), QPoint(100, 110)));
    // Collinear rim points: that circle has its first point as centre and radius 0.
    QScopedPointer<Gk3PtTwoCircles> flat(makeShape<Gk3PtTwoCircles>(
        { { 10, 10 }, { 20, 20 }, { 30, 30 }, { 220, 100 }, { 200, 80 }, { 180, 100 } }));
    QCOMPARE(flat->getDistPt(0), QPointF(10, 10));
    QCOMPARE(flat->getDiameter(), 0.0);
    QCOMPARE(flat->getRect1(), QRectF(0, 0, 0, 0));
    QVERIFY(near(flat->getDiameter2(), 40));
}

void TstRingArcShapes::centreHandleMovesOneCircle_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("drag");
    QTest::addColumn<QPointF>("moved"); // what the circle of that handle moves by
    // The rightmost rim point of circle 1 lies 10 pixels inside the right edge.
    QTest::addRow("clampedRight") << 6 << QPointF(30, 0) << QPointF(10, 0);
    QTest::addRow("free") << 6 << QPointF(-40, 25) << QPointF(-40, 25);
    QTest::addRow("clampedTop") << 7 << QPointF(0, -500) << QPointF(0, -80);
    QTest::addRow("clampedLeft") << 7 << QPointF(-2000, 3) << QPointF(-180, 3);
}

void TstRingArcShapes::centreHandleMovesOneCircle()
{
    QFETCH(int, handle);
    QFETCH(QPointF, drag);
    QFETCH(QPointF, moved);
    const QList<QPointF> points { { 1910, 500 }, { 1900, 490 }, { 1890, 500 },
                                  { 220, 100 },  { 200, 80 },   { 180, 100 } };
    QScopedPointer<Gk3PtTwoCircles> t(makeShape<Gk3PtTwoCircles>(points));
    const QPointF centre = t->getDistPt(handle - 6);
    t->setPt(handle, centre + drag);
    const int first = handle == 6 ? 0 : 3;
    const int other = handle == 6 ? 3 : 0;
    for (int k = 0; k < 3; ++k) {
        QVERIFY(near(t->getPt(first + k), points[first + k] + moved));
        QCOMPARE(t->getPt(other + k), points[other + k]);
    }
    QVERIFY(near(t->getDistPt(handle - 6), centre + moved));
}

void TstRingArcShapes::arcs_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<QRectF>("box");
    QTest::addRow("upperHalf") << QList<QPointF> { { 110, 100 }, { 100, 90 }, { 90, 100 } } << 0.0
                               << 180.0 << QRectF(90, 90, 20, 10);
    QTest::addRow("rightHalfThroughZero")
        << QList<QPointF> { { 100, 110 }, { 110, 100 }, { 100, 90 } } << 270.0 << 450.0
        << QRectF(100, 90, 10, 20);
    QTest::addRow("lowerHalf") << QList<QPointF> { { 110, 100 }, { 100, 110 }, { 90, 100 } }
                               << 180.0 << 360.0 << QRectF(90, 100, 20, 10);
    // Three quarters, ends in the order of drawing reversed.
    QTest::addRow("threeQuarters") << QList<QPointF> { { 100, 90 }, { 90, 100 }, { 110, 100 } }
                                   << 90.0 << 360.0 << QRectF(90, 90, 20, 20);
}

void TstRingArcShapes::arcs()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(QRectF, box);
    QScopedPointer<GkArc> a(makeShape<GkArc>(points));
    double s = 0, e = 0;
    a->getAng(s, e);
    QVERIFY2(near(s, start, 1e-4) && near(e, end, 1e-4),
             qPrintable(QString("%1..%2").arg(s).arg(e)));
    QVERIFY(near(a->getAngle(), end - start, 1e-4));
    QVERIFY(near(a->getDiameter(), 20));
    QVERIFY(near(a->getLength(), 20 * 3.1415926 * (end - start) / 360, 1e-4));
    QVERIFY(near(a->getDrawRect(), box));
    QCOMPARE(a->getLabelRoot(), points[0]);
    if (end - start == 180.0) {
        QVERIFY(near(a->getLength(), 31.415926, 1e-4));
    }
    // The angle of a point around the centre: right 0, up 90, left 180, down 270 (with the
    // fixed value of 2 pi the angle is reported with).
    const QPointF c(100, 100);
    QCOMPARE(a->calcAngle(QPointF(110, 100), c), 0.0);
    QVERIFY(near(a->calcAngle(QPointF(100, 90), c), 90, 1e-5));
    QCOMPARE(a->calcAngle(QPointF(90, 100), c), 180.0);
    QVERIFY(near(a->calcAngle(QPointF(100, 110), c), 270, 1e-5));
    QVERIFY(near(a->calcAngle(QPointF(110, 110), c), 315, 1e-5));
}

void TstRingArcShapes::arcPainting()
{
    // The right half of a circle of radius 50 around (120,120).
    QScopedPointer<GkArc> right(makeShape<GkArc>({ { 120, 170 }, { 170, 120 }, { 120, 70 } }));
    const QImage image = painted(right.data());
    QVERIFY(paintedNear(image, QPoint(170, 120)));
    QVERIFY(paintedNear(image, QPoint(155, 85)));
    QVERIFY(!paintedNear(image, QPoint(70, 120)));
    QVERIFY(!paintedNear(image, QPoint(85, 155)));
    // While drawing, a straight line from the first point towards the pointer.
    QScopedPointer<GkArc> drawing(makeShape<GkArc>({ { 20, 20 }, { 220, 20 } }));
    const QImage line = painted(drawing.data());
    QVERIFY(paintedNear(line, QPoint(120, 20)));
    QVERIFY(!paintedNear(line, QPoint(120, 60)));
}

void TstRingArcShapes::arcLabels()
{
    QScopedPointer<GkArc> a(makeShape<GkArc>({ { 110, 100 }, { 100, 90 }, { 90, 100 } }));
    const QRect one = a->getLabelUpdateRect();
    QVERIFY(one.height() > 0);
    // All three shown: painting shows two lines, the frame reserves three.
    a->m_showLabel.flags = LBB_LENGTH | LBB_ANGLE | LBB_DIAMETER;
    const QRect three = a->getLabelUpdateRect();
    QCOMPARE(three.bottom(), one.bottom());
    QVERIFY(three.height() > 2 * one.height());
    QCOMPARE(a->getLabelText(LB_ANGLE, 0), QString::fromUtf8(" 180.00° "));
    a->m_showLabel.flags = 0;
    QCOMPARE(a->getLabelUpdateRect(), QRect(0, 0, 0, 0));
}

void TstRingArcShapes::arcHitChain()
{
    // A quarter of a circle of radius 100 around (500,500), from right to top.
    const double s = 100 / std::sqrt(2.0);
    QScopedPointer<GkArc> a(makeShape<GkArc>({ { 600, 500 }, { 500 + s, 500 - s }, { 500, 400 } }));
    QVERIFY(a->isMoved(QPointF(604, 500)));
    QVERIFY(a->isMoved(QPointF(500 + s + 3, 500 - s - 3)));
    QVERIFY(a->isMoved(QPointF(500, 396)));
    QVERIFY(!a->isMoved(QPointF(500, 500))); // the centre
    QVERIFY(!a->isMoved(QPointF(400, 500))); // the rest of the circle
    QVERIFY(!a->isMoved(QPointF(500, 600)));
    // The second point on the third: the segment to it.
    QScopedPointer<GkArc> folded(makeShape<GkArc>({ { 600, 500 }, { 700, 500 }, { 700, 500 } }));
    QVERIFY(folded->isMoved(QPointF(650, 502)));
}

void TstRingArcShapes::straightArc_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addRow("inOrder") << QList<QPointF> { { 20, 120 }, { 120, 120 }, { 220, 120 } };
    QTest::addRow("middleOutside") << QList<QPointF> { { 20, 120 }, { 220, 120 }, { 120, 120 } };
    QTest::addRow("diagonal") << QList<QPointF> { { 20, 20 }, { 120, 120 }, { 220, 220 } };
}

void TstRingArcShapes::straightArc()
{
    // Three points on one line have no circle: no length, angle or diameter, but the path through
    // them is still drawn and can still be picked.
    QFETCH(QList<QPointF>, points);
    QScopedPointer<GkArc> a(makeShape<GkArc>(points));
    QCOMPARE(a->getAngle(), -1.0);
    QCOMPARE(a->getDiameter(), -1.0);
    QCOMPARE(a->getLength(), -1.0);
    tagShapeItem item;
    a->getInfo(0, &item);
    QCOMPARE(item.length, -1.0);
    QCOMPARE(item.angle, -1.0);
    QCOMPARE(item.diameter, -1.0);
    a->m_showLabel.flags = LBB_LENGTH | LBB_ANGLE | LBB_DIAMETER;
    QCOMPARE(a->getLabelUpdateRect(), QRect(0, 0, 0, 0));
    const QPointF mid = (points[0] + points[1]) / 2;
    QVERIFY(a->isMoved(mid));
    QVERIFY(!a->isMoved(mid + QPointF(-30, 30)));
    QVERIFY(paintedNear(painted(a.data()), mid.toPoint()));
    const QRectF box = a->getDrawRect();
    QVERIFY(box.contains(points[1]) || box.width() == 0 || box.height() == 0);
    QVERIFY(std::isfinite(box.width()) && std::isfinite(box.height()));
}

void TstRingArcShapes::incomplete()
{
    QScopedPointer<GkAnnulus> annulus(makeShape<GkAnnulus>({ { 50, 50 }, { 53, 54 } }));
    QCOMPARE(annulus->getDiameter(), 10.0);
    QCOMPARE(annulus->getDiameter2(), -1.0);
    QCOMPARE(annulus->getDistance(), -1.0);
    QCOMPARE(annulus->getArea(), -1.0);
    QCOMPARE(annulus->getDrawRect(), QRectF(45, 45, 10, 10));
    QVERIFY(!annulus->isMoved(QPointF(55, 50)));
    QCOMPARE(annulus->getLabelUpdateRect(), QRect(0, 0, 0, 0));

    QScopedPointer<GkTwoCircles> two(makeShape<GkTwoCircles>({ { 0, 0 }, { 3, 4 }, { 20, 0 } }));
    QCOMPARE(two->getDiameter(), -1.0);
    QCOMPARE(two->getDistance(), -1.0);
    QCOMPARE(two->getDrawRect(), QRectF(0, 0, 0, 0));
    QCOMPARE(two->getLabelRoot(), QPointF(0, 0));
    QCOMPARE(two->getRect2(), QRectF(0, 0, 0, 0));
    QVERIFY(!two->isMoved(QPointF(5, 0)));

    QScopedPointer<GkArc> arc(makeShape<GkArc>({ { 0, 0 }, { 10, 0 } }));
    QCOMPARE(arc->getLength(), -1.0);
    QCOMPARE(arc->getDrawRect(), QRectF(0, 0, 10, 0));
    QCOMPARE(arc->getLabelRoot(), QPointF(0, 0));
    QVERIFY(!arc->isMoved(QPointF(5, 0)));
}

QTEST_MAIN(TstRingArcShapes)
#include "tst_ringarcshapes.moc"
