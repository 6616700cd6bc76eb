// The region rectangles: the grip under a point, what is drawn (outline, title and the eight
// grips with their scale-dependent sizes and contrasting greys) and the limits of moving and
// resizing.
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "gkauxrect.h"
#include "gkpresentwidget.h"
#include "paintrecorder.h"

namespace {

// QRect counts both corners in, so this is 100 wide and 50 high; the half sizes 50 and 25 place
// the edge grips.
const QRect kRect(QPoint(100, 100), QPoint(199, 149));

} // namespace

// Qt Test runs each slot once per row of the _data slot of the same name; hiddenRectangle has no
// table and runs once. Outside painting, the rectangles have no canvas at all.
class TstGkAuxRect : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void gripUnderPoint_data();
    void gripUnderPoint();
    void hiddenRectangle();
    void painting_data();
    void painting();
    void notPainted_data();
    void notPainted();
    void dragging_data();
    void dragging();
};

// Runs before every test and every data row. The scale and limits are static, shared by all
// rectangles, so one row's values would otherwise reach the next.
void TstGkAuxRect::init()
{
    GkAuxRect::m_fScale = 1.0;
    GkAuxRect::m_iMaxW = 0;
    GkAuxRect::m_iMaxH = 0;
}

void TstGkAuxRect::gripUnderPoint_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("grip");
    QTest::addRow("inside") << kRect << QPointF(150, 130) << int(POS_INSIDE);
    QTest::addRow("outside") << kRect << QPointF(250, 130) << int(POS_NONE);
    QTest::addRow("topLeft") << kRect << QPointF(100, 100) << int(POS_TOPLEFT);
    // 104.9 is cut to 104 and 96.5 to 96, both 4 pixels from the corner and still a hit;
    // fiveFromCorner shows that 5 pixels miss.
    QTest::addRow("nearTopLeft") << kRect << QPointF(104.9, 96.5) << int(POS_TOPLEFT);
    QTest::addRow("topRight") << kRect << QPointF(199, 100) << int(POS_TOPRIGHT);
    QTest::addRow("bottomLeft") << kRect << QPointF(100, 149) << int(POS_BOTTOMLEFT);
    QTest::addRow("bottomRight") << kRect << QPointF(203, 153) << int(POS_BOTTOMRIGHT);
    // The edge grips are hit around y1 + h / 2 and x1 + w / 2.
    QTest::addRow("left") << kRect << QPointF(100, 125) << int(POS_LEFT);
    QTest::addRow("right") << kRect << QPointF(199, 129) << int(POS_RIGHT);
    QTest::addRow("top") << kRect << QPointF(150, 100) << int(POS_TOP);
    QTest::addRow("bottom") << kRect << QPointF(146, 149) << int(POS_BOTTOM);
    QTest::addRow("fiveFromCorner") << kRect << QPointF(105, 100) << int(POS_NONE);
    QTest::addRow("edgeBetweenGrips") << kRect << QPointF(130, 100) << int(POS_NONE);
    // Coordinates are truncated, not rounded: 95.9 is 5 pixels from x1.
    QTest::addRow("truncated") << kRect << QPointF(95.9, 125) << int(POS_NONE);
    // Where zones overlap, the last rule wins: the top grip over the top-right corner.
    QTest::addRow("smallRectTopWins")
        << QRect(QPoint(100, 100), QPoint(109, 109)) << QPointF(105, 100) << int(POS_TOP);
}

// getPosType works on the rectangle passed in, mouseHover and hasFocus on the object's own, so all
// get the same one and must agree. hasFocus reduces the grip to yes or no.
void TstGkAuxRect::gripUnderPoint()
{
    QFETCH(QRect, rect);
    QFETCH(QPointF, point);
    QFETCH(int, grip);
    GkAuxRect r("WB", Qt::red, ART_WHITEBALANCE, nullptr);
    r.m_rect = rect;
    r.m_bHidden = false;
    QCOMPARE(r.getPosType(point, rect), grip);
    QCOMPARE(r.mouseHover(point), grip);
    QCOMPARE(r.hasFocus(point), grip != POS_NONE);
    QCOMPARE(r.m_ePos, grip);
}

void TstGkAuxRect::hiddenRectangle()
{
    // A hidden rectangle is never hit, but the grip found is still kept.
    GkAuxRect r("AE", Qt::green, ART_AUTOEXPOSURE, nullptr);
    QVERIFY(r.m_bHidden);
    QVERIFY(r.m_rect.isNull());
    r.m_rect = kRect;
    QVERIFY(!r.hasFocus(QPointF(100, 100)));
    // So m_ePos alone does not tell that a rectangle was hit: here it names a grip although
    // hasFocus said no.
    QCOMPARE(r.m_ePos, int(POS_TOPLEFT));
    QCOMPARE(r.mouseHover(QPointF(150, 130)), int(POS_NONE));
}

// Sizes shrink as the scale grows. half follows 5 / scale cut to a whole number: 2.0 gives 2 from
// 2.5, and 6.0 gives 0 from 0.83. The title follows 15 / scale, so 4.0 gives 3.75 points.
void TstGkAuxRect::painting_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("half"); // half the side of a grip square
    QTest::addColumn<double>("titlePoints");
    QTest::addColumn<bool>("plainCanvas");
    QTest::addRow("halfScale") << 0.5 << 10 << 30.0 << false;
    QTest::addRow("fullScale") << 1.0 << 5 << 15.0 << false;
    QTest::addRow("doubleScale") << 2.0 << 2 << 7.5 << false;
    QTest::addRow("fourfoldScale") << 4.0 << 1 << 3.75 << false;
    QTest::addRow("gripsVanish") << 6.0 << 0 << 2.5 << false;
    QTest::addRow("plainCanvasBlackGrips") << 1.0 << 5 << 15.0 << true;
}

void TstGkAuxRect::painting()
{
    QFETCH(double, scale);
    QFETCH(int, half);
    QFETCH(double, titlePoints);
    QFETCH(bool, plainCanvas);
    // A white picture with one black pixel under the top-left corner: that grip is drawn white,
    // the others black.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixel(100, 100, qRgb(0, 0, 0));
    GkPresentWidget presentCanvas(false);
    presentCanvas.present(picture);
    QWidget otherCanvas;
    // A plain QWidget has no picture to read a colour from, so even the grip over the black pixel
    // is expected black.
    QWidget *canvas = plainCanvas ? &otherCanvas : &presentCanvas;

    GkAuxRect::m_fScale = scale;
    GkAuxRect r("WB", Qt::red, ART_WHITEBALANCE, canvas);
    r.m_rect = kRect;
    r.m_bHidden = false;
    PaintRecorder device;
    QPainter painter(&device);
    // paint subtracts this point from image coordinates: the outline's corner (100, 100) lands at
    // (50, 80), and the title, 10 right and 10 up, at (60, 70).
    const QPoint center(50, 20);
    r.paint(painter, center);
    painter.end();

    const QList<RecordedRect> rects = device.rects();
    QCOMPARE(rects.size(), half > 0 ? 9 : 1);
    const QRect outline = kRect.translated(-center);
    QCOMPARE(rects[0].rect, QRectF(outline));
    QCOMPARE(rects[0].color, QColor(Qt::red));
    QCOMPARE(device.texts().size(), 1);
    QCOMPARE(device.texts()[0].text, QString("WB"));
    QCOMPARE(device.texts()[0].baseline, QPointF(outline.left() + 10, outline.top() - 10));
    QCOMPARE(device.texts()[0].pointSize, titlePoints);
    QCOMPARE(device.texts()[0].color, QColor(Qt::red));
    if (half == 0) {
        return;
    }
    // In image pixels: the left grip is drawn around (100, 124), the top one around (149, 100).
    const QList<QPoint> grips = { { 100, 100 }, { 100, 149 }, { 199, 100 }, { 199, 149 },
                                  { 100, 124 }, { 149, 100 }, { 199, 124 }, { 149, 149 } };
    // The list follows the order in which paint draws: four corners, then left, top, right and
    // bottom. Record 0 is the outline, hence i + 1 below.
    for (int i = 0; i < grips.size(); ++i) {
        const QPoint g = grips[i] - center;
        // The far corner is one less because QRect counts it in: with half 5, the grip at (50, 80)
        // covers 45 to 54 by 75 to 84, ten pixels a side.
        const QRect square(QPoint(g.x() - half, g.y() - half),
                           QPoint(g.x() + half - 1, g.y() + half - 1));
        QCOMPARE(rects[i + 1].rect, QRectF(square));
        const bool white = i == 0 && !plainCanvas;
        QCOMPARE(rects[i + 1].color, white ? QColor(Qt::white) : QColor(Qt::black));
    }
}

void TstGkAuxRect::notPainted_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("hit"); // by a point 5 pixels right of x1, halfway down
    QTest::addRow("hidden") << kRect << true << false;
    QTest::addRow("invalid") << QRect() << false << false;
    // Ten pixels is too narrow to be painted, yet the point (105, 125) still hits: painting and
    // hit testing follow different rules.
    QTest::addRow("tenWideStillHit") << QRect(QPoint(100, 100), QPoint(109, 149)) << false << true;
}

void TstGkAuxRect::notPainted()
{
    QFETCH(QRect, rect);
    QFETCH(bool, hidden);
    QFETCH(bool, hit);
    GkAuxRect r("WB", Qt::red, ART_WHITEBALANCE, nullptr);
    r.m_rect = rect;
    r.m_bHidden = hidden;
    PaintRecorder device;
    QPainter painter(&device);
    r.paint(painter, QPoint(0, 0));
    painter.end();
    QVERIFY(device.rects().isEmpty());
    QVERIFY(device.texts().isEmpty());
    QCOMPARE(r.hasFocus(QPointF(105, 125)), hit);
}

// Each row gives the press point, the moves after it, the final rectangle and the number of moves
// accepted. A refused move changes nothing and sends no signal.
void TstGkAuxRect::dragging_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("limits");
    QTest::addColumn<QPointF>("grab");
    QTest::addColumn<QList<QPointF>>("moves");
    QTest::addColumn<QRect>("result");
    QTest::addColumn<int>("accepted");
    const QSize big(1000, 800);
    // The difference (10.5, 5.4) is rounded to (11, 5), whereas a dragged corner is truncated:
    // 170.7 becomes 170 in the next row.
    QTest::addRow("moveRoundsDifference")
        << 1.0 << big << QPointF(150, 120) << QList<QPointF> { { 160.5, 125.4 } }
        << kRect.translated(11, 5) << 1;
    // The first move leaves 30 by 30 pixels and is taken; the second would leave 25 by 26 and is
    // refused, as is the last.
    QTest::addRow("topLeftStopsAtMinimumSize")
        << 1.0 << big << QPointF(100, 100)
        << QList<QPointF> { { 170.7, 120 }, { 175, 124 }, { 190, 140 } }
        << QRect(QPoint(170, 120), QPoint(199, 149)) << 1;
    QTest::addRow("bottomRightNeverInsideOut")
        << 1.0 << big << QPointF(199, 149) << QList<QPointF> { { 60, 60 } } << kRect << 0;
    // A refused move still becomes the new reference point. 240 shifts the rectangle by 90; 250 is
    // refused, as the right edge would reach 299 of 300; 245 then counts from 250, so the shift
    // drops by 5 to 85 instead of growing to 95.
    QTest::addRow("insideAgainstRightLimitAndBack")
        << 1.0 << QSize(300, 800) << QPointF(150, 120)
        << QList<QPointF> { { 240, 120 }, { 250, 120 }, { 245, 120 } } << kRect.translated(85, 0)
        << 2;
    QTest::addRow("topLimitAtFullScale")
        << 1.0 << big << QPointF(150, 100) << QList<QPointF> { { 150, 14 }, { 150, 15 } }
        << QRect(QPoint(100, 15), QPoint(199, 149)) << 1;
    QTest::addRow("topLimitAtHalfScale")
        << 0.5 << big << QPointF(150, 100) << QList<QPointF> { { 150, 24 }, { 150, 25 } }
        << QRect(QPoint(100, 25), QPoint(199, 149)) << 1;
    // x 4 is refused and 5 taken; with a height of 200, a bottom of 196 is refused and 195 taken.
    // One side out of bounds drops the whole corner move, as (5, 196) shows.
    QTest::addRow("leftAndBottomLimits") << 1.0 << QSize(1000, 200) << QPointF(100, 149)
                                         << QList<QPointF> { { 4, 149 }, { 5, 196 }, { 5, 195 } }
                                         << QRect(QPoint(5, 100), QPoint(199, 195)) << 1;
    QTest::addRow("emptyPictureRefusesAll")
        << 1.0 << QSize(0, 0) << QPointF(150, 120) << QList<QPointF> { { 151, 121 } } << kRect << 0;
    QTest::addRow("noGripNoDrag") << 1.0 << big << QPointF(300, 300)
                                  << QList<QPointF> { { 310, 310 } } << kRect << 0;
}

void TstGkAuxRect::dragging()
{
    QFETCH(double, scale);
    QFETCH(QSize, limits);
    QFETCH(QPointF, grab);
    QFETCH(QList<QPointF>, moves);
    QFETCH(QRect, result);
    QFETCH(int, accepted);
    GkAuxRect::m_fScale = scale;
    GkAuxRect::m_iMaxW = limits.width();
    GkAuxRect::m_iMaxH = limits.height();
    GkAuxRect r("AE", Qt::green, ART_AUTOEXPOSURE, nullptr);
    r.m_rect = kRect;
    r.m_bHidden = false;
    QSignalSpy spy(&r, &GkAuxRect::sizeChanged);
    // Keeps the order of real use, hover and then press: hasFocus first stores the grip under the
    // point in m_ePos.
    r.hasFocus(grab);
    r.mousePress(grab);
    for (const QPointF &p : moves) {
        r.mouseMove(p);
    }
    QCOMPARE(r.m_rect, result);
    QCOMPARE(spy.count(), accepted);
    // With no signal recorded, spy.last() would read from an empty list, so the arguments are
    // checked just for rows that expect one.
    if (accepted > 0) {
        QCOMPARE(spy.last().at(0).toRect(), result);
        QCOMPARE(spy.last().at(1).value<eAuxRectType>(), ART_AUTOEXPOSURE);
    }
}

QTEST_MAIN(TstGkAuxRect)
#include "tst_gkauxrect.moc"
