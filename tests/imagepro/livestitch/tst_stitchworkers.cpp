// The stitching engines' work spread over several workers: a scan stitched with one worker and
// with four places every frame alike and leaves the same mosaic, byte for byte, and neither
// changes the thread count of OpenCV, which the rest of the process shares.
#include <QtTest>

#include "gkprocessor.h"
#include "photoscan.h"
#include "scanscene.h"
#include "stitchreport.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

struct Stitched
{
    // x, y, quality of every report, and the position the registration measured.
    std::vector<std::tuple<int, int, int>> reports;
    std::vector<cv::Point2d> positions;
    cv::Mat mosaic;
    bool complete = false;
};

struct Recorder
{
    CGkProcessor *engine = nullptr;
    std::mutex mutex;
    std::condition_variable reported;
    Stitched *out = nullptr;

    void take(const GkStitchReport &r)
    {
        const cv::Point2d position = engine->lastTrace().position;
        {
            std::lock_guard<std::mutex> lock(mutex);
            out->reports.emplace_back(r.frameX, r.frameY, r.quality);
            out->positions.push_back(position);
        }
        reported.notify_all();
    }
};

// Every frame pushed only once the one before was reported and blended, so that which frames are
// registered and blended depends on nothing but the work itself.
Stitched stitch(int workers, int count, const std::function<cv::Mat(int)> &frameAt)
{
    Stitched out;
    Recorder rec;
    rec.out = &out;
    const cv::Mat first = frameAt(0);
    CGkProcessor engine(first.cols,
                        first.rows,
                        8LL * first.cols,
                        8LL * first.rows,
                        &stitchReportTrampoline<Recorder, &Recorder::take>,
                        nullptr,
                        &rec);
    rec.engine = &engine;
    engine.setWorkerCount(workers);
    engine.m_blend.setWorkerCount(workers);
    engine.seedGenerator(7);
    engine.startProcess();
    bool complete = true;
    for (int i = 0; i < count && complete; ++i) {
        const cv::Mat f = i == 0 ? first : frameAt(i);
        engine.pushBack(f.data, f.cols, f.rows, 0, int(f.step[0]));
        std::unique_lock<std::mutex> lock(rec.mutex);
        complete = rec.reported.wait_for(lock, std::chrono::seconds(120), [&] {
            return out.reports.size() > size_t(i) || !engine.running();
        }) && engine.running();
        lock.unlock();
        complete = complete && engine.m_blend.waitForQueueDrained(120000);
    }
    engine.stopProcess();
    complete = complete && engine.m_blend.waitForQueueDrained(120000);
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    engine.getCropParams(x, y, w, h);
    cv::Mat mosaic;
    if (complete && w > 0 && h > 0
        && engine.m_blend.copyCanvas(cv::Rect(x, y, w, h), &mosaic, nullptr)) {
        out.mosaic = mosaic;
    }
    out.complete = complete;
    return out;
}

} // namespace

class TstStitchWorkers : public QObject
{
    Q_OBJECT

private slots:
    void sameWithOneAndFour_data();
    void sameWithOneAndFour();
};

void TstStitchWorkers::sameWithOneAndFour_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("frames");
    // Corners matched on a photograph; the synthetic specimen's template path and its
    // growth of the canvas.
    QTest::addRow("photo1280x720") << "photo" << QSize(1280, 720) << 30;
    QTest::addRow("serpentine640x480") << "serpentine" << QSize(640, 480) << 60;
}

void TstStitchWorkers::sameWithOneAndFour()
{
    QFETCH(QString, scene);
    QFETCH(QSize, frame);
    QFETCH(int, frames);
#ifdef GK_SANITIZED
    if (scene == "photo") {
        QSKIP("the synthetic scan alone under the sanitizers");
    }
#endif
    std::function<cv::Mat(int)> frameAt;
    std::unique_ptr<photoscan::PhotoScan> photo;
    std::unique_ptr<sim::ScanScene> serpentine;
    if (scene == "photo") {
        photoscan::Config c;
        c.width = frame.width();
        c.height = frame.height();
        c.enlarge = 6;
        c.rowTravel = 1;
        c.pxPerFrame = 40.25;
        try {
            photo = std::make_unique<photoscan::PhotoScan>(c);
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        frameAt = [&photo](int i) { return photo->frame(i); };
        frames = std::min(frames, photo->frameCount());
    } else {
        sim::ScanScene::Config c;
        c.width = frame.width();
        c.height = frame.height();
        c.path = sim::ScanScene::Path::Serpentine;
        c.pxPerFrame = 16;
        c.seed = 3;
        serpentine = std::make_unique<sim::ScanScene>(c);
        frameAt = [&serpentine](int i) {
            cv::Mat f(serpentine->config().height, serpentine->config().width, CV_8UC3);
            serpentine->frame(i, f.data, f.step[0]);
            return f;
        };
        frames = std::min(frames, serpentine->frameCount());
    }
    // Made once for both runs: rendering costs more than stitching.
    std::vector<cv::Mat> made;
    for (int i = 0; i < frames; ++i) {
        made.push_back(frameAt(i));
    }
    const auto madeAt = [&made](int i) { return made[size_t(i)]; };
    const int openCvThreads = cv::getNumThreads();
    const Stitched one = stitch(1, frames, madeAt);
    QCOMPARE(cv::getNumThreads(), openCvThreads);
    const Stitched four = stitch(4, frames, madeAt);
    QCOMPARE(cv::getNumThreads(), openCvThreads);
    QVERIFY(one.complete && four.complete);
    QCOMPARE(int(one.reports.size()), frames);
    int accepted = 0;
    for (const auto &r : one.reports) {
        accepted += std::get<2>(r) == STITCH_Q_ACCEPTED ? 1 : 0;
    }
    // A scan that registers nothing would compare nothing.
    QVERIFY2(accepted > frames / 2,
             qPrintable(QString("%1 of %2 accepted").arg(accepted).arg(frames)));
    QCOMPARE(four.reports.size(), one.reports.size());
    for (size_t i = 0; i < one.reports.size(); ++i) {
        QVERIFY2(four.reports[i] == one.reports[i], qPrintable(QString("report %1").arg(i)));
        // Not a rounding apart: the very same measurement.
        QVERIFY2(four.positions[i] == one.positions[i], qPrintable(QString("position %1").arg(i)));
    }
    QVERIFY(!one.mosaic.empty());
    QCOMPARE(four.mosaic.size(), one.mosaic.size());
    QCOMPARE(cv::norm(four.mosaic, one.mosaic, cv::NORM_INF), 0.0);
}

QTEST_GUILESS_MAIN(TstStitchWorkers)
#include "tst_stitchworkers.moc"
