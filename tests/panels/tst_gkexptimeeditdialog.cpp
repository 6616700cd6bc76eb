// The exposure-time dialog: its range line, the fields it shows for the range, the values it
// starts with, the time it hands back and the message for a time out of range.
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "gkexptimeeditdialog.h"
#include "maploader.h"
#include "modalwatch.h"

namespace {

// Looks a child up by object name and type together, at any depth below the dialog. A missing or
// differently typed control ends the whole run through qFatal, so callers use the pointer without
// a check.
template<class T>
T *control(QWidget &dialog, const char *name)
{
    T *found = dialog.findChild<T *>(QString::fromLatin1(name));
    if (!found) {
        qFatal("no control %s", name);
    }
    return found;
}

// Largest unit first. fieldsForTheRange() pairs index i here with shown[i], so the order must
// match the data rows.
const char *const kBoxes[4] = { "hourBox", "minuteBox", "secondBox", "msBox" };

// Fills in all four boxes whether they are visible or not. setValue() limits a number to the box's
// range and rounds the milliseconds to the box's two decimals, so a row's numbers must fit both to
// arrive unchanged.
void enter(GkExpTimeEditDialog &dialog, int h, int m, int s, double ms)
{
    control<QSpinBox>(dialog, "hourBox")->setValue(h);
    control<QSpinBox>(dialog, "minuteBox")->setValue(m);
    control<QSpinBox>(dialog, "secondBox")->setValue(s);
    control<QDoubleSpinBox>(dialog, "msBox")->setValue(ms);
}

// The click is delivered before this returns, so a message raised by the OK handling appears
// during the call. A MessageWatch that is to see it must already exist.
void pressOk(GkExpTimeEditDialog &dialog)
{
    QTest::mouseClick(control<QPushButton>(dialog, "okButton"), Qt::LeftButton);
}

} // namespace

// Builds dialogs from a current time, a minimum, a maximum and a flag for the unit of these three:
// milliseconds when true, microseconds when false. The cases read the dialog's children by object
// name, fill them through enter(), click, and then compare m_llExpTime, the result and the
// visibility. The texts come from the table in m_table, which is loaded before the first case and
// again after each one, since one case replaces an entry.
class TstGkExpTimeEditDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void construction();
    void rangeLine_data();
    void rangeLine();
    void fieldsForTheRange_data();
    void fieldsForTheRange();
    void startValues_data();
    void startValues();
    void enteredTime_data();
    void enteredTime();
    void outOfRangeKeepsTheDialogOpen();
    void translationIsNeverAFormat_data();
    void translationIsNeverAFormat();
    void cancelRejects();

private:
    MapLoader m_table;
};

void TstGkExpTimeEditDialog::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

// Qt Test runs this after each data row, not just after each function, so a replaced text lasts
// for one row.
void TstGkExpTimeEditDialog::cleanup()
{
    // Cases that replace a text get the table back as it was read.
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkExpTimeEditDialog::construction()
{
    GkExpTimeEditDialog dialog(10000, 100, 5000000, false);
    QCOMPARE(dialog.windowTitle(), QString("Exposure Time"));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(control<QPushButton>(dialog, "okButton")->text(), QString("OK"));
    QCOMPARE(control<QPushButton>(dialog, "cancelButton")->text(), QString("Cancel"));
    // A push button in a QDialog is autoDefault unless told otherwise, and Enter would then press
    // Cancel while it has the focus.
    QVERIFY(!control<QPushButton>(dialog, "cancelButton")->autoDefault());
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(control<QSpinBox>(dialog, "hourBox")->maximum(), 99999);
    QCOMPARE(control<QSpinBox>(dialog, "minuteBox")->maximum(), 59);
    QCOMPARE(control<QSpinBox>(dialog, "secondBox")->maximum(), 59);
    auto *ms = control<QDoubleSpinBox>(dialog, "msBox");
    // The limit is 1000 and not 999.99, so a full second can be entered as milliseconds.
    QCOMPARE(ms->maximum(), 1000.0);
    QCOMPARE(ms->decimals(), 2);
    QCOMPARE(ms->singleStep(), 0.01);
    QCOMPARE(ms->width(), 100);
}

// Seconds, minutes and hours are padded to two digits, milliseconds carry two decimals and no
// padding. A bound begins with its largest non-zero unit, and the smaller ones follow even when
// zero: 5000000 microseconds read 05s0.00ms.
void TstGkExpTimeEditDialog::rangeLine_data()
{
    QTest::addColumn<qlonglong>("min");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<bool>("inMs");
    QTest::addColumn<QString>("line");
    QTest::addRow("triggerRange") << 100LL << 5000000LL << false << "Range: [0.10ms, 05s0.00ms]";
    QTest::addRow("minutes") << 1500LL << 90000000LL << false << "Range: [1.50ms, 01m30s0.00ms]";
    // 3600000000 microseconds are one hour, already beyond a signed 32-bit int, and the zero
    // minutes and seconds are still written.
    QTest::addRow("hours") << 0LL << 3600000000LL << false << "Range: [0.00ms, 01h00m00s0.00ms]";
    QTest::addRow("milliseconds") << 1LL << 2000LL << true << "Range: [1.00ms, 02s0.00ms]";
    // 5000 s in microseconds does not fit 32 bits: a wrapped count would read 11 minutes.
    QTest::addRow("millisecondsBeyond32BitsOfMicroseconds")
        << 1LL << 5000000LL << true << "Range: [1.00ms, 01h23m20s0.00ms]";
    QTest::addRow("minAboveMax") << 5000000LL << 100LL << false << "Range: [0.10ms, 05s0.00ms]";
    QTest::addRow("negativeMinReadsZero") << -5LL << 100LL << false << "Range: [0.00ms, 0.10ms]";
}

void TstGkExpTimeEditDialog::rangeLine()
{
    QFETCH(qlonglong, min);
    QFETCH(qlonglong, max);
    QFETCH(bool, inMs);
    QFETCH(QString, line);
    GkExpTimeEditDialog dialog(0, min, max, inMs);
    QCOMPARE(control<QLabel>(dialog, "rangeLabel")->text(), line);
}

// The maximum decides the boxes: its largest non-zero unit is shown together with the smaller
// ones. Once hours are needed, the layout changes from columns to rows.
void TstGkExpTimeEditDialog::fieldsForTheRange_data()
{
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<bool>("inMs");
    QTest::addColumn<QList<bool>>("shown");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<bool>("inRows");
    const bool y = true;
    const bool n = false;
    QTest::addRow("hoursInRows") << 3600000000LL << false << QList<bool> { y, y, y, y }
                                 << QStringList { "(h)", "(min)", "(s)", "(ms)" } << true;
    QTest::addRow("minutesInColumns") << 90000000LL << false << QList<bool> { n, y, y, y }
                                      << QStringList { "(min)", "(s)", "(ms)" } << false;
    QTest::addRow("secondsInColumns") << 5000000LL << false << QList<bool> { n, n, y, y }
                                      << QStringList { "(s)", "(ms)" } << false;
    QTest::addRow("millisecondsOnly")
        << 500000LL << false << QList<bool> { n, n, n, y } << QStringList { "(ms)" } << false;
    QTest::addRow("millisecondUnitSeconds")
        << 2000LL << true << QList<bool> { n, n, y, y } << QStringList { "(s)", "(ms)" } << false;
}

void TstGkExpTimeEditDialog::fieldsForTheRange()
{
    QFETCH(qlonglong, max);
    QFETCH(bool, inMs);
    QFETCH(QList<bool>, shown);
    QFETCH(QStringList, units);
    QFETCH(bool, inRows);
    GkExpTimeEditDialog dialog(0, 0, max, inMs);
    dialog.show();
    // A child of a window that is not shown reports isVisible() as false, and the positions
    // compared below come from the laid-out window.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QList<QWidget *> visible;
    for (int i = 0; i < 4; ++i) {
        QWidget *box = control<QWidget>(dialog, kBoxes[i]);
        QCOMPARE(box->isVisible(), shown[i]);
        if (box->isVisible()) {
            visible << box;
        }
    }
    QStringList shownUnits;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        // The opening bracket tells the unit labels from the range label, whose text starts with
        // Range.
        if (label->text().startsWith('(') && label->isVisible()) {
            shownUnits << label->text();
        }
    }
    QCOMPARE(shownUnits, units);
    // Largest unit first: top to bottom in rows, left to right in columns.
    for (int i = 1; i < visible.size(); ++i) {
        // Rows share one left edge and columns one top edge; with a single visible box this loop
        // does not run.
        if (inRows) {
            QCOMPARE(visible[i]->x(), visible[0]->x());
            QVERIFY(visible[i]->y() > visible[i - 1]->y());
        } else {
            QCOMPARE(visible[i]->y(), visible[0]->y());
            QVERIFY(visible[i]->x() > visible[i - 1]->x());
        }
    }
}

// The values are hours, minutes, seconds and milliseconds. Below one second the fraction of a
// millisecond is kept to two decimals, from one second on it is dropped.
void TstGkExpTimeEditDialog::startValues_data()
{
    QTest::addColumn<qlonglong>("current");
    QTest::addColumn<bool>("inMs");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QString>("selected");
    QTest::addRow("tenMilliseconds")
        << 10000LL << false << QList<double> { 0, 0, 0, 10.0 } << "msBox";
    QTest::addRow("microsecondsAsDecimals")
        << 61234LL << false << QList<double> { 0, 0, 0, 61.23 } << "msBox";
    QTest::addRow("secondsDropMicroseconds")
        << 1500250LL << false << QList<double> { 0, 0, 1, 500 } << "secondBox";
    // 90061500 microseconds are 1 min 30 s 61.5 ms. The expected 61 shows that the half is cut off
    // and not rounded up to 62.
    QTest::addRow("minutes") << 90061500LL << false << QList<double> { 0, 1, 30, 61 }
                             << "minuteBox";
    QTest::addRow("hours") << 3723004500LL << false << QList<double> { 1, 2, 3, 4 } << "hourBox";
    QTest::addRow("milliseconds") << 1500LL << true << QList<double> { 0, 0, 1, 500 }
                                  << "secondBox";
    QTest::addRow("negativeReadsZero") << -10LL << false << QList<double> { 0, 0, 0, 0 } << "msBox";
}

void TstGkExpTimeEditDialog::startValues()
{
    QFETCH(qlonglong, current);
    QFETCH(bool, inMs);
    QFETCH(QList<double>, values);
    QFETCH(QString, selected);
    // Both maximums are ten hours in their unit, so the hour box and the smaller ones are shown
    // and any of them can take the focus.
    GkExpTimeEditDialog dialog(current, 0, inMs ? 36000000 : 36000000000LL, inMs);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(control<QSpinBox>(dialog, "hourBox")->value(), int(values[0]));
    QCOMPARE(control<QSpinBox>(dialog, "minuteBox")->value(), int(values[1]));
    QCOMPARE(control<QSpinBox>(dialog, "secondBox")->value(), int(values[2]));
    QCOMPARE(control<QDoubleSpinBox>(dialog, "msBox")->value(), values[3]);
    // The largest non-zero unit is ready to be typed over.
    auto *box = control<QAbstractSpinBox>(dialog, qPrintable(selected));
    // focusWidget() asks the dialog which child has its focus, which works without the window
    // being the active one.
    QCOMPARE(dialog.focusWidget(), box);
    auto *edit = box->findChild<QLineEdit *>();
    QVERIFY(edit);
    // Without this, two empty strings would satisfy the comparison that follows.
    QVERIFY(edit->hasSelectedText());
    QCOMPARE(edit->selectedText(), edit->text());
}

// The expected time is in the unit of the range, and it is expected in m_llExpTime for refused
// entries too.
void TstGkExpTimeEditDialog::enteredTime_data()
{
    QTest::addColumn<qlonglong>("min");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<bool>("inMs");
    QTest::addColumn<QList<double>>("entered");
    QTest::addColumn<qlonglong>("time");
    QTest::addColumn<bool>("accepted");
    // 2.01 is held as 2.00999...: truncating it would give 2009.
    QTest::addRow("millisecondsRounded")
        << 0LL << 5000000LL << false << QList<double> { 0, 0, 0, 2.01 } << 2010LL << true;
    QTest::addRow("hoursMinutesMilliseconds")
        << 0LL << 7200000000LL << false << QList<double> { 1, 30, 0, 250 } << 5400250000LL << true;
    QTest::addRow("lowerBoundInclusive")
        << 100LL << 5000000LL << false << QList<double> { 0, 0, 0, 0.1 } << 100LL << true;
    QTest::addRow("upperBoundInclusive")
        << 100LL << 5000000LL << false << QList<double> { 0, 0, 5, 0 } << 5000000LL << true;
    QTest::addRow("aboveTheMaximum")
        << 100LL << 5000000LL << false << QList<double> { 0, 0, 5, 0.01 } << 5000010LL << false;
    // The hidden hours box still counts.
    QTest::addRow("hiddenBoxStillCounts")
        << 100LL << 5000000LL << false << QList<double> { 1, 0, 1, 0 } << 3601000000LL << false;
    QTest::addRow("millisecondUnit")
        << 1LL << 2000LL << true << QList<double> { 0, 0, 1, 500 } << 1500LL << true;
    // In whole milliseconds 2.5 is cut to 2, while the microsecond rows round.
    QTest::addRow("millisecondUnitDropsFractions")
        << 1LL << 2000LL << true << QList<double> { 0, 0, 0, 2.5 } << 2LL << true;
    // 0.5 is cut to 0 before the check, and 0 lies below the minimum of 1.
    QTest::addRow("millisecondUnitBelowTheMinimum")
        << 1LL << 2000LL << true << QList<double> { 0, 0, 0, 0.5 } << 0LL << false;
}

void TstGkExpTimeEditDialog::enteredTime()
{
    QFETCH(qlonglong, min);
    QFETCH(qlonglong, max);
    QFETCH(bool, inMs);
    QFETCH(QList<double>, entered);
    QFETCH(qlonglong, time);
    QFETCH(bool, accepted);
    GkExpTimeEditDialog dialog(min, min, max, inMs);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    enter(dialog, int(entered[0]), int(entered[1]), int(entered[2]), entered[3]);
    MessageWatch messages;
    pressOk(dialog);
    // The member holds the entered time even when it was refused, so it has to be read together
    // with the result.
    QCOMPARE(dialog.m_llExpTime, time);
    // A dialog that has not finished also reports Rejected, so the visibility check is what shows
    // that a refused entry left it open.
    QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(dialog.isVisible(), !accepted);
    QCOMPARE(messages.texts.size(), accepted ? 0 : 1);
}

// 0.01 ms are 10 microseconds, below the minimum of 100. The same dialog then accepts 0.1 ms,
// which is the minimum itself.
void TstGkExpTimeEditDialog::outOfRangeKeepsTheDialogOpen()
{
    GkExpTimeEditDialog dialog(10000, 100, 5000000, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    enter(dialog, 0, 0, 0, 0.01);
    {
        MessageWatch messages;
        pressOk(dialog);
        QCOMPARE(messages.texts,
                 QStringList { "In trigger mode the exposure time must lie between 0.10ms and "
                               "05s0.00ms." });
    }
    QVERIFY(dialog.isVisible());
    QCOMPARE(control<QDoubleSpinBox>(dialog, "msBox")->value(), 0.01);

    control<QDoubleSpinBox>(dialog, "msBox")->setValue(0.1);
    pressOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.m_llExpTime, 100LL);
}

// The bounds replace the first two %s from left to right and the rest of the text is taken
// literally: a surplus %s, %d, %n or a doubled percent sign stays as written. Handing the text to
// a printf-style call would read arguments that do not exist.
void TstGkExpTimeEditDialog::translationIsNeverAFormat_data()
{
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("message");
    QTest::addRow("tooFewPlaceholders") << "At least %s."
                                        << "At least 0.10ms.";
    QTest::addRow("tooManyPlaceholders") << "%s to %s, not %s."
                                         << "0.10ms to 05s0.00ms, not %s.";
    QTest::addRow("formatDirectives") << "%d%% %n %s %x %s"
                                      << "%d%% %n 0.10ms %x 05s0.00ms";
    QTest::addRow("noPlaceholder") << "Out of range."
                                   << "Out of range.";
    QTest::addRow("missingText") << ""
                                 << "";
}

void TstGkExpTimeEditDialog::translationIsNeverAFormat()
{
    QFETCH(QString, translation);
    QFETCH(QString, message);
    // Replaced before the dialog is built, so the new text is in place however early the dialog
    // looks it up.
    m_table.insert("ids_exptimeoutofrange", translation, false);
    GkExpTimeEditDialog dialog(10000, 100, 5000000, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    enter(dialog, 0, 0, 0, 0.05);
    MessageWatch messages;
    pressOk(dialog);
    QCOMPARE(messages.texts, QStringList { message });
    QVERIFY(dialog.isVisible());
}

// One second would be a valid entry, so a time still at 10000 shows that Cancel discards it.
void TstGkExpTimeEditDialog::cancelRejects()
{
    GkExpTimeEditDialog dialog(10000, 100, 5000000, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    enter(dialog, 0, 0, 1, 0);
    QTest::mouseClick(control<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.m_llExpTime, 10000LL);
}

QTEST_MAIN(TstGkExpTimeEditDialog)
#include "tst_gkexptimeeditdialog.moc"
