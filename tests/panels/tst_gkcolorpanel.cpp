// The colour-adjustment panel: the five sliders' starting rows in each variant, the values put on
// them (limited by the slider, reported like a user's move), and the press, release and defaults
// reports.
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <climits>

#include "gkcolorpanel.h"
#include "maploader.h"
#include "panelrows.h"

namespace {

using Setter = void (GkColorPanel::*)(long long, long long, long long);
using Getter = int (GkColorPanel::*)() const;
using Signal = void (GkColorPanel::*)(int);

// Ties one slider's caption, setter, getter and signal together through member pointers, so one
// test body serves all five adjustments.
struct Adjustment
{
    // The name by which data rows pick the adjustment; also used in row names.
    const char *name;
    // Key of the caption text, by which the slider's row is found in the panel.
    const char *captionKey;
    // Takes the value first, then the lower and upper bound.
    Setter set;
    Getter get;
    Signal changed;
};

const Adjustment kAdjustments[] = {
    { "hue",
      "ids_hue",
      &GkColorPanel::setHueValue,
      &GkColorPanel::getHueSliderPos,
      &GkColorPanel::valueHueChanged },
    { "sat",
      "ids_sat",
      &GkColorPanel::setSatValue,
      &GkColorPanel::getSatSliderPos,
      &GkColorPanel::valueSatChanged },
    { "bri",
      "ids_bri",
      &GkColorPanel::setBriValue,
      &GkColorPanel::getBriSliderPos,
      &GkColorPanel::valueBriChanged },
    { "con",
      "ids_con",
      &GkColorPanel::setContValue,
      &GkColorPanel::getContSliderPos,
      &GkColorPanel::valueConChanged },
    { "gamma",
      "ids_gamma",
      &GkColorPanel::setGammaValue,
      &GkColorPanel::getGammaSliderPos,
      &GkColorPanel::valueGamChanged },
};

// Returns a reference into the constant table, so it stays valid for the whole run. An unknown
// name is a mistake in the data rows: qFatal() ends the program, and the return after it is there
// for the compiler.
const Adjustment &adjustment(const QString &name)
{
    for (const Adjustment &adj : kAdjustments) {
        if (name == adj.name) {
            return adj;
        }
    }
    qFatal("no adjustment %s", qPrintable(name));
    return kAdjustments[0];
}

// Collects the first argument of each recorded emission in order, so one comparison checks both
// the values and how many were sent.
QList<int> values(const QSignalSpy &spy)
{
    QList<int> got;
    for (const QList<QVariant> &args : spy) {
        got << args.at(0).toInt();
    }
    return got;
}

} // namespace

class TstGkColorPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsAtStart_data();
    void rowsAtStart();
    void valueSetter_data();
    void valueSetter();
    void unseenSlidersStillFollow_data();
    void unseenSlidersStillFollow();
    void userMoveAndPressAreReported_data();
    void userMoveAndPressAreReported();
    void defaultsOnlyAsk();

private:
    MapLoader m_table;
};

void TstGkColorPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkColorPanel::rowsAtStart_data()
{
    QTest::addColumn<bool>("uvc");
    QTest::addColumn<QString>("adjustment");
    // Shown adjustments stand two grid rows apart. With hue and brightness out of sight the others
    // close up: saturation moves from 3 to 1, contrast from 7 to 3 and gamma from 9 to 5.
    QTest::addColumn<int>("gridRow"); // -1: not shown
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addRow("plainHue") << false << "hue" << 1 << -180 << 180 << 0;
    QTest::addRow("plainSat") << false << "sat" << 3 << 0 << 255 << 128;
    QTest::addRow("plainBri") << false << "bri" << 5 << -64 << 64 << 0;
    QTest::addRow("plainCon") << false << "con" << 7 << -100 << 100 << 0;
    QTest::addRow("plainGamma") << false << "gamma" << 9 << 20 << 180 << 100;
    // A slider that is not shown still has its range and value; the getter must give them.
    QTest::addRow("uvcHue") << true << "hue" << -1 << -180 << 180 << 0;
    QTest::addRow("uvcSat") << true << "sat" << 1 << 0 << 255 << 128;
    QTest::addRow("uvcBri") << true << "bri" << -1 << -64 << 64 << 0;
    QTest::addRow("uvcCon") << true << "con" << 3 << -100 << 100 << 0;
    QTest::addRow("uvcGamma") << true << "gamma" << 5 << 20 << 180 << 100;
}

void TstGkColorPanel::rowsAtStart()
{
    QFETCH(bool, uvc);
    QFETCH(QString, adjustment);
    QFETCH(int, gridRow);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    // The leading :: is needed because QFETCH has just declared a local variable of the same name,
    // which hides the function.
    const Adjustment &adj = ::adjustment(adjustment);
    GkColorPanel panel(nullptr, uvc);
    QVERIFY(showPanel(&panel));
    QCOMPARE(panel.m_strTitle, m_table.value("ids_coloradjust"));
    QCOMPARE(panel.m_strIconPath, QString(":/images/color.png"));
    auto *caption = childWithText<QLabel>(&panel, m_table.value(adj.captionKey));
    QVERIFY(caption);
    // The caption exists in both variants and is merely hidden in one, so it is looked up first
    // and its visibility compared after.
    QCOMPARE(caption->isVisible(), gridRow > 0);

    const SliderRow row = sliderRowOf(&panel, caption->text());
    QCOMPARE(row.gridRow, gridRow);
    // For a row that is not shown the grid row is -1, and the slider and value label are left
    // alone.
    if (gridRow > 0) {
        QCOMPARE(row.slider->minimum(), minimum);
        QCOMPARE(row.slider->maximum(), maximum);
        QCOMPARE(row.slider->value(), value);
        QCOMPARE(row.value->text(), QString::number(value));
    }
    // Checked outside the condition, so it covers the unseen sliders too.
    QCOMPARE((panel.*adj.get)(), value);
}

void TstGkColorPanel::valueSetter_data()
{
    QTest::addColumn<QString>("adjustment");
    QTest::addColumn<qlonglong>("value");
    // The bounds handed to the setter; minimum and maximum below are the range the slider should
    // have afterwards.
    QTest::addColumn<qlonglong>("min");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QList<int>>("sent");
    // Bounds 0 and 0 leave the range as it was, here 0 to 255.
    QTest::addRow("satKeepsRange")
        << "sat" << 200LL << 0LL << 0LL << 0 << 255 << QList<int> { 200 };
    QTest::addRow("hueNegative") << "hue" << -20LL << -180LL << 180LL << -180 << 180
                                 << QList<int> { -20 };
    // 300 is limited to the slider's 180, and the signal carries the limited value, not the one
    // asked for.
    QTest::addRow("gammaAboveMax")
        << "gamma" << 300LL << 0LL << 0LL << 20 << 180 << QList<int> { 180 };
    QTest::addRow("briBelowMin") << "bri" << -100LL << 0LL << 0LL << -64 << 64
                                 << QList<int> { -64 };
    // The new range -50 to 50 replaces -100 to 100, and 40 fits in it.
    QTest::addRow("conNewRange") << "con" << 40LL << -50LL << 50LL << -50 << 50
                                 << QList<int> { 40 };
    // 128 is the starting value, so nothing changes and nothing is sent.
    QTest::addRow("satSameValueSilent")
        << "sat" << 128LL << 0LL << 0LL << 0 << 255 << QList<int> {};
    // Bounds 200 and 10 are put in order as 10 to 200. The start value 100 lies inside, so the
    // range change sends nothing and 150 is the one report.
    QTest::addRow("gammaInvertedBounds")
        << "gamma" << 150LL << 200LL << 10LL << 10 << 200 << QList<int> { 150 };
    // Wrapped to 32 bits these values would read 200 and -20.
    QTest::addRow("satBeyond32Bits")
        << "sat" << (1LL << 32) + 200 << 0LL << 0LL << 0 << 255 << QList<int> { 255 };
    QTest::addRow("hueBelow32Bits")
        << "hue" << -(1LL << 32) - 20 << 0LL << 0LL << -180 << 180 << QList<int> { -180 };
    // Bounds that do not fit an int are limited to its ends rather than wrapped; the low 32 bits
    // of both are 0.
    QTest::addRow("conBoundsBeyond32Bits")
        << "con" << 5LL << -(1LL << 40) << (1LL << 40) << INT_MIN << INT_MAX << QList<int> { 5 };
}

void TstGkColorPanel::valueSetter()
{
    QFETCH(QString, adjustment);
    QFETCH(qlonglong, value);
    QFETCH(qlonglong, min);
    QFETCH(qlonglong, max);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QList<int>, sent);
    const Adjustment &adj = ::adjustment(adjustment);
    // The plain variant has a row for all five adjustments, so each can be found by its caption.
    GkColorPanel panel(nullptr, false);
    const SliderRow row = sliderRowOf(&panel, m_table.value(adj.captionKey));
    QVERIFY(row.slider);
    const int before = row.slider->value();
    QSignalSpy changed(&panel, adj.changed);

    (panel.*adj.set)(value, min, max);

    // With nothing sent, the slider must still stand where it stood before the call.
    const int expected = sent.isEmpty() ? before : sent.last();
    QCOMPARE(row.slider->minimum(), minimum);
    QCOMPARE(row.slider->maximum(), maximum);
    QCOMPARE((panel.*adj.get)(), expected);
    QCOMPARE(row.value->text(), QString::number(expected));
    // The whole list is compared, so an extra report while the range is being changed would fail
    // the test.
    QCOMPARE(values(changed), sent);
}

void TstGkColorPanel::unseenSlidersStillFollow_data()
{
    QTest::addColumn<QString>("adjustment");
    QTest::addRow("hue") << "hue";
    QTest::addRow("bri") << "bri";
}

// The UVC variant keeps hue and brightness out of sight, yet a value put on them still goes out.
void TstGkColorPanel::unseenSlidersStillFollow()
{
    QFETCH(QString, adjustment);
    const Adjustment &adj = ::adjustment(adjustment);
    GkColorPanel panel(nullptr, true);
    // The spy is attached before the value is set, since the report goes out during the setter.
    QSignalSpy changed(&panel, adj.changed);

    (panel.*adj.set)(-30, -60, 60);
    QCOMPARE((panel.*adj.get)(), -30);
    QCOMPARE(values(changed), QList<int> { -30 });
}

void TstGkColorPanel::userMoveAndPressAreReported_data()
{
    QTest::addColumn<bool>("uvc");
    QTest::addColumn<QString>("adjustment");
    for (const Adjustment &adj : kAdjustments) {
        QTest::addRow("plain_%s", adj.name) << false << QString(adj.name);
    }
    // Hue and brightness are left out because the test needs a slider on screen to take the focus
    // and the mouse.
    for (const char *name : { "sat", "con", "gamma" }) {
        QTest::addRow("uvc_%s", name) << true << QString(name);
    }
}

void TstGkColorPanel::userMoveAndPressAreReported()
{
    QFETCH(bool, uvc);
    QFETCH(QString, adjustment);
    const Adjustment &adj = ::adjustment(adjustment);
    GkColorPanel panel(nullptr, uvc);
    QVERIFY(showPanel(&panel));
    const SliderRow row = sliderRowOf(&panel, m_table.value(adj.captionKey));
    QVERIFY(row.slider);
    // Each starting value lies above its minimum (gamma's 100 above 20, for example), so one step
    // down has room.
    const int start = row.slider->value();
    QSignalSpy changed(&panel, adj.changed);
    QSignalSpy pressed(&panel, &GkColorPanel::sliderPressed);
    QSignalSpy released(&panel, &GkColorPanel::sliderReleased);

    row.slider->setFocus();
    // The left key moves the slider by one step: gamma goes from 100 to 99. The change is reported
    // without a press, as the mouse has not touched the handle.
    QTest::keyClick(row.slider, Qt::Key_Left);
    QCOMPARE(values(changed), QList<int> { start - 1 });
    QCOMPARE(row.value->text(), QString::number(start - 1));
    QCOMPARE(pressed.count(), 0);

    // The mouse helper must give one press and one release report, whatever value changes come
    // with it.
    pressAndReleaseHandle(row.slider);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(released.count(), 1);
}

void TstGkColorPanel::defaultsOnlyAsk()
{
    GkColorPanel panel(nullptr, false);
    QVERIFY(showPanel(&panel));
    QSignalSpy defaults(&panel, &GkColorPanel::clickedColorDft);
    QSignalSpy saturation(&panel, &GkColorPanel::valueSatChanged);
    // Moves saturation away from its starting 128, so a panel that reset itself on the defaults
    // click would be noticed.
    panel.setSatValue(10, 0, 0);

    clickButton(childWithText<QPushButton>(&panel, m_table.value("ids_defaults")));
    QCOMPARE(defaults.count(), 1);
    QCOMPARE(defaults.at(0).at(0).toBool(), false);
    // Still the one report of setSatValue(): the panel asks for defaults and leaves the new values
    // to whoever listens.
    QCOMPARE(saturation.count(), 1);
    QCOMPARE(panel.getSatSliderPos(), 10);

    // A disabled button must ignore the click, so the count stays at 1.
    panel.enableDefBtn(false);
    clickButton(childWithText<QPushButton>(&panel, m_table.value("ids_defaults")));
    QCOMPARE(defaults.count(), 1);
}

QTEST_MAIN(TstGkColorPanel)
#include "tst_gkcolorpanel.moc"
