// The options dialog (five pages behind their buttons, fixed size, OK and Cancel) and its
// language page (the label, one button per language, exact codes only).
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include "buildinfo.h"
#include "gkcalibmanagerpanel.h"
#include "gklangpanel.h"
#include "gkoptionpanel.h"
#include "gksavepanel.h"
#include "gksetdlg.h"
#include "gkshapesetpanel.h"
#include "maploader.h"

// Builds the options dialog or its language panel afresh in the test slots, drives it by clicks or
// direct calls, and compares what its accessors report. A slot with a _data partner runs once per
// row with new widgets, so rows share no widget state. The English text table and the global
// language count, set in initTestCase before the other slots, do last through the run.
class TstGkSetDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pages();
    void buttonsSwitchPages_data();
    void buttonsSwitchPages();
    void okAndCancel_data();
    void okAndCancel();
    void languageLabel_data();
    void languageLabel();
    void languageButtons();
    void setLanguage_data();
    void setLanguage();

private:
    // GkLangPanel is not handed this table, yet languageLabel expects an insert made here to reach
    // its label, so a changed entry must be restored before later panels are built.
    MapLoader m_table;
};

void TstGkSetDlg::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
    // languageButtons walks g_langarr from 0 to 14 and expects one button for each entry, so the
    // 15s there and this count have to change together.
    g_langcnt = 15;
}

void TstGkSetDlg::pages()
{
    GkSetDlg dlg(nullptr);
    QCOMPARE(dlg.size(), QSize(640, 480));
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    // The order matters: a position in this list must be both the tab index and the button id, so
    // id 1 has to give langPanel() and the text "Language".
    const QList<QWidget *> expected { dlg.savePanel(),
                                      dlg.langPanel(),
                                      dlg.optionPanel(),
                                      dlg.shapeSetPanel(),
                                      dlg.calibManagerPanel() };
    const QStringList texts { "Save", "Language", "Measurement List", "Objects", "Magnification" };
    QCOMPARE(dlg.pages()->count(), 5);
    // The dialog is not shown in this slot, so isVisible() would be false whatever the tab bar's
    // setting; isVisibleTo() tells whether it would appear along with the dialog.
    QVERIFY(!dlg.pages()->tabBar()->isVisibleTo(&dlg));
    for (int id = 0; id < 5; ++id) {
        QVERIFY(expected[id]);
        QCOMPARE(dlg.pages()->widget(id), expected[id]);
        QCOMPARE(dlg.pageButtons()->button(id)->text(), texts[id]);
    }
    QCOMPARE(dlg.pageButtons()->checkedId(), 0);
    QCOMPARE(dlg.pages()->currentIndex(), 0);
    // The save page offers the image and video choice.
    QVERIFY(dlg.savePanel()->findChild<QRadioButton *>("video")->isVisibleTo(dlg.savePanel()));

    const SSParam params { "/a", 1, "p", 2, 1, "/b", 2, "q", 3, 0 };
    dlg.setParams(params);
    QCOMPARE(dlg.savePanel()->getParams(), params);
}

void TstGkSetDlg::buttonsSwitchPages_data()
{
    QTest::addColumn<int>("id");
    QTest::addRow("save") << 0;
    QTest::addRow("language") << 1;
    QTest::addRow("columns") << 2;
    QTest::addRow("pens") << 3;
    QTest::addRow("calibrations") << 4;
}

void TstGkSetDlg::buttonsSwitchPages()
{
    QFETCH(int, id);
    GkSetDlg dlg(nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // From some other page, so that every button is seen to switch.
    QTest::mouseClick(dlg.pageButtons()->button((id + 2) % 5), Qt::LeftButton);
    // The page clicked first, (id + 2) % 5, is never id itself: 0 starts from 2, and 4 wraps round
    // to 1. Id 0 needs this because a new dialog already opens on page 0.
    QTest::mouseClick(dlg.pageButtons()->button(id), Qt::LeftButton);
    QCOMPARE(dlg.pages()->currentIndex(), id);
    QCOMPARE(dlg.pageButtons()->checkedId(), id);
}

void TstGkSetDlg::okAndCancel_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addRow("ok") << "ok" << int(QDialog::Accepted);
    QTest::addRow("cancel") << "cancel" << int(QDialog::Rejected);
}

void TstGkSetDlg::okAndCancel()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    GkSetDlg dlg(nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // QDialog::Rejected is 0, which is also the result of a dialog not yet answered. Starting from
    // -1 makes the cancel row fail if the click does nothing.
    dlg.setResult(-1);
    QTest::mouseClick(dlg.findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(dlg.result(), result);
    QVERIFY(!dlg.isVisible());
}

void TstGkSetDlg::languageLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // %1 is the application's name

    QTest::addRow("english") << QString()
                             << "Choose the language in which %1 shows its texts. The new language "
                                "takes effect the next time %1 starts.";
    // Of the three %s the first two become the application's name; the third and the %d must come
    // through unchanged.
    QTest::addRow("onlyTheFirstTwo") << "%s, %s, %s %d"
                                     << "%1, %1, %s %d";
    QTest::addRow("adjacent") << "%s%s"
                              << "%1%1";
    QTest::addRow("none") << "plain"
                          << "plain";
}

void TstGkSetDlg::languageLabel()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString english = m_table.value("ids_miscte");
    if (!text.isNull()) {
        m_table.insert("ids_miscte", text, false);
    }
    GkLangPanel page;
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the altered text for later rows. The label must have taken its text during construction.
    m_table.insert("ids_miscte", english, false);
    QCOMPARE(page.label()->text(), QString(expected).replace("%1", get__APP_NAME()));
}

void TstGkSetDlg::languageButtons()
{
    GkLangPanel page;
    QCOMPARE(page.buttons().size(), 15);
    for (int i = 0; i < 15; ++i) {
        QCOMPARE(page.buttons()[i]->text(), QString::fromWCharArray(g_langarr[i].name));
        QVERIFY(!page.buttons()[i]->isChecked());
    }
    QCOMPARE(page.getLanguage(), QString());
}

void TstGkSetDlg::setLanguage_data()
{
    QTest::addColumn<QString>("before"); // set first; empty for a fresh page
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");

    QTest::addRow("italian") << ""
                             << "it"
                             << "it";
    QTest::addRow("first") << ""
                           << "en"
                           << "en";
    QTest::addRow("last") << ""
                          << "tr"
                          << "tr";
    QTest::addRow("switches") << "it"
                              << "hant"
                              << "hant";
    QTest::addRow("unknown") << ""
                             << "xx"
                             << "";
    QTest::addRow("caseSensitive") << ""
                                   << "IT"
                                   << "";
    QTest::addRow("empty") << ""
                           << ""
                           << "";
    QTest::addRow("unknownKeepsTheChoice") << "ja"
                                           << "xx"
                                           << "ja";
}

void TstGkSetDlg::setLanguage()
{
    QFETCH(QString, before);
    QFETCH(QString, code);
    QFETCH(QString, expected);
    GkLangPanel page;
    if (!before.isEmpty()) {
        page.setLanguage(before);
    }
    page.setLanguage(code);
    QCOMPARE(page.getLanguage(), expected);
    // Counting the buttons shows that a switch such as "it" to "hant" unchecks the old one, and
    // that a refused code on a fresh page checks none.
    int checked = 0;
    for (QRadioButton *b : page.buttons()) {
        checked += b->isChecked() ? 1 : 0;
    }
    QCOMPARE(checked, expected.isEmpty() ? 0 : 1);
}

QTEST_MAIN(TstGkSetDlg)
#include "tst_gksetdlg.moc"
