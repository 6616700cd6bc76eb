// Lines, arrows, points and cross lines: their quantities, arrow barbs, constrained ends, hit
// bands and moves.
#include <QtTest>

#include <cmath>

#include "gkarbline.h"
#include "gkarrow.h"
#include "gkcrosshline.h"
#include "gkcrossvline.h"
#include "gkhline.h"
#include "gkpoint.h"
#include "gkvline.h"
#include "maploader.h"
#include "testenv.h"

namespace {

// Compares each axis on its own with a tolerance of 0.01, because the expected barb positions are
// rounded to two decimals. A NaN coordinate makes the result false.
bool near(QPointF a, QPointF b)
{
    return std::fabs(a.x() - b.x()) < 0.01 && std::fabs(a.y() - b.y()) < 0.01;
}

} // namespace

// Checks line-like shapes from their points outwards: which points they keep, what they measure,
// where they can be hit and how they move. Tests build most shapes with makeShape(), which
// receives the points in order, and own them through QScopedPointer. Tables cover the arrow heads,
// quantities and hit bands, and init() gives each row a new environment and the full picture size.
class TstLineShapes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void arrowBarbs_data();
    void arrowBarbs();
    void lineQuantities_data();
    void lineQuantities();
    void straightLineEnds();
    void straightLineHits_data();
    void straightLineHits();
    void pointMarker();
    void crossLines();

private:
    MapLoader m_table;
    QScopedPointer<TestEnv> m_env;
};

void TstLineShapes::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstLineShapes::init()
{
    m_env.reset(new TestEnv);
    // crossLines() shrinks these statics to 100 x 100. The moves in arrowBarbs() need the full
    // size, or the shift by (200,300) would be cut short.
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
}

void TstLineShapes::arrowBarbs_data()
{
    QTest::addColumn<QPointF>("tail");
    QTest::addColumn<QPointF>("tip");
    QTest::addColumn<QPointF>("e0");
    QTest::addColumn<QPointF>("e1");
    // With d the unit direction from tail to tip, e0 is tip - 24 d + 15.84 (dy, -dx) and e1 has
    // the opposite sign in the last term. Here d = (1,0), so e0 = (100 - 24, -15.84). The order of
    // the two barbs therefore turns with the arrow, as the "left" row shows.
    QTest::addRow("right") << QPointF(0, 0) << QPointF(100, 0) << QPointF(76, -15.84)
                           << QPointF(76, 15.84);
    QTest::addRow("left") << QPointF(100, 0) << QPointF(0, 0) << QPointF(24, 15.84)
                          << QPointF(24, -15.84);
    QTest::addRow("down") << QPointF(50, 0) << QPointF(50, 100) << QPointF(65.84, 76)
                          << QPointF(34.16, 76);
    QTest::addRow("up") << QPointF(50, 100) << QPointF(50, 0) << QPointF(34.16, 24)
                        << QPointF(65.84, 24);
    // Both components of d are 0.7071, so 24 back is 16.97 and 15.84 aside is 11.20 on each axis:
    // x = 100 - 16.97 + 11.20 = 94.23 and y = 100 - 16.97 - 11.20 = 71.83.
    QTest::addRow("diagonal") << QPointF(0, 0) << QPointF(100, 100) << QPointF(94.23, 71.83)
                              << QPointF(71.83, 94.23);
    QTest::addRow("nearlyVertical")
        << QPointF(50, 0) << QPointF(50 + 1e-300, 100) << QPointF(65.84, 76) << QPointF(34.16, 76);
    // Without a length there is no direction to divide by, and the head is drawn as if the arrow
    // pointed down, d = (0,1): y = 10 - 24 = -14 and x = 10 + 15.84 or 10 - 15.84.
    QTest::addRow("coincident") << QPointF(10, 10) << QPointF(10, 10) << QPointF(25.84, -14)
                                << QPointF(-5.84, -14);
}

void TstLineShapes::arrowBarbs()
{
    QFETCH(QPointF, tail);
    QFETCH(QPointF, tip);
    QFETCH(QPointF, e0);
    QFETCH(QPointF, e1);
    QScopedPointer<GkArrow> a(makeShape<GkArrow>({ tail, tip }));
    QVERIFY2(near(a->getExternPt(0), e0),
             qPrintable(QString("%1,%2").arg(a->getExternPt(0).x()).arg(a->getExternPt(0).y())));
    QVERIFY(near(a->getExternPt(1), e1));
    // Each barb is 24 back and 15.84 aside: 28.76 long.
    QVERIFY(std::fabs(QLineF(tip, a->getExternPt(0)).length() - 28.76) < 0.01);
    // Moves carry the head along.
    a->moveDiff(QPointF(200, 300));
    // The points stay inside 1920 x 1080 after the move, so the full delta is applied and the
    // barbs must shift by exactly that much.
    QVERIFY(near(a->getExternPt(0), e0 + QPointF(200, 300)));
}

void TstLineShapes::lineQuantities_data()
{
    QTest::addColumn<int>("kind"); // 0 arrow, 1 free line, 2 horizontal, 3 vertical
    QTest::addColumn<bool>("complete");
    QTest::addColumn<double>("length");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    // The points are 30 apart in x and 40 in y, so the length is the root of 900 + 1600 = 50.
    QTest::addRow("arrow") << 0 << true << 50.0 << QPointF(10, 20) << QPointF(40, 60);
    // With one point the start is already known, the length is the missing marker -1 and the end
    // falls back to (0,0).
    QTest::addRow("arrowOnePoint") << 0 << false << -1.0 << QPointF(10, 20) << QPointF(0, 0);
    QTest::addRow("freeLine") << 1 << true << 50.0 << QPointF(10, 20) << QPointF(40, 60);
    QTest::addRow("freeLineOnePoint") << 1 << false << -1.0 << QPointF(10, 20) << QPointF(0, 0);
    // The constrained lines have no start or end point of their own.
    QTest::addRow("horizontal") << 2 << true << 30.0 << QPointF(0, 0) << QPointF(0, 0);
    QTest::addRow("vertical") << 3 << true << 40.0 << QPointF(0, 0) << QPointF(0, 0);
}

void TstLineShapes::lineQuantities()
{
    QFETCH(int, kind);
    QFETCH(bool, complete);
    QFETCH(double, length);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QScopedPointer<GkShape> s;
    switch (kind) {
    case 0:
        s.reset(new GkArrow);
        break;
    case 1:
        s.reset(new GkArbLine);
        break;
    case 2:
        s.reset(new GkHLine);
        break;
    default:
        s.reset(new GkVLine);
        break;
    }
    s->setPt(0, QPointF(10, 20));
    if (complete) {
        s->setPt(1, QPointF(40, 60));
    }
    QCOMPARE(s->getLength(), length);
    QCOMPARE(s->getStartPt(), start);
    QCOMPARE(s->getEndPt(), end);
    tagShapeItem item;
    s->getInfo(0, &item);
    // No resolution is set in this test, so the row record carries the same pixel value as
    // getLength(), and -1 stays -1.
    QCOMPARE(item.length, length);
    QVERIFY(item.area < 0 && item.angle < 0 && item.diameter < 0 && item.width < 0);
    // A line of one point has no region: it is never hit.
    if (!complete) {
        QVERIFY(s->getUpdateRegion(5).isEmpty());
        QVERIFY(!s->isMoved(QPointF(10, 20)));
        QCOMPARE(s->getLabelUpdateRect(), QRect(0, 0, 0, 0));
    } else {
        QVERIFY(s->getLabelUpdateRect().width() > 0);
    }
}

void TstLineShapes::straightLineEnds()
{
    // The second point of a horizontal line takes the row of the first.
    QScopedPointer<GkHLine> h(makeShape<GkHLine>({ QPointF(10, 50), QPointF(110, 80) }));
    QCOMPARE(h->getPt(1), QPointF(110, 50));
    // Resizing an end to a point below it moves it sideways only.
    h->setPt(1, QPointF(150, 200));
    QCOMPARE(h->getPt(1), QPointF(150, 50));
    // The fixed row belongs to the line, not to point 0: moving point 0 also changes only its x,
    // so the line cannot be tilted or lowered by either end.
    h->setPt(0, QPointF(0, 300));
    QCOMPARE(h->getPt(0), QPointF(0, 50));
    // An index beyond the two points is ignored, and the list does not grow.
    h->setPt(5, QPointF(1, 1));
    QCOMPARE(h->m_pts.size(), 2);
    QScopedPointer<GkVLine> v(makeShape<GkVLine>({ QPointF(10, 50), QPointF(110, 80) }));
    QCOMPARE(v->getPt(1), QPointF(10, 80));
    v->setPt(1, QPointF(300, 20));
    // For a vertical line the column 10 is kept and only y is taken; the second point may end up
    // above the first.
    QCOMPARE(v->getPt(1), QPointF(10, 20));
}

void TstLineShapes::straightLineHits_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<QPointF>("p0");
    QTest::addColumn<QPointF>("p1");
    QTest::addColumn<QPointF>("click");
    QTest::addColumn<bool>("hit");
    // A band 4 pixels to each side across the line, exactly between its ends.
    QTest::addRow("onLine") << true << QPointF(10, 50) << QPointF(110, 50) << QPointF(60, 50)
                            << true;
    // The border belongs to the band: 54 - 50 = 4 is a hit and 4.01 is not.
    QTest::addRow("bandBorderInside")
        << true << QPointF(10, 50) << QPointF(110, 50) << QPointF(60, 54) << true;
    QTest::addRow("justOutsideBand")
        << true << QPointF(10, 50) << QPointF(110, 50) << QPointF(60, 54.01) << false;
    // There is no padding along the line, so half a pixel past the end at 110 already misses.
    QTest::addRow("beyondEnd") << true << QPointF(10, 50) << QPointF(110, 50) << QPointF(110.5, 50)
                               << false;
    // The ends are given in reverse order, so the span test must work from the smaller to the
    // larger x instead of from point 0 to point 1.
    QTest::addRow("drawnRightToLeft")
        << true << QPointF(110, 50) << QPointF(10, 50) << QPointF(60, 47) << true;
    QTest::addRow("verticalInside")
        << false << QPointF(30, 10) << QPointF(30, 90) << QPointF(34, 50) << true;
    QTest::addRow("verticalOutside")
        << false << QPointF(30, 10) << QPointF(30, 90) << QPointF(25.5, 50) << false;
}

void TstLineShapes::straightLineHits()
{
    QFETCH(bool, horizontal);
    QFETCH(QPointF, p0);
    QFETCH(QPointF, p1);
    QFETCH(QPointF, click);
    QFETCH(bool, hit);
    // The casts are needed because the two branches of ?: have unrelated pointer types and must
    // meet in GkShape *.
    QScopedPointer<GkShape> line(horizontal
                                     ? static_cast<GkShape *>(makeShape<GkHLine>({ p0, p1 }))
                                     : static_cast<GkShape *>(makeShape<GkVLine>({ p0, p1 })));
    QCOMPARE(line->isMoved(click), hit);
    QScopedPointer<GkShape> cross(
        horizontal ? static_cast<GkShape *>(makeShape<GkCrossHLine>({ p0, p1 }))
                   : static_cast<GkShape *>(makeShape<GkCrossVLine>({ p0, p1 })));
    // The cross lines answer the same clicks from the same points, so their band has to stay in
    // step with that of the plain lines.
    QCOMPARE(cross->isMoved(click), hit);
    QVERIFY(line->getLength() > 0);
}

void TstLineShapes::pointMarker()
{
    QScopedPointer<GkPoint> p(makeShape<GkPoint>({ QPointF(30, 40) }));
    // The marker is a square of side 12 centred on the point: 30 - 6 = 24 and 40 - 6 = 34.
    QCOMPARE(p->getDrawRect(), QRectF(24, 34, 12, 12));
    QVERIFY(p->isMoved(QPointF(35, 45)));
    QVERIFY(!p->isMoved(QPointF(37, 40)));
    p->m_iWidth = 3;
    // The pen width adds to the side, 12 + 3 = 15, so the half side grows from 6 to 7.5. The click
    // at (37,40), 7 pixels off, changes from a miss to a hit, and does so without a call to
    // refreshRegion().
    QCOMPARE(p->getDrawRect().width(), 15.0);
    QVERIFY(p->isMoved(QPointF(37, 40)));
    p->getResizeRects();
    // Even with its handles computed, a point reports no resize; a click on it can only move it.
    QVERIFY(!p->isResized(QPointF(30, 40)));
    tagShapeItem item;
    p->getInfo(0, &item);
    // A point reports its position as the centre, while start and end stay at (0,0) and the
    // measured quantities are negative.
    QCOMPARE(item.centerPt, QPointF(30, 40));
    QCOMPARE(item.startPt, QPointF(0, 0));
    QCOMPARE(item.endPt, QPointF(0, 0));
    QVERIFY(item.length < 0 && item.area < 0 && item.perimeter < 0);
    QCOMPARE(p->getLabelText(LB_POSITION, 0), QString(" (30.00,40.00) px "));
    // The pad of 5 is added on each side of the 15 pixel marker, giving 25 x 25 before rounding to
    // whole pixels.
    QCOMPARE(p->getUpdateRegion(5).boundingRect(),
             QRectF(22.5, 32.5, 15, 15).adjusted(-5, -5, 5, 5).toRect());
}

void TstLineShapes::crossLines()
{
    GkShape::m_fW = 100;
    GkShape::m_fH = 100;
    QScopedPointer<GkCrossHLine> h(makeShape<GkCrossHLine>({ QPointF(0, 95), QPointF(100, 95) }));
    // Across the line only, and not held inside the picture.
    h->moveDiff(QPointF(10, 10));
    // The x part of the move is dropped and y becomes 95 + 10 = 105, past the picture height of
    // 100. The clamp of ordinary shapes would have stopped it at 100.
    QCOMPARE(h->getPt(0), QPointF(0, 105));
    QCOMPARE(h->getPt(1), QPointF(100, 105));
    QCOMPARE(h->getResizeRects().size(), 3);
    // The third handle sits at the middle of the line, (0 + 100) / 2 = 50, on its moved row. It
    // does not start a resize, as the next check shows.
    QCOMPARE(h->m_resizeRects.at(2).center(), QPointF(50, 105));
    QVERIFY(!h->isResized(QPointF(50, 105)));
    // Although it has two points, a cross line reports no length and offers no labels, so its
    // label rectangle is empty.
    QVERIFY(h->getLength() < 0);
    QCOMPARE(h->m_shapeLabel.flags, 0);
    QCOMPARE(h->getLabelUpdateRect(), QRect(0, 0, 0, 0));
    QScopedPointer<GkCrossVLine> v(makeShape<GkCrossVLine>({ QPointF(5, 0), QPointF(5, 100) }));
    v->moveDiff(QPointF(-10, 10));
    // The vertical one mirrors this: only x moves, 5 - 10 = -5, and it may leave the picture on
    // the left.
    QCOMPARE(v->getPt(0), QPointF(-5, 0));
    // They take the free line's pen: they have no default pen of their own.
    QCOMPARE(v->m_color, QColor("red"));
}

QTEST_MAIN(TstLineShapes)
#include "tst_lineshapes.moc"
