// The fusion engine: its queue, lifecycle and callbacks on the worker, failures ending a run with
// one event, and the synchronous cycle from frames to a fused result.
#include <QScopeGuard>
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "deepscene.h"
#include "edffixtures.h"
#include "edfpro.h"
#include "focussweep.h"
#include "gkprepcs.h"
#include "photosweep.h"

using namespace edftest;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GK_EDF_THREAD_SANITIZER 1
#endif
#endif

namespace {

// What the worker is waited for, reached at once unless the machine is loaded many times over.
constexpr int kDeadlineMs = 30000;

// What the worker reported, read by the test thread.
struct Recorder
{
    mutable std::mutex mutex;
    std::vector<cv::Mat> results;
    std::vector<int> rowSteps, types, statuses;
    std::vector<int> events;
    CEdfPro *stopFromCallback = nullptr;
    bool callbackReturned = false;

    size_t resultCount() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }
    size_t eventCount() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
};

void onResult(void *user, int status, void *data, int rowStep, int width, int height, int type)
{
    auto *r = static_cast<Recorder *>(user);
    if (r->stopFromCallback) {
        r->stopFromCallback->stopProcess();
    }
    std::lock_guard<std::mutex> lock(r->mutex);
    r->results.push_back(data ? cv::Mat(height, width, CV_8UC3, data, size_t(rowStep)).clone()
                              : cv::Mat());
    r->rowSteps.push_back(rowStep);
    r->types.push_back(type);
    r->statuses.push_back(status);
    r->callbackReturned = true;
}

void onEvent(void *user, eImageproEdfEvent event)
{
    auto *r = static_cast<Recorder *>(user);
    std::lock_guard<std::mutex> lock(r->mutex);
    r->events.push_back(int(event));
}

// A frame as the camera hands it over: 24-bit rows padded to 4 bytes, padding 0xEE.
struct PaddedFrame
{
    explicit PaddedFrame(const cv::Mat &picture)
        : width(picture.cols)
        , height(picture.rows)
        , stride(((picture.cols * 24 + 31) / 32) * 4)
        , bytes(size_t(stride) * size_t(picture.rows), 0xEE)
    {
        for (int y = 0; y < height; ++y) {
            std::memcpy(&bytes[size_t(y) * size_t(stride)], picture.ptr(y), size_t(width) * 3);
        }
    }
    void pushTo(CEdfPro &engine) { engine.pushBack(bytes.data(), width, height, 0, 0); }

    int width, height, stride;
    std::vector<uchar> bytes;
};

// Holds the worker inside its first cycle until released.
struct Gate
{
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, open = false;
    std::vector<int> seen; // the value of each frame's first byte, in the worker's order

    void pass(const cv::Mat &frame)
    {
        std::unique_lock<std::mutex> lock(mutex);
        seen.push_back(frame.data[0]);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(
            lock, std::chrono::milliseconds(kDeadlineMs), [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

enum class Fault {
    CvNoMem,
    BadAlloc,
    CvAssert,
    CvUnmatchedSizes,
    Runtime,
    NonStandard,
    SizeChange
};

enum class Script { Steps, StepsWithFlicker, StepsReal, Hold, HoldWithFlicker };

// A sweep of the simulated microscope as the camera would deliver it.
sim::FocusSweep makeScript(Script script, int steps)
{
    sim::SweepOptions o;
    o.noise = 2.0;
    if (script == Script::StepsWithFlicker || script == Script::StepsReal) {
        o.flicker = 0.05;
    }
    if (script == Script::StepsReal) {
        o.driftPerStep = 1.0;
        o.breathing = 0.02
            / (sim::DeepScene::sweepFocus(steps - 1, steps) - sim::DeepScene::sweepFocus(0, steps));
    }
    if (script == Script::Hold) {
        return sim::FocusSweep::hold(640, 480, 200, o);
    }
    if (script == Script::HoldWithFlicker) {
        // Light or exposure flickering by up to 5 % while nothing else changes.
        std::vector<sim::SweepFrame> frames(200);
        cv::RNG rng(9);
        for (sim::SweepFrame &f : frames) {
            f.noise = o.noise;
            f.gain = rng.uniform(0.95, 1.05);
        }
        return sim::FocusSweep(640, 480, frames);
    }
    return sim::FocusSweep::steps(640, 480, steps, o);
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(cv::Size)

class TestEdfPro : public QObject
{
    Q_OBJECT

private slots:
    void firstFrameComesBackPacked();
    void queueKeepsTheNewestThree();
    void pushesOutsideTheRunAreIgnored();
    void badPushesCopyNothing_data();
    void badPushesCopyNothing();
    void failuresEndTheRunWithOneEvent_data();
    void failuresEndTheRunWithOneEvent();
    void secondStartDoesNothing();
    void stopFromTheCallback();
    void withoutResultCallback();
    void readDataBounds();
    void ownerReadsWhileTheWorkerFuses();
    void destructionUnderLoad();
    void sweepAtTheWorkersPace_data();
    void sweepAtTheWorkersPace();
    void synchronousRoad_data();
    void synchronousRoad();
    void synchronousRoadErrorsReachTheCaller();
    void fusedSweepBeatsTheBestFrame_data();
    void fusedSweepBeatsTheBestFrame();
    void photoSweepFused_data();
    void photoSweepFused();
    void sameBytesOnAnyWorkerCount_data();
    void sameBytesOnAnyWorkerCount();
};

void TestEdfPro::firstFrameComesBackPacked()
{
    const cv::Mat picture = texture(cv::Size(101, 67), 11); // 303 bytes a row, 304 padded
    PaddedFrame frame(picture);
    Recorder r;
    {
        CEdfPro engine(EDF_PYRAMID, onResult, onEvent, &r);
        engine.startProcess();
        frame.pushTo(engine);
        QTRY_VERIFY_WITH_TIMEOUT(r.resultCount() == 1, kDeadlineMs);
    }
    QCOMPARE(r.statuses[0], 0);
    QCOMPARE(r.rowSteps[0], 303);
    QCOMPARE(r.types[0], 16);
    QCOMPARE(cv::norm(r.results[0], picture, cv::NORM_INF), 0.0);
    QVERIFY(r.events.empty());
}

void TestEdfPro::queueKeepsTheNewestThree()
{
    Gate gate;
    Recorder r;
    CEdfPro engine(EDF_PYRAMID, onResult, onEvent, &r);
    engine.setCycleHook([&gate](const cv::Mat &frame) { gate.pass(frame); });
    // A failed check returns early: open the gate before the engine joins its worker.
    const auto letGo = qScopeGuard([&gate] { gate.release(); });
    engine.startProcess();
    std::vector<PaddedFrame> frames;
    for (int i = 0; i <= 4; ++i) {
        frames.emplace_back(constant(cv::Size(64, 48), 10 * i));
    }
    frames[0].pushTo(engine);
    QVERIFY(gate.waitEntered()); // the worker holds frame 0; the next four meet a queue of three
    for (int i = 1; i <= 4; ++i) {
        frames[size_t(i)].pushTo(engine);
    }
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(engine.framesTaken(), uint64_t(4), kDeadlineMs);
    engine.stopProcess();
    QCOMPARE(gate.seen, (std::vector<int> { 0, 20, 30, 40 }));
    QVERIFY(r.events.empty());
}

void TestEdfPro::pushesOutsideTheRunAreIgnored()
{
    const cv::Mat early = constant(cv::Size(64, 48), 1), picture = texture(cv::Size(64, 48), 12);
    Recorder r;
    CEdfPro engine(EDF_PYRAMID, onResult, onEvent, &r);
    PaddedFrame(early).pushTo(engine);
    PaddedFrame(early).pushTo(engine);
    engine.startProcess();
    PaddedFrame(picture).pushTo(engine);
    QTRY_VERIFY_WITH_TIMEOUT(r.resultCount() == 1, kDeadlineMs);
    engine.stopProcess();
    QCOMPARE(engine.framesTaken(), uint64_t(1));
    QCOMPARE(cv::norm(r.resultCount() ? r.results[0] : cv::Mat(), picture, cv::NORM_INF), 0.0);

    // After the stop nothing is taken any more, and a push returns at once.
    PaddedFrame(picture).pushTo(engine);
    QCOMPARE(engine.framesTaken(), uint64_t(1));
    QCOMPARE(r.resultCount(), size_t(1));
}

void TestEdfPro::badPushesCopyNothing_data()
{
    QTest::addColumn<bool>("nullData");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("stride");
    QTest::addRow("nullData") << true << 64 << 48 << 0;
    QTest::addRow("zeroWidth") << false << 0 << 48 << 0;
    QTest::addRow("negativeHeight") << false << 64 << -1 << 0;
    QTest::addRow("strideBelowRow") << false << 64 << 48 << 64 * 3 - 1;
    QTest::addRow("negativeStride") << false << 64 << 48 << -192;
}

void TestEdfPro::badPushesCopyNothing()
{
    QFETCH(bool, nullData);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, stride);

    const cv::Mat picture = texture(cv::Size(64, 48), 13);
    PaddedFrame good(picture);
    Recorder r;
    CEdfPro engine(EDF_PYRAMID, onResult, onEvent, &r);
    engine.startProcess();
    engine.pushBack(nullData ? nullptr : good.bytes.data(), width, height, 0, stride);
    good.pushTo(engine);
    QTRY_VERIFY_WITH_TIMEOUT(r.resultCount() == 1, kDeadlineMs);
    engine.stopProcess();
    // Had the bad push queued a frame, the worker would have taken it first.
    QCOMPARE(engine.framesTaken(), uint64_t(1));
    QCOMPARE(cv::norm(r.results[0], picture, cv::NORM_INF), 0.0);
}

void TestEdfPro::failuresEndTheRunWithOneEvent_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("failAt"); // the frame whose cycle fails
    QTest::addColumn<int>("event");
    QTest::addRow("libraryOutOfMemory") << Fault::CvNoMem << 0 << 2;
    QTest::addRow("badAlloc") << Fault::BadAlloc << 3 << 2;
    QTest::addRow("libraryAssertion") << Fault::CvAssert << 3 << 1;
    // The library's own size fault, with frames of one size, is no change of the frame size.
    QTest::addRow("libraryUnmatchedSizes") << Fault::CvUnmatchedSizes << 3 << 1;
    QTest::addRow("runtimeError") << Fault::Runtime << 3 << 1;
    QTest::addRow("nonStandardException") << Fault::NonStandard << 3 << 1;
    // Right after the first frame the settle check has nothing to compare with yet.
    QTest::addRow("sizeChangeSecondFrame") << Fault::SizeChange << 1 << 3;
    QTest::addRow("sizeChangeLater") << Fault::SizeChange << 9 << 3;
}

void TestEdfPro::failuresEndTheRunWithOneEvent()
{
    QFETCH(Fault, fault);
    QFETCH(int, failAt);
    QFETCH(int, event);

    const cv::Mat picture = texture(cv::Size(128, 96), 14);
    const cv::Mat other = texture(cv::Size(96, 128), 14);
    // Counted by the hook on the worker: before the engine, which runs it until it is gone.
    int cycle = 0;
    Recorder r;
    auto engine = std::make_unique<CEdfPro>(EDF_PYRAMID, onResult, onEvent, &r);
    engine->setCycleHook([&](const cv::Mat &) {
        if (cycle++ != failAt) {
            return;
        }
        switch (fault) {
        case Fault::CvNoMem:
            CV_Error(cv::Error::StsNoMem, "injected");
        case Fault::BadAlloc:
            throw std::bad_alloc();
        case Fault::CvAssert:
            CV_Assert(cycle < 0);
            break;
        case Fault::CvUnmatchedSizes:
            CV_Error(cv::Error::StsUnmatchedSizes, "injected");
        case Fault::Runtime:
            throw std::runtime_error("injected");
        case Fault::NonStandard:
            throw 42;
        case Fault::SizeChange:
            break;
        }
    });
    engine->startProcess();
    for (int i = 0; i < 16; ++i) {
        const bool odd = fault == Fault::SizeChange && i == failAt;
        PaddedFrame(odd ? other : picture).pushTo(*engine);
        // At the worker's pace, so that no frame is dropped before the failing one.
        QTRY_VERIFY_WITH_TIMEOUT(engine->framesTaken() == uint64_t(i + 1) || r.eventCount() > 0,
                                 kDeadlineMs);
    }
    engine.reset(); // joins the worker: every callback has been made
    QCOMPARE(r.events, std::vector<int> { event });
    // The first frame came back at once; the frames after the failure were never processed.
    QCOMPARE(r.results.size(), size_t(failAt == 0 ? 0 : failAt >= 8 ? 2 : 1));
    QCOMPARE(cycle, failAt + 1);
}

void TestEdfPro::secondStartDoesNothing()
{
    Recorder r;
    CEdfPro engine(EDF_PYRAMID, onResult, onEvent, &r);
    engine.startProcess();
    engine.startProcess(); // would abandon a running thread
    PaddedFrame(texture(cv::Size(64, 48), 15)).pushTo(engine);
    QTRY_VERIFY_WITH_TIMEOUT(r.resultCount() == 1, kDeadlineMs);
    engine.stopProcess();
    engine.startProcess(); // never restarted
    PaddedFrame(texture(cv::Size(64, 48), 15)).pushTo(engine);
    QCOMPARE(engine.framesTaken(), uint64_t(1));
}

void TestEdfPro::stopFromTheCallback()
{
    Recorder r;
    {
        CEdfPro engine(EDF_PYRAMID, onResult, onEvent, &r);
        r.stopFromCallback = &engine;
        engine.startProcess();
        PaddedFrame(texture(cv::Size(64, 48), 16)).pushTo(engine);
        QTRY_VERIFY_WITH_TIMEOUT(r.resultCount() == 1, kDeadlineMs);
        PaddedFrame(texture(cv::Size(64, 48), 17)).pushTo(engine); // not running any more
    }
    QVERIFY(r.callbackReturned);
    QCOMPARE(r.results.size(), size_t(1));
    QVERIFY(r.events.empty());
}

void TestEdfPro::withoutResultCallback()
{
    const cv::Mat picture = texture(cv::Size(64, 48), 18);
    CEdfPro engine(EDF_PYRAMID, nullptr, nullptr, nullptr);
    engine.startProcess();
    PaddedFrame(picture).pushTo(engine);
    std::vector<uchar> out(64 * 48 * 3, 0);
    const auto readBack = [&] {
        engine.readData(out.data(), 64 * 3);
        return cv::norm(cv::Mat(48, 64, CV_8UC3, out.data()), picture, cv::NORM_INF) == 0.0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(readBack(), kDeadlineMs);
}

void TestEdfPro::readDataBounds()
{
    const cv::Mat picture = texture(cv::Size(64, 48), 19);
    CEdfPro engine(EDF_PYRAMID, nullptr, nullptr, nullptr);
    const int stride = 64 * 3 + 8;
    std::vector<uchar> out(size_t(stride) * 48, 0xEE);
    engine.readData(out.data(), stride);
    QVERIFY(std::all_of(out.begin(), out.end(), [](uchar b) { return b == 0xEE; }));

    cv::Mat frame = picture.clone();
    engine.processBuffer(frame);
    engine.readData(nullptr, stride);
    engine.readData(out.data(), 64 * 3 - 1); // rows would overlap and the last run past the end
    QVERIFY(std::all_of(out.begin(), out.end(), [](uchar b) { return b == 0xEE; }));

    engine.readData(out.data(), stride);
    QCOMPARE(cv::norm(cv::Mat(48, 64, CV_8UC3, out.data(), stride), picture, cv::NORM_INF), 0.0);
    for (int y = 0; y < 48; ++y) {
        for (int i = 64 * 3; i < stride; ++i) {
            QCOMPARE(int(out[size_t(y) * stride + size_t(i)]), 0xEE);
        }
    }
}

void TestEdfPro::ownerReadsWhileTheWorkerFuses()
{
    // Three focus steps at the worker's pace; between pushes the owner keeps reading the result,
    // which the worker replaces at every step. Each read is one whole result, never a mix.
    const cv::Size size(160, 120);
    const cv::Mat sharp = texture(size, 23);
    Recorder r;
    CEdfPro engine(EDF_PYRAMID, onResult, onEvent, &r);
    engine.startProcess();
    std::vector<cv::Mat> reads;
    std::vector<uchar> out(size_t(size.area()) * 3);
    for (int i = 0; i < 24; ++i) {
        PaddedFrame(defocus(sharp, 1.0 + 2.0 * (i / 8))).pushTo(engine);
        QElapsedTimer timer;
        timer.start();
        while (engine.framesTaken() < uint64_t(i + 1) || r.resultCount() < size_t(i / 8 + 1)) {
            QVERIFY(timer.elapsed() < kDeadlineMs);
            engine.readData(out.data(), size.width * 3);
            reads.push_back(cv::Mat(size, CV_8UC3, out.data()).clone());
        }
    }
    engine.stopProcess();
    QCOMPARE(r.results.size(), size_t(4)); // the first frame, then one per focus step
    for (const cv::Mat &read : reads) {
        const bool whole
            = std::any_of(r.results.begin(),
                          r.results.end(),
                          [&](const cv::Mat &m) { return cv::norm(read, m, cv::NORM_INF) == 0.0; })
            || cv::countNonZero(read.reshape(1)) == 0;
        QVERIFY(whole);
    }
}

void TestEdfPro::destructionUnderLoad()
{
    // Enough distinct frames that the worker is fusing when the engine goes.
    std::vector<PaddedFrame> frames;
    const cv::Mat sharp = texture(cv::Size(640, 480), 20);
    for (int i = 0; i < 4; ++i) {
        frames.emplace_back(defocus(sharp, 0.5 + i));
    }
    Recorder r;
    for (int run = 0; run < 3; ++run) {
        CEdfPro engine(EDF_PYRAMID, onResult, onEvent, &r);
        engine.startProcess();
        for (int i = 0; i < 40; ++i) {
            frames[size_t(i / 7) % frames.size()].pushTo(engine);
        }
    }
    QVERIFY(r.events.empty());
}

void TestEdfPro::sweepAtTheWorkersPace_data()
{
    QTest::addColumn<Script>("script");
    QTest::addRow("steps") << Script::Steps;
    QTest::addRow("stepsWithFlicker") << Script::StepsWithFlicker;
    QTest::addRow("stepsWithDriftBreathingFlicker") << Script::StepsReal;
    QTest::addRow("noiseHold200") << Script::Hold;
    QTest::addRow("flickerHold200") << Script::HoldWithFlicker;
}

void TestEdfPro::sweepAtTheWorkersPace()
{
    QFETCH(Script, script);
    constexpr int kSteps = 12;
    const sim::FocusSweep sweep = makeScript(script, kSteps);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < sweep.frameCount(); ++i) {
        frames.push_back(sweep.render(i));
    }

    // The worker's frame index at each result, and a wake-up for the pace of the pushes.
    struct Pace
    {
        std::mutex mutex;
        std::condition_variable taken;
        int inWork = -1;
        std::vector<int> resultAt;
    } pace;
    const auto onPacedResult = [](void *user, int, void *data, int, int, int, int) {
        auto *p = static_cast<Pace *>(user);
        std::lock_guard<std::mutex> lock(p->mutex);
        if (data) {
            p->resultAt.push_back(p->inWork);
        }
    };
    CEdfPro engine(EDF_PYRAMID, onPacedResult, onEvent, &pace);
    engine.setCycleHook([&pace](const cv::Mat &) {
        std::lock_guard<std::mutex> lock(pace.mutex);
        ++pace.inWork;
        pace.taken.notify_all();
    });
    engine.startProcess();
    for (int i = 0; i < sweep.frameCount(); ++i) {
        engine.pushBack(frames[size_t(i)].data(), sweep.width(), sweep.height(), 0, 0);
        std::unique_lock<std::mutex> lock(pace.mutex);
        QVERIFY(pace.taken.wait_for(
            lock, std::chrono::milliseconds(kDeadlineMs), [&] { return pace.inWork == i; }));
    }
    engine.stopProcess(); // lets the last frame's cycle end
    QCOMPARE(engine.framesTaken(), uint64_t(sweep.frameCount()));

    if (script == Script::Hold || script == Script::HoldWithFlicker) {
        // The first frame at once, the settled start once; nothing while the picture holds.
        QCOMPARE(pace.resultAt, (std::vector<int> { 0, 7 }));
        return;
    }
    // The first frame, then exactly one result per focus step, released from its steady frames.
    QCOMPARE(int(pace.resultAt.size()), 1 + kSteps);
    for (int k = 0; k < kSteps; ++k) {
        const sim::SweepFrame &f = sweep.frame(pace.resultAt[size_t(k + 1)]);
        QVERIFY2(f.steady && f.focus == sim::DeepScene::sweepFocus(k, kSteps),
                 qPrintable(QString("step %1 released at frame %2").arg(k).arg(f.index)));
    }
}

void TestEdfPro::synchronousRoad_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("shiftPx"); // of the second focus step against the first
    QTest::addColumn<cv::Size>("size");
    QTest::addRow("method0") << 0 << 0 << cv::Size(320, 240);
    QTest::addRow("method1") << 1 << 0 << cv::Size(320, 240);
    QTest::addRow("method2") << 2 << 0 << cv::Size(320, 240);
    QTest::addRow("method4") << 4 << 0 << cv::Size(320, 240);
    QTest::addRow("method0Shifted") << 0 << 3 << cv::Size(320, 240);
    QTest::addRow("smallFrameNotAligned") << 0 << 0 << cv::Size(90, 60);
    QTest::addRow("method3NoFuser") << 3 << 0 << cv::Size(320, 240);
}

void TestEdfPro::synchronousRoad()
{
    QFETCH(int, method);
    QFETCH(int, shiftPx);
    QFETCH(cv::Size, size);

    // Two focus steps, each sharp in one half, the second moved against the first.
    const cv::Mat truth = texture(size, 21);
    const cv::Mat blurred = defocus(truth, 3.0);
    const cv::Mat first = joinAt(truth, blurred, size.width / 2);
    const cv::Mat second = shifted(joinAt(blurred, truth, size.width / 2), shiftPx, 0);

    Recorder r;
    CEdfPro engine(eImageproEdfMethod(method), onResult, onEvent, &r);
    for (int i = 0; i < 15; ++i) {
        cv::Mat frame = (i < 8 ? first : second).clone();
        engine.processBuffer(frame);
    }
    QCOMPARE(r.results.size(), size_t(3)); // the first frame and one per focus step

    if (method == 3) {
        // Fusing gives nothing, reported with a null data pointer; the next step starts over.
        QVERIFY(r.results[1].empty());
        QCOMPARE(r.types[1], 0);
        return;
    }
    const cv::Mat &fused = r.results.back();
    // Judged where the shift left content on both sides.
    const cv::Rect inside(shiftPx + 8, 8, size.width - shiftPx - 16, size.height - 16);
    const double single = std::max(fittedPsnr(first(inside), truth(inside)),
                                   fittedPsnr(second(inside), truth(inside)));
    const double ours = fittedPsnr(fused(inside), truth(inside));
    qInfo("single %.2f dB, fused %.2f dB", single, ours);
    QVERIFY2(ours > single + 6.0, qPrintable(QString::number(ours)));
}

void TestEdfPro::synchronousRoadErrorsReachTheCaller()
{
    CEdfPro engine(EDF_PYRAMID, nullptr, nullptr, nullptr);
    cv::Mat empty;
    engine.processBuffer(empty); // nothing to do
    cv::Mat frame = texture(cv::Size(64, 48), 22);
    engine.processBuffer(frame);
    cv::Mat other = texture(cv::Size(48, 64), 22);
    QVERIFY_EXCEPTION_THROWN(engine.processBuffer(other), cv::Exception);
    cv::Mat gray(48, 64, CV_8UC1, cv::Scalar(1));
    QVERIFY_EXCEPTION_THROWN(engine.processBuffer(gray), cv::Exception);
}

void TestEdfPro::fusedSweepBeatsTheBestFrame_data()
{
    QTest::addColumn<Script>("script");
    QTest::addRow("still") << Script::Steps;
    // The magnification grows by 2 % over the sweep: in steps of 0.01 the search left up to
    // 0.5 % of the half width unaligned, and the fused picture came out below its best frame.
    QTest::addRow("driftBreathingFlicker") << Script::StepsReal;
}

void TestEdfPro::fusedSweepBeatsTheBestFrame()
{
#ifdef GK_EDF_THREAD_SANITIZER
    QSKIP("picture quality on one thread: minutes under the thread sanitizer, nothing for it");
#endif
    QFETCH(Script, script);
    const sim::FocusSweep sweep = makeScript(script, 12);
    const int w = sweep.width(), h = sweep.height();
    std::vector<uint8_t> truthBytes = sweep.truthTexture();
    const cv::Mat truth(h, w, CV_8UC3, truthBytes.data(), sweep.stride());

    Recorder r;
    CEdfPro engine(EDF_PYRAMID, onResult, onEvent, &r);
    // Inside the largest displacement of any frame: 1 % of the half width and the drift.
    const cv::Rect inside(24, 24, w - 48, h - 48);
    double single = 0;
    for (int i = 0; i < sweep.frameCount(); ++i) {
        std::vector<uint8_t> bytes = sweep.render(i);
        cv::Mat frame = cv::Mat(h, w, CV_8UC3, bytes.data(), sweep.stride()).clone();
        const sim::SweepFrame &f = sweep.frame(i);
        if (f.steady) {
            // The frame brought into the truth's place with its true drift and scale.
            const double s = f.scale;
            const cv::Mat m = (cv::Mat_<double>(2, 3) << s,
                               0,
                               (0.5 - w / 2.0) * s + w / 2.0 + f.dx - 0.5,
                               0,
                               s,
                               (0.5 - h / 2.0) * s + h / 2.0 + f.dy - 0.5);
            cv::Mat registered;
            cv::warpAffine(frame,
                           registered,
                           m,
                           frame.size(),
                           cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                           cv::BORDER_REPLICATE);
            single = std::max(single, fittedPsnr(registered(inside), truth(inside)));
        }
        engine.processBuffer(frame);
    }
    QCOMPARE(r.results.size(), size_t(13));
    const double ours = fittedPsnr(r.results.back()(inside), truth(inside));
    qInfo("best frame %.2f dB, fused %.2f dB", single, ours);
    QVERIFY2(ours > single, qPrintable(QString::number(ours)));
}

namespace {

// White ground with dark lines every 64 px, 3 px wide, over a faint smooth texture that the
// alignment can hold on to.
cv::Mat gridPicture(cv::Size size)
{
    cv::Mat texture(size, CV_32F);
    cv::RNG rng(77);
    rng.fill(texture, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(texture, texture, cv::Size(), 4.0);
    cv::Scalar mean, sd;
    cv::meanStdDev(texture, mean, sd);
    cv::Mat gray = texture * (12.0 / sd[0]) + 200.0;
    for (int x = 30; x < size.width; x += 64) {
        gray.colRange(x, std::min(size.width, x + 3)).setTo(60);
    }
    for (int y = 30; y < size.height; y += 64) {
        gray.rowRange(y, std::min(size.height, y + 3)).setTo(60);
    }
    cv::Mat g8, out;
    gray.convertTo(g8, CV_8U);
    cv::cvtColor(g8, out, cv::COLOR_GRAY2RGB);
    return out;
}

// High-pass noise of the luma where the truth varies by less than 1.5 DN per px over 9 x 9.
double flatNoise(const cv::Mat &picture, const cv::Mat &flat)
{
    const cv::Mat y = grayFloat(picture);
    cv::Mat smooth;
    cv::GaussianBlur(y, smooth, cv::Size(), 2.0);
    cv::Scalar mean, sd;
    cv::meanStdDev(y - smooth, mean, sd, flat);
    return sd[0];
}

cv::Mat flatMask(const cv::Mat &truth, const cv::Rect &inside)
{
    cv::Mat smooth, gx, gy, magnitude;
    cv::GaussianBlur(grayFloat(truth), smooth, cv::Size(), 1.0);
    cv::Sobel(smooth, gx, CV_32F, 1, 0, 3, 1.0 / 8);
    cv::Sobel(smooth, gy, CV_32F, 0, 1, 3, 1.0 / 8);
    cv::magnitude(gx, gy, magnitude);
    cv::Mat flat = magnitude < 1.5;
    cv::erode(flat, flat, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
    cv::Mat mask = cv::Mat::zeros(truth.size(), CV_8U);
    flat(inside).copyTo(mask(inside));
    return mask;
}

// Local minima of a profile that lie at least depth below the highest value on either side
// within reach samples.
int deepMinima(const std::vector<double> &profile, double depth, int reach)
{
    int count = 0;
    for (int i = 1; i + 1 < int(profile.size()); ++i) {
        if (profile[size_t(i)] > profile[size_t(i - 1)] || profile[size_t(i)] > profile[size_t(i + 1)]
            || (profile[size_t(i)] == profile[size_t(i - 1)])) {
            continue;
        }
        double left = profile[size_t(i)], right = profile[size_t(i)];
        for (int k = 1; k <= reach; ++k) {
            left = std::max(left, profile[size_t(std::max(0, i - k))]);
            right = std::max(right, profile[size_t(std::min(int(profile.size()) - 1, i + k))]);
        }
        count += std::min(left, right) - profile[size_t(i)] >= depth;
    }
    return count;
}

} // namespace

void TestEdfPro::photoSweepFused_data()
{
    QTest::addColumn<QString>("photo"); // empty: the grid
    QTest::addRow("smoothWithDrift") << photoPath("fruits.jpg");
    QTest::addRow("texturedWithDrift") << photoPath("aero3.jpg");
    QTest::addRow("gridWithDrift") << QString();
}

void TestEdfPro::photoSweepFused()
{
#if defined(GK_EDF_THREAD_SANITIZER) || defined(GK_SANITIZED)
    // The same road with drift runs in fusedSweepBeatsTheBestFrame; here three sweeps of
    // 1280 x 960 for the pictures' quality alone.
    QSKIP("picture quality on one thread: slow under a sanitizer, and nothing for it to find");
#endif
    QFETCH(QString, photo);
    PhotoSweepOptions o; // 1280 x 960, 10 steps, flicker 3 %, noise sigma 2
    o.driftPerStep = 1.0;
    o.breathing = 0.02;
    if (photo.isEmpty()) {
        o.size = cv::Size(640, 480); // lines enough for the profiles, in a quarter of the time
    }
    cv::Mat picture = photo.isEmpty() ? gridPicture(o.size) : loadPhoto(photo);
    QVERIFY2(!picture.empty(),
             qPrintable(photo + " cannot be read: the opencv-doc package installs it"));
    const PhotoSweep sweep(picture, o);
    const cv::Mat &truth = sweep.truth();
    const cv::Rect inside(24, 24, truth.cols - 48, truth.rows - 48);
    const cv::Mat flat = flatMask(truth, inside);

    // The engine, and beside it what the settle check releases, brought back into the truth's
    // place with the true motion: the single steps the fused picture is measured against.
    Recorder r;
    CEdfPro engine(EDF_PYRAMID, onResult, onEvent, &r);
    CGkPrePcs settle;
    double bestFitted = 0, bestRaw = 0;
    std::vector<double> stepNoise;
    for (int i = 0; i < sweep.frameCount(); ++i) {
        cv::Mat frame = sweep.render(i), released = frame.clone();
        if (settle.checkAndStack(released) && i > 0) {
            cv::Mat registered;
            cv::warpAffine(released,
                           registered,
                           sweep.frameFromTruth(i),
                           released.size(),
                           cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                           cv::BORDER_REPLICATE);
            bestFitted = std::max(bestFitted, fittedPsnr(registered(inside), truth(inside)));
            bestRaw = std::max(bestRaw, psnr(registered(inside), truth(inside)));
            stepNoise.push_back(flatNoise(registered, flat));
        }
        engine.processBuffer(frame);
    }
    QCOMPARE(int(r.results.size()), 1 + sweep.steps());
    const cv::Mat &fused = r.results.back();
    const double fitted = fittedPsnr(fused(inside), truth(inside));
    const double raw = psnr(fused(inside), truth(inside));
    qInfo("best single step %.2f dB (raw %.2f), fused %.2f dB (raw %.2f)",
          bestFitted,
          bestRaw,
          fitted,
          raw);
    QVERIFY2(fitted >= bestFitted + 2.0, qPrintable(QString::number(fitted)));

    // No texture added to smooth ground: its high-pass noise at most 1.2 times a step's.
    if (cv::countNonZero(flat) > int(flat.total() / 50)) {
        std::nth_element(stepNoise.begin(),
                         stepNoise.begin() + long(stepNoise.size() / 2),
                         stepNoise.end());
        const double single = stepNoise[stepNoise.size() / 2], ours = flatNoise(fused, flat);
        qInfo("flat ground: high-pass noise %.3f DN, a step's %.3f", ours, single);
        QVERIFY2(ours <= 1.2 * single, qPrintable(QString::number(ours / single)));
    }

    if (photo.isEmpty()) {
        // Across every vertical grid line in the middle rows, averaged over 32 rows between the
        // horizontal lines: one dark line, no ghost beside it.
        const cv::Mat y = grayFloat(fused);
        for (int x = 30 + 64 * 2; x + 40 < truth.cols - 64 * 2; x += 64) {
            std::vector<double> profile;
            for (int c = x - 20; c < x + 23; ++c) {
                profile.push_back(cv::mean(y(cv::Rect(c, 64 * 3 + 30 + 12, 1, 32)))[0]);
            }
            QVERIFY2(deepMinima(profile, 15.0, 6) == 1, qPrintable(QString("line at %1").arg(x)));
        }
    }
}

void TestEdfPro::sameBytesOnAnyWorkerCount_data()
{
    QTest::addColumn<cv::Size>("size");
    QTest::addColumn<int>("workers");
    // Odd sizes: bands of unequal rows, and levels whose last row or column has no pair.
    QTest::addRow("vgaFourWorkers") << cv::Size(640, 480) << 4;
    QTest::addRow("oddSizeThreeWorkers") << cv::Size(701, 517) << 3;
    QTest::addRow("oddSizeSixWorkers") << cv::Size(701, 517) << 6;
}

void TestEdfPro::sameBytesOnAnyWorkerCount()
{
    QFETCH(cv::Size, size);
    QFETCH(int, workers);
    const cv::Mat picture = loadPhoto(photoPath("aero3.jpg"));
    QVERIFY2(!picture.empty(), "aero3.jpg cannot be read: the opencv-doc package installs it");
    PhotoSweepOptions o;
    o.size = size;
    o.steps = 5;
    o.driftPerStep = 1.5; // every step aligned, resampled and fused
    o.breathing = 0.02;
    const PhotoSweep sweep(picture, o);
    // OpenCV's own threads too: one, then as many as the engine's.
    const int openCvThreads = cv::getNumThreads();
    const auto restore = qScopeGuard([openCvThreads] { cv::setNumThreads(openCvThreads); });
    std::vector<cv::Mat> results[2];
    for (int run = 0; run < 2; ++run) {
        cv::setNumThreads(run == 0 ? 1 : workers);
        Recorder r;
        CEdfPro engine(EDF_PYRAMID, onResult, onEvent, &r);
        engine.setWorkerCount(run == 0 ? 1 : workers);
        for (int i = 0; i < sweep.frameCount(); ++i) {
            cv::Mat frame = sweep.render(i);
            engine.processBuffer(frame);
        }
        results[run] = r.results;
    }
    QCOMPARE(int(results[0].size()), 1 + sweep.steps());
    QCOMPARE(results[1].size(), results[0].size());
    for (size_t i = 0; i < results[0].size(); ++i) {
        QVERIFY2(cv::norm(results[0][i], results[1][i], cv::NORM_INF) == 0,
                 qPrintable(QString("result %1 differs").arg(i)));
    }
}

QTEST_GUILESS_MAIN(TestEdfPro)
#include "tst_edfpro.moc"
