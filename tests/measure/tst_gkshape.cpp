// The shared mechanics of every shape: handles, clamped moves, flips, label texts and rectangles,
// segment bands, pens, the row record and its comparison, and the default pens.
#include <QPen>
#include <QtTest>

#include <cmath>

#include "gkarbline.h"
#include "gkarrow.h"
#include "gkpoint.h"
#include "gkrect.h"
#include "maploader.h"
#include "testenv.h"

// Exercises the behaviour that shapes have in common, with points, rectangles, free lines and an
// arrow as specimens. A slot with a partner named _data runs once for each row of that table, and
// fetches its inputs and expected results by column name. Before each run init() installs a new
// TestEnv and resets the static picture size and offset, so a test may change scale, unit,
// resolution, pens or size without disturbing the next. Within a test the environment is set
// before the result that depends on it is asked for.
class TstGkShape : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void handleSize_data();
    void handleSize();
    void clampedMoves_data();
    void clampedMoves();
    void flips_data();
    void flips();
    void labelTexts_data();
    void labelTexts();
    void labelRectanglesAndGrab();
    void segmentBands_data();
    void segmentBands();
    void hiddenOrLockedIsNeverHit();
    void quantitiesInUnits_data();
    void quantitiesInUnits();
    void pens_data();
    void pens();
    void rowComparison_data();
    void rowComparison();
    void defaultPens_data();
    void defaultPens();
    void copyConstructor();

private:
    // Filled once in initTestCase() and kept for the whole run, whereas m_env is replaced before
    // each test and each data row.
    MapLoader m_table;
    QScopedPointer<TestEnv> m_env;
};

namespace {

// The caller owns the returned line; the tests hand it straight to a QScopedPointer so that a
// failing QCOMPARE, which returns early, still frees it.
GkArbLine *line(QPointF a, QPointF b)
{
    auto *l = new GkArbLine;
    l->setPt(0, a);
    l->setPt(1, b);
    return l;
}

// a and b are opposite corners, and the tests pass the top left one first. Ownership goes to the
// caller, as with line().
GkRect *rect(QPointF a, QPointF b)
{
    auto *r = new GkRect;
    r->setPt(0, a);
    r->setPt(1, b);
    return r;
}

} // namespace

void TstGkShape::initTestCase()
{
    // The path is joined from two adjacent literals at compile time, so GK_SOURCE_DIR must expand
    // to a quoted string, not a bare path.
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkShape::init()
{
    // The new environment is constructed before reset() deletes the old one, so two exist for a
    // moment. Shapes should not outlive the test that made them, because their environment is
    // replaced here.
    m_env.reset(new TestEnv);
    // These are statics and keep their values between tests: clampedMoves() leaves 100 x 100
    // behind and labelRectanglesAndGrab() a width of 250. Without the reset, later moves and bands
    // would be limited by the wrong picture.
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
    GkShape::m_offset = QPointF();
}

void TstGkShape::handleSize_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("side");
    // Scale 0 stands for the absence of a view and must give the plain 8, not a division by zero.
    QTest::addRow("noView") << 0.0 << 8.0;
    QTest::addRow("scale1") << 1.0 << 8.0;
    QTest::addRow("scale2") << 2.0 << 4.0;
    QTest::addRow("scaleHalf") << 0.5 << 16.0;
    // The side is 8 / scale with its half brought to a whole number: 4 / 3 = 1.33 gives 1, so the
    // side is 2. At scale 0.3, 4 / 0.3 = 13.33 gives 13 and a side of 26.
    QTest::addRow("scale3") << 3.0 << 2.0;
    QTest::addRow("scale0.3") << 0.3 << 26.0;
    // Far zoomed in, the half side 4 / 20 = 0.2 comes down to 0, so the handle is an empty
    // rectangle that still has its centre.
    QTest::addRow("scale20") << 20.0 << 0.0;
}

void TstGkShape::handleSize()
{
    QFETCH(double, scale);
    QFETCH(double, side);
    m_env->scale = scale;
    GkPoint p;
    const QRectF h = p.handleRect(QPointF(100, 50));
    QCOMPARE(h.width(), side);
    QCOMPARE(h.height(), side);
    QCOMPARE(h.center(), QPointF(100, 50));
}

void TstGkShape::clampedMoves_data()
{
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<QPointF>("p0");
    QTest::addColumn<QPointF>("p1");
    // A rectangle from (10,10) to (90,50) in a 100 x 100 picture.
    QTest::addRow("inside") << QPointF(5, 5) << QPointF(15, 15) << QPointF(95, 55);
    // Only the part of the move that fits is applied: the right side is at 90, so 30 is cut to 100
    // - 90 = 10. Both points shift by that same 10, which keeps the size at 80 x 40. The limit is
    // the picture width itself, 100, not the last column 99.
    QTest::addRow("pastRight") << QPointF(30, 0) << QPointF(20, 10) << QPointF(100, 50);
    QTest::addRow("pastLeft") << QPointF(-25, 0) << QPointF(0, 10) << QPointF(80, 50);
    // The room below is 100 - 50 = 50, so a move of 80 becomes 50 and the top goes from 10 to 60.
    QTest::addRow("pastBottom") << QPointF(0, 80) << QPointF(10, 60) << QPointF(90, 100);
    QTest::addRow("pastTop") << QPointF(0, -15) << QPointF(10, 0) << QPointF(90, 40);
    // An infinite delta is dropped as a whole. Clamping it like a large number would have carried
    // the rectangle to the right edge instead.
    QTest::addRow("notFinite") << QPointF(qInf(), 0) << QPointF(10, 10) << QPointF(90, 50);
}

void TstGkShape::clampedMoves()
{
    QFETCH(QPointF, delta);
    QFETCH(QPointF, p0);
    QFETCH(QPointF, p1);
    // The picture must be set before moveDiff(), which takes its limits from these statics; the
    // values replace the 1920 x 1080 of init().
    GkShape::m_fW = 100;
    GkShape::m_fH = 100;
    QScopedPointer<GkRect> r(rect(QPointF(10, 10), QPointF(90, 50)));
    r->moveDiff(delta);
    QCOMPARE(r->getPt(0), p0);
    QCOMPARE(r->getPt(1), p1);
    // At the edge, a further move that way changes nothing.
    if (QTest::currentDataTag() == QLatin1String("pastRight")) {
        // The room to the right is now 100 - 100 = 0. This catches a clamp that drifts or shrinks
        // the shape when it is pushed repeatedly.
        r->moveDiff(QPointF(10, 0));
        QCOMPARE(r->getPt(1), QPointF(100, 50));
    }
}

void TstGkShape::flips_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("mirrored");
    // The rule is mirrored = width - 1 - x: 101 - 1 - 0 = 100. Using width - x would put the first
    // column one pixel outside the last.
    QTest::addRow("odd101first") << 101.0 << 0.0 << 100.0;
    QTest::addRow("odd101last") << 101.0 << 100.0 << 0.0;
    // Mirrored about the middle of the columns: the first and the last column swap.
    QTest::addRow("even100first") << 100.0 << 0.0 << 99.0;
    QTest::addRow("even100last") << 100.0 << 99.0 << 0.0;
    // The middle of 100 columns lies between columns 49 and 50, and 100 - 1 - 49.5 = 49.5 maps it
    // to itself.
    QTest::addRow("even100middle") << 100.0 << 49.5 << 49.5;
}

void TstGkShape::flips()
{
    QFETCH(double, width);
    QFETCH(double, x);
    QFETCH(double, mirrored);
    GkShape::m_fW = width;
    // With height equal to width, one expected value serves both the horizontal and the vertical
    // flip.
    GkShape::m_fH = width;
    GkPoint p;
    p.setPt(0, QPointF(x, x));
    p.hFlip();
    QCOMPARE(p.getPt(0), QPointF(mirrored, x));
    p.vFlip();
    QCOMPARE(p.getPt(0), QPointF(mirrored, mirrored));
    // Derived points follow: the head of an arrow flipped left to right points left.
    GkArrow a;
    a.setPt(0, QPointF(0, 10));
    a.setPt(1, QPointF(50, 10));
    a.hFlip();
    QCOMPARE(a.getPt(1), QPointF(width - 1 - 50, 10));
    // At width 101 the tail goes from 0 to 100 while the tip stays at 50, so the barb must now lie
    // to the right of the tip. Barbs left over from before the flip would still be on its left.
    QVERIFY(a.getExternPt(0).x() > a.getPt(1).x());
}

void TstGkShape::labelTexts_data()
{
    QTest::addColumn<int>("kind"); // 0 line, 1 rectangle, 2 point
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("label");
    QTest::addColumn<QString>("text");

    // With resolution 0 there is no physical scale, so the text falls back to pixels although unit
    // 3, millimetres, is selected.
    QTest::addRow("lengthInPixels")
        << 0 << 152.4 << 0.0 << 3 << int(LB_LENGTH) << " L = 152.40 px ";
    // Resolution counts pixels per metre: 1000 px / 1e6 = 0.001 m, which is 1 mm.
    QTest::addRow("lengthInMm") << 0 << 1000.0 << 1e6 << 3 << int(LB_LENGTH) << " L = 1.00 mm ";
    QTest::addRow("lengthInUm") << 0 << 1000.0 << 1e6 << 2 << int(LB_LENGTH)
                                << QString::fromUtf8(" L = 1000.00 µm ");
    // Areas take the length factor squared: 1000 x 1000 px is 1e6 square pixels, times 0.001 x
    // 0.001 gives 1.
    QTest::addRow("areaInMm") << 1 << 1000.0 << 1e6 << 3 << int(LB_AREA)
                              << QString::fromUtf8(" A = 1.00 mm² ");
    // Four sides of 10 px make 40 px; at 1e6 pixels per metre that is 40 µm, or 40000 nm.
    QTest::addRow("perimeterInNm")
        << 1 << 10.0 << 1e6 << 1 << int(LB_PERIMETER) << " P = 40000.00 nm ";
    // 254 px / 10000 = 0.0254 m, exactly one inch.
    QTest::addRow("widthInInch") << 1 << 254.0 << 10000.0 << 6 << int(LB_WIDTH)
                                 << " W = 1.00 inch ";
    QTest::addRow("positionHasNoName")
        << 2 << 10.0 << 0.0 << 0 << int(LB_POSITION) << " (10.00,20.00) px ";
    // A line has no diameter. The marker -1 for a missing quantity is printed like a number rather
    // than hidden.
    QTest::addRow("missingQuantity")
        << 0 << 10.0 << 0.0 << 0 << int(LB_DIAMETER) << " d = -1.00 px ";
}

void TstGkShape::labelTexts()
{
    QFETCH(int, kind);
    QFETCH(double, size);
    QFETCH(double, resolution);
    QFETCH(int, unit);
    QFETCH(int, label);
    QFETCH(QString, text);
    // Resolution and unit come from the environment, so both are in place before getLabelText()
    // formats the quantity.
    m_env->resolution = resolution;
    m_env->unit = unit;
    QScopedPointer<GkShape> s;
    if (kind == 0) {
        s.reset(line(QPointF(0, 0), QPointF(size, 0)));
    } else if (kind == 1) {
        s.reset(rect(QPointF(0, 0), QPointF(size, size)));
    } else {
        auto *p = new GkPoint;
        p->setPt(0, QPointF(10, 20));
        s.reset(p);
    }
    QCOMPARE(s->getLabelText(static_cast<eLabel>(label), 0), text);
}

void TstGkShape::labelRectanglesAndGrab()
{
    QScopedPointer<GkArbLine> l(line(QPointF(100, 200), QPointF(300, 200)));
    const QString text = l->getLabelText(LB_LENGTH, 0);
    const QRectF r0 = l->getLabelRect(text, 0);
    const QRectF r1 = l->getLabelRect(text, 1);
    // Centred over the root (the middle of the line), line 1 directly above line 0.
    QVERIFY(std::fabs(r0.center().x() - 200) < 1e-9);
    QCOMPARE(r0.bottom(), 200.0);
    QCOMPARE(r1.bottom(), r0.top());
    // A label line is 1.2 font heights tall, so the expected size follows whatever font the
    // machine supplies instead of a fixed number.
    QCOMPARE(r0.height(), 1.2 * QFontMetricsF(l->m_font).height());
    // The label offset moves the block.
    l->m_labelDiff = QPointF(5, -7);
    QCOMPARE(l->getLabelRect(text, 0), r0.translated(5, -7));
    l->m_labelDiff = QPointF();
    const QRect frame = l->getLabelUpdateRect();
    QCOMPARE(frame, r0.toAlignedRect());
    // On the frame's edges the label is not grabbed; one pixel inside it is.
    QVERIFY(!l->isLabelMoved(QPointF(frame.left(), frame.center().y())));
    // QRect::right() is x + width - 1, one pixel short of the geometric edge, so the edge is
    // written out as x + width here.
    QVERIFY(!l->isLabelMoved(QPointF(frame.x() + frame.width(), frame.center().y())));
    QVERIFY(!l->isLabelMoved(QPointF(frame.center().x(), frame.top())));
    QVERIFY(l->isLabelMoved(QPointF(frame.left() + 1, frame.center().y())));
    QVERIFY(l->isLabelMoved(QPointF(frame.center().x(), frame.top() + 1)));
    // A label pushed past the picture's edge is shifted back inside.
    GkShape::m_fW = 250;
    // The label would be centred at 200 + 400 = 600 in a picture 250 wide. The offset is written
    // directly, so adjustLabel() has to be called to bring it back.
    l->m_labelDiff = QPointF(400, 0);
    l->adjustLabel();
    QVERIFY(l->getLabelUpdateRect().right() < 250);
    // Together with the line above this pins the last pixel column to 248 or 249: the label is
    // shifted just far enough to touch the edge, not thrown back to its starting place.
    QVERIFY(l->getLabelUpdateRect().right() >= 248);
}

void TstGkShape::segmentBands_data()
{
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<bool>("inside");

    // Horizontal from (10,10) to (20,10), pad 5: the pixels from (5,5) to (24,14).
    QTest::addRow("horizontalCornerIn")
        << QPointF(10, 10) << QPointF(20, 10) << QPoint(5, 5) << true;
    QTest::addRow("horizontalFarCornerIn")
        << QPointF(10, 10) << QPointF(20, 10) << QPoint(24, 14) << true;
    QTest::addRow("horizontalLeftOut")
        << QPointF(10, 10) << QPointF(20, 10) << QPoint(4, 10) << false;
    QTest::addRow("horizontalRightOut")
        << QPointF(10, 10) << QPointF(20, 10) << QPoint(25, 10) << false;
    QTest::addRow("horizontalBelowOut")
        << QPointF(10, 10) << QPointF(20, 10) << QPoint(15, 15) << false;
    // Diagonal from (0,0) to (100,100): 5 pixels to each side and beyond each end.
    QTest::addRow("diagonalOnLine") << QPointF(0, 0) << QPointF(100, 100) << QPoint(50, 50) << true;
    // The distance from the line x = y is |53 - 47| / 1.414 = 4.24, within the pad of 5. For
    // (55,45) it is 10 / 1.414 = 7.07, so that pixel is out.
    QTest::addRow("diagonalAcrossIn")
        << QPointF(0, 0) << QPointF(100, 100) << QPoint(53, 47) << true;
    QTest::addRow("diagonalAcrossOut")
        << QPointF(0, 0) << QPointF(100, 100) << QPoint(55, 45) << false;
    // Past the end, (102,102) is 2 x 1.414 = 2.83 away and still inside, while (105,105) is 7.07
    // away.
    QTest::addRow("diagonalBeyondEndIn")
        << QPointF(0, 0) << QPointF(100, 100) << QPoint(102, 102) << true;
    QTest::addRow("diagonalBeyondEndOut")
        << QPointF(0, 0) << QPointF(100, 100) << QPoint(105, 105) << false;
    // Coinciding ends: a square around the point.
    QTest::addRow("pointIn") << QPointF(40, 40) << QPointF(40, 40) << QPoint(44, 36) << true;
    QTest::addRow("pointOut") << QPointF(40, 40) << QPointF(40, 40) << QPoint(46, 40) << false;
    // Far outside the picture, only what lies near it counts.
    QTest::addRow("hugeDiagonalCrossing")
        << QPointF(-1e12, -1e12) << QPointF(1e12, 1e12) << QPoint(500, 500) << true;
}

void TstGkShape::segmentBands()
{
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(QPoint, pixel);
    QFETCH(bool, inside);
    GkPoint anyShape;
    const QRegion band = anyShape.lineRegion(a, b, 5);
    QCOMPARE(band.contains(pixel), inside);
    if (QTest::currentDataTag() == QLatin1String("horizontalCornerIn")) {
        // Width 10 + 2 x 5 = 20 and height 2 x 5 = 10. Since a QRect starting at 5 with width 20
        // ends at column 24, column 25 is already outside.
        QCOMPARE(band.boundingRect(), QRect(5, 5, 20, 10));
    }
    // Never beyond the picture and its margin.
    QVERIFY(band.boundingRect().width() < 2000);
}

void TstGkShape::hiddenOrLockedIsNeverHit()
{
    QScopedPointer<GkArbLine> l(line(QPointF(0, 0), QPointF(100, 0)));
    QVERIFY(l->isMoved(QPointF(50, 0)));
    l->m_bVisible = false;
    QVERIFY(!l->isMoved(QPointF(50, 0)));
    QVERIFY(!l->isLabelMoved(QPointF(50, -10)));
    l->m_bVisible = true;
    l->m_bLock = true;
    QVERIFY(!l->isMoved(QPointF(50, 0)));
    // The handles are computed while the line is locked, so the refusal below comes from the lock
    // and not from missing handles. The same handles then serve the check after unlocking.
    l->getResizeRects();
    QVERIFY(!l->isResized(QPointF(0, 0)));
    l->m_bLock = false;
    QVERIFY(l->isResized(QPointF(0, 0)));
    // The region is cached until a refresh marks it stale.
    l->m_pts[1] = QPointF(100, 50);
    QVERIFY(l->isMoved(QPointF(80, 0)));
    l->refreshRegion();
    QVERIFY(!l->isMoved(QPointF(80, 0)));
    QVERIFY(l->isMoved(QPointF(80, 40)));
}

void TstGkShape::quantitiesInUnits_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("ratio");
    QTest::addRow("pixels") << 0 << 1.0;
    // At 1e6 pixels per metre one pixel is 1 µm, so each ratio is simply one micrometre expressed
    // in the row's unit.
    QTest::addRow("nm") << 1 << 1000.0;
    QTest::addRow("um") << 2 << 1.0;
    QTest::addRow("mm") << 3 << 1e-3;
    QTest::addRow("cm") << 4 << 1e-4;
    QTest::addRow("m") << 5 << 1e-6;
    QTest::addRow("inch") << 6 << 1.0 / (1e6 * 0.0254); // 3.937007874e-05
}

void TstGkShape::quantitiesInUnits()
{
    QFETCH(int, unit);
    QFETCH(double, ratio);
    m_env->resolution = 1e6;
    m_env->unit = unit;
    QScopedPointer<GkRect> r(rect(QPointF(0, 0), QPointF(1000, 1000)));
    tagShapeItem item;
    r->getInfo(7, &item);
    QCOMPARE(item.index, 7);
    QCOMPARE(item.type, int(ST_RECT));
    QVERIFY(qFuzzyCompare(item.length, 1000 * ratio));
    QVERIFY(qFuzzyCompare(item.width, 1000 * ratio));
    QVERIFY(qFuzzyCompare(item.area, 1e6 * ratio * ratio));
    QVERIFY(qFuzzyCompare(item.perimeter, 4000 * ratio));
    QVERIFY(qFuzzyCompare(item.diameter, -ratio)); // missing, scaled
    QCOMPARE(item.angle, -1.0); // never scaled
    // The origin is compared with QCOMPARE because qFuzzyCompare() is relative and is of no use
    // when a value is 0.
    QCOMPARE(item.startPt, QPointF(0, 0));
    QVERIFY(qFuzzyCompare(item.endPt.x(), 1000 * ratio));
    QVERIFY(qFuzzyCompare(item.centerPt.x(), 500 * ratio));
}

void TstGkShape::pens_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("qtStyle");
    QTest::addRow("solid") << 0 << int(Qt::SolidLine);
    QTest::addRow("dashed") << 1 << int(Qt::DashLine);
    QTest::addRow("dotted") << 2 << int(Qt::DotLine);
    QTest::addRow("dashDot") << 3 << int(Qt::DashDotLine);
    QTest::addRow("dashDotDot") << 4 << int(Qt::DashDotDotLine);
    // A style outside the table must draw as a solid line rather than index past it.
    QTest::addRow("outOfRange") << 7 << int(Qt::SolidLine);
}

void TstGkShape::pens()
{
    QFETCH(int, style);
    QFETCH(int, qtStyle);
    GkPoint p;
    p.m_eStyle = static_cast<ePenStyle>(style);
    QCOMPARE(int(p.getPen().style()), qtStyle);
    QCOMPARE(p.getPen().color(), QColor("green"));
    // Width 0 is one screen pixel at any zoom; without a view it stays cosmetic.
    QCOMPARE(p.getPen().widthF(), 0.0);
    m_env->scale = 2;
    // One screen pixel at scale 2 covers 1 / 2 = 0.5 picture pixels. A width above 0, as 3 below,
    // is in picture pixels and is not divided by the scale.
    QCOMPARE(p.getPen().widthF(), 0.5);
    p.m_iWidth = 3;
    QCOMPARE(p.getPen().widthF(), 3.0);
}

void TstGkShape::rowComparison_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("equal");
    QTest::addRow("identical") << "" << true;
    // The index is only the row's place in a list, so two records that differ in nothing else
    // count as equal.
    QTest::addRow("index") << "index" << true;
    // Points and quantities have separate tolerances: for points it lies between 1e-13 and 1e-11,
    // for lengths between 5e-7 and 2e-6.
    QTest::addRow("pointTiny") << "point1e-13" << true;
    QTest::addRow("pointSmall") << "point1e-11" << false;
    QTest::addRow("lengthTiny") << "length5e-7" << true;
    QTest::addRow("lengthSmall") << "length2e-6" << false;
    // A difference with NaN is NaN and every ordered comparison with it is false, so a test
    // written as "difference too large" would wrongly report equality.
    QTest::addRow("notANumber") << "nan" << false;
    QTest::addRow("colour") << "colour" << false;
    QTest::addRow("shownLabels") << "labels" << false;
    QTest::addRow("name") << "name" << false;
}

void TstGkShape::rowComparison()
{
    QFETCH(QString, change);
    QFETCH(bool, equal);
    QScopedPointer<GkRect> r(rect(QPointF(10, 10), QPointF(110, 60)));
    tagShapeItem a, b;
    // Both records come from the same unchanged shape, so the single edit below is their only
    // difference; the "identical" row matches no branch and leaves them alike.
    r->getInfo(0, &a);
    r->getInfo(0, &b);
    if (change == "index") {
        b.index = 5;
    } else if (change == "point1e-13") {
        b.startPt += QPointF(1e-13, 0);
    } else if (change == "point1e-11") {
        b.startPt += QPointF(1e-11, 0);
    } else if (change == "length5e-7") {
        b.length += 5e-7;
    } else if (change == "length2e-6") {
        b.length += 2e-6;
    } else if (change == "nan") {
        b.area = qQNaN();
    } else if (change == "colour") {
        b.penColor = Qt::yellow;
    } else if (change == "labels") {
        b.showLabel.flags = 0;
    } else if (change == "name") {
        b.name = "R2";
    }
    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
}

void TstGkShape::defaultPens_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("style");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("expectedWidth");
    QTest::addColumn<int>("expectedStyle");
    QTest::addColumn<QColor>("expectedColour");
    QTest::addRow("valid") << 3 << 2 << QColor(Qt::cyan) << 3 << 2 << QColor(Qt::cyan);
    // Each bad field is replaced on its own, a width by 0, a style by 0 and a colour by blue,
    // while the valid fields of the same pen are kept.
    QTest::addRow("widthTooLarge") << 99 << 1 << QColor(Qt::cyan) << 0 << 1 << QColor(Qt::cyan);
    QTest::addRow("widthNegative") << -4 << 1 << QColor(Qt::cyan) << 0 << 1 << QColor(Qt::cyan);
    QTest::addRow("styleOutOfRange") << 2 << 9 << QColor(Qt::cyan) << 2 << 0 << QColor(Qt::cyan);
    QTest::addRow("colourInvalid") << 2 << 1 << QColor() << 2 << 1 << QColor("blue");
}

void TstGkShape::defaultPens()
{
    QFETCH(int, width);
    QFETCH(int, style);
    QFETCH(QColor, colour);
    QFETCH(int, expectedWidth);
    QFETCH(int, expectedStyle);
    QFETCH(QColor, expectedColour);
    tagShapeProperty pen;
    pen.type = ST_RECT;
    pen.width = width;
    pen.style = static_cast<ePenStyle>(style);
    pen.color = colour;
    // The pen must be in the environment before the rectangle is constructed, since the
    // constructor is what picks it up.
    m_env->pens.insert(ST_RECT, pen);
    GkRect r;
    QCOMPARE(r.m_iWidth, expectedWidth);
    QCOMPARE(int(r.m_eStyle), expectedStyle);
    QCOMPARE(r.m_color, expectedColour);
}

void TstGkShape::copyConstructor()
{
    QScopedPointer<GkRect> r(rect(QPointF(10, 10), QPointF(110, 60)));
    r->m_name = "R7";
    r->m_bLock = true;
    r->m_labelDiff = QPointF(3, 4);
    r->m_showLabel.flags = LBB_AREA;
    // Fills the source's backup so that the empty backup of the copy proves it was left out, not
    // merely empty in both.
    r->backupPts();
    // The constructor takes a pointer to the source shape. The copy's area, 100 x 50 = 5000, is
    // computed from its own points.
    GkRect copy(r.data());
    QCOMPARE(copy.m_name, QString("R7"));
    QCOMPARE(copy.m_pts, r->m_pts);
    QVERIFY(copy.m_bLock);
    QCOMPARE(copy.m_labelDiff, QPointF(3, 4));
    QCOMPARE(copy.m_showLabel.flags, int32_t(LBB_AREA));
    QVERIFY(copy.m_backupPts.isEmpty());
    QCOMPARE(copy.getArea(), 5000.0);
}

QTEST_MAIN(TstGkShape)
#include "tst_gkshape.moc"
