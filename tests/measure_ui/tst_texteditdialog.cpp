// The text dialog: OK takes a text with something to draw and refuses one without; Cancel always
// rejects.
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include "maploader.h"
#include "texteditdialog.h"

// Builds a TextEditDialog, shows it without running its own event loop, and drives it with real
// clicks and keys. answers() checks the result code for each pair of text and button;
// textKeepsItsLines() checks that line breaks survive the way in and out.
class TstTextEditDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void textKeepsItsLines();

private:
    MapLoader m_table;
};

void TstTextEditDialog::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstTextEditDialog::answers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("result");
    QTest::addRow("textAccepted") << "Sample A" << true << int(QDialog::Accepted);
    QTest::addRow("emptyRefused") << "" << true << int(QDialog::Rejected);
    // Only an empty text is refused; blanks, a line break and a tab count as content.
    QTest::addRow("blanksAccepted") << " \n\t " << true << int(QDialog::Accepted);
    QTest::addRow("cancelled") << "Sample A" << false << int(QDialog::Rejected);
}

void TstTextEditDialog::answers()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    TextEditDialog dialog("start");
    QCOMPARE(dialog.windowTitle(), QString("Text"));
    // Without this, Enter could press Cancel while that button has the focus.
    QVERIFY(!dialog.cancelButton()->autoDefault());
    dialog.show();
    dialog.setTextString(text);
    QTest::mouseClick(ok ? dialog.okButton() : dialog.cancelButton(), Qt::LeftButton);
    QTEST(dialog.result(), "result");
    // The dialog closes in every case, also when OK refuses the empty text.
    QVERIFY(!dialog.isVisible());
}

void TstTextEditDialog::textKeepsItsLines()
{
    TextEditDialog dialog("first\nsecond");
    QCOMPARE(dialog.getTextString(), QString("first\nsecond"));
    QCOMPARE(dialog.textEdit()->lineWrapMode(), QTextEdit::NoWrap);
    dialog.show();
    // The end-of-text cursor makes the typed mark follow "second".
    dialog.textEdit()->moveCursor(QTextCursor::End);
    QTest::keyClicks(dialog.textEdit(), "!");
    QCOMPARE(dialog.getTextString(), QString("first\nsecond!"));
}

QTEST_MAIN(TstTextEditDialog)
#include "tst_texteditdialog.moc"
