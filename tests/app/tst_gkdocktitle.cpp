// The camera dock's title bar: its fixed size, the hide button and closing the dock it belongs to.
#include <QDockWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "gkdocktitle.h"

// Exercises the title bar first alone, without a parent, then inside a real dock or a plain
// widget. The two requests differ: the hide button only emits its signal, while onClickClose()
// closes the surrounding dock without any connection made by the test, and emits its own signal as
// well.
class TstGkDockTitle : public QObject
{
    Q_OBJECT

private slots:
    void sizeHints();
    void hideButtonAsksToHideTheDock();
    void closeClosesTheDock_data();
    void closeClosesTheDock();
};

void TstGkDockTitle::sizeHints()
{
    GkDockTitle title(GkDockTitle::DT_CAMERA, nullptr);
    QCOMPARE(title.minimumSizeHint(), QSize(250, 20));
    QCOMPARE(title.sizeHint(), QSize(250, 20));
}

void TstGkDockTitle::hideButtonAsksToHideTheDock()
{
    GkDockTitle title(GkDockTitle::DT_CAMERA, nullptr);
    title.show();
    QVERIFY(QTest::qWaitForWindowExposed(&title));
    QList<QPushButton *> buttons = title.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 1);
    QVERIFY(!buttons[0]->icon().isNull());
    // The button sits at the right end of the bar.
    QCOMPARE(buttons[0]->geometry().right(), title.rect().right());

    QSignalSpy hide(&title, &GkDockTitle::hideDock);
    QSignalSpy close(&title, &GkDockTitle::closeDock);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QCOMPARE(hide.count(), 1);
    QCOMPARE(close.count(), 0);
}

void TstGkDockTitle::closeClosesTheDock_data()
{
    QTest::addColumn<bool>("inDock");
    QTest::addRow("titleOfADock") << true;
    QTest::addRow("titleOfAPlainWidget") << false;
}

void TstGkDockTitle::closeClosesTheDock()
{
    QFETCH(bool, inDock);
    QDockWidget dock;
    QWidget plain;
    QWidget *holder = inDock ? static_cast<QWidget *>(&dock) : &plain;
    // The title gets a parent in both branches below, so the holder on the stack deletes it and
    // the test must not.
    auto *title = new GkDockTitle(GkDockTitle::DT_CAMERA, nullptr);
    if (inDock) {
        dock.setTitleBarWidget(title);
    } else {
        title->setParent(&plain);
    }
    holder->show();
    QVERIFY(QTest::qWaitForWindowExposed(holder));

    QSignalSpy close(title, &GkDockTitle::closeDock);
    title->onClickClose();
    // Only a dock disappears; a plain holder stays on screen. The signal comes once with the
    // argument 1 either way, so listeners hear of the close even without a dock.
    QCOMPARE(holder->isVisible(), !inDock);
    QCOMPARE(close.count(), 1);
    QCOMPARE(close.at(0).at(0).toInt(), 1);
}

QTEST_MAIN(TstGkDockTitle)
#include "tst_gkdocktitle.moc"
