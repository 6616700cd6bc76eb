// The blending engine's rules: construction, the checkerboard, canvas positions and the far and
// outside flags, which positions are worth blending, the queue and its skip rule, bad frames,
// reading the canvas for the view, the worker's guard, the drain wait and destruction.
#include <QtTest>

#include "blendkit.h"
#include "gkblend.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

Q_DECLARE_METATYPE(std::vector<bool>)

namespace {

constexpr int kFrameW = 100;
constexpr int kFrameH = 80;
constexpr int kCanvasW = 800;
constexpr int kCanvasH = 640;

std::unique_ptr<CGkBlend> makeEngine(blendkit::EventRecorder &events)
{
    return std::make_unique<CGkBlend>(kFrameW,
                                      kFrameH,
                                      kCanvasW,
                                      kCanvasH,
                                      cv::Point(kCanvasW / 2, kCanvasH / 2),
                                      &blendkit::EventRecorder::callback,
                                      &events);
}

cv::Mat frameAt(int seed)
{
    return blendkit::texture(cv::Size(kFrameW, kFrameH), seed);
}

cv::Mat pattern(int width, int height)
{
    cv::Mat p(height, width, CV_8UC3);
    CGkBlend::fillPattern(p);
    return p;
}

QVector<QPoint> points(std::initializer_list<QPoint> list)
{
    return QVector<QPoint>(list);
}

} // namespace

class TstGkBlend : public QObject
{
    Q_OBJECT

private slots:
    void badConstruction_data();
    void badConstruction();
    void checkerboard_data();
    void checkerboard();
    void canvasPosition_data();
    void canvasPosition();
    void cropBeforeAnyFrame();
    void worthBlending_data();
    void worthBlending();
    void queueRules_data();
    void queueRules();
    void badFrames_data();
    void badFrames();
    void readCanvas_data();
    void readCanvas();
    void readRefused_data();
    void readRefused();
    void readDuringExpansion();
    void zoomedOutReadAverages();
    void workerGuard_data();
    void workerGuard();
    void drainWaitHasDeadline();
    void destroyWhileBlending();
    void stopWorker_data();
    void stopWorker();
    void strictlyInside_data();
    void strictlyInside();
    void geometryHelpers();
};

void TstGkBlend::badConstruction_data()
{
    QTest::addColumn<int>("fw");
    QTest::addColumn<int>("fh");
    QTest::addColumn<int>("cw");
    QTest::addColumn<int>("ch");
    QTest::addRow("zeroFrameWidth") << 0 << 80 << 800 << 640;
    QTest::addRow("negativeFrameHeight") << 100 << -1 << 800 << 640;
    QTest::addRow("zeroCanvasWidth") << 100 << 80 << 0 << 640;
    QTest::addRow("negativeCanvasHeight") << 100 << 80 << 800 << -640;
}

void TstGkBlend::badConstruction()
{
    QFETCH(int, fw);
    QFETCH(int, fh);
    QFETCH(int, cw);
    QFETCH(int, ch);
    QVERIFY_EXCEPTION_THROWN(CGkBlend(fw, fh, cw, ch, cv::Point(0, 0), nullptr, nullptr),
                             cv::Exception);
}

void TstGkBlend::checkerboard_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<int>("value");
    // 300 x 300: band 0 is rows 172..299 (grey from column 0), band 1 rows 44..171 (grey from
    // column 128), band 2 rows 0..43 (grey from column 0), squares every 256 columns.
    QTest::addRow("bottomLeftGrey") << QPoint(0, 299) << 204;
    QTest::addRow("bottomBandEndsAt127") << QPoint(127, 299) << 204;
    QTest::addRow("bottomBandWhiteAt128") << QPoint(128, 299) << 255;
    QTest::addRow("bottomBandGreyAgainAt256") << QPoint(256, 299) << 204;
    QTest::addRow("bandTopRow172") << QPoint(0, 172) << 204;
    QTest::addRow("secondBandWhiteAtLeft") << QPoint(0, 171) << 255;
    QTest::addRow("secondBandGreyAt128") << QPoint(128, 171) << 204;
    QTest::addRow("cutBandAtTopGrey") << QPoint(0, 0) << 204;
    QTest::addRow("cutSquareAtTopRight") << QPoint(299, 0) << 204;
}

// Counted from the bottom-left corner, which is grey; over a padded buffer the padding is zeroed.
void TstGkBlend::checkerboard()
{
    QFETCH(QPoint, pixel);
    QFETCH(int, value);
    const int stride = 300 * 3 + 4;
    std::vector<uchar> buffer(size_t(stride) * 300, 0x5A);
    cv::Mat image(300, 300, CV_8UC3, buffer.data(), stride);
    CGkBlend::fillPattern(image);
    const cv::Vec3b p = image.at<cv::Vec3b>(pixel.y(), pixel.x());
    QCOMPARE(int(p[0]), value);
    QCOMPARE(int(p[1]), value);
    QCOMPARE(int(p[2]), value);
    for (int y = 0; y < 300; ++y) {
        for (int b = 900; b < stride; ++b) {
            QCOMPARE(int(buffer[size_t(y) * stride + b]), 0);
        }
    }
}

void TstGkBlend::canvasPosition_data()
{
    QTest::addColumn<QVector<QPoint>>("offsets");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<bool>("far");
    QTest::addColumn<bool>("outside");
    // Frame 100 x 80 on an 800 x 640 canvas with the origin in its centre. Before anything is
    // queued the last queued position counts as the first frame's + (11, 9).
    QTest::addRow("firstFrameAtOrigin")
        << points({ { 0, 0 } }) << QPoint(400, 320) << false << false;
    QTest::addRow("rightEdgeOnCanvasEdge")
        << points({ { 0, 0 }, { 300, 0 } }) << QPoint(700, 320) << true << false;
    QTest::addRow("onePixelPastRight")
        << points({ { 0, 0 }, { 301, 0 } }) << QPoint(701, 320) << true << false;
    // One pixel past an edge is the rounding of a sub-pixel place and grows nothing; two do.
    QTest::addRow("twoPixelsPastRight")
        << points({ { 0, 0 }, { 302, 0 } }) << QPoint(702, 320) << true << true;
    QTest::addRow("bottomEdgeOnCanvasEdge")
        << points({ { 0, 0 }, { 0, 240 } }) << QPoint(400, 560) << true << false;
    QTest::addRow("onePixelPastBottom")
        << points({ { 0, 0 }, { 0, 241 } }) << QPoint(400, 561) << true << false;
    QTest::addRow("twoPixelsPastBottom")
        << points({ { 0, 0 }, { 0, 242 } }) << QPoint(400, 562) << true << true;
    QTest::addRow("leftOfCanvas") << points({ { 0, 0 }, { -401, 0 } }) << QPoint(-1, 320) << true
                                  << false;
    QTest::addRow("aboveCanvas") << points({ { 0, 0 }, { 0, -321 } }) << QPoint(400, -1) << true
                                 << false;
    QTest::addRow("twoLeftOfCanvas") << points({ { 0, 0 }, { -402, 0 } }) << QPoint(-2, 320)
                                     << true << true;
    QTest::addRow("twoAboveCanvas") << points({ { 0, 0 }, { 0, -322 } }) << QPoint(400, -2)
                                    << true << true;
    QTest::addRow("exactlyOneFrameAwayIsNotFar")
        << points({ { 0, 0 }, { 111, 0 } }) << QPoint(511, 320) << false << false;
    QTest::addRow("justOverOneFrameIsFar")
        << points({ { 0, 0 }, { 112, 0 } }) << QPoint(512, 320) << true << false;
    QTest::addRow("exactlyOneFrameDownIsNotFar")
        << points({ { 0, 0 }, { 0, 89 } }) << QPoint(400, 409) << false << false;
    QTest::addRow("justOverOneFrameDownIsFar")
        << points({ { 0, 0 }, { 0, 90 } }) << QPoint(400, 410) << true << false;
    QTest::addRow("outsideStaysSetOnceSet")
        << points({ { 0, 0 }, { 302, 0 }, { 0, 0 } }) << QPoint(400, 320) << false << true;
}

void TstGkBlend::canvasPosition()
{
    QFETCH(QVector<QPoint>, offsets);
    QFETCH(QPoint, position);
    QFETCH(bool, far);
    QFETCH(bool, outside);
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    int x = 0;
    int y = 0;
    bool isFar = false;
    bool isOutside = false;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const QPoint &o : offsets) {
        x = o.x();
        y = o.y();
        engine->offsetToView(x, y, isFar, isOutside);
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + kFrameW);
        bottom = std::max(bottom, y + kFrameH);

        int backX = x;
        int backY = y;
        engine->offsetFromView(backX, backY);
        QCOMPARE(QPoint(backX, backY), o);
    }
    QCOMPARE(QPoint(x, y), position);
    QCOMPARE(isFar, far);
    QCOMPARE(isOutside, outside);
    // Every reported frame widens the stitched bounds (the first frame's corner is included from
    // the start).
    int cx, cy, cw, ch;
    engine->getCropParams(cx, cy, cw, ch);
    QCOMPARE(QRect(cx, cy, cw, ch), QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void TstGkBlend::cropBeforeAnyFrame()
{
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    int x, y, w, h;
    engine->getCropParams(x, y, w, h);
    QCOMPARE(QRect(x, y, w, h), QRect(400, 400, kFrameW, -kFrameH));
}

void TstGkBlend::worthBlending_data()
{
    QTest::addColumn<QVector<QPoint>>("positions");
    QTest::addColumn<std::vector<bool>>("expected");
    QTest::addColumn<QString>("condition");
    // Unshifted positions; half a frame is 50 x 40.
    QTest::addRow("firstCallWithoutMovement")
        << points({ { 400, 320 } }) << std::vector<bool> { true } << "";
    QTest::addRow("smallMovesAddUpToHalfFrame")
        << points({ { 400, 320 }, { 410, 320 }, { 420, 320 }, { 430, 320 }, { 450, 320 } })
        << std::vector<bool> { true, false, false, false, true } << "";
    QTest::addRow("backAndForthAddsUp")
        << points({ { 400, 320 }, { 420, 320 }, { 400, 320 }, { 410, 320 } })
        << std::vector<bool> { true, false, false, true } << "";
    QTest::addRow("verticalHalfFrame")
        << points({ { 400, 320 }, { 400, 340 }, { 400, 359 }, { 400, 360 } })
        << std::vector<bool> { true, false, false, true } << "";
    QTest::addRow("stageStopsOnceWorth")
        << points({ { 400, 320 }, { 410, 320 }, { 410, 320 }, { 410, 320 } })
        << std::vector<bool> { true, false, true, false } << "";
    QTest::addRow("bothAxesReset")
        << points({ { 400, 320 }, { 430, 345 }, { 460, 370 }, { 470, 380 } })
        << std::vector<bool> { true, false, true, false } << "";
    QTest::addRow("horizontalResetKeepsVertical")
        << points({ { 400, 320 }, { 430, 335 }, { 460, 350 }, { 460, 365 } })
        << std::vector<bool> { true, false, true, true } << "";
    QTest::addRow("blurredFrameIsWorth") << points({ { 400, 320 }, { 410, 320 }, { 420, 320 } })
                                         << std::vector<bool> { true, true, true } << "notSharp";
    QTest::addRow("afterFailedBlendIsWorth")
        << points({ { 400, 320 }, { 410, 320 } }) << std::vector<bool> { true, true } << "failed";
}

void TstGkBlend::worthBlending()
{
    QFETCH(QVector<QPoint>, positions);
    QFETCH(std::vector<bool>, expected);
    QFETCH(QString, condition);
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    if (condition == "notSharp") {
        engine->setSharpFrame(false);
    } else if (condition == "failed") {
        // A frame that cannot be written makes the worker mark the blend as failed.
        int x = 10;
        int y = 10;
        QVERIFY(engine->pushFrameToBlend(cv::Mat(), x, y));
        QVERIFY(events.waitForCount(1));
    }
    for (int i = 0; i < positions.size(); ++i) {
        QCOMPARE(engine->isValidFrame(positions[i].x(), positions[i].y()), bool(expected[i]));
    }
}

void TstGkBlend::queueRules_data()
{
    QTest::addColumn<QVector<QPoint>>("pushes");
    QTest::addColumn<std::vector<bool>>("queued");
    QTest::addColumn<QVector<QPoint>>("waiting");
    QTest::addColumn<bool>("afterFailure");
    // The held frame was queued at (100, 100); a tenth of a frame is 10 x 8.
    QTest::addRow("withinTenthSkipped")
        << points({ { 110, 108 } }) << std::vector<bool> { false } << QVector<QPoint>() << false;
    QTest::addRow("withinTenthBackwardsSkipped")
        << points({ { 90, 92 } }) << std::vector<bool> { false } << QVector<QPoint>() << false;
    QTest::addRow("justBeyondTenthAcross") << points({ { 111, 100 } }) << std::vector<bool> { true }
                                           << points({ { 111, 100 } }) << false;
    QTest::addRow("justBeyondTenthDown") << points({ { 100, 109 } }) << std::vector<bool> { true }
                                         << points({ { 100, 109 } }) << false;
    QTest::addRow("comparedWithLastQueued") << points({ { 200, 100 }, { 205, 100 }, { 100, 100 } })
                                            << std::vector<bool> { true, false, true }
                                            << points({ { 200, 100 }, { 100, 100 } }) << false;
    QTest::addRow("failureBypassesSkipOnce")
        << points({ { 100, 100 }, { 100, 100 } }) << std::vector<bool> { true, false }
        << points({ { 100, 100 } }) << true;
    QVector<QPoint> twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve << QPoint(100 + 50 * i, 100);
    }
    QTest::addRow("elevenWaitingDropOldest")
        << twelve << std::vector<bool>(12, true) << twelve.mid(1) << false;
    QVector<QPoint> twelveThenNear = twelve;
    twelveThenNear << QPoint(702, 101);
    std::vector<bool> allButLast(13, true);
    allButLast.back() = false;
    QTest::addRow("fullQueueDropsEvenForSkippedPush")
        << twelveThenNear << allButLast << twelve.mid(2) << false;
    QTest::addRow("farAndOutsideAreQueued")
        << points({ { 5000, 100 }, { -300, -300 } }) << std::vector<bool> { true, true }
        << points({ { 5000, 100 }, { -300, -300 } }) << false;
}

// With the worker held inside its callback after the first frame, the queue is under the test's
// control.
void TstGkBlend::queueRules()
{
    QFETCH(QVector<QPoint>, pushes);
    QFETCH(std::vector<bool>, queued);
    QFETCH(QVector<QPoint>, waiting);
    QFETCH(bool, afterFailure);
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    events.hold();
    // A failed check returns early: let the worker go before the engine joins it.
    auto letGo = qScopeGuard([&] { events.release(); });
    int x = 100;
    int y = 100;
    // A frame of the wrong size fails its blend, a good one is written.
    QVERIFY(engine->pushFrameToBlend(afterFailure ? cv::Mat() : frameAt(1), x, y));
    QVERIFY(events.waitUntilHeld());

    const cv::Mat frame = frameAt(2);
    for (int i = 0; i < pushes.size(); ++i) {
        int px = pushes[i].x();
        int py = pushes[i].y();
        QCOMPARE(engine->pushFrameToBlend(frame, px, py), bool(queued[i]));
    }
    QVector<QPoint> got;
    for (const cv::Point &p : engine->queuedPositions()) {
        got << QPoint(p.x, p.y);
    }
    QCOMPARE(got, waiting);
    events.release();
    QVERIFY(engine->waitForQueueDrained(10000));
    QCOMPARE(events.count(STITCH_EV_FRAME_DONE), 1 + waiting.size());
    QCOMPARE(int(events.events().size()), 1 + waiting.size());
}

void TstGkBlend::badFrames_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("type");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<bool>("written");
    const QSize good(kFrameW, kFrameH);
    QTest::addRow("goodFrameWrittenAsItIs") << good << CV_8UC3 << QPoint(300, 200) << true;
    QTest::addRow("noPixels") << QSize(0, 0) << CV_8UC3 << QPoint(300, 200) << false;
    QTest::addRow("otherWidth") << QSize(99, kFrameH) << CV_8UC3 << QPoint(300, 200) << false;
    QTest::addRow("otherHeight") << QSize(kFrameW, 81) << CV_8UC3 << QPoint(300, 200) << false;
    QTest::addRow("grey") << good << CV_8UC1 << QPoint(300, 200) << false;
    QTest::addRow("sixteenBit") << good << CV_16UC3 << QPoint(300, 200) << false;
    QTest::addRow("twoLeftOfCanvas") << good << CV_8UC3 << QPoint(-2, 200) << false;
    QTest::addRow("twoAboveCanvas") << good << CV_8UC3 << QPoint(300, -2) << false;
    QTest::addRow("rightEdgeOnCanvasEdge") << good << CV_8UC3 << QPoint(700, 200) << true;
    QTest::addRow("bottomEdgeOnCanvasEdge") << good << CV_8UC3 << QPoint(300, 560) << true;
    QTest::addRow("lastInsidePosition") << good << CV_8UC3 << QPoint(699, 559) << true;
    // One pixel past an edge is the rounding of a sub-pixel place: written as it lies.
    QTest::addRow("onePixelLeftOfCanvas") << good << CV_8UC3 << QPoint(-1, 200) << true;
    QTest::addRow("onePixelPastBottom") << good << CV_8UC3 << QPoint(300, 561) << true;
    QTest::addRow("twoPixelsPastRight") << good << CV_8UC3 << QPoint(702, 200) << false;
    QTest::addRow("farOutside") << good << CV_8UC3 << QPoint(100000, -100000) << false;
}

// A frame that cannot be written leaves canvas and mask as they are; the worker still reports that
// it took the frame up (event 0), exactly once.
void TstGkBlend::badFrames()
{
    QFETCH(QSize, size);
    QFETCH(int, type);
    QFETCH(QPoint, position);
    QFETCH(bool, written);
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    cv::Mat frame;
    if (!size.isEmpty()) {
        cv::Mat colour = blendkit::texture(cv::Size(size.width(), size.height()), 3);
        if (type == CV_8UC1) {
            cv::cvtColor(colour, frame, cv::COLOR_RGB2GRAY);
        } else if (type == CV_16UC3) {
            colour.convertTo(frame, CV_16UC3, 256);
        } else {
            frame = colour;
        }
    }
    int x = position.x();
    int y = position.y();
    QVERIFY(engine->pushFrameToBlend(frame, x, y));
    QVERIFY(engine->waitForQueueDrained(10000));
    QVERIFY(events.waitForCount(1));
    QCOMPARE(events.events(), std::vector<int> { STITCH_EV_FRAME_DONE });

    cv::Mat mask;
    const cv::Mat canvas = blendkit::wholeCanvas(*engine, &mask);
    if (written) {
        // What of the frame lies on the canvas.
        const cv::Rect rect(position.x(), position.y(), kFrameW, kFrameH);
        const cv::Rect seen = rect & cv::Rect(0, 0, kCanvasW, kCanvasH);
        QCOMPARE(cv::countNonZero(mask), seen.area());
        QCOMPARE(cv::countNonZero(mask(seen)), seen.area());
        QCOMPARE(cv::norm(canvas(seen), frame(seen - rect.tl()), cv::NORM_INF), 0.0);
    } else {
        QCOMPARE(cv::countNonZero(mask), 0);
        QCOMPARE(cv::norm(canvas, pattern(kCanvasW, kCanvasH), cv::NORM_INF), 0.0);
    }
}

void TstGkBlend::readCanvas_data()
{
    QTest::addColumn<QRect>("source");
    QTest::addColumn<QSize>("buffer");
    QTest::addRow("wholeCanvasHalfSize") << QRect(0, 0, 0, 0) << QSize(400, 320);
    QTest::addRow("wholeCanvasIgnoresRxRy") << QRect(50, 50, 0, 7) << QSize(400, 320);
    QTest::addRow("rectangleAtZoom1") << QRect(0, 256, 300, 384) << QSize(300, 384);
    QTest::addRow("oddWidthPaddedRows") << QRect(0, 0, 0, 0) << QSize(333, 267);
    QTest::addRow("wholeCanvasQuarterSize") << QRect(0, 0, 0, 0) << QSize(200, 160);
    QTest::addRow("oddRectangleFarOut") << QRect(1, 3, 797, 635) << QSize(150, 110);
}

// The view's read lands in its buffer with rows padded to 4 bytes; the checkerboard shows where
// each part of the canvas went.
void TstGkBlend::readCanvas()
{
    QFETCH(QRect, source);
    QFETCH(QSize, buffer);
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    const int stride = (buffer.width() * 24 + 31) / 32 * 4;
    std::vector<uchar> data(size_t(stride) * buffer.height(), 0x5A);
    QVERIFY(engine->getData(data.data(),
                            buffer.width(),
                            buffer.height(),
                            source.x(),
                            source.y(),
                            source.width(),
                            source.height()));
    const cv::Mat out(buffer.height(), buffer.width(), CV_8UC3, data.data(), stride);
    const cv::Rect src = source.width() == 0
        ? cv::Rect(0, 0, kCanvasW, kCanvasH)
        : cv::Rect(source.x(), source.y(), source.width(), source.height());
    const cv::Mat canvas = pattern(kCanvasW, kCanvasH);
    // Sample the middle of every square of the canvas that the source covers.
    const double sx = double(buffer.width()) / src.width;
    const double sy = double(buffer.height()) / src.height;
    for (int cy = 64; cy < kCanvasH; cy += 128) {
        for (int cx = 64; cx < kCanvasW; cx += 128) {
            if (!src.contains(cv::Point(cx, cy))) {
                continue;
            }
            const int bx = int((cx - src.x) * sx);
            const int by = int((cy - src.y) * sy);
            QCOMPARE(out.at<cv::Vec3b>(by, bx), canvas.at<cv::Vec3b>(cy, cx));
        }
    }
    for (int y = 0; y < buffer.height(); ++y) {
        for (int b = buffer.width() * 3; b < stride; ++b) {
            QCOMPARE(int(data[size_t(y) * stride + b]), 0x5A);
        }
    }
}

void TstGkBlend::readRefused_data()
{
    QTest::addColumn<int>("rx");
    QTest::addColumn<int>("ry");
    QTest::addColumn<int>("rw");
    QTest::addColumn<int>("rh");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("nullData");
    QTest::addRow("pastRightEdge") << 701 << 0 << 100 << 80 << 100 << 80 << false;
    QTest::addRow("pastBottomEdge") << 0 << 561 << 100 << 80 << 100 << 80 << false;
    QTest::addRow("negativeX") << -1 << 0 << 100 << 80 << 100 << 80 << false;
    QTest::addRow("negativeY") << 0 << -1 << 100 << 80 << 100 << 80 << false;
    QTest::addRow("negativeWidth") << 100 << 100 << -50 << 80 << 100 << 80 << false;
    QTest::addRow("zeroHeight") << 100 << 100 << 50 << 0 << 100 << 80 << false;
    QTest::addRow("negativeHeight") << 100 << 100 << 50 << -8 << 100 << 80 << false;
    QTest::addRow("widthOverflowing") << 100 << 0 << INT_MAX << 80 << 100 << 80 << false;
    QTest::addRow("heightOverflowing") << 0 << 100 << 80 << INT_MAX << 100 << 80 << false;
    QTest::addRow("bufferWidthZero") << 0 << 0 << 100 << 80 << 0 << 80 << false;
    QTest::addRow("bufferHeightZero") << 0 << 0 << 100 << 80 << 100 << 0 << false;
    QTest::addRow("bufferWidthNegative") << 0 << 0 << 100 << 80 << -4 << 80 << false;
    QTest::addRow("bufferHeightNegative") << 0 << 0 << 100 << 80 << 100 << -80 << false;
    QTest::addRow("bufferStrideOverflowing") << 0 << 0 << 100 << 80 << INT_MAX << 1 << true;
    QTest::addRow("nullBuffer") << 0 << 0 << 100 << 80 << 100 << 80 << true;
}

// A rectangle the canvas does not hold, or a buffer that cannot be used, gives false and leaves the
// buffer as it was.
void TstGkBlend::readRefused()
{
    QFETCH(int, rx);
    QFETCH(int, ry);
    QFETCH(int, rw);
    QFETCH(int, rh);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, nullData);
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    std::vector<uchar> data(100 * 100 * 3, 0x5A);
    QVERIFY(!engine->getData(nullData ? nullptr : data.data(), width, height, rx, ry, rw, rh));
    QVERIFY(std::all_of(data.begin(), data.end(), [](uchar v) { return v == 0x5A; }));
}

// While the canvas grows the view's read is refused at once, without waiting for the lock and
// without touching the buffer; a blend's read and write wait for the moment the growth takes and
// land where the content moved.
void TstGkBlend::readDuringExpansion()
{
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    std::vector<uchar> data(size_t(400) * 320 * 3, 0x5A);
    CGkBlend::CanvasEpoch epoch = engine->currentEpoch();
    cv::Mat region(kFrameH, kFrameW, CV_8UC3, cv::Scalar::all(0x5A));
    cv::Mat mask(kFrameH, kFrameW, CV_8UC1, cv::Scalar(0x5A));
    int x = 300;
    int y = 200;
    {
        // Holding the lock keeps the enlargement between its allocation and its commit.
        std::unique_lock<std::mutex> lock(engine->m_mutex);
        std::thread grower([&] {
            int x = -10;
            int y = 100;
            engine->expandImg(x, y);
        });
        auto join = qScopeGuard([&] {
            lock.unlock();
            grower.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(engine->isExpanding(), 10000);
        QVERIFY(!engine->getData(data.data(), 400, 320, 0, 0, 0, 0));
        QVERIFY(std::all_of(data.begin(), data.end(), [](uchar v) { return v == 0x5A; }));
    }
    QVERIFY(!engine->isExpanding());
    QVERIFY(engine->getData(data.data(), 400, 320, 0, 0, 0, 0));
    // Nothing was written; afterwards the rectangle is read where the content moved.
    QVERIFY(engine->readAndWrite(region, mask, x, y, true, epoch));
    QCOMPARE(QPoint(x, y), QPoint(300 + 4 * kFrameW, 200));
    QCOMPARE(cv::countNonZero(mask), 0);
    cv::Mat whole;
    blendkit::wholeCanvas(*engine, &whole);
    QCOMPARE(cv::countNonZero(whole), 0);
}

// Zoomed out, fine detail is averaged (area filter), not sampled: one-pixel stripes come out as an
// even grey instead of aliasing into coarse stripes.
void TstGkBlend::zoomedOutReadAverages()
{
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    cv::Mat stripes(kFrameH, kFrameW, CV_8UC3);
    for (int x = 0; x < kFrameW; ++x) {
        stripes.col(x).setTo(cv::Scalar::all(x % 2 ? 255 : 0));
    }
    cv::Mat covered(kFrameH, kFrameW, CV_8UC1, cv::Scalar(255));
    for (int y = 0; y < kCanvasH; y += kFrameH) {
        for (int x = 0; x < kCanvasW; x += kFrameW) {
            int wx = x;
            int wy = y;
            CGkBlend::CanvasEpoch epoch = engine->currentEpoch();
            QVERIFY(engine->readAndWrite(stripes, covered, wx, wy, false, epoch));
        }
    }
    const int w = 90;
    const int h = 72;
    const int stride = (w * 24 + 31) / 32 * 4;
    std::vector<uchar> data(size_t(stride) * h);
    QVERIFY(engine->getData(data.data(), w, h, 100, 100, 300, 240));
    const cv::Mat out(h, w, CV_8UC3, data.data(), stride);
    double lo = 0, hi = 0;
    cv::minMaxLoc(out.reshape(1), &lo, &hi);
    QVERIFY2(lo >= 64 && hi <= 192, qPrintable(QString("%1..%2").arg(lo).arg(hi)));
}

void TstGkBlend::workerGuard_data()
{
    QTest::addColumn<int>("thrown");
    QTest::addColumn<int>("event");
    QTest::addRow("libraryOutOfMemory") << 0 << int(STITCH_EV_NO_MEMORY);
    QTest::addRow("libraryError") << 1 << int(STITCH_EV_ERROR);
    QTest::addRow("badAlloc") << 2 << int(STITCH_EV_NO_MEMORY);
    QTest::addRow("standardException") << 3 << int(STITCH_EV_ERROR);
    QTest::addRow("anythingElse") << 4 << int(STITCH_EV_ERROR);
}

// Anything thrown inside the worker's loop (here from the receiver of event 0) is reported once,
// as out of memory or as an error, and the worker stops; the process lives on and the engine still
// reads and is destroyed.
void TstGkBlend::workerGuard()
{
    QFETCH(int, thrown);
    QFETCH(int, event);
    blendkit::EventRecorder events;
    events.onEach = [thrown](eImageproStitchEvent e) {
        if (e != STITCH_EV_FRAME_DONE) {
            return;
        }
        switch (thrown) {
        case 0:
            CV_Error(cv::Error::StsNoMem, "no memory");
        case 1:
            CV_Error(cv::Error::StsBadArg, "bad");
        case 2:
            throw std::bad_alloc();
        case 3:
            throw std::runtime_error("failed");
        default:
            throw 42;
        }
    };
    auto engine = makeEngine(events);
    int x = 300;
    int y = 200;
    QVERIFY(engine->pushFrameToBlend(frameAt(4), x, y));
    QVERIFY(events.waitForCount(2));
    x = 100;
    y = 100;
    QVERIFY(engine->pushFrameToBlend(frameAt(5), x, y));
    // The stopped worker takes up nothing more: the wait ends at once, undrained.
    QVERIFY(!engine->waitForQueueDrained(10000));
    QCOMPARE(events.events(), (std::vector<int> { STITCH_EV_FRAME_DONE, event }));
    std::vector<uchar> data(size_t(400) * 320 * 3);
    QVERIFY(engine->getData(data.data(), 400, 320, 0, 0, 0, 0));
}

void TstGkBlend::drainWaitHasDeadline()
{
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    QVERIFY(engine->waitForQueueDrained(0));
    events.hold();
    // A failed check returns early: let the worker go before the engine joins it.
    auto letGo = qScopeGuard([&] { events.release(); });
    int x = 100;
    int y = 100;
    QVERIFY(engine->pushFrameToBlend(frameAt(6), x, y));
    QVERIFY(events.waitUntilHeld());
    x = 300;
    QVERIFY(engine->pushFrameToBlend(frameAt(7), x, y));
    QVERIFY(!engine->waitForQueueDrained(50));
    events.release();
    QVERIFY(engine->waitForQueueDrained(10000));
    QCOMPARE(events.count(STITCH_EV_FRAME_DONE), 2);
}

// Destroying the engine with frames queued and one being blended returns once the blend in hand is
// done; the worker never outlives what it uses (the sanitizer builds check the memory).
void TstGkBlend::destroyWhileBlending()
{
    blendkit::EventRecorder events;
    {
        CGkBlend engine(640,
                        480,
                        2560,
                        1920,
                        cv::Point(1280, 960),
                        &blendkit::EventRecorder::callback,
                        &events);
        const cv::Mat frame = blendkit::texture(cv::Size(640, 480), 8);
        for (int i = 0; i < 6; ++i) {
            int x = 200 + 300 * i;
            int y = 300 + 100 * (i % 2);
            QVERIFY(engine.pushFrameToBlend(frame, x, y));
        }
        QVERIFY(events.waitForCount(1));
    }
    const size_t seen = events.events().size();
    QVERIFY(seen >= 1 && seen <= 6);
}

void TstGkBlend::stopWorker_data()
{
    QTest::addColumn<bool>("fromCallback");
    QTest::addRow("byOwnerWhileBlending") << false;
    QTest::addRow("fromEventCallback") << true;
}

// Once stopped, the worker sends nothing more (the frame in hand is finished first, the queued ones
// stay), the drain wait ends at once, and stopping again or destroying is harmless. From inside the
// event callback it only asks the worker to stop, without waiting for itself.
void TstGkBlend::stopWorker()
{
    QFETCH(bool, fromCallback);
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    // The stopper sets it: declared before the thread, so that it is there until the join.
    std::atomic<bool> stopping { false };
    std::thread stopper;
    auto joinStopper = qScopeGuard([&] {
        events.release();
        if (stopper.joinable()) {
            stopper.join();
        }
    });
    if (fromCallback) {
        events.onEach = [&](eImageproStitchEvent) { engine->stopWorker(); };
    } else {
        events.hold();
    }
    int x = 100;
    int y = 100;
    QVERIFY(engine->pushFrameToBlend(frameAt(10), x, y));
    if (!fromCallback) {
        QVERIFY(events.waitUntilHeld());
    }
    for (int i = 1; i <= 2; ++i) {
        x = 100 + 200 * i;
        QVERIFY(engine->pushFrameToBlend(frameAt(10 + i), x, y));
    }
    if (!fromCallback) {
        // The owner stops the worker while it is inside its callback; whether the stop or the
        // next frame comes first is the threads' race, so the counts below allow either.
        stopper = std::thread([&] {
            stopping = true;
            engine->stopWorker();
        });
        QTRY_VERIFY_WITH_TIMEOUT(stopping, 10000);
        events.release();
        stopper.join();
    }
    QVERIFY(!engine->waitForQueueDrained(fromCallback ? 10000 : 0));
    engine->stopWorker();
    const std::vector<int> seen = events.events();
    const int blended = int(seen.size());
    QCOMPARE(blended + int(engine->queuedPositions().size()), 3);
    QVERIFY(fromCallback ? blended == 1 : blended >= 1 && blended <= 3);
    QCOMPARE(events.count(STITCH_EV_FRAME_DONE), blended);
    cv::Mat mask;
    blendkit::wholeCanvas(*engine, &mask);
    QCOMPARE(cv::countNonZero(mask), blended * kFrameW * kFrameH);
}

void TstGkBlend::strictlyInside_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<bool>("invalid");
    QTest::addColumn<bool>("copied");
    QTest::addRow("topLeftCorner") << QPoint(0, 0) << false << true;
    QTest::addRow("lastInside") << QPoint(699, 559) << false << true;
    QTest::addRow("leftOfCanvas") << QPoint(-1, 0) << true << false;
    QTest::addRow("aboveCanvas") << QPoint(0, -1) << true << false;
    QTest::addRow("rightEdgeOnCanvasEdge") << QPoint(700, 0) << true << true;
    QTest::addRow("bottomEdgeOnCanvasEdge") << QPoint(0, 560) << true << true;
    QTest::addRow("pastRightEdge") << QPoint(701, 0) << true << false;
}

// The validity helper wants the frame-sized rectangle strictly inside the canvas; a reference is
// copied out of the mosaic wherever it lies on it, edges included.
void TstGkBlend::strictlyInside()
{
    QFETCH(QPoint, position);
    QFETCH(bool, invalid);
    QFETCH(bool, copied);
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    QCOMPARE(engine->isOffsetInValid(position.x(), position.y()), invalid);
    cv::Mat roi;
    QCOMPARE(engine->getRoiImg(position.x(), position.y(), roi), copied);
    if (copied) {
        const cv::Rect rect(position.x(), position.y(), kFrameW, kFrameH);
        QCOMPARE(cv::norm(roi, pattern(kCanvasW, kCanvasH)(rect), cv::NORM_INF), 0.0);
    } else {
        QVERIFY(roi.empty());
    }
}

void TstGkBlend::geometryHelpers()
{
    blendkit::EventRecorder events;
    auto engine = makeEngine(events);
    // Widening by a frame at an unshifted position, as every reported frame does.
    engine->calTexSize(50, 60);
    int x, y, w, h;
    engine->getCropParams(x, y, w, h);
    QCOMPARE(QRect(x, y, w, h), QRect(50, 60, 450, 260));

    // A pixel survives when it and its right, lower and lower-right neighbours are set; the last
    // row and column are left as they are.
    cv::Mat mask(3, 4, CV_8UC1, cv::Scalar(255));
    mask.at<uchar>(0, 3) = 0;
    mask.at<uchar>(2, 0) = 0;
    engine->cutBoundPixel(mask);
    const uchar expected[3][4] = { { 255, 255, 0, 0 }, { 0, 255, 255, 255 }, { 0, 255, 255, 255 } };
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(int(mask.at<uchar>(r, c)), int(expected[r][c]));
        }
    }
}

QTEST_GUILESS_MAIN(TstGkBlend)
#include "tst_gkblend.moc"
