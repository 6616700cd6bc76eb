// The sharpness and noise-reduction panel: what the camera puts on a slider is limited by the
// slider and reported like a user's move, and the defaults button only asks.
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <climits>

#include "gkmiscpanel.h"
#include "maploader.h"
#include "panelrows.h"

using Setter = void (GkMiscPanel::*)(long long, long long, long long);
using Signal = void (GkMiscPanel::*)(int);

// Both sliders are tested by the same code: a data row carries an index into kAdjustments, and the
// entry there says which caption to look for, which setter to call and which signal to spy on.
// Expected results sit in the rows, so a new case for a slider is usually a new row.
class TstGkMiscPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void valueSetter_data();
    void valueSetter();
    void userMoveIsSent_data();
    void userMoveIsSent();
    void defaultsOnlyAsk();

private:
    // What differs between the two sliders. captionKey is looked up in m_table, and the resulting
    // text is how sliderRowOf finds the row, so the key must exist in the English table.
    struct Adjustment
    {
        const char *captionKey;
        Setter set;
        Signal changed;
    };
    // The order is fixed: valueSetter picks the getter by testing for index 0, and the data
    // functions name index 0 sharpness and index 1 denoise.
    static const Adjustment kAdjustments[2];
    static void adjustments_data();

    MapLoader m_table;
};

const TstGkMiscPanel::Adjustment TstGkMiscPanel::kAdjustments[2] = {
    { "IDD_CAMERAMISC.sh", &GkMiscPanel::setSharpnessValue, &GkMiscPanel::valueSharpnessChanged },
    { "ids_den", &GkMiscPanel::setDenoiseValue, &GkMiscPanel::valueDenoiseChanged },
};

void TstGkMiscPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkMiscPanel::adjustments_data()
{
    QTest::addColumn<int>("adjustment");
}

// value, min and max go into the setter; minimum and maximum are the slider range expected
// afterwards; sent lists the values the signal must carry, in order.
void TstGkMiscPanel::valueSetter_data()
{
    QTest::addColumn<int>("adjustment");
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<qlonglong>("min");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QList<int>>("sent");
    // A fresh slider runs from 0 to 99 at 0.
    const char *names[] = { "sharpness", "denoise" };
    for (int a = 0; a < 2; ++a) {
        const QByteArray n(names[a]);
        QTest::addRow("%sRangeAndValue", n.data())
            << a << 40LL << 0LL << 255LL << 0 << 255 << QList<int> { 40 };
        // Bounds of 0 and 0 do not narrow the slider to a single point: the range stays 0 to 99,
        // so 50 fits and is sent as it is.
        QTest::addRow("%sZeroBoundsKeepRange", n.data())
            << a << 50LL << 0LL << 0LL << 0 << 99 << QList<int> { 50 };
        QTest::addRow("%sAboveMax", n.data())
            << a << 500LL << 0LL << 100LL << 0 << 100 << QList<int> { 100 };
        // The new range 10 to 100 already lifts the slider from 0 to 10. Limiting -5 gives 10
        // again, so only one signal is expected.
        QTest::addRow("%sBelowMin", n.data())
            << a << -5LL << 10LL << 100LL << 10 << 100 << QList<int> { 10 };
        // Bounds 100 and 10 are taken as 10 to 100. The range lifts the slider from 0 to 10, then
        // the value moves it to 30, hence two signals.
        QTest::addRow("%sInvertedBounds", n.data())
            << a << 30LL << 100LL << 10LL << 10 << 100 << QList<int> { 10, 30 };
        // Wrapped to 32 bits this value would read 5.
        QTest::addRow("%sBeyond32Bits", n.data())
            << a << (1LL << 32) + 5 << 0LL << 100LL << 0 << 100 << QList<int> { 100 };
        // Bounds of 2 to the power 40 either way are cut to what an int holds, not wrapped, and 7
        // passes through.
        QTest::addRow("%sBoundsBeyond32Bits", n.data())
            << a << 7LL << -(1LL << 40) << (1LL << 40) << INT_MIN << INT_MAX << QList<int> { 7 };
        QTest::addRow("%sSameValueSilent", n.data())
            << a << 0LL << 0LL << 0LL << 0 << 99 << QList<int> {};
    }
}

void TstGkMiscPanel::valueSetter()
{
    QFETCH(int, adjustment);
    QFETCH(qlonglong, value);
    QFETCH(qlonglong, min);
    QFETCH(qlonglong, max);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QList<int>, sent);
    const Adjustment &adj = kAdjustments[adjustment];
    GkMiscPanel panel;
    const SliderRow row = sliderRowOf(&panel, m_table.value(adj.captionKey));
    QVERIFY(row.slider && row.value);
    QCOMPARE(row.value->text(), QString("0"));
    // The spy starts on a finished panel, so it records what the setter causes and nothing from
    // construction.
    QSignalSpy changed(&panel, adj.changed);

    (panel.*adj.set)(value, min, max);

    QCOMPARE(row.slider->minimum(), minimum);
    QCOMPARE(row.slider->maximum(), maximum);
    // An empty list means the slider never left 0; otherwise the last value sent is where it must
    // rest.
    const int expected = sent.isEmpty() ? 0 : sent.last();
    QCOMPARE(row.slider->value(), expected);
    QCOMPARE(row.value->text(), QString::number(expected));
    QList<int> got;
    // The whole sequence is compared, not just its end, so an extra or missing intermediate signal
    // fails the case.
    for (const QList<QVariant> &args : changed) {
        got << args.at(0).toInt();
    }
    QCOMPARE(got, sent);
    QCOMPARE(adjustment == 0 ? panel.getSharpnessSliderPos() : panel.getDenoiseSliderPos(),
             expected);
}

void TstGkMiscPanel::userMoveIsSent_data()
{
    adjustments_data();
    QTest::addRow("sharpness") << 0;
    QTest::addRow("denoise") << 1;
}

void TstGkMiscPanel::userMoveIsSent()
{
    QFETCH(int, adjustment);
    const Adjustment &adj = kAdjustments[adjustment];
    GkMiscPanel panel;
    QVERIFY(showPanel(&panel));
    (panel.*adj.set)(10, 0, 20);
    const SliderRow row = sliderRowOf(&panel, m_table.value(adj.captionKey));
    // Created after the setter, so that the move to 10 is not counted as the user's.
    QSignalSpy changed(&panel, adj.changed);

    row.slider->setFocus();
    QTest::keyClick(row.slider, Qt::Key_Right);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 11);
    QCOMPARE(row.value->text(), QString("11"));
    // End jumps from 11 straight to the maximum, 20, and must count as one move.
    QTest::keyClick(row.slider, Qt::Key_End);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toInt(), 20);
}

void TstGkMiscPanel::defaultsOnlyAsk()
{
    GkMiscPanel panel;
    QVERIFY(showPanel(&panel));
    // Values other than 0, set before the spies exist: a button that reset the sliders itself
    // would show in the positions and in the signal counts.
    panel.setSharpnessValue(3, 0, 10);
    panel.setDenoiseValue(4, 0, 10);
    QSignalSpy defaults(&panel, &GkMiscPanel::clickedMiscDefault);
    QSignalSpy sharpness(&panel, &GkMiscPanel::valueSharpnessChanged);
    QSignalSpy denoise(&panel, &GkMiscPanel::valueDenoiseChanged);

    clickButton(childWithText<QPushButton>(&panel, m_table.value("ids_defaults")));
    QCOMPARE(defaults.count(), 1);
    QCOMPARE(sharpness.count(), 0);
    QCOMPARE(denoise.count(), 0);
    QCOMPARE(panel.getSharpnessSliderPos(), 3);
    QCOMPARE(panel.getDenoiseSliderPos(), 4);
}

QTEST_MAIN(TstGkMiscPanel)
#include "tst_gkmiscpanel.moc"
