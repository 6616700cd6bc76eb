// The flip panel: a click reports the box's new state, a state set from outside reports nothing.
#include <QCheckBox>
#include <QSignalSpy>
#include <QtTest>

#include "gkflippanel.h"
#include "maploader.h"

// Drives the two check boxes of the panel from both sides. A mouse click must come out as
// clickedHFlip or clickedVFlip with the new state, while setHFlipChecked() and setVFlipChecked()
// move the box silently. One test body serves both directions: own is the box under test and other
// the one that has to stay untouched.
class TstGkFlipPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void flips_data();
    void flips();

private:
    MapLoader m_table;
};

void TstGkFlipPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkFlipPanel::construction()
{
    GkFlipPanel panel;
    QCOMPARE(panel.m_strTitle, m_table.value("ids_flip"));
    // A wrong resource path still makes a QIcon, so the pixmap is what shows that the picture
    // loads.
    QVERIFY(!QIcon(panel.m_strIconPath).pixmap(24, 24).isNull());
    const QList<QCheckBox *> boxes = panel.findChildren<QCheckBox *>();
    QCOMPARE(boxes.size(), 2);
    for (QCheckBox *box : boxes) {
        QVERIFY(!box->isChecked());
    }
}

void TstGkFlipPanel::flips_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addRow("horizontal") << true;
    QTest::addRow("vertical") << false;
}

void TstGkFlipPanel::flips()
{
    QFETCH(bool, horizontal);
    GkFlipPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCheckBox *own = nullptr;
    QCheckBox *other = nullptr;
    for (QCheckBox *box : panel.findChildren<QCheckBox *>()) {
        // The boxes are told apart by their text, so m_table has to be loaded before the panel is
        // built.
        const bool isHorizontal = box->text() == m_table.value("IDD_CAMERAFLIP.h");
        (isHorizontal == horizontal ? own : other) = box;
    }
    QVERIFY(own && other);
    QSignalSpy hFlip(&panel, &GkFlipPanel::clickedHFlip);
    QSignalSpy vFlip(&panel, &GkFlipPanel::clickedVFlip);
    QSignalSpy &ownSpy = horizontal ? hFlip : vFlip;
    QSignalSpy &otherSpy = horizontal ? vFlip : hFlip;

    // On the indicator: the box's own text may end before its middle.
    const QPoint indicator(6, own->height() / 2);
    // Two clicks bring the box back to unchecked, so the later call with true is a real change.
    QTest::mouseClick(own, Qt::LeftButton, {}, indicator);
    QTest::mouseClick(own, Qt::LeftButton, {}, indicator);
    QCOMPARE(ownSpy.count(), 2);
    QCOMPARE(ownSpy.at(0).at(0).toBool(), true);
    QCOMPARE(ownSpy.at(1).at(0).toBool(), false);

    // From outside: the box follows, nothing is reported.
    if (horizontal) {
        panel.setHFlipChecked(true);
        panel.enabledHFlip(false);
    } else {
        panel.setVFlipChecked(true);
        panel.enabledVFlip(false);
    }
    QVERIFY(own->isChecked());
    QVERIFY(!own->isEnabled());
    QVERIFY(other->isEnabled());
    QVERIFY(!other->isChecked());
    // Still the two reports of the clicks.
    QCOMPARE(ownSpy.count(), 2);
    QCOMPARE(otherSpy.count(), 0);
}

QTEST_MAIN(TstGkFlipPanel)
#include "tst_gkflippanel.moc"
