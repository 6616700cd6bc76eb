// Hover hit tests, region building and painting of 100, 1000 and 10,000 measurement shapes of every
// kind over a 1920x1080 picture, next to a plain rectangle test, a fill of the picture, the same
// number of plain antialiased lines and the same drawing calls replayed bare. Painting goes into a
// picture of the format the window's backing store has; a zoomed canvas paints only the shapes
// that meet what it shows.
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "gkmeasureenv.h"
#include "gkscalebar.h"
#include "gkshape.h"
#include "gkshapefactory.h"

namespace {

// Every kind a tool draws, in turn, with the number of points its tool places.
std::vector<std::unique_ptr<GkShape>> makeShapes(int count)
{
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
    const int clicks[]
        = { 2, 2, 6, 2, 2, 2, 2, 1, 3, 4, 4, 8, 3, 4, 2, 2, 3, 60, 3, 4, 6, 3, 2, 1 };
    const int kinds = int(sizeof(clicks) / sizeof(clicks[0]));
    QRandomGenerator random(42);
    const auto point = [&] { return QPointF(random.bounded(1920.0), random.bounded(1080.0)); };
    std::vector<std::unique_ptr<GkShape>> shapes;
    for (int i = 0; i < count; ++i) {
        const int kind = i % kinds;
        std::unique_ptr<GkShape> s(GkShapeFactory::createShape(static_cast<eShapeType>(kind)));
        if (auto *bar = dynamic_cast<GkScaleBar *>(s.get())) {
            bar->m_length = 200;
        }
        s->setText(QStringLiteral("note"));
        QPointF p = point();
        for (int k = 0; k < clicks[kind]; ++k) {
            s->setPt(k, p);
            p += QPointF(random.bounded(60.0) - 30, random.bounded(60.0) - 30);
        }
        shapes.push_back(std::move(s));
    }
    return shapes;
}

void BM_RectContainsBaseline(benchmark::State &state)
{
    std::vector<QRect> rects;
    QRandomGenerator random(1);
    for (int i = 0; i < state.range(0); ++i) {
        rects.emplace_back(random.bounded(1900), random.bounded(1060), 40, 30);
    }
    int hits = 0;
    for (auto _ : state) {
        const QPoint p(random.bounded(1920), random.bounded(1080));
        for (const QRect &r : rects) {
            hits += r.contains(p) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
}

// One mouse move: every shape asked whether the pointer is over it, with the regions cached.
void BM_HoverHitTest(benchmark::State &state)
{
    auto shapes = makeShapes(static_cast<int>(state.range(0)));
    for (auto &s : shapes) {
        // A hover inside the shape builds its cached region: a hover far from it may leave the
        // region to be built later, inside the timed loop.
        s->isMoved(QPointF(s->getUpdateRegion(5).boundingRect().center()));
    }
    QRandomGenerator random(7);
    int hits = 0;
    for (auto _ : state) {
        const QPointF p(random.bounded(1920.0), random.bounded(1080.0));
        for (auto &s : shapes) {
            hits += s->isMoved(p) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
}

// The first mouse move over shapes just loaded from a file: no region is built yet.
void BM_FirstHover(benchmark::State &state)
{
    auto shapes = makeShapes(static_cast<int>(state.range(0)));
    QRandomGenerator random(7);
    int hits = 0;
    for (auto _ : state) {
        for (auto &s : shapes) {
            s->m_bDirty = true;
        }
        const QPointF p(random.bounded(1920.0), random.bounded(1080.0));
        for (auto &s : shapes) {
            hits += s->isMoved(p) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
}

void BM_BuildRegions(benchmark::State &state)
{
    auto shapes = makeShapes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (auto &s : shapes) {
            benchmark::DoNotOptimize(s->getUpdateRegion(5));
        }
    }
}

// The picture a canvas paints into: the window's backing store.
QImage canvasPicture()
{
    return QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
}

// As many plain lines as there are shapes, about as long as their strokes, with the canvas's pen.
void BM_PlainLinesBaseline(benchmark::State &state)
{
    QImage image = canvasPicture();
    QRandomGenerator random(3);
    std::vector<QLineF> lines;
    for (int i = 0; i < state.range(0); ++i) {
        const QPointF a(random.bounded(1920.0), random.bounded(1080.0));
        lines.emplace_back(a, a + QPointF(random.bounded(60.0) - 30, random.bounded(60.0) - 30));
    }
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::green, 0));
        for (const QLineF &l : lines) {
            painter.drawLine(l);
        }
    }
}

void BM_FillPictureBaseline(benchmark::State &state)
{
    QImage image = canvasPicture();
    for (auto _ : state) {
        image.fill(Qt::gray);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PaintShapes(benchmark::State &state)
{
    auto shapes = makeShapes(static_cast<int>(state.range(0)));
    QImage image = canvasPicture();
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (auto &s : shapes) {
            s->paintShape(painter);
        }
    }
}

// The view scale the shapes see: a canvas at 2x shows a quarter of the picture.
class ZoomEnv : public GkMeasureEnv
{
public:
    ZoomEnv() { install(this); }
    ~ZoomEnv() override { install(nullptr); }
    double getResolution() const override { return 0; }
    int getUnit() const override { return 0; }
    double currentViewScale() const override { return 2.0; }
    // Asked only when a shape is made: the shapes are made before the zoom is set.
    tagShapeProperty defaultPen(int) const override { return tagShapeProperty(); }
};

// A canvas zoomed to 2x on the middle of the picture: the shapes that meet the quarter it shows.
void BM_PaintShapesZoomed(benchmark::State &state)
{
    auto shapes = makeShapes(static_cast<int>(state.range(0)));
    ZoomEnv env;
    QImage image = canvasPicture();
    const QRectF visible(480, 270, 960, 540);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(2, 2);
        painter.translate(-visible.topLeft());
        for (auto &s : shapes) {
            if (s->paintBounds().intersects(visible)) {
                s->paintShape(painter);
            }
        }
    }
}

// A repaint of shapes already painted once, as a canvas repaints over a live picture: the labels'
// layouts and sizes are kept from the paint before. The second argument: 1 when every shape is
// focused (handles and label boxes drawn, as the rows above), 0 when none is (shapes loaded from
// a file, or after a click on another one).
void BM_RepaintShapes(benchmark::State &state)
{
    auto shapes = makeShapes(static_cast<int>(state.range(0)));
    for (auto &s : shapes) {
        s->m_bFocus = state.range(1) != 0;
    }
    QImage image = canvasPicture();
    const auto paint = [&] {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (auto &s : shapes) {
            s->paintShape(painter);
        }
    };
    paint();
    for (auto _ : state) {
        paint();
    }
}

// What the shapes ask of Qt, recorded once: every drawing call with the pen, brush and hints it was
// made with, the label texts as glyph runs already shaped. Replayed bare, it shows what Qt's own
// antialiased strokes and glyph blending cost without any of the shapes' code: the floor of a
// paint that keeps the same pixels.
class RecordedCalls : public QPaintEngine
{
public:
    enum Kind { Strokes = 1, Handles = 2, Texts = 4, All = 7 };

    RecordedCalls()
        : QPaintEngine(QPaintEngine::AllFeatures)
    { }
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(QPaintEngineState const &s) override
    {
        if (s.state() & DirtyPen) {
            m_pen = s.pen();
        }
        if (s.state() & DirtyBrush) {
            m_brush = s.brush();
        }
        if (s.state() & DirtyHints) {
            m_hints = s.renderHints();
        }
        if (s.state() & DirtyFont) {
            m_font = s.font();
        }
    }
    void drawLines(QLineF const *lines, int count) override
    {
        add([v = std::vector<QLineF>(lines, lines + count)](QPainter &p) {
            p.drawLines(v.data(), int(v.size()));
        });
    }
    void drawRects(QRectF const *rects, int count) override
    {
        add([v = std::vector<QRectF>(rects, rects + count)](QPainter &p) {
            p.drawRects(v.data(), int(v.size()));
        });
    }
    void drawEllipse(QRectF const &r) override
    {
        add([r](QPainter &p) { p.drawEllipse(r); });
    }
    void drawPath(QPainterPath const &path) override
    {
        add([path](QPainter &p) { p.drawPath(path); });
    }
    void drawPoints(QPointF const *points, int count) override
    {
        add([v = std::vector<QPointF>(points, points + count)](QPainter &p) {
            p.drawPoints(v.data(), int(v.size()));
        });
    }
    void drawPolygon(QPointF const *points, int count, PolygonDrawMode mode) override
    {
        add([v = std::vector<QPointF>(points, points + count), mode](QPainter &p) {
            if (mode == PolylineMode) {
                p.drawPolyline(v.data(), int(v.size()));
            } else {
                p.drawPolygon(v.data(),
                              int(v.size()),
                              mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
            }
        });
    }
    void drawTextItem(QPointF const &at, QTextItem const &item) override
    {
        QTextLayout layout(item.text(), m_font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        const QPointF origin = at - QPointF(0, line.isValid() ? line.ascent() : 0);
        m_calls.push_back(
            { Texts, m_pen, m_brush, m_hints, [runs = layout.glyphRuns(), origin](QPainter &p) {
                 for (const QGlyphRun &run : runs) {
                     p.drawGlyphRun(origin, run);
                 }
             } });
    }
    void drawPixmap(QRectF const &, QPixmap const &, QRectF const &) override { }

    // Replays the calls of the given kinds.
    void replay(QPainter &painter, int kinds) const
    {
        for (const Call &c : m_calls) {
            if (c.kind & kinds) {
                painter.setPen(c.pen);
                painter.setBrush(c.brush);
                painter.setRenderHints(c.hints, true);
                painter.setRenderHints(~c.hints, false);
                c.draw(painter);
            }
        }
    }

private:
    struct Call
    {
        Kind kind;
        QPen pen;
        QBrush brush;
        QPainter::RenderHints hints;
        std::function<void(QPainter &)> draw;
    };
    template<typename F>
    void add(F draw)
    {
        // The handles and label boxes are the only blue lines.
        const Kind kind = m_pen.color() == QColor(Qt::blue) ? Handles : Strokes;
        m_calls.push_back({ kind, m_pen, m_brush, m_hints, draw });
    }
    QPen m_pen;
    QBrush m_brush;
    QPainter::RenderHints m_hints;
    QFont m_font;
    std::vector<Call> m_calls;
};

// A device of the canvas picture's size that only records.
class RecordingDevice : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &m_calls; }
    RecordedCalls &calls() { return m_calls; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        // Every other measure (resolution, depth) as the picture has it.
        struct Picture : QImage
        {
            Picture()
                : QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied)
            { }
            using QImage::metric;
        };
        static const Picture picture;
        switch (m) {
        case PdmWidth:
            return 1920;
        case PdmHeight:
            return 1080;
        default:
            return picture.metric(m);
        }
    }

private:
    mutable RecordedCalls m_calls;
};

// The bare calls of one paint of focused shapes with labels: all of them, the strokes alone, the
// handles and label boxes alone, the label texts alone (second argument 7, 1, 2, 4).
void BM_PaintShapesBareCalls(benchmark::State &state)
{
    auto shapes = makeShapes(static_cast<int>(state.range(0)));
    RecordingDevice device;
    {
        QPainter painter(&device);
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (auto &s : shapes) {
            s->paintShape(painter);
        }
    }
    QImage image = canvasPicture();
    for (auto _ : state) {
        QPainter painter(&image);
        device.calls().replay(painter, static_cast<int>(state.range(1)));
    }
}

} // namespace

BENCHMARK(BM_RectContainsBaseline)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverHitTest)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstHover)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildRegions)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPictureBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLinesBaseline)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintShapes)
    ->Args({ 1000, 1 })
    ->Args({ 10000, 1 })
    ->Args({ 10000, 0 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintShapesBareCalls)
    ->Args({ 10000, RecordedCalls::All })
    ->Args({ 10000, RecordedCalls::Strokes })
    ->Args({ 10000, RecordedCalls::Handles })
    ->Args({ 10000, RecordedCalls::Texts })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintShapes)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintShapesZoomed)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Painting needs the GUI toolkit, but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
