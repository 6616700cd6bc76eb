// The colour-mode panel: a click reports the mode and whether it is colour, every time; a mode put
// on the panel reports nothing; negative is offered only by the UVC variant.
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include "gkchromapanel.h"
#include "maploader.h"
#include "panelrows.h"

namespace {

// Text keys indexed by mode code: 0 colour, 1 gray, 2 negative. radio() and checkedCode() depend
// on this order.
const char *const kModeKeys[]
    = { "IDD_CAMERAMODE.color", "IDD_CAMERAMODE.gray", "IDD_CAMERAMODE.neg" };

} // namespace

// Tests reach the buttons by their captions and the panel's state through checkedCode(), so they
// need no access to the panel's own button members. The data rows pair the plain and the UVC
// variant with the same three codes.
class TstGkChromaPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void buttonsShown_data();
    void buttonsShown();
    void clickReportsTheMode_data();
    void clickReportsTheMode();
    void setColorMode_data();
    void setColorMode();
    void setColorModeChecked_data();
    void setColorModeChecked();

private:
    // The code must be 0 to 2, as it indexes the key table. A hidden button is found as well,
    // which the plain variant needs for its negative button.
    QRadioButton *radio(QWidget *panel, int code)
    {
        return childWithText<QRadioButton>(panel, m_table.value(kModeKeys[code]));
    }
    // The code of the checked button; the group keeps at most one checked.
    int checkedCode(QWidget *panel)
    {
        for (int code = 0; code < 3; ++code) {
            if (radio(panel, code)->isChecked()) {
                return code;
            }
        }
        // No button is checked; none of the expected codes equals this, so such a state fails the
        // comparison.
        return -1;
    }

    MapLoader m_table;
};

void TstGkChromaPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkChromaPanel::buttonsShown_data()
{
    QTest::addColumn<bool>("uvc");
    QTest::addColumn<bool>("negativeShown");
    QTest::addRow("plain") << false << false;
    QTest::addRow("uvc") << true << true;
}

void TstGkChromaPanel::buttonsShown()
{
    QFETCH(bool, uvc);
    QFETCH(bool, negativeShown);
    GkChromaPanel panel(nullptr, uvc);
    // The panel must be shown first: isVisible() is false inside a window that is not, and the y
    // positions compared below come from the layout.
    QVERIFY(showPanel(&panel));
    QCOMPARE(panel.m_strTitle, m_table.value("ids_colorgray"));
    QCOMPARE(panel.m_strIconPath, QString(":/images/mode.png"));
    QVERIFY(radio(&panel, 0)->isVisible());
    QVERIFY(radio(&panel, 1)->isVisible());
    QCOMPARE(radio(&panel, 2)->isVisible(), negativeShown);
    // Colour is the mode a new panel starts with, in both variants.
    QCOMPARE(checkedCode(&panel), 0);
    QVERIFY(panel.IsPolyMode());
    // Stacked in code order.
    QVERIFY(radio(&panel, 0)->y() < radio(&panel, 1)->y());
    // A hidden button gets no place from the layout, so its position is compared only where
    // negative is offered.
    if (negativeShown) {
        QVERIFY(radio(&panel, 1)->y() < radio(&panel, 2)->y());
    }
}

void TstGkChromaPanel::clickReportsTheMode_data()
{
    QTest::addColumn<bool>("uvc");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("colour");
    QTest::addRow("plainGray") << false << 1 << false;
    // Clicking a button that is already checked toggles nothing, so the report has to come from
    // the click itself.
    QTest::addRow("plainColourAlreadyChecked") << false << 0 << true;
    QTest::addRow("uvcGray") << true << 1 << false;
    QTest::addRow("uvcNegative") << true << 2 << false;
    QTest::addRow("uvcColourAlreadyChecked") << true << 0 << true;
}

void TstGkChromaPanel::clickReportsTheMode()
{
    QFETCH(bool, uvc);
    QFETCH(int, code);
    QFETCH(bool, colour);
    GkChromaPanel panel(nullptr, uvc);
    QVERIFY(showPanel(&panel));
    QSignalSpy clicked(&panel, &GkChromaPanel::clickedColorMode);

    clickButton(radio(&panel, code));
    // Exactly one report: changing from one button to another toggles two of them, and this must
    // not give two signals.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), code);
    // The second argument is true for code 0 alone; negative counts as not colour.
    QCOMPARE(clicked.at(0).at(1).toBool(), colour);
    QCOMPARE(panel.IsPolyMode(), colour);
    // A click on the checked button reports again.
    clickButton(radio(&panel, code));
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(clicked.at(1).at(0).toInt(), code);
}

void TstGkChromaPanel::setColorMode_data()
{
    QTest::addColumn<bool>("uvc");
    QTest::addColumn<int>("before");
    QTest::addColumn<qlonglong>("code");
    QTest::addColumn<int>("checked");
    QTest::addRow("gray") << false << 0 << 1LL << 1;
    QTest::addRow("colourFromGray") << false << 1 << 0LL << 0;
    // A code outside 0 to 2 falls back to colour. These rows start from another mode, so a call
    // that was ignored would be noticed.
    QTest::addRow("unknownIsColour") << false << 1 << 7LL << 0;
    QTest::addRow("negativeCodeIsColour") << true << 2 << -1LL << 0;
    // Wrapped to 32 bits this code would read 2.
    QTest::addRow("beyond32BitsIsColour") << true << 1 << (1LL << 32) + 2 << 0;
    // The plain variant does not show negative, but the camera's code still checks it.
    QTest::addRow("plainNegative") << false << 0 << 2LL << 2;
    QTest::addRow("uvcNegativeFromGray") << true << 1 << 2LL << 2;
    QTest::addRow("uvcGrayFromNegative") << true << 2 << 1LL << 1;
}

void TstGkChromaPanel::setColorMode()
{
    QFETCH(bool, uvc);
    QFETCH(int, before);
    QFETCH(qlonglong, code);
    QFETCH(int, checked);
    GkChromaPanel panel(nullptr, uvc);
    // The starting mode is put on before the spy exists, then checked, so the test really starts
    // where the row says.
    panel.setColorMode(before);
    QCOMPARE(checkedCode(&panel), before);
    QSignalSpy clicked(&panel, &GkChromaPanel::clickedColorMode);

    panel.setColorMode(code);
    QCOMPARE(checkedCode(&panel), checked);
    // Holds for the plain variant with code 2 too: its checked button is hidden, yet the panel
    // says it is not in colour.
    QCOMPARE(panel.IsPolyMode(), checked == 0);
    QCOMPARE(clicked.count(), 0);
}

void TstGkChromaPanel::setColorModeChecked_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("colour");
    QTest::addColumn<int>("checked");
    QTest::addRow("colourFromNegative") << 2 << true << 0;
    QTest::addRow("colourFromGray") << 1 << true << 0;
    QTest::addRow("colourKept") << 0 << true << 0;
    QTest::addRow("grayFromColour") << 0 << false << 1;
    // A bool cannot tell gray from negative, so false gives gray even when negative was checked.
    QTest::addRow("grayFromNegative") << 2 << false << 1;
}

void TstGkChromaPanel::setColorModeChecked()
{
    QFETCH(int, before);
    QFETCH(bool, colour);
    QFETCH(int, checked);
    // The UVC variant, so that the rows starting from negative start from a mode it offers.
    GkChromaPanel panel(nullptr, true);
    panel.setColorMode(before);
    QSignalSpy clicked(&panel, &GkChromaPanel::clickedColorMode);

    panel.setColorModeChecked(colour);
    QCOMPARE(checkedCode(&panel), checked);
    QCOMPARE(clicked.count(), 0);
}

QTEST_MAIN(TstGkChromaPanel)
#include "tst_gkchromapanel.moc"
