// Dark-field correction: averaging dark frames, the limits of a capture, finding hot pixels and
// correcting frames with padded rows.
#include <QtTest>

#include <array>
#include <vector>

#include "gkdfc.h"

namespace {

// A 24-bit frame with rows padded to 4 bytes; padding bytes are 0xEE so a step into them shows.
struct Frame
{
    // The stride rounds each 24-bit row up to whole 32-bit words. Width 5 gives 120 bits, (120 +
    // 31) / 32 = 4 words, so 16 bytes for 15 bytes of pixels; width 4 gives exactly 12 and has no
    // padding.
    Frame(int w, int h, unsigned char fill)
        : width(w)
        , height(h)
        , stride(((w * 24 + 31) / 32) * 4)
        , bytes(size_t(stride) * size_t(h), 0xEE)
    {
        for (int y = 0; y < h; ++y) {
            // Only the pixel bytes of the row are filled, so the padding keeps the 0xEE that
            // paddingIntact() looks for.
            std::fill_n(&bytes[size_t(y) * stride], size_t(w) * 3, fill);
        }
    }
    unsigned char *at(int x, int y) { return &bytes[size_t(y) * stride + size_t(x) * 3]; }
    void set(int x, int y, std::array<unsigned char, 3> v)
    {
        std::copy(v.begin(), v.end(), at(x, y));
    }
    std::array<unsigned char, 3> get(int x, int y)
    {
        return { at(x, y)[0], at(x, y)[1], at(x, y)[2] };
    }
    bool paddingIntact() const
    {
        for (int y = 0; y < height; ++y) {
            for (int i = width * 3; i < stride; ++i) {
                if (bytes[size_t(y) * stride + i] != 0xEE) {
                    return false;
                }
            }
        }
        return true;
    }

    // Members are initialised in this order, whatever the constructor's list says: stride has to
    // stay above bytes, whose size is computed from it.
    int width;
    int height;
    int stride;
    std::vector<unsigned char> bytes;
};

// What the engine reported.
struct Reports
{
    // Static so that it can be passed as a plain function, with the Reports object travelling as
    // context. A null data pointer marks a progress call, with a and b as frames done and frames
    // wanted; otherwise the capture has finished and they are width and height. The object has to
    // outlive the capture it was given to.
    static void callback(void *context, int a, int b, void *data)
    {
        auto *self = static_cast<Reports *>(context);
        if (data) {
            ++self->finished;
            self->size = QSize(a, b);
        } else {
            self->progress.append(qMakePair(a, b));
        }
    }
    QList<QPair<int, int>> progress;
    int finished = 0;
    QSize size;
};

// A dark frame of w x h whose pixels all have brightness 2 (green 4), rows without padding.
unsigned char *newDarkFrame(int w, int h)
{
    // Allocated with new[]; hotPixels passes the array to setDfcData and does not delete it
    // itself. The brightnesses noted in these tests fit a green weight of about 0.587, rounded
    // down: 4 gives 2, 29 gives 17 and 34 gives 19.
    auto *dark = new unsigned char[size_t(w) * size_t(h) * 3];
    for (int i = 0; i < w * h; ++i) {
        dark[i * 3] = 0;
        dark[i * 3 + 1] = 4;
        dark[i * 3 + 2] = 0;
    }
    return dark;
}

void setDark(unsigned char *dark, int w, int x, int y, std::array<unsigned char, 3> v)
{
    // Rows follow each other without padding here, unlike in Frame, so w must be the width the
    // array was made with: (50, 40) at width 100 starts at byte 12150.
    std::copy(v.begin(), v.end(), dark + (size_t(y) * w + x) * 3);
}

} // namespace

// Each test drives its own engine through the same protocol. initDfc returns false when a capture
// has started and true when none is running afterwards, either because the size was empty or
// because the call ended a running one. dfcRender returns false for a frame it took for the dark
// frame and true for one that is to be corrected. Slots ending in _data supply the rows for the
// test of the same name.
class TstGkDfc : public QObject
{
    Q_OBJECT

private slots:
    void average_data();
    void average();
    void frameCountLimits_data();
    void frameCountLimits();
    void progressAndEarlyFinish();
    void emptySizeStartsNothing();
    void subtraction();
    void hotPixels();
    void brightFrameHasNoHotPixels();
    void captureOfOtherSizeDropsDarkFrame();
};

void TstGkDfc::average_data()
{
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<int>("dark");

    // The sum 32 over 3 frames is 10.67, and the fraction is dropped, not rounded.
    QTest::addRow("threeFramesTruncated") << QList<int> { 10, 11, 11 } << 10;
    QTest::addRow("oneFrame") << QList<int> { 77 } << 77;
    // 509 / 2 = 254.5 becomes 254; the sum no longer fits in 8 bits.
    QTest::addRow("twoBrightFrames") << QList<int> { 255, 254 } << 254;
}

void TstGkDfc::average()
{
    QFETCH(QList<int>, values);
    QFETCH(int, dark);

    GkDfc engine;
    Reports reports;
    QVERIFY(!engine.initDfc(5, 3, values.size(), &Reports::callback, &reports));
    for (int v : values) {
        Frame frame(5, 3, static_cast<unsigned char>(v));
        // The last frame returns false too, although it is the one that ends the capture.
        QVERIFY(!engine.dfcRender(frame.bytes.data()));
    }
    QCOMPARE(reports.finished, 1);
    QCOMPARE(reports.size, QSize(5, 3));
    QVERIFY(engine.isDfcReady());
    QVERIFY(!engine.isCapturing());
    // The dark frame is read as 45 bytes in a row, without the padding byte that ends each 16-byte
    // row of the input. Padding taken for pixels would show up as 0xEE in the averages.
    for (int i = 0; i < 5 * 3 * 3; ++i) {
        QCOMPARE(int(engine.darkFrame()[i]), dark);
    }
    // Once the capture ended, frames are to be corrected again.
    Frame frame(5, 3, 1);
    QVERIFY(engine.dfcRender(frame.bytes.data()));
}

void TstGkDfc::frameCountLimits_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("summed");

    QTest::addRow("zeroFrames") << 0 << 1;
    QTest::addRow("negativeFrames") << -4 << 1;
    // 257 * 255 = 65535, exactly the largest 16-bit value; one more white frame would make 65790.
    QTest::addRow("maxFrames") << 257 << 257;
    // More would overflow the 16-bit sums of white frames.
    QTest::addRow("aboveMax") << 300 << 257;
    QTest::addRow("farAboveMax") << 70000 << 257;
}

void TstGkDfc::frameCountLimits()
{
    QFETCH(int, requested);
    QFETCH(int, summed);

    GkDfc engine;
    Reports reports;
    QVERIFY(!engine.initDfc(2, 2, requested, &Reports::callback, &reports));
    Frame white(2, 2, 255);
    int frames = 0;
    // The bound of 400 lies above every expected count, so a capture that fails to end makes the
    // comparison below fail instead of hanging the test.
    while (engine.isCapturing() && frames < 400) {
        QVERIFY(!engine.dfcRender(white.bytes.data()));
        ++frames;
    }
    QCOMPARE(frames, summed);
    // The last frame is reported as the finish and not as progress, which leaves one progress call
    // fewer than frames.
    QCOMPARE(reports.progress.size(), summed - 1);
    // A capture of one frame has no progress entries, and last() must not be called on an empty
    // list.
    if (!reports.progress.isEmpty()) {
        // The total reported is the limited count: 300 requested frames end with progress 256 of
        // 257.
        QCOMPARE(reports.progress.last(), qMakePair(summed - 1, summed));
    }
    QCOMPARE(reports.finished, 1);
    for (int i = 0; i < 2 * 2 * 3; ++i) {
        QCOMPARE(int(engine.darkFrame()[i]), 255);
    }
}

void TstGkDfc::progressAndEarlyFinish()
{
    GkDfc engine;
    Reports reports;
    QVERIFY(!engine.initDfc(3, 2, 10, &Reports::callback, &reports));
    Frame a(3, 2, 20);
    Frame b(3, 2, 31);
    QVERIFY(!engine.dfcRender(a.bytes.data()));
    QVERIFY(!engine.dfcRender(b.bytes.data()));
    QCOMPARE(reports.progress, (QList<QPair<int, int>> { { 1, 10 }, { 2, 10 } }));
    QCOMPARE(reports.finished, 0);
    QVERIFY(!engine.isDfcReady());

    // Asking again while it runs ends it with what was summed.
    QVERIFY(engine.initDfc(3, 2, 10, &Reports::callback, &reports));
    QCOMPARE(reports.finished, 1);
    QVERIFY(!engine.isCapturing());
    // (20 + 31) / 2 = 25: the divisor is the two frames summed, not the ten requested, which would
    // give 5.
    QCOMPARE(int(engine.darkFrame()[0]), 25);
}

void TstGkDfc::emptySizeStartsNothing()
{
    GkDfc engine;
    Reports reports;
    QVERIFY(engine.initDfc(0, 480, 5, &Reports::callback, &reports));
    QVERIFY(!engine.isCapturing());
    QVERIFY(engine.dfcRender(nullptr));
    QVERIFY(!engine.isDfcReady());
    engine.enableDfc(true);
    // Even switched on, correction without a dark frame has to return before it touches the
    // pixels, hence the null pointer.
    engine.dfc(nullptr);
    QCOMPARE(reports.finished, 0);
}

void TstGkDfc::subtraction()
{
    GkDfc engine;
    Reports reports;
    // Five pixels a row: 15 bytes in rows of 16.
    QVERIFY(!engine.initDfc(5, 3, 1, &Reports::callback, &reports));
    Frame dark(5, 3, 9);
    QVERIFY(!engine.dfcRender(dark.bytes.data()));
    QVERIFY(engine.deadPixels().isEmpty());

    Frame frame(5, 3, 200);
    // One channel below, one equal to and one above the dark value 9, in the last pixel of the
    // last row. The results are 0, 0 and 1: a difference below zero stops at 0 where wrapping
    // would give 252.
    frame.set(4, 2, { 5, 9, 10 });
    const auto untouched = frame.bytes;
    engine.dfc(frame.bytes.data());
    QCOMPARE(frame.bytes, untouched); // correction is off

    engine.enableDfc(true);
    engine.dfc(frame.bytes.data());
    QCOMPARE(frame.get(0, 0), (std::array<unsigned char, 3> { 191, 191, 191 }));
    QCOMPARE(frame.get(4, 1), (std::array<unsigned char, 3> { 191, 191, 191 }));
    QCOMPARE(frame.get(4, 2), (std::array<unsigned char, 3> { 0, 0, 1 }));
    QVERIFY(frame.paddingIntact());
}

void TstGkDfc::hotPixels()
{
    GkDfc engine;
    Reports reports;
    QVERIFY(!engine.initDfc(100, 100, 1, &Reports::callback, &reports));
    // Starting and at once ending a capture leaves the engine with the size 100 x 100, which
    // setDfcData needs because it is given only the pixels.
    QVERIFY(engine.initDfc(100, 100, 1, &Reports::callback, &reports)); // ended with no frame
    unsigned char *dark = newDarkFrame(100, 100);
    // Inner brightness 2 everywhere gives a mean of 1: hot means above 17.
    setDark(dark, 100, 50, 40, { 0, 34, 0 }); // brightness 19
    setDark(dark, 100, 20, 70, { 0, 29, 0 }); // brightness 17: not hot
    setDark(dark, 100, 10, 10, { 255, 255, 255 }); // brightness 254
    setDark(dark, 100, 0, 30, { 255, 255, 255 }); // border: never hot
    setDark(dark, 100, 99, 99, { 255, 255, 255 });
    engine.setDfcData(dark);
    QVERIFY(engine.isDfcReady());
    // Pairs are x, then y, and the order counts in the comparison: (10, 10) comes first although
    // it was set after (50, 40).
    const QList<QPair<int64_t, int64_t>> expected { { 10, 10 }, { 50, 40 } };
    QCOMPARE(engine.deadPixels(), expected);

    Frame frame(100, 100, 50);
    // Green after subtraction is 66, 70, 74 and 78, with a mean of 72; the other channels have a
    // dark value of 0 and average 66 and 86. The neighbours below and to the right must be
    // subtracted before the hot pixel is replaced, or their raw green would enter the mean.
    frame.set(50, 39, { 60, 70, 80 }); // above
    frame.set(50, 41, { 64, 74, 84 }); // below
    frame.set(49, 40, { 68, 78, 88 }); // left
    frame.set(51, 40, { 72, 82, 92 }); // right
    // Subtraction alone would leave 250, 216, 250 here, so the expected value can only come from
    // the neighbours.
    frame.set(50, 40, { 250, 250, 250 });
    engine.enableDfc(true);
    engine.dfc(frame.bytes.data());
    // The mean of the four corrected neighbours (green minus 4).
    QCOMPARE(frame.get(50, 40), (std::array<unsigned char, 3> { 66, 72, 86 }));
    QCOMPARE(frame.get(50, 39), (std::array<unsigned char, 3> { 60, 66, 80 }));
    // Just under the limit, this pixel keeps its own value: 50 - 29 = 21, where the mean of its
    // neighbours would give 46.
    QCOMPARE(frame.get(20, 70), (std::array<unsigned char, 3> { 50, 21, 50 }));
}

void TstGkDfc::brightFrameHasNoHotPixels()
{
    GkDfc engine;
    Reports reports;
    QVERIFY(!engine.initDfc(11, 7, 1, &Reports::callback, &reports));
    Frame bright(11, 7, 120);
    bright.set(5, 3, { 255, 255, 255 });
    QVERIFY(!engine.dfcRender(bright.bytes.data()));
    QVERIFY(engine.deadPixels().isEmpty());

    // Still subtracted, and rows of 33 bytes in strides of 36 stay in step.
    Frame frame(11, 7, 130);
    engine.enableDfc(true);
    engine.dfc(frame.bytes.data());
    // 130 - 120 = 10 at the last pixel, where the offsets differ most: byte 246 in the padded
    // frame, byte 228 in rows without padding.
    QCOMPARE(frame.get(10, 6), (std::array<unsigned char, 3> { 10, 10, 10 }));
    QCOMPARE(frame.get(5, 3), (std::array<unsigned char, 3> { 0, 0, 0 }));
    QVERIFY(frame.paddingIntact());
}

void TstGkDfc::captureOfOtherSizeDropsDarkFrame()
{
    GkDfc engine;
    Reports reports;
    QVERIFY(!engine.initDfc(4, 3, 1, &Reports::callback, &reports));
    Frame dark(4, 3, 3);
    QVERIFY(!engine.dfcRender(dark.bytes.data()));
    QVERIFY(engine.isDfcReady());
    // The same size keeps the old dark frame until the new one replaces it.
    QVERIFY(!engine.initDfc(4, 3, 2, &Reports::callback, &reports));
    QVERIFY(engine.isDfcReady());
    QVERIFY(engine.initDfc(4, 3, 2, &Reports::callback, &reports));
    QVERIFY(engine.isDfcReady()); // nothing summed: the old one stays

    QVERIFY(!engine.initDfc(8, 6, 2, &Reports::callback, &reports));
    // Another size drops the old dark frame at once: its 36 bytes could not cover the 144 of an 8
    // x 6 frame.
    QVERIFY(!engine.isDfcReady());
    engine.enableDfc(true);
    Frame frame(8, 6, 40);
    QVERIFY(!engine.dfcRender(frame.bytes.data()));
    QVERIFY(!engine.dfcRender(frame.bytes.data()));
    engine.dfc(frame.bytes.data());
    // Both captured frames were 40 and stayed unchanged although correction was already on, so the
    // same frame minus their average is 0.
    QCOMPARE(frame.get(7, 5), (std::array<unsigned char, 3> { 0, 0, 0 }));
}

QTEST_GUILESS_MAIN(TstGkDfc)
#include "tst_gkdfc.moc"
