// The frame-rate panel: a level set from outside moves the slider within its range and is
// announced like a user's move; ranges given badly or beyond int are limited.
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include <climits>

#include "gkframepanel.h"
#include "maploader.h"

// Feeds setFrameSpeedValue() with 64-bit levels and ranges and compares the slider's int range,
// the announced values in order and the final position. A range of 0 to 0 leaves the slider's
// range alone, the other bounds replace it, and a position that the new range pushes along is
// announced before the requested level. Keyboard moves go through the same signal.
class TstGkFramePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void setFrameSpeedValue_data();
    void setFrameSpeedValue();
    void userMoveIsAnnounced();

private:
    MapLoader m_table;
};

void TstGkFramePanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkFramePanel::construction()
{
    GkFramePanel panel;
    QCOMPARE(panel.m_strTitle, m_table.value("ids_framerate"));
    QVERIFY(!QIcon(panel.m_strIconPath).pixmap(24, 24).isNull());
    auto *slider = panel.findChild<QSlider *>();
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 3);
    QCOMPARE(slider->tickInterval(), 1);
    QCOMPARE(slider->tickPosition(), QSlider::TicksAbove);
    QCOMPARE(panel.getFrameSpeedSliderPos(), 0);
}

void TstGkFramePanel::setFrameSpeedValue_data()
{
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<qlonglong>("min");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<int>("expectedMin");
    QTest::addColumn<int>("expectedMax");
    QTest::addColumn<QList<int>>("announced");

    // Each row starts on a fresh panel: range 0 to 3, level 0.
    QTest::addRow("moveKeepsTheRange") << 2LL << 0LL << 0LL << 0 << 3 << QList<int> { 2 };
    QTest::addRow("sameLevelAnnouncesNothing") << 0LL << 0LL << 0LL << 0 << 3 << QList<int> {};
    // The slider sits at 0, so the range 1 to 7 first pushes it to 1, and then it moves to 5.
    QTest::addRow("newRange") << 5LL << 1LL << 7LL << 1 << 7 << QList<int> { 1, 5 };
    QTest::addRow("aboveTheRangeIsLimited") << 9LL << 0LL << 0LL << 0 << 3 << QList<int> { 3 };
    // -4 is limited to 0, where the slider already is, so no change is announced.
    QTest::addRow("belowTheRangeIsLimited") << -4LL << 0LL << 0LL << 0 << 3 << QList<int> {};
    // The bounds are swapped to 2 and 6; the slider goes from 0 to 2 and then to 4.
    QTest::addRow("minimumAboveMaximum") << 4LL << 6LL << 2LL << 2 << 6 << QList<int> { 2, 4 };
    // 0 stays inside the new range, so there is one announcement, of the saturated level.
    QTest::addRow("beyondIntSaturates")
        << (1LL << 40) << 0LL << (1LL << 33) << 0 << INT_MAX << QList<int> { INT_MAX };
    // Cut to 32 bits, 2^32 + 2 would be 2, a plausible level; limiting before narrowing gives 3.
    QTest::addRow("lowWordWouldReadTwo")
        << ((1LL << 32) + 2) << 0LL << 0LL << 0 << 3 << QList<int> { 3 };
}

void TstGkFramePanel::setFrameSpeedValue()
{
    QFETCH(qlonglong, value);
    QFETCH(qlonglong, min);
    QFETCH(qlonglong, max);
    QFETCH(int, expectedMin);
    QFETCH(int, expectedMax);
    QFETCH(QList<int>, announced);
    GkFramePanel panel;
    auto *slider = panel.findChild<QSlider *>();
    QSignalSpy changed(&panel, &GkFramePanel::valueFrameSpeedChanged);

    panel.setFrameSpeedValue(value, min, max);
    QCOMPARE(slider->minimum(), expectedMin);
    QCOMPARE(slider->maximum(), expectedMax);
    QList<int> got;
    for (const QList<QVariant> &args : qAsConst(changed)) {
        got << args.at(0).toInt();
    }
    QCOMPARE(got, announced);
    // With nothing announced the slider must still be at its starting position 0.
    QCOMPARE(panel.getFrameSpeedSliderPos(), announced.isEmpty() ? 0 : announced.last());
}

void TstGkFramePanel::userMoveIsAnnounced()
{
    GkFramePanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *slider = panel.findChild<QSlider *>();
    QSignalSpy changed(&panel, &GkFramePanel::valueFrameSpeedChanged);
    slider->setFocus();
    // Right moves one step from 0 to 1 and End jumps to the maximum 3.
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_End);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(0).toInt(), 1);
    QCOMPARE(changed.at(1).at(0).toInt(), 3);
}

QTEST_MAIN(TstGkFramePanel)
#include "tst_gkframepanel.moc"
