// The message box's button rows, default button and answers, and the status-bar items.
#include <QLabel>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include "buildinfo.h"
#include "gkmessagebox.h"
#include "gkmessagebutton.h"
#include "gkstatusbaritem.h"
#include "maploader.h"

// Drives real message boxes and status-bar items and checks what a user would see and get back.
// Buttons are requested as a sum of bits, and display() returns a single bit as the answer. The
// data rows fix which caption belongs to which bit, the left-to-right order and the result of
// closing without a button. The English string table is loaded first because the expectations
// compare captions.
class TstGkMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void buttonRows_data();
    void buttonRows();
    void answers_data();
    void answers();
    void outsideTextIsShownAsWritten();
    void statusBarItem();

private:
    // findChildren() returns buttons in object-tree order, so sorting by x gives the order on
    // screen. The positions mean something only after layout, which is why buttonRows() waits for
    // the window to be exposed first. Hidden children would be found too, so a row matches only if
    // unrequested buttons do not exist.
    static QList<GkMessageButton *> buttonsOf(GkMessageBox &box)
    {
        QList<GkMessageButton *> buttons = box.findChildren<GkMessageButton *>();
        std::sort(
            buttons.begin(), buttons.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        return buttons;
    }

    MapLoader m_table;
};

void TstGkMessageBox::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
    QCOMPARE(m_table.value("ids_ok"), QString("OK"));
}

void TstGkMessageBox::buttonRows_data()
{
    QTest::addColumn<unsigned>("buttons");
    QTest::addColumn<unsigned>("defaultButton");
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QString>("autoDefault");

    QTest::addRow("information") << 128u << 128u << QStringList { "OK" } << "OK";
    QTest::addRow("confirmation") << 192u << 128u << QStringList { "Cancel", "OK" } << "OK";
    // 67 is 64 + 2 + 1: Cancel, Yes and No. The screen order is fixed by the box and does not
    // follow the bit values.
    QTest::addRow("saveBeforeClosing")
        << 67u << 2u << QStringList { "Yes", "No", "Cancel" } << "Yes";
    QTest::addRow("unsupportedSuffix")
        << 112u << 16u << QStringList { "Continue", "Cancel", "Choose Again" } << "Continue";
    QTest::addRow("everyBit") << 255u << 8u
                              << QStringList { "Yes",      "No",     "Save", "Don't Save",
                                               "Continue", "Cancel", "OK",   "Choose Again" }
                              << "Save";
    // The sum is 1408; only the low eight bits count, which leaves 128, the OK button.
    QTest::addRow("bitsAbove255Ignored")
        << (128u | 256u | 1024u) << 128u << QStringList { "OK" } << "OK";
}

void TstGkMessageBox::buttonRows()
{
    QFETCH(unsigned, buttons);
    QFETCH(unsigned, defaultButton);
    QFETCH(QStringList, row);
    QFETCH(QString, autoDefault);
    GkMessageBox box(nullptr, "A question", buttons, defaultButton);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QStringList texts;
    QStringList autoDefaults;
    for (GkMessageButton *b : buttonsOf(box)) {
        texts << b->text();
        QVERIFY(b->minimumWidth() >= 80);
        if (b->autoDefault()) {
            autoDefaults << b->text();
        }
    }
    QCOMPARE(texts, row);
    // Comparing whole lists also proves that no second button is an auto-default.
    QCOMPARE(autoDefaults, QStringList { autoDefault });
    QCOMPARE(box.windowTitle(), QString::fromLocal8Bit(get__APP_NAME()));
    // Equal minimum and maximum sizes mean the user cannot resize the box.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QVERIFY(!(box.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(!(box.windowFlags() & Qt::WindowMaximizeButtonHint));
}

void TstGkMessageBox::answers_data()
{
    QTest::addColumn<unsigned>("buttons");
    QTest::addColumn<QString>("action"); // a button's text, "escape" or "close"
    QTest::addColumn<unsigned>("answer");

    QTest::addRow("yes") << 67u << "Yes" << 2u;
    QTest::addRow("no") << 67u << "No" << 1u;
    QTest::addRow("cancelButton") << 67u << "Cancel" << 64u;
    QTest::addRow("escape") << 67u << "escape" << 64u;
    QTest::addRow("chooseAgain") << 112u << "Choose Again" << 32u;
    QTest::addRow("okOnly") << 128u << "OK" << 128u;
    // Closing the window answers 64, the Cancel bit, even though this box has no Cancel button.
    QTest::addRow("okOnlyClosedByWindow") << 128u << "close" << 64u;
    QTest::addRow("okOnlyEscape") << 128u << "escape" << 64u;
}

void TstGkMessageBox::answers()
{
    QFETCH(unsigned, buttons);
    QFETCH(QString, action);
    QFETCH(unsigned, answer);
    GkMessageBox box(nullptr, "A question", buttons, 2);
    // Queued before display() because that call does not return until the box is answered; the
    // action runs once its event loop starts. The text in a row must match a caption exactly, or
    // nothing would close the box.
    QTimer::singleShot(0, &box, [&] {
        if (action == "escape") {
            QTest::keyClick(&box, Qt::Key_Escape);
        } else if (action == "close") {
            box.close();
        } else {
            for (GkMessageButton *b : buttonsOf(box)) {
                if (b->text() == action) {
                    b->click();
                }
            }
        }
    });
    QCOMPARE(box.display(), answer);
}

void TstGkMessageBox::outsideTextIsShownAsWritten()
{
    // A file name that looks like markup, in a message that uses markup itself.
    const QString name = "<b>cells</b> & <i>nuclei</i>.jpg";
    // The name is escaped before it goes into the markup, so "<b>" becomes "&lt;b&gt;" and is
    // displayed as characters instead of turning text bold.
    GkMessageBox box(nullptr,
                     "<p>" + m_table.value("ids_savefilefail2").replace("%s", name.toHtmlEscaped()),
                     128,
                     128);
    const QLabel *label = box.findChild<QLabel *>();
    QVERIFY(label);
    // QLabel's automatic format detection uses this same test; if it failed, the escapes
    // themselves would be shown. The document below then renders the markup to the text a reader
    // sees.
    QVERIFY(Qt::mightBeRichText(label->text()));
    QTextDocument shown;
    shown.setHtml(label->text());
    QVERIFY2(shown.toPlainText().contains(name), qPrintable(shown.toPlainText()));
}

void TstGkMessageBox::statusBarItem()
{
    QWidget bar;
    GkStatusBarItem item(QString(), &bar);
    bar.show();
    // Showing a parent also shows children that were not explicitly hidden, so this holds only if
    // the empty item hid itself.
    QVERIFY(item.isHidden());
    item.setContent("Frame Rate: 25.0");
    QVERIFY(!item.isHidden());
    QCOMPARE(item.text(), QString("Frame Rate: 25.0"));
    QCOMPARE(item.frameStyle(), int(QFrame::StyledPanel | QFrame::Sunken));
    item.setContent(QString());
    QVERIFY(item.isHidden());
    item.setContent("Recording: 00:00:01");
    QVERIFY(!item.isHidden());
    QSignalSpy doubleClicks(&item, &GkStatusBarItem::itemDoubleClicked);
    QTest::mouseDClick(&item, Qt::LeftButton);
    QCOMPARE(doubleClicks.count(), 1);
    // Without a parent the item would be a window of its own, so it too must stay hidden while
    // empty. The braces matter: with parentheses this line would declare a function.
    GkStatusBarItem unparented { QString() };
    QVERIFY(unparented.isHidden());
}

// Widgets need a QApplication, which the guiless main does not create.
QTEST_MAIN(TstGkMessageBox)
#include "tst_gkmessagebox.moc"
