// The pace both simulated camera libraries give their stream threads: a frame a step, errors taken
// once, settling, and a stream ended from its own thread (a callback that stops its own stream)
// that neither deadlocks nor keeps running, and starts again.
#include <QtTest>

#include <memory>

#include "streamgate.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 10000;

// A stream as the libraries run one: a frame whenever the gate says one is due, the error event
// once, then halted; it can end itself from its first frame, as a callback that stops its stream.
struct Stream : std::enable_shared_from_this<Stream>
{
    std::mutex mutex;
    sim::StreamGate gate { mutex };
    bool stepMode = true;
    bool wanted = true;
    bool endOnFrame = false;
    bool halted = false;
    int frames = 0;
    int errors = 0;
    int passes = 0;

    ~Stream()
    {
        std::unique_lock<std::mutex> lock(mutex);
        gate.endLocked(lock);
    }

    void start()
    {
        std::lock_guard<std::mutex> lock(mutex);
        halted = false;
        gate.startLocked([self = shared_from_this()] { self->run(); });
    }
    void end()
    {
        std::unique_lock<std::mutex> lock(mutex);
        gate.endLocked(lock);
    }
    template<typename T>
    T read(T const &value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return value;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!gate.stopRequestedLocked()) {
            ++passes;
            if (gate.takeErrorLocked()) {
                ++errors;
                halted = true;
                continue;
            }
            const auto now = sim::StreamGate::Clock::now();
            // On its own clock the next frame is far off: only a step or an error moves it.
            if (!gate.frameDueLocked(lock, wanted && !halted, stepMode, now, now + 1h, 20ms)) {
                continue;
            }
            ++frames;
            if (endOnFrame) {
                gate.endLocked(lock);
            }
        }
    }
};

} // namespace

class TstStreamGate : public QObject
{
    Q_OBJECT

private slots:
    void stepsMakeThatManyFrames();
    void errorIsTakenOnceAndHalts();
    void onlyAWaitingStreamSettles();
    void endedFromItsOwnThreadStartsAgain();
};

void TstStreamGate::stepsMakeThatManyFrames()
{
    auto stream = std::make_shared<Stream>();
    // Steps given before the stream starts are not banked for it.
    stream->gate.step(5);
    stream->start();
    QTRY_VERIFY_WITH_TIMEOUT(stream->gate.settled(), kWaitMs);
    QCOMPARE(stream->read(stream->frames), 0);

    stream->gate.step(3);
    stream->gate.step(0);
    stream->gate.step(-2);
    QTRY_COMPARE_WITH_TIMEOUT(stream->read(stream->frames), 3, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(stream->gate.settled(), kWaitMs);
    QCOMPARE(stream->read(stream->frames), 3);

    // A restart begins with no steps banked.
    stream->end();
    stream->gate.step(2);
    stream->start();
    QTRY_VERIFY_WITH_TIMEOUT(stream->gate.settled(), kWaitMs);
    QCOMPARE(stream->read(stream->frames), 3);
}

void TstStreamGate::errorIsTakenOnceAndHalts()
{
    auto stream = std::make_shared<Stream>();
    stream->gate.raiseError(); // nothing streams: dropped
    stream->start();
    stream->gate.raiseError();
    QTRY_COMPARE_WITH_TIMEOUT(stream->read(stream->errors), 1, kWaitMs);
    stream->gate.step(2);
    QTRY_VERIFY_WITH_TIMEOUT(stream->gate.settled(), kWaitMs);
    QCOMPARE(stream->read(stream->errors), 1);
    QCOMPARE(stream->read(stream->frames), 0);
}

void TstStreamGate::onlyAWaitingStreamSettles()
{
    auto stream = std::make_shared<Stream>();
    QVERIFY(stream->gate.settled()); // nothing streams
    {
        std::lock_guard<std::mutex> lock(stream->mutex);
        stream->stepMode = false;
    }
    stream->start();
    // A stream on its own clock sends its next frame by itself: it has gone round its loop and
    // is still not settled.
    QTRY_VERIFY_WITH_TIMEOUT(stream->read(stream->passes) >= 3, kWaitMs);
    QVERIFY(!stream->gate.settled());
    {
        std::lock_guard<std::mutex> lock(stream->mutex);
        stream->wanted = false;
    }
    stream->gate.wake();
    QTRY_VERIFY_WITH_TIMEOUT(stream->gate.settled(), kWaitMs);
}

void TstStreamGate::endedFromItsOwnThreadStartsAgain()
{
    auto stream = std::make_shared<Stream>();
    {
        std::lock_guard<std::mutex> lock(stream->mutex);
        stream->endOnFrame = true;
    }
    std::weak_ptr<Stream> watched = stream;
    stream->start();
    stream->gate.step(1);
    // The thread lets go of the stream once it has ended, which it could not have done joining
    // itself.
    QTRY_COMPARE_WITH_TIMEOUT(watched.use_count(), 1L, kWaitMs);
    QCOMPARE(stream->read(stream->frames), 1);
    QVERIFY(stream->gate.settled());
    stream->gate.step(1);
    QCOMPARE(stream->read(stream->frames), 1);

    {
        std::lock_guard<std::mutex> lock(stream->mutex);
        stream->endOnFrame = false;
    }
    stream->start();
    stream->gate.step(2);
    QTRY_COMPARE_WITH_TIMEOUT(stream->read(stream->frames), 3, kWaitMs);
    stream->end();
    QCOMPARE(watched.use_count(), 1L);
}

QTEST_GUILESS_MAIN(TstStreamGate)
#include "tst_streamgate.moc"
