// The stamped label box gives the very pixels drawRect gives with the same pen: every size and
// sub-pixel place, over any background, on both picture formats a canvas paints into, and it
// steps aside (strokes) where a stamp could not be exact.
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <functional>

#include "dashedboxstamp.h"

namespace {

QPen labelPen(QColor const &colour = Qt::blue)
{
    QPen pen(colour);
    pen.setWidth(0);
    pen.setStyle(Qt::DashLine);
    return pen;
}

// A picture of premultiplied noise: every channel and alpha level shows up somewhere.
QImage noise(QSize size, QImage::Format format, quint32 seed)
{
    QImage image(size, format);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int a = format == QImage::Format_RGB32 ? 255 : random.bounded(256);
            line[x] = qRgba(random.bounded(a + 1), random.bounded(a + 1), random.bounded(a + 1), a);
        }
    }
    return image;
}

using Setup = std::function<void(QPainter &)>;

// The boxes painted onto two copies of a background, once stroked and once through
// drawDashedBox; returns how many were stamped.
int paintBoth(QImage &stroked,
              QImage &stamped,
              QVector<QRectF> const &boxes,
              Setup const &setup,
              QPen const &pen = labelPen())
{
    int count = 0;
    // A box is stamped from the second time it comes: the first time is a paint elsewhere.
    QImage elsewhere = stamped;
    QPainter a(&stroked);
    QPainter b(&stamped);
    QPainter c(&elsewhere);
    for (QPainter *p : { &a, &b, &c }) {
        p->setRenderHint(QPainter::Antialiasing, true);
        setup(*p);
        p->setPen(pen);
    }
    for (const QRectF &r : boxes) {
        drawDashedBox(c, r);
    }
    for (const QRectF &r : boxes) {
        a.drawRect(r);
        count += drawDashedBox(b, r) ? 1 : 0;
    }
    return count;
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestDashedBoxStamp : public QObject
{
    Q_OBJECT

private slots:
    void samePixels_data();
    void samePixels();
    void everySizeAndPlace();
    void everyBackgroundLevel();
};

void TestDashedBoxStamp::samePixels_data()
{
    QTest::addColumn<QVector<QRectF>>("boxes");
    QTest::addColumn<int>("format");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("stamped");

    const QVector<QRectF> label { QRectF(100, 50, 121, 26) };
    const Setup none = [](QPainter &) {};
    const int argb = QImage::Format_ARGB32_Premultiplied;
    const int rgb = QImage::Format_RGB32;
    QTest::addRow("labelBox") << label << argb << none << true;
    QTest::addRow("opaquePicture") << label << rgb << none << true;
    QTest::addRow("pannedWholePixels")
        << label << argb << Setup([](QPainter &p) { p.translate(-37, 12); }) << true;
    QTest::addRow("subPixelCorners") << QVector<QRectF> { QRectF(33.015625, 40.984375, 77.5, 25.25),
                                                          QRectF(200.3, 100.7, 50.05, 30.33) }
                                     << argb << none << true;
    // Boxes drawn over each other keep their order.
    QTest::addRow("overlapping") << QVector<QRectF> {
        QRectF(60, 60, 80, 30), QRectF(62, 61, 80, 30), QRectF(60.5, 60.5, 80, 30)
    } << argb << none << true;
    QTest::addRow("clipAround") << label << argb
                                << Setup([](QPainter &p) { p.setClipRect(QRect(90, 40, 200, 60)); })
                                << true;
    // Where a stamp could not be exact, the box is stroked.
    QTest::addRow("clipThroughBox")
        << label << argb << Setup([](QPainter &p) { p.setClipRect(QRect(90, 40, 60, 60)); })
        << false;
    QTest::addRow("touchingEdge") << QVector<QRectF> { QRectF(1, 1, 60, 20),
                                                       QRectF(300, 200, 100, 40) }
                                  << argb << none << false;
    QTest::addRow("zoomed") << label << argb << Setup([](QPainter &p) { p.scale(2, 2); }) << false;
    QTest::addRow("pannedFraction")
        << label << argb << Setup([](QPainter &p) { p.translate(0.5, 0.25); }) << false;
    QTest::addRow("notAntialiased")
        << label << argb
        << Setup([](QPainter &p) { p.setRenderHint(QPainter::Antialiasing, false); }) << false;
    QTest::addRow("halfOpaque") << label << argb << Setup([](QPainter &p) { p.setOpacity(0.5); })
                                << false;
    QTest::addRow("tinyBox") << QVector<QRectF> { QRectF(50, 50, 1.5, 1) } << argb << none << false;
}

void TestDashedBoxStamp::samePixels()
{
    QFETCH(QVector<QRectF>, boxes);
    QFETCH(int, format);
    QFETCH(Setup, setup);
    QFETCH(bool, stamped);

    QImage stroked = noise(QSize(400, 240), QImage::Format(format), 3);
    QImage stamp = stroked;
    const int count = paintBoth(stroked, stamp, boxes, setup);
    QCOMPARE(stamp, stroked);
    if (stamped) {
        QCOMPARE(count, boxes.size());
    } else {
        QVERIFY(count < boxes.size());
    }
}

// Widths and heights from two pixels up, at corners on and between pixel edges, in another
// colour too: each box over its own noise.
void TestDashedBoxStamp::everySizeAndPlace()
{
    const double fractions[] = { 0, 1 / 64.0, 31 / 64.0, 0.5, 63 / 64.0 };
    int stamped = 0, total = 0;
    for (const QColor &colour : { QColor(Qt::blue), QColor(200, 30, 90) }) {
        for (int w = 2; w <= 70; w += (w < 20 ? 1 : 7)) {
            for (int h : { 2, 3, 4, 5, 7, 12, 26 }) {
                for (double fx : fractions) {
                    for (double fy : fractions) {
                        QImage stroked = noise(QSize(w + 12, h + 12),
                                               QImage::Format_ARGB32_Premultiplied,
                                               quint32(w * 131 + h));
                        QImage stamp = stroked;
                        const QRectF box(5 + fx, 5 + fy, w + fx / 2, h - fy / 3);
                        const int n = paintBoth(
                            stroked, stamp, { box }, [](QPainter &) {}, labelPen(colour));
                        // Boxes of two pixels or less share pixels beyond their corners.
                        if (w > 2 && h > 2) {
                            stamped += n;
                            ++total;
                        }
                        if (stamp != stroked) {
                            QFAIL(qPrintable(QStringLiteral("box %1,%2 %3x%4 differs")
                                                 .arg(box.x())
                                                 .arg(box.y())
                                                 .arg(box.width())
                                                 .arg(box.height())));
                        }
                    }
                }
            }
        }
    }
    // All boxes wider and higher than two pixels go through a stamp: the comparison above is of
    // stamps, not of strokes with themselves.
    QCOMPARE(stamped, total);
}

// Where two sides meet on one pixel the stroke blends twice: the stamp must too, over every
// level a channel can hold.
void TestDashedBoxStamp::everyBackgroundLevel()
{
    const QVector<QRectF> boxes { QRectF(10, 10, 40, 20),
                                  QRectF(70.25, 10.5, 33.75, 17.125),
                                  QRectF(10, 40, 24, 12) };
    for (int level = 0; level < 256; ++level) {
        QImage stroked(QSize(120, 70), QImage::Format_ARGB32_Premultiplied);
        stroked.fill(qRgba(level, level, level, level));
        QImage stamp = stroked;
        QCOMPARE(paintBoth(stroked, stamp, boxes, [](QPainter &) {}), boxes.size());
        QVERIFY2(stamp == stroked, qPrintable(QString::number(level)));
    }
}

QTEST_MAIN(TestDashedBoxStamp)
#include "tst_dashedboxstamp.moc"
