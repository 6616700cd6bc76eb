// Hover hit tests, region building and painting of 100 and 1000 mixed measurement shapes over a
// 1920x1080 picture, next to a plain rectangle test and a fill of the picture.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gk4ptangle.h"
#include "gkangle.h"
#include "gkarbline.h"
#include "gkarrow.h"
#include "gkcurve.h"
#include "gkellipse.h"
#include "gkhline.h"
#include "gkpoint.h"
#include "gkpolygon.h"
#include "gkrect.h"
#include "gkvline.h"

namespace {

std::vector<std::unique_ptr<GkShape>> makeShapes(int count)
{
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
    QRandomGenerator random(42);
    const auto point = [&] { return QPointF(random.bounded(1920.0), random.bounded(1080.0)); };
    std::vector<std::unique_ptr<GkShape>> shapes;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<GkShape> s;
        int points = 2;
        switch (i % 11) {
        case 0:
            s.reset(new GkRect);
            break;
        case 1:
            s.reset(new GkEllipse);
            break;
        case 2:
            s.reset(new GkPolygon);
            points = 6;
            break;
        case 3:
            s.reset(new GkHLine);
            break;
        case 4:
            s.reset(new GkVLine);
            break;
        case 5:
            s.reset(new GkArbLine);
            break;
        case 6:
            s.reset(new GkArrow);
            break;
        case 7:
            s.reset(new GkPoint);
            points = 1;
            break;
        case 8:
            s.reset(new GkAngle);
            points = 3;
            break;
        case 9:
            s.reset(new Gk4PtAngle);
            points = 4;
            break;
        default:
            s.reset(new GkCurve);
            points = 60;
            break;
        }
        QPointF p = point();
        for (int k = 0; k < points; ++k) {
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
        s->isMoved(QPointF(0, 0)); // builds the cached region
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

void BM_BuildRegions(benchmark::State &state)
{
    auto shapes = makeShapes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (auto &s : shapes) {
            benchmark::DoNotOptimize(s->getUpdateRegion(5));
        }
    }
}

void BM_FillPictureBaseline(benchmark::State &state)
{
    QImage image(1920, 1080, QImage::Format_RGB888);
    for (auto _ : state) {
        image.fill(Qt::gray);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PaintShapes(benchmark::State &state)
{
    auto shapes = makeShapes(static_cast<int>(state.range(0)));
    QImage image(1920, 1080, QImage::Format_RGB888);
    for (auto _ : state) {
        QPainter painter(&image);
        for (auto &s : shapes) {
            s->paintShape(painter);
        }
    }
}

} // namespace

BENCHMARK(BM_RectContainsBaseline)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverHitTest)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildRegions)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPictureBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintShapes)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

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
