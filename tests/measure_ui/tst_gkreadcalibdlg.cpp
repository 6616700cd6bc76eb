// The resolution dialog of a view: a typed resolution or that of a stored calibration.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "gkreadcalibdlg.h"
#include "maploader.h"
#include "modalwatch.h"

namespace {

// The combo box puts its "Custom" entry in front of these, so a calibration's place in the box is
// its place here plus one: "10X" is 0 here and 1 there.
const QList<Calibration> kStored = { { "10X", 1e7, 2 }, { "40X", 4e7, 2 } };
// Has more decimals than the field shows: it reads 1234.57, so a dialog that took its answer from
// the untouched text would lose the rest.
const double kCurrent = 1234.5678;

} // namespace

// Each data row gets a fresh dialog, whose widgets are found by object name; the test sets them,
// clicks "ok" and then reads the dialog's result and resolution.
class TstGkReadCalibDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void typed_data();
    void typed();
    void storedCalibration_data();
    void storedCalibration();

private:
    MapLoader m_table;
};

void TstGkReadCalibDlg::initTestCase()
{
    // Qt Test runs this before the other slots, so the table is filled when typed() looks up the
    // expected refusal text.
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkReadCalibDlg::typed_data()
{
    QTest::addColumn<QString>("text"); // typed over the current resolution; empty: left as shown
    QTest::addColumn<bool>("refused");
    // Compared for accepted rows only; refused rows carry 0.0 as a filler.
    QTest::addColumn<double>("answer");

    QTest::addRow("half") << "0.5" << false << 0.5;
    QTest::addRow("leftAsShown") << "" << false << kCurrent;
    QTest::addRow("zeroTakesCalibrationOff") << "0" << false << 0.0;
    QTest::addRow("negative") << "-3" << true << 0.0;
    QTest::addRow("letters") << "abc" << true << 0.0;
    QTest::addRow("notANumber") << "nan" << true << 0.0;
    QTest::addRow("infinite") << "inf" << true << 0.0;
}

void TstGkReadCalibDlg::typed()
{
    QFETCH(QString, text);
    QFETCH(bool, refused);
    QFETCH(double, answer);
    GkReadCalibDlg dialog(kStored, kCurrent);
    dialog.show();
    auto *box = dialog.findChild<QComboBox *>("magnification");
    auto *field = dialog.findChild<QLineEdit *>("resolution");
    QCOMPARE(dialog.windowTitle(), QString("Resolution"));
    QCOMPARE(box->itemText(0), QString("Custom"));
    QCOMPARE(box->count(), 3);
    QVERIFY(!box->isEditable());
    QCOMPARE(field->text(), QString("1234.57"));
    QVERIFY(field->isEnabled());
    if (!text.isEmpty()) {
        field->setText(text);
    }
    // Must exist before the click, to record what is shown during it.
    MessageWatch messages;
    dialog.findChild<QPushButton *>("ok")->click();
    if (refused) {
        QCOMPARE(messages.texts, QStringList { m_table.value("ids_inputv") });
        QVERIFY(dialog.isVisible());
        // A refusal is no dead end: a valid resolution is then accepted.
        field->setText("2");
        dialog.findChild<QPushButton *>("ok")->click();
        // Still one message: the second click added none.
        QCOMPARE(messages.texts.size(), 1);
        QCOMPARE(dialog.resolution(), 2.0);
    } else {
        QVERIFY(messages.texts.isEmpty());
        // Exact on purpose, as QCOMPARE lets doubles differ slightly.
        QVERIFY(dialog.resolution() == answer);
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TstGkReadCalibDlg::storedCalibration_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("answer");

    QTest::addRow("10X") << 1 << "10000000.00" << 1e7;
    QTest::addRow("40X") << 2 << "40000000.00" << 4e7;
}

void TstGkReadCalibDlg::storedCalibration()
{
    QFETCH(int, index);
    QFETCH(QString, shown);
    QFETCH(double, answer);
    GkReadCalibDlg dialog(kStored, kCurrent);
    dialog.show();
    auto *box = dialog.findChild<QComboBox *>("magnification");
    auto *field = dialog.findChild<QLineEdit *>("resolution");
    box->setCurrentIndex(index);
    QCOMPARE(field->text(), shown);
    QVERIFY(!field->isEnabled());
    // Back on the typed-in entry, the user starts from the calibration chosen last.
    box->setCurrentIndex(0);
    QCOMPARE(field->text(), shown);
    QVERIFY(field->isEnabled());
    // Chosen again so that "ok" is clicked with the calibration selected, not the typed-in entry.
    box->setCurrentIndex(index);
    MessageWatch messages;
    dialog.findChild<QPushButton *>("ok")->click();
    QVERIFY(messages.texts.isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.resolution(), answer);
}

QTEST_MAIN(TstGkReadCalibDlg)
#include "tst_gkreadcalibdlg.moc"
