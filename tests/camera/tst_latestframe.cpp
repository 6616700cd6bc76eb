// The one frame waiting for the GUI thread: a stream thread puts frames faster than they are
// taken, and what is taken is always the newest, every frame is counted once, and no more than
// one hand-over is ever announced at a time.
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <thread>

#include "gklatestframe.h"

namespace {

QImage numbered(int n)
{
    QImage image(4, 2, QImage::Format_RGB888);
    image.fill(QColor::fromRgb(QRgb(0xff000000u | unsigned(n))));
    return image;
}

int numberOf(const QImage &image)
{
    return int(image.pixel(0, 0) & 0xffffffu);
}

} // namespace

class TstLatestFrame : public QObject
{
    Q_OBJECT

private slots:
    void newestReplacesWaiting();
    void streamAgainstSlowTaker();
};

void TstLatestFrame::newestReplacesWaiting()
{
    GkLatestFrame latest;
    int arrived = -1;
    QVERIFY(latest.take(&arrived).isNull());
    QCOMPARE(arrived, 0);

    QVERIFY(latest.put(numbered(1)));
    QVERIFY(!latest.put(numbered(2)));
    QVERIFY(!latest.put(numbered(3)));
    const QImage taken = latest.take(&arrived);
    QCOMPARE(numberOf(taken), 3);
    QCOMPARE(arrived, 3);
    QVERIFY(latest.take().isNull());

    // Taken: the next frame is announced again. Cleared: the frame is gone, and so is the
    // announcement, so that a new stream announces its first frame.
    QVERIFY(latest.put(numbered(4)));
    latest.clear();
    QVERIFY(latest.take(&arrived).isNull());
    QCOMPARE(arrived, 0);
    QVERIFY(latest.put(numbered(5)));
}

void TstLatestFrame::streamAgainstSlowTaker()
{
    GkLatestFrame latest;
    constexpr int kFrames = 2000;
    std::atomic<int> announced { 0 };
    std::atomic<bool> done { false };
    std::thread stream([&] {
        for (int n = 1; n <= kFrames; ++n) {
            if (latest.put(numbered(n))) {
                ++announced;
            }
        }
        done = true;
    });
    // A failed check returns from here while the stream still puts: it ends by itself, and is
    // joined before the frame it puts into goes.
    auto joinStream = qScopeGuard([&stream] { stream.join(); });
    int takes = 0;
    int counted = 0;
    int last = 0;
    for (;;) {
        const bool finished = done;
        int arrived = 0;
        const QImage image = latest.take(&arrived);
        if (!image.isNull()) {
            ++takes;
            counted += arrived;
            // Never an older frame after a newer one.
            QVERIFY(numberOf(image) > last);
            last = numberOf(image);
        }
        if (finished && image.isNull()) {
            break;
        }
        std::this_thread::yield();
    }
    joinStream.dismiss();
    stream.join();
    QCOMPARE(last, kFrames);
    QCOMPARE(counted, kFrames);
    // One announcement per take, at most one more that found the frame already taken.
    QVERIFY2(announced <= takes + 1 && announced >= takes,
             qPrintable(QString("%1 announced, %2 taken").arg(announced.load()).arg(takes)));
}

QTEST_GUILESS_MAIN(TstLatestFrame)
#include "tst_latestframe.moc"
