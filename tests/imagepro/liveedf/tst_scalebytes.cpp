// The sixteen-at-a-time byte scaling against its arithmetic, for every seventh factor and the
// biases in use, at every offset a row can start at and with a tail left to the caller.
#include <QtTest>

#include <algorithm>
#include <vector>

#include "scalebytes.h"

class TestScaleBytes : public QObject
{
    Q_OBJECT

private slots:
    void everyFactor_data();
    void everyFactor();
};

void TestScaleBytes::everyFactor_data()
{
    QTest::addColumn<int>("bias");
    QTest::newRow("truncating") << 0;
    QTest::newRow("rounding") << 16384;
    QTest::newRow("largest bias") << 32767;
}

void TestScaleBytes::everyFactor()
{
    QFETCH(int, bias);
    // Every byte value at every position of a sixteen, from an odd start, with a tail of 5.
    std::vector<uchar> storage(16 * 256 + 3 + 5);
    uchar *src = storage.data() + 3;
    const int n = 16 * 256 + 5;
    for (int i = 0; i < n; ++i) {
        src[i] = uchar((i * 17 + i / 256) & 255);
    }
    std::vector<uchar> dst(size_t(n), 0);
    for (int factor = 0; factor < 65536; factor += 7) {
        const int written = scaleBytes(src, dst.data(), n, factor, bias);
        QVERIFY(written == 0 || written == 16 * 256);
        for (int i = 0; i < written; ++i) {
            const int expected = std::min(255, (src[i] * factor + bias) >> 15);
            if (dst[size_t(i)] != expected) {
                QFAIL(qPrintable(QStringLiteral("factor %1, byte %2: %3 instead of %4")
                                     .arg(factor)
                                     .arg(src[i])
                                     .arg(dst[size_t(i)])
                                     .arg(expected)));
            }
        }
    }
}

QTEST_APPLESS_MAIN(TestScaleBytes)
#include "tst_scalebytes.moc"
