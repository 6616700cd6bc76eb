// The live-processing tool bar: each action starts and stops its mode, only one mode runs, and
// reset() stops the running mode without letting the other one start; a mode without its engine
// can't be started at all.
#include <QAction>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "gkadvbar.h"
#include "maploader.h"

class TstGkAdvBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsDisabled();
    void toggling_data();
    void toggling();
    void resetStopsTheRunningMode_data();
    void resetStopsTheRunningMode();
    void resetWhileIdle_data();
    void resetWhileIdle();
    void withoutItsEngine_data();
    void withoutItsEngine();

private:
    // Clicks the action's button as a user would: a disabled action cannot be clicked.
    static void click(GkAdvBar &bar, QAction *action)
    {
        QTest::mouseClick(bar.widgetForAction(action), Qt::LeftButton);
    }
    static void modes_data();
    static void bothEnginesReady(GkAdvBar &bar)
    {
        bar.setEngineReady(ADV_STITCH, true);
        bar.setEngineReady(ADV_EDF, true);
    }

    MapLoader m_table;
};

void TstGkAdvBar::initTestCase()
{
    qRegisterMetaType<eAdvMode>();
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkAdvBar::startsDisabled()
{
    GkAdvBar bar;
    const QList<QAction *> actions = bar.actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[ADV_STITCH]->text(), m_table.value("ids_stitch"));
    QCOMPARE(actions[ADV_EDF]->text(), m_table.value("ids_edf"));
    for (QAction *action : actions) {
        QVERIFY(!action->isEnabled());
        QVERIFY(!action->icon().isNull());
    }
}

// The stitching rows and their mirror for fusion: the action clicked and the one it locks.
void TstGkAdvBar::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("other");
    QTest::addRow("stitching") << int(ADV_STITCH) << int(ADV_EDF);
    QTest::addRow("fusion") << int(ADV_EDF) << int(ADV_STITCH);
}

void TstGkAdvBar::toggling_data()
{
    modes_data();
}

void TstGkAdvBar::toggling()
{
    QFETCH(int, mode);
    QFETCH(int, other);
    GkAdvBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bothEnginesReady(bar);
    bar.enableAdv(true);
    QAction *own = bar.actions()[mode];
    QAction *locked = bar.actions()[other];
    QSignalSpy process(&bar, &GkAdvBar::process);

    click(bar, own);
    QCOMPARE(process.count(), 1);
    QCOMPARE(process.at(0).at(0).value<eAdvMode>(), eAdvMode(mode));
    QVERIFY(own->isEnabled());
    QVERIFY(!locked->isEnabled());
    click(bar, locked);
    QCOMPARE(process.count(), 1);

    click(bar, own);
    QCOMPARE(process.count(), 2);
    QCOMPARE(process.at(1).at(0).value<eAdvMode>(), eAdvMode(mode));
    QVERIFY(own->isEnabled());
    QVERIFY(locked->isEnabled());
}

void TstGkAdvBar::resetStopsTheRunningMode_data()
{
    modes_data();
}

void TstGkAdvBar::resetStopsTheRunningMode()
{
    QFETCH(int, mode);
    QFETCH(int, other);
    GkAdvBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bothEnginesReady(bar);
    bar.enableAdv(true);
    QAction *own = bar.actions()[mode];
    QAction *locked = bar.actions()[other];
    QSignalSpy process(&bar, &GkAdvBar::process);
    click(bar, own);

    bar.reset();
    QCOMPARE(process.count(), 2);
    QCOMPARE(process.at(1).at(0).value<eAdvMode>(), eAdvMode(mode));
    QVERIFY(!locked->isEnabled());
    bar.reset();
    QCOMPARE(process.count(), 2);

    // Once enabled again, the next click starts the mode afresh instead of stopping it.
    bar.enableAdv(true);
    QVERIFY(locked->isEnabled());
    click(bar, own);
    QCOMPARE(process.count(), 3);
    QVERIFY(!locked->isEnabled());
}

void TstGkAdvBar::resetWhileIdle_data()
{
    QTest::addColumn<bool>("afterStartAndStop");
    QTest::addRow("neverStarted") << false;
    QTest::addRow("startedAndStopped") << true;
}

void TstGkAdvBar::resetWhileIdle()
{
    QFETCH(bool, afterStartAndStop);
    GkAdvBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bothEnginesReady(bar);
    bar.enableAdv(true);
    if (afterStartAndStop) {
        click(bar, bar.actions()[ADV_STITCH]);
        click(bar, bar.actions()[ADV_STITCH]);
        click(bar, bar.actions()[ADV_EDF]);
        click(bar, bar.actions()[ADV_EDF]);
    }
    QSignalSpy process(&bar, &GkAdvBar::process);
    bar.reset();
    QCOMPARE(process.count(), 0);
    for (QAction *action : bar.actions()) {
        QVERIFY(action->isEnabled());
    }
}

void TstGkAdvBar::withoutItsEngine_data()
{
    QTest::addColumn<bool>("stitchReady");
    QTest::addColumn<bool>("edfReady");
    QTest::addRow("noEngine") << false << false;
    QTest::addRow("stitchingOnly") << true << false;
    QTest::addRow("fusionOnly") << false << true;
}

void TstGkAdvBar::withoutItsEngine()
{
    QFETCH(bool, stitchReady);
    QFETCH(bool, edfReady);
    GkAdvBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bar.setEngineReady(ADV_STITCH, stitchReady);
    bar.setEngineReady(ADV_EDF, edfReady);
    bar.enableAdv(true);
    QAction *stitch = bar.actions()[ADV_STITCH];
    QAction *edf = bar.actions()[ADV_EDF];
    QCOMPARE(stitch->isEnabled(), stitchReady);
    QCOMPARE(edf->isEnabled(), edfReady);
    QSignalSpy process(&bar, &GkAdvBar::process);
    // A trigger that reaches an action by other means than its button starts nothing either.
    for (QAction *action : { stitch, edf }) {
        if (!action->isEnabled()) {
            action->setEnabled(true);
            action->trigger();
            action->setEnabled(false);
        }
    }
    QCOMPARE(process.count(), 0);
    // The mode with an engine runs and stops; the one without stays disabled throughout.
    QAction *ready = stitchReady ? stitch : edfReady ? edf : nullptr;
    if (ready) {
        click(bar, ready);
        click(bar, ready);
        QCOMPARE(process.count(), 2);
    }
    QCOMPARE(stitch->isEnabled(), stitchReady);
    QCOMPARE(edf->isEnabled(), edfReady);
}

QTEST_MAIN(TstGkAdvBar)
#include "tst_gkadvbar.moc"
