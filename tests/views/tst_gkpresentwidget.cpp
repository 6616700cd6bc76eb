// The live and image canvas: widget points mapped to image pixels, the display scale, new
// picture sizes, frames and pictures of every format, the manager's messages, and the mouse
// shared between the region rectangles and the measurement manager.
#include <QSignalSpy>
#include <QtTest>

#include "canvasfixture.h"
#include "gkmeasuremanager.h"
#include "gkrect.h"
#include "gkshape.h"

namespace {

const QRect kRect(QPoint(100, 100), QPoint(199, 149));

// A live canvas 401 x 301 pixels showing a 400 x 300 picture at scale 1: the widget point of an
// image point is one pixel to the right and down.
void setUpLive(TestCanvas &canvas)
{
    // Half sizes are cut to whole pixels: widget column 401 / 2 = 200 shows image column (400 - 1)
    // / 2 = 199, and row 150 shows row 149. Other sizes, another scale or a pan would make
    // widgetPoint wrong.
    canvas.resize(401, 301);
    canvas.setInitSize(400, 300);
    canvas.setAuxRect(ART_WHITEBALANCE, kRect);
    canvas.hideAuxRect(ART_WHITEBALANCE, false);
}

QPoint widgetPoint(QPoint const &imagePoint)
{
    return imagePoint + QPoint(1, 1);
}

// Allows one step per channel, as a colour brought from 16 bits down to 8 may be rounded
// differently on its way to the widget.
bool closeColor(QColor const &a, QColor const &b)
{
    return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1
        && qAbs(a.blue() - b.blue()) <= 1;
}

} // namespace

// The earlier tests set sizes, scales, pictures and messages and read the state back; the last
// three send mouse events and check whether the rectangle or the measurement manager took them.
// The picture bounds and the rectangles' scale are static members of GkShape and GkAuxRect, so one
// canvas can affect another.
class TstGkPresentWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void mapping_data();
    void mapping();
    void sharedBounds();
    void scaleThreshold_data();
    void scaleThreshold();
    void newPictureSize();
    void rawFrames();
    void presentedPictureShared();
    void everyFormat_data();
    void everyFormat();
    void managerMessages_data();
    void managerMessages();
    void pressOnRectangleWithToolChosen();
    void doubleClickOverRectangle();
    void drawingKeepsPresses();
};

void TstGkPresentWidget::init()
{
    GkAuxRect::m_fScale = 1.0;
}

// A point's distance from the widget's centre pixel (400, 300) is divided by the scale and added
// to the picture's centre (500, 300) and the pan; the sum is rounded and held to the picture. For
// (400, 10) without a pan, x is 500 and y is 300 + (10 - 300) / 2 = 155.
void TstGkPresentWidget::mapping_data()
{
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QPointF>("widgetPoint");
    QTest::addColumn<QPointF>("imagePoint");
    QTest::addRow("centreColumn") << QPoint(0, 0) << QPointF(400, 10) << QPointF(500, 155);
    // x is 500 + 1 / 2 = 500.5 and y is 300 - 289 / 2 = 155.5; both round up.
    QTest::addRow("halvesAwayFromZero") << QPoint(0, 0) << QPointF(401, 11) << QPointF(501, 156);
    QTest::addRow("panned") << QPoint(-30, 20) << QPointF(400, 300) << QPointF(470, 320);
    QTest::addRow("leftOfPicture") << QPoint(-400, 0) << QPointF(0, 300) << QPointF(0, 300);
    // 500 + 400 / 2 + 400 = 1100 is held to the width 1001 itself, one past the last pixel column,
    // 1000.
    QTest::addRow("beyondRightEdge") << QPoint(400, 0) << QPointF(800, 300) << QPointF(1001, 300);
    QTest::addRow("belowBottom") << QPoint(0, 300) << QPointF(400, 600) << QPointF(500, 601);
}

void TstGkPresentWidget::mapping()
{
    QFETCH(QPoint, offset);
    QFETCH(QPointF, widgetPoint);
    QFETCH(QPointF, imagePoint);
    TestCanvas canvas;
    canvas.resize(801, 601);
    canvas.setInitSize(1001, 601);
    canvas.setScale(2.0);
    QCOMPARE(canvas.center(), QPoint(500, 300));
    canvas.setOffset(offset);
    QCOMPARE(canvas.mapToImageCoord(widgetPoint), imagePoint);
    QCOMPARE(canvas.centerToImageCrood(), QPointF(QPoint(500, 300) + offset));
}

void TstGkPresentWidget::sharedBounds()
{
    // A snapshot of another size added while the live view stays current: points on the live
    // canvas are held to the snapshot's bounds until the live view is made current again.
    TestCanvas live;
    live.resize(801, 601);
    live.setInitSize(1001, 601);
    live.setScale(2.0);
    TestCanvas snapshot;
    snapshot.setInitSize(200, 100);
    QCOMPARE(GkShape::m_fW, 200.0);
    // By its own picture the live canvas would give (500, 155); the static bounds left by the
    // snapshot cut that to (200, 100).
    QCOMPARE(live.mapToImageCoord(QPointF(400, 10)), QPointF(200, 100));
    live.resetMManager();
    QCOMPARE(GkShape::m_fW, 1001.0);
    QCOMPARE(GkShape::m_fH, 601.0);
    QCOMPARE(live.mapToImageCoord(QPointF(400, 10)), QPointF(500, 155));
}

// A change of 0.0000005 is ignored, one of 0.00001 is taken. The shared rectangle scale follows a
// canvas built with rectangles, while one built without them leaves it alone.
void TstGkPresentWidget::scaleThreshold_data()
{
    QTest::addColumn<bool>("withRects");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("result");
    QTest::addColumn<double>("rectScale");
    QTest::addRow("belowThreshold") << true << 1.0000005 << 1.0 << 1.0;
    QTest::addRow("aboveThreshold") << true << 1.00001 << 1.00001 << 1.00001;
    QTest::addRow("liveSetsRectScale") << true << 2.0 << 2.0 << 2.0;
    QTest::addRow("imageLeavesRectScale") << false << 2.0 << 2.0 << 1.0;
}

void TstGkPresentWidget::scaleThreshold()
{
    QFETCH(bool, withRects);
    QFETCH(double, scale);
    QFETCH(double, result);
    QFETCH(double, rectScale);
    TestCanvas canvas(withRects);
    canvas.resize(100, 100);
    canvas.setInitSize(50, 50);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QCoreApplication::processEvents();
    // The paints caused by showing the window have been worked off by now, so those counted from
    // here on come from setScale.
    canvas.paints = 0;
    canvas.setScale(scale);
    QCoreApplication::processEvents();
    QCOMPARE(canvas.getScale(), result);
    QCOMPARE(GkAuxRect::m_fScale, rectScale);
    QCOMPARE(canvas.paints > 0, result != 1.0);
}

void TstGkPresentWidget::newPictureSize()
{
    TestCanvas canvas(true);
    QCOMPARE(canvas.getFrameSize(), QSize(-1, -1));
    canvas.setOffset(QPoint(7, -3));
    canvas.setInitSize(6, 3);
    QCOMPARE(canvas.getFrameSize(), QSize(6, 3));
    QCOMPARE(canvas.image().format(), QImage::Format_RGB888);
    QCOMPARE(canvas.image().pixel(5, 2), qRgb(171, 171, 171));
    // The centre is (size - 1) / 2 in whole numbers: 5 / 2 = 2 and 2 / 2 = 1.
    QCOMPARE(canvas.center(), QPoint(2, 1));
    // A new size drops the pan set above, and the bounds for shapes and for region rectangles
    // follow the picture.
    QCOMPARE(canvas.getOffsetPt(), QPoint(0, 0));
    QCOMPARE(GkShape::m_fW, 6.0);
    QCOMPARE(GkShape::m_fH, 3.0);
    QCOMPARE(GkAuxRect::m_iMaxW, 6);
    QCOMPARE(GkAuxRect::m_iMaxH, 3);
}

void TstGkPresentWidget::rawFrames()
{
    // RGB888 rows of 5 pixels are padded from 15 to 16 bytes.
    const int w = 5, h = 3, stride = 16;
    QByteArray frame(stride * h, '\0');
    for (int i = 0; i < frame.size(); ++i) {
        // The value wraps at 256, but as 7 is odd all 48 bytes still differ, so a shifted or
        // swapped row would show.
        frame[i] = char(i * 7);
    }
    TestCanvas canvas(true);
    // A picture of another format at the same size comes first: the frame still lands in an
    // RGB888 picture.
    QImage palette(w, h, QImage::Format_Indexed8);
    palette.setColorTable({ qRgb(1, 2, 3) });
    palette.fill(0);
    canvas.present(palette);
    canvas.setOffset(QPoint(4, 4));
    canvas.present(frame.data(), w, h);
    QCOMPARE(canvas.image().format(), QImage::Format_RGB888);
    QCOMPARE(canvas.image().bytesPerLine(), stride);
    for (int y = 0; y < h; ++y) {
        // Compares the 15 colour bytes of each row; the sixteenth is padding and belongs to no
        // pixel.
        QCOMPARE(QByteArray(reinterpret_cast<char const *>(canvas.image().constScanLine(y)), 15),
                 frame.mid(y * stride, 15));
    }
    // A frame of the same size keeps the pan; one of another size starts afresh.
    canvas.setOffset(QPoint(4, 4));
    canvas.present(frame.data(), w, h);
    QCOMPARE(canvas.getOffsetPt(), QPoint(4, 4));
    QByteArray larger(8 * 3 * 2, char(9));
    canvas.present(larger.data(), 8, 2);
    QCOMPARE(canvas.getFrameSize(), QSize(8, 2));
    QCOMPARE(canvas.center(), QPoint(3, 0));
    QCOMPARE(canvas.getOffsetPt(), QPoint(0, 0));
    QCOMPARE(canvas.image().pixel(7, 1), qRgb(9, 9, 9));
}

void TstGkPresentWidget::presentedPictureShared()
{
    // A picture handed over is shown without a copy; still, neither the caller's later changes nor
    // the next frame reach the other holder.
    TestCanvas canvas;
    QImage picture(4, 2, QImage::Format_RGB888);
    picture.fill(qRgb(10, 20, 30));
    canvas.present(picture);
    QCOMPARE(canvas.getFrameSize(), QSize(4, 2));
    // Equal addresses prove that the pixels were not copied. constBits matters here, since bits()
    // would detach a shared image and give it pixels of its own.
    QCOMPARE(canvas.image().constBits(), picture.constBits());
    // QImage shares its pixels until one holder writes: fill detaches the caller's image first,
    // and the canvas keeps the old colour.
    picture.fill(qRgb(200, 0, 0));
    QCOMPARE(canvas.image().pixel(3, 1), qRgb(10, 20, 30));

    // This copy shares the canvas's pixels, so a frame written straight into them would change it
    // too.
    const QImage held = canvas.image();
    QByteArray frame(12 * 2, char(77)); // rows of 4 pixels are 12 bytes, a multiple of 4
    canvas.present(frame.data(), 4, 2);
    QCOMPARE(canvas.image().pixel(0, 0), qRgb(77, 77, 77));
    QCOMPARE(canvas.image().pixel(3, 1), qRgb(77, 77, 77));
    QCOMPARE(held.pixel(0, 0), qRgb(10, 20, 30));
}

void TstGkPresentWidget::everyFormat_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addRow("mono") << QImage::Format_Mono;
    QTest::addRow("monoLsb") << QImage::Format_MonoLSB;
    QTest::addRow("palette") << QImage::Format_Indexed8;
    QTest::addRow("grey8") << QImage::Format_Grayscale8;
    QTest::addRow("grey16") << QImage::Format_Grayscale16;
    QTest::addRow("rgb888") << QImage::Format_RGB888;
    QTest::addRow("rgb32") << QImage::Format_RGB32;
    QTest::addRow("argb32") << QImage::Format_ARGB32;
    QTest::addRow("rgbx64") << QImage::Format_RGBX64;
    QTest::addRow("rgba64") << QImage::Format_RGBA64;
}

void TstGkPresentWidget::everyFormat()
{
    QFETCH(QImage::Format, format);
    QImage source(5, 5, QImage::Format_RGB32);
    source.fill(QColor(200, 60, 30));
    source.setPixel(2, 2, qRgb(250, 250, 250));
    // From here on source is the converted picture, so the canvas is compared with the colours the
    // format could keep, such as the two of a mono image, and not with those filled in above.
    source = source.convertToFormat(format);
    TestCanvas canvas;
    // A widget of 41 pixels has its centre at 20 and a picture of 5 at 2, so the picture covers 18
    // to 22 and (19, 20) shows pixel (1, 2).
    canvas.resize(41, 41);
    canvas.present(source);
    QCOMPARE(canvas.getFrameSize(), QSize(5, 5));
    QCOMPARE(canvas.image().format(), format);
    // Drawn as it is: the picture's centre pixel at the widget centre, grey around it.
    const QImage shown = canvas.grab().toImage();
    QVERIFY(closeColor(shown.pixelColor(20, 20), QColor(source.pixel(2, 2))));
    QVERIFY(closeColor(shown.pixelColor(19, 20), QColor(source.pixel(1, 2))));
    QCOMPARE(shown.pixelColor(0, 0), QColor(171, 171, 171));
}

// Messages 1 and 6 are passed on and repaint, 4 and 7 are just passed on, 0 is dropped. Message 2
// sets the cursor and is not passed on: with value1 2, value2 is a Qt cursor shape; with value1 1
// it picks one of the canvas's own cursors. Unknown values leave the cursor as it was.
void TstGkPresentWidget::managerMessages_data()
{
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("value1");
    QTest::addColumn<int>("value2");
    QTest::addColumn<bool>("forwarded");
    QTest::addColumn<bool>("repainted");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QPoint>("hotSpot"); // of an image cursor
    // No row asks for this shape, so a cursor left alone can be told from one set to the arrow.
    const int unchanged = Qt::PointingHandCursor;
    QTest::addRow("none") << 0 << 1 << 2 << false << false << unchanged << QPoint();
    QTest::addRow("repaint") << 1 << 5 << -1 << true << true << unchanged << QPoint();
    QTest::addRow("focus") << 6 << 2 << -1 << true << true << unchanged << QPoint();
    QTest::addRow("added") << 4 << 3 << -1 << true << false << unchanged << QPoint();
    QTest::addRow("toggled") << 7 << 1 << -1 << true << false << unchanged << QPoint();
    QTest::addRow("qtShape") << 2 << 2 << int(Qt::SizeHorCursor) << false << false
                             << int(Qt::SizeHorCursor) << QPoint();
    QTest::addRow("arrow") << 2 << 1 << 3 << false << false << int(Qt::ArrowCursor) << QPoint();
    QTest::addRow("dragMove") << 2 << 1 << 4 << false << false << int(Qt::BitmapCursor)
                              << QPoint(12, 10);
    QTest::addRow("labelMove") << 2 << 1 << 5 << false << false << int(Qt::BitmapCursor)
                               << QPoint(-1, -1); // the image's centre
    QTest::addRow("unknownOwnCursor") << 2 << 1 << 9 << false << false << unchanged << QPoint();
    QTest::addRow("unknownKind") << 2 << 3 << 4 << false << false << unchanged << QPoint();
}

void TstGkPresentWidget::managerMessages()
{
    QFETCH(int, message);
    QFETCH(int, value1);
    QFETCH(int, value2);
    QFETCH(bool, forwarded);
    QFETCH(bool, repainted);
    QFETCH(int, cursor);
    QFETCH(QPoint, hotSpot);
    TestCanvas canvas;
    canvas.resize(50, 50);
    canvas.setCursor(Qt::PointingHandCursor);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QCoreApplication::processEvents();
    canvas.paints = 0;
    QSignalSpy spy(&canvas, &GkWidget::postCustomMsg);
    // Emitting the manager's signal from here tests the canvas's answer without bringing the
    // manager into a state that would send it.
    emit canvas.getMManager()->postMeasureMsg(eMMsg(message), value1, value2);
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), forwarded ? 1 : 0);
    if (forwarded) {
        QCOMPARE(spy.first().at(0).value<eMMsg>(), eMMsg(message));
        QCOMPARE(spy.first().at(1).toInt(), value1);
    }
    QCOMPARE(canvas.paints > 0, repainted);
    QCOMPARE(int(canvas.cursor().shape()), cursor);
    if (cursor == Qt::BitmapCursor) {
        const QPixmap image = canvas.cursor().pixmap();
        QVERIFY(!image.isNull());
        // A negative x in the table stands for the middle of the image, which can be worked out
        // once the cursor's pixmap is at hand.
        const QPoint expected
            = hotSpot.x() < 0 ? QPoint(image.width() / 2, image.height() / 2) : hotSpot;
        QCOMPARE(canvas.cursor().hotSpot(), expected);
    }
}

void TstGkPresentWidget::pressOnRectangleWithToolChosen()
{
    TestCanvas canvas(true);
    setUpLive(canvas);
    GkMeasureManager *manager = canvas.getMManager();
    manager->setMeasureMode(MM_RECT);
    QSignalSpy spy(&canvas, &GkPresentWidget::auxRectChanged);
    // The move has to come before the press: hovering is what makes the rectangle the focus
    // rectangle and shows the move cursor.
    sendMouse(&canvas, QEvent::MouseMove, widgetPoint(QPoint(150, 120)));
    QCOMPARE(canvas.focusRect(), canvas.wbRect());
    QCOMPARE(canvas.cursor().shape(), Qt::SizeAllCursor);
    sendMouse(&canvas, QEvent::MouseButtonPress, widgetPoint(QPoint(150, 120)));
    // The tool is given up and the press starts dragging the rectangle, drawing nothing.
    QVERIFY(canvas.dragging());
    QCOMPARE(manager->m_eMode, MM_SELECT);
    QCOMPARE(manager->m_curShape, nullptr);
    QVERIFY(manager->m_shapeList.isEmpty());
    sendMouse(&canvas, QEvent::MouseMove, widgetPoint(QPoint(160, 125)));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toRect(), kRect.translated(10, 5));
    QCOMPARE(spy.first().at(1).value<eAuxRectType>(), ART_WHITEBALANCE);
    sendMouse(&canvas, QEvent::MouseButtonRelease, widgetPoint(QPoint(160, 125)));
    QVERIFY(!canvas.dragging());
    // The tool is not taken up again: the next press away from the rectangles draws nothing.
    sendMouse(&canvas, QEvent::MouseMove, widgetPoint(QPoint(300, 250)));
    sendMouse(&canvas, QEvent::MouseButtonPress, widgetPoint(QPoint(300, 250)));
    QCOMPARE(manager->m_eMode, MM_SELECT);
    // State 1 means that a shape is being drawn, as drawingKeepsPresses checks after its first
    // press.
    QVERIFY(manager->m_iDrawState != 1);
}

void TstGkPresentWidget::doubleClickOverRectangle()
{
    TestCanvas canvas(true);
    setUpLive(canvas);
    GkMeasureManager *manager = canvas.getMManager();
    auto *shape = new GkRect;
    shape->setPt(0, QPointF(140, 110));
    shape->setPt(1, QPointF(180, 140));
    manager->addShape(shape);
    // Adding a shape may leave it current; without this reset the check after the double click
    // could pass by itself.
    manager->setCurShape(nullptr);
    QSignalSpy spy(&canvas, &GkPresentWidget::auxRectChanged);
    // The point lies on the shape's left edge and also inside the region rectangle, so both could
    // claim the double click.
    sendMouse(&canvas, QEvent::MouseMove, widgetPoint(QPoint(140, 125)));
    QCOMPARE(canvas.focusRect(), canvas.wbRect());
    sendMouse(&canvas, QEvent::MouseButtonDblClick, widgetPoint(QPoint(140, 125)));
    // The manager took it (the shape under the pointer became current); the rectangle did not.
    QCOMPARE(manager->m_curShape, shape);
    QVERIFY(!canvas.dragging());
    QCOMPARE(canvas.wbRect()->m_rect, kRect);
    QCOMPARE(spy.count(), 0);
}

void TstGkPresentWidget::drawingKeepsPresses()
{
    // While a shape is being drawn, a press over a rectangle places the shape's next point.
    TestCanvas canvas(true);
    setUpLive(canvas);
    GkMeasureManager *manager = canvas.getMManager();
    manager->setMeasureMode(MM_RECT);
    sendMouse(&canvas, QEvent::MouseButtonPress, widgetPoint(QPoint(300, 250)));
    sendMouse(&canvas, QEvent::MouseButtonRelease, widgetPoint(QPoint(300, 250)));
    // The drawing outlasts the release: the shape still waits for its second point, which the next
    // press gives.
    QCOMPARE(manager->m_iDrawState, 1);
    sendMouse(&canvas, QEvent::MouseMove, widgetPoint(QPoint(150, 120)));
    // The same hover gives the rectangle the focus when nothing is being drawn; here it must not,
    // or the press could start a drag.
    QCOMPARE(canvas.focusRect(), nullptr);
    sendMouse(&canvas, QEvent::MouseButtonPress, widgetPoint(QPoint(150, 120)));
    QVERIFY(!canvas.dragging());
    QCOMPARE(manager->m_shapeList.size(), 1);
    QCOMPARE(manager->m_shapeList.first()->getPt(1), QPointF(150, 120));
    QCOMPARE(canvas.wbRect()->m_rect, kRect);
}

QTEST_MAIN(TstGkPresentWidget)
#include "tst_gkpresentwidget.moc"
