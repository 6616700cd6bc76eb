// The registration engine's rules: the size unit, the focus value, the frame queue, frames it
// cannot register, the worker's guard, the first report, the verdict and the registration state
// with injected estimates, taking over the reference, the report flags, growing the canvas, the
// repair and restart controls, choosing the sharpest queued frame, destruction under load, and
// which registered frames are sharp enough to blend.
#include <QtTest>

#include "regkit.h"

#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

constexpr int kW = 640;
constexpr int kH = 480;

struct Step
{
    double s = 0;
    double s2 = 0;
    double dx = 0;
    double dy = 0;
    bool unique = true;
    double sharpness = 1;
};

using Steps = std::vector<Step>;
using Ints = std::vector<int>;

// A canvas of four frames per axis unless a test asks for another: enough for every path here,
// and quicker to make than the camera's eight.
std::unique_ptr<CGkProcessor>
makeEngine(regkit::Recorder &rec, int w = kW, int h = kH, long long cw = 0, long long ch = 0)
{
    cw = cw > 0 ? cw : 4LL * w;
    ch = ch > 0 ? ch : 4LL * h;
    return std::make_unique<CGkProcessor>(
        w, h, cw, ch, regkit::Recorder::onReport, &regkit::Recorder::onEvent, &rec);
}

cv::Mat texturedFrame(int seed = 1, cv::Size size = cv::Size(kW, kH))
{
    return blendkit::texture(size, seed);
}

void push(CGkProcessor &engine, const cv::Mat &frame)
{
    engine.pushBack(frame.data, frame.cols, frame.rows, 0, int(frame.step[0]));
}

// An estimator that hands out the steps in order; the last one repeats.
CGkProcessor::Estimator scripted(std::shared_ptr<Steps> steps, std::shared_ptr<size_t> next)
{
    return [steps, next](const cv::Mat &, const cv::Mat &) {
        const Step &st = (*steps)[std::min(*next, steps->size() - 1)];
        ++*next;
        return CGkProcessor::Estimate { st.s, st.s2, st.dx, st.dy, st.unique, st.sharpness };
    };
}

Steps repeat(int n, Step step)
{
    return Steps(size_t(n), step);
}

Steps concat(std::initializer_list<Steps> parts)
{
    Steps out;
    for (const Steps &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Ints)

class TstGkProcessor : public QObject
{
    Q_OBJECT

private slots:
    void sizeUnit_data();
    void sizeUnit();
    void focusValue_data();
    void focusValue();
    void focusFallsWithBlur();
    void queue_data();
    void queue();
    void framesTooSmall_data();
    void framesTooSmall();
    void workerGuard_data();
    void workerGuard();
    void firstReport();
    void verdict_data();
    void verdict();
    void referenceTakeover_data();
    void referenceTakeover();
    void reportFlagsFromBlending();
    void growth_data();
    void growth();
    void controls_data();
    void controls();
    void repairRegistersAgainstTheMosaic();
    void mosaicSearch_data();
    void mosaicSearch();
    void sharpestQueuedFrameIsTaken();
    void destructionUnderLoad();
    void blendTurnOnUnacceptedFrame();
    void blendGateOnSharpness_data();
    void blendGateOnSharpness();
};

void TstGkProcessor::sizeUnit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("search");
    QTest::addRow("320x240") << 320 << 240 << 80 << 200;
    QTest::addRow("640x480") << 640 << 480 << 120 << 300;
    QTest::addRow("1366x768") << 1366 << 768 << 160 << 300;
    QTest::addRow("1920x1080") << 1920 << 1080 << 190 << 300;
    QTest::addRow("4000x3000") << 4000 << 3000 << 290 << 300;
    QTest::addRow("5000x4000") << 5000 << 4000 << 330 << 400;
}

void TstGkProcessor::sizeUnit()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, unit);
    QFETCH(int, search);
    QCOMPARE(CGkProcessor::sizeUnit(width, height), unit);
    QCOMPARE(CGkProcessor::searchSideFor(unit), search);
    if (width <= 1920) {
        // The windows follow from the unit.
        regkit::Recorder rec;
        auto engine = makeEngine(rec, width, height, width, height);
        QCOMPARE(engine->searchSize(), cv::Size(search, search));
        QCOMPARE(engine->winSize(), cv::Size(3 * unit, 3 * unit));
        QCOMPARE(engine->tplSize(), cv::Size(unit, unit));
    }
}

void TstGkProcessor::focusValue_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addRow("uniform") << 0 << 0.0 << 0.0;
    QTest::addRow("twoPixelStripes") << 1 << 0.98 << 1.0;
    QTest::addRow("twoPixelStripesGray") << 2 << 0.98 << 1.0;
    QTest::addRow("empty") << 3 << 0.0 << 0.0;
}

void TstGkProcessor::focusValue()
{
    QFETCH(int, kind);
    QFETCH(double, low);
    QFETCH(double, high);
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    cv::Mat image(120, 160, CV_8UC3, cv::Scalar::all(90));
    if (kind == 1 || kind == 2) {
        for (int x = 0; x < image.cols; ++x) {
            image.col(x).setTo(cv::Scalar::all((x / 2) % 2 ? 255 : 0));
        }
    }
    if (kind == 2) {
        cv::cvtColor(image, image, cv::COLOR_RGB2GRAY);
    }
    if (kind == 3) {
        image = cv::Mat();
    }
    const double fv = engine->calFV(image);
    QVERIFY2(fv >= low && fv <= high, qPrintable(QString::number(fv)));
}

void TstGkProcessor::focusFallsWithBlur()
{
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    const cv::Mat sharp = texturedFrame(3, cv::Size(200, 150));
    double previous = engine->calFV(sharp);
    for (double sigma : { 0.8, 1.5, 3.0, 6.0 }) {
        cv::Mat blurred;
        cv::GaussianBlur(sharp, blurred, cv::Size(0, 0), sigma);
        const double fv = engine->calFV(blurred);
        QVERIFY2(fv < previous,
                 qPrintable(QString("sigma %1: %2 >= %3").arg(sigma).arg(fv).arg(previous)));
        previous = fv;
    }
    QVERIFY(previous > 0);
}

// Pushes: f a frame of the engine's size, n null data, s a stride too short, o a frame of another
// size. A held run keeps the worker inside its first report while the rest is pushed.
void TstGkProcessor::queue_data()
{
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("hold");
    QTest::addColumn<QString>("pushes");
    QTest::addColumn<int>("queued");
    QTest::addColumn<int>("errors");
    QTest::addRow("beforeStart") << false << false << "fff" << 0 << 0;
    QTest::addRow("twentyTwoKeepTwentyOne") << true << true << QString(22, 'f') << 21 << 0;
    QTest::addRow("nullData") << true << true << "nnf" << 1 << 0;
    QTest::addRow("strideTooShort") << true << true << "ssf" << 1 << 0;
    QTest::addRow("otherSizeStopsOnce") << true << false << "offf" << 0 << 1;
}

void TstGkProcessor::queue()
{
    QFETCH(bool, start);
    QFETCH(bool, hold);
    QFETCH(QString, pushes);
    QFETCH(int, queued);
    QFETCH(int, errors);
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    engine->setEstimator([](const cv::Mat &, const cv::Mat &) { return CGkProcessor::Estimate(); });
    const cv::Mat frame = texturedFrame();
    const cv::Mat other = texturedFrame(2, cv::Size(320, 240));
    if (start) {
        engine->startProcess();
    }
    // A failed check returns early: let the worker go before the engine joins it.
    const auto letGo = qScopeGuard([&rec] { rec.release(); });
    if (hold) {
        rec.hold();
        push(*engine, frame);
        QVERIFY(rec.waitUntilHeld());
    }
    for (QChar c : pushes) {
        if (c == 'f') {
            push(*engine, frame);
        } else if (c == 'n') {
            engine->pushBack(nullptr, kW, kH, 0, 0);
        } else if (c == 's') {
            engine->pushBack(frame.data, kW, kH, 0, kW * 3 - 1);
        } else if (c == 'o') {
            push(*engine, other);
            // The worker stops on it; what follows is pushed to a stopped engine.
            QVERIFY(rec.waitForEvent(STITCH_EV_ERROR));
            QTRY_VERIFY_WITH_TIMEOUT(!engine->running(), 10000);
        }
    }
    QCOMPARE(int(engine->queuedFrames()), queued);
    rec.release();
    engine.reset();
    QCOMPARE(rec.count(STITCH_EV_ERROR), errors);
}

void TstGkProcessor::framesTooSmall_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("registers");
    QTest::addRow("320x240") << 320 << 240 << false;
    QTest::addRow("800x240") << 800 << 240 << false;
    QTest::addRow("240x241") << 240 << 241 << false;
    QTest::addRow("smallest241x241") << 241 << 241 << true;
}

void TstGkProcessor::framesTooSmall()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, registers);
    regkit::Recorder rec;
    auto engine = makeEngine(rec, width, height);
    engine->startProcess();
    const cv::Mat a = texturedFrame(4, cv::Size(width + 40, height + 40));
    const cv::Mat f0 = regkit::cut(a, 0, 0, cv::Size(width, height));
    const cv::Mat f1 = regkit::cut(a, 13, 7, cv::Size(width, height));
    push(*engine, f0);
    if (registers) {
        QVERIFY(rec.waitForReports(1));
        push(*engine, f1);
        QVERIFY(rec.waitForReports(2));
        QCOMPARE(rec.count(STITCH_EV_ERROR), 0);
    } else {
        QVERIFY(rec.waitForEvent(STITCH_EV_ERROR));
        push(*engine, f1);
        push(*engine, f0);
        engine.reset();
        QCOMPARE(rec.count(STITCH_EV_ERROR), 1);
        QCOMPARE(int(rec.reports().size()), 0);
    }
}

void TstGkProcessor::workerGuard_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("event");
    QTest::addRow("standardException") << 0 << int(STITCH_EV_ERROR);
    QTest::addRow("libraryError") << 1 << int(STITCH_EV_ERROR);
    QTest::addRow("libraryOutOfMemory") << 2 << int(STITCH_EV_NO_MEMORY);
    QTest::addRow("badAlloc") << 3 << int(STITCH_EV_NO_MEMORY);
}

void TstGkProcessor::workerGuard()
{
    QFETCH(int, kind);
    QFETCH(int, event);
    regkit::Recorder rec;
    rec.onEachReport = [kind] {
        switch (kind) {
        case 0:
            throw std::runtime_error("receiver failed");
        case 1:
            CV_Error(cv::Error::StsBadArg, "receiver failed");
        case 2:
            CV_Error(cv::Error::StsNoMem, "receiver ran out");
        default:
            throw std::bad_alloc();
        }
    };
    auto engine = makeEngine(rec);
    engine->startProcess();
    const cv::Mat frame = texturedFrame();
    push(*engine, frame);
    QVERIFY(rec.waitForEvent(event));
    QTRY_VERIFY_WITH_TIMEOUT(!engine->running(), 10000);
    push(*engine, frame);
    QCOMPARE(int(engine->queuedFrames()), 0);
    engine.reset();
    QCOMPARE(int(rec.events().size()), 1);
}

void TstGkProcessor::firstReport()
{
    regkit::Recorder rec;
    auto engine = makeEngine(rec, kW, kH, 8LL * kW, 8LL * kH);
    engine->setEstimator([](const cv::Mat &, const cv::Mat &) {
        return CGkProcessor::Estimate { 1.0, 0, 0, 0, true };
    });
    engine->startProcess();
    // Flat where the centre window lies, textured around it: the report carries the centre's
    // focus value, and the frame is blended however unsharp.
    cv::Mat frame = texturedFrame(5);
    const cv::Rect centre((kW - 300) / 2, (kH - 300) / 2, 300, 300);
    frame(centre).setTo(cv::Scalar::all(128));
    push(*engine, frame);
    QVERIFY(rec.waitForReports(1));
    QVERIFY(engine->m_blend.waitForQueueDrained(20000));
    push(*engine, frame);
    QVERIFY(rec.waitForReports(2));
    engine->stopProcess();

    const std::vector<regkit::Report> reports = rec.reports();
    const regkit::Report &first = reports[0];
    QCOMPARE(first.quality, int(STITCH_Q_ACCEPTED));
    QCOMPARE(first.x, 8 * kW / 2);
    QCOMPARE(first.y, 8 * kH / 2);
    QCOMPARE(first.focus, 0.0f);
    QVERIFY(first.expanded);
    QCOMPARE(first.mosaicWidth, 8 * kW);
    QCOMPARE(first.mosaicHeight, 8 * kH);
    QVERIFY(!reports[1].expanded);
    // The first frame's blend is told once: in the second report, or already in the first when
    // the blending worker finished before that report was made.
    QCOMPARE(int(reports[0].newBlend) + int(reports[1].newBlend), 1);
    cv::Mat mask;
    QVERIFY(engine->m_blend.copyCanvas(cv::Rect(first.x + 10, first.y + 10, 1, 1), nullptr, &mask));
    QCOMPARE(int(mask.at<uchar>(0, 0)), 255);
}

// Each row runs a reference frame and then one frame per step with the step's estimate, at one
// focus value; it lists the quality of each step's report, the events in order and where the
// last report lies relative to the first.
void TstGkProcessor::verdict_data()
{
    QTest::addColumn<double>("fv");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<Ints>("qualities");
    QTest::addColumn<Ints>("events");
    QTest::addColumn<QPoint>("offset");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Step pass95 { 0.95, 0, 10, 5 };
    QTest::addRow("acceptedAboveFocus008")
        << 0.09 << Steps { pass95 } << Ints { 1 } << Ints {} << QPoint(10, 5);
    // Sharpness is judged against the reference: pale ground, whose focus value is low
    // everywhere, is trusted; a frame much blurrier than the reference only registers.
    QTest::addRow("paleGroundAccepted")
        << 0.03 << Steps { pass95 } << Ints { 1 } << Ints {} << QPoint(10, 5);
    QTest::addRow("blurredOnlyRegisters")
        << 0.09 << Steps { { 0.95, 0, 10, 5, true, 0.5 } } << Ints { 2 } << Ints {}
        << QPoint(10, 5);
    QTest::addRow("asSharpAsNeededAccepted")
        << 0.09 << Steps { { 0.95, 0, 10, 5, true, 0.6 } } << Ints { 1 } << Ints {}
        << QPoint(10, 5);
    QTest::addRow("marginPassesBelowPeak")
        << 0.09 << Steps { { 0.8, 0.1, 3, 3 } } << Ints { 2 } << Ints {} << QPoint(3, 3);
    QTest::addRow("afterFailMarginAndPeakNeeded")
        << 0.09 << Steps { { 0.2, 0, 0, 0 }, { 0.95, 0.5, 4, 0 }, { 0.95, 0.4, 4, 0 } }
        << Ints { 4, 4, 1 } << Ints {} << QPoint(4, 0);
    // Clear glass: no edge above the noise at a tenth of the size, whatever it correlates with.
    QTest::addRow("clearGlassNeverPasses")
        << 0.004 << Steps { { 1.0, 0, 1, 1 } } << Ints { 4 } << Ints {} << QPoint(0, 0);
    QTest::addRow("clearGlassAfterFailNeverPasses")
        << 0.004 << Steps { { 0.2, 0, 0, 0 }, { 1.0, 0, 1, 1 } } << Ints { 4, 4 } << Ints {}
        << QPoint(0, 0);
    // Failures in between do not reset the count of passes.
    const Step notUnique { 0.95, 0.3, 1, 0, false };
    QTest::addRow("eleventhPassAccepted")
        << 0.09 << concat({ repeat(5, notUnique), { { 0.1, 0, 0, 0 } }, repeat(6, notUnique) })
        << Ints { 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 1 } << Ints {} << QPoint(1, 0);
    QTest::addRow("farFailLostOnceThenFound")
        << 0.09
        << Steps { { 0.5, 0, 400, 0 }, { 0.5, 0, 400, 0 }, { 0.6, 0, 0, 0 }, { 0.95, 0, 2, 2 } }
        << Ints { 3, 3, 4, 1 } << Ints { STITCH_EV_LOST, STITCH_EV_FOUND } << QPoint(2, 2);
    QTest::addRow("nineWeakFailsThenLost")
        << 0.09 << repeat(10, { 0.2, 0, 0, 0 }) << Ints { 4, 4, 4, 4, 4, 4, 4, 4, 4, 3 }
        << Ints { STITCH_EV_LOST } << QPoint(0, 0);
    QTest::addRow("moderateFailsNotCounted")
        << 0.09 << repeat(12, { 0.32, 0, 0, 0 }) << Ints(12, 4) << Ints {} << QPoint(0, 0);
    QTest::addRow("farButWeakFails")
        << 0.09 << Steps { { 0.3, 0, 500, 0 } } << Ints { 4 } << Ints {} << QPoint(0, 0);
    QTest::addRow("offsetNotANumberFails")
        << 0.09 << Steps { { 1.0, 0, nan, 0 } } << Ints { 4 } << Ints {} << QPoint(0, 0);
    QTest::addRow("hugeOffsetIsFar") << 0.09 << Steps { { 0.5, 0, 1e300, 0 } } << Ints { 3 }
                                     << Ints { STITCH_EV_LOST } << QPoint(0, 0);
    QTest::addRow("positionRoundsUpFromFortySix")
        << 0.09 << Steps { { 0.95, 0, 10.46, -3.46 } } << Ints { 1 } << Ints {} << QPoint(11, -3);
    QTest::addRow("positionRoundsDownFromFortyFour")
        << 0.09 << Steps { { 0.95, 0, 10.44, -3.56 } } << Ints { 1 } << Ints {} << QPoint(10, -4);
    // More than a frame from the last blended frame: reported lost until it comes back.
    QTest::addRow("jumpReportsLostUntilBack") << 0.09
                                              << Steps { { 0.95, 0, 700, 0 },
                                                         { 0.95, 0, 700, 0 },
                                                         { 0.95, 0, 10, 0 },
                                                         { 0.95, 0, 10, 0 } }
                                              << Ints { 1, 3, 3, 1 } << Ints {} << QPoint(10, 0);
    // An overlap too thin to score at a quarter of its size leaves the reference alone.
    QTest::addRow("thinOverlapKeepsReference")
        << 0.2 << Steps { { 0.95, 0, 638, 0 }, { 0.95, 0, 4, 0 } } << Ints { 1, 1 } << Ints {}
        << QPoint(4, 0);
}

void TstGkProcessor::verdict()
{
    QFETCH(double, fv);
    QFETCH(Steps, steps);
    QFETCH(Ints, qualities);
    QFETCH(Ints, events);
    QFETCH(QPoint, offset);
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    auto script = std::make_shared<Steps>(steps);
    auto next = std::make_shared<size_t>(0);
    engine->setEstimator(scripted(script, next));
    engine->startProcess();
    const cv::Mat frame = texturedFrame();
    QCOMPARE(engine->processBuffer(frame), 2);
    engine->setFocusValue(fv);
    for (size_t i = 0; i < steps.size(); ++i) {
        QCOMPARE(engine->processBuffer(frame), 1);
    }
    engine->stopProcess();
    const std::vector<regkit::Report> reports = rec.reports();
    QCOMPARE(reports.size(), steps.size() + 1);
    Ints got;
    for (size_t i = 1; i < reports.size(); ++i) {
        got.push_back(reports[i].quality);
    }
    QCOMPARE(got, qualities);
    QCOMPARE(rec.events(), events);
    QCOMPARE(QPoint(reports.back().x - reports[0].x, reports.back().y - reports[0].y), offset);
}

void TstGkProcessor::referenceTakeover_data()
{
    QTest::addColumn<double>("blur");
    QTest::addColumn<double>("fv");
    QTest::addColumn<double>("sharpness");
    QTest::addColumn<QPointF>("shift");
    QTest::addColumn<bool>("takesOver");
    QTest::addRow("sharpFarFrame") << 0.0 << 0.2 << 1.0 << QPointF(200, 0) << true;
    QTest::addRow("farInY") << 0.0 << 0.2 << 1.0 << QPointF(0, -150) << true;
    QTest::addRow("notFarEnough") << 0.0 << 0.2 << 1.0 << QPointF(190, 140) << false;
    QTest::addRow("blurredFrame") << 3.0 << 0.2 << 1.0 << QPointF(200, 0) << false;
    // A pale specimen's frames take over like any other; one trusted but less sharp than the
    // reference does not, so that the references do not get blurrier along a scan.
    QTest::addRow("paleFrame") << 0.0 << 0.03 << 1.0 << QPointF(200, 0) << true;
    QTest::addRow("lessSharpPatch") << 0.0 << 0.2 << 0.8 << QPointF(200, 0) << false;
}

void TstGkProcessor::referenceTakeover()
{
    QFETCH(double, blur);
    QFETCH(double, fv);
    QFETCH(double, sharpness);
    QFETCH(QPointF, shift);
    QFETCH(bool, takesOver);
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    auto script = std::make_shared<Steps>(
        Steps { { 1.0, 0, shift.x(), shift.y(), true, sharpness }, { 1.0, 0, 0, 0 } });
    auto next = std::make_shared<size_t>(0);
    engine->setEstimator(scripted(script, next));
    const cv::Mat sharp = texturedFrame();
    cv::Mat current = sharp.clone();
    if (blur > 0) {
        cv::GaussianBlur(sharp, current, cv::Size(0, 0), blur);
    }
    engine->processBuffer(sharp);
    engine->setFocusValue(fv);
    engine->processBuffer(current);
    // Registered at no shift against the reference: the reference's place.
    engine->processBuffer(sharp);
    const std::vector<regkit::Report> reports = rec.reports();
    QCOMPARE(reports.size(), size_t(3));
    QCOMPARE(reports[1].quality, int(STITCH_Q_ACCEPTED));
    const QPoint expected = takesOver ? shift.toPoint() : QPoint(0, 0);
    QCOMPARE(QPoint(reports[2].x - reports[0].x, reports[2].y - reports[0].y), expected);
}

void TstGkProcessor::reportFlagsFromBlending()
{
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    engine->setEstimator([](const cv::Mat &, const cv::Mat &) {
        return CGkProcessor::Estimate { 1.0, 0, 0, 0, true };
    });
    const cv::Mat frame = texturedFrame();
    engine->processBuffer(frame);
    QVERIFY(engine->m_blend.waitForQueueDrained(20000));
    engine->processBuffer(frame);
    CGkProcessor::blendCallBack(engine.get(), STITCH_EV_FRAME_DONE);
    engine->processBuffer(frame);
    CGkProcessor::blendCallBack(engine.get(), STITCH_EV_EXPAND_STARTED);
    engine->processBuffer(frame);
    engine->processBuffer(frame);
    const std::vector<regkit::Report> r = rec.reports();
    QCOMPARE(r.size(), size_t(5));
    // The first frame's blend had ended before the second report; it may even have ended before
    // the first report was sent, which then carries it.
    QVERIFY(r[0].newBlend || r[1].newBlend);
    QVERIFY(!r[1].expanded);
    QVERIFY(r[2].newBlend && !r[2].expanded);
    QVERIFY(r[3].newBlend && r[3].expanded);
    QVERIFY(!r[4].newBlend && !r[4].expanded);
    // The blending engine's 0 is consumed; its 3 is forwarded.
    QCOMPARE(rec.events(), Ints { STITCH_EV_EXPAND_STARTED });
}

void TstGkProcessor::growth_data()
{
    QTest::addColumn<bool>("failAllocation");
    QTest::addColumn<Ints>("events");
    QTest::addColumn<bool>("grows");
    QTest::addRow("enlarged") << false
                              << Ints { STITCH_EV_EXPAND_STARTED, STITCH_EV_EXPAND_FINISHED }
                              << true;
    // The next frame that leaves the canvas tries again.
    QTest::addRow("outOfMemoryGoesOn") << true
                                       << Ints { STITCH_EV_EXPAND_STARTED,
                                                 STITCH_EV_NO_MEMORY,
                                                 STITCH_EV_EXPAND_STARTED,
                                                 STITCH_EV_EXPAND_FINISHED }
                                       << false;
}

void TstGkProcessor::growth()
{
    QFETCH(bool, failAllocation);
    QFETCH(Ints, events);
    QFETCH(bool, grows);
    regkit::Recorder rec;
    // A canvas of two frames per axis: any frame to the right of the first leaves it.
    auto engine = makeEngine(rec, kW, kH, 2LL * kW, 2LL * kH);
    auto script = std::make_shared<Steps>(Steps { { 1.0, 0, 100, 0 }, { 1.0, 0, 110, 0 } });
    auto next = std::make_shared<size_t>(0);
    engine->setEstimator(scripted(script, next));
    const cv::Mat frame = texturedFrame();
    engine->processBuffer(frame);
    engine->setFocusValue(0.3);
    if (failAllocation) {
        engine->m_blend.injectAllocationFailure();
    }
    engine->processBuffer(frame);
    engine->processBuffer(frame);
    const std::vector<regkit::Report> r = rec.reports();
    QCOMPARE(r.size(), size_t(3));
    QCOMPARE(rec.events(), events);
    QVERIFY(r[1].expanded);
    QCOMPARE(r[1].mosaicWidth, grows ? 6 * kW : 2 * kW);
    // The run goes on after a refused enlargement: the next frame is registered and reported.
    QCOMPARE(r[2].quality, int(STITCH_Q_ACCEPTED));
}

// Actions: R+ / R- repair mode on and off, A arm the repair, S+ / S- restart mode on and off,
// N restart with a new reference, K restart keeping it, P+ a reference position inside the
// mosaic, P- one outside it, g a frame that registers, b one that does not.
void TstGkProcessor::controls_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<Ints>("qualities");
    QTest::addColumn<Ints>("events");
    QTest::addColumn<int>("state");
    QTest::addRow("repairEntersAndLeaves")
        << QStringList { "R+", "g", "R-" } << Ints { 3, 1 } << Ints { 9, 10 } << 1;
    QTest::addRow("armedRepairTrusted")
        << QStringList { "R+", "A", "g" } << Ints { 1 } << Ints { 9, 10 } << 1;
    QTest::addRow("armedRepairUntrusted")
        << QStringList { "R+", "A", "b" } << Ints { 4 } << Ints { 9, 24 } << 3;
    QTest::addRow("armOutsideRepair") << QStringList { "A", "g" } << Ints { 1 } << Ints {} << 1;
    QTest::addRow("leaveRepairOutsideIt")
        << QStringList { "R-", "S-", "K" } << Ints {} << Ints {} << 1;
    QTest::addRow("restartPreReportsAccepted")
        << QStringList { "S+", "g", "S-" } << Ints { 1, 1 } << Ints { 13, 14 } << 1;
    QTest::addRow("restartNewReference")
        << QStringList { "S+", "N", "g" } << Ints { 1 } << Ints { 13, 14 } << 1;
    QTest::addRow("restartKeepsReference")
        << QStringList { "S+", "K", "g" } << Ints { 1 } << Ints { 13, 14 } << 1;
    QTest::addRow("restartAtPosition")
        << QStringList { "S+", "P+", "N", "g" } << Ints { 1 } << Ints { 13, 25, 14 } << 1;
    QTest::addRow("positionOutsideModes") << QStringList { "P+" } << Ints {} << Ints {} << 1;
    QTest::addRow("repairPositionOutsideMosaic")
        << QStringList { "R+", "P-" } << Ints {} << Ints { 9, 23 } << 3;
    QTest::addRow("repairPositionInsideMosaic")
        << QStringList { "R+", "P+" } << Ints {} << Ints { 9, 22 } << 3;
}

void TstGkProcessor::controls()
{
    QFETCH(QStringList, actions);
    QFETCH(Ints, qualities);
    QFETCH(Ints, events);
    QFETCH(int, state);
    // Before the engine, which may still call its estimator until it is gone.
    bool good = true;
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    engine->setEstimator([&good](const cv::Mat &, const cv::Mat &) {
        return good ? CGkProcessor::Estimate { 1.0, 0, 5, 5, true }
                    : CGkProcessor::Estimate { 0.1, 0, 0, 0, true };
    });
    engine->startProcess();
    const cv::Mat frame = texturedFrame();
    engine->processBuffer(frame);
    engine->setFocusValue(0.2);
    QVERIFY(engine->m_blend.waitForQueueDrained(20000));
    rec.clear();
    const QPoint place(4 * kW / 2 + 50, 4 * kH / 2 + 20);
    for (const QString &a : actions) {
        if (a == "R+" || a == "R-") {
            engine->setMRepairMode(a == "R+");
        } else if (a == "A") {
            engine->doMRepair(true);
        } else if (a == "S+" || a == "S-") {
            engine->setRestartMode(a == "S+");
        } else if (a == "N" || a == "K") {
            engine->doRestart(a == "N");
        } else if (a == "P+") {
            const bool inMode = engine->state() == 3 || engine->state() == 5;
            QCOMPARE(engine->setRefPos(place.x(), place.y()), inMode);
        } else if (a == "P-") {
            QVERIFY(!engine->setRefPos(-10, -10));
        } else {
            good = a == "g";
            const bool newReference = actions.contains("N");
            QCOMPARE(engine->processBuffer(frame), newReference ? 2 : 1);
        }
    }
    engine->stopProcess();
    Ints got;
    for (const regkit::Report &r : rec.reports()) {
        got.push_back(r.quality);
    }
    QCOMPARE(got, qualities);
    QCOMPARE(rec.events(), events);
    QCOMPARE(engine->state(), state);
    if (actions.contains("P+") && actions.contains("N")) {
        // The new reference lies where the position was set.
        QCOMPARE(QPoint(rec.reports().back().x, rec.reports().back().y), place);
    }
}

void TstGkProcessor::mosaicSearch_data()
{
    QTest::addColumn<int>("ground"); // 0 textured, 1 a single straight line, 2 a grid of lines
    QTest::addColumn<QPoint>("miss"); // of the prediction, from the frame's true place
    QTest::addColumn<bool>("clear");
    QTest::addRow("textured") << 0 << QPoint(7, -5) << true;
    QTest::addRow("texturedBeyondReach") << 0 << QPoint(150, 110) << false;
    QTest::addRow("singleLine") << 1 << QPoint(7, -5) << false;
    QTest::addRow("gridOfLines") << 2 << QPoint(7, -5) << false;
}

// One frame blended at whole pixels that it truly lies a quarter and a half pixel beyond, and a
// frame of the same ground 96 px right and 40 px down looked for within 60 px of a prediction:
// on textured ground the search finds it at its true place to a tenth of a pixel, the first
// frame's remainder included; where the place is beyond the reach, or the ground shows one line
// (which matches anywhere along it) or a grid (which matches a period away as well), the match
// is not clear enough to place the frame.
void TstGkProcessor::mosaicSearch()
{
    QFETCH(int, ground);
    QFETCH(QPoint, miss);
    QFETCH(bool, clear);
    const cv::Size size(kW + 200, kH + 100);
    cv::Mat picture;
    if (ground == 0) {
        picture = texturedFrame(5, size);
    } else {
        picture = cv::Mat(size, CV_8UC3, cv::Scalar::all(150));
        if (ground == 1) {
            cv::line(
                picture, cv::Point(400, 0), cv::Point(400, size.height), cv::Scalar::all(60), 3);
        } else {
            for (int v = 16; v < size.width; v += 48) {
                cv::line(
                    picture, cv::Point(v, 0), cv::Point(v, size.height), cv::Scalar::all(60), 3);
                cv::line(
                    picture, cv::Point(0, v), cv::Point(size.width, v), cv::Scalar::all(60), 3);
            }
        }
        cv::GaussianBlur(picture, picture, cv::Size(), 1.0);
        cv::Mat noise(size, CV_8UC3);
        cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(2));
        picture += noise;
    }
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    const cv::Point2f remainder(0.25f, -0.5f);
    int x = 0;
    int y = 0;
    bool far = false;
    bool outside = false;
    engine->m_blend.offsetToView(x, y, far, outside);
    QVERIFY(engine->m_blend.blend(picture(cv::Rect(0, 0, kW, kH)).clone(), x, y, remainder));

    cv::Mat gray;
    cv::cvtColor(picture(cv::Rect(96, 40, kW, kH)), gray, cv::COLOR_RGB2GRAY);
    gray.convertTo(gray, CV_32F);
    const cv::Point2d truth(96 + remainder.x, 40 + remainder.y);
    const CGkProcessor::MosaicMatch match
        = engine->searchMosaic(gray, truth + cv::Point2d(miss.x(), miss.y()), cv::Size(60, 60));
    const QString text = QString("found %1 at (%2, %3), coarse %4 margin %5, fine %6 margin %7, "
                                 "falls %8, refined %9")
                             .arg(match.found)
                             .arg(match.position.x)
                             .arg(match.position.y)
                             .arg(match.coarse)
                             .arg(match.coarseMargin)
                             .arg(match.s)
                             .arg(match.fineMargin)
                             .arg(match.falls)
                             .arg(match.refined);
    qInfo("%s", qPrintable(text));
    QVERIFY2(CGkProcessor::clearOnMosaic(match, 0) == clear, qPrintable(text));
    if (clear) {
        QVERIFY2(std::hypot(match.position.x - truth.x, match.position.y - truth.y) < 0.1,
                 qPrintable(text));
    }
}

// Frames move right, each reference handing over to the next, until the reference no longer
// overlaps the start. Back at the start, a repair that takes its reference from the mosaic
// there registers the frame against that reference, at its place in the mosaic.
void TstGkProcessor::repairRegistersAgainstTheMosaic()
{
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    engine->seedGenerator(7);
    const cv::Mat picture = texturedFrame(11, cv::Size(1500, 600));
    const cv::Size size(kW, kH);
    for (int x : { 0, 250, 500, 750 }) {
        engine->processFrame(regkit::cut(picture, x, 40, size));
        QVERIFY(engine->m_blend.waitForQueueDrained(20000));
    }
    const std::vector<regkit::Report> ahead = rec.reports();
    QCOMPARE(ahead.back().quality, int(STITCH_Q_ACCEPTED));
    QCOMPARE(ahead.back().x - ahead[0].x, 750);

    const cv::Mat back = regkit::cut(picture, 30, 60, size);
    engine->processFrame(back);
    QVERIFY(rec.reports().back().quality >= STITCH_Q_LOST);

    rec.clear();
    engine->setMRepairMode(true);
    QVERIFY(engine->setRefPos(ahead[0].x, ahead[0].y));
    engine->doMRepair(true);
    engine->processFrame(back);
    QCOMPARE(rec.events(),
             Ints({ STITCH_EV_REPAIR_ENTERED, STITCH_EV_REF_FROM_MOSAIC, STITCH_EV_REPAIR_LEFT }));
    const regkit::Report last = rec.reports().back();
    QCOMPARE(last.quality, int(STITCH_Q_ACCEPTED));
    QCOMPARE(QPoint(last.x - ahead[0].x, last.y - ahead[0].y), QPoint(30, 20));
    QCOMPARE(engine->state(), 1);
}

// The worker is held in the first report while four frames queue: blurred, sharp, an equally
// sharp copy, blurred. It takes the first sharp one (dropping the blurred one before it), then
// the copy, then the last.
void TstGkProcessor::sharpestQueuedFrameIsTaken()
{
    // Which frame each report is about, as the seam tells it (read on the worker): before the
    // recorder and the engine, so that it outlives the worker that writes it.
    std::vector<std::uint64_t> taken;
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    engine->setEstimator([](const cv::Mat &, const cv::Mat &) {
        return CGkProcessor::Estimate { 1.0, 0, 0, 0, true };
    });
    const cv::Mat sharp = texturedFrame(6);
    cv::Mat blurred;
    cv::GaussianBlur(sharp, blurred, cv::Size(0, 0), 4.0);
    const double sharpFv = engine->scoreFrame(sharp);
    const double blurredFv = engine->scoreFrame(blurred);
    QVERIFY(sharpFv > blurredFv);
    CGkProcessor *raw = engine.get();
    rec.onEachReport = [&taken, raw] { taken.push_back(raw->lastTrace().frame); };
    engine->startProcess();
    // A failed check returns early: let the worker go before the engine joins it.
    const auto letGo = qScopeGuard([&rec] { rec.release(); });
    rec.hold();
    push(*engine, sharp);
    QVERIFY(rec.waitUntilHeld());
    const cv::Mat copy = sharp.clone();
    for (const cv::Mat *f :
         std::initializer_list<const cv::Mat *> { &blurred, &sharp, &copy, &blurred }) {
        push(*engine, *f);
    }
    QCOMPARE(int(engine->queuedFrames()), 4);
    rec.release();
    QVERIFY(rec.waitForReports(4));
    QTRY_COMPARE_WITH_TIMEOUT(int(engine->queuedFrames()), 0, 10000);
    engine->stopProcess();
    const std::vector<regkit::Report> r = rec.reports();
    QCOMPARE(r.size(), size_t(4));
    QCOMPARE(r[1].focus, float(sharpFv));
    QCOMPARE(r[2].focus, float(sharpFv));
    QCOMPARE(r[3].focus, float(blurredFv));
    QCOMPARE(taken, (std::vector<std::uint64_t> { 0, 2, 3, 4 }));
}

void TstGkProcessor::destructionUnderLoad()
{
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    engine->startProcess();
    const cv::Mat picture = texturedFrame(8, cv::Size(kW + 400, kH + 300));
    for (int i = 0; i < 60; ++i) {
        const cv::Mat f = regkit::cut(picture, (i * 7) % 400, (i * 5) % 300, cv::Size(kW, kH));
        push(*engine, f);
    }
    QVERIFY(rec.waitForReports(2));
    CGkProcessor *raw = engine.release();
    auto done = std::async(std::launch::async, [raw] { delete raw; });
    QVERIFY(done.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
}

// The blending engine asks for a frame every half frame of travel. When its turn falls on a frame
// that registered but is not yet trusted, twice in a row, more than a frame went unblended and
// every later frame counted as jumped: the mosaic stopped and the run reported itself lost while
// it registered well. The next accepted frame now takes the turn.
void TstGkProcessor::blendTurnOnUnacceptedFrame()
{
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    CGkProcessor *raw = engine.get();
    auto calls = std::make_shared<int>(0);
    // The real estimate, with a confidence that only registers at the turns (320 and 640 px): far
    // below what the frames before scored on this ground, so that agreeing with their motion does
    // not make it trusted either.
    engine->setEstimator([raw, calls](const cv::Mat &current, const cv::Mat &reference) {
        CGkProcessor::Estimate e;
        e.s = raw->estimateOffset(current, reference, e.dx, e.dy, e.s2);
        ++*calls;
        if (*calls == 4 || *calls == 8) {
            e.s = 0.7;
        }
        return e;
    });
    const cv::Mat picture = texturedFrame(9, cv::Size(kW + 13 * 80, kH));
    for (int i = 0; i <= 13; ++i) {
        engine->processFrame(regkit::cut(picture, 80 * i, 0, cv::Size(kW, kH)));
    }
    const std::vector<regkit::Report> reports = rec.reports();
    QCOMPARE(reports.size(), size_t(14));
    Ints qualities;
    for (const regkit::Report &r : reports) {
        qualities.push_back(r.quality);
    }
    Ints expected(14, STITCH_Q_ACCEPTED);
    expected[4] = STITCH_Q_REGISTERED;
    expected[8] = STITCH_Q_REGISTERED;
    QCOMPARE(qualities, expected);
    QCOMPARE(reports.back().x - reports[0].x, 13 * 80);
}

// A frame that registered half a frame on is blended over the mosaic when it is as sharp as the
// reference, however it is lit: at half the exposure, a fifth brighter, or darkened towards its
// corners. Blurred, it is not, even though the registration (injected here) trusts it.
void TstGkProcessor::blendGateOnSharpness_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("blended");
    QTest::addRow("asIs") << "asIs" << true;
    QTest::addRow("halfExposure") << "halfExposure" << true;
    QTest::addRow("gainUp") << "gainUp" << true;
    QTest::addRow("vignetted") << "vignetted" << true;
    QTest::addRow("blurred") << "blurred" << false;
}

void TstGkProcessor::blendGateOnSharpness()
{
    QFETCH(QString, change);
    QFETCH(bool, blended);
    constexpr int kStep = kW / 2;
    regkit::Recorder rec;
    auto engine = makeEngine(rec);
    engine->setEstimator([](const cv::Mat &, const cv::Mat &) {
        return CGkProcessor::Estimate { 1.0, 0, double(kStep), 0, true, 1.0 };
    });
    const cv::Mat picture = texturedFrame(5, cv::Size(kW + kStep, kH));
    const cv::Mat first = regkit::cut(picture, 0, 0, cv::Size(kW, kH));
    cv::Mat second = regkit::cut(picture, kStep, 0, cv::Size(kW, kH));
    if (change == "halfExposure") {
        second.convertTo(second, -1, 0.5);
    } else if (change == "gainUp") {
        second.convertTo(second, -1, 1.2);
    } else if (change == "vignetted") {
        cv::Mat light(second.size(), CV_32FC3);
        for (int y = 0; y < light.rows; ++y) {
            for (int x = 0; x < light.cols; ++x) {
                const double r
                    = std::hypot(x - 0.5 * kW, y - 0.5 * kH) / std::hypot(0.5 * kW, 0.5 * kH);
                const float v = float(1.0 - 0.6 * r * r);
                light.at<cv::Vec3f>(y, x) = cv::Vec3f(v, v, v);
            }
        }
        cv::Mat lit;
        second.convertTo(lit, CV_32FC3);
        lit = lit.mul(light);
        lit.convertTo(second, CV_8UC3);
    } else if (change == "blurred") {
        cv::GaussianBlur(second, second, cv::Size(0, 0), 2.0);
    }
    engine->processFrame(first);
    QVERIFY(engine->m_blend.waitForQueueDrained(20000));
    engine->processFrame(second);
    QVERIFY(engine->m_blend.waitForQueueDrained(20000));
    const std::vector<regkit::Report> reports = rec.reports();
    QCOMPARE(reports.size(), size_t(2));
    QCOMPARE(reports[1].quality, int(STITCH_Q_ACCEPTED));
    QCOMPARE(reports[1].x - reports[0].x, kStep);

    // Read from the mosaic: the strip only the second frame covers, inside its trimmed edges.
    cv::Mat mask;
    const cv::Mat canvas = blendkit::wholeCanvas(engine->m_blend, &mask);
    constexpr int kEdge = 8;
    const cv::Rect fresh(kW - kStep + kEdge, kEdge, kStep - 2 * kEdge, kH - 2 * kEdge);
    const cv::Rect onCanvas = fresh + cv::Point(reports[1].x, reports[1].y);
    const double covered = double(cv::countNonZero(mask(onCanvas))) / double(onCanvas.area());
    if (!blended) {
        QVERIFY2(covered < 0.01, qPrintable(QString::number(covered)));
        return;
    }
    QVERIFY2(covered > 0.99, qPrintable(QString::number(covered)));
    QVERIFY(blendkit::psnr(canvas(onCanvas), second(fresh)) > 30);
}

QTEST_GUILESS_MAIN(TstGkProcessor)
#include "tst_gkprocessor.moc"
