// The frames a recording's camera library makes, pulled on its own thread and kept in order for
// the GUI thread: how many it has room for, what it counts as lost and what not, the newest frame
// handed over without a copy, and a stop that waits for a pull in progress.
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "gkcamera.h"
#include "gkframequeue.h"

namespace {

// A pull that fills the frame with one byte value, as the library's pull fills it with a frame.
std::function<bool(unsigned char *)> filledWith(unsigned char value, std::size_t bytes)
{
    return [value, bytes](unsigned char *pixels) {
        std::memset(pixels, value, bytes);
        return true;
    };
}

} // namespace

class TstGkFrameQueue : public QObject
{
    Q_OBJECT

private slots:
    void roomForHalfASecondWithinTheBudget_data();
    void roomForHalfASecondWithinTheBudget();
    void framesComeInOrderWithTheirStamps();
    void unfilledPullsAreNotFrames();
    void newestFrameTakesTheBuffersPlace();
    void stopWaitsForThePullInProgress();
    void refusesSizesWithoutFrames_data();
    void refusesSizesWithoutFrames();
};

void TstGkFrameQueue::roomForHalfASecondWithinTheBudget_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("room");
    const auto fitting = [](int width, int height) {
        return int(GkFrameQueue::kBudgetBytes / GkCamera::frameBytes(width, height));
    };
    QTest::addRow("basicAt91") << QSize(640, 480) << 91.0 << 46;
    // A rate measured just after opening reads low, or none: it counts as 60 frames a second.
    QTest::addRow("rateNotKnown") << QSize(640, 480) << 0.0 << 30;
    QTest::addRow("rateLow") << QSize(640, 480) << 3.5 << 30;
    QTest::addRow("rateNotANumber") << QSize(640, 480) << qQNaN() << 30;
    QTest::addRow("fullHdAt62") << QSize(1920, 1080) << 62.0 << 31;
    QTest::addRow("fullHdAt200") << QSize(1920, 1080) << 200.0 << fitting(1920, 1080);
    QTest::addRow("uhdAt30") << QSize(3840, 2160) << 30.0 << fitting(3840, 2160);
}

// Frames the GUI thread has not come to wait, up to the room; the next ones are lost, counted.
void TstGkFrameQueue::roomForHalfASecondWithinTheBudget()
{
    QFETCH(QSize, size);
    QFETCH(double, fps);
    QFETCH(int, room);
    const std::size_t bytes = GkCamera::frameBytes(size.width(), size.height());
    GkFrameQueue queue;
    QVERIFY(queue.start(size.width(), size.height(), fps));
    for (int i = 0; i < room + 3; ++i) {
        queue.push(filledWith(1, bytes), unsigned(i));
    }
    QCOMPARE(queue.waiting(), room);
    QCOMPARE(queue.announced(), unsigned(room + 3));
    QCOMPARE(queue.lost(), 3u);
    // Room taken back is room again.
    GkFrameQueue::Frame frame;
    QVERIFY(queue.take(frame));
    queue.release(frame);
    queue.push(filledWith(2, bytes), 1000);
    QCOMPARE(queue.waiting(), room);
    QCOMPARE(queue.lost(), 3u);
}

void TstGkFrameQueue::framesComeInOrderWithTheirStamps()
{
    const std::size_t bytes = GkCamera::frameBytes(64, 48);
    GkFrameQueue queue;
    QVERIFY(queue.start(64, 48, 30));
    for (int i = 0; i < 5; ++i) {
        queue.push(filledWith(static_cast<unsigned char>(10 + i), bytes), unsigned(100 + 33 * i));
    }
    GkFrameQueue::Frame frame;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(queue.take(frame));
        QCOMPARE(int(frame.pixels[0]), 10 + i);
        QCOMPARE(int(frame.pixels[bytes - 1]), 10 + i);
        QCOMPARE(frame.capturedMs, unsigned(100 + 33 * i));
        queue.release(frame);
    }
    // Stopped, the frames waiting can still be taken; cleared, they are lost.
    queue.stop();
    queue.push(filledWith(99, bytes), 999);
    QCOMPARE(queue.announced(), 5u);
    QVERIFY(queue.take(frame));
    QCOMPARE(int(frame.pixels[0]), 13);
    queue.release(frame);
    queue.clear();
    QCOMPARE(queue.waiting(), 0);
    QCOMPARE(queue.lost(), 1u);
    QVERIFY(!queue.take(frame));
}

// A pull that gives no frame of the recording's size (the camera went away, or its size changes)
// is not a frame the camera made: neither announced nor lost, and its room stays free.
void TstGkFrameQueue::unfilledPullsAreNotFrames()
{
    const std::size_t bytes = GkCamera::frameBytes(64, 48);
    GkFrameQueue queue;
    QVERIFY(queue.start(64, 48, 0));
    queue.push(filledWith(1, bytes), 1);
    for (int i = 0; i < 100; ++i) {
        queue.push([](unsigned char *) { return false; }, 2);
    }
    queue.push(filledWith(3, bytes), 3);
    QCOMPARE(queue.announced(), 2u);
    QCOMPARE(queue.lost(), 0u);
    QCOMPARE(queue.waiting(), 2);
}

void TstGkFrameQueue::newestFrameTakesTheBuffersPlace()
{
    const std::size_t bytes = GkCamera::frameBytes(64, 48);
    unsigned char *buffer = new unsigned char[bytes];
    const auto freeBuffer = qScopeGuard([&buffer] { delete[] buffer; });
    std::memset(buffer, 7, bytes);
    unsigned char *const oldBuffer = buffer;
    GkFrameQueue queue;
    QVERIFY(queue.start(64, 48, 0));
    queue.push(filledWith(42, bytes), 5);
    GkFrameQueue::Frame frame;
    QVERIFY(queue.take(frame));
    unsigned char *const framePixels = frame.pixels;
    queue.releaseInto(frame, buffer);
    QCOMPARE(buffer, framePixels);
    QCOMPARE(int(buffer[0]), 42);
    QCOMPARE(int(buffer[bytes - 1]), 42);
    // The old buffer is a room now: a frame pulled into it is whole, and the buffer is untouched.
    std::vector<unsigned char *> pulledInto;
    const int room = 30; // for a rate not known
    for (int i = 0; i < room; ++i) {
        queue.push(
            [&pulledInto, bytes](unsigned char *pixels) {
                pulledInto.push_back(pixels);
                std::memset(pixels, 9, bytes);
                return true;
            },
            6);
    }
    QVERIFY(std::find(pulledInto.begin(), pulledInto.end(), oldBuffer) != pulledInto.end());
    QVERIFY(std::find(pulledInto.begin(), pulledInto.end(), buffer) == pulledInto.end());
    QCOMPARE(int(buffer[0]), 42);
}

// The stream stops at a size change or a close: stop returns only once the library's thread has
// left the pull it was in, so that its frame is whole and nothing writes into the rooms after.
void TstGkFrameQueue::stopWaitsForThePullInProgress()
{
    const std::size_t bytes = GkCamera::frameBytes(64, 48);
    GkFrameQueue queue;
    QVERIFY(queue.start(64, 48, 30));
    std::mutex mutex;
    std::condition_variable changed;
    bool pulling = false;
    bool go = false;
    std::atomic<bool> pullEnded { false };
    std::thread library([&] {
        queue.push(
            [&](unsigned char *pixels) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    pulling = true;
                    changed.notify_all();
                    changed.wait(lock, [&] { return go; });
                }
                std::memset(pixels, 5, bytes);
                pullEnded = true;
                return true;
            },
            1);
    });
    const auto letGo = qScopeGuard([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        changed.notify_all();
        library.join();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return pulling; });
    }
    std::atomic<bool> endedWhenStopped { false };
    std::thread stopper([&] {
        queue.stop();
        endedWhenStopped = pullEnded.load();
    });
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
    }
    changed.notify_all();
    stopper.join();
    QVERIFY(endedWhenStopped);
    GkFrameQueue::Frame frame;
    QVERIFY(queue.take(frame));
    QCOMPARE(int(frame.pixels[bytes - 1]), 5);
    queue.release(frame);
}

void TstGkFrameQueue::refusesSizesWithoutFrames_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addRow("empty") << QSize(0, 0);
    QTest::addRow("negative") << QSize(-4, 10);
    QTest::addRow("noHeight") << QSize(64, 0);
}

void TstGkFrameQueue::refusesSizesWithoutFrames()
{
    QFETCH(QSize, size);
    GkFrameQueue queue;
    QVERIFY(!queue.start(size.width(), size.height(), 30));
    QVERIFY(!queue.running());
    queue.push([](unsigned char *) { return true; }, 1);
    QCOMPARE(queue.announced(), 0u);
    QCOMPARE(queue.waiting(), 0);
}

QTEST_GUILESS_MAIN(TstGkFrameQueue)
#include "tst_gkframequeue.moc"
