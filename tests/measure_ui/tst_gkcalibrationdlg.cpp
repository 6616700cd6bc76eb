// The calibration dialog: the resolution for each unit, when OK may be pressed, how a moved
// calibration line invalidates the typed length, the single answer and duplicate names.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "gkcalibrationdlg.h"
#include "maploader.h"
#include "modalwatch.h"

namespace {

// The dialog with its fields, shown as the main window shows it: not modal.
struct Fixture
{
    // Widgets are looked up by object name, and findChild gives a null pointer for a name it does
    // not find. Only construction() checks the pointers; the other tests use them straight away,
    // so renaming a widget breaks them all.
    explicit Fixture(QList<Calibration> const &stored = {})
        : dialog(stored)
    {
        magnification = dialog.findChild<QComboBox *>("magnification");
        unit = dialog.findChild<QComboBox *>("unit");
        actual = dialog.findChild<QLineEdit *>("actualLength");
        pixels = dialog.findChild<QLineEdit *>("pixelLength");
        resolution = dialog.findChild<QLineEdit *>("resolution");
        ok = dialog.findChild<QPushButton *>("ok");
        dialog.show();
    }

    // What the user does for a complete calibration.
    void enter(QString const &name, double line, int unitIndex, QString const &length)
    {
        // The line comes before the length: as movedLine() shows, a line that changes after the
        // length was typed makes that length invalid and disables OK.
        dialog.onLengthChanged(line);
        unit->setCurrentIndex(unitIndex);
        magnification->setEditText(name);
        // setText emits textChanged but not textEdited, so a dialog that listened for textEdited
        // alone would miss this length.
        actual->setText(length);
    }

    // Reads the first argument of the first emission, so at least one must have been recorded.
    // Callers compare completed.count() with 1 first, and a failed QCOMPARE returns before this is
    // reached.
    Calibration answer() const { return completed.first().first().value<Calibration>(); }

    // Stands first because members are initialised in order of declaration: the spy below needs a
    // finished dialog to connect to, and is destroyed before it.
    GkCalibrationDlg dialog;
    QComboBox *magnification = nullptr;
    QComboBox *unit = nullptr;
    QLineEdit *actual = nullptr;
    QLineEdit *pixels = nullptr;
    QLineEdit *resolution = nullptr;
    QPushButton *ok = nullptr;
    // Connected before the constructor body runs, so it also counts any answer sent while the
    // dialog is being shown.
    QSignalSpy completed { &dialog, &GkCalibrationDlg::calibrationComplete };
};

} // namespace

// Qt Test runs the private slots in order of declaration and feeds each test the rows of the slot
// with the same name plus _data. Every row builds a new Fixture, so only the text table is shared
// between tests.
class TstGkCalibrationDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void resolution_data();
    void resolution();
    void okEnabled_data();
    void okEnabled();
    void movedLine_data();
    void movedLine();
    void finish_data();
    void finish();
    void duplicateNames_data();
    void duplicateNames();

private:
    MapLoader m_table;
};

void TstGkCalibrationDlg::initTestCase()
{
    // The language is fixed because the tests compare with literal English text such as
    // "Micrometer (µm)".
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkCalibrationDlg::construction()
{
    Fixture f;
    // Has to come first: it ends the test before a missing widget is dereferenced below.
    QVERIFY(f.magnification && f.unit && f.actual && f.pixels && f.resolution && f.ok);
    QCOMPARE(f.dialog.windowTitle(), QString("Calibration"));
    QVERIFY(f.dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(f.dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(!f.dialog.isModal());
    // No name is preselected although the list has five entries, so the user has to choose or type
    // one before OK is enabled.
    QCOMPARE(f.magnification->currentIndex(), -1);
    QCOMPARE(f.magnification->currentText(), QString());
    QCOMPARE(f.magnification->count(), 5);
    QCOMPARE(f.unit->itemText(1), QString("Micrometer (µm)"));
    QCOMPARE(f.unit->currentIndex(), 0);
    QVERIFY(!f.pixels->isEnabled());
    QVERIFY(!f.resolution->isEnabled());
    QVERIFY(!f.ok->isEnabled());
    // Qt makes push buttons in a dialog autoDefault by itself, and Enter in a text field would
    // then press the button.
    QVERIFY(!f.ok->autoDefault());
}

void TstGkCalibrationDlg::resolution_data()
{
    QTest::addColumn<int>("unitIndex");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("pixelsPerMetre");

    // 100 pixels measured in every row.
    QTest::addRow("nanometre") << 0 << "10"
                               << "10000000000.00" << 1e10;
    // 10 µm are 1e-5 m, so 100 pixels give 100 / 1e-5 = 1e7 pixels per metre.
    QTest::addRow("micrometre") << 1 << "10"
                                << "10000000.00" << 1e7;
    QTest::addRow("millimetre") << 2 << "10"
                                << "10000.00" << 1e4;
    QTest::addRow("centimetre") << 3 << "10"
                                << "1000.00" << 1e3;
    QTest::addRow("metre") << 4 << "10"
                           << "10.00" << 10.0;
    // 100 / 0.0254 is 3937.0079, shown as 3937.01. The answer has to carry the unrounded value,
    // since QCOMPARE on doubles does not accept a difference that large.
    QTest::addRow("inch") << 5 << "1"
                          << "3937.01" << 100 / 0.0254;
}

void TstGkCalibrationDlg::resolution()
{
    QFETCH(int, unitIndex);
    QFETCH(QString, length);
    QFETCH(QString, shown);
    QFETCH(double, pixelsPerMetre);
    Fixture f;
    // The unit chosen after the length recomputes the resolution.
    f.enter("10X", 100, 0, length);
    // In the nanometre row the index is 0 already, so nothing changes here and the value computed
    // during enter() is the one checked.
    f.unit->setCurrentIndex(unitIndex);
    QCOMPARE(f.pixels->text(), QString("100.00"));
    QCOMPARE(f.resolution->text(), shown);
    QVERIFY(f.ok->isEnabled());
    f.ok->click();
    QCOMPARE(f.dialog.result(), int(QDialog::Accepted));
    QCOMPARE(f.completed.count(), 1);
    QCOMPARE(f.answer().magnification, QString("10X"));
    QCOMPARE(f.answer().resolution, pixelsPerMetre);
    // The answer counts units from 1 while the combo box counts from 0: micrometre is index 1 and
    // unit 2. Unit 0 is left for a dialog that ends without a calibration, see finish_data().
    QCOMPARE(f.answer().unit, unitIndex + 1);
}

void TstGkCalibrationDlg::okEnabled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("line");
    QTest::addColumn<QString>("length");
    QTest::addColumn<bool>("nameLast");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("shown");

    QTest::addRow("complete") << "10X" << 100.0 << "10" << false << true << "10000000.00";
    QTest::addRow("nameTypedLast") << "10X" << 100.0 << "10" << true << true << "10000000.00";
    // The resolution depends on line, length and unit only, so it is shown even while the missing
    // name keeps OK disabled.
    QTest::addRow("noName") << "" << 100.0 << "10" << false << false << "10000000.00";
    QTest::addRow("noLength") << "10X" << 100.0 << "" << false << false << "";
    QTest::addRow("zeroLength") << "10X" << 100.0 << "0" << false << false << "";
    // A name typed last must not enable OK by itself; the length has to be checked again at that
    // moment.
    QTest::addRow("zeroLengthNameLast") << "10X" << 100.0 << "0" << true << false << "";
    QTest::addRow("negativeLength") << "10X" << 100.0 << "-3" << false << false << "";
    QTest::addRow("notANumber") << "10X" << 100.0 << "nan" << false << false << "";
    QTest::addRow("infiniteLength") << "10X" << 100.0 << "inf" << false << false << "";
    QTest::addRow("letters") << "10X" << 100.0 << "abc" << false << false << "";
    QTest::addRow("noLineYet") << "10X" << 0.0 << "10" << false << false << "";
    // The length is above zero, but 1e-310 µm are 1e-316 m, and 100 / 1e-316 exceeds the largest
    // double, about 1.8e308, and becomes infinite.
    QTest::addRow("tinyLengthOverflows") << "10X" << 100.0 << "1e-310" << false << false << "";
}

void TstGkCalibrationDlg::okEnabled()
{
    QFETCH(QString, name);
    QFETCH(double, line);
    QFETCH(QString, length);
    QFETCH(bool, nameLast);
    QFETCH(bool, enabled);
    QFETCH(QString, shown);
    Fixture f;
    f.dialog.onLengthChanged(line);
    f.unit->setCurrentIndex(1);
    if (!nameLast) {
        f.magnification->setEditText(name);
    }
    // One key event is sent per character, so the dialog sees each partial text. "1e-310" passes
    // through "1", a valid length, and the resolution shown for it has to be cleared again.
    QTest::keyClicks(f.actual, length);
    if (nameLast) {
        QTest::keyClicks(f.magnification->lineEdit(), name);
    }
    QCOMPARE(f.ok->isEnabled(), enabled);
    QCOMPARE(f.resolution->text(), shown);
}

void TstGkCalibrationDlg::movedLine_data()
{
    QTest::addColumn<double>("move");
    QTest::addColumn<bool>("invalidates");
    QTest::addColumn<QString>("pixels");

    QTest::addRow("byExactly1e-6") << 1e-6 << false << "100.00";
    QTest::addRow("byLessThan1e-6") << -5e-7 << false << "100.00";
    // The line now measures 100.000002, which still reads 100.00 at two decimals: the length is
    // invalidated although the displayed text stays the same.
    QTest::addRow("byMoreThan1e-6") << 2e-6 << true << "100.00";
    QTest::addRow("byAPixel") << 1.0 << true << "101.00";
}

void TstGkCalibrationDlg::movedLine()
{
    QFETCH(double, move);
    QFETCH(bool, invalidates);
    QFETCH(QString, pixels);
    Fixture f;
    f.enter("10X", 100, 1, "10");
    QVERIFY(f.ok->isEnabled());
    f.dialog.onLengthChanged(100 + move);
    QCOMPARE(f.pixels->text(), pixels);
    QCOMPARE(f.ok->isEnabled(), !invalidates);
    QCOMPARE(f.resolution->text(), invalidates ? QString() : QString("10000000.00"));
    // The typed length stays in view, and a unit change does not bring it back.
    QCOMPARE(f.actual->text(), QString("10"));
    f.unit->setCurrentIndex(2);
    QCOMPARE(f.ok->isEnabled(), !invalidates);
    f.unit->setCurrentIndex(1);
    // Editing the length again confirms it for the new line.
    QTest::keyClicks(f.actual, "0");
    QVERIFY(f.ok->isEnabled());
    // The typed 0 turns "10" into "100", so 101.00 pixels over 100 µm give 1010000.00. The
    // expected value starts from the two-decimal pixel text; the unrounded 100.000002 would give
    // 1000000.02.
    QCOMPARE(f.resolution->text(), QString::number(pixels.toDouble() / 100 * 1e6, 'f', 2));
}

void TstGkCalibrationDlg::finish_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("pixelsPerMetre");
    QTest::addColumn<int>("unit");

    QTest::addRow("ok") << "ok"
                        << "10x" << 1e7 << 2;
    // Ending without OK still sends an answer: an empty name, resolution 1.0 and unit 0, even
    // though enter() had filled in a complete calibration.
    QTest::addRow("closed") << "close"
                            << "" << 1.0 << 0;
    QTest::addRow("escape") << "escape"
                            << "" << 1.0 << 0;
    QTest::addRow("rejected") << "reject"
                              << "" << 1.0 << 0;
}

void TstGkCalibrationDlg::finish()
{
    QFETCH(QString, how);
    QFETCH(QString, name);
    QFETCH(double, pixelsPerMetre);
    QFETCH(int, unit);
    Fixture f;
    f.enter("10x", 100, 1, "10");
    if (how == "ok") {
        f.ok->click();
    } else if (how == "close") {
        f.dialog.close();
    } else if (how == "escape") {
        // QDialog turns Escape into reject(), and closing a visible dialog ends there too, so
        // these ways out must together produce just one answer.
        QTest::keyClick(&f.dialog, Qt::Key_Escape);
    } else {
        f.dialog.reject();
    }
    QVERIFY(!f.dialog.isVisible());
    QCOMPARE(f.completed.count(), 1);
    QCOMPARE(f.answer().magnification, name);
    QCOMPARE(f.answer().resolution, pixelsPerMetre);
    QCOMPARE(f.answer().unit, unit);
    // A finished dialog answers once only.
    f.dialog.close();
    QCOMPARE(f.completed.count(), 1);
}

void TstGkCalibrationDlg::duplicateNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");

    QTest::addRow("storedName") << "10X" << true;
    QTest::addRow("otherStoredName") << "40X" << true;
    QTest::addRow("differsInCase") << "10x" << false;
    QTest::addRow("newName") << "63X" << false;
    QTest::addRow("storedNameWithMarkup") << "<b>5X</b> & oil" << true;
}

void TstGkCalibrationDlg::duplicateNames()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    // The values are name, pixels per metre and unit. Only the name decides: 40X is refused though
    // its stored resolution differs from the 1e7 entered, and 63X is accepted though 10X already
    // has 1e7.
    Fixture f({ { "10X", 1e7, 2 }, { "40X", 4e7, 2 }, { "<b>5X</b> & oil", 5e6, 2 } });
    f.enter(name, 100, 1, "10");
    // Created before the click so that it is in place when the message appears.
    MessageWatch messages;
    f.ok->click();
    if (refused) {
        // Exactly one message is expected, with the name put in unchanged, its tags and ampersand
        // included.
        QCOMPARE(messages.texts,
                 QStringList {
                     m_table.value("ids_calibratedlgmagnificationexists").replace("%s", name) });
        // After a refusal the dialog stays open and unanswered, so another name can be entered.
        QVERIFY(f.dialog.isVisible());
        QCOMPARE(f.completed.count(), 0);
    } else {
        QVERIFY(messages.texts.isEmpty());
        QCOMPARE(f.completed.count(), 1);
        QCOMPARE(f.answer().magnification, name);
    }
}

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included below.
QTEST_MAIN(TstGkCalibrationDlg)
#include "tst_gkcalibrationdlg.moc"
