// The three circles: centre and radius from their points, diameter, perimeter and area, the
// squares they are drawn in, centre and rim handles, the ring-shaped hit region and the labels.
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

#include "gk2ptcircle.h"
#include "gk3ptcircle.h"
#include "gkcircle.h"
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

GkShape *circleOf(int type, QList<QPointF> const &points)
{
    switch (type) {
    case ST_CIRCLE:
        return makeShape<GkCircle>(points);
    case ST_2PTCIRCLE:
        return makeShape<Gk2PtCircle>(points);
    default:
        return makeShape<Gk3PtCircle>(points);
    }
}

// How many pixels of the picture painting changed, leaving out the focus frame.
int paintedPixels(GkShape *shape)
{
    shape->m_bFocus = false;
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    shape->paintShape(painter);
    painter.end();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixel(x, y) != qRgb(255, 255, 255);
        }
    }
    return count;
}

} // namespace

class TstCircleShapes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void geometry_data();
    void geometry();
    void collinearRim();
    void handles_data();
    void handles();
    void hitRing();
    void labelBlock();
    void incompleteCircles_data();
    void incompleteCircles();

private:
    MapLoader m_table;
    QScopedPointer<TestEnv> m_env;
};

void TstCircleShapes::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstCircleShapes::init()
{
    m_env.reset(new TestEnv);
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
}

void TstCircleShapes::geometry_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<double>("diameter");
    QTest::addColumn<QRectF>("square");
    QTest::addColumn<QPointF>("root");
    QTest::addRow("centreAndRim") << int(ST_CIRCLE) << QList<QPointF> { { 100, 100 }, { 103, 104 } }
                                  << 10.0 << QRectF(95, 95, 10, 10) << QPointF(100, 100);
    QTest::addRow("diameterEnds") << int(ST_2PTCIRCLE) << QList<QPointF> { { 0, 0 }, { 6, 8 } }
                                  << 10.0 << QRectF(-2, -1, 10, 10) << QPointF(3, 4);
    QTest::addRow("threeRimPoints")
        << int(ST_3PTCIRCLE) << QList<QPointF> { { 0, 0 }, { 10, 0 }, { 0, 10 } }
        << 2 * std::sqrt(50.0)
        << QRectF(
               5 - std::sqrt(50.0), 5 - std::sqrt(50.0), 2 * std::sqrt(50.0), 2 * std::sqrt(50.0))
        << QPointF(0, 0);
    QTest::addRow("threeRimPointsOfTen")
        << int(ST_3PTCIRCLE) << QList<QPointF> { { 110, 100 }, { 100, 90 }, { 90, 100 } } << 20.0
        << QRectF(90, 90, 20, 20) << QPointF(110, 100);
}

void TstCircleShapes::geometry()
{
    QFETCH(int, type);
    QFETCH(QList<QPointF>, points);
    QFETCH(double, diameter);
    QFETCH(QRectF, square);
    QFETCH(QPointF, root);
    QScopedPointer<GkShape> c(circleOf(type, points));
    QVERIFY(near(c->getDiameter(), diameter, 1e-9));
    // The fixed value of pi the perimeter and area are reported with.
    QVERIFY(near(c->getPerimeter(), diameter * 3.1415926, 1e-9));
    QVERIFY(near(c->getArea(), (diameter / 2) * 3.1415926 * (diameter / 2), 1e-9));
    QVERIFY(near(c->getDrawRect(), square));
    QCOMPARE(c->getLabelRoot(), root);
    // The table's centre is the circle's centre.
    QVERIFY(near(QRectF(c->getCenterPt(), QSizeF(0, 0)), QRectF(square.center(), QSizeF(0, 0))));
    if (diameter == 10.0) {
        QVERIFY(near(c->getPerimeter(), 31.415926));
        QVERIFY(near(c->getArea(), 78.539815));
    }
    // A copy is the same circle.
    QScopedPointer<GkShape> copy;
    if (type == ST_CIRCLE) {
        copy.reset(new GkCircle(static_cast<GkCircle *>(c.data())));
    } else if (type == ST_2PTCIRCLE) {
        copy.reset(new Gk2PtCircle(static_cast<Gk2PtCircle *>(c.data())));
    } else {
        copy.reset(new Gk3PtCircle(static_cast<Gk3PtCircle *>(c.data())));
    }
    QCOMPARE(copy->getDiameter(), c->getDiameter());
    QCOMPARE(copy->m_showLabel.flags, LBB_DIAMETER);
    QCOMPARE(copy->m_shapeLabel.flags, LBB_PERIMETER | LBB_AREA | LBB_DIAMETER);
}

void TstCircleShapes::collinearRim()
{
    QScopedPointer<Gk3PtCircle> c(makeShape<Gk3PtCircle>({ { 0, 0 }, { 1, 1 }, { 2, 2 } }));
    QVERIFY(c->isCollinear(c->getPt(0), c->getPt(1), c->getPt(2)));
    QCOMPARE(c->getCenter(), QPointF(0, 0));
    QCOMPARE(c->getDiameter(), 0.0);
    QCOMPARE(c->getPerimeter(), 0.0);
    QCOMPARE(c->getArea(), 0.0);
    QCOMPARE(c->getDrawRect(), QRectF(0, 0, 0, 0));
    // No ring to hit, but the labels still show.
    QVERIFY(c->getUpdateRegion(5).isEmpty());
    QVERIFY(c->getLabelUpdateRect().width() > 0);
    QCOMPARE(c->getLabelText(LB_DIAMETER, 0), QString(" d = 0.00 px "));
    // Rim points so far apart that the formula overflows count as collinear too.
    QScopedPointer<Gk3PtCircle> far(
        makeShape<Gk3PtCircle>({ { 0, 0 }, { 1e300, 1 }, { -1e300, 3 } }));
    QVERIFY(std::isfinite(far->getDiameter()));
    QVERIFY(std::isfinite(far->getCenter().x()) && std::isfinite(far->getCenter().y()));
    // Three rim points nearly in a line: a huge circle, whose region is still small to build.
    QScopedPointer<Gk3PtCircle> huge(
        makeShape<Gk3PtCircle>({ { 0, 500 }, { 960, 500.001 }, { 1920, 500 } }));
    QVERIFY(huge->getDiameter() > 1e8);
    const QRegion ring = huge->getUpdateRegion(5);
    QVERIFY(ring.contains(QPoint(960, 500)));
    QVERIFY(!ring.contains(QPoint(960, 540)));
    QVERIFY(ring.boundingRect().height() < 1200);
}

void TstCircleShapes::handles_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<int>("centreHandle");
    QTest::addColumn<QPointF>("centre");
    QTest::addRow("centreAndRim") << int(ST_CIRCLE) << QList<QPointF> { { 100, 100 }, { 130, 140 } }
                                  << 0 << QPointF(100, 100);
    QTest::addRow("diameterEnds") << int(ST_2PTCIRCLE)
                                  << QList<QPointF> { { 100, 100 }, { 160, 180 } } << 2
                                  << QPointF(130, 140);
    QTest::addRow("threeRimPoints")
        << int(ST_3PTCIRCLE) << QList<QPointF> { { 150, 100 }, { 100, 50 }, { 50, 100 } } << 3
        << QPointF(100, 100);
}

void TstCircleShapes::handles()
{
    QFETCH(int, type);
    QFETCH(QList<QPointF>, points);
    QFETCH(int, centreHandle);
    QFETCH(QPointF, centre);
    QScopedPointer<GkShape> c(circleOf(type, points));
    const QList<QRectF> handles = c->getResizeRects();
    QCOMPARE(handles.size(), centreHandle == 0 ? points.size() : centreHandle + 1);
    QVERIFY(near(handles[centreHandle].center().x(), centre.x()));
    QVERIFY(near(handles[centreHandle].center().y(), centre.y()));
    // The centre handle grabs the whole circle, the others resize it.
    QVERIFY(c->isMoved(centre));
    QVERIFY(!c->isResized(centre));
    const QPointF rim = points.last();
    QVERIFY(c->isResized(rim));
    QVERIFY(c->isMoved(rim)); // on the outline too
    // Far inside the disc, away from outline and handles: nothing.
    const QPointF inside = centre + (rim - centre) * 0.5 + QPointF(3, -3);
    QVERIFY(!c->isMoved(inside));
    QVERIFY(!c->isResized(inside));
    // Dragging the rim handle changes the size; the centre stays where it was for a centred circle.
    const double before = c->getDiameter();
    c->setPt(points.size() - 1, rim + (rim - centre) * 0.5);
    QVERIFY(c->getDiameter() > before);
    if (type == ST_CIRCLE) {
        QCOMPARE(c->getDrawRect().center(), centre);
    }
}

void TstCircleShapes::hitRing()
{
    QScopedPointer<GkCircle> c(makeShape<GkCircle>({ { 500, 500 }, { 600, 500 } }));
    const QRegion ring = c->getUpdateRegion(5);
    QVERIFY(ring.contains(QPoint(604, 500)));
    QVERIFY(ring.contains(QPoint(500, 404)));
    QVERIFY(!ring.contains(QPoint(610, 500)));
    QVERIFY(!ring.contains(QPoint(590, 500)));
    QVERIFY(!ring.contains(QPoint(500, 500)));
    // A circle smaller than twice the pad is hit anywhere inside.
    QScopedPointer<GkCircle> small(makeShape<GkCircle>({ { 500, 500 }, { 503, 500 } }));
    QVERIFY(small->getUpdateRegion(5).contains(QPoint(500, 500)));
    QVERIFY(small->isMoved(QPointF(501, 501)));
    // The label block is not part of the region.
    QVERIFY(!ring.contains(c->getLabelUpdateRect().center()));
}

void TstCircleShapes::labelBlock()
{
    QScopedPointer<GkCircle> c(makeShape<GkCircle>({ { 500, 500 }, { 600, 500 } }));
    // After creation only the diameter, directly above the root.
    const QRect one = c->getLabelUpdateRect();
    const QRect diameterLine = c->getLabelRect(c->getLabelText(LB_DIAMETER, 0), 0).toAlignedRect();
    QCOMPARE(one.top(), diameterLine.top());
    QCOMPARE(one.bottom(), diameterLine.bottom());
    QVERIFY(one.bottom() <= 500);
    // All three stack area, perimeter, diameter upwards: three lines.
    c->m_showLabel.flags = LBB_PERIMETER | LBB_AREA | LBB_DIAMETER;
    const QRect three = c->getLabelUpdateRect();
    QCOMPARE(three.bottom(),
             c->getLabelRect(c->getLabelText(LB_AREA, 0), 0).toAlignedRect().bottom());
    QCOMPARE(three.top(),
             c->getLabelRect(c->getLabelText(LB_DIAMETER, 0), 2).toAlignedRect().top());
    QVERIFY(three.height() > 2 * one.height());
    c->m_showLabel.flags = 0;
    QCOMPARE(c->getLabelUpdateRect(), QRect(0, 0, 0, 0));
    // Unit and calibration reach the labels.
    m_env->resolution = 1000; // pixels per metre
    m_env->unit = UNIT_MM;
    QCOMPARE(c->getLabelText(LB_DIAMETER, 0), QString(" d = 200.00 mm "));
}

void TstCircleShapes::incompleteCircles_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<int>("painted"); // 0: nothing, 1: something
    QTest::addRow("circleOnePoint") << int(ST_CIRCLE) << QList<QPointF> { { 50, 50 } } << 0;
    QTest::addRow("twoPointOnePoint") << int(ST_2PTCIRCLE) << QList<QPointF> { { 50, 50 } } << 0;
    QTest::addRow("threePointOnePoint") << int(ST_3PTCIRCLE) << QList<QPointF> { { 50, 50 } } << 0;
    // While drawing, the three-point circle shows the line between its first two points.
    QTest::addRow("threePointTwoPoints")
        << int(ST_3PTCIRCLE) << QList<QPointF> { { 50, 50 }, { 150, 50 } } << 1;
}

void TstCircleShapes::incompleteCircles()
{
    QFETCH(int, type);
    QFETCH(QList<QPointF>, points);
    QFETCH(int, painted);
    QScopedPointer<GkShape> c(circleOf(type, points));
    QCOMPARE(c->getDiameter(), -1.0);
    QCOMPARE(c->getPerimeter(), -1.0);
    QCOMPARE(c->getArea(), -1.0);
    QCOMPARE(c->getDrawRect(), QRectF(0, 0, 0, 0));
    QCOMPARE(c->getLabelUpdateRect(), QRect(0, 0, 0, 0));
    QVERIFY(!c->isMoved(points[0]));
    QCOMPARE(paintedPixels(c.data()) > 0, painted == 1);
}

QTEST_MAIN(TstCircleShapes)
#include "tst_circleshapes.moc"
