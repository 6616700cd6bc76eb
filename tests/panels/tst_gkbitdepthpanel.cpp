// The bit-depth panel: labels and states from the camera's maximum and mode, what a click
// reports, and labels made from translations that do not hold the one expected placeholder.
#include <QGroupBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include "gkbitdepthpanel.h"
#include "maploader.h"

// Checks a GkBitdepthPanel through its two radio buttons, its group box, GetBitdepthMode() and the
// clickedBitdepth signal. Tests show the panel first, because buttons() tells the low button from
// the high one by position. Values set from code must change the buttons without a signal, while a
// click must send exactly one. The button labels come from the "ids_bits" text, which init()
// restores before each row because oddTranslations() replaces it in the shared table.
class TstGkBitdepthPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void construction();
    void setBitdepthMode_data();
    void setBitdepthMode();
    void clickReportsTheMode_data();
    void clickReportsTheMode();
    void oddTranslations_data();
    void oddTranslations();

private:
    // Returns the buttons from top to bottom, so index 0 is the low depth and 1 the high one. The
    // panel must be laid out before the call: with equal heights the text decides, and "12 bits"
    // sorts before "8 bits".
    static QList<QRadioButton *> buttons(GkBitdepthPanel &panel)
    {
        QList<QRadioButton *> list = panel.findChildren<QRadioButton *>();
        std::sort(list.begin(), list.end(), [](QRadioButton *a, QRadioButton *b) {
            return a->y() < b->y() || (a->y() == b->y() && a->text() < b->text());
        });
        return list;
    }

    MapLoader m_table;
};

void TstGkBitdepthPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkBitdepthPanel::init()
{
    m_table.insert("ids_bits", "%d bits", false);
}

// Before any camera value arrives the labels read 8 and 16, neither button is chosen and the mode
// is -1, which stands for no choice.
void TstGkBitdepthPanel::construction()
{
    GkBitdepthPanel panel;
    QCOMPARE(panel.m_strTitle, m_table.value("ids_bitdepth"));
    QVERIFY(!QIcon(panel.m_strIconPath).pixmap(24, 24).isNull());
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QList<QRadioButton *> radios = buttons(panel);
    QCOMPARE(radios.size(), 2);
    QCOMPARE(radios[0]->text(), QStringLiteral("8 bits"));
    QCOMPARE(radios[1]->text(), QStringLiteral("16 bits"));
    QVERIFY(!radios[0]->isChecked());
    QVERIFY(!radios[1]->isChecked());
    QCOMPARE(panel.GetBitdepthMode(), -1);
}

// lowEnabled and highEnabled are the buttons' own states and boxEnabled is that of the group box
// around them. expectedMode is what the panel reports afterwards, which for a refused mode is the
// 1 set beforehand.
void TstGkBitdepthPanel::setBitdepthMode_data()
{
    QTest::addColumn<qlonglong>("maximum");
    QTest::addColumn<qlonglong>("mode");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("highText");
    QTest::addColumn<bool>("lowEnabled");
    QTest::addColumn<bool>("highEnabled");
    QTest::addColumn<int>("expectedMode");
    QTest::addColumn<bool>("boxEnabled");

    // Before each row: maximum 12, mode 1, checked; both enabled.
    QTest::addRow("eightBitsOnly")
        << 8LL << 0LL << true << QStringLiteral("16 bits") << true << false << 0 << true;
    QTest::addRow("twelveBitsHigh")
        << 12LL << 1LL << true << QStringLiteral("12 bits") << true << true << 1 << true;
    // checked = false for mode 1 selects the other button, so the panel reports 0.
    QTest::addRow("twelveBitsLowChosen")
        << 12LL << 1LL << false << QStringLiteral("12 bits") << true << true << 0 << true;
    QTest::addRow("fourteenBitsLow")
        << 14LL << 0LL << true << QStringLiteral("14 bits") << true << true << 0 << true;
    // Mode 2 has no button: the box is disabled and the earlier choice of 1 stays.
    QTest::addRow("unknownModeDisables")
        << 12LL << 2LL << true << QStringLiteral("12 bits") << true << true << 1 << false;
    // The maximum and the mode are judged separately: the label changes to 10 bits although the
    // mode is refused.
    QTest::addRow("negativeModeDisables")
        << 10LL << -1LL << true << QStringLiteral("10 bits") << true << true << 1 << false;
    // A maximum of 9 leaves the label at 12 bits, but the valid mode 0 is still applied.
    QTest::addRow("unknownMaximumChangesNothing")
        << 9LL << 0LL << true << QStringLiteral("12 bits") << true << true << 0 << true;
    // Held in 64 bits: the low word alone would read 8.
    QTest::addRow("maximumBeyondIntIsNotEight")
        << ((1LL << 32) + 8) << 0LL << true << QStringLiteral("12 bits") << true << true << 0
        << true;
    // The low 32 bits of this mode are 1. The reported mode would be 1 in either case, so it is
    // the disabled box that proves the value was not cut down.
    QTest::addRow("modeBeyondIntIsNotHigh")
        << 16LL << ((1LL << 32) + 1) << true << QStringLiteral("16 bits") << true << true << 1
        << false;
}

void TstGkBitdepthPanel::setBitdepthMode()
{
    QFETCH(qlonglong, maximum);
    QFETCH(qlonglong, mode);
    QFETCH(bool, checked);
    QFETCH(QString, highText);
    QFETCH(bool, lowEnabled);
    QFETCH(bool, highEnabled);
    QFETCH(int, expectedMode);
    QFETCH(bool, boxEnabled);
    GkBitdepthPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Gives every row the same start, away from a new panel's state, so that "unchanged" can be
    // told from "reset". The spy is attached afterwards and sees only the call under test.
    panel.setBitdepthMode(12, 1, true);
    QSignalSpy clicked(&panel, &GkBitdepthPanel::clickedBitdepth);

    panel.setBitdepthMode(maximum, mode, checked);
    const QList<QRadioButton *> radios = buttons(panel);
    QCOMPARE(radios[0]->text(), QStringLiteral("8 bits"));
    QCOMPARE(radios[1]->text(), highText);
    // Qt reports a widget as disabled when its parent is, so a button counts as enabled only if
    // the box is enabled too.
    QCOMPARE(radios[0]->isEnabled(), lowEnabled && boxEnabled);
    QCOMPARE(radios[1]->isEnabled(), highEnabled && boxEnabled);
    QCOMPARE(panel.GetBitdepthMode(), expectedMode);
    QCOMPARE(panel.findChild<QGroupBox *>()->isEnabled(), boxEnabled);
    QCOMPARE(clicked.count(), 0);
}

void TstGkBitdepthPanel::clickReportsTheMode_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("mode");
    QTest::addRow("eightBits") << 0 << 0;
    QTest::addRow("highBits") << 1 << 1;
}

void TstGkBitdepthPanel::clickReportsTheMode()
{
    QFETCH(int, button);
    QFETCH(int, mode);
    GkBitdepthPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Starts from the opposite mode, 1 for the low button and 0 for the high one, so the click
    // really changes the choice.
    panel.setBitdepthMode(12, 1 - mode, true);
    QSignalSpy clicked(&panel, &GkBitdepthPanel::clickedBitdepth);
    QRadioButton *radio = buttons(panel)[button];
    // On the indicator: the button's own text may end before its middle.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    // The click also unchecks the other button, and that change must not be reported as a second
    // signal.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), mode);
    QCOMPARE(clicked.at(0).at(1).toBool(), true);
}

// Only the first %d is replaced by the number and everything else is kept as it is. Texts with a
// second %d, with %s or with %n would make a printf-style call read arguments that were not
// passed; here they must simply show up in the label.
void TstGkBitdepthPanel::oddTranslations_data()
{
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");

    QTest::addRow("onePlaceholder")
        << QStringLiteral("%d Bit") << QStringLiteral("8 Bit") << QStringLiteral("12 Bit");
    QTest::addRow("noPlaceholder")
        << QStringLiteral("bits") << QStringLiteral("bits") << QStringLiteral("bits");
    QTest::addRow("twoPlaceholders")
        << QStringLiteral("%d of %d bits") << QStringLiteral("8 of %d bits")
        << QStringLiteral("12 of %d bits");
    QTest::addRow("stringPlaceholder")
        << QStringLiteral("%s bits") << QStringLiteral("%s bits") << QStringLiteral("%s bits");
    QTest::addRow("formatDirectives")
        << QStringLiteral("%n%x%p %d") << QStringLiteral("%n%x%p 8") << QStringLiteral("%n%x%p 12");
    // %1 is the mark that QString::arg() fills in, so this row shows that the number is not
    // inserted that way either.
    QTest::addRow("numberedPlaceholder")
        << QStringLiteral("%1 bits") << QStringLiteral("%1 bits") << QStringLiteral("%1 bits");
    QTest::addRow("loneMarkAtTheEnd")
        << QStringLiteral("%d%") << QStringLiteral("8%") << QStringLiteral("12%");
    // An empty translation gives empty labels, not a bare number.
    QTest::addRow("missingKey") << QStringLiteral("") << QStringLiteral("") << QStringLiteral("");
}

void TstGkBitdepthPanel::oddTranslations()
{
    QFETCH(QString, translation);
    QFETCH(QString, low);
    QFETCH(QString, high);
    // Has to be in the table before the panel is built and its labels are made.
    m_table.insert("ids_bits", translation, false);
    GkBitdepthPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The maximum of 12 makes the two labels differ, so both numbers are seen going through the
    // same text.
    panel.setBitdepthMode(12, 0, true);
    const QList<QRadioButton *> radios = buttons(panel);
    QCOMPARE(radios[0]->text(), low);
    QCOMPARE(radios[1]->text(), high);
}

QTEST_MAIN(TstGkBitdepthPanel)
#include "tst_gkbitdepthpanel.moc"
