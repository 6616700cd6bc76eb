// The two exposure panels: what the user's moves and the coordinator's setters emit with and
// without automatic exposure, the enablers, the ranges and the texts.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include <memory>

#include "gkllexppanel.h"
#include "gknexppanel.h"
#include "maploader.h"

namespace {

// Finds a control by its object name, so these names are part of what the panels must keep. A
// missing control ends the whole program through qFatal, because QVERIFY returns without a value
// and cannot be used here. To check that a control is absent, tests call findChild directly.
template<class T>
T *control(QWidget &panel, const char *name)
{
    T *found = panel.findChild<T *>(QString::fromLatin1(name));
    if (!found) {
        qFatal("no control %s", name);
    }
    return found;
}

// Hands out either variant through the common base, so one test body can serve both.
std::unique_ptr<GkExpPanel> makePanel(bool lowLight)
{
    if (lowLight) {
        return std::make_unique<GkLLExpPanel>();
    }
    return std::make_unique<GkNExpPanel>();
}

// Has to come before a test's other addColumn calls: row values are matched to columns by order,
// and each row starts with this flag.
void addVariants()
{
    QTest::addColumn<bool>("lowLight");
}

} // namespace

// Most tests run the same body on both variants, chosen by the lowLight column, and reach the
// controls by object name. Each row gets a new panel, is brought to its starting values, and only
// then are spies attached to the signals of the common base, so preparation is not counted. The
// text table is filled once and shared.
class TstGkExpPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction_data();
    void construction();
    void userMoveGating_data();
    void userMoveGating();
    void enablersFollowAutoExposure_data();
    void enablersFollowAutoExposure();
    void expTimeButtonNeedsEditableCamera_data();
    void expTimeButtonNeedsEditableCamera();
    void settersAnnounceLikeAUser_data();
    void settersAnnounceLikeAUser();
    void expTimeMovesByTwoOrMore_data();
    void expTimeMovesByTwoOrMore();
    void sliderRanges_data();
    void sliderRanges();
    void expTimeText_data();
    void expTimeText();
    void gainText_data();
    void gainText();
    void variantOnlyOperations();
    void signalsOfTheControls_data();
    void signalsOfTheControls();

private:
    MapLoader m_table;
};

void TstGkExpPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkExpPanel::construction_data()
{
    addVariants();
    QTest::addRow("standard") << false;
    QTest::addRow("lowLight") << true;
}

void TstGkExpPanel::construction()
{
    QFETCH(bool, lowLight);
    auto panel = makePanel(lowLight);
    QCOMPARE(panel->m_strTitle, QString("Exposure & Gain"));
    QCOMPARE(panel->m_strIconPath, QString(":/images/exposure.png"));
    // The starting texts are not in the form the label setters give: a gain of 100 set later reads
    // "1.0", not "1.00".
    QCOMPARE(control<QPushButton>(*panel, "expTimeButton")->text(), QString("10ms"));
    QCOMPARE(control<QLabel>(*panel, "gainLabel")->text(), QString("1.00"));
    QCOMPARE(control<QPushButton>(*panel, "defButton")->text(), QString("Defaults"));
    // Each variant has one control the other lacks: the target slider in the standard panel, the
    // compensation box in the low-light one.
    QCOMPARE(panel->findChild<QSlider *>("tgtSlider") != nullptr, !lowLight);
    QCOMPARE(panel->findChild<QCheckBox *>("llcBox") != nullptr, lowLight);
    if (lowLight) {
        // Only the coordinator enables low-light compensation, for a camera that has it.
        QVERIFY(!control<QCheckBox>(*panel, "llcBox")->isEnabled());
    } else {
        auto *target = control<QSlider>(*panel, "tgtSlider");
        QCOMPARE(target->minimum(), 16);
        QCOMPARE(target->maximum(), 220);
        QCOMPARE(target->value(), 120);
        QCOMPARE(control<QLabel>(*panel, "tgtLabel")->text(), QString("120"));
    }
}

// The target is sent only under automatic exposure, time and gain only without it. The slider
// column holds the object name. There are no low-light target rows because that panel has no
// target slider.
void TstGkExpPanel::userMoveGating_data()
{
    addVariants();
    QTest::addColumn<bool>("autoExp");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<bool>("sent");
    QTest::addRow("manualTargetSendsNothing") << false << false << "tgtSlider" << false;
    QTest::addRow("autoTargetSends") << false << true << "tgtSlider" << true;
    QTest::addRow("manualExpTimeSends") << false << false << "expSlider" << true;
    QTest::addRow("autoExpTimeSendsNothing") << false << true << "expSlider" << false;
    QTest::addRow("manualGainSends") << false << false << "gainSlider" << true;
    QTest::addRow("autoGainSendsNothing") << false << true << "gainSlider" << false;
    QTest::addRow("lowLightManualExpTimeSends") << true << false << "expSlider" << true;
    QTest::addRow("lowLightAutoExpTimeSendsNothing") << true << true << "expSlider" << false;
    QTest::addRow("lowLightManualGainSends") << true << false << "gainSlider" << true;
    QTest::addRow("lowLightAutoGainSendsNothing") << true << true << "gainSlider" << false;
}

void TstGkExpPanel::userMoveGating()
{
    QFETCH(bool, lowLight);
    QFETCH(bool, autoExp);
    QFETCH(QString, slider);
    QFETCH(bool, sent);
    auto panel = makePanel(lowLight);
    // Range and value are set before the spies exist, because the setters can emit too. Each value
    // lies below its maximum, so a step up has room.
    panel->setGainValue(100, 100, 5000);
    panel->setExpTimeValue(10, 0, 100);
    panel->setAutoExp(autoExp);
    QSignalSpy target(panel.get(), &GkExpPanel::valueAETgtChanged);
    QSignalSpy time(panel.get(), &GkExpPanel::valueExpTimeChanged);
    QSignalSpy gain(panel.get(), &GkExpPanel::valueExpGainChanged);
    // A reference, not a copy: the later counts have to come from the spy that is connected.
    QSignalSpy &expected = slider == "tgtSlider" ? target : slider == "expSlider" ? time : gain;

    auto *moved = control<QSlider>(*panel, qPrintable(slider));
    // Moves by one single step through the slider's own action handling, as an arrow key does.
    moved->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(expected.count(), sent ? 1 : 0);
    if (sent) {
        QCOMPARE(expected.at(0).at(0).toInt(), moved->value());
    }
    // The sum over all three spies shows that no other signal went out along with the expected
    // one.
    QCOMPARE(target.count() + time.count() + gain.count(), sent ? 1 : 0);
    // The target and gain texts follow their sliders whether or not the value is sent; the time
    // text waits for the camera's report.
    if (slider == "tgtSlider") {
        QCOMPARE(control<QLabel>(*panel, "tgtLabel")->text(), QString::number(moved->value()));
    }
    if (slider == "gainSlider") {
        // The gain went from 100 to 101. The low-light panel shows the number itself, 101.0; the
        // standard one shows hundredths with one decimal, so 1.01 reads 1.0.
        QCOMPARE(control<QLabel>(*panel, "gainLabel")->text(),
                 lowLight ? QString("101.0") : QString("1.0"));
    }
    // Still the text from construction: neither setExpTimeValue() nor the move has touched it.
    QCOMPARE(control<QPushButton>(*panel, "expTimeButton")->text(), QString("10ms"));
}

// "capable" is what the coordinator passes in; "target" and "manual" are the expected results. The
// target needs a capable camera and automatic exposure, the manual controls a capable camera
// without it. With capable and autoExp both true, target is true and manual false. The target
// column is not read for low-light rows.
void TstGkExpPanel::enablersFollowAutoExposure_data()
{
    addVariants();
    QTest::addColumn<bool>("autoExp");
    QTest::addColumn<bool>("capable");
    QTest::addColumn<bool>("target");
    QTest::addColumn<bool>("manual");
    QTest::addRow("manualCapable") << false << false << true << false << true;
    QTest::addRow("autoCapable") << false << true << true << true << false;
    QTest::addRow("manualIncapable") << false << false << false << false << false;
    QTest::addRow("autoIncapable") << false << true << false << false << false;
    QTest::addRow("lowLightManualCapable") << true << false << true << false << true;
    QTest::addRow("lowLightAutoCapable") << true << true << true << false << false;
}

void TstGkExpPanel::enablersFollowAutoExposure()
{
    QFETCH(bool, lowLight);
    QFETCH(bool, autoExp);
    QFETCH(bool, capable);
    QFETCH(bool, target);
    QFETCH(bool, manual);
    auto panel = makePanel(lowLight);
    // Without this the time button would stay disabled in each row and could not be compared with
    // the slider.
    panel->m_bExpTimeEditable = true;
    // The mode is set first, so the enablers have to combine the camera's ability with the mode
    // already in force.
    panel->setAutoExp(autoExp);
    panel->enableTarget(capable);
    panel->enableExpTime(capable);
    panel->enableGain(capable);
    if (!lowLight) {
        QCOMPARE(control<QSlider>(*panel, "tgtSlider")->isEnabled(), target);
    }
    QCOMPARE(control<QSlider>(*panel, "expSlider")->isEnabled(), manual);
    QCOMPARE(control<QPushButton>(*panel, "expTimeButton")->isEnabled(), manual);
    QCOMPARE(control<QSlider>(*panel, "gainSlider")->isEnabled(), manual);

    // These two depend on neither mode nor ability, so the same result is expected in each row.
    panel->enableAE(false);
    panel->enableDefBtn(false);
    QVERIFY(!control<QCheckBox>(*panel, "autoExpBox")->isEnabled());
    QVERIFY(!control<QPushButton>(*panel, "defButton")->isEnabled());
    panel->enableAE(true);
    panel->enableDefBtn(true);
    QVERIFY(control<QCheckBox>(*panel, "autoExpBox")->isEnabled());
    QVERIFY(control<QPushButton>(*panel, "defButton")->isEnabled());
}

void TstGkExpPanel::expTimeButtonNeedsEditableCamera_data()
{
    addVariants();
    QTest::addRow("standard") << false;
    QTest::addRow("lowLight") << true;
}

void TstGkExpPanel::expTimeButtonNeedsEditableCamera()
{
    QFETCH(bool, lowLight);
    auto panel = makePanel(lowLight);
    auto *button = control<QPushButton>(*panel, "expTimeButton");
    QVERIFY(!button->isEnabled());
    panel->enableExpTime(true);
    // The slider is enabled although no mode was set, so a new panel starts without automatic
    // exposure.
    QVERIFY(control<QSlider>(*panel, "expSlider")->isEnabled());
    QVERIFY(!button->isEnabled());
    // Setting the mode works out the enabled states too, and must not let the button through while
    // the camera is not editable.
    panel->setAutoExp(false);
    QVERIFY(!button->isEnabled());
    panel->m_bExpTimeEditable = true;
    // Called again after the flag is assigned, so that the button is worked out with the new
    // value.
    panel->enableExpTime(true);
    QVERIFY(button->isEnabled());
}

void TstGkExpPanel::settersAnnounceLikeAUser_data()
{
    addVariants();
    QTest::addRow("standard") << false;
    QTest::addRow("lowLight") << true;
}

void TstGkExpPanel::settersAnnounceLikeAUser()
{
    QFETCH(bool, lowLight);
    auto panel = makePanel(lowLight);
    panel->setGainValue(100, 100, 5000);
    QSignalSpy gain(panel.get(), &GkExpPanel::valueExpGainChanged);
    QSignalSpy state(panel.get(), &GkExpPanel::stateAEChanged);
    // Zero for both limits keeps the range 100 to 5000 set above. The panel is still in manual
    // mode here, which the gain signal needs.
    panel->setGainValue(250, 0, 0);
    QCOMPARE(gain.count(), 1);
    QCOMPARE(gain.at(0).at(0).toInt(), 250);
    QCOMPARE(control<QLabel>(*panel, "gainLabel")->text(),
             lowLight ? QString("250.0") : QString("2.5"));
    // The same value again does not move the slider, so nothing is announced a second time.
    panel->setGainValue(250, 0, 0);
    QCOMPARE(gain.count(), 1);

    panel->setAutoExp(true);
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).toInt(), int(Qt::Checked));
    QVERIFY(panel->isAutoExp());
    if (!lowLight) {
        QSignalSpy target(panel.get(), &GkExpPanel::valueAETgtChanged);
        // Comes after setAutoExp(true) because the target is sent only under automatic exposure.
        panel->setTargetValue(150, 0, 0);
        QCOMPARE(target.count(), 1);
        QCOMPARE(target.at(0).at(0).toInt(), 150);
        QCOMPARE(control<QLabel>(*panel, "tgtLabel")->text(), QString("150"));
    }
}

// From 50, a new position is taken only if it differs by at least two: 51 and 49 leave the slider
// and stay silent, 52 and 48 move it and are announced. The limit concerns the setter; a user's
// single step is sent, as userMoveGating shows.
void TstGkExpPanel::expTimeMovesByTwoOrMore_data()
{
    addVariants();
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("moves");
    QTest::addRow("oneUpStays") << false << 51 << false;
    QTest::addRow("oneDownStays") << false << 49 << false;
    QTest::addRow("twoUpMoves") << false << 52 << true;
    QTest::addRow("twoDownMoves") << false << 48 << true;
    QTest::addRow("lowLightOneUpStays") << true << 51 << false;
    QTest::addRow("lowLightTwoUpMoves") << true << 52 << true;
}

void TstGkExpPanel::expTimeMovesByTwoOrMore()
{
    QFETCH(bool, lowLight);
    QFETCH(int, position);
    QFETCH(bool, moves);
    auto panel = makePanel(lowLight);
    panel->setExpTimeValue(50, 0, 100);
    QSignalSpy time(panel.get(), &GkExpPanel::valueExpTimeChanged);
    // The zero limits keep 0 to 100, so only the distance from 50 decides.
    panel->setExpTimeValue(position, 0, 0);
    QCOMPARE(panel->getExpSliderPos(), moves ? position : 50);
    QCOMPARE(time.count(), moves ? 1 : 0);
}

// Each row starts from the range 200 to 900 with the value 400. Both limits zero keep that range,
// but a zero minimum with a real maximum is taken as given. Limits in the wrong order are swapped.
void TstGkExpPanel::sliderRanges_data()
{
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<qlonglong>("min");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<int>("expectedMin");
    QTest::addColumn<int>("expectedMax");
    QTest::addColumn<int>("expectedValue");
    QTest::addRow("camerasRange") << 300LL << 100LL << 5000LL << 100 << 5000 << 300;
    QTest::addRow("zeroZeroKeepsRange") << 700LL << 0LL << 0LL << 200 << 900 << 700;
    QTest::addRow("onlyMaxGiven") << 700LL << 0LL << 800LL << 0 << 800 << 700;
    QTest::addRow("valueAboveRangeIsLimited") << 9000LL << 100LL << 5000LL << 100 << 5000 << 5000;
    QTest::addRow("minAboveMaxTakesTheRangeBetween")
        << 300LL << 5000LL << 100LL << 100 << 5000 << 300;
    // Cut to 32 bits this value would be 0 and end at the minimum, 200; limited properly it ends
    // at 900.
    QTest::addRow("valueBeyond32BitsSaturates") << (1LL << 40) << 0LL << 0LL << 200 << 900 << 900;
    // The low 32 bits of this number are 500, which lies inside the range, so a plain cut to int
    // would show 500 instead of the expected 200.
    QTest::addRow("negativeBeyond32BitsSaturates")
        << -(1LL << 40) + 500 << 0LL << 0LL << 200 << 900 << 200;
}

void TstGkExpPanel::sliderRanges()
{
    QFETCH(qlonglong, value);
    QFETCH(qlonglong, min);
    QFETCH(qlonglong, max);
    QFETCH(int, expectedMin);
    QFETCH(int, expectedMax);
    QFETCH(int, expectedValue);
    GkNExpPanel panel;
    panel.setGainValue(400, 200, 900);
    panel.setGainValue(value, min, max);
    auto *slider = control<QSlider>(panel, "gainSlider");
    QCOMPARE(slider->minimum(), expectedMin);
    QCOMPARE(slider->maximum(), expectedMax);
    QCOMPARE(panel.getGainSliderPos(), expectedValue);
    // Still usable: a move within the range goes through.
    QSignalSpy gain(&panel, &GkExpPanel::valueExpGainChanged);
    // The new value has to differ from the present one and stay in range, or no signal would come:
    // one down at the maximum, 900 to 899, otherwise one up, 300 to 301.
    slider->setValue(expectedValue == expectedMax ? expectedMax - 1 : expectedValue + 1);
    QCOMPARE(gain.count(), 1);
}

void TstGkExpPanel::expTimeText_data()
{
    addVariants();
    QTest::addColumn<bool>("inMs");
    QTest::addColumn<qlonglong>("time");
    QTest::addColumn<QString>("text");
    QTest::addRow("microseconds") << false << false << 61234LL << "61.23ms";
    // 3723000000 microseconds are 3723 seconds: 3600 + 2 * 60 + 3.
    QTest::addRow("hours") << false << false << 3723000000LL << "01h02m03s0.00ms";
    // With the flag set the number counts milliseconds and is multiplied by 1000 first. One and a
    // half seconds still read as plain milliseconds.
    QTest::addRow("millisecondsConverted") << false << true << 1500LL << "1500.00ms";
    // 5000000 milliseconds are 5000 seconds, or 1 h 23 min 20 s. In microseconds that is
    // 5000000000, more than 32 bits hold, so the conversion has to be done in 64 bits.
    QTest::addRow("millisecondsBeyond32BitsOfMicroseconds")
        << false << true << 5000000LL << "01h23m20s0.00ms";
    // The low-light panel takes microseconds whatever the flag says: 1500 gives 1.50, not 1500.00.
    QTest::addRow("lowLightIgnoresTheFlag") << true << true << 1500LL << "1.50ms";
    QTest::addRow("lowLightMinutes") << true << false << 90061500LL << "01m30s61.00ms";
    QTest::addRow("negativeReadsZero") << false << true << -3LL << "0.00ms";
}

void TstGkExpPanel::expTimeText()
{
    QFETCH(bool, lowLight);
    QFETCH(bool, inMs);
    QFETCH(qlonglong, time);
    QFETCH(QString, text);
    auto panel = makePanel(lowLight);
    // Set before the label call, which is where the unit is applied.
    panel->m_bExpTimeInMs = inMs;
    panel->setExpTimeLabel(time);
    QCOMPARE(control<QPushButton>(*panel, "expTimeButton")->text(), text);
}

// The standard panel divides by 100, so 150 reads 1.5; the low-light panel shows 100 as 100.0.
// Both keep one decimal.
void TstGkExpPanel::gainText_data()
{
    addVariants();
    QTest::addColumn<qlonglong>("gain");
    QTest::addColumn<QString>("text");
    QTest::addRow("hundredthsOne") << false << 100LL << "1.0";
    QTest::addRow("hundredthsOneAndAHalf") << false << 150LL << "1.5";
    QTest::addRow("lowLightItself") << true << 100LL << "100.0";
    QTest::addRow("lowLightZero") << true << 0LL << "0.0";
}

void TstGkExpPanel::gainText()
{
    QFETCH(bool, lowLight);
    QFETCH(qlonglong, gain);
    QFETCH(QString, text);
    auto panel = makePanel(lowLight);
    panel->setGainLabel(gain);
    QCOMPARE(control<QLabel>(*panel, "gainLabel")->text(), text);
}

// Calls meant for the other variant must be accepted without effect, so that the coordinator can
// treat both panels alike.
void TstGkExpPanel::variantOnlyOperations()
{
    GkLLExpPanel lowLight;
    // No result to compare: the three target calls only have to get through without a target
    // slider.
    lowLight.setTargetValue(150, 16, 220);
    lowLight.setTargetLabel(150);
    lowLight.enableTarget(true);
    QSignalSpy llc(&lowLight, &GkExpPanel::stateLLCChanged);
    lowLight.enableLLC(true);
    QVERIFY(control<QCheckBox>(lowLight, "llcBox")->isEnabled());
    lowLight.setLLC(true);
    QVERIFY(control<QCheckBox>(lowLight, "llcBox")->isChecked());
    // Setting the box from code is announced like a click, once and with the new check state.
    QCOMPARE(llc.count(), 1);
    QCOMPARE(llc.at(0).at(0).toInt(), int(Qt::Checked));

    GkNExpPanel standard;
    QSignalSpy none(&standard, &GkExpPanel::stateLLCChanged);
    standard.enableLLC(true);
    standard.setLLC(true);
    QCOMPARE(none.count(), 0);
    QVERIFY(!standard.findChild<QCheckBox *>("llcBox"));
}

void TstGkExpPanel::signalsOfTheControls_data()
{
    addVariants();
    QTest::addRow("standard") << false;
    QTest::addRow("lowLight") << true;
}

void TstGkExpPanel::signalsOfTheControls()
{
    QFETCH(bool, lowLight);
    auto panel = makePanel(lowLight);
    // The time button is clicked further down, and a disabled button would ignore the click.
    panel->m_bExpTimeEditable = true;
    panel->enableExpTime(true);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    QSignalSpy pressed(panel.get(), &GkExpPanel::sliderPressed);
    QSignalSpy released(panel.get(), &GkExpPanel::sliderReleased);
    QSignalSpy timeReleased(panel.get(), &GkExpPanel::expTimeSliderReleased);
    QSignalSpy defaults(panel.get(), &GkExpPanel::clickedExpDft);
    QSignalSpy edit(panel.get(), &GkExpPanel::valueExpTimeEdit);
    QSignalSpy hidden(panel.get(), &GkExpPanel::expPanelHideStatusChanged);
    QSignalSpy state(panel.get(), &GkExpPanel::stateAEChanged);

    // A drag of the exposure handle: both the common and the exposure-time release.
    control<QSlider>(*panel, "expSlider")->setSliderDown(true);
    control<QSlider>(*panel, "expSlider")->setSliderDown(false);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(released.count(), 1);
    QCOMPARE(timeReleased.count(), 1);
    // A drag of the gain handle: only the common release.
    control<QSlider>(*panel, "gainSlider")->setSliderDown(true);
    control<QSlider>(*panel, "gainSlider")->setSliderDown(false);
    QCOMPARE(pressed.count(), 2);
    QCOMPARE(released.count(), 2);
    QCOMPARE(timeReleased.count(), 1);

    QTest::mouseClick(control<QPushButton>(*panel, "defButton"), Qt::LeftButton);
    QCOMPARE(defaults.count(), 1);
    // Has to come before the click on the automatic exposure box, which disables this button.
    QTest::mouseClick(control<QPushButton>(*panel, "expTimeButton"), Qt::LeftButton);
    QCOMPARE(edit.count(), 1);
    // Aimed near the left edge, where the indicator is. A check box reacts only on its indicator
    // and text, and the centre of a wide box can lie beyond both.
    QTest::mouseClick(control<QCheckBox>(*panel, "autoExpBox"), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(state.count(), 1);

    panel->changePanelStatus();
    QCOMPARE(hidden.count(), 1);
    QCOMPARE(hidden.at(0).at(0).toInt(), 1);
}

QTEST_MAIN(TstGkExpPanel)
#include "tst_gkexppanel.moc"
