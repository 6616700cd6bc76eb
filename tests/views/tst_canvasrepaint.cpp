// The canvas paints only the shapes that meet what it repaints: after a shape is moved, edited or
// deleted, at several zooms and panned, every part of the canvas repainted on its own shows what
// a whole repaint of a canvas made with the final shapes shows: nothing left where a shape was,
// nothing missing where it is.
#include <QPainter>
#include <QtTest>

#include <memory>

#include "canvasfixture.h"
#include "gkarbline.h"
#include "gkcircle.h"
#include "gkmeasuremanager.h"
#include "gkrect.h"
#include "gkshape.h"

namespace {

class ShapeCanvas : public TestCanvas
{
public:
    GkMeasureManager *manager() const { return m_pMManager; }
};

GkShape *shapeOf(int kind, QPointF const &a, QPointF const &b)
{
    GkShape *s = nullptr;
    switch (kind) {
    case 0:
        s = new GkRect;
        break;
    case 1:
        s = new GkCircle;
        break;
    default:
        s = new GkArbLine;
        break;
    }
    s->setPt(0, a);
    s->setPt(1, b);
    s->updateExternShape();
    s->updateDistPts();
    return s;
}

// The shapes before the edits: a rectangle, a circle and lines spread over the picture.
QList<QLineF> startingPoints()
{
    return { QLineF(40, 40, 120, 90),
             QLineF(250, 150, 290, 170),
             QLineF(20, 260, 380, 30),
             QLineF(300, 40, 330, 120),
             QLineF(150, 200, 210, 280) };
}

void setUp(ShapeCanvas &canvas, double scale, QPoint const &pan, QList<QLineF> const &lines)
{
    canvas.resize(401, 301);
    canvas.setInitSize(400, 300);
    canvas.setScale(scale);
    canvas.setOffset(pan);
    GkShape::m_fW = 400;
    GkShape::m_fH = 300;
    for (int i = 0; i < lines.size(); ++i) {
        canvas.manager()->_addShape(shapeOf(i % 3, lines[i].p1(), lines[i].p2()), i);
    }
}

// The canvas painted a tile at a time, each tile a repaint of its own.
QImage paintedInTiles(QWidget &canvas)
{
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const int tile = 50;
    for (int y = 0; y < canvas.height(); y += tile) {
        for (int x = 0; x < canvas.width(); x += tile) {
            const QRect r(x, y, tile, tile);
            canvas.render(&image, r.topLeft(), QRegion(r), QWidget::DrawWindowBackground);
        }
    }
    return image;
}

QImage paintedWhole(QWidget &canvas)
{
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    canvas.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
}

} // namespace

class TstCanvasRepaint : public QObject
{
    Q_OBJECT

private slots:
    void editsRepaintWhereShapesWereAndAre_data();
    void editsRepaintWhereShapesWereAndAre();
};

void TstCanvasRepaint::editsRepaintWhereShapesWereAndAre_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPoint>("pan");
    QTest::addRow("fit") << 1.0 << QPoint(0, 0);
    QTest::addRow("zoomedInPanned") << 2.0 << QPoint(60, -40);
    QTest::addRow("zoomedInFarCorner") << 3.0 << QPoint(-120, 90);
    QTest::addRow("zoomedOutPanned") << 0.5 << QPoint(-30, 20);
}

void TstCanvasRepaint::editsRepaintWhereShapesWereAndAre()
{
    QFETCH(double, scale);
    QFETCH(QPoint, pan);
    ShapeCanvas canvas;
    setUp(canvas, scale, pan, startingPoints());
    // Painted once as they were: what a paint keeps must not show after the edits.
    paintedWhole(canvas);
    paintedInTiles(canvas);

    QList<GkShape *> shapes = canvas.manager()->getShapeListRef();
    QList<QLineF> final = startingPoints();
    // Moved, edited point by point, and deleted.
    shapes[0]->moveDiff(QPointF(150, 120));
    final[0].translate(150, 120);
    shapes[1]->setPt(1, QPointF(200, 120));
    shapes[1]->updateExternShape();
    shapes[1]->updateDistPts();
    final[1].setP2(QPointF(200, 120));
    // The manager hands a removed shape back to its caller (the undo step keeps it).
    const std::unique_ptr<GkShape> removed(shapes[4]);
    canvas.manager()->_rmShape(removed.get());
    final.removeAt(4);

    ShapeCanvas fresh;
    setUp(fresh, scale, pan, final);
    const QImage expected = paintedWhole(fresh);
    QCOMPARE(paintedWhole(canvas), expected);
    QCOMPARE(paintedInTiles(canvas), expected);
}

QTEST_MAIN(TstCanvasRepaint)
#include "tst_canvasrepaint.moc"
