// The sampling panel: a click reports bin or skip, a mode put on the panel reports nothing, and a
// code it does not know disables it.
#include <QGroupBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include "gksamplepanel.h"
#include "maploader.h"
#include "panelrows.h"

// Builds a fresh GkSamplePanel for each data row and compares what it reports and shows with the
// values of that row. The English texts are loaded first, because the click test finds its radio
// by the translated text. The spy is attached after the panel has been prepared, so its count
// covers just the action under test. Clicks and setter calls are held to opposite rules: a click
// must emit clickedSubSample once, while setSubSampleMode must change the state and leave the spy
// empty.
class TstGkSamplePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clickReportsTheMode_data();
    void clickReportsTheMode();
    void setSubSampleMode_data();
    void setSubSampleMode();

private:
    MapLoader m_table;
};

void TstGkSamplePanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkSamplePanel::clickReportsTheMode_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("code");
    QTest::addRow("bin") << "ids_bin" << 0;
    QTest::addRow("skip") << "ids_skip" << 1;
}

void TstGkSamplePanel::clickReportsTheMode()
{
    QFETCH(QString, key);
    QFETCH(int, code);
    GkSamplePanel panel;
    QVERIFY(showPanel(&panel));
    QSignalSpy clicked(&panel, &GkSamplePanel::clickedSubSample);
    // The temporary byte array lives until the end of this statement, so the key pointer is valid
    // throughout the lookup.
    auto *radio = childWithText<QRadioButton>(&panel, m_table.value(key.toLatin1().constData()));
    // A missing radio ends the row here, before a null pointer reaches clickButton.
    QVERIFY(radio);

    clickButton(radio);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), code);
    QCOMPARE(clicked.at(0).at(1).toBool(), true);
    QCOMPARE(panel.GetSubSampleMode(), code);
}

void TstGkSamplePanel::setSubSampleMode_data()
{
    QTest::addColumn<int>("before"); // mode set first, -1 for a fresh panel
    QTest::addColumn<qlonglong>("code");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("enabled");
    QTest::addRow("skipOnFresh") << -1 << 1LL << true << 1 << true;
    QTest::addRow("binOnFresh") << -1 << 0LL << true << 0 << true;
    QTest::addRow("skipOnAfterBin") << 0 << 1LL << true << 1 << true;
    QTest::addRow("binOnAfterSkip") << 1 << 0LL << true << 0 << true;
    // Unchecking one mode chooses the other: from skip, code 1 with false must end at 0.
    QTest::addRow("skipOffChecksBin") << 1 << 1LL << false << 0 << true;
    QTest::addRow("binOffChecksSkip") << 0 << 0LL << false << 1 << true;
    // The unknown code disables the group but leaves the earlier mode readable: bin, 0, stays.
    QTest::addRow("unknownCodeDisables") << 0 << 2LL << true << 0 << false;
    QTest::addRow("negativeCodeDisables") << -1 << -1LL << true << -1 << false;
    // Wrapped to 32 bits this code would read 1.
    QTest::addRow("codeBeyond32BitsDisables") << 0 << (1LL << 32) + 1 << true << 0 << false;
}

void TstGkSamplePanel::setSubSampleMode()
{
    QFETCH(int, before);
    QFETCH(qlonglong, code);
    QFETCH(bool, checked);
    QFETCH(int, mode);
    QFETCH(bool, enabled);
    GkSamplePanel panel;
    if (before >= 0) {
        panel.setSubSampleMode(before, true);
    }
    QSignalSpy clicked(&panel, &GkSamplePanel::clickedSubSample);

    panel.setSubSampleMode(code, checked);
    QCOMPARE(panel.GetSubSampleMode(), mode);
    QCOMPARE(panel.findChild<QGroupBox *>(QString(), Qt::FindDirectChildrenOnly)->isEnabled(),
             enabled);
    QCOMPARE(clicked.count(), 0);
}

QTEST_MAIN(TstGkSamplePanel)
#include "tst_gksamplepanel.moc"
