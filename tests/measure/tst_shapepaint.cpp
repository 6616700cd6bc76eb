// What painting the shapes puts on the picture: every kind, focused and not, in several pens, with
// their labels, at three zooms and panned, pixel for pixel as the kept pictures under tests/data
// show it; and the bounds a paint or a hit test relies on hold all a shape paints or is hit by.
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "gkscalebar.h"
#include "gkshape.h"
#include "gkshapefactory.h"
#include "maploader.h"
#include "testenv.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The kinds a tool draws with the points its tool places.
struct Kind
{
    eShapeType type;
    int clicks;
};
const Kind kKinds[] = {
    { ST_RECT, 2 },          { ST_ELLIPSE, 2 },     { ST_POLYGON, 6 },  { ST_HLINE, 2 },
    { ST_VLINE, 2 },         { ST_ARBLINE, 2 },     { ST_ARROW, 2 },    { ST_POINT, 1 },
    { ST_ANGLE, 3 },         { ST_4PTANGLE, 4 },    { ST_PARALLEL, 4 }, { ST_TWOPARALLELS, 8 },
    { ST_VERTICAL, 3 },      { ST_4PTVERTICAL, 4 }, { ST_CIRCLE, 2 },   { ST_2PTCIRCLE, 2 },
    { ST_3PTCIRCLE, 3 },     { ST_CURVE, 12 },      { ST_ANNULUS, 3 },  { ST_TWOCIRCLES, 4 },
    { ST_3PTTWOCIRCLES, 6 }, { ST_ARC, 3 },         { ST_TEXT, 2 },     { ST_SCALEBAR, 1 },
    { ST_CROSSHLINE, 2 },    { ST_CROSSVLINE, 2 },
};
constexpr int kKindCount = int(sizeof(kKinds) / sizeof(kKinds[0]));

// One shape of a kind through the given points, labelled.
std::unique_ptr<GkShape> makeShape(eShapeType type, QList<QPointF> const &points, double size)
{
    std::unique_ptr<GkShape> s(GkShapeFactory::createShape(type));
    if (auto *bar = dynamic_cast<GkScaleBar *>(s.get())) {
        bar->m_length = size;
    }
    s->setText(QStringLiteral("note"));
    for (int k = 0; k < points.size(); ++k) {
        s->setPt(k, points[k]);
    }
    s->updateExternShape();
    s->updateDistPts();
    return s;
}

// One shape of a kind with its points spread around `centre` by up to `spread` pixels.
std::unique_ptr<GkShape>
makeShape(Kind const &kind, QPointF const &centre, double spread, QRandomGenerator &random)
{
    QList<QPointF> points;
    for (int k = 0; k < kind.clicks; ++k) {
        // One draw at a time: compilers work out a call's arguments in different orders, and the
        // kept pictures hold the shapes drawn with the second coordinate first.
        const double dy = random.bounded(2 * spread) - spread;
        const double dx = random.bounded(2 * spread) - spread;
        points.append(centre + QPointF(dx, dy));
    }
    return makeShape(kind.type, points, spread);
}

// The point at `degrees` counter-clockwise on screen on the circle around c.
QPointF onCircle(QPointF const &c, double radius, double degrees)
{
    const double a = qDegreesToRadians(degrees);
    return c + QPointF(radius * std::cos(a), -radius * std::sin(a));
}

// Whether `inner` lies within `outer`, edges included; unlike QRectF::contains this holds for a
// rectangle of no width or height, such as the pixel centres of a region one pixel wide.
bool holds(QRectF const &outer, QRectF const &inner)
{
    return outer.left() <= inner.left() && inner.right() <= outer.right()
        && outer.top() <= inner.top() && inner.bottom() <= outer.bottom();
}

// Two of every kind over the picture, the second focused; pens of width 0, 1 and 3 in turn, and
// every second shape dashed.
std::vector<std::unique_ptr<GkShape>> everyKind()
{
    QRandomGenerator random(19);
    std::vector<std::unique_ptr<GkShape>> shapes;
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = 0; i < kKindCount; ++i) {
            const int slot = copy * kKindCount + i;
            const QPointF centre(60 + (slot % 9) * 65, 50 + (slot / 9) * 70);
            auto s = makeShape(kKinds[i], centre, 28, random);
            s->m_bFocus = copy == 1;
            s->m_iWidth = slot % 3 == 2 ? 3 : slot % 3;
            s->m_eStyle = slot % 2 ? PS_DASH : PS_SOLID;
            shapes.push_back(std::move(s));
        }
    }
    return shapes;
}

// The picture of the shapes as the canvas paints them: zoomed by `scale` about the picture's
// centre (the shapes' offset), with the picture's grey below.
QImage paintAll(std::vector<std::unique_ptr<GkShape>> const &shapes, double scale)
{
    QImage image(
        qRound(kWidth * scale), qRound(kHeight * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(90, 90, 90));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(image.width() / 2.0, image.height() / 2.0);
    painter.scale(scale, scale);
    GkShape::m_offset = QPointF(-kWidth / 2, -kHeight / 2);
    for (auto const &s : shapes) {
        s->paintShape(painter);
    }
    painter.end();
    GkShape::m_offset = QPointF();
    return image;
}

QString fixturePath(QString const &name)
{
    return QStringLiteral(GK_SOURCE_DIR "/tests/data/") + name;
}

// The bounds of the pixels that differ from the background.
QRect paintedPixels(QImage const &image, QRgb background)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

class TstShapePaint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void paintsAsKept_data();
    void paintsAsKept();
    void boundsHoldWhatIsPaintedAndHit_data();
    void boundsHoldWhatIsPaintedAndHit();
    void labelsFollowTheirText();

private:
    MapLoader m_table;
    std::unique_ptr<TestEnv> m_env;
};

void TstShapePaint::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstShapePaint::init()
{
    m_env.reset(new TestEnv);
    m_env->resolution = 2.5;
    m_env->unit = 1;
    GkShape::m_fW = kWidth;
    GkShape::m_fH = kHeight;
    GkShape::m_offset = QPointF();
}

void TstShapePaint::paintsAsKept_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("fixture");
    QTest::addRow("fit") << 1.0 << "shapes_every_kind_x1.png";
    QTest::addRow("zoomedOut") << 0.5 << "shapes_every_kind_x0.5.png";
    QTest::addRow("zoomedIn") << 2.0 << "shapes_every_kind_x2.png";
}

void TstShapePaint::paintsAsKept()
{
    QFETCH(double, scale);
    QFETCH(QString, fixture);
    m_env->scale = scale;
    const auto shapes = everyKind();
    const QImage painted = paintAll(shapes, scale);
    // Painted twice: what a paint keeps for the next must not change the next one's pixels.
    const QImage again = paintAll(shapes, scale);
    if (qEnvironmentVariableIsSet("GK_WRITE_FIXTURES")) {
        QVERIFY(painted.save(fixturePath(fixture)));
        QSKIP("fixture written");
    }
    const QImage kept = QImage(fixturePath(fixture)).convertToFormat(painted.format());
    QVERIFY2(!kept.isNull(), qPrintable(fixture));
    QCOMPARE(kept.size(), painted.size());
    const auto differing = [&](QImage const &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += image.pixel(x, y) != kept.pixel(x, y) ? 1 : 0;
            }
        }
        return count;
    };
    QCOMPARE(differing(painted), 0);
    QCOMPARE(differing(again), 0);
}

void TstShapePaint::boundsHoldWhatIsPaintedAndHit_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("scale");
    // Points of the shape; none: shapes of the kind in many places and sizes.
    QTest::addColumn<QList<QPointF>>("points");
    const double scales[] = { 0.5, 1.0, 3.0 };
    for (int i = 0; i < kKindCount; ++i) {
        for (double scale : scales) {
            QTest::addRow("kind%d_x%g", int(kKinds[i].type), scale)
                << int(kKinds[i].type) << scale << QList<QPointF>();
        }
    }
    // Arcs whose painted part is not what their points span: on a circle of 100,000 pixels the
    // angles drawArc takes in sixteenths of a degree move the ends by up to a hundred pixels; a
    // middle point outside the other two sweeps nearly all of such a circle; a nearly full arc
    // of a small circle passes every extreme point; the arcs of angles reach past their arms.
    // And a line whose hit region, cut at the picture's margin, is a single pixel wide.
    const QPointF centre(320, 240);
    const struct
    {
        const char *name;
        eShapeType type;
        QList<QPointF> points;
    } fixed[] = {
        { "arcNearCollinear",
          ST_ARC,
          { QPointF(100, 100), QPointF(150, 150.035), QPointF(200, 200.0004) } },
        { "arcNearCollinearSteep",
          ST_ARC,
          { QPointF(300, 40), QPointF(310, 240.02), QPointF(320, 440) } },
        { "arcNearlyFullHugeCircle",
          ST_ARC,
          { QPointF(150, 150.035), QPointF(100, 100), QPointF(200, 200) } },
        { "arcNearlyFull",
          ST_ARC,
          { onCircle(centre, 150, 100), onCircle(centre, 150, 280), onCircle(centre, 150, 95) } },
        { "angleNearlyStraight",
          ST_ANGLE,
          { QPointF(100, 240), QPointF(320, 240), QPointF(540, 239) } },
        { "angleAcuteBelow",
          ST_ANGLE,
          { QPointF(420, 300), QPointF(320, 240), QPointF(430, 290) } },
        { "fourPointAngleNearlyStraight",
          ST_4PTANGLE,
          { QPointF(100, 240), QPointF(200, 240), QPointF(540, 239), QPointF(440, 239.5) } },
        { "vlineRegionOnePixelWide", ST_VLINE, { QPointF(656.5, 300), QPointF(656.5, 360) } },
    };
    for (auto const &f : fixed) {
        for (double scale : scales) {
            QTest::addRow("%s_x%g", f.name, scale) << int(f.type) << scale << f.points;
        }
    }
}

// Each shape alone on an empty picture, focused and thick: no pixel it paints lies outside its
// paint bounds, and no pixel of its hit region outside its hit bounds.
void TstShapePaint::boundsHoldWhatIsPaintedAndHit()
{
    QFETCH(int, type);
    QFETCH(double, scale);
    QFETCH(QList<QPointF>, points);
    m_env->scale = scale;
    const Kind *kind = std::find_if(
        std::begin(kKinds), std::end(kKinds), [&](Kind const &k) { return int(k.type) == type; });
    QVERIFY(kind != std::end(kKinds));
    QRandomGenerator random(7 + int(kind - kKinds));
    const QRgb background = qRgba(0, 0, 0, 0);
    for (int n = 0; n < (points.isEmpty() ? 25 : 4); ++n) {
        std::unique_ptr<GkShape> s;
        if (points.isEmpty()) {
            const double spread = 3 + random.bounded(120.0);
            const double y = random.bounded(double(kHeight));
            const QPointF centre(random.bounded(double(kWidth)), y);
            s = makeShape(*kind, centre, spread, random);
        } else {
            s = makeShape(kind->type, points, 40);
        }
        s->m_iWidth = n % 4 == 3 ? 6 : n % 2;
        s->m_bFocus = n % 2 == 0;
        // A picture with room around the bounds, so that a pixel beyond them shows. Bounds that
        // a picture cannot hold (the circle of nearly straight points) are looked at around the
        // shape's points only.
        const QRectF bounds = s->paintBounds();
        const QRectF device(bounds.topLeft() * scale, bounds.bottomRight() * scale);
        QRect room = device.toAlignedRect().adjusted(-40, -40, 40, 40);
        if (room.width() > 4000 || room.height() > 4000) {
            QPolygonF where;
            for (QPointF const &p : s->m_pts) {
                where << p * scale;
            }
            room &= where.boundingRect().toAlignedRect().adjusted(-1000, -1000, 1000, 1000);
        }
        QImage image(room.size(), QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!image.isNull());
        image.fill(background);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(-room.topLeft());
            painter.scale(scale, scale);
            s->paintShape(painter);
        }
        const QRect painted = paintedPixels(image, background).translated(room.topLeft());
        if (!painted.isNull()) {
            const QRectF inPixels = device;
            QVERIFY2(inPixels.contains(QRectF(painted)),
                     qPrintable(QStringLiteral("shape %1: painted %2,%3 %4x%5 outside %6,%7 %8x%9")
                                    .arg(n)
                                    .arg(painted.x())
                                    .arg(painted.y())
                                    .arg(painted.width())
                                    .arg(painted.height())
                                    .arg(inPixels.x())
                                    .arg(inPixels.y())
                                    .arg(inPixels.width())
                                    .arg(inPixels.height())));
        }
        const QRect region = s->getUpdateRegion(5).boundingRect();
        if (!region.isEmpty()) {
            // The region's pixels, by their centres.
            QVERIFY2(holds(s->hitBounds(5), QRectF(region).adjusted(0.5, 0.5, -0.5, -0.5)),
                     qPrintable(QStringLiteral("shape %1: region %2,%3 %4x%5 bounds %6,%7 %8x%9")
                                    .arg(n)
                                    .arg(region.x())
                                    .arg(region.y())
                                    .arg(region.width())
                                    .arg(region.height())
                                    .arg(s->hitBounds(5).x())
                                    .arg(s->hitBounds(5).y())
                                    .arg(s->hitBounds(5).width())
                                    .arg(s->hitBounds(5).height())));
        }
    }
}

// A label measured and laid out once follows its shape, its unit and its zoom: the picture of
// changed shapes is that of new shapes made in their final state and painted once.
void TstShapePaint::labelsFollowTheirText()
{
    const auto moved = [](std::vector<std::unique_ptr<GkShape>> &shapes) {
        for (auto &s : shapes) {
            for (int i = 0; i < s->m_pts.size(); ++i) {
                s->setPt(i, s->m_pts[i] + QPointF(3.5 + i, -2.25));
            }
            s->updateExternShape();
            s->updateDistPts();
        }
    };
    m_env->scale = 1.0;
    auto shapes = everyKind();
    paintAll(shapes, 1.0);
    m_env->scale = 2.0;
    paintAll(shapes, 2.0);
    m_env->unit = 2;
    m_env->resolution = 7.0;
    moved(shapes);
    m_env->scale = 0.5;
    const QImage changed = paintAll(shapes, 0.5);

    auto fresh = everyKind();
    moved(fresh);
    QCOMPARE(changed, paintAll(fresh, 0.5));
}

QTEST_MAIN(TstShapePaint)
#include "tst_shapepaint.moc"
