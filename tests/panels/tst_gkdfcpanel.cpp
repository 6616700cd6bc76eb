// The dark-field panel: its state at construction, what the coordinator sets during a capture,
// and what the capture button and the enable box report.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include "gkdfcpanel.h"
#include "maploader.h"

// Each test builds its own panel, so no widget state passes from one test to the next; only the
// text table is shared. The setters play the coordinator's part and QSignalSpy records what the
// panel reports back. QtTest runs the private slots alone, so the helper below can share the name
// of a test.
class TstGkDfcPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void captureButton();
    void enableBox_data();
    void enableBox();
    void enableDfc();
    void missingTexts();

private:
    // Tells the buttons apart by their flat property alone and returns the first that is not flat.
    // Callers use the result unchecked, so the panel has to keep one such button.
    static QPushButton *captureButton(GkDfcPanel &panel)
    {
        // The header's own collapse button is a push button too; the capture button is the one
        // in the group box.
        for (QPushButton *button : panel.findChildren<QPushButton *>()) {
            if (!button->isFlat()) {
                return button;
            }
        }
        return nullptr;
    }

    // A member rather than a local, so that it outlives the panels the tests create.
    MapLoader m_table;
};

void TstGkDfcPanel::initTestCase()
{
    // GK_SOURCE_DIR has to be a string literal: the compiler joins it to "/i18n".
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkDfcPanel::construction()
{
    GkDfcPanel panel;
    QCOMPARE(panel.m_strTitle, m_table.value("ids_dfc"));
    // A QIcon made from a path can be non-null and still draw nothing, so a real pixmap is asked
    // for.
    QVERIFY(!QIcon(panel.m_strIconPath).pixmap(24, 24).isNull());
    auto *box = panel.findChild<QCheckBox *>();
    QCOMPARE(box->text(), m_table.value("ids_en"));
    QVERIFY(!box->isEnabled());
    QVERIFY(!box->isChecked());
    auto *spin = panel.findChild<QSpinBox *>();
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 99);
    QCOMPARE(spin->value(), 10);
    QCOMPARE(panel.getCurrentNums(), 10);
    QCOMPARE(captureButton(panel)->text(), m_table.value("ids_capture"));
    // The texts are gathered first and then searched, so the checks do not depend on the order of
    // the labels.
    QStringList labels;
    for (QLabel *label : panel.findChildren<QLabel *>()) {
        labels << label->text();
    }
    QVERIFY(labels.contains(m_table.value("ids_qu")));
    QVERIFY(labels.contains(m_table.value("IDD_CAMERADFC.tip")));
    QVERIFY(labels.contains(QString()));

    // The spin box limits the value to its maximum, so 250 is read back as 99.
    spin->setValue(250);
    QCOMPARE(panel.getCurrentNums(), 99);
}

void TstGkDfcPanel::captureButton()
{
    GkDfcPanel panel;
    QSignalSpy capture(&panel, &GkDfcPanel::clickedDfcCapture);
    panel.setBtnText(m_table.value("ids_stop"));
    panel.setProgressInfo(QStringLiteral("3 / 10"));
    // The spy was there before both setters, so zero shows that new texts alone do not start a
    // capture.
    QCOMPARE(capture.count(), 0);
    QPushButton *button = captureButton(panel);
    QCOMPARE(button->text(), m_table.value("ids_stop"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(capture.count(), 1);
    bool shown = false;
    for (QLabel *label : panel.findChildren<QLabel *>()) {
        shown = shown || label->text() == QStringLiteral("3 / 10");
    }
    QVERIFY(shown);
}

void TstGkDfcPanel::enableBox_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::addColumn<bool>("initially");
    QTest::addColumn<bool>("set");
    // The values the signal has to carry, in order; an empty list means no signal. In the click
    // rows "set" is the state expected after the click, since a click can only toggle.
    QTest::addColumn<QList<bool>>("reported");

    QTest::addRow("setOn") << false << false << true << QList<bool> { true };
    QTest::addRow("setOff") << false << true << false << QList<bool> { false };
    QTest::addRow("setAsItIs") << false << true << true << QList<bool> {};
    QTest::addRow("clickOn") << true << false << true << QList<bool> { true };
    QTest::addRow("clickOff") << true << true << false << QList<bool> { false };
}

void TstGkDfcPanel::enableBox()
{
    QFETCH(bool, byClick);
    QFETCH(bool, initially);
    QFETCH(bool, set);
    QFETCH(QList<bool>, reported);
    GkDfcPanel panel;
    panel.setCheckBoxEnabled(true);
    // Set before the spy exists, so that a signal from this preparation is not counted.
    panel.setCheckBoxChecked(initially);
    auto *box = panel.findChild<QCheckBox *>();
    QSignalSpy status(&panel, &GkDfcPanel::dfcStatusChanged);
    if (byClick) {
        // Shown first so that the box has its laid-out size when its centre is worked out.
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    } else {
        panel.setCheckBoxChecked(set);
    }
    QCOMPARE(box->isChecked(), set);
    QList<bool> got;
    for (const QList<QVariant> &args : qAsConst(status)) {
        got << args.at(0).toBool();
    }
    // Comparing the whole list checks number and values together: a change to on reported twice
    // would give { true, true } and fail against { true }.
    QCOMPARE(got, reported);

    panel.setCheckBoxEnabled(false);
    QVERIFY(!box->isEnabled());
}

void TstGkDfcPanel::enableDfc()
{
    GkDfcPanel panel;
    panel.enableDfc(false);
    QVERIFY(!captureButton(panel)->isEnabled());
    QVERIFY(!panel.findChild<QSpinBox *>()->isEnabled());
    // The enable box has its own switch.
    panel.setCheckBoxEnabled(true);
    QVERIFY(panel.findChild<QCheckBox *>()->isEnabled());
    panel.enableDfc(true);
    QVERIFY(captureButton(panel)->isEnabled());
    QVERIFY(panel.findChild<QSpinBox *>()->isEnabled());
}

void TstGkDfcPanel::missingTexts()
{
    MapLoader empty;
    GkDfcPanel panel;
    // Put back before the checks, because a failing check returns at once and g_ml must not be
    // left on the local table, which ends with this function.
    g_ml = &m_table;
    QVERIFY(panel.m_strTitle.isEmpty());
    QVERIFY(captureButton(panel)->text().isEmpty());
    QCOMPARE(panel.getCurrentNums(), 10);
}

QTEST_MAIN(TstGkDfcPanel)
#include "tst_gkdfcpanel.moc"
