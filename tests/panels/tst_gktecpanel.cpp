// The cooling panel: the cooler's switch, its target temperature sent only on apply, and the fan
// that runs at full speed with the cooler and turns the cooler off when it stops.
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <climits>

#include "gktecpanel.h"
#include "maploader.h"
#include "panelrows.h"

namespace {

// Every report of the panel in the order it left, e.g. "status true 5", "fan 3", "temp 5".
struct Reports
{
    // All three signals append to one list, so the order between different signals can be
    // compared, which separate spies would not show. The lambdas write through this, so the object
    // must stay at its address as long as the panel may emit. Create it after the setup calls, or
    // their reports are recorded as well.
    explicit Reports(GkTecPanel &panel)
    {
        QObject::connect(&panel, &GkTecPanel::tecStatusChanged, [this](bool on, int value) {
            sent << QString("status %1 %2").arg(on ? "true" : "false").arg(value);
        });
        QObject::connect(&panel, &GkTecPanel::fanSpeedLevelChanged, [this](int level) {
            sent << QString("fan %1").arg(level);
        });
        QObject::connect(&panel, &GkTecPanel::tecTempChanged, [this](int degrees) {
            sent << QString("temp %1").arg(degrees);
        });
    }
    QStringList sent;
};

} // namespace

// Each test builds its own panel, so no cooler or fan state passes from one row to the next; the
// loaded texts are the one thing shared.
class TstGkTecPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void setTemp_data();
    void setTemp();
    void temperatureSentOnlyOnApply();
    void switchingTheCooler_data();
    void switchingTheCooler();
    void stoppingTheFanTurnsTheCoolerOff_data();
    void stoppingTheFanTurnsTheCoolerOff();
    void enableTecOn_data();
    void enableTecOn();
    void fanSetter_data();
    void fanSetter();

private:
    // Borrowed pointers: the widgets belong to the panel and go with it.
    struct Controls
    {
        QRadioButton *on = nullptr;
        QRadioButton *off = nullptr;
        QSpinBox *temp = nullptr;
        QPushButton *apply = nullptr;
        QSlider *fan = nullptr;
    };
    Controls controls(GkTecPanel &panel);

    MapLoader m_table;
};

void TstGkTecPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

// Radios and the apply button are found by their translated text, the spin box and the slider by
// type alone. A second spin box or slider in the panel would make that search ambiguous.
TstGkTecPanel::Controls TstGkTecPanel::controls(GkTecPanel &panel)
{
    Controls c;
    c.on = childWithText<QRadioButton>(&panel, m_table.value("IDD_CAMERACOOL.on"));
    c.off = childWithText<QRadioButton>(&panel, m_table.value("IDD_CAMERACOOL.off"));
    c.temp = panel.findChild<QSpinBox *>();
    c.apply = childWithText<QPushButton>(&panel, m_table.value("ids_apply"));
    c.fan = panel.findChild<QSlider *>();
    return c;
}

// Tenths of a degree in, whole degrees shown; the fresh spin box runs from -30 to 30 at 0.
void TstGkTecPanel::setTemp_data()
{
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<qlonglong>("min");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("shown");
    // -125 tenths are -12.5 degrees: dropping the fraction gives -12, where rounding down would
    // give -13.
    QTest::addRow("negativeTruncatesTowardZero") << -125LL << -300LL << 300LL << -30 << 30 << -12;
    // Bounds of 0 and 0 mean that no range is given, so -30 to 30 stays and 250 tenths show as 25.
    QTest::addRow("zeroBoundsKeepRange") << 250LL << 0LL << 0LL << -30 << 30 << 25;
    QTest::addRow("narrowerRange") << -125LL << -100LL << 100LL << -10 << 10 << -10;
    QTest::addRow("aboveMax") << 900LL << -200LL << 400LL << -20 << 40 << 40;
    // Bounds in the wrong order are swapped, giving -30 to 30, and 55 tenths truncate to 5.
    QTest::addRow("invertedBounds") << 55LL << 300LL << -300LL << -30 << 30 << 5;
    // The low 32 bits of 2^40 are 0, so a wrapped value would show 0 instead of stopping at the
    // maximum of 30.
    QTest::addRow("beyond32Bits") << (1LL << 40) << 0LL << 0LL << -30 << 30 << 30;
    // Even divided by ten, 2^40 is about 1.1e11 and does not fit an int, so both limits stop at
    // the ends of the int range.
    QTest::addRow("boundsBeyond32Bits")
        << 0LL << -(1LL << 40) << (1LL << 40) << INT_MIN << INT_MAX << 0;
}

void TstGkTecPanel::setTemp()
{
    QFETCH(qlonglong, value);
    QFETCH(qlonglong, min);
    QFETCH(qlonglong, max);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, shown);
    GkTecPanel panel;
    const Controls c = controls(panel);
    Reports reports(panel);

    panel.setTemp(value, min, max);
    QCOMPARE(c.temp->minimum(), minimum);
    QCOMPARE(c.temp->maximum(), maximum);
    QCOMPARE(c.temp->value(), shown);
    QCOMPARE(panel.getTempValue(), shown);
    // Putting a temperature on the panel must not send it back as a report.
    QCOMPARE(reports.sent, QStringList());
}

void TstGkTecPanel::temperatureSentOnlyOnApply()
{
    GkTecPanel panel;
    QVERIFY(showPanel(&panel));
    const Controls c = controls(panel);
    // The temperature box is disabled until the cooler is on, and a disabled box would ignore the
    // keys below. Reports is created afterwards to leave out the reports of this call.
    panel.setTecOn(true);
    Reports reports(panel);

    c.temp->setFocus();
    QTest::keyClick(c.temp, Qt::Key_Down);
    QTest::keyClick(c.temp, Qt::Key_Down);
    QCOMPARE(c.temp->value(), -2);
    QCOMPARE(reports.sent, QStringList());

    clickButton(c.apply);
    QCOMPARE(reports.sent, QStringList { "temp -2" });
}

void TstGkTecPanel::switchingTheCooler_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::addRow("userClicks") << true;
    QTest::addRow("setTecOn") << false;
}

// Each switch reaches the camera once; the fan follows the cooler on.
void TstGkTecPanel::switchingTheCooler()
{
    QFETCH(bool, byClick);
    GkTecPanel panel;
    QVERIFY(showPanel(&panel));
    const Controls c = controls(panel);
    // Level 1 of 3 leaves room for the jump to full speed; starting at 3, the fan would not change
    // when the cooler goes on.
    panel.setFanSpeedValue(1, 0, 3);
    panel.setTemp(-50, 0, 0);
    Reports reports(panel);
    auto turn = [&](bool on) {
        if (byClick) {
            clickButton(on ? c.on : c.off);
        } else {
            panel.setTecOn(on);
        }
    };

    turn(true);
    QVERIFY(c.on->isChecked());
    QVERIFY(c.temp->isEnabled());
    QVERIFY(c.apply->isEnabled());
    QCOMPARE(c.fan->value(), 3);
    // The status leaves before the fan level. The extra parentheses keep the macro from splitting
    // its arguments at the comma inside the braces.
    QCOMPARE(reports.sent, (QStringList { "status true -5", "fan 3" }));

    reports.sent.clear();
    turn(false);
    QVERIFY(c.off->isChecked());
    QVERIFY(!c.temp->isEnabled());
    QVERIFY(!c.apply->isEnabled());
    QCOMPARE(c.fan->value(), 3);
    // Switching off sends 0 in place of the target of -5, and the fan stays at full speed without
    // a report of its own.
    QCOMPARE(reports.sent, QStringList { "status false 0" });

    reports.sent.clear();
    turn(false);
    QCOMPARE(reports.sent, QStringList());
}

void TstGkTecPanel::stoppingTheFanTurnsTheCoolerOff_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::addRow("userMovesTheFan") << true;
    QTest::addRow("setFanSpeedValue") << false;
}

void TstGkTecPanel::stoppingTheFanTurnsTheCoolerOff()
{
    QFETCH(bool, byKey);
    GkTecPanel panel;
    QVERIFY(showPanel(&panel));
    const Controls c = controls(panel);
    // With a maximum of 1 the fan already runs at full speed, so switching the cooler on does not
    // move it.
    panel.setFanSpeedValue(1, 0, 1);
    panel.setTecOn(true);
    Reports reports(panel);

    if (byKey) {
        c.fan->setFocus();
        // Home takes the slider to its minimum, 0, in one step, as a user at the keyboard would.
        QTest::keyClick(c.fan, Qt::Key_Home);
    } else {
        // Bounds of 0 and 0 must keep the range of 0 to 1, or the later call with level 1 could
        // not raise the fan again.
        panel.setFanSpeedValue(0, 0, 0);
    }
    QVERIFY(c.off->isChecked());
    QVERIFY(!c.temp->isEnabled());
    QVERIFY(!c.apply->isEnabled());
    // The cooler is reported off before the fan is reported stopped.
    QCOMPARE(reports.sent, (QStringList { "status false 0", "fan 0" }));

    // With the cooler off already, a stopped fan reports only itself.
    panel.setFanSpeedValue(1, 0, 0);
    reports.sent.clear();
    panel.setFanSpeedValue(0, 0, 0);
    QCOMPARE(reports.sent, QStringList { "fan 0" });
}

void TstGkTecPanel::enableTecOn_data()
{
    QTest::addColumn<int>("cooler"); // -1 never switched, 0 off, 1 on
    QTest::addColumn<bool>("enable");
    QTest::addColumn<bool>("tempEnabled");
    QTest::addRow("disableWhileOn") << 1 << false << false;
    QTest::addRow("disableWhileOff") << 0 << false << false;
    QTest::addRow("reenableWhileOn") << 1 << true << true;
    // Enabling the switch alone does not free the temperature controls: they also need the cooler
    // to be on.
    QTest::addRow("reenableWhileOff") << 0 << true << false;
    QTest::addRow("enableNeverSwitched") << -1 << true << false;
}

// A camera without the switch disables it; the next camera's cooler, on already, must find its
// temperature usable again even though the switch does not toggle.
void TstGkTecPanel::enableTecOn()
{
    QFETCH(int, cooler);
    QFETCH(bool, enable);
    QFETCH(bool, tempEnabled);
    GkTecPanel panel;
    const Controls c = controls(panel);
    if (cooler >= 0) {
        panel.setTecOn(cooler == 1);
    }
    // Each row starts from a disabled switch, set before Reports exists, so the rows with enable
    // set to true test a real change back.
    panel.enableTecOn(false);
    Reports reports(panel);

    panel.enableTecOn(enable);
    if (cooler >= 0) {
        // This repeats the state already set, so the radios do not toggle. The temperature
        // controls must be brought up to date without relying on a toggle signal, and nothing may
        // be reported.
        panel.setTecOn(cooler == 1);
    }
    QCOMPARE(c.on->isEnabled(), enable);
    QCOMPARE(c.off->isEnabled(), enable);
    QCOMPARE(c.temp->isEnabled(), tempEnabled);
    QCOMPARE(c.apply->isEnabled(), tempEnabled);
    QCOMPARE(reports.sent, QStringList());
}

void TstGkTecPanel::fanSetter_data()
{
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<qlonglong>("min");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("maximum");
    QTest::addRow("inRange") << 2LL << 0LL << 3LL << 2 << 3;
    QTest::addRow("aboveMax") << 9LL << 0LL << 3LL << 3 << 3;
    QTest::addRow("invertedBounds") << 2LL << 3LL << 0LL << 2 << 3;
    // Wrapped to 32 bits this value would read 2.
    QTest::addRow("beyond32Bits") << (1LL << 32) + 2 << 0LL << 3LL << 3 << 3;
}

void TstGkTecPanel::fanSetter()
{
    QFETCH(qlonglong, value);
    QFETCH(qlonglong, min);
    QFETCH(qlonglong, max);
    QFETCH(int, level);
    QFETCH(int, maximum);
    GkTecPanel panel;
    const Controls c = controls(panel);
    Reports reports(panel);

    panel.setFanSpeedValue(value, min, max);
    QCOMPARE(c.fan->maximum(), maximum);
    QCOMPARE(panel.getFanSpeedSliderPos(), level);
    // Unlike setTemp, the fan setter does report, and it sends the limited level: 9 with a maximum
    // of 3 gives one "fan 3".
    QCOMPARE(reports.sent, QStringList { QString("fan %1").arg(level) });
}

QTEST_MAIN(TstGkTecPanel)
#include "tst_gktecpanel.moc"
