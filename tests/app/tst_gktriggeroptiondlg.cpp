// The trigger option dialog: exactly one of its two boxes is ticked, the direct-show flag agrees
// with the first, and the naming rules are only editable while the frames go to disk.
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "gksavepanel.h"
#include "gktriggeroptiondlg.h"
#include "maploader.h"

namespace {

// Drives the trigger option dialog by key presses and setter calls, then has verifyAgrees compare
// four views of one choice: the flag, both ticks and the naming panel's enabled state. With
// directShow true the first box is ticked, the second is not and the panel is disabled; false
// reverses all of that. A failed QCOMPARE returns only from the helper, so the calling slot still
// runs its remaining lines.
void verifyAgrees(GkTriggerOptionDlg &dlg, bool directShow)
{
    QCOMPARE(dlg.isDirectShowMode(), directShow);
    QCOMPARE(dlg.directShowBox()->isChecked(), directShow);
    QCOMPARE(dlg.saveBox()->isChecked(), !directShow);
    QCOMPARE(dlg.savePanel()->isEnabled(), !directShow);
}

} // namespace

class TstGkTriggerOptionDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void boxClicks_data();
    void boxClicks();
    void setIsDirectShowMode_data();
    void setIsDirectShowMode();
    void okAndCancel_data();
    void okAndCancel();

private:
    MapLoader m_table;
};

void TstGkTriggerOptionDlg::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkTriggerOptionDlg::construction()
{
    GkTriggerOptionDlg dlg(nullptr);
    verifyAgrees(dlg, true);
    QCOMPARE(dlg.directShowBox()->title(), QString("Show the frames as image tabs"));
    QCOMPARE(dlg.saveBox()->title(), QString("Save the frames to disk"));
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    // A checkable QGroupBox disables its children while unticked, so a panel lying inside the save
    // box can't be edited in direct-show mode.
    QVERIFY(dlg.saveBox()->isAncestorOf(dlg.savePanel()));
    QVERIFY(!dlg.savePanel()->findChild<QRadioButton *>("video")->isVisibleTo(&dlg));
    const SSParam params { "/a", 1, "p", 2, 1, "/b", 2, "q", 3, 0 };
    dlg.setParams(params);
    QCOMPARE(dlg.savePanel()->getParams(), params);
}

void TstGkTriggerOptionDlg::boxClicks_data()
{
    QTest::addColumn<QString>("clicks"); // d the direct-show box, s the save box
    QTest::addColumn<bool>("directShow");

    QTest::addRow("untickDirectShow") << "d" << false;
    QTest::addRow("tickSave") << "s" << false;
    QTest::addRow("tickDirectShowAgain") << "sd" << true;
    QTest::addRow("untickSave") << "ss" << true;
    // Each press flips the mode whichever box gets it, because the other box follows. From the
    // initial true, d gives false, s true, d false and s true, so an even number of presses ends
    // where it began.
    QTest::addRow("backAndForth") << "dsds" << true;
    QTest::addRow("odd") << "dds" << false;
}

void TstGkTriggerOptionDlg::boxClicks()
{
    QFETCH(QString, clicks);
    QFETCH(bool, directShow);
    GkTriggerOptionDlg dlg(nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    for (QChar c : clicks) {
        // Space toggles a checkable group box as a click on its tick does.
        QTest::keyClick(c == 'd' ? dlg.directShowBox() : dlg.saveBox(), Qt::Key_Space);
    }
    verifyAgrees(dlg, directShow);
}

void TstGkTriggerOptionDlg::setIsDirectShowMode_data()
{
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<bool>("mode");
    QTest::addRow("toDisk") << "" << false;
    QTest::addRow("toTabs") << "" << true;
    QTest::addRow("toDiskAfterClick") << "s" << false;
    // A new dialog starts in direct show and s moves it to disk, so the four rows request both
    // modes from both starting states, including the two requests that change nothing.
    QTest::addRow("toTabsAfterClick") << "s" << true;
}

void TstGkTriggerOptionDlg::setIsDirectShowMode()
{
    QFETCH(QString, clicks);
    QFETCH(bool, mode);
    GkTriggerOptionDlg dlg(nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    for (QChar c : clicks) {
        QTest::keyClick(c == 'd' ? dlg.directShowBox() : dlg.saveBox(), Qt::Key_Space);
    }
    dlg.setIsDirectShowMode(mode);
    verifyAgrees(dlg, mode);
}

void TstGkTriggerOptionDlg::okAndCancel_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addRow("ok") << "ok" << int(QDialog::Accepted);
    QTest::addRow("cancel") << "cancel" << int(QDialog::Rejected);
}

void TstGkTriggerOptionDlg::okAndCancel()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    GkTriggerOptionDlg dlg(nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Moves the dialog away from its initial mode, so that the last check would notice if OK or
    // Cancel put the boxes back.
    QTest::keyClick(dlg.directShowBox(), Qt::Key_Space);
    // Neither Accepted (1) nor Rejected (0), so a click without effect can't pass for a cancel.
    dlg.setResult(-1);
    QTest::mouseClick(dlg.findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(dlg.result(), result);
    // Either way the dialog keeps the boxes as they were left.
    verifyAgrees(dlg, false);
}

QTEST_MAIN(TstGkTriggerOptionDlg)
#include "tst_gktriggeroptiondlg.moc"
