// The engines' worker pool: every band runs exactly once on any count, a failing band is
// reported after the others have run, rows are split without gaps or overlaps, and the default
// count follows the cores the process may run on.
#include <QScopeGuard>
#include <QtTest>

#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "gkworkers.h"

class TestGkWorkers : public QObject
{
    Q_OBJECT

private slots:
    void everyBandOnce_data();
    void everyBandOnce();
    void failingBandReportedAfterTheOthers();
    void rowsSplitWithoutGaps_data();
    void rowsSplitWithoutGaps();
    void defaultFollowsTheAffinity_data();
    void defaultFollowsTheAffinity();
};

void TestGkWorkers::everyBandOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("bands");
    QTest::addRow("oneWorkerManyBands") << 1 << 7;
    QTest::addRow("fewerBandsThanWorkers") << 4 << 3;
    QTest::addRow("oneBand") << 4 << 1;
    QTest::addRow("manyBands") << 6 << 100;
}

void TestGkWorkers::everyBandOnce()
{
    QFETCH(int, count);
    QFETCH(int, bands);
    CGkWorkers workers(count);
    QCOMPARE(workers.count(), count);
    // Three runs: the helpers of the first wait for the next ones.
    for (int run = 0; run < 3; ++run) {
        std::vector<std::atomic<int>> ran(static_cast<size_t>(bands));
        std::mutex mutex;
        std::set<std::thread::id> threads;
        workers.run(bands, [&](int band) {
            ++ran[size_t(band)];
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        for (int b = 0; b < bands; ++b) {
            QVERIFY2(ran[size_t(b)] == 1,
                     qPrintable(QString("band %1 ran %2 times").arg(b).arg(ran[size_t(b)].load())));
        }
        QVERIFY(int(threads.size()) <= std::min(count, bands));
        if (count == 1) {
            QCOMPARE(*threads.begin(), std::this_thread::get_id());
        }
    }
}

void TestGkWorkers::failingBandReportedAfterTheOthers()
{
    CGkWorkers workers(4);
    std::atomic<int> ran { 0 };
    bool thrown = false;
    try {
        workers.run(16, [&](int band) {
            if (band == 5) {
                throw std::runtime_error("band 5");
            }
            ++ran;
        });
    } catch (const std::runtime_error &e) {
        thrown = QByteArray(e.what()) == "band 5";
    }
    QVERIFY(thrown);
    QCOMPARE(ran.load(), 15);
    // The pool still works, and reports nothing of the earlier run.
    ran = 0;
    workers.run(8, [&](int) { ++ran; });
    QCOMPARE(ran.load(), 8);
}

void TestGkWorkers::rowsSplitWithoutGaps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("minRows");
    QTest::addColumn<int>("bands");
    QTest::addRow("evenSplit") << 4 << 1080 << 32 << 4;
    QTest::addRow("unevenRows") << 3 << 517 << 32 << 3;
    QTest::addRow("tooFewForTwo") << 4 << 40 << 32 << 1;
    QTest::addRow("boundByRows") << 6 << 100 << 32 << 3;
}

void TestGkWorkers::rowsSplitWithoutGaps()
{
    QFETCH(int, count);
    QFETCH(int, rows);
    QFETCH(int, minRows);
    QFETCH(int, bands);
    CGkWorkers workers(count);
    std::vector<std::atomic<int>> covered(static_cast<size_t>(rows));
    std::atomic<int> calls { 0 };
    std::atomic<bool> tooShort { false };
    workers.forRows(rows, minRows, [&](int first, int end) {
        ++calls;
        tooShort = tooShort || (end - first < minRows && bands > 1);
        for (int y = first; y < end; ++y) {
            ++covered[size_t(y)];
        }
    });
    QCOMPARE(calls.load(), bands);
    QVERIFY(!tooShort);
    for (int y = 0; y < rows; ++y) {
        QVERIFY2(covered[size_t(y)] == 1, qPrintable(QString("row %1").arg(y)));
    }
}

void TestGkWorkers::defaultFollowsTheAffinity_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("expected");
    QTest::addRow("oneCore") << 1 << 1;
    QTest::addRow("twoCores") << 2 << 1;
    QTest::addRow("sixCores") << 6 << 4;
}

void TestGkWorkers::defaultFollowsTheAffinity()
{
    QFETCH(int, cores);
    QFETCH(int, expected);
    cpu_set_t original;
    CPU_ZERO(&original);
    QCOMPARE(sched_getaffinity(0, sizeof(original), &original), 0);
    if (CPU_COUNT(&original) < cores) {
        QSKIP("the test may run on fewer cores than the case needs");
    }
    // This thread only, put back on every way out.
    const auto restore
        = qScopeGuard([&original] { sched_setaffinity(0, sizeof(original), &original); });
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &original)) {
            CPU_SET(cpu, &some);
            ++taken;
        }
    }
    QCOMPARE(sched_setaffinity(0, sizeof(some), &some), 0);
    QCOMPARE(gkDefaultWorkerCount(), expected);
    CGkWorkers workers;
    QCOMPARE(workers.count(), expected);
    workers.setCount(2);
    QCOMPARE(workers.count(), 2);
    workers.setCount(0);
    QCOMPARE(workers.count(), expected);
}

QTEST_GUILESS_MAIN(TestGkWorkers)
#include "tst_gkworkers.moc"
