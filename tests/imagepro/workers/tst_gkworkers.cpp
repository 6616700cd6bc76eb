// The engines' worker pool: every band runs exactly once on any count, a failing band is
// reported after the others have run (the lowest of several), rows are split without gaps or
// overlaps (in bands fixed by the rows alone where sums are gathered per band), a run from inside
// a band or from a second thread while the pool is busy runs on its caller's thread, and the
// default count follows the cores the process may run on.
#include <QScopeGuard>
#include <QtTest>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "gkworkers.h"

// Each case builds its own CGkWorkers, hands it a lambda and afterwards checks what the lambda
// recorded. Bands may run on several threads at once, so results go into atomics or are guarded by
// a mutex, and they are read once the run has returned. A slot ending in _data supplies the rows
// that the slot of the same name fetches by column name. Cases about where a band runs compare
// thread ids, and those that make bands wait do so against a deadline, so a broken pool fails
// instead of hanging. The last case narrows the test thread's own core set and restores it.
class TestGkWorkers : public QObject
{
    Q_OBJECT

private slots:
    void everyBandOnce_data();
    void everyBandOnce();
    void failingBandReportedAfterTheOthers();
    void lowestFailingBandReported();
    void rowsSplitWithoutGaps_data();
    void rowsSplitWithoutGaps();
    void rowBandsFixedByTheRows_data();
    void rowBandsFixedByTheRows();
    void runInsideABandStaysOnItsThread();
    void runBesideABusyRunStaysOnItsThread();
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
    // The count stands as asked for, even where there are fewer bands than workers.
    QCOMPARE(workers.count(), count);
    // Three runs: the helpers of the first wait for the next ones.
    for (int run = 0; run < 3; ++run) {
        // Atomics cannot be moved, so the vector gets its full size here and never grows. Its
        // elements start at zero, and a new one per run keeps the counts apart.
        std::vector<std::atomic<int>> ran(static_cast<size_t>(bands));
        std::mutex mutex;
        std::set<std::thread::id> threads;
        workers.run(bands, [&](int band) {
            ++ran[size_t(band)];
            // The counter above is atomic, but std::set is not made for concurrent inserts.
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        for (int b = 0; b < bands; ++b) {
            QVERIFY2(ran[size_t(b)] == 1,
                     qPrintable(QString("band %1 ran %2 times").arg(b).arg(ran[size_t(b)].load())));
        }
        // Only an upper bound holds: a quick thread may take several bands. With 4 workers and 3
        // bands, one to three ids are fine, and four would be wrong.
        QVERIFY(int(threads.size()) <= std::min(count, bands));
        if (count == 1) {
            // A pool of one has no helper to hand bands to, so the single id must be the caller's.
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
                // Thrown before the count goes up, so 16 bands leave ran at 15. A lower number
                // would mean that the failure stopped other bands from running.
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
    // This call stands outside a try block: an exception kept from the first run would escape here
    // and fail the test.
    workers.run(8, [&](int) { ++ran; });
    QCOMPARE(ran.load(), 8);
}

void TestGkWorkers::lowestFailingBandReported()
{
    CGkWorkers workers(4);
    // Band 9 throws first; band 2 throws only once it has, as a later band may on many threads.
    std::atomic<bool> nineThrown { false };
    // A plain bool is enough, as only band 2 writes it and it is read after the run has ended.
    bool timedOut = false;
    QByteArray reported;
    try {
        workers.run(12, [&](int band) {
            if (band == 9) {
                nineThrown = true;
                throw std::runtime_error("band 9");
            }
            if (band == 2) {
                // Band 2 holds one of the four workers while it waits, which leaves the others
                // free to reach band 9. The deadline ends the wait if they never do.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!nineThrown && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
                // Noted before the throw, so that a missed order of failures shows up as such and
                // not as a wrong report.
                timedOut = !nineThrown;
                throw std::runtime_error("band 2");
            }
        });
    } catch (const std::runtime_error &e) {
        reported = e.what();
    }
    QVERIFY(!timedOut);
    QCOMPARE(reported, QByteArray("band 2"));
}

void TestGkWorkers::rowsSplitWithoutGaps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("minRows");
    QTest::addColumn<int>("bands");
    // The expected bands are the whole multiples of minRows in rows, at least one and at most
    // count: 1080 / 32 gives 33, cut to 4, while 100 / 32 gives 3 although six workers are there.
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
        // end is exclusive. A gap between bands leaves a row at 0, and an overlap takes it to 2.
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

void TestGkWorkers::rowBandsFixedByTheRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("bandRows");
    QTest::addColumn<int>("bands");
    QTest::addRow("evenSplit") << 2160 << 180 << 12;
    // 517 rows hold eight bands of 64 with 5 rows left over, so the number of bands is rounded up
    // to 9.
    QTest::addRow("unevenRows") << 517 << 64 << 9;
    QTest::addRow("fewerThanABand") << 40 << 180 << 1;
}

void TestGkWorkers::rowBandsFixedByTheRows()
{
    QFETCH(int, rows);
    QFETCH(int, bandRows);
    QFETCH(int, bands);
    std::vector<std::pair<int, int>> expected;
    // One worker, fewer workers than most splits have bands, and many: the same rows must come out
    // cut at the same places.
    for (int count : { 1, 3, 8 }) {
        CGkWorkers workers(count);
        std::mutex mutex;
        std::vector<std::pair<int, int>> split;
        std::vector<int> covered(static_cast<size_t>(rows));
        workers.forRowBands(rows, bandRows, [&](int first, int end) {
            // Held for the whole band, so the plain ints in covered need no atomics.
            std::lock_guard<std::mutex> lock(mutex);
            split.emplace_back(first, end);
            for (int y = first; y < end; ++y) {
                ++covered[size_t(y)];
            }
        });
        // Bands arrive in whatever order the threads take them, so the pairs are sorted before
        // they are compared.
        std::sort(split.begin(), split.end());
        QCOMPARE(int(split.size()), bands);
        for (int y = 0; y < rows; ++y) {
            QVERIFY2(covered[size_t(y)] == 1, qPrintable(QString("row %1").arg(y)));
        }
        // The split of the first worker count becomes the reference for the later ones.
        if (expected.empty()) {
            expected = split;
        }
        QVERIFY2(split == expected, qPrintable(QString("%1 workers split otherwise").arg(count)));
    }
}

void TestGkWorkers::runInsideABandStaysOnItsThread()
{
    CGkWorkers workers(4);
    std::atomic<int> inner { 0 };
    std::atomic<int> elsewhere { 0 };
    workers.run(4, [&](int) {
        // Taken per outer band, since the four bands may sit on different threads. Each inner run
        // is measured against the thread that called it, and 4 times 5 bands make 20.
        const std::thread::id outer = std::this_thread::get_id();
        workers.run(5, [&](int) {
            ++inner;
            elsewhere += std::this_thread::get_id() == outer ? 0 : 1;
        });
    });
    QCOMPARE(inner.load(), 20);
    QCOMPARE(elsewhere.load(), 0);
}

void TestGkWorkers::runBesideABusyRunStaysOnItsThread()
{
    CGkWorkers workers(4);
    std::atomic<bool> release { false };
    std::atomic<int> started { 0 };
    std::atomic<int> outerRan { 0 };
    // The busy run's bands wait for the second run; a failed check below still releases them.
    std::thread busy([&] {
        workers.run(4, [&](int) {
            ++started;
            // Longer than the 30 seconds the main thread waits for a start, so the bands do not
            // give up before the second run is made.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!release && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            ++outerRan;
        });
    });
    // Destroying a thread that is still joinable ends the process, so the join must happen on
    // every return. Release comes first, or the join would wait for the bands' deadline.
    const auto join = qScopeGuard([&] {
        release = true;
        busy.join();
    });
    // One started band proves the pool busy. Waiting for all four would assume that each gets its
    // own thread at once.
    QTRY_VERIFY_WITH_TIMEOUT(started.load() > 0, 30000);
    std::atomic<int> ran { 0 };
    std::atomic<int> elsewhere { 0 };
    const std::thread::id here = std::this_thread::get_id();
    workers.run(6, [&](int) {
        ++ran;
        elsewhere += std::this_thread::get_id() == here ? 0 : 1;
    });
    QCOMPARE(ran.load(), 6);
    QCOMPARE(elsewhere.load(), 0);
    release = true;
    // All four outer bands still finish, so the second run neither took nor dropped any of them.
    QTRY_COMPARE_WITH_TIMEOUT(outerRan.load(), 4, 30000);
}

void TestGkWorkers::defaultFollowsTheAffinity_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("expected");
    QTest::addRow("oneCore") << 1 << 1;
    // The default is not the bare core count: two cores still give one worker, and six give four.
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
    // Skipped before the mask is touched, so there is nothing to restore yet.
    if (CPU_COUNT(&original) < cores) {
        QSKIP("the test may run on fewer cores than the case needs");
    }
    // This thread only, put back on every way out.
    const auto restore
        = qScopeGuard([&original] { sched_setaffinity(0, sizeof(original), &original); });
    cpu_set_t some;
    CPU_ZERO(&some);
    // Allowed core numbers may have gaps, so each is looked up in the original mask. With cores 2,
    // 3, 5 and 7 allowed, a case for two takes 2 and 3.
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
    // Zero brings back the default, here still the one for the narrowed mask, instead of leaving
    // the pool without workers.
    workers.setCount(0);
    QCOMPARE(workers.count(), expected);
}

QTEST_GUILESS_MAIN(TestGkWorkers)
#include "tst_gkworkers.moc"
