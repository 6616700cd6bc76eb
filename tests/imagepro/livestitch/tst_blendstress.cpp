// Concurrency of the blending engine, for the ThreadSanitizer build: a registration-like thread
// pushes frames along a path that keeps leaving the canvas to the left and top, another thread
// enlarges it to the right and bottom, the view reads it, and the worker blends, all at once; the
// frames still land on their own content, and none is lost to an enlargement.
#include <QtTest>

#include "blendkit.h"
#include "gkblend.h"

#include <atomic>
#include <thread>

class TstBlendStress : public QObject
{
    Q_OBJECT

private slots:
    void pushesReadsAndEnlargementsAtOnce();
};

void TstBlendStress::pushesReadsAndEnlargementsAtOnce()
{
    const cv::Size size(64, 48);
    const cv::Mat world = blendkit::texture(cv::Size(1800, 1400), 51);
    blendkit::EventRecorder events;
    CGkBlend engine(size.width,
                    size.height,
                    8 * size.width,
                    8 * size.height,
                    cv::Point(4 * size.width, 4 * size.height),
                    &blendkit::EventRecorder::callback,
                    &events);

    std::atomic<bool> done { false };
    std::atomic<int> queued { 0 };
    std::atomic<int> refused { 0 };
    // Union of the queued frames, in registration offsets around the world's centre.
    cv::Mat expected = cv::Mat::zeros(1400, 1800, CV_8UC1);
    const auto workerStopped = [&events] {
        return events.count(STITCH_EV_ERROR) + events.count(STITCH_EV_NO_MEMORY) > 0;
    };
    std::thread registration;
    std::thread grower;
    std::thread view;
    // A failed check returns early: every thread ends and is joined before the engine and the
    // locals they use go (a joinable thread's destructor would end the program).
    const auto joinAll = qScopeGuard([&] {
        done = true;
        for (std::thread *t : { &registration, &grower, &view }) {
            if (t->joinable()) {
                t->join();
            }
        }
    });
    registration = std::thread([&] {
        // Down-left and up-left diagonals from the world's centre, 9 px a frame.
        cv::Point offset(0, 0);
        for (int i = 0; i < 240; ++i) {
            offset += i < 120 ? cv::Point(-9, 5) : cv::Point(-3, -8);
            const cv::Point inWorld = cv::Point(1500, 500) + offset;
            const cv::Mat frame = world(cv::Rect(inWorld, size)).clone();
            int x = offset.x;
            int y = offset.y;
            bool far = false;
            bool outside = false;
            const bool worth = engine.offsetToView(x, y, far, outside);
            if (outside && !far) {
                try {
                    engine.expandImg(x, y);
                } catch (const cv::Exception &) {
                    ++refused;
                }
            }
            // Paced like a fast camera that the worker keeps up with, so that the queue drops
            // nothing and enlargements refuse only the blends that meet them.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // A worker that stopped on a failure takes up nothing more: the check after the
            // drain reports it.
            while (engine.queuedPositions().size() > 2 && !workerStopped()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // Every tenth frame as the hand-over offers one at a turn of the stage.
            const bool offered = i % 10 == 9 && !far
                && engine.pushIfUncovered(frame, x, y, size.area() / 100);
            if (offered || (worth && engine.pushFrameToBlend(frame, x, y))) {
                ++queued;
                expected(cv::Rect(inWorld, size)).setTo(255);
            }
        }
    });
    grower = std::thread([&] {
        for (int i = 0; i < 6 && !done; ++i) {
            // Between blends rather than back to back.
            events.waitForCount(size_t(4 * (i + 1)), 10000);
            int x = 0;
            int y = 0;
            {
                std::lock_guard<std::mutex> lock(engine.m_mutex);
                x = engine.m_canvasWidth;
                y = engine.m_canvasHeight;
            }
            try {
                engine.expandImg(x, y);
            } catch (const cv::Exception &) {
                ++refused;
            }
            std::this_thread::yield();
        }
    });
    view = std::thread([&] {
        std::vector<uchar> buffer(size_t(160 * 3 + 4) * 120);
        int reads = 0;
        while (!done || reads < 10) {
            engine.getData(buffer.data(), 160, 120, 0, 0, 0, 0);
            if (reads % 8 == 0) {
                // The final crop's copy, clipped to the canvas as the view clips it.
                int x, y, w, h;
                engine.getCropParams(x, y, w, h);
                int cw = 0;
                int ch = 0;
                {
                    std::lock_guard<std::mutex> lock(engine.m_mutex);
                    cw = engine.m_canvasWidth;
                    ch = engine.m_canvasHeight;
                }
                const cv::Rect crop = cv::Rect(x, y, w, h) & cv::Rect(0, 0, cw, ch);
                if (crop.area() > 0) {
                    cv::Mat part;
                    // A growth in between may have moved the canvas under the crop.
                    (void)engine.copyCanvas(crop, &part);
                }
            }
            ++reads;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    registration.join();
    grower.join();
    QVERIFY(engine.waitForQueueDrained(60000));
    done = true;
    view.join();

    QCOMPARE(refused.load(), 0);
    QVERIFY(queued.load() > 20);
    QCOMPARE(events.count(STITCH_EV_ERROR) + events.count(STITCH_EV_NO_MEMORY), 0);
    QCOMPARE(events.count(STITCH_EV_FRAME_DONE), queued.load());
    // Canvas position = registration offset + origin + shift, so the world lies at a fixed
    // distance from the canvas.
    int ox = 0;
    int oy = 0;
    engine.offsetFromView(ox, oy);
    const cv::Point worldOfCanvas = cv::Point(1500, 500) + cv::Point(ox, oy);
    cv::Mat mask;
    const cv::Mat canvas = blendkit::wholeCanvas(engine, &mask);
    QCOMPARE(canvas.size(), cv::Size(engine.m_canvasWidth, engine.m_canvasHeight));
    QCOMPARE(mask.size(), canvas.size());
    // The path ran more than four frame sizes left and up, so the content moved.
    QVERIFY(canvas.cols > 8 * size.width + 2 * 4 * size.width);
    // Every frame was written onto its own content, and nothing anywhere else.
    const cv::Rect inWorld
        = cv::Rect(worldOfCanvas, canvas.size()) & cv::Rect(0, 0, world.cols, world.rows);
    const cv::Rect inCanvas = inWorld - worldOfCanvas;
    const cv::Mat written = mask(inCanvas);
    QCOMPARE(cv::countNonZero(written), cv::countNonZero(mask));
    QCOMPARE(cv::countNonZero(written & ~expected(inWorld)), 0);
    const int missed = cv::countNonZero(expected(inWorld) & ~written);
    QVERIFY2(missed == 0, qPrintable(QString("%1 px of queued frames never written").arg(missed)));
    const double psnr = blendkit::psnr(canvas(inCanvas), world(inWorld), written);
    QVERIFY2(psnr > 35, qPrintable(QString::number(psnr)));
}

QTEST_GUILESS_MAIN(TstBlendStress)
#include "tst_blendstress.moc"
