// Every kind of shape fed coincident, collinear, single, huge and random points: no quantity is
// not-a-number or infinite, and their regions stay within the picture.
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

#include "gkmeasuremanager.h"
#include "gkscalebar.h"
#include "gkshapefactory.h"
#include "maploader.h"
#include "testenv.h"

namespace {

GkShape *create(int type)
{
    GkShape *s = GkShapeFactory::createShape(static_cast<eShapeType>(type));
    // A bar far longer than any picture, so that its region has to be limited too.
    if (auto *bar = dynamic_cast<GkScaleBar *>(s)) {
        bar->m_length = 1e12;
    }
    s->setText(QString(500, QLatin1Char('x')));
    return s;
}

bool finiteValue(double v)
{
    return std::isfinite(v);
}

bool finitePoint(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

using Points = QList<QPointF>;
Q_DECLARE_METATYPE(Points)

class TstDegenerateShapes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sweep_data();
    void sweep();

private:
    MapLoader m_table;
    TestEnv m_env;
    GkMeasureManager m_manager;
};

void TstDegenerateShapes::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
    m_env.resolution = 1e6;
    m_env.unit = UNIT_UM;
    m_env.scale = 1;
}

void TstDegenerateShapes::sweep_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Points>("points");

    QRandomGenerator random(0x5eed);
    QMap<QString, Points> sets;
    sets["single"] = { { 100, 100 } };
    sets["coincident"] = { { 50, 50 }, { 50, 50 }, { 50, 50 }, { 50, 50 } };
    sets["collinear"] = { { 0, 0 }, { 10, 10 }, { 20, 20 }, { 30, 30 } };
    sets["nearlyCollinear"] = { { 0, 0 }, { 1000, 1e-9 }, { 2000, 0 }, { 3000, 1e-9 } };
    sets["huge"] = { { -1e9, -1e9 }, { 1e9, 1e9 }, { 1e9, -1e9 }, { -1e9, 1e9 } };
    sets["veryHuge"] = { { 1e15, 3 }, { -1e15, 7 }, { 5, 1e15 }, { 2, -1e15 } };
    sets["hugeAndSmall"] = { { 1e-300, 1e-300 }, { 1e300, 1e300 }, { 0, 0 }, { 1, 1 } };
    // Where whole pixels end: a rectangle from here would overflow an int.
    sets["atTheIntLimit"] = { { 2147483600, 2147483600 },
                              { 2147483647, 100 },
                              { 100, 2147483647 },
                              { -2147483648.0, -2147483648.0 } };
    // Rim points nearly in a line: circles and arcs of a radius near 1e9.
    sets["nearlyStraightRim"] = { { 0, 500 },        { 960, 500.001 }, { 1920, 500 }, { 0, 700 },
                                  { 960, 700.0001 }, { 1920, 700 },    { 10, 800 },   { 20, 800 } };
    Points randomPoints;
    for (int i = 0; i < 12; ++i) {
        randomPoints << QPointF(random.bounded(12000.0) - 5000.0, random.bounded(12000.0) - 5000.0);
    }
    sets["random"] = randomPoints;
    for (int type = 0; type < 27; ++type) {
        for (auto it = sets.begin(); it != sets.end(); ++it) {
            QTest::addRow("type%d_%s", type, qPrintable(it.key())) << type << it.value();
        }
    }
}

void TstDegenerateShapes::sweep()
{
    QFETCH(int, type);
    QFETCH(Points, points);
    QScopedPointer<GkShape> s(create(type));
    QVERIFY(s);
    for (int i = 0; i < points.size(); ++i) {
        s->setPt(i, points[i]);
        // Every stage of drawing, not only the complete shape.
        tagShapeItem item;
        s->getInfo(0, &item);
        for (double v : { item.length,
                          item.angle,
                          item.diameter,
                          item.perimeter,
                          item.area,
                          item.distance,
                          item.width }) {
            QVERIFY2(finiteValue(v), qPrintable(QString("after %1 points").arg(i + 1)));
        }
        for (const QPointF &p : { item.centerPt, item.startPt, item.endPt }) {
            QVERIFY(finitePoint(p));
        }
        for (const QPointF &p : s->m_externPts) {
            QVERIFY(finitePoint(p));
        }
        // The region never reaches far beyond the picture, however far the points are.
        const QRegion region = s->getUpdateRegion(5);
        const QRect bounds = region.boundingRect();
        QVERIFY2(region.isEmpty()
                     || (bounds.left() >= -30 && bounds.top() >= -30 && bounds.right() <= 1950
                         && bounds.bottom() <= 1110),
                 qPrintable(QString("%1,%2 %3x%4")
                                .arg(bounds.x())
                                .arg(bounds.y())
                                .arg(bounds.width())
                                .arg(bounds.height())));
        QVERIFY(region.rectCount() < 20000);
        // The label's rectangle and the focus frame (label and handles) are whole pixels of a
        // bounded range, however far away the points are.
        constexpr int kBound = 1 << 28;
        const auto bounded = [](QRect const &r) {
            return r.isEmpty()
                || (r.left() >= -kBound && r.top() >= -kBound && r.right() < kBound
                    && r.bottom() < kBound);
        };
        const QRect label = s->getLabelUpdateRect();
        QVERIFY2(bounded(label),
                 qPrintable(QString("label %1,%2 %3x%4")
                                .arg(label.x())
                                .arg(label.y())
                                .arg(label.width())
                                .arg(label.height())));
        QVERIFY(label.width() >= 0 && label.height() >= 0);
        QVERIFY(bounded(m_manager.shapeRegion(s.data(), true).boundingRect()));
        s->refreshRegion();
        s->isMoved(QPointF(960, 540));
        for (int label = LB_PERIMETER; label <= LB_WIDTH; ++label) {
            QVERIFY(!s->getLabelText(static_cast<eLabel>(label), 0).contains("nan"));
        }
    }
    // Painting what is left does not fail.
    QImage image(320, 240, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    s->paintShape(painter);
}

QTEST_MAIN(TstDegenerateShapes)
#include "tst_degenerateshapes.moc"
