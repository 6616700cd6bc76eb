// The scale-bar dialog: the lengths it refuses and the unit it answers.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "gkscalebardlg.h"
#include "maploader.h"
#include "modalwatch.h"

// Drives the dialog through its child widgets, which are found by object name, and checks what it
// answers. The English text table is loaded once before the first test, and each test then builds
// its own dialog from a calibrated flag and a unit index. Text goes in as key events and a button
// click ends the input; after that the test reads the messages, the dialog's result and its
// getters.
class TstGkScaleBarDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void length_data();
    void length();
    void unit_data();
    void unit();
    void cancel();

private:
    MapLoader m_table;
};

void TstGkScaleBarDlg::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkScaleBarDlg::length_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");

    QTest::addRow("half") << "0.5" << false;
    QTest::addRow("zero") << "0" << true;
    QTest::addRow("negative") << "-3" << true;
    QTest::addRow("letters") << "abc" << true;
    QTest::addRow("notANumber") << "nan" << true;
    QTest::addRow("infinite") << "inf" << true;
    QTest::addRow("empty") << "" << true;
    // Positive, but below the smallest normal float of about 1.18e-38, so it is refused as zero
    // is.
    QTest::addRow("belowSmallestNormalFloat") << "1e-39" << true;
}

void TstGkScaleBarDlg::length()
{
    QFETCH(QString, text);
    QFETCH(bool, refused);
    GkScaleBarDlg dialog(true, 2);
    dialog.show();
    QTest::keyClicks(dialog.findChild<QLineEdit *>("length"), text);
    // Created after the typing, so the list holds just what the click on OK brings up.
    MessageWatch messages;
    dialog.findChild<QPushButton *>("ok")->click();
    if (refused) {
        QCOMPARE(messages.texts, QStringList { m_table.value("ids_inputv") });
        // The dialog stays open for another try. The bound below is false for NaN and for
        // infinity, so getLength must not hand on either of them.
        QVERIFY(dialog.isVisible());
        // The main window reads no usable length from a refused text.
        QVERIFY(dialog.getLength() < 1e-38f);
    } else {
        QVERIFY(messages.texts.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.getLength(), text.toFloat());
    }
}

void TstGkScaleBarDlg::unit_data()
{
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("answer");

    QTest::addRow("calibratedMicrometre") << true << 2 << 2;
    QTest::addRow("calibratedInch") << true << 6 << 6;
    // Without calibration the given unit 2 is dropped and the answer is 0, the pixel entry.
    QTest::addRow("uncalibratedIsPixels") << false << 2 << 0;
}

void TstGkScaleBarDlg::unit()
{
    QFETCH(bool, calibrated);
    QFETCH(int, given);
    QFETCH(int, answer);
    GkScaleBarDlg dialog(calibrated, given);
    QCOMPARE(dialog.windowTitle(), QString("Scale Bar"));
    auto *box = dialog.findChild<QComboBox *>("unit");
    // A failed check leaves the function, so the box is known to exist before the calibrated
    // branch dereferences it.
    QCOMPARE(box != nullptr, calibrated);
    if (calibrated) {
        QCOMPARE(box->count(), 7);
        QCOMPARE(box->itemText(0), m_table.value("IDD_CALIBRATE.pi"));
        QCOMPARE(box->itemText(2), QString("Micrometer(µm)"));
    } else {
        QVERIFY(dialog.findChild<QLabel *>());
        QCOMPARE(dialog.findChild<QLabel *>()->text(), m_table.value("IDD_CALIBRATE.pi"));
    }
    QCOMPARE(dialog.getUnit(), answer);
    // Enter in a QDialog presses an auto-default button, so it has to reach OK and not Cancel.
    QVERIFY(dialog.findChild<QPushButton *>("ok")->autoDefault());
    QVERIFY(!dialog.findChild<QPushButton *>("cancel")->autoDefault());
}

void TstGkScaleBarDlg::cancel()
{
    GkScaleBarDlg dialog(false, 0);
    dialog.show();
    QTest::keyClicks(dialog.findChild<QLineEdit *>("length"), "5");
    dialog.findChild<QPushButton *>("cancel")->click();
    // Rejected is also the value a new QDialog starts with, so the hidden window below is the sign
    // that the button acted.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(TstGkScaleBarDlg)
#include "tst_gkscalebardlg.moc"
