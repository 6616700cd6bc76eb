/*
 * Lets the user type an exposure time in hours, minutes, seconds and milliseconds and checks it
 * against a range. The limits and the result are in the caller's unit, milliseconds or
 * microseconds, while splitting and summing are done in microseconds; toMicroseconds() converts on
 * the way in and onAccepted() on the way out. The constructor first fills the boxes from the
 * current time, then lays out those the maximum needs, and sets the focus last. The caller reads
 * m_llExpTime once the dialog has been accepted.
 */
#include "gkexptimeeditdialog.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

#include "gkmessagebox.h"
#include "gktime.h"
#include "maploader.h"

namespace {

struct TimeParts
{
    unsigned int h = 0;
    unsigned int m = 0;
    unsigned int s = 0;
    unsigned int ms = 0;
    unsigned int us = 0;
};

// The cast to unsigned needs a time of zero or more, which toMicroseconds() ensures for the
// callers here.
TimeParts split(long long us)
{
    TimeParts parts;
    formatTime(static_cast<unsigned long long>(us), parts.h, parts.m, parts.s, parts.ms, parts.us);
    return parts;
}

} // namespace

GkExpTimeEditDialog::GkExpTimeEditDialog(
    long current, long minimum, long maximum, bool inMilliseconds, QWidget *parent)
    : QDialog(parent)
    , m_llExpTime(current)
    , m_llMin(qMin<long long>(minimum, maximum))
    , m_llMax(qMax<long long>(minimum, maximum))
    , m_bExpTimeInMs(inMilliseconds)
{
    setWindowTitle(gkText("ids_expti"));
    setWindowFlags(
        (windowFlags() & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint)
        | Qt::WindowStaysOnTopHint);

    // The limit texts are kept as members because the out-of-range message shows them again.
    m_strMin = getExactTime(m_llMin);
    m_strMax = getExactTime(m_llMax);
    auto *rangeLabel = new QLabel(gkText("ids_range") + ": [" + m_strMin + ", " + m_strMax + "]");
    rangeLabel->setObjectName(QStringLiteral("rangeLabel"));

    m_pHourBox = new QSpinBox(this);

    m_pHourBox->setObjectName(QStringLiteral("hourBox"));
    m_pHourBox->setRange(0, 99999);
    m_pMinuteBox = new QSpinBox(this);
    m_pMinuteBox->setObjectName(QStringLiteral("minuteBox"));
    m_pMinuteBox->setRange(0, 59);
    m_pSecondBox = new QSpinBox(this);
    m_pSecondBox->setObjectName(QStringLiteral("secondBox"));
    m_pSecondBox->setRange(0, 59);
    m_pMsBox = new QDoubleSpinBox(this);
    m_pMsBox->setObjectName(QStringLiteral("msBox"));
    m_pMsBox->setRange(0, 1000);
    // Two decimals make 10 microseconds the finest step that can be typed, and a finer current
    // time is rounded when it is put into the box: 12.344 ms becomes 12.34.
    m_pMsBox->setDecimals(2);
    m_pMsBox->setSingleStep(0.01);
    // The explicit list type is needed because the integer and decimal boxes share only a base
    // class.
    for (QAbstractSpinBox *box : std::initializer_list<QAbstractSpinBox *> {
             m_pHourBox, m_pMinuteBox, m_pSecondBox, m_pMsBox }) {
        box->setFixedWidth(100);
    }

    // The boxes are filled before it is decided which of them are visible, so a part of the
    // current time in a hidden box is not lost from the sum.
    QAbstractSpinBox *selected = showTime(current);
    QGridLayout *fields = layOutFields();

    auto *fieldRow = new QHBoxLayout;
    fieldRow->addStretch(1);
    fieldRow->addLayout(fields);
    auto *groupLayout = new QVBoxLayout;
    groupLayout->setSpacing(20);
    groupLayout->addWidget(rangeLabel);
    groupLayout->addLayout(fieldRow);
    auto *group = new QGroupBox;
    group->setLayout(groupLayout);

    auto *cancelButton = new QPushButton(gkText("ids_cancel"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Without this, Cancel could become the button that Enter presses, since dialog buttons are
    // automatic defaults and it comes first.
    cancelButton->setAutoDefault(false);
    auto *okButton = new QPushButton(gkText("ids_ok"));
    okButton->setObjectName(QStringLiteral("okButton"));
    connect(okButton, &QPushButton::released, this, &GkExpTimeEditDialog::onAccepted);
    connect(cancelButton, &QPushButton::released, this, &GkExpTimeEditDialog::reject);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(cancelButton);
    buttonRow->addWidget(okButton);

    auto *layout = new QVBoxLayout;
    layout->addWidget(group);
    layout->addLayout(buttonRow);
    setLayout(layout);
    // The size is fixed only after the layout is in place and unneeded boxes are hidden, so the
    // dialog fits the visible fields.
    setFixedSize(sizeHint());

    // Only now: moving a box into its layout would drop the focus given before.
    selected->setFocus();
    selected->selectAll();
}

// The largest non-zero unit of the current time gets the focus with its text selected; the
// parts below the largest unit shown keep whole milliseconds.
QAbstractSpinBox *GkExpTimeEditDialog::showTime(long current)
{
    const TimeParts now = split(toMicroseconds(current));
    // The milliseconds box is the fallback, so a time of zero or below one second still has a
    // field to select.
    QAbstractSpinBox *selected = m_pMsBox;
    if (now.h > 0) {
        // The limit keeps the unsigned count from turning negative in the cast; the box then
        // applies its own maximum of 99999.
        m_pHourBox->setValue(now.h > INT_MAX ? INT_MAX : static_cast<int>(now.h));
        selected = m_pHourBox;
    }
    if (now.h > 0 || now.m > 0) {
        m_pMinuteBox->setValue(static_cast<int>(now.m));
        // Hours keep the selection if they are present; the same rule applies to the seconds
        // below.
        selected = now.h > 0 ? selected : m_pMinuteBox;
    }
    if (now.h > 0 || now.m > 0 || now.s > 0) {
        m_pSecondBox->setValue(static_cast<int>(now.s));
        // From one second up the microseconds are left out: 1234567 us fills in 1 s and 234 ms,
        // and accepting it unchanged gives 1234000 us.
        m_pMsBox->setValue(now.ms);
        selected = (now.h > 0 || now.m > 0) ? selected : m_pSecondBox;
    } else {
        m_pMsBox->setValue(now.ms + now.us / 1000.0);
    }
    return selected;
}

// The fields start at the largest unit that the maximum reaches; the larger boxes stay hidden,
// hold what the current time gave them and still count in the sum.
QGridLayout *GkExpTimeEditDialog::layOutFields()
{
    // The maximum decides the fields, not the current time, so that every larger value allowed can
    // be typed. A maximum of 5000000 us gives seconds and milliseconds.
    const TimeParts top = split(toMicroseconds(m_llMax));
    auto *fields = new QGridLayout;
    fields->setSpacing(5);
    if (top.h > 0) {
        fields->addWidget(m_pHourBox, 0, 0);
        fields->addWidget(new QLabel(QStringLiteral("(h)")), 0, 1);
        fields->addWidget(m_pMinuteBox, 1, 0);
        fields->addWidget(new QLabel(QStringLiteral("(min)")), 1, 1);
        fields->addWidget(m_pSecondBox, 2, 0);
        fields->addWidget(new QLabel(QStringLiteral("(s)")), 2, 1);
        fields->addWidget(m_pMsBox, 3, 0);
        fields->addWidget(new QLabel(QStringLiteral("(ms)")), 3, 1);
    } else if (top.m > 0) {
        // Hiding is needed and not just leaving the box out of the grid: it is already a child of
        // the dialog and would otherwise appear unplaced in its corner.
        m_pHourBox->hide();
        fields->addWidget(m_pMinuteBox, 0, 0);
        fields->addWidget(new QLabel(QStringLiteral("(min)")), 1, 0);
        fields->addWidget(m_pSecondBox, 0, 1);
        fields->addWidget(new QLabel(QStringLiteral("(s)")), 1, 1);
        fields->addWidget(m_pMsBox, 0, 2);
        fields->addWidget(new QLabel(QStringLiteral("(ms)")), 1, 2);
    } else if (top.s > 0) {
        m_pHourBox->hide();
        m_pMinuteBox->hide();
        fields->addWidget(m_pSecondBox, 0, 0);
        fields->addWidget(new QLabel(QStringLiteral("(s)")), 1, 0);
        fields->addWidget(m_pMsBox, 0, 1);
        fields->addWidget(new QLabel(QStringLiteral("(ms)")), 1, 1);
    } else {
        m_pHourBox->hide();
        m_pMinuteBox->hide();
        m_pSecondBox->hide();
        fields->addWidget(m_pMsBox, 0, 0);
        fields->addWidget(new QLabel(QStringLiteral("(ms)")), 0, 1);
    }
    return fields;
}

QString GkExpTimeEditDialog::getExactTime(long long time) const
{
    const TimeParts t = split(toMicroseconds(time));
    if (t.h > 0) {
        // The precision of 2 pads whole numbers with a zero, and from a minute up the microseconds
        // are dropped: 65030000 us reads "01m05s30.00ms".
        return QString::asprintf("%.2uh%.2um%.2us%.2fms", t.h, t.m, t.s, static_cast<double>(t.ms));
    }
    if (t.m > 0) {
        return QString::asprintf("%.2um%.2us%.2fms", t.m, t.s, static_cast<double>(t.ms));
    }
    if (t.s > 0) {
        // Below a minute the microseconds become decimals of the milliseconds, so 1234567 us reads
        // "01s234.57ms".
        return QString::asprintf("%.2us%.2fms", t.s, t.ms + t.us / 1000.0);
    }
    return QString::asprintf("%.2fms", t.ms + t.us / 1000.0);
}

void GkExpTimeEditDialog::onAccepted()
{
    // Rounded, not truncated: 2.01 ms is held as 2.00999... and must give 2010 us.
    long long t = m_pHourBox->value() * 3600000000LL + m_pMinuteBox->value() * 60000000LL
        + m_pSecondBox->value() * 1000000LL + std::llround(m_pMsBox->value() * 1000.0);
    // The division drops the fraction, so 12.5 ms typed for a camera that counts in milliseconds
    // gives 12.
    if (m_bExpTimeInMs) {
        t /= 1000;
    }
    // The time is stored before the range check, so after a refused entry it holds the refused
    // value. It may be used only when the dialog ends as accepted.
    m_llExpTime = t;
    // Both limits are allowed values. Outside them the dialog stays open after the message, with
    // the typed fields unchanged for correction.
    if (m_llMin <= t && t <= m_llMax) {
        accept();
        return;
    }
    // The translation is filled as plain text, never used as a format.
    const QString text = fillPlaceholders(
        gkText("ids_exptimeoutofrange"), QStringLiteral("%s"), { m_strMin, m_strMax });
    GkMessageBox box(this, text, MSG_OK, MSG_OK);
    box.display();
}

long long GkExpTimeEditDialog::toMicroseconds(long long time) const
{
    if (time < 0) {
        return 0;
    }
    if (m_bExpTimeInMs) {
        // A product too large for 64 bits is held at the largest value, because signed overflow is
        // undefined. An ordinary 25 ms gives 25000.
        return time > LLONG_MAX / 1000 ? LLONG_MAX : time * 1000;
    }
    return time;
}
