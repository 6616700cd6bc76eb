/*
 * Checks that formatTime splits a count of microseconds into hours, minutes, seconds, milliseconds
 * and leftover microseconds, with rows for zero, mixed parts, the last value before a full hour
 * and the largest input.
 */
#include <QtTest>

#include "gktime.h"

class TstGkTime : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
};

void TstGkTime::split_data()
{
    QTest::addColumn<qulonglong>("us");
    QTest::addColumn<QList<uint>>("parts");
    QTest::addRow("zero") << qulonglong(0) << QList<uint> { 0, 0, 0, 0, 0 };
    QTest::addRow("everyPart") << qulonglong(3723004005ULL) << QList<uint> { 1, 2, 3, 4, 5 };
    QTest::addRow("justBelowAnHour") << qulonglong(3599999999ULL)
                                     << QList<uint> { 0, 59, 59, 999, 999 };
    // The hours of the largest durations saturate rather than wrap.
    QTest::addRow("largest") << qulonglong(~0ULL)
                             << QList<uint> { 4294967295U, 1, 49, 551, 615 };
}

void TstGkTime::split()
{
    QFETCH(qulonglong, us);
    QFETCH(QList<uint>, parts);
    // The outputs start at 9 so that a part left unwritten would show, above all in the zero row.
    unsigned int h = 9, m = 9, s = 9, ms = 9, rest = 9;
    formatTime(us, h, m, s, ms, rest);
    QCOMPARE((QList<uint> { h, m, s, ms, rest }), parts);
}

QTEST_APPLESS_MAIN(TstGkTime)
#include "tst_gktime.moc"
