// The picture noise table is made in parts by whichever threads ask for it while it is in the
// making, some behind the host and some not, and comes out as the table drawn in one run.
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "noisetable.h"

class TstNoiseTable : public QObject
{
    Q_OBJECT

private slots:
    void madeByThreadsAtOnceAsInOneRun();
};

void TstNoiseTable::madeByThreadsAtOnceAsInOneRun()
{
    // Nothing in this process asked for the table before. Two threads behind the host (nice 10,
    // as the making in advance runs) and three others ask at once.
    constexpr int kThreads = 5;
    std::vector<const int16_t *> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&seen, i] {
            if (i < 2) {
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
            }
            seen[static_cast<size_t>(i)] = sim::noiseTable().data();
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    const sim::BigUnsetVector<int16_t> &table = sim::noiseTable();
    for (const int16_t *s : seen) {
        QCOMPARE(s, table.data());
    }

    std::mt19937_64 engine(0x6e6f697365ULL);
    std::normal_distribution<double> normal(0.0, 1.0);
    QCOMPARE(table.size(), size_t(1) << sim::kNoiseBits);
    for (size_t i = 0; i < table.size(); ++i) {
        const auto expected
            = static_cast<int16_t>(std::lround(std::clamp(normal(engine), -4.0, 4.0) * 256.0));
        if (table[i] != expected) {
            QFAIL(qPrintable(QStringLiteral("value %1: %2, drawn in one run %3")
                                 .arg(i)
                                 .arg(table[i])
                                 .arg(expected)));
        }
    }
}

QTEST_GUILESS_MAIN(TstNoiseTable)
#include "tst_noisetable.moc"
