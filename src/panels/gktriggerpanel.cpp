/*
 * Builds a capture panel with two modes and turns its controls into signals, while the setters put
 * reported values back into the same controls. The mode and automatic exposure have no flags of
 * their own: they are read from the trigger radio and the check box, and the slider handlers use
 * them to decide whether a move is announced. A mode change, by click or by call, goes through
 * setVideoModeOn, which switches the two groups and the gain slider. The trigger time is spread
 * over five boxes and summed again whenever one changes. The three run buttons share
 * m_bTriggering, which a stopping click or triggerDone clears.
 */
#include "gktriggerpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gktime.h"
#include "maploader.h"

namespace {

// Text keys of the run buttons, shared by their creation and by the code that puts a caption back
// after "stop", so that both show the same text.
const char *const kSingleKey = "IDD_CAMERATRIGGER.si";
const char *const kLoopKey = "IDD_CAMERATRIGGER.lp";
const char *const kSeqKey = "IDD_CAMERATRIGGER.sq";

QSlider *newSlider()
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setMaximumHeight(16);
    return slider;
}

// The range also guards the setters: QSpinBox limits a value beyond it instead of refusing it.
QSpinBox *newTimeBox(int maximum)
{
    auto *box = new QSpinBox;
    box->setRange(0, maximum);
    return box;
}

} // namespace

GkTriggerPanel::GkTriggerPanel(QWidget *parent)
    : GkCapturePanel()
{
    m_pParent = parent;
    initPanel();
}

// Handles the codes of the controls made here and passes the others on to the base class.
void GkTriggerPanel::enableUI(int code, bool on)
{
    switch (code) {
    case CaptureMode:
        m_pVideoRadio->setEnabled(on);
        m_pTriggerRadio->setEnabled(on);
        // Only the group of the checked mode may come on: with on true in trigger mode the video
        // group stays disabled and the trigger group is enabled.
        m_pVideoGroup->setEnabled(on && !isTriggerMode());
        m_pTriggerGroup->setEnabled(on && isTriggerMode());
        break;
    case TargetSlider:
        m_sliders.target->setEnabled(on);
        break;
    case ExposureSlider:
        m_sliders.time->setEnabled(on);
        // The button that shows the time follows the slider, but only where a typed time is
        // allowed.
        m_pExpTimeButton->setEnabled(on && m_bExpTimeEditable);
        break;
    case GainSlider:
        m_sliders.gain->setEnabled(on);
        break;
    case SingleButton:
        m_pSingleButton->setEnabled(on);
        break;
    case LoopButton:
        m_pLoopButton->setEnabled(on);
        break;
    case SequenceButton:
        m_pSeqButton->setEnabled(on);
        break;
    default:
        GkCapturePanel::enableUI(code, on);
        break;
    }
}

void GkTriggerPanel::clearComBox()
{
    m_pPreviewBox->clear();
}

// Checking the box fires stateChanged if the state really changes; the sliders are set in either
// case, so a repeated call brings them back in line with the box.
void GkTriggerPanel::setAutoExp(bool on)
{
    m_pAutoExpBox->setChecked(on);
    enableUI(ExposureSlider, !on);
    // In trigger mode the gain is the one exposure control left, whatever the check box says.
    enableUI(GainSlider, !on || isTriggerMode());
    // The target is the counterpart of the exposure time: exactly one of the two sliders is
    // enabled here.
    enableUI(TargetSlider, on);
}

bool GkTriggerPanel::isAutoExp() const
{
    return m_pAutoExpBox->isChecked();
}

bool GkTriggerPanel::isTriggerMode() const
{
    return m_pTriggerRadio->isChecked();
}

void GkTriggerPanel::setExpTgtLabel(long long value)
{
    m_pTgtLabel->setText(QString::number(value));
}

void GkTriggerPanel::setExpTimeLabel(long long microseconds)
{
    m_pExpTimeButton->setText(expTimeText(microseconds));
}

void GkTriggerPanel::setExpGainLabel(long long value)
{
    // The value is in hundredths and shown with one decimal: 100 gives "1.0", 250 gives "2.5".
    m_pGainLabel->setText(QString("%1").arg(static_cast<double>(value) / 100.0, 2, 'f', 1));
}

// Switches the trigger controls as a whole. param is read only when on is true, so its content
// does not matter for switching off.
void GkTriggerPanel::enableTriggerPanel(bool on, const CameraParam &param)
{
    m_pVideoRadio->setEnabled(on);
    m_pTriggerRadio->setEnabled(on);
    // The single and loop runs are the software trigger's; with an external source they stay off.
    const bool software = m_pSourceBox->currentIndex() == 0;
    m_pSingleButton->setEnabled(on && software);
    m_pLoopButton->setEnabled(on && software);
    // Unlike the other two runs, the sequence does not depend on the trigger source.
    m_pSeqButton->setEnabled(on);
    m_pOptionButton->setEnabled(on);
    if (on) {
        m_pSourceBox->setEnabled(param.TriggerSource.supported);
        m_pNumberBox->setEnabled(true);
        enableTriggerTimeSpinbox(param.TriggerSwitch.max);
    } else {
        m_pSourceBox->setEnabled(false);
        m_pNumberBox->setEnabled(false);
        // A maximum of 0 has no part other than zero, which disables all five time boxes.
        enableTriggerTimeSpinbox(0);
    }
}

// Sets the mode for clicks and for callers alike. captureModeChanged is sent on every call, also
// when the mode was already set.
void GkTriggerPanel::setVideoModeOn(bool video)
{
    // Both calls are needed: Qt does not let the checked radio of an exclusive pair be unchecked
    // directly. For video false this line changes nothing, and checking the trigger radio next is
    // what unchecks the video radio; for video true this line does the work.
    m_pVideoRadio->setChecked(video);
    m_pTriggerRadio->setChecked(!video);
    m_pVideoGroup->setEnabled(video);
    m_pTriggerGroup->setEnabled(!video);
    // The same rule as in setAutoExp: the gain is locked only in video mode with automatic
    // exposure.
    m_sliders.gain->setEnabled(!video || !isAutoExp());
    emit captureModeChanged(video);
}

// Ends a run without a click on a button. The flag does not tell which run was active, so all
// three captions are restored.
void GkTriggerPanel::triggerDone()
{
    m_bTriggering = false;
    restoreRunButtonTexts();
    emit trigger(TRIGGER_STOP);
}

// Spreads a time over the five boxes, the reverse of getTriggerTimeValue: 1500000 microseconds
// become 1 s and 500 ms, the other boxes 0. A negative time counts as 0.
void GkTriggerPanel::setTriggerTimeValue(long long microseconds, long long maximum)
{
    enableTriggerTimeSpinbox(maximum);
    unsigned int h = 0;
    unsigned int m = 0;
    unsigned int s = 0;
    unsigned int ms = 0;
    unsigned int us = 0;
    // Only the hours can outgrow an int: the largest long long holds about 2.56 billion hours.
    // They are therefore saturated below, while the smaller parts are simply cast.
    formatTime(
        microseconds < 0 ? 0ULL : static_cast<unsigned long long>(microseconds), h, m, s, ms, us);
    // Every part beyond its box's maximum is limited by the box.
    m_pHourBox->setValue(saturateInt(h));
    m_pMinuteBox->setValue(static_cast<int>(m));
    m_pSecondBox->setValue(static_cast<int>(s));
    m_pMsBox->setValue(static_cast<int>(ms));
    m_pUsBox->setValue(static_cast<int>(us));
}

void GkTriggerPanel::setTriggerSourceValue(long long index, bool enabled)
{
    setComboIndex(m_pSourceBox, index);
    m_pSourceBox->setEnabled(enabled);
}

void GkTriggerPanel::setTriggerNumberValue(long long number, bool enabled)
{
    // The box limits the number to 1 to 65534, so 0 shows as 1. A value that changes the box is
    // announced by triggerNumberChange like a typed one.
    m_pNumberBox->setValue(saturateInt(number));
    m_pNumberBox->setEnabled(enabled);
}

// The sum in microseconds: 1 m, 30 s and 250 ms give 60000000 + 30000000 + 250000 = 90250000. Each
// part is widened before it is multiplied, since 99 hours alone, 356400000000, do not fit in 32
// bits. Disabled boxes count too.
qulonglong GkTriggerPanel::getTriggerTimeValue() const
{
    return static_cast<qulonglong>(m_pHourBox->value()) * 3600000000ULL
        + static_cast<qulonglong>(m_pMinuteBox->value()) * 60000000ULL
        + static_cast<qulonglong>(m_pSecondBox->value()) * 1000000ULL
        + static_cast<qulonglong>(m_pMsBox->value()) * 1000ULL
        + static_cast<qulonglong>(m_pUsBox->value());
}

// Changes only which boxes are enabled; their values and ranges stay as they are.
void GkTriggerPanel::enableTriggerTimeSpinbox(long long maximum)
{
    unsigned int parts[5] = {};
    formatTime(maximum < 0 ? 0ULL : static_cast<unsigned long long>(maximum),
               parts[0],
               parts[1],
               parts[2],
               parts[3],
               parts[4]);
    QSpinBox *const boxes[5] = { m_pHourBox, m_pMinuteBox, m_pSecondBox, m_pMsBox, m_pUsBox };
    bool reached = false;
    for (int i = 0; i < 5; ++i) {
        // Once set, reached stays set, so a zero part below the largest one does not disable its
        // box. For 5000000 the parts are 0, 0, 5, 0, 0: hours and minutes are disabled, seconds,
        // ms and us enabled.
        reached = reached || parts[i] != 0;
        boxes[i]->setEnabled(reached);
    }
}

void GkTriggerPanel::hideStatusChanged()
{
    emit expPanelHideStatusChanged(1);
}

void GkTriggerPanel::onExpTgtValueChanged(int value)
{
    // The label follows each move, but the target is announced only while automatic exposure uses
    // it.
    if (isAutoExp()) {
        emit expTgtValueChanged(value);
    }
    setExpTgtLabel(value);
}

void GkTriggerPanel::onExpTimeValueChanged(int value)
{
    // The text follows when the camera reports the time it applied.
    if (isAutoExp()) {
        // setAutoExp has disabled the slider in this state, so a move comes from setExpTimeValue
        // and not from the user; it is not announced as a request.
        return;
    }
    emit expTimeValueChanged(value);
}

void GkTriggerPanel::onExpGainValueChanged(int value)
{
    // In trigger mode the gain is announced even with the check box on, to match the slider being
    // enabled there.
    if (isAutoExp() && !isTriggerMode()) {
        return;
    }
    emit expGainValueChanged(value);
}

// The argument is ignored: a radio button also reports a click when it is already checked, and the
// mode is then set and announced again.
void GkTriggerPanel::onVideoModeClicked(bool)
{
    setVideoModeOn(true);
}

void GkTriggerPanel::onTriggerModeClicked(bool)
{
    setVideoModeOn(false);
}

void GkTriggerPanel::onTriggerSourceChanged(int index)
{
    // Index 0 is the software trigger, the first item added in createTriggerGroup.
    m_pSingleButton->setEnabled(index == 0);
    m_pLoopButton->setEnabled(index == 0);
    emit triggerSourceChange(index);
}

void GkTriggerPanel::onTriggerTimeChanged(int)
{
    // The signal carries the whole time, not the part that changed, so the five boxes can share
    // this slot. A time set in code over several boxes is announced once for each box that
    // changes.
    emit triggerTimeChange(getTriggerTimeValue());
}

void GkTriggerPanel::onBtnSingleClicked()
{
    runButtonClicked(m_pSingleButton, kSingleKey, TRIGGER_SINGLE);
}

void GkTriggerPanel::onBtnLoopClicked()
{
    runButtonClicked(m_pLoopButton, kLoopKey, TRIGGER_LOOP);
}

void GkTriggerPanel::onBtnSeqClicked()
{
    runButtonClicked(m_pSeqButton, kSeqKey, TRIGGER_SEQUENCE);
}

// Makes a run button a toggle. With no run active, a click on Loop shows the stop text and sends
// TRIGGER_LOOP; the next click puts back the text of key and sends TRIGGER_STOP.
void GkTriggerPanel::runButtonClicked(QPushButton *button, const char *key, eTriggerType command)
{
    if (m_bTriggering) {
        button->setText(gkText(key));
        m_bTriggering = false;
        emit trigger(TRIGGER_STOP);
    } else {
        button->setText(gkText("ids_stop"));
        // Caption and flag are set before the signal: a slot that ends the run at once through
        // triggerDone would otherwise have its reset overwritten.
        m_bTriggering = true;
        emit trigger(command);
    }
}

void GkTriggerPanel::restoreRunButtonTexts()
{
    m_pSingleButton->setText(gkText(kSingleKey));
    m_pLoopButton->setText(gkText(kLoopKey));
    m_pSeqButton->setText(gkText(kSeqKey));
}

void GkTriggerPanel::initGroupBox()
{
    QHBoxLayout *buttonRow = createButtonRow();
    // Must come before the grid below, which takes m_pPreviewBox.
    createPreviewBox();

    m_pGainCaption = new QLabel(gkText("ids_gain"));
    m_sliders.gain = newSlider();
    m_sliders.gain->setObjectName(QStringLiteral("gainSlider"));
    m_pGainLabel = new QLabel(QStringLiteral("1.00"));
    m_pGainLabel->setObjectName(QStringLiteral("gainLabel"));
    connect(m_sliders.gain, &QSlider::valueChanged, this, &GkTriggerPanel::onExpGainValueChanged);

    // The gain sits outside both mode groups: it is set in either mode.
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    grid->addWidget(
        new QLabel(gkText("IDD_CAMERAPREVIEW.live")), 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(m_pPreviewBox, 0, 1, 1, 7);
    grid->addWidget(m_pGainCaption, 1, 0, Qt::AlignLeft);
    grid->addWidget(m_pGainLabel, 1, 7, Qt::AlignRight);
    grid->addWidget(m_sliders.gain, 2, 0, 1, 8);

    m_pVideoRadio = new QRadioButton(gkText("IDD_CAMERATRIGGER.vm"));

    m_pVideoRadio->setObjectName(QStringLiteral("videoRadio"));
    m_pVideoRadio->setChecked(true);
    m_pTriggerRadio = new QRadioButton(gkText("IDD_CAMERATRIGGER.tr"));
    m_pTriggerRadio->setObjectName(QStringLiteral("triggerRadio"));
    // Connected to clicked and not to toggled, because setVideoModeOn checks the radios itself:
    // setChecked emits no clicked, so the handlers are not entered again.
    connect(m_pVideoRadio, &QRadioButton::clicked, this, &GkTriggerPanel::onVideoModeClicked);
    connect(m_pTriggerRadio, &QRadioButton::clicked, this, &GkTriggerPanel::onTriggerModeClicked);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    layout->addLayout(buttonRow);
    layout->addLayout(grid);
    layout->addWidget(m_pVideoRadio);
    layout->addWidget(createVideoGroup());
    layout->addWidget(m_pTriggerRadio);
    layout->addWidget(createTriggerGroup());

    m_pGroupBox = new QGroupBox;
    // Installing the layout makes the group box the parent of both radios, and sharing a parent is
    // what makes them exclude each other.
    m_pGroupBox->setLayout(layout);
}

QGroupBox *GkTriggerPanel::createVideoGroup()
{
    m_pAutoExpBox = new QCheckBox(gkText("ids_autoe"));
    m_pAutoExpBox->setObjectName(QStringLiteral("autoExpBox"));
    // Fires for a click and for a change made by setAutoExp.
    connect(m_pAutoExpBox, &QCheckBox::stateChanged, this, &GkTriggerPanel::aexpStateChanged);

    m_pTgtCaption = new QLabel(gkText("ids_expta"));
    m_sliders.target = newSlider();
    m_sliders.target->setObjectName(QStringLiteral("tgtSlider"));
    // Range and value are set before the connection below, so the start value is not announced;
    // the label gets its matching "120" by hand.
    m_sliders.target->setRange(16, 220);
    m_sliders.target->setValue(120);
    // Manual exposure at the start: the target has no say until automatic exposure is on.
    m_sliders.target->setEnabled(false);
    m_pTgtLabel = new QLabel(QStringLiteral("120"));
    m_pTgtLabel->setObjectName(QStringLiteral("tgtLabel"));
    connect(m_sliders.target, &QSlider::valueChanged, this, &GkTriggerPanel::onExpTgtValueChanged);

    m_pExpTimeCaption = new QLabel(gkText("ids_expti"));
    m_pExpTimeButton = new QPushButton(QStringLiteral("10ms"));
    m_pExpTimeButton->setObjectName(QStringLiteral("expTimeButton"));
    m_pExpTimeButton->setStyleSheet(valueButtonStyle());
    // Enabled only once the coordinator has said that the camera takes a typed time.
    m_pExpTimeButton->setEnabled(false);
    // The button doubles as the label of the exposure time; a click on it asks for the time to be
    // edited.
    connect(m_pExpTimeButton, &QPushButton::clicked, this, &GkTriggerPanel::valueExpTimeEdit);
    m_sliders.time = newSlider();
    m_sliders.time->setObjectName(QStringLiteral("expSlider"));
    connect(m_sliders.time, &QSlider::valueChanged, this, &GkTriggerPanel::onExpTimeValueChanged);
    // valueChanged reports the positions during a drag, this one that the user has let go.
    connect(m_sliders.time, &QSlider::sliderReleased, this, &GkTriggerPanel::expTimeSliderReleased);

    auto *grid = new QGridLayout;
    grid->addWidget(m_pAutoExpBox, 0, 0, 1, 8, Qt::AlignLeft);
    grid->addWidget(m_pTgtCaption, 2, 0, Qt::AlignLeft);
    grid->addWidget(m_pTgtLabel, 2, 7, Qt::AlignRight);
    grid->addWidget(m_sliders.target, 3, 0, 1, 8);
    grid->addWidget(m_pExpTimeCaption, 4, 0, Qt::AlignLeft);
    grid->addWidget(m_pExpTimeButton, 4, 7, Qt::AlignRight);
    grid->addWidget(m_sliders.time, 5, 0, 1, 8);

    m_pVideoGroup = new QGroupBox;

    m_pVideoGroup->setObjectName(QStringLiteral("videoGroup"));
    m_pVideoGroup->setLayout(grid);
    return m_pVideoGroup;
}

QGroupBox *GkTriggerPanel::createTriggerGroup()
{
    m_pSourceBox = new QComboBox;
    m_pSourceBox->setObjectName(QStringLiteral("sourceBox"));
    // The order fixes the indexes used elsewhere: 0 software, 1 external. The items must go in
    // before the connection below: the first one moves the index from -1 to 0, and
    // onTriggerSourceChanged would then use run buttons that do not exist yet.
    m_pSourceBox->addItem(gkText("ids_sw"));
    m_pSourceBox->addItem(gkText("ids_extrigger"));
    connect(
        m_pSourceBox, SIGNAL(currentIndexChanged(int)), this, SLOT(onTriggerSourceChanged(int)));

    m_pTrgTimeCaption = new QLabel(gkText("ids_expti"));

    // Minutes and seconds go to 99 as well: the parts simply add up.
    m_pHourBox = newTimeBox(99);
    m_pHourBox->setObjectName(QStringLiteral("hourBox"));
    m_pMinuteBox = newTimeBox(99);
    m_pMinuteBox->setObjectName(QStringLiteral("minuteBox"));
    m_pSecondBox = newTimeBox(99);
    m_pSecondBox->setObjectName(QStringLiteral("secondBox"));
    m_pMsBox = newTimeBox(999);
    m_pMsBox->setObjectName(QStringLiteral("msBox"));
    m_pUsBox = newTimeBox(999);
    m_pUsBox->setObjectName(QStringLiteral("usBox"));
    auto *timeGrid = new QGridLayout;
    const QString units[5] = { QStringLiteral("h"),
                               QStringLiteral("m"),
                               QStringLiteral("s"),
                               QStringLiteral("ms"),
                               gkText("ids_us") };
    QSpinBox *const boxes[5] = { m_pHourBox, m_pMinuteBox, m_pSecondBox, m_pMsBox, m_pUsBox };
    for (int i = 0; i < 5; ++i) {
        // Each unit takes three columns, its label over the middle one: for seconds, i = 2, the
        // box spans columns 6 to 8 and the label sits in 7.
        timeGrid->addWidget(new QLabel(units[i]), 0, 3 * i + 1);
        timeGrid->addWidget(boxes[i], 1, 3 * i, 1, 3);
        // The text form picks the int version of the signal. Qt matches these names at run time,
        // so a renamed slot must be changed here too; the compiler will not notice.
        connect(boxes[i], SIGNAL(valueChanged(int)), this, SLOT(onTriggerTimeChanged(int)));
    }

    m_pSingleButton = new QPushButton(gkText(kSingleKey));

    m_pSingleButton->setObjectName(QStringLiteral("singleButton"));
    m_pLoopButton = new QPushButton(gkText(kLoopKey));
    m_pLoopButton->setObjectName(QStringLiteral("loopButton"));
    m_pSeqButton = new QPushButton(gkText(kSeqKey));
    m_pSeqButton->setObjectName(QStringLiteral("seqButton"));
    m_pOptionButton = new QPushButton(gkText("ids_option"));
    m_pOptionButton->setObjectName(QStringLiteral("optionButton"));
    connect(m_pSingleButton, &QPushButton::clicked, this, &GkTriggerPanel::onBtnSingleClicked);
    connect(m_pLoopButton, &QPushButton::clicked, this, &GkTriggerPanel::onBtnLoopClicked);
    connect(m_pSeqButton, &QPushButton::clicked, this, &GkTriggerPanel::onBtnSeqClicked);
    connect(m_pOptionButton, &QPushButton::clicked, this, &GkTriggerPanel::btnOptionClicked);

    m_pNumberBox = new QSpinBox;

    m_pNumberBox->setObjectName(QStringLiteral("numberBox"));
    // Set before the connection, since raising the minimum to 1 moves the box from 0 to 1 and
    // would be announced as a change.
    m_pNumberBox->setRange(1, 65534);
    connect(m_pNumberBox, SIGNAL(valueChanged(int)), this, SIGNAL(triggerNumberChange(int)));

    auto *grid = new QGridLayout;
    // A long caption takes a second line, across the number box's column too, rather than
    // widening the panel column.
    auto *sourceCaption = new QLabel(gkText("IDD_CAMERATRIGGER.ts"));
    sourceCaption->setWordWrap(true);
    grid->addWidget(sourceCaption, 0, 0, 1, 2);
    grid->addWidget(m_pSourceBox, 0, 2, Qt::AlignRight);
    grid->addWidget(m_pTrgTimeCaption, 1, 0, Qt::AlignLeft);
    grid->addLayout(timeGrid, 2, 0, 1, 3, Qt::AlignCenter);
    grid->addWidget(m_pSingleButton, 3, 0, Qt::AlignLeft);
    grid->addWidget(m_pLoopButton, 3, 2, Qt::AlignRight);
    grid->addWidget(m_pSeqButton, 4, 0, Qt::AlignLeft);
    grid->addWidget(m_pNumberBox, 4, 1, Qt::AlignLeft);
    grid->addWidget(m_pOptionButton, 4, 2, Qt::AlignRight);

    m_pTriggerGroup = new QGroupBox;

    m_pTriggerGroup->setObjectName(QStringLiteral("triggerGroup"));
    m_pTriggerGroup->setLayout(grid);
    // Video mode at the start.
    m_pTriggerGroup->setEnabled(false);
    return m_pTriggerGroup;
}

// Joins the parts without spaces: 61500000 gives "1m1s500ms". Zero and negative times give an
// empty string.
QString GkTriggerPanel::triggerTimeText(long long us)
{
    unsigned int h = 0;
    unsigned int m = 0;
    unsigned int s = 0;
    unsigned int ms = 0;
    unsigned int usRest = 0;
    formatTime(us < 0 ? 0ULL : static_cast<unsigned long long>(us), h, m, s, ms, usRest);
    QString text;
    const auto part = [&text](unsigned int n, const QString &unit) {
        if (n != 0) {
            text += QString::number(n) + unit;
        }
    };
    part(h, QStringLiteral("h"));
    part(m, QStringLiteral("m"));
    part(s, QStringLiteral("s"));
    part(ms, QStringLiteral("ms"));
    part(usRest, gkText("ids_us"));
    return text;
}
