// The settings-store helpers: limits, defaults, text that is not a number, and the parameter form.
#include <QSettings>
#include <QtTest>

#include "buildinfo.h"
#include "cfg.h"
#include "stparam.h"
#include "testsettings.h"

// Checks cfgRead() and cfgWrite() against a real QSettings store. Each test puts values in through
// cfgWrite() or directly through store(), then reads them back and compares the result with a
// limited value. The store is shared by all tests, so init() empties it before each test function
// and each data row; without that, an "absent" row would find the value left by the row before it.
class TstCfg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_settings.reset(new TemporarySettings); }
    void init() { store().clear(); }

    void readLimits_data();
    void readLimits();
    void writeThenRead();
    void readFromParameter_data();
    void readFromParameter();
    void groupsAreSeparate();

private:
    // Opens a new object on every call. QSettings cannot be copied, so this has to return an
    // unnamed temporary, which C++17 constructs directly in the caller.
    static QSettings store()
    {
        return QSettings(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                         QString::fromLocal8Bit(get__APP_NAME()));
    }

    QScopedPointer<TemporarySettings> m_settings;
};

void TstCfg::readLimits_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<qlonglong>("def");
    QTest::addColumn<qlonglong>("min");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<qlonglong>("expected");

    QTest::addRow("storedAboveMax") << QVariant(500) << 0LL << 0LL << 255LL << 255LL;
    QTest::addRow("storedBelowMin") << QVariant(-3) << 0LL << 0LL << 255LL << 0LL;
    QTest::addRow("storedInRange") << QVariant(17) << 3LL << 0LL << 255LL << 17LL;
    QTest::addRow("absentDefaultAboveMax") << QVariant() << 300LL << 0LL << 255LL << 255LL;
    QTest::addRow("absentDefaultBelowMin") << QVariant() << -5LL << 1LL << 9LL << 1LL;
    QTest::addRow("absentDefaultInRange") << QVariant() << 42LL << 0LL << 100LL << 42LL;
    // The key exists, so the default 9 is not used: text that does not convert counts as 0, and
    // only then do the limits apply. "12abc" also gives 0, not 12, and the minimum 5 raises it.
    QTest::addRow("textIsZeroInRange") << QVariant("abc") << 9LL << -10LL << 10LL << 0LL;
    QTest::addRow("textIsZeroRaisedToMin") << QVariant("12abc") << 9LL << 5LL << 10LL << 5LL;
    // 5000000000 does not fit in 32 bits, so a narrowing step anywhere on the way would change it.
    QTest::addRow("large64Bit") << QVariant(5000000000LL) << 0LL << 0LL << 9000000000LL
                                << 5000000000LL;
    QTest::addRow("negativeRange") << QVariant(-125) << 0LL << -300LL << 300LL << -125LL;
}

void TstCfg::readLimits()
{
    QFETCH(QVariant, stored);
    QFETCH(qlonglong, def);
    QFETCH(qlonglong, min);
    QFETCH(qlonglong, max);
    QFETCH(qlonglong, expected);
    if (stored.isValid()) {
        // The object ends with this block, and its destructor writes pending changes before
        // cfgRead() looks.
        QSettings s = store();
        s.setValue("Camera A/Hue", stored);
    }
    QCOMPARE(cfgRead("Camera A", "Hue", def, min, max), expected);
}

void TstCfg::writeThenRead()
{
    cfgWrite("Camera A", "ExposureTime", 123456);
    QCOMPARE(cfgRead("Camera A", "ExposureTime", 0, 0, 1000000), 123456LL);
    // What was written is a 64-bit integer, readable by any other store object.
    QCOMPARE(store().value("Camera A/ExposureTime").toLongLong(), 123456LL);
    // Replaces the earlier value under the same key; a leftover 123456 would come back as 10.
    cfgWrite("Camera A", "ExposureTime", -7);
    QCOMPARE(cfgRead("Camera A", "ExposureTime", 0, -10, 10), -7LL);
    // An empty group puts the key at the top level, with no leading slash.
    cfgWrite("", "TopLevel", 5);
    QCOMPARE(store().value("TopLevel").toLongLong(), 5LL);
}

void TstCfg::readFromParameter_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<qlonglong>("min");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<qlonglong>("expected");

    QTest::addRow("neverStoredReadsValue") << QVariant() << 120LL << 16LL << 220LL << 120LL;
    QTest::addRow("neverStoredValueLimited") << QVariant() << 500LL << -180LL << 180LL << 180LL;
    QTest::addRow("storedHueLimited") << QVariant(500) << 0LL << -180LL << 180LL << 180LL;
    QTest::addRow("storedNegativeHueKept") << QVariant(-45) << 0LL << -180LL << 180LL << -45LL;
}

void TstCfg::readFromParameter()
{
    QFETCH(QVariant, stored);
    QFETCH(qlonglong, value);
    QFETCH(qlonglong, min);
    QFETCH(qlonglong, max);
    QFETCH(qlonglong, expected);
    if (stored.isValid()) {
        QSettings s = store();
        s.setValue("Cam/Hue", stored);
    }
    stParam param;
    param.value = value;
    param.min = min;
    param.max = max;
    // The value is expected even for an unsupported parameter.
    param.supported = false;
    QCOMPARE(cfgRead("Cam", "Hue", &param), expected);
    // The record is only read.
    QCOMPARE(param.value, value);
}

void TstCfg::groupsAreSeparate()
{
    cfgWrite("Camera A", "Gamma", 150);
    cfgWrite("Camera B", "Gamma", 60);
    QCOMPARE(cfgRead("Camera A", "Gamma", 100, 20, 180), 150LL);
    QCOMPARE(cfgRead("Camera B", "Gamma", 100, 20, 180), 60LL);
    // Camera C was never written, so it must give the default 100 and not a neighbour's 150 or 60.
    QCOMPARE(cfgRead("Camera C", "Gamma", 100, 20, 180), 100LL);
}

QTEST_GUILESS_MAIN(TstCfg)
#include "tst_cfg.moc"
