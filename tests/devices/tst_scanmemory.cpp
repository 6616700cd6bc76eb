// Memory of the large specimen over a long scan: the tile cache keeps to its bound, and the
// process's resident memory to the bound and a margin for everything else.
#include <QFile>
#include <QtTest>

#include "scanscene.h"

namespace {

// Peak resident memory of this process so far, in bytes.
qint64 peakResident()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return -1;
}

} // namespace

class TstScanMemory : public QObject
{
    Q_OBJECT

private slots:
    void longRunStaysWithinTheCacheBound();
};

void TstScanMemory::longRunStaysWithinTheCacheBound()
{
    const sim::LargeSpecimen &specimen = sim::LargeSpecimen::shared();
    sim::ScanScene::Config c;
    c.width = 320;
    c.height = 240;
    c.path = sim::ScanScene::Path::LongRun;
    c.pxPerFrame = 40;
    c.frames = 10000;
    const sim::ScanScene scene(c, specimen);
    std::vector<uint8_t> frame(scene.stride() * 240);
    for (int i = 0; i < scene.frameCount(); ++i) {
        scene.frame(i, frame.data(), scene.stride());
    }
    // The run crossed far more ground than the cache holds.
    const qint64 bound = qint64(specimen.cacheLimit());
    QVERIFY(specimen.itemsMade() * sizeof(sim::LargeSpecimen::Tile) > 2 * size_t(bound));
    QVERIFY(specimen.peakCachedBytes() <= size_t(bound));
    const qint64 peak = peakResident();
    qInfo("cache bound %lld MB, cache peak %lld MB, resident peak %lld MB",
          bound >> 20,
          qint64(specimen.peakCachedBytes()) >> 20,
          peak >> 20);
    QVERIFY(peak > 0);
#ifdef GK_SANITIZED
    // The sanitizer's allocator keeps freed memory in quarantine and adds its own shadow memory,
    // so the process's resident memory says nothing of the cache there; the cache's own figures
    // above still hold.
    QSKIP(
        "resident memory not compared with the cache bound: the sanitizer's allocator inflates it");
#endif
    QVERIFY2(peak <= bound + (qint64(100) << 20), qPrintable(QString::number(peak >> 20)));
}

QTEST_GUILESS_MAIN(TstScanMemory)
#include "tst_scanmemory.moc"
