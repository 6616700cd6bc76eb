// The text box, the scale bar and the calibration line: eliding, picking and handles of the box;
// ticks, label and lack of handles of the bar; ticks and pixel label of the calibration line.
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <limits>

#include "gkcalibrationshape.h"
#include "gkscalebar.h"
#include "gktext.h"
#include "maploader.h"
#include "testenv.h"

namespace {

// Builds text boxes, scale bars and calibration lines at known points and compares their derived
// geometry, hit tests, label text and painted pixels with values worked out by hand. QtTest runs
// initTestCase once and init before each test function and each data row, so a case starts with a
// fresh TestEnv at scale 1 and a 1920 by 1080 picture in GkShape's static fields. Tests that need
// a resolution or unit set them on m_env afterwards, and the next init discards them. Coordinates
// that involve square roots are compared through near, because rounding rules out exact equality.
bool near(QPointF a, QPointF b, double eps = 1e-9)
{
    return std::fabs(a.x() - b.x()) < eps && std::fabs(a.y() - b.y()) < eps;
}

// The columns painting changed.
QPair<int, int> paintedColumns(GkShape *shape)
{
    // The focus frame would add columns of its own. The flag is not restored, so the shape stays
    // unfocused for the caller.
    shape->m_bFocus = false;
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    shape->paintShape(painter);
    painter.end();
    // Start values that any painted pixel replaces. An untouched picture returns 400 and -1, so
    // right < left means nothing was drawn.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return { left, right };
}

// The length is set before the point, so both are known when the tests read the ticks. The point
// is the middle of the bar, and the caller owns the result.
GkScaleBar *scaleBar(double length, QPointF at)
{
    auto *bar = new GkScaleBar;
    bar->m_length = length;
    bar->setPt(0, at);
    return bar;
}

} // namespace

// QtTest finds the tests through the private slots and pairs each one with its rows by the _data
// suffix, so both names must change together.
class TstAnnotationShapes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void textElided_data();
    void textElided();
    void textBoxPickingAndHandles();
    void scaleBar();
    void scaleBarWithoutLength_data();
    void scaleBarWithoutLength();
    void calibrationLine_data();
    void calibrationLine();
    void calibrationLabelInPixels();

private:
    MapLoader m_table;
    QScopedPointer<TestEnv> m_env;
};

void TstAnnotationShapes::initTestCase()
{
    // GK_SOURCE_DIR has to expand to a string literal, since it is joined to the folder name at
    // compile time.
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstAnnotationShapes::init()
{
    // The new environment is constructed before reset destroys the old one, so two exist for a
    // moment.
    m_env.reset(new TestEnv);
    m_env->scale = 1;
    GkShape::m_fW = 1920;
    GkShape::m_fH = 1080;
}

void TstAnnotationShapes::textElided_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    QTest::addRow("short") << QString("ab") << true;
    QTest::addRow("wider") << QString("A long note about the specimen at this spot") << false;
}

void TstAnnotationShapes::textElided()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QScopedPointer<GkText> t(makeShape<GkText>({ { 100, 50 }, { 150, 120 } }));
    t->setText(text);
    const auto [left, right] = paintedColumns(t.data());
    QVERIFY(right >= left);
    // Cut to the box, never beyond it.
    QVERIFY2(left >= 100 && right <= 151, qPrintable(QString("%1..%2").arg(left).arg(right)));
    // What is drawn is the text cut at the right with an ellipsis, not the text clipped.
    const auto draw = [&](QString const &shown) {
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(t->m_font);
        painter.setPen(t->getPen());
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawText(t->getDrawRect(), Qt::AlignHCenter, shown);
        return image;
    };
    // paintedColumns has already cleared the focus, so this picture holds the text alone and can
    // match draw() pixel for pixel.
    QImage shape(400, 200, QImage::Format_RGB32);
    shape.fill(Qt::white);
    QPainter painter(&shape);
    t->paintShape(painter);
    painter.end();
    // 50 is the width of the box, 150 - 100. It has to follow the points given above.
    const QString elided
        = QFontMetrics(t->m_font).elidedText(text, Qt::ElideRight, 50, Qt::TextShowMnemonic);
    QCOMPARE(elided == text, fits);
    QVERIFY(shape == draw(elided));
    if (!fits) {
        QVERIFY(elided.endsWith(QChar(0x2026)));
        // Guards the comparison above: if cut and uncut text painted alike, a shape that merely
        // clips would pass as well.
        QVERIFY(shape != draw(text));
    }
    // A copy carries the text.
    QScopedPointer<GkText> copy(new GkText(t.data()));
    QCOMPARE(copy->getText(), text);
    // No labels of its own.
    QCOMPARE(t->m_shapeLabel.flags, 0u);
    QCOMPARE(t->m_showLabel.flags, 0u);
}

void TstAnnotationShapes::textBoxPickingAndHandles()
{
    // With one point there is no box yet, so even that point is not hit and no handles exist.
    QScopedPointer<GkText> t(makeShape<GkText>({ { 100, 100 } }));
    QVERIFY(!t->isMoved(QPointF(100, 100)));
    QVERIFY(t->getResizeRects().isEmpty());
    t->setPt(1, QPointF(300, 200));
    t->refreshRegion();
    QVERIFY(t->isMoved(QPointF(200, 150))); // anywhere inside
    QVERIFY(t->isMoved(QPointF(304, 204))); // within the pad
    QVERIFY(!t->isMoved(QPointF(310, 150)));
    // The order counts, as handles are compared by index: column by column from the left, each
    // from top to bottom, leaving out the centre (200, 150).
    const QList<QPointF> expected { { 100, 100 }, { 100, 150 }, { 100, 200 }, { 200, 100 },
                                    { 200, 200 }, { 300, 100 }, { 300, 150 }, { 300, 200 } };
    const QList<QRectF> handles = t->getResizeRects();
    QCOMPARE(handles.size(), 8);
    for (int i = 0; i < 8; ++i) {
        QVERIFY(near(handles[i].center(), expected[i]));
    }
    QCOMPARE(t->getLabelUpdateRect(), QRect(0, 0, 0, 0));
}

void TstAnnotationShapes::scaleBar()
{
    // The :: is needed because inside the class the plain name finds the test method, not the
    // helper.
    QScopedPointer<GkScaleBar> bar(::scaleBar(200, QPointF(500, 300)));
    QCOMPARE(bar->m_externPts.size(), 4);
    // Half of 200 to each side of x = 500 gives 400 and 600, and the ticks reach 12 above and
    // below y = 300. Points 0 and 1 are the left tick, 2 and 3 the right one, top first.
    QCOMPARE(bar->getExternPt(0), QPointF(400, 288));
    QCOMPARE(bar->getExternPt(1), QPointF(400, 312));
    QCOMPARE(bar->getExternPt(2), QPointF(600, 288));
    QCOMPARE(bar->getExternPt(3), QPointF(600, 312));
    QCOMPARE(bar->getDrawRect(), QRectF(400, 288, 200, 24));
    QCOMPARE(bar->getLength(), 200.0);
    QCOMPARE(bar->getLabelRoot(), QPointF(500, 300));
    // No handles even when chosen, and a label that cannot be dragged.
    QVERIFY(bar->m_bFocus);
    QVERIFY(bar->getResizeRects().isEmpty());
    QVERIFY(!bar->isResized(QPointF(400, 300)));
    QCOMPARE(bar->getLabelUpdateRect(), QRect(0, 0, 0, 0));
    QVERIFY(!bar->isLabelMoved(bar->getLabelRect(bar->getLabelText(LB_LENGTH, 0), 0).center()));
    // Bar and ticks are hit, the space above the bar is not.
    QVERIFY(bar->isMoved(QPointF(450, 302)));
    // Ten pixels below the bar but two from the left tick, so only the tick can account for this
    // hit.
    QVERIFY(bar->isMoved(QPointF(402, 310)));
    QVERIFY(!bar->isMoved(QPointF(500, 285)));
    // Moves and flips keep the ticks with the bar.
    bar->moveDiff(QPointF(10, -20));
    QCOMPARE(bar->getExternPt(0), QPointF(410, 268));
    bar->hFlip();
    // The move put the middle at (510, 280), which flips to x = 1919 - 510 = 1409. Point 3 is
    // still the right tick's lower end, at 1509; mirroring the old point itself would give 1309.
    QCOMPARE(bar->getExternPt(3), QPointF(1920 - 1 - 510 + 100, 292));
    // The label follows the unit and calibration: 1000 pixels a metre is one a millimetre.
    QCOMPARE(bar->getLabelText(LB_LENGTH, 0), QString(" 200.00 px "));
    m_env->resolution = 1000;
    m_env->unit = UNIT_MM;
    QCOMPARE(bar->getLabelText(LB_LENGTH, 0), QString(" 200.00 mm "));
    // A copy carries the length.
    QScopedPointer<GkScaleBar> copy(new GkScaleBar(bar.data()));
    QCOMPARE(copy->m_length, 200.0);
    QCOMPARE(copy->getDrawRect(), bar->getDrawRect());
}

void TstAnnotationShapes::scaleBarWithoutLength_data()
{
    QTest::addColumn<double>("length");
    QTest::addRow("zero") << 0.0;
    QTest::addRow("negative") << -50.0;
    // Not-a-number makes every ordered comparison false and infinity is greater than zero, so a
    // single sign check would not stop both.
    QTest::addRow("notANumber") << std::numeric_limits<double>::quiet_NaN();
    QTest::addRow("infinite") << std::numeric_limits<double>::infinity();
}

void TstAnnotationShapes::scaleBarWithoutLength()
{
    // A length that makes no bar draws and hits nothing rather than a bar of nonsense.
    QFETCH(double, length);
    QScopedPointer<GkScaleBar> bar(::scaleBar(length, QPointF(200, 100)));
    QVERIFY(bar->m_externPts.isEmpty());
    QCOMPARE(bar->getDrawRect(), QRectF(0, 0, 0, 0));
    QVERIFY(bar->getUpdateRegion(5).isEmpty());
    QVERIFY(!bar->isMoved(QPointF(200, 100)));
    // -1 is the right column paintedColumns gives for an untouched picture.
    QCOMPARE(paintedColumns(bar.data()).second, -1);
}

void TstAnnotationShapes::calibrationLine_data()
{
    QTest::addColumn<QPointF>("p0");
    QTest::addColumn<QPointF>("p1");
    // Ticks stand 30 to each side, at right angles to the line. For a unit direction (dx, dy) the
    // first is the end plus 30 * (-dy, dx), the second its opposite: (1, 0) from (200, 400) gives
    // (200, 430), then (200, 370).
    QTest::addColumn<QList<QPointF>>("ticks");
    QTest::addColumn<double>("length");
    QTest::addRow("horizontal")
        << QPointF(200, 400) << QPointF(800, 400)
        << QList<QPointF> { { 200, 430 }, { 200, 370 }, { 800, 430 }, { 800, 370 } } << 600.0;
    QTest::addRow("vertical")
        << QPointF(100, 100) << QPointF(100, 300)
        << QList<QPointF> { { 70, 100 }, { 130, 100 }, { 70, 300 }, { 130, 300 } } << 200.0;
    // At 45 degrees an offset of 30 splits into equal x and y parts of about 21.21.
    const double t = 30 / std::sqrt(2.0);
    QTest::addRow("diagonal") << QPointF(0, 0) << QPointF(100, 100)
                              << QList<QPointF> { { -t, t },
                                                  { t, -t },
                                                  { 100 - t, 100 + t },
                                                  { 100 + t, 100 - t } }
                              << std::sqrt(20000.0);
}

void TstAnnotationShapes::calibrationLine()
{
    QFETCH(QPointF, p0);
    QFETCH(QPointF, p1);
    QFETCH(QList<QPointF>, ticks);
    QFETCH(double, length);
    QScopedPointer<GkCalibrationShape> c(makeShape<GkCalibrationShape>({ p0 }));
    // -1 marks a line that still lacks its second point, as distinct from a length of zero.
    QCOMPARE(c->getLength(), -1.0);
    QVERIFY(!c->isMoved(p0));
    c->setPt(1, p1);
    QCOMPARE(c->m_externPts.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(near(c->getExternPt(i), ticks[i]));
    }
    QVERIFY(std::fabs(c->getLength() - length) < 1e-9);
    QCOMPARE(c->getLabelRoot(), (p0 + p1) / 2);
    QCOMPARE(c->getCalibrationText(), QString::number(length, 'f', 2) + " px");
    // The label is centred above the middle of the line.
    const QRectF label = c->getLabelRect(c->getCalibrationText(), 0);
    QVERIFY(std::fabs(label.center().x() - (p0.x() + p1.x()) / 2) < 1);
    // y grows downwards, so above means a smaller y. The extra pixel allows for rounding.
    QVERIFY(label.bottom() <= (p0.y() + p1.y()) / 2 + 1);
    // One handle on each end; dragging an end changes the length and the ticks follow.
    QCOMPARE(c->getResizeRects().size(), 2);
    c->setPt(1, p1 + (p1 - p0));
    QVERIFY(std::fabs(c->getLength() - 2 * length) < 1e-9);
    // The end moved along the line's own direction, so its ticks only shift: in the horizontal row
    // (800, 430) becomes (1400, 430).
    QVERIFY(near(c->getExternPt(2), ticks[2] + (p1 - p0)));
    QVERIFY(c->isMoved((p0 + p1) / 2));
    // An index beyond the second point is ignored; the list is not padded up to it.
    c->setPt(5, QPointF(1, 1));
    QCOMPARE(c->m_pts.size(), 2);
}

void TstAnnotationShapes::calibrationLabelInPixels()
{
    QScopedPointer<GkCalibrationShape> c(
        makeShape<GkCalibrationShape>({ { 200, 400 }, { 800, 400 } }));
    // With these settings a scale bar's label changes to millimetres, while this one must stay in
    // pixels. At 1000 pixels a metre the digits would be the same, so the unit is what tells them
    // apart.
    m_env->resolution = 1000;
    m_env->unit = UNIT_MM;
    QCOMPARE(c->getCalibrationText(), QString("600.00 px"));
    QVERIFY(c->getLabelUpdateRect().isEmpty());
}

// Supplies main with the application object that fonts and text painting need. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstAnnotationShapes)
#include "tst_annotationshapes.moc"
