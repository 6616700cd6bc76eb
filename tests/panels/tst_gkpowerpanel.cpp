// The light-source panel: each frequency reaches the camera with the exposure step that goes with
// it, whether the user clicks it or the camera's setting is put on the panel.
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include "gkpowerpanel.h"
#include "maploader.h"
#include "panelrows.h"

class TstGkPowerPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clickSendsCodeAndStep_data();
    void clickSendsCodeAndStep();
    void setCheckedReportsLikeAClick_data();
    void setCheckedReportsLikeAClick();
    void unknownCodeChangesNothing_data();
    void unknownCodeChangesNothing();

private:
    static void frequencies_data();
    QRadioButton *radio(GkPowerPanel &panel, int code);

    MapLoader m_table;
};

void TstGkPowerPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

QRadioButton *TstGkPowerPanel::radio(GkPowerPanel &panel, int code)
{
    const char *keys[] = { "IDD_CAMERALS.ac60", "IDD_CAMERALS.ac50", "IDD_CAMERALS.dc" };
    return childWithText<QRadioButton>(&panel, m_table.value(keys[code]));
}

// The codes the cameras store and the half mains period (or none for DC) that each one rounds
// exposure times to.
void TstGkPowerPanel::frequencies_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<float>("stepMs");
    QTest::addRow("ac50") << 1 << 10.0f;
    QTest::addRow("ac60") << 0 << 8.333333f;
    QTest::addRow("dc") << 2 << 0.001f;
}

void TstGkPowerPanel::clickSendsCodeAndStep_data()
{
    frequencies_data();
}

void TstGkPowerPanel::clickSendsCodeAndStep()
{
    QFETCH(int, code);
    QFETCH(float, stepMs);
    GkPowerPanel panel;
    QVERIFY(showPanel(&panel));
    QCOMPARE(panel.GetCheckedIndex(), -1);
    // Another frequency is checked first: the radio losing its check must not report as well.
    panel.setChecked(code == 2 ? 1 : 2, true);
    QSignalSpy clicked(&panel, &GkPowerPanel::clickedLightFrequency);
    QSignalSpy step(&panel, &GkPowerPanel::expTimeStepChanged);

    clickButton(radio(panel, code));

    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), code);
    QCOMPARE(clicked.at(0).at(1).toBool(), true);
    QCOMPARE(step.count(), 1);
    // Exactly the float the coordinator rounds with, not merely a close one.
    QCOMPARE(step.at(0).at(0).toFloat(), stepMs);
    QVERIFY(step.at(0).at(0).toFloat() == stepMs);
    QCOMPARE(panel.GetCheckedIndex(), code);

    clickButton(radio(panel, code));
    QCOMPARE(clicked.count(), 1);
}

void TstGkPowerPanel::setCheckedReportsLikeAClick_data()
{
    frequencies_data();
}

void TstGkPowerPanel::setCheckedReportsLikeAClick()
{
    QFETCH(int, code);
    QFETCH(float, stepMs);
    GkPowerPanel panel;
    QSignalSpy clicked(&panel, &GkPowerPanel::clickedLightFrequency);
    QSignalSpy step(&panel, &GkPowerPanel::expTimeStepChanged);

    panel.setChecked(code, true);
    QVERIFY(radio(panel, code)->isChecked());
    QCOMPARE(panel.GetCheckedIndex(), code);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), code);
    QCOMPARE(step.count(), 1);
    QVERIFY(step.at(0).at(0).toFloat() == stepMs);

    // The camera reporting the frequency in force again changes nothing.
    panel.setChecked(code, true);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(step.count(), 1);
}

void TstGkPowerPanel::unknownCodeChangesNothing_data()
{
    QTest::addColumn<qlonglong>("code");
    QTest::addRow("three") << 3LL;
    QTest::addRow("negative") << -1LL;
    QTest::addRow("large") << 1000LL;
    // Wrapped to 32 bits this code would read 1.
    QTest::addRow("beyond32Bits") << (1LL << 32) + 1;
}

void TstGkPowerPanel::unknownCodeChangesNothing()
{
    QFETCH(qlonglong, code);
    GkPowerPanel panel;
    panel.setChecked(2, true);
    QSignalSpy clicked(&panel, &GkPowerPanel::clickedLightFrequency);
    QSignalSpy step(&panel, &GkPowerPanel::expTimeStepChanged);

    panel.setChecked(code, true);
    QCOMPARE(panel.GetCheckedIndex(), 2);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(step.count(), 0);
}

QTEST_MAIN(TstGkPowerPanel)
#include "tst_gkpowerpanel.moc"
