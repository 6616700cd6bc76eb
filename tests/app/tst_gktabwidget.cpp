// The central tab widget: closing a tab only when its view allows it, closing all at exit only
// once every view allowed it, the double click on the tab bar, and the unsaved mark.
#include <QTabBar>
#include <QtTest>

#include "fakeview.h"
#include "gktabwidget.h"

class TstGkTabWidget : public QObject
{
    Q_OBJECT

private slots:
    void closeOne();
    void closeAllWithOneRefusing();
    void doubleClickBesideTabs();
    void unsavedMark_data();
    void unsavedMark();
};

void TstGkTabWidget::closeOne()
{
    GkTabWidget tabs;
    auto *view = new FakeView(1, &tabs);
    view->refuse = true;
    tabs.addTab(view, "1");
    QVERIFY(tabs.closeWidgetAt(0)); // the user cancelled: the tab stays
    QCOMPARE(tabs.count(), 1);
    view->refuse = false;
    QVERIFY(!tabs.closeWidgetAt(0));
    QCOMPARE(tabs.count(), 0);
    // A page that is not a view is left alone.
    tabs.addTab(new QWidget, "other");
    QVERIFY(!tabs.closeWidgetAt(0));
    QCOMPARE(tabs.count(), 1);
}

void TstGkTabWidget::closeAllWithOneRefusing()
{
    GkTabWidget tabs;
    QVERIFY(tabs.closeWidget());
    QPointer<FakeView> views[3];
    for (int i = 0; i < 3; ++i) {
        views[i] = new FakeView(1, &tabs);
        tabs.addTab(views[i], QString::number(i + 1));
    }
    views[1]->refuse = true;
    // A refusal closes nothing, and the views after it are not asked.
    QVERIFY(!tabs.closeWidget());
    QCOMPARE(tabs.count(), 3);
    QVERIFY(views[0] && views[1] && views[2]);
    QCOMPARE(views[0]->asked, 1);
    QCOMPARE(views[1]->asked, 1);
    QCOMPARE(views[2]->asked, 0);
    // Once none refuses, each is asked once more and all close.
    views[1]->refuse = false;
    QVERIFY(tabs.closeWidget());
    QCOMPARE(tabs.count(), 0);
    QVERIFY(!views[0] && !views[1] && !views[2]);
}

void TstGkTabWidget::doubleClickBesideTabs()
{
    GkTabWidget tabs;
    tabs.resize(600, 300);
    auto *view = new FakeView(1, &tabs);
    tabs.addTab(view, "1");
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    const QRect tab = tabs.tabBar()->tabRect(0);
    // Right of the last tab: nothing closes.
    QTest::mouseDClick(
        tabs.tabBar(), Qt::LeftButton, Qt::NoModifier, QPoint(tab.right() + 40, tab.center().y()));
    QCOMPARE(tabs.count(), 1);
    QCOMPARE(view->asked, 0);
    QTest::mouseDClick(tabs.tabBar(), Qt::LeftButton, Qt::NoModifier, tab.center());
    QCOMPARE(tabs.count(), 0);
}

void TstGkTabWidget::unsavedMark_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<QString>("shown");
    QTest::addRow("mark") << "1" << true << "1*";
    QTest::addRow("markOnce") << "1*" << true << "1*";
    QTest::addRow("unmark") << "1*" << false << "1";
    QTest::addRow("unmarkEvery") << "Image*1*" << false << "Image1";
    QTest::addRow("emptyStays") << "" << true << "";
}

void TstGkTabWidget::unsavedMark()
{
    QFETCH(QString, text);
    QFETCH(bool, unsaved);
    QFETCH(QString, shown);
    GkTabWidget tabs;
    tabs.addTab(new FakeView(1, &tabs), text);
    tabs.setToSave(unsaved);
    QCOMPARE(tabs.tabText(0), shown);
}

QTEST_MAIN(TstGkTabWidget)
#include "tst_gktabwidget.moc"
