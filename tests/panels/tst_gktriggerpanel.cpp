// The capture panel of cameras that trigger: what the user's moves and the coordinator's setters
// emit in video and trigger mode, the enable codes, the trigger runs, the trigger-time boxes and
// the texts.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include "gktriggerpanel.h"
#include "maploader.h"

namespace {

// Looks a control up by object name and type. A wrong name or type aborts the whole run through
// qFatal, so callers use the result without a null check. With T as QWidget the type of the
// control does not matter.
template<class T>
T *control(QWidget &panel, const char *name)
{
    T *found = panel.findChild<T *>(QString::fromLatin1(name));
    if (!found) {
        qFatal("no control %s", name);
    }
    return found;
}

// Ordered from hours down to microseconds. The lists of maxima, parts and enabled states in the
// tests are matched to this array by index, so a change of order here must be made there too.
const char *const kTimeBoxes[5] = { "hourBox", "minuteBox", "secondBox", "msBox", "usBox" };

// The control's own enabled state: a mode group that is off greys its controls as well.
bool ownEnabled(QWidget *widget)
{
    // Qt sets WA_ForceDisabled when setEnabled(false) is called on the widget itself, not when it
    // is merely greyed through its parent. isEnabled() would read false for both, which hides the
    // difference while the trigger group is off.
    return !widget->testAttribute(Qt::WA_ForceDisabled);
}

QList<bool> timeBoxesEnabled(QWidget &panel)
{
    QList<bool> enabled;
    for (const char *name : kTimeBoxes) {
        enabled << ownEnabled(control<QSpinBox>(panel, name));
    }
    return enabled;
}

// Builds the two camera settings that the trigger controls depend on. maxTriggerUs decides which
// time boxes are usable: 5000000, or 5 s, enables seconds, milliseconds and microseconds.
// sourceSupported decides whether the source box is.
CameraParam triggerCamera(long long maxTriggerUs, bool sourceSupported)
{
    CameraParam param;
    param.TriggerSwitch = { 10000, 1, maxTriggerUs, true };
    param.TriggerSource = { 0, 0, 1, sourceSupported };
    return param;
}

} // namespace

// Stands for the coordinator and the camera, connected by signature as they are in the program.
class Receiver : public QObject
{
    Q_OBJECT

public:
    QList<qulonglong> times;
    QList<int> commands;

public slots:
    void onTriggerTimeChanged(unsigned long long us) { times << us; }
    // The enum converts to int here, so the list can be compared with plain numbers and printed by
    // QCOMPARE.
    void onTrigger(eTriggerType command) { commands << command; }
};

// Each test builds its own panel and starts from the state that construction() checks. Controls
// are found by object name, so the loaded language matters just to the text comparisons. The panel
// is shown in the tests that use the mouse; the others work on it hidden, through setters and
// direct slider or box calls.
class TstGkTriggerPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void enableCodes_data();
    void enableCodes();
    void expTimeButtonNeedsEditableCamera_data();
    void expTimeButtonNeedsEditableCamera();
    void modeControlsCode_data();
    void modeControlsCode();
    void userMoveGating_data();
    void userMoveGating();
    void gainFollowsTriggerMode();
    void settersAnnounceLikeAUser();
    void expTimeMovesByTwoOrMore_data();
    void expTimeMovesByTwoOrMore();
    void sliderRanges_data();
    void sliderRanges();
    void expTimeText_data();
    void expTimeText();
    void gainAndTargetTexts();
    void runButtons_data();
    void runButtons();
    void triggerDoneEndsARun();
    void externalSourceLeavesOnlySequence();
    void sourceIndexOutOfRangeIsIgnored_data();
    void sourceIndexOutOfRangeIsIgnored();
    void enableTriggerTimeSpinbox_data();
    void enableTriggerTimeSpinbox();
    void enableTriggerPanel();
    void triggerTimeSum_data();
    void triggerTimeSum();
    void setTriggerTimeValue_data();
    void setTriggerTimeValue();
    void frameNumber_data();
    void frameNumber();
    void captureMode_data();
    void captureMode();
    void connectionsBySignature();
    void otherSignals();
    void snapshotResolutionOperationsDoNothing();

private:
    MapLoader m_table;
};

void TstGkTriggerPanel::initTestCase()
{
    // A QSignalSpy stores arguments as QVariant, so the enum has to be known to the meta-type
    // system before the trigger signal is spied on.
    qRegisterMetaType<eTriggerType>();
    // Texts such as "Software", "Single" and "Stop" are compared literally, which needs the
    // English table.
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

// Pins the starting state that other tests lean on: video mode, manual exposure, and a trigger
// group that is disabled as a whole.
void TstGkTriggerPanel::construction()
{
    GkTriggerPanel panel;
    QCOMPARE(panel.m_strTitle, QString("Capture & Resolution"));
    QVERIFY(control<QRadioButton>(panel, "videoRadio")->isChecked());
    QVERIFY(!panel.isTriggerMode());
    QVERIFY(!panel.isAutoExp());
    QVERIFY(control<QGroupBox>(panel, "videoGroup")->isEnabled());
    QVERIFY(!control<QGroupBox>(panel, "triggerGroup")->isEnabled());
    QCOMPARE(control<QPushButton>(panel, "expTimeButton")->text(), QString("10ms"));
    // setExpGainLabel(100) would write "1.0" and setExpTimeLabel(10000) would write "10.00ms". The
    // starting texts differ from both, so userMoveGating can tell an untouched text from a
    // rewritten one.
    QCOMPARE(control<QLabel>(panel, "gainLabel")->text(), QString("1.00"));
    QCOMPARE(control<QLabel>(panel, "tgtLabel")->text(), QString("120"));
    auto *target = control<QSlider>(panel, "tgtSlider");
    QCOMPARE(target->minimum(), 16);
    QCOMPARE(target->maximum(), 220);
    QCOMPARE(target->value(), 120);
    // Minutes and seconds go to 99: the parts simply add up.
    const int maxima[5] = { 99, 99, 99, 999, 999 };
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(control<QSpinBox>(panel, kTimeBoxes[i])->minimum(), 0);
        QCOMPARE(control<QSpinBox>(panel, kTimeBoxes[i])->maximum(), maxima[i]);
    }
    auto *number = control<QSpinBox>(panel, "numberBox");
    QCOMPARE(number->minimum(), 1);
    QCOMPARE(number->maximum(), 65534);
    auto *source = control<QComboBox>(panel, "sourceBox");
    QCOMPARE(source->count(), 2);
    QCOMPARE(source->itemText(0), QString("Software"));
    QCOMPARE(source->itemText(1), QString("External"));
}

// An empty name means that the code must leave every listed control as it was. Codes 4 and 7 act
// on more than one control and have tests of their own: modeControlsCode and
// expTimeButtonNeedsEditableCamera.
void TstGkTriggerPanel::enableCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addRow("snapshotButton") << 0 << "snapButton";
    QTest::addRow("recordButton") << 1 << "recordButton";
    QTest::addRow("snapshotBoxCodeChangesNothing") << 2 << "";
    QTest::addRow("previewBox") << 3 << "previewBox";
    QTest::addRow("code5ChangesNothing") << 5 << "";
    QTest::addRow("targetSlider") << 6 << "tgtSlider";
    QTest::addRow("gainSlider") << 8 << "gainSlider";
    QTest::addRow("code9ChangesNothing") << 9 << "";
    QTest::addRow("singleButton") << 11 << "singleButton";
    QTest::addRow("loopButton") << 12 << "loopButton";
    QTest::addRow("sequenceButton") << 13 << "seqButton";
    QTest::addRow("unknownCode") << 14 << "";
}

void TstGkTriggerPanel::enableCodes()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    GkTriggerPanel panel;
    QList<QWidget *> controls;
    // expSlider is in the list although no row names it, so a code that disables it by mistake is
    // noticed.
    for (const char *each : { "snapButton",
                              "recordButton",
                              "previewBox",
                              "tgtSlider",
                              "expSlider",
                              "gainSlider",
                              "singleButton",
                              "loopButton",
                              "seqButton" }) {
        controls << control<QWidget>(panel, each);
        // Enabling each control explicitly clears its own disabled state, so whatever is found
        // disabled later comes from enableUI.
        controls.last()->setEnabled(true);
    }
    panel.enableUI(code, false);
    for (QWidget *widget : controls) {
        // Exactly the named control may be off: for code 8 the comparison expects false for
        // gainSlider and true for the other eight. With an empty name it expects true for all.
        QCOMPARE(ownEnabled(widget), widget->objectName() != name);
    }
    panel.enableUI(code, true);
    for (QWidget *widget : controls) {
        QVERIFY(ownEnabled(widget));
    }
}

void TstGkTriggerPanel::expTimeButtonNeedsEditableCamera_data()
{
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("buttonEnabled");
    QTest::addRow("editableOn") << true << true << true;
    QTest::addRow("editableOff") << true << false << false;
    QTest::addRow("uvcOn") << false << true << false;
    QTest::addRow("uvcOff") << false << false << false;
}

void TstGkTriggerPanel::expTimeButtonNeedsEditableCamera()
{
    QFETCH(bool, editable);
    QFETCH(bool, on);
    QFETCH(bool, buttonEnabled);
    GkTriggerPanel panel;
    QVERIFY(!control<QPushButton>(panel, "expTimeButton")->isEnabled());
    // The flag is set before enableUI(7), because that call combines both: the slider follows on
    // alone, the button needs on and editable together. With editable false and on true, the
    // slider is usable and the button is not.
    panel.m_bExpTimeEditable = editable;
    panel.enableUI(7, on);
    QCOMPARE(control<QSlider>(panel, "expSlider")->isEnabled(), on);
    QCOMPARE(control<QPushButton>(panel, "expTimeButton")->isEnabled(), buttonEnabled);
}

void TstGkTriggerPanel::modeControlsCode_data()
{
    QTest::addColumn<bool>("triggerMode");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("videoGroup");
    QTest::addColumn<bool>("triggerGroup");
    QTest::addRow("videoModeOn") << false << true << true << false;
    QTest::addRow("triggerModeOn") << true << true << false << true;
    QTest::addRow("videoModeOff") << false << false << false << false;
    QTest::addRow("triggerModeOff") << true << false << false << false;
}

void TstGkTriggerPanel::modeControlsCode()
{
    QFETCH(bool, triggerMode);
    QFETCH(bool, on);
    QFETCH(bool, videoGroup);
    QFETCH(bool, triggerGroup);
    GkTriggerPanel panel;
    // The mode is chosen first because code 4 enables the group of the current mode, not both.
    // Switching on in trigger mode gives the trigger group alone, and switching off disables both
    // groups and both radios.
    panel.setVideoModeOn(!triggerMode);
    panel.enableUI(4, on);
    QCOMPARE(control<QRadioButton>(panel, "videoRadio")->isEnabled(), on);
    QCOMPARE(control<QRadioButton>(panel, "triggerRadio")->isEnabled(), on);
    QCOMPARE(control<QGroupBox>(panel, "videoGroup")->isEnabled(), videoGroup);
    QCOMPARE(control<QGroupBox>(panel, "triggerGroup")->isEnabled(), triggerGroup);
}

// The rows spell out when a move is sent: the target under automatic exposure, the exposure time
// under manual exposure, and the gain under manual exposure or in trigger mode, whatever the
// exposure setting.
void TstGkTriggerPanel::userMoveGating_data()
{
    QTest::addColumn<bool>("autoExp");
    QTest::addColumn<bool>("triggerMode");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<bool>("sent");
    QTest::addRow("manualTargetSendsNothing") << false << false << "tgtSlider" << false;
    QTest::addRow("autoTargetSends") << true << false << "tgtSlider" << true;
    QTest::addRow("manualExpTimeSends") << false << false << "expSlider" << true;
    QTest::addRow("autoExpTimeSendsNothing") << true << false << "expSlider" << false;
    QTest::addRow("manualGainSends") << false << false << "gainSlider" << true;
    QTest::addRow("autoGainSendsNothing") << true << false << "gainSlider" << false;
    QTest::addRow("autoGainInTriggerModeSends") << true << true << "gainSlider" << true;
    QTest::addRow("manualGainInTriggerModeSends") << false << true << "gainSlider" << true;
}

void TstGkTriggerPanel::userMoveGating()
{
    QFETCH(bool, autoExp);
    QFETCH(bool, triggerMode);
    QFETCH(QString, slider);
    QFETCH(bool, sent);
    GkTriggerPanel panel;
    // The ranges are set before the spies exist, so the sliders have room for a step and the
    // signals of the setup are not counted.
    panel.setExpGainValue(100, 100, 5000);
    panel.setExpTimeValue(10, 0, 100);
    panel.setAutoExp(autoExp);
    panel.setVideoModeOn(!triggerMode);
    QSignalSpy target(&panel, &GkCapturePanel::expTgtValueChanged);
    QSignalSpy time(&panel, &GkCapturePanel::expTimeValueChanged);
    QSignalSpy gain(&panel, &GkCapturePanel::expGainValueChanged);
    // Refers to the spy of the slider being moved; a name that is neither tgtSlider nor expSlider
    // selects the gain.
    QSignalSpy &expected = slider == "tgtSlider" ? target : slider == "expSlider" ? time : gain;

    auto *moved = control<QSlider>(panel, qPrintable(slider));
    // triggerAction moves the slider even while it is disabled, since it is a direct call and no
    // input event. Rows that expect silence therefore test that the signal is held back, not
    // merely that the control is greyed.
    moved->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const int position = moved->value();
    QCOMPARE(expected.count(), sent ? 1 : 0);
    if (sent) {
        QCOMPARE(expected.at(0).at(0).toInt(), position);
    }
    // The sum over all three spies also catches a move that is reported through the wrong signal.
    QCOMPARE(target.count() + time.count() + gain.count(), sent ? 1 : 0);
    // The target's text follows the slider; the time and gain texts wait for the camera's report.
    QCOMPARE(control<QLabel>(panel, "tgtLabel")->text(),
             QString::number(control<QSlider>(panel, "tgtSlider")->value()));
    QCOMPARE(control<QLabel>(panel, "gainLabel")->text(), QString("1.00"));
    QCOMPARE(control<QPushButton>(panel, "expTimeButton")->text(), QString("10ms"));
}

// The rule walked through here is that the gain is usable when exposure is manual or the panel is
// in trigger mode. The steps depend on each other, as each checks one change from the state before
// it.
void TstGkTriggerPanel::gainFollowsTriggerMode()
{
    GkTriggerPanel panel;
    auto *gain = control<QSlider>(panel, "gainSlider");
    panel.setAutoExp(true);
    QVERIFY(!gain->isEnabled());
    QVERIFY(control<QSlider>(panel, "tgtSlider")->isEnabled());
    QVERIFY(!control<QSlider>(panel, "expSlider")->isEnabled());
    panel.setVideoModeOn(false);
    QVERIFY(gain->isEnabled());
    // Trigger mode frees the gain without clearing automatic exposure. The setting is still in
    // force, which is why returning to video mode disables the gain again.
    QVERIFY(panel.isAutoExp());
    // Automatic exposure set again while triggering keeps the gain usable.
    panel.setAutoExp(true);
    QVERIFY(gain->isEnabled());
    panel.setVideoModeOn(true);
    QVERIFY(!gain->isEnabled());
    panel.setAutoExp(false);
    QVERIFY(gain->isEnabled());
    QVERIFY(!control<QSlider>(panel, "tgtSlider")->isEnabled());
}

void TstGkTriggerPanel::settersAnnounceLikeAUser()
{
    GkTriggerPanel panel;
    // Under manual exposure the target is not sent, so without this the spy below would stay
    // empty.
    panel.setAutoExp(true);
    QSignalSpy target(&panel, &GkCapturePanel::expTgtValueChanged);
    QSignalSpy state(&panel, &GkCapturePanel::aexpStateChanged);
    // Bounds of 0 and 0 keep the range of 16 to 220, and 150 lies inside it.
    panel.setExpTgtValue(150, 0, 0);
    QCOMPARE(target.count(), 1);
    QCOMPARE(target.at(0).at(0).toInt(), 150);
    QCOMPARE(control<QLabel>(panel, "tgtLabel")->text(), QString("150"));
    // The same value again is no change: nothing goes back to the camera.
    panel.setExpTgtValue(150, 0, 0);
    QCOMPARE(target.count(), 1);

    // Besides checking the state signal, this prepares the gain check: in video mode the gain is
    // sent only under manual exposure.
    panel.setAutoExp(false);
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).toInt(), int(Qt::Unchecked));
    // The range is set before the gain spy is created, so the single report counted below belongs
    // to the step from 100 to 300.
    panel.setExpGainValue(100, 100, 5000);
    QSignalSpy gain(&panel, &GkCapturePanel::expGainValueChanged);
    panel.setExpGainValue(300, 0, 0);
    QCOMPARE(gain.count(), 1);
    QCOMPARE(gain.at(0).at(0).toInt(), 300);
}

void TstGkTriggerPanel::expTimeMovesByTwoOrMore_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("moves");
    QTest::addRow("sameStays") << 50 << false;
    QTest::addRow("oneUpStays") << 51 << false;
    QTest::addRow("oneDownStays") << 49 << false;
    QTest::addRow("twoUpMoves") << 52 << true;
    QTest::addRow("twoDownMoves") << 48 << true;
}

// Starting at 50, a new position counts when it differs by at least 2. 51 leaves the slider at 50
// and sends nothing, while 52 moves it and sends one report.
void TstGkTriggerPanel::expTimeMovesByTwoOrMore()
{
    QFETCH(int, position);
    QFETCH(bool, moves);
    GkTriggerPanel panel;
    panel.setExpTimeValue(50, 0, 100);
    QSignalSpy time(&panel, &GkCapturePanel::expTimeValueChanged);
    panel.setExpTimeValue(position, 0, 0);
    QCOMPARE(panel.getExpTimeSliderPos(), moves ? position : 50);
    QCOMPARE(time.count(), moves ? 1 : 0);
}

// The rows start from the range of 200 to 900 set in sliderRanges(). Those with bounds 0 and 0
// must come back with that range, the others with their own.
void TstGkTriggerPanel::sliderRanges_data()
{
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<qlonglong>("min");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<int>("expectedMin");
    QTest::addColumn<int>("expectedMax");
    QTest::addColumn<int>("expectedValue");
    QTest::addRow("camerasRange") << 300LL << 100LL << 5000LL << 100 << 5000 << 300;
    QTest::addRow("zeroZeroKeepsRange") << 700LL << 0LL << 0LL << 200 << 900 << 700;
    QTest::addRow("valueAboveRangeIsLimited") << 9000LL << 100LL << 5000LL << 100 << 5000 << 5000;
    QTest::addRow("valueBelowRangeIsLimited") << 5LL << 100LL << 5000LL << 100 << 5000 << 100;
    // Swapped bounds of 5000 and 100 are put in order, and 300 then fits without being limited.
    QTest::addRow("minAboveMaxTakesTheRangeBetween")
        << 300LL << 5000LL << 100LL << 100 << 5000 << 300;
    // The low 32 bits of 2^40 are 0: a wrapped value would sit at the bottom.
    QTest::addRow("valueBeyond32BitsSaturates") << (1LL << 40) << 0LL << 0LL << 200 << 900 << 900;
    // Value and bounds all exceed an int. The limits stop at INT_MIN and INT_MAX, and the value
    // ends at the upper one.
    QTest::addRow("boundsBeyond32BitsSaturate")
        << (1LL << 40) << -(1LL << 40) << (1LL << 40) << INT_MIN << INT_MAX << INT_MAX;
}

void TstGkTriggerPanel::sliderRanges()
{
    QFETCH(qlonglong, value);
    QFETCH(qlonglong, min);
    QFETCH(qlonglong, max);
    QFETCH(int, expectedMin);
    QFETCH(int, expectedMax);
    QFETCH(int, expectedValue);
    GkTriggerPanel panel;
    panel.setVideoModeOn(false); // the gain is sent in trigger mode
    panel.setExpGainValue(400, 200, 900);
    QSignalSpy gain(&panel, &GkCapturePanel::expGainValueChanged);
    panel.setExpGainValue(value, min, max);
    auto *slider = control<QSlider>(panel, "gainSlider");
    QCOMPARE(slider->minimum(), expectedMin);
    QCOMPARE(slider->maximum(), expectedMax);
    QCOMPARE(slider->value(), expectedValue);
    QCOMPARE(panel.getExpGainSliderPos(), expectedValue);
    QVERIFY(!gain.isEmpty());
    // The number of reports is left open, since the range and the value are set in one call. What
    // counts is that the last report carries the limited value.
    QCOMPARE(gain.last().at(0).toInt(), expectedValue);
}

// The format changes with the length. One second still reads as 1000.00ms, while 90 s is split
// into minutes, seconds and milliseconds, and hours appear once there are any.
void TstGkTriggerPanel::expTimeText_data()
{
    QTest::addColumn<qlonglong>("us");
    QTest::addColumn<QString>("text");
    QTest::addRow("tenMilliseconds") << 10000LL << "10.00ms";
    // 61234 us are 61.234 ms; two decimals are shown, giving 61.23.
    QTest::addRow("microsecondsShowAsDecimals") << 61234LL << "61.23ms";
    QTest::addRow("oneSecondInMilliseconds") << 1000000LL << "1000.00ms";
    // 90061500 us are 1 min, 30 s and 61.5 ms. In this longer form the half millisecond is
    // dropped, which leaves 61.00.
    QTest::addRow("minutesShowWholeMilliseconds") << 90061500LL << "01m30s61.00ms";
    QTest::addRow("hours") << 3723000000LL << "01h02m03s0.00ms";
    // 5000000000 us are 5000 s, that is 3600 + 23 * 60 + 20. The number does not fit 32 bits, so
    // this row needs the wide type all the way through.
    QTest::addRow("beyond32Bits") << 5000000000LL << "01h23m20s0.00ms";
    QTest::addRow("negativeReadsZero") << -5LL << "0.00ms";
}

void TstGkTriggerPanel::expTimeText()
{
    QFETCH(qlonglong, us);
    QFETCH(QString, text);
    GkTriggerPanel panel;
    panel.setExpTimeLabel(us);
    QCOMPARE(control<QPushButton>(panel, "expTimeButton")->text(), text);
}

void TstGkTriggerPanel::gainAndTargetTexts()
{
    GkTriggerPanel panel;
    // The gain comes in hundredths and is shown with one decimal: 2550 becomes 25.5.
    const QList<QPair<long long, QString>> gains
        = { { 150, "1.5" }, { 100, "1.0" }, { 2550, "25.5" }, { 0, "0.0" } };
    for (const auto &gain : gains) {
        panel.setExpGainLabel(gain.first);
        QCOMPARE(control<QLabel>(panel, "gainLabel")->text(), gain.second);
    }
    panel.setExpTgtLabel(77);
    QCOMPARE(control<QLabel>(panel, "tgtLabel")->text(), QString("77"));
}

void TstGkTriggerPanel::runButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("text");
    QTest::addRow("single") << "singleButton" << 1 << "Single";
    QTest::addRow("sequence") << "seqButton" << 2 << "Sequence";
    QTest::addRow("loop") << "loopButton" << 3 << "Loop";
}

void TstGkTriggerPanel::runButtons()
{
    QFETCH(QString, button);
    QFETCH(int, command);
    QFETCH(QString, text);
    GkTriggerPanel panel;
    // The trigger group is disabled on a fresh panel, and a click on a disabled button does
    // nothing. Trigger mode and the enabled trigger controls therefore come before the click.
    panel.setVideoModeOn(false);
    panel.enableTriggerPanel(true, triggerCamera(5000000, true));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *pressed = control<QPushButton>(panel, qPrintable(button));
    QCOMPARE(pressed->text(), text);
    QSignalSpy runs(&panel, &GkCapturePanel::trigger);

    // The same button starts and stops its run. The first press sends the command and changes the
    // text to "Stop"; the second sends TRIGGER_STOP and brings the old text back.
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(runs.count(), 1);
    QCOMPARE(runs.at(0).at(0).value<eTriggerType>(), eTriggerType(command));
    QCOMPARE(pressed->text(), QString("Stop"));

    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(runs.count(), 2);
    QCOMPARE(runs.at(1).at(0).value<eTriggerType>(), TRIGGER_STOP);
    QCOMPARE(pressed->text(), text);
}

void TstGkTriggerPanel::triggerDoneEndsARun()
{
    GkTriggerPanel panel;
    panel.setVideoModeOn(false);
    panel.enableTriggerPanel(true, triggerCamera(5000000, true));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *loop = control<QPushButton>(panel, "loopButton");
    QSignalSpy runs(&panel, &GkCapturePanel::trigger);
    QTest::mouseClick(loop, Qt::LeftButton);
    QCOMPARE(loop->text(), QString("Stop"));

    // The end of a run is announced by the panel itself: the second command arrives without a
    // second click.
    panel.triggerDone();
    QCOMPARE(runs.count(), 2);
    QCOMPARE(runs.at(1).at(0).value<eTriggerType>(), TRIGGER_STOP);
    QCOMPARE(loop->text(), QString("Loop"));
    QCOMPARE(control<QPushButton>(panel, "singleButton")->text(), QString("Single"));
    QCOMPARE(control<QPushButton>(panel, "seqButton")->text(), QString("Sequence"));
    // The run is over: the next press starts one.
    QTest::mouseClick(control<QPushButton>(panel, "seqButton"), Qt::LeftButton);
    // Had the panel still taken the loop as running, this third command could be another stop
    // instead of the sequence.
    QCOMPARE(runs.at(2).at(0).value<eTriggerType>(), TRIGGER_SEQUENCE);
}

void TstGkTriggerPanel::externalSourceLeavesOnlySequence()
{
    GkTriggerPanel panel;
    const CameraParam camera = triggerCamera(5000000, true);
    panel.enableTriggerPanel(true, camera);
    QSignalSpy source(&panel, &GkCapturePanel::triggerSourceChange);
    auto *single = control<QPushButton>(panel, "singleButton");
    auto *loop = control<QPushButton>(panel, "loopButton");
    auto *sequence = control<QPushButton>(panel, "seqButton");

    // Index 1 is the "External" entry. Single and loop runs are disabled with it, and the sequence
    // stays usable.
    panel.setTriggerSourceValue(1, true);
    QCOMPARE(source.count(), 1);
    QCOMPARE(source.at(0).at(0).toInt(), 1);
    QVERIFY(!ownEnabled(single));
    QVERIFY(!ownEnabled(loop));
    QVERIFY(ownEnabled(sequence));
    // A run that ends re-enables the trigger controls: still only the sequence can be run.
    panel.enableTriggerPanel(false, camera);
    panel.enableTriggerPanel(true, camera);
    QVERIFY(!ownEnabled(single));
    QVERIFY(!ownEnabled(loop));
    QVERIFY(ownEnabled(sequence));

    panel.setTriggerSourceValue(0, true);
    QVERIFY(ownEnabled(single));
    QVERIFY(ownEnabled(loop));
    // One report for each of the two source changes. Disabling and enabling the controls in
    // between must not announce the source again.
    QCOMPARE(source.count(), 2);
}

void TstGkTriggerPanel::sourceIndexOutOfRangeIsIgnored_data()
{
    QTest::addColumn<qlonglong>("index");
    QTest::addRow("negative") << -1LL;
    QTest::addRow("onePastTheEnd") << 2LL;
    // The low 32 bits of this index are 1, a valid entry, so cutting it to an int would select the
    // external source.
    QTest::addRow("beyond32Bits") << 0x100000001LL;
}

void TstGkTriggerPanel::sourceIndexOutOfRangeIsIgnored()
{
    QFETCH(qlonglong, index);
    GkTriggerPanel panel;
    QSignalSpy source(&panel, &GkCapturePanel::triggerSourceChange);
    panel.setTriggerSourceValue(index, false);
    QCOMPARE(control<QComboBox>(panel, "sourceBox")->currentIndex(), 0);
    QCOMPARE(source.count(), 0);
    // The index and the enabled flag are handled apart: the index is refused, yet false must still
    // leave the box disabled.
    QVERIFY(!ownEnabled(control<QComboBox>(panel, "sourceBox")));
}

// A box is usable when the maximum reaches one whole unit of it. 5000000 us hold 5 s but no full
// minute, so the boxes from seconds down are enabled. Exactly one hour is enough for the hours
// box, and 999 us fall short of a millisecond.
void TstGkTriggerPanel::enableTriggerTimeSpinbox_data()
{
    QTest::addColumn<qlonglong>("maximum");
    QTest::addColumn<QList<bool>>("enabled");
    const bool y = true;
    const bool n = false;
    QTest::addRow("zeroDisablesAll") << 0LL << QList<bool> { n, n, n, n, n };
    QTest::addRow("negativeDisablesAll") << -1LL << QList<bool> { n, n, n, n, n };
    QTest::addRow("ninetyMinutes") << 5400000000LL << QList<bool> { y, y, y, y, y };
    QTest::addRow("oneHourExactly") << 3600000000LL << QList<bool> { y, y, y, y, y };
    QTest::addRow("fiveSeconds") << 5000000LL << QList<bool> { n, n, y, y, y };
    QTest::addRow("fiveHundredMilliseconds") << 500000LL << QList<bool> { n, n, n, y, y };
    QTest::addRow("microsecondsOnly") << 999LL << QList<bool> { n, n, n, n, y };
}

void TstGkTriggerPanel::enableTriggerTimeSpinbox()
{
    QFETCH(qlonglong, maximum);
    QFETCH(QList<bool>, enabled);
    GkTriggerPanel panel;
    panel.enableTriggerTimeSpinbox(maximum);
    QCOMPARE(timeBoxesEnabled(panel), enabled);
}

void TstGkTriggerPanel::enableTriggerPanel()
{
    GkTriggerPanel panel;
    panel.enableTriggerPanel(true, triggerCamera(5000000, false));
    // The panel is still in video mode here, so isEnabled() would read false inside the disabled
    // trigger group. The boxes' own state is what enableTriggerPanel sets.
    QCOMPARE(timeBoxesEnabled(panel), (QList<bool> { false, false, true, true, true }));
    QVERIFY(!ownEnabled(control<QComboBox>(panel, "sourceBox")));
    QVERIFY(ownEnabled(control<QSpinBox>(panel, "numberBox")));
    for (const char *name : { "videoRadio",
                              "triggerRadio",
                              "singleButton",
                              "loopButton",
                              "seqButton",
                              "optionButton" }) {
        // QVERIFY2 prints the name of the control, which tells the entries of the loop apart when
        // one fails.
        QVERIFY2(ownEnabled(control<QWidget>(panel, name)), name);
    }
    panel.enableTriggerPanel(true, triggerCamera(5000000, true));
    QVERIFY(ownEnabled(control<QComboBox>(panel, "sourceBox")));

    panel.enableTriggerPanel(false, triggerCamera(5000000, true));
    // Disabling overrides the camera's maximum: 5 s would otherwise leave three boxes usable.
    QCOMPARE(timeBoxesEnabled(panel), (QList<bool> { false, false, false, false, false }));
    for (const char *name : { "videoRadio",
                              "triggerRadio",
                              "singleButton",
                              "loopButton",
                              "seqButton",
                              "optionButton",
                              "sourceBox",
                              "numberBox" }) {
        QVERIFY2(!ownEnabled(control<QWidget>(panel, name)), name);
    }
}

// The sums go past 32 bits on purpose. Two hours are already 7200000000 us, above the 4294967295
// that an unsigned 32-bit number holds.
void TstGkTriggerPanel::triggerTimeSum_data()
{
    QTest::addColumn<QList<int>>("parts");
    QTest::addColumn<qulonglong>("us");
    QTest::addRow("ninetyMinutesAndAQuarterSecond")
        << QList<int> { 1, 30, 0, 250, 0 } << 5400250000ULL;
    QTest::addRow("twoHours") << QList<int> { 2, 0, 0, 0, 0 } << 7200000000ULL;
    // 99 * 3600 + 99 * 60 + 99 is 362439 s, and 999 ms with 999 us add 999999 us.
    QTest::addRow("everyBoxAtItsMaximum") << QList<int> { 99, 99, 99, 999, 999 } << 362439999999ULL;
    QTest::addRow("microseconds") << QList<int> { 0, 0, 0, 0, 7 } << 7ULL;
}

void TstGkTriggerPanel::triggerTimeSum()
{
    QFETCH(QList<int>, parts);
    QFETCH(qulonglong, us);
    GkTriggerPanel panel;
    QSignalSpy changed(&panel, &GkCapturePanel::triggerTimeChange);
    for (int i = 0; i < 5; ++i) {
        control<QSpinBox>(panel, kTimeBoxes[i])->setValue(parts[i]);
    }
    QCOMPARE(panel.getTriggerTimeValue(), us);
    QVERIFY(!changed.isEmpty());
    // Each box set in the loop can announce a partial sum, so just the last report is compared
    // with the total.
    QCOMPARE(changed.last().at(0).toULongLong(), us);
}

// announced counts the boxes that differ from their starting 0. For 1 h 30 min and 250 ms these
// are hours, minutes and milliseconds, hence 3.
void TstGkTriggerPanel::setTriggerTimeValue_data()
{
    QTest::addColumn<qlonglong>("us");
    QTest::addColumn<QList<int>>("parts");
    QTest::addColumn<int>("announced");
    QTest::addRow("ninetyMinutesAndAQuarterSecond")
        << 5400250000LL << QList<int> { 1, 30, 0, 250, 0 } << 3;
    QTest::addRow("tenMilliseconds") << 10000LL << QList<int> { 0, 0, 0, 10, 0 } << 1;
    QTest::addRow("zeroChangesNothing") << 0LL << QList<int> { 0, 0, 0, 0, 0 } << 0;
    QTest::addRow("negativeReadsZero") << -10000LL << QList<int> { 0, 0, 0, 0, 0 } << 0;
    // 2^40 us is 305 hours and more: the hours box is limited to its 99, the rest is kept.
    QTest::addRow("hoursBeyondTheBox") << (1LL << 40) << QList<int> { 99, 25, 11, 627, 776 } << 5;
}

void TstGkTriggerPanel::setTriggerTimeValue()
{
    QFETCH(qlonglong, us);
    QFETCH(QList<int>, parts);
    QFETCH(int, announced);
    GkTriggerPanel panel;
    QSignalSpy changed(&panel, &GkCapturePanel::triggerTimeChange);
    // The second argument decides which boxes are enabled and does not limit the first. The 2^40
    // row is far above 90 minutes, yet its minutes, seconds and smaller parts are all shown.
    panel.setTriggerTimeValue(us, 5400000000LL);
    QCOMPARE(timeBoxesEnabled(panel), (QList<bool> { true, true, true, true, true }));
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(control<QSpinBox>(panel, kTimeBoxes[i])->value(), parts[i]);
    }
    // Each box that changes announces the new sum.
    QCOMPARE(changed.count(), announced);
    if (announced > 0) {
        // The last report has to match what the boxes hold now, which after limiting the hours to
        // 99 is less than the time passed in.
        QCOMPARE(changed.last().at(0).toULongLong(), panel.getTriggerTimeValue());
    }
}

void TstGkTriggerPanel::frameNumber_data()
{
    QTest::addColumn<qlonglong>("number");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("shown");
    QTest::addRow("inRange") << 5LL << true << 5;
    QTest::addRow("zeroIsLimitedToOne") << 0LL << false << 1;
    QTest::addRow("aboveTheMaximum") << 70000LL << true << 65534;
    // The low 32 bits are 3: a wrapped value would read 3.
    QTest::addRow("beyond32Bits") << 0x100000003LL << true << 65534;
}

void TstGkTriggerPanel::frameNumber()
{
    QFETCH(qlonglong, number);
    QFETCH(bool, enabled);
    QFETCH(int, shown);
    GkTriggerPanel panel;
    // Starting from 2 makes each row a real change. A box already at its minimum of 1 would not
    // announce anything when 0 is limited to 1.
    control<QSpinBox>(panel, "numberBox")->setValue(2);
    QSignalSpy announced(&panel, &GkCapturePanel::triggerNumberChange);
    panel.setTriggerNumberValue(number, enabled);
    QCOMPARE(control<QSpinBox>(panel, "numberBox")->value(), shown);
    QCOMPARE(ownEnabled(control<QSpinBox>(panel, "numberBox")), enabled);
    QCOMPARE(announced.count(), 1);
    // The announced number is the limited one, so a receiver gets what the box shows: 65534 for a
    // request of 70000.
    QCOMPARE(announced.at(0).at(0).toInt(), shown);
}

void TstGkTriggerPanel::captureMode_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::addRow("setVideoModeOn") << false;
    QTest::addRow("radioClicks") << true;
}

void TstGkTriggerPanel::captureMode()
{
    QFETCH(bool, byClick);
    GkTriggerPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy mode(&panel, &GkCapturePanel::captureModeChanged);
    if (byClick) {
        // The click goes close to the top left corner, where the radio's indicator is. The
        // default, the middle of the widget, may lie beyond the text, and a radio button ignores
        // clicks there.
        QTest::mouseClick(
            control<QRadioButton>(panel, "triggerRadio"), Qt::LeftButton, {}, QPoint(5, 5));
    } else {
        panel.setVideoModeOn(false);
    }
    QVERIFY(panel.isTriggerMode());
    QVERIFY(!control<QRadioButton>(panel, "videoRadio")->isChecked());
    QVERIFY(!control<QGroupBox>(panel, "videoGroup")->isEnabled());
    QVERIFY(control<QGroupBox>(panel, "triggerGroup")->isEnabled());
    // One radio goes off as the other goes on, but the change must be announced once. The argument
    // tells whether video mode is on.
    QCOMPARE(mode.count(), 1);
    QCOMPARE(mode.at(0).at(0).toBool(), false);

    if (byClick) {
        QTest::mouseClick(
            control<QRadioButton>(panel, "videoRadio"), Qt::LeftButton, {}, QPoint(5, 5));
    } else {
        panel.setVideoModeOn(true);
    }
    QVERIFY(!panel.isTriggerMode());
    QVERIFY(control<QGroupBox>(panel, "videoGroup")->isEnabled());
    QVERIFY(!control<QGroupBox>(panel, "triggerGroup")->isEnabled());
    QCOMPARE(mode.count(), 2);
    QCOMPARE(mode.at(1).at(0).toBool(), true);
}

// Connections made with SIGNAL and SLOT are matched by their text at run time, and a mismatch
// gives a false result instead of a build error. Changing an argument type of these signals is
// noticed here.
void TstGkTriggerPanel::connectionsBySignature()
{
    GkTriggerPanel panel;
    Receiver receiver;
    QVERIFY(QObject::connect(&panel,
                             SIGNAL(triggerTimeChange(unsigned long long)),
                             &receiver,
                             SLOT(onTriggerTimeChanged(unsigned long long))));
    QVERIFY(QObject::connect(
        &panel, SIGNAL(trigger(eTriggerType)), &receiver, SLOT(onTrigger(eTriggerType))));
    // Two hours change the hours box alone, so the receiver gets a single time.
    panel.setTriggerTimeValue(7200000000LL, 7200000000LL);
    // No run has been started, and the stop command is sent all the same.
    panel.triggerDone();
    QCOMPARE(receiver.times, QList<qulonglong> { 7200000000ULL });
    QCOMPARE(receiver.commands, QList<int> { TRIGGER_STOP });
}

void TstGkTriggerPanel::otherSignals()
{
    GkTriggerPanel panel;
    // The flag has to be set before enableUI(7), or the exposure time button stays disabled and
    // the click on it below is lost.
    panel.m_bExpTimeEditable = true;
    panel.enableUI(7, true);
    panel.enableTriggerPanel(true, triggerCamera(5000000, true));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy state(&panel, &GkCapturePanel::aexpStateChanged);
    QSignalSpy edit(&panel, &GkCapturePanel::valueExpTimeEdit);
    QSignalSpy option(&panel, &GkCapturePanel::btnOptionClicked);
    QSignalSpy released(&panel, &GkCapturePanel::expTimeSliderReleased);
    QSignalSpy pressed(&panel, &GkCapturePanel::sliderPressed);
    QSignalSpy hidden(&panel, &GkCapturePanel::expPanelHideStatusChanged);

    QTest::mouseClick(control<QCheckBox>(panel, "autoExpBox"), Qt::LeftButton);
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).toInt(), int(Qt::Checked));
    // Manual exposure is restored before the exposure time controls are used. This emits
    // aexpStateChanged once more, after the last look at that spy.
    panel.setAutoExp(false);
    QTest::mouseClick(control<QPushButton>(panel, "expTimeButton"), Qt::LeftButton);
    QCOMPARE(edit.count(), 1);
    // A drag of the handle begins and ends.
    control<QSlider>(panel, "expSlider")->setSliderDown(true);
    control<QSlider>(panel, "expSlider")->setSliderDown(false);
    QCOMPARE(released.count(), 1);
    // The camera's slider-press handling is driven by the exposure panel, not by this one.
    QCOMPARE(pressed.count(), 0);

    panel.setVideoModeOn(false);
    QTest::mouseClick(control<QPushButton>(panel, "optionButton"), Qt::LeftButton);
    QCOMPARE(option.count(), 1);

    // Two calls hide the contents and bring them back, one report each; the first carries 1.
    panel.changePanelStatus();
    panel.changePanelStatus();
    QCOMPARE(hidden.count(), 2);
    QCOMPARE(hidden.at(0).at(0).toInt(), 1);
}

void TstGkTriggerPanel::snapshotResolutionOperationsDoNothing()
{
    GkTriggerPanel panel;
    // findChild is called directly because control() would abort the run when the box is absent,
    // and its absence is what is expected here.
    QVERIFY(!panel.findChild<QComboBox *>("snapBox"));
    QSignalSpy snap(&panel, &GkCapturePanel::curSnapResIndexChanged);
    panel.appendSnapRes("1024 x 768");
    // With no snapshot box, adding an entry and choosing an index must both pass without effect,
    // and the snapshot signal stays silent to the end.
    panel.setSnapBoxIndex(0);
    panel.appendPreviewRes("1024 x 768");
    panel.appendPreviewRes("512 x 384");
    panel.setPreviewBoxIndex(1);
    QCOMPARE(control<QComboBox>(panel, "previewBox")->currentIndex(), 1);
    // Clearing empties the preview box, which held two entries, and must cope with the absent
    // snapshot box as well.
    panel.clearComBox();
    QCOMPARE(control<QComboBox>(panel, "previewBox")->count(), 0);
    QCOMPARE(snap.count(), 0);
}

QTEST_MAIN(TstGkTriggerPanel)
#include "tst_gktriggerpanel.moc"
