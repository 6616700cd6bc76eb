// The view base: fitting to the window, zoom steps and their index, the scroll bars' ranges and
// the pan they reset, the width in image pixels, the supported file suffixes, and closing.
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include "fakeview.h"
#include "gkzoom.h"

class TstGkView : public QObject
{
    Q_OBJECT

private slots:
    void fitWindow_data();
    void fitWindow();
    void scaleIndex_data();
    void scaleIndex();
    void scrollBars();
    void widthInImage();
    void supportedSuffix_data();
    void supportedSuffix();
    void closing();
};

void TstGkView::fitWindow_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<int>("index"); // -1: nothing changes
    QTest::addRow("noFrameYet") << QSize(0, 0) << QSize(800, 600) << -1;
    QTest::addRow("tenTimesTooLarge") << QSize(8000, 6000) << QSize(800, 600) << -1;
    QTest::addRow("exactlyFifty") << QSize(1600, 1200) << QSize(800, 600) << 3; // 33
    QTest::addRow("twoHundredFifty") << QSize(320, 240) << QSize(800, 600) << 7; // never above 100
    QTest::addRow("tighterDirection") << QSize(1600, 600) << QSize(800, 600) << 3; // 50 wide
    QTest::addRow("justAboveTen") << QSize(7000, 5000) << QSize(800, 600) << 0;
}

void TstGkView::fitWindow()
{
    QFETCH(QSize, frame);
    QFETCH(QSize, widget);
    QFETCH(int, index);
    FakeView view;
    view.canvasSize = frame;
    view.widgetSize = widget;
    QSignalSpy spy(&view, &GkView::scaleIndexChanged);
    view.fitWindow();
    if (index < 0) {
        QCOMPARE(spy.count(), 0);
        QVERIFY(!view.m_bFitted);
        QCOMPARE(view.scale, 1.0);
        return;
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), index);
    QVERIFY(view.m_bFitted);
    QCOMPARE(view.scale, g_zoom[index] / 100.0);
}

void TstGkView::scaleIndex_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("index");
    QTest::addRow("third") << 0.333 << 3;
    QTest::addRow("hundred") << 1.0 << 7;
    QTest::addRow("fourHundred") << 4.0 << 11;
    QTest::addRow("noStep") << 0.9 << 7;
}

void TstGkView::scaleIndex()
{
    QFETCH(double, scale);
    QFETCH(int, index);
    FakeView view;
    view.scale = scale;
    QCOMPARE(view.getScaleIndex(), index);
}

void TstGkView::scrollBars()
{
    FakeView view;
    view.canvasSize = QSize(1000, 500);
    view.widgetSize = QSize(800, 600);
    view.offset = QPoint(40, 30);
    view.updateScrollBar(1.0);
    // 200 image pixels more than shown: a pan of up to 100 either way, in steps of 10.
    QCOMPARE(view.horizontalBar()->minimum(), -10);
    QCOMPARE(view.horizontalBar()->maximum(), 10);
    QCOMPARE(view.horizontalBar()->value(), 4);
    QVERIFY(!view.horizontalBar()->isHidden());
    // Narrower than the view: no bar, no pan.
    QVERIFY(view.verticalBar()->isHidden());
    QCOMPARE(view.offset.y(), 0);
    // Moving the bar pans by ten pixels a step.
    view.horizontalBar()->setValue(-7);
    QCOMPARE(view.offset.x(), -70);
    // Zoomed out the picture fits: the horizontal pan is reset too.
    view.updateScale(50);
    QCOMPARE(view.scale, 0.5);
    QVERIFY(view.horizontalBar()->isHidden());
    QCOMPARE(view.offset.x(), 0);
}

void TstGkView::widthInImage()
{
    FakeView view;
    view.canvasSize = QSize(3000, 2000);
    view.widgetSize = QSize(800, 600);
    view.scale = 0.5;
    QCOMPARE(view.getWidth2Image(), 1600.0);
    view.scale = 0.1;
    QCOMPARE(view.getWidth2Image(), 3000.0);
    QCOMPARE(view.getCanvSizeInfo(), QString("3000 x 2000"));
    view.canvasSize = QSize(0, 0);
    QCOMPARE(view.getCanvSizeInfo(), QString());
}

void TstGkView::supportedSuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("supported");
    QTest::addRow("png") << "/a/b.png" << true;
    QTest::addRow("capitalPng") << "/a/b.PNG" << false;
    QTest::addRow("jpeg") << "b.jpeg" << true;
    QTest::addRow("tif") << "b.tif" << true;
    QTest::addRow("tiff") << "b.tiff" << true;
    QTest::addRow("bmp") << "b.bmp" << false;
    QTest::addRow("endsWithDot") << "b." << false;
    QTest::addRow("onlyDotFirst") << ".png" << false;
    QTest::addRow("dotInFolder") << "/a.b/picture" << false;
}

void TstGkView::supportedSuffix()
{
    QFETCH(QString, name);
    QFETCH(bool, supported);
    QCOMPARE(saveSupportFormat(name), supported);
}

void TstGkView::closing()
{
    // A view other than an image view announces its closing even when it stays open.
    FakeView processing(2);
    processing.refuse = true;
    QSignalSpy spy(&processing, &GkView::close);
    QVERIFY(processing.preparyClose());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), 2);
    FakeView image(1);
    QSignalSpy imageSpy(&image, &GkView::close);
    QVERIFY(!image.preparyClose());
    QCOMPARE(imageSpy.count(), 0);
}

QTEST_MAIN(TstGkView)
#include "tst_gkview.moc"
