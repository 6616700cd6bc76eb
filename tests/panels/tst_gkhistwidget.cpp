// The histogram widget: the shared scale of the colour curves, the merged colour levels, and the
// dragging of the level markers, with the inputs that must not upset it.
#include <QMouseEvent>
#include <QtTest>

#include <cmath>
#include <limits>

#include "gkhistwidget.h"

namespace {

using Levels = QVector<ushort>; // four lows, then four highs

// Copies every levelChanged while it is delivered: its arrays do not outlive the emission.
struct LevelRecorder
{
    // The lambda holds this, so a recorder must stay in place and alive for as long as the widget
    // may emit. Created after the setup of a case, it records just what the tested step emits.
    explicit LevelRecorder(GkHistWidget &widget)
    {
        QObject::connect(&widget, &GkHistWidget::levelChanged, [this](ushort *low, ushort *high) {
            emitted << Levels {
                low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]
            };
        });
    }
    QList<Levels> emitted;
};

Levels levelsOf(const GkHistWidget &widget)
{
    Levels levels;
    for (int a = 0; a < 4; ++a) {
        levels << widget.lowLevel(a);
    }
    for (int a = 0; a < 4; ++a) {
        levels << widget.highLevel(a);
    }
    return levels;
}

void setLevels(GkHistWidget &widget, const Levels &levels)
{
    widget.setLevel(levels.constData(), levels.constData() + 4);
}

// Mouse events at a widget x, built directly so that the button state of a move is exact.
void sendMouse(GkHistWidget &widget,
               QEvent::Type type,
               int x,
               Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPointF at(x, widget.height() / 2);
    QMouseEvent event(type, at, widget.mapToGlobal(at.toPoint()), button, buttons, Qt::NoModifier);
    // sendEvent() runs the handler before it returns and does no hit testing, so positions outside
    // the widget, such as -1 or 256, arrive too.
    QCoreApplication::sendEvent(&widget, &event);
}

void press(GkHistWidget &widget, int x, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonPress, x, button, button);
}

// Reports the left button as held even when no press came before. A case can thus show that a drag
// depends on the press the widget has seen and not on the buttons of the move.
void move(GkHistWidget &widget, int x)
{
    sendMouse(widget, QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton);
}

// No button counts as held any more, also for a right release in the middle of a left drag, so the
// widget has to go by the button that was released.
void release(GkHistWidget &widget, int x, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonRelease, x, button, Qt::NoButton);
}

// The first row from the top at which the column is not white: where the curve starts.
int firstInkRow(const QImage &image, int x)
{
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(x, y) != QColor(Qt::white)) {
            return y;
        }
    }
    // A blank column gives the image height, a row below the base line.
    return image.height();
}

} // namespace

// Works on GkHistWidget without a panel and without showing it. Histograms go in through
// setHistogram() and are read back as scaled bins or as painted pixels; levels go in through
// setLevel() or mouse events and are read back from the widget or from a LevelRecorder. Channels 0
// to 2 show one colour, 3 the three merged and 4 the grey array, which has index 3. At a width of
// 255 a mouse position equals a bin number, and the rows of the drag case rely on that.
class TstGkHistWidget : public QObject
{
    Q_OBJECT

private slots:
    void normalisation_data();
    void normalisation();
    void curveHeights_data();
    void curveHeights();
    void channelMerge_data();
    void channelMerge();
    void setLevel_data();
    void setLevel();
    void markerDrag_data();
    void markerDrag();
    void dragEndsOnRelease();
    void cursorOverMarkers();
    void zeroWidthIgnoresTheMouse();
};

// Peaks on a plateau of bins 100 to 156 per array, and odd values put into bins 10 and 20.
void TstGkHistWidget::normalisation_data()
{
    QTest::addColumn<QVector<float>>("peaks");
    QTest::addColumn<float>("oddValue");
    QTest::addColumn<QVector<float>>("expected"); // bin 128 of each array after scaling

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A peak of 0 must give 0 and not the result of 0 / 0.
    QTest::addRow("allZeroStaysFlat")
        << QVector<float> { 0, 0, 0, 0 } << 0.0f << QVector<float> { 0, 0, 0, 0 };
    // The highest colour value, 1000, scales the three colours: 500 / 1000 = 0.5 and 250 / 1000 =
    // 0.25. Grey is divided by its own peak, 40 / 40 = 1.
    QTest::addRow("coloursShareOneScale") << QVector<float> { 500, 1000, 250, 40 } << 0.0f
                                          << QVector<float> { 0.5f, 1.0f, 0.25f, 1.0f };
    QTest::addRow("greyAloneHasItsOwnScale")
        << QVector<float> { 0, 0, 0, 7 } << 0.0f << QVector<float> { 0, 0, 0, 1.0f };
    // A comparison with NaN is false, so a plain search for the maximum can go either way on it;
    // the bin has to read 0 like an empty one.
    QTest::addRow("notANumberCountsAsEmpty") << QVector<float> { 500, 1000, 250, 40 } << nan
                                             << QVector<float> { 0.5f, 1.0f, 0.25f, 1.0f };
    // Taken as the peak, infinity would press the other bins down to 0.
    QTest::addRow("infinityCountsAsEmpty") << QVector<float> { 500, 1000, 250, 40 } << inf
                                           << QVector<float> { 0.5f, 1.0f, 0.25f, 1.0f };
    QTest::addRow("negativeCountsAsEmpty") << QVector<float> { 500, 1000, 250, 40 } << -1e9f
                                           << QVector<float> { 0.5f, 1.0f, 0.25f, 1.0f };
}

void TstGkHistWidget::normalisation()
{
    QFETCH(QVector<float>, peaks);
    QFETCH(float, oddValue);
    QFETCH(QVector<float>, expected);
    float hist[4][256] = {};
    for (int a = 0; a < 4; ++a) {
        // The plateau is 57 bins wide with bin 128 in the middle, well away from the edges and
        // from the odd bins 10 and 20.
        for (int i = 100; i <= 156; ++i) {
            hist[a][i] = peaks[a];
        }
        hist[a][10] = oddValue;
        hist[a][20] = oddValue;
    }
    GkHistWidget widget;
    widget.setHistogram(hist);
    for (int a = 0; a < 4; ++a) {
        QCOMPARE(widget.bin(a, 128), expected[a]);
        QCOMPARE(widget.bin(a, 10), 0.0f);
        QCOMPARE(widget.bin(a, 0), 0.0f);
    }
    widget.setHistogram(nullptr);
    QCOMPARE(widget.bin(1, 128), expected[1]);
}

// Peaks 500, 1000, 250 and a grey peak of 40: the curve of each shown channel rises to its
// share of the curve area, which ends one font height above the bottom.
void TstGkHistWidget::curveHeights_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<double>("height"); // of the curve area, 0 to 1

    QTest::addRow("redHalf") << 0 << false << 0.5;
    QTest::addRow("greenFull") << 1 << false << 1.0;
    QTest::addRow("blueQuarter") << 2 << false << 0.25;
    // The topmost of the three curves is green with its 1.0, and the search from the top meets it
    // first.
    QTest::addRow("mergedReachesTheHighest") << 3 << false << 1.0;
    QTest::addRow("greyOwnScale") << 4 << false << 1.0;
    QTest::addRow("emptyOnTheBaseLine") << 3 << true << 0.0;
}

void TstGkHistWidget::curveHeights()
{
    QFETCH(int, channel);
    QFETCH(bool, empty);
    QFETCH(double, height);
    const float peaks[4] = { 500, 1000, 250, 40 };
    float hist[4][256] = {};
    for (int a = 0; a < 4 && !empty; ++a) {
        for (int i = 100; i <= 156; ++i) {
            hist[a][i] = peaks[a];
        }
    }
    GkHistWidget widget;
    widget.resize(255, 120);
    widget.setHistogram(hist);
    widget.setHistogramChannel(static_cast<unsigned char>(channel));
    const QImage image = widget.grab().toImage();
    const int base = widget.height() - widget.fontMetrics().height();
    // Row 0 is the top, so the height is turned round: with a base of 104 rows, 0.25 gives
    // int(0.75 * 104) = 78.
    const int expectedTop = int((1.0 - height) * base);
    QVERIFY2(
        std::abs(firstInkRow(image, 128) - expectedTop) <= 2,
        qPrintable(
            QString("curve top %1, expected %2").arg(firstInkRow(image, 128)).arg(expectedTop)));
    // Outside the plateau the curve lies on the base line.
    QVERIFY(std::abs(firstInkRow(image, 60) - base) <= 2);
}

void TstGkHistWidget::channelMerge_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<Levels>("expected");
    QTest::addColumn<int>("emissions");

    const Levels given { 10, 20, 5, 30, 200, 240, 250, 220 };
    // The lowest low is 5 and the highest high is 250, and the three colours take both. Grey keeps
    // 30 and 220.
    QTest::addRow("mergedTakesTheWidestRange")
        << 3 << Levels { 5, 5, 5, 30, 250, 250, 250, 220 } << 1;
    QTest::addRow("redKeepsThePairs") << 0 << given << 0;
    QTest::addRow("greyKeepsThePairs") << 4 << given << 0;
    QTest::addRow("aboveGreyIsIgnored") << 5 << given << 0;
    QTest::addRow("farAboveGreyIsIgnored") << 255 << given << 0;
}

void TstGkHistWidget::channelMerge()
{
    QFETCH(int, channel);
    QFETCH(Levels, expected);
    QFETCH(int, emissions);
    GkHistWidget widget;
    widget.resize(255, 120);
    // Channel 1 first, so that going to 3 is a real change and an ignored channel has a known one
    // to fall back to.
    widget.setHistogramChannel(1);
    setLevels(widget, Levels { 10, 20, 5, 30, 200, 240, 250, 220 });
    LevelRecorder recorder(widget);

    widget.setHistogramChannel(static_cast<unsigned char>(channel));
    QCOMPARE(levelsOf(widget), expected);
    QCOMPARE(recorder.emitted.size(), emissions);
    if (emissions > 0) {
        QCOMPARE(recorder.emitted.first(), expected);
    }
    QCOMPARE(int(widget.histogramChannel()), channel > 4 ? 1 : channel);
    // Painting a channel that was ignored, or any other, draws without fault.
    QVERIFY(!widget.grab().isNull());
}

void TstGkHistWidget::setLevel_data()
{
    QTest::addColumn<bool>("withLow");
    QTest::addColumn<bool>("withHigh");
    QTest::addColumn<Levels>("given");
    QTest::addColumn<Levels>("expected");

    // The levels of a new widget: the full range for the four pairs.
    const Levels start { 0, 0, 0, 0, 255, 255, 255, 255 };
    QTest::addRow("bothArrays") << true << true << Levels { 1, 2, 3, 4, 101, 102, 103, 104 }
                                << Levels { 1, 2, 3, 4, 101, 102, 103, 104 };
    // Bins end at 255, so 256 and 65535 both become 255; a low may then equal its high.
    QTest::addRow("aboveTheLastBinIsLimited")
        << true << true << Levels { 256, 2, 3, 65535, 300, 255, 1000, 65535 }
        << Levels { 255, 2, 3, 255, 255, 255, 255, 255 };
    QTest::addRow("nullLowKeepsTheLows")
        << false << true << Levels { 1, 2, 3, 4, 101, 102, 103, 104 }
        << Levels { 0, 0, 0, 0, 101, 102, 103, 104 };
    QTest::addRow("nullHighKeepsTheHighs")
        << true << false << Levels { 1, 2, 3, 4, 101, 102, 103, 104 }
        << Levels { 1, 2, 3, 4, 255, 255, 255, 255 };
    QTest::addRow("bothNull") << false << false << Levels { 1, 2, 3, 4, 101, 102, 103, 104 }
                              << start;
}

void TstGkHistWidget::setLevel()
{
    QFETCH(bool, withLow);
    QFETCH(bool, withHigh);
    QFETCH(Levels, given);
    QFETCH(Levels, expected);
    GkHistWidget widget;
    widget.resize(255, 120);
    LevelRecorder recorder(widget);
    widget.setLevel(withLow ? given.constData() : nullptr,
                    withHigh ? given.constData() + 4 : nullptr);
    QCOMPARE(levelsOf(widget), expected);
    QCOMPARE(recorder.emitted.size(), 0);
}

// A 255-pixel-wide widget, so that a pixel is a bin. Every pair starts at (low, high).
void TstGkHistWidget::markerDrag_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("pressAt");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("moveTo");
    QTest::addColumn<int>("expectedLow");
    QTest::addColumn<int>("expectedHigh");
    QTest::addColumn<int>("emissions");

    const int left = Qt::LeftButton;
    // The press at 1 takes the low marker at 0. Moved to 100 it passes the high at 80, so the two
    // change roles: 80 becomes the low and 100 the high. Two emissions are expected, and both must
    // already carry 80 and 100.
    QTest::addRow("lowDraggedPastHighBecomesHigh")
        << 0 << 0 << 80 << 1 << left << 100 << 80 << 100 << 2;
    QTest::addRow("lowDraggedWithinRange") << 0 << 0 << 80 << 2 << left << 40 << 40 << 80 << 1;
    // Crossing downwards, the old low 100 becomes the high, with one emission.
    QTest::addRow("highDraggedPastLowBecomesLow")
        << 1 << 100 << 200 << 198 << left << 50 << 50 << 100 << 1;
    // x 255 equals the width and is the last position accepted; 256 in the next row is refused.
    QTest::addRow("highToTheRightEdge") << 2 << 0 << 80 << 80 << left << 255 << 0 << 255 << 1;
    QTest::addRow("beyondTheRightEdgeIgnored") << 2 << 0 << 80 << 80 << left << 256 << 0 << 80 << 0;
    QTest::addRow("leftOfTheWidgetIgnored") << 2 << 10 << 80 << 10 << left << -1 << 10 << 80 << 0;
    // A marker is grabbed up to 2 pixels away; 3 is too far.
    QTest::addRow("threePixelsAwayGrabsNothing")
        << 0 << 0 << 80 << 3 << left << 100 << 0 << 80 << 0;
    // A press at 100 is 0 pixels from the low and 1 from the high. The low marker is taken, so it
    // goes to 50 and the high stays at 101.
    QTest::addRow("bothInReachLowWins") << 0 << 100 << 101 << 100 << left << 50 << 50 << 101 << 1;
    QTest::addRow("rightButtonGrabsNothing")
        << 0 << 0 << 80 << 80 << int(Qt::RightButton) << 150 << 0 << 80 << 0;
    QTest::addRow("mergedMovesEveryColourPair")
        << 3 << 0 << 80 << 79 << left << 150 << 0 << 150 << 1;
    QTest::addRow("greyMovesTheGreyPair") << 4 << 0 << 80 << 80 << left << 20 << 0 << 20 << 1;
}

void TstGkHistWidget::markerDrag()
{
    QFETCH(int, channel);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(int, pressAt);
    QFETCH(int, button);
    QFETCH(int, moveTo);
    QFETCH(int, expectedLow);
    QFETCH(int, expectedHigh);
    QFETCH(int, emissions);
    GkHistWidget widget;
    widget.resize(255, 120);
    widget.setHistogramChannel(static_cast<unsigned char>(channel));
    const ushort l = ushort(low);
    const ushort h = ushort(high);
    // The four pairs are equal, so the merged view has nothing to change in them before the drag.
    setLevels(widget, Levels { l, l, l, l, h, h, h, h });
    LevelRecorder recorder(widget);

    press(widget, pressAt, Qt::MouseButton(button));
    move(widget, moveTo);

    // Only the shown pair moves; in the merged view that is every colour pair.
    const int shown = channel == 4 ? 3 : (channel == 3 ? 2 : channel);
    Levels expected { l, l, l, l, h, h, h, h };
    for (int a = 0; a < 4; ++a) {
        if (a == shown || (channel == 3 && a < 3)) {
            expected[a] = ushort(expectedLow);
            expected[a + 4] = ushort(expectedHigh);
        }
    }
    QCOMPARE(levelsOf(widget), expected);
    QCOMPARE(recorder.emitted.size(), emissions);
    // Each emission must carry the final levels; in the rows without emissions the loop has
    // nothing to do.
    for (const Levels &levels : recorder.emitted) {
        QCOMPARE(levels, expected);
    }
}

void TstGkHistWidget::dragEndsOnRelease()
{
    GkHistWidget widget;
    widget.resize(255, 120);
    LevelRecorder recorder(widget);
    press(widget, 255);
    move(widget, 200);
    QCOMPARE(widget.highLevel(0), ushort(200));
    // Another button's release does not end the drag; the left one does.
    release(widget, 200, Qt::RightButton);
    move(widget, 190);
    QCOMPARE(widget.highLevel(0), ushort(190));
    release(widget, 190);
    // The move still reports the left button as held, so 190 stays because the release ended the
    // drag. The two emissions are those for 200 and 190.
    move(widget, 150);
    QCOMPARE(widget.highLevel(0), ushort(190));
    QCOMPARE(recorder.emitted.size(), 2);
}

void TstGkHistWidget::cursorOverMarkers()
{
    GkHistWidget widget;
    widget.resize(255, 120);
    const ushort low[4] = { 50, 50, 50, 50 };
    const ushort high[4] = { 200, 200, 200, 200 };
    widget.setLevel(low, high);
    // The reach for the cursor is the same 2 pixels as for a grab: 52 and 198 are inside, 53 is
    // not. No press is needed for it.
    move(widget, 52);
    QCOMPARE(widget.cursor().shape(), Qt::SizeHorCursor);
    move(widget, 53);
    QCOMPARE(widget.cursor().shape(), Qt::ArrowCursor);
    move(widget, 198);
    QCOMPARE(widget.cursor().shape(), Qt::SizeHorCursor);
    // A move outside the widget leaves the cursor as it was.
    move(widget, 300);
    QCOMPARE(widget.cursor().shape(), Qt::SizeHorCursor);
}

void TstGkHistWidget::zeroWidthIgnoresTheMouse()
{
    GkHistWidget widget;
    widget.resize(0, 120);
    // A minimum width would keep the resize from reaching 0, and the case would then test nothing.
    QCOMPARE(widget.width(), 0);
    LevelRecorder recorder(widget);
    // With no width no bin lies under the mouse, so the whole press, move and release has to pass
    // without effect.
    press(widget, 0);
    move(widget, 0);
    release(widget, 0);
    QCOMPARE(recorder.emitted.size(), 0);
    QCOMPARE(widget.lowLevel(0), ushort(0));
    QCOMPARE(widget.highLevel(0), ushort(255));
    // Once it has a width again, the same press grabs the low marker.
    widget.resize(255, 120);
    press(widget, 0);
    move(widget, 10);
    QCOMPARE(widget.lowLevel(0), ushort(10));
}

QTEST_MAIN(TstGkHistWidget)
#include "tst_gkhistwidget.moc"
