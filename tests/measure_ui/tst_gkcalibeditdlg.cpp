// The edit dialog of one calibration: what it shows, what it refuses and what it answers.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "gkcalibeditdlg.h"
#include "maploader.h"
#include "modalwatch.h"

namespace {

// The tests edit the first entry; the second is there for its name, which must not be taken. The
// first resolution has more decimals than the field shows, so lost precision would be noticed.
const QList<Calibration> kStored = { { "10X", 3937.007874, 6 }, { "40X", 4e7, 2 } };

} // namespace

// Each test opens the dialog on the first stored calibration with the whole list beside it, finds
// the fields by object name and presses a button by code. An accepted dialog is read through
// getCalibration; a refusal is known by its message and by the dialog staying open.
class TstGkCalibEditDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fieldsShowTheCalibration();
    void accept_data();
    void accept();
    void cancel();

private:
    MapLoader m_table;
};

void TstGkCalibEditDlg::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkCalibEditDlg::fieldsShowTheCalibration()
{
    GkCalibEditDlg dialog(kStored[0], kStored);
    auto *magnification = dialog.findChild<QComboBox *>("magnification");
    auto *unit = dialog.findChild<QComboBox *>("unit");
    QCOMPARE(dialog.windowTitle(), QString("Edit"));
    QCOMPARE(magnification->currentText(), QString("10X"));
    QCOMPARE(magnification->count(), 5);
    QCOMPARE(dialog.findChild<QLineEdit *>("resolution")->text(), QString("3937.01"));
    // The list position is the unit number less one: unit 6 sits at index 5, and index 2 in accept
    // answers unit 3.
    QCOMPARE(unit->currentIndex(), 5);
    QCOMPARE(unit->itemText(1), QString("Micrometer(µm)"));
    QVERIFY(unit->lineEdit()->isReadOnly());
    // Equal limits mean that the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    // A resolution left as shown keeps the precision the field rounds away.
    const Calibration answer = dialog.getCalibration();
    QCOMPARE(answer.magnification, QString("10X"));
    // Compared with == on purpose, because QCOMPARE allows doubles a small relative difference.
    QVERIFY(answer.resolution == 3937.007874);
    QCOMPARE(answer.unit, 6);
}

void TstGkCalibEditDlg::accept_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QString>("message"); // key of the refusal, empty when accepted

    QTest::addRow("half") << "10X"
                          << "0.5"
                          << "";
    // The edited calibration is itself in the stored list, so the search for duplicates has to
    // pass over it or no edit could keep its name.
    QTest::addRow("keepsOwnName") << "10X"
                                  << "12345"
                                  << "";
    QTest::addRow("newName") << "63X"
                             << "12345"
                             << "";
    // Names are compared with case: "40x" is free although "40X" is stored.
    QTest::addRow("otherNameDiffersInCase") << "40x"
                                            << "12345"
                                            << "";
    QTest::addRow("otherStoredName") << "40X"
                                     << "12345"
                                     << "ids_calibratedlgmagnificationexists";
    QTest::addRow("zero") << "10X"
                          << "0"
                          << "ids_inputv";
    QTest::addRow("negative") << "10X"
                              << "-3"
                              << "ids_inputv";
    QTest::addRow("letters") << "10X"
                             << "abc"
                             << "ids_inputv";
    QTest::addRow("notANumber") << "10X"
                                << "nan"
                                << "ids_inputv";
    QTest::addRow("infinite") << "10X"
                              << "inf"
                              << "ids_inputv";
    QTest::addRow("noResolution") << "10X"
                                  << ""
                                  << "ids_inputv";
    QTest::addRow("noName") << ""
                            << "12345"
                            << "ids_inputv";
}

void TstGkCalibEditDlg::accept()
{
    QFETCH(QString, name);
    QFETCH(QString, resolution);
    QFETCH(QString, message);
    GkCalibEditDlg dialog(kStored[0], kStored);
    // Shown first, since the refusal branch checks that the dialog is still visible.
    dialog.show();
    dialog.findChild<QComboBox *>("magnification")->setEditText(name);
    dialog.findChild<QLineEdit *>("resolution")->setText(resolution);
    dialog.findChild<QComboBox *>("unit")->setCurrentIndex(2);
    // Must be in place before the click, which may bring up a message that waits for an answer.
    MessageWatch messages;
    dialog.findChild<QPushButton *>("ok")->click();
    if (message.isEmpty()) {
        QVERIFY(messages.texts.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const Calibration answer = dialog.getCalibration();
        QCOMPARE(answer.magnification, name);
        QCOMPARE(answer.resolution, resolution.toDouble());
        QCOMPARE(answer.unit, 3);
    } else {
        // Exactly one message is expected. Only a text with %s takes in the name; the others pass
        // through replace unchanged.
        QCOMPARE(messages.texts,
                 QStringList { m_table.value(message.toUtf8().constData()).replace("%s", name) });
        QVERIFY(dialog.isVisible());
    }
}

void TstGkCalibEditDlg::cancel()
{
    GkCalibEditDlg dialog(kStored[0], kStored);
    dialog.show();
    dialog.findChild<QPushButton *>("cancel")->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(TstGkCalibEditDlg)
#include "tst_gkcalibeditdlg.moc"
