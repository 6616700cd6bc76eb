// The dock bar: one action per panel in the order added, the pop-out that shows one panel beside
// its action, the way back to the dock, and panels that are removed or go away.
#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "gkdockbar.h"
#include "gkflippanel.h"
#include "gkframepanel.h"
#include "gkhistpanel.h"
#include "maploader.h"

namespace {

// A main window with the bar on the left and the panels in a column, as the window holds them
// in dock-bar mode: each panel put into dock-bar mode, hidden and added to the bar.
struct Window
{
    // The order matters: the panels get their place in the column first, then the window is shown,
    // and only then does each panel change mode, hide and join the bar. The window owns the column
    // and the bar, and with them the panels.
    Window()
    {
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        // Tests name the panels by these positions: 0 is the flip panel, 1 the histogram, 2 the
        // frame panel.
        panels << new GkFlipPanel(column) << new GkHistPanel(column) << new GkFramePanel(column);
        for (GkPanel *panel : qAsConst(panels)) {
            layout->addWidget(panel);
        }
        window.setCentralWidget(column);
        bar = new GkDockBar(&window);
        window.addToolBar(Qt::LeftToolBarArea, bar);
        window.resize(700, 500);
        window.show();
        for (GkPanel *panel : qAsConst(panels)) {
            panel->reset(true);
            panel->hide();
            bar->addItem(panel);
        }
        // The bar lays its new actions out as the window would before any click.
        exposed = QTest::qWaitForWindowExposed(&window);
        QCoreApplication::processEvents();
    }

    // Positions 0 and 1 hold the show action and the separator, so panel 0 is at 2 and panel 2 at
    // 4. This holds only while the bar keeps the panels in the order of the list; after resetBar()
    // or a removed panel, tests index the actions directly.
    QAction *actionOf(int panel) const { return bar->actions().at(2 + panel); }
    void click(int panel) const { clickAction(actionOf(panel)); }
    void clickAction(QAction *action) const
    {
        // Clicks the action's tool button, so the whole path from the mouse to the bar is covered
        // and not just a trigger() call.
        QTest::mouseClick(bar->widgetForAction(action), Qt::LeftButton);
    }
    // Reads one state per entry in panels, by position, so each entry still needs its action in
    // the bar.
    QList<bool> checked() const
    {
        QList<bool> states;
        for (int i = 0; i < panels.size(); ++i) {
            states << actionOf(i)->isChecked();
        }
        return states;
    }

    QMainWindow window;
    GkDockBar *bar = nullptr;
    // QPointer goes null by itself when a panel is destroyed, so an entry never dangles.
    QList<QPointer<GkPanel>> panels;
    // Kept for the tests to check, since a QVERIFY in the constructor would only leave the
    // constructor.
    bool exposed = false;
};

} // namespace

class TstGkDockBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void addItem();
    void ampersandInTitle();
    void sameActionTwice();
    void anotherAction();
    void popupPlace_data();
    void popupPlace();
    void histogramAnnouncesEachClick();
    void resetBar();
    void showActionLeavesDockBarMode();
    void destroyedPanelIsForgotten();
    void missingImageOrTitleAndForeignActions();

private:
    MapLoader m_table;
};

void TstGkDockBar::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkDockBar::construction()
{
    QMainWindow window;
    GkDockBar bar(&window);
    const QList<QAction *> actions = bar.actions();
    // An empty bar already has three actions: show, separator, and a disabled one without text
    // that stays last.
    QCOMPARE(actions.size(), 3);
    QVERIFY(!actions[0]->icon().isNull());
    QVERIFY(actions[0]->text().isEmpty());
    QVERIFY(actions[1]->isSeparator());
    QVERIFY(!actions[2]->isEnabled());
    QVERIFY(actions[2]->text().isEmpty());
    QCOMPARE(bar.iconSize(), QSize(20, 20));
    QVERIFY(!bar.isFloatable());
    QVERIFY(!bar.isMovable());
    QCOMPARE(bar.allowedAreas(), Qt::LeftToolBarArea);
    QCOMPARE(bar.orientation(), Qt::Vertical);
    // The window is not shown here, so isVisible() would be false whatever the pop-out's own
    // state; isHidden() tells that state.
    QVERIFY(bar.popup()->isHidden());
    // A child widget is clipped to its parent, so a pop-out that stands beside the bar has to
    // belong to the window.
    QCOMPARE(bar.popup()->parentWidget(), &window);
    QCOMPARE(bar.currentPanel(), nullptr);
}

void TstGkDockBar::addItem()
{
    Window w;
    // A null panel adds nothing: the count below is still 3 + 3 = 6.
    w.bar->addItem(nullptr);
    const QList<QAction *> actions = w.bar->actions();
    QCOMPARE(actions.size(), 3 + w.panels.size());
    // Panel actions go in before the disabled closing action, so it is still the last.
    QVERIFY(!actions.last()->isEnabled());
    for (int i = 0; i < w.panels.size(); ++i) {
        QAction *action = w.actionOf(i);
        QCOMPARE(action->text(), w.panels[i]->m_strTitle);
        QVERIFY(!action->icon().isNull());
        QVERIFY(action->isCheckable());
        QVERIFY(!action->isChecked());
    }
    QCOMPARE(w.actionOf(1)->text(), m_table.value("ids_histogram"));
}

void TstGkDockBar::ampersandInTitle()
{
    Window w;
    auto *panel = new GkFlipPanel(&w.window);
    panel->m_strTitle = QStringLiteral("Sharpness & Noise");
    w.bar->addItem(panel);
    // The new panel is not in the list, but its action follows the three others: index 3 gives
    // position 5.
    QAction *action = w.actionOf(w.panels.size());
    // The "&" is shown, not taken as a shortcut mark.
    QCOMPARE(action->toolTip(), QStringLiteral("Sharpness & Noise"));
    QCOMPARE(action->iconText(), QStringLiteral("Sharpness & Noise"));
}

void TstGkDockBar::sameActionTwice()
{
    Window w;
    QLayout *column = w.window.centralWidget()->layout();
    w.click(0);
    QVERIFY(w.bar->popup()->isVisible());
    // The panel has left the column for the pop-out.
    QCOMPARE(w.panels[0]->parentWidget(), w.bar->popup());
    QCOMPARE(column->indexOf(w.panels[0]), -1);
    QCOMPARE(w.bar->popup()->layout()->indexOf(w.panels[0]), 0);
    QVERIFY(w.panels[0]->isVisible());
    QCOMPARE(w.checked(), (QList<bool> { true, false, false }));
    QCOMPARE(w.bar->currentPanel(), w.panels[0].data());
    // Its controls show: a pop-out panel cannot be collapsed.
    QVERIFY(w.panels[0]->isDockMode());

    w.click(0);
    QVERIFY(!w.bar->popup()->isVisible());
    QVERIFY(!w.panels[0]->isVisible());
    QCOMPARE(w.checked(), (QList<bool> { false, false, false }));
    QCOMPARE(w.bar->currentPanel(), nullptr);

    // A third click opens it again, in the pop-out once.
    w.click(0);
    QVERIFY(w.bar->popup()->isVisible());
    // Opening again must not put a second entry for the same panel into the pop-out's layout.
    QCOMPARE(w.bar->popup()->layout()->count(), 1);
    QCOMPARE(w.checked(), (QList<bool> { true, false, false }));
}

// The actions exclude one another: choosing another panel swaps it in without a closing click in
// between. Both directions are tried, 0 to 2 and back, so a panel that was swapped out must be
// able to return.
void TstGkDockBar::anotherAction()
{
    Window w;
    w.click(0);
    w.click(2);
    QVERIFY(!w.panels[0]->isVisible());
    QVERIFY(w.panels[2]->isVisible());
    QVERIFY(w.bar->popup()->isVisible());
    QCOMPARE(w.checked(), (QList<bool> { false, false, true }));
    QCOMPARE(w.bar->currentPanel(), w.panels[2].data());
    w.click(0);
    QVERIFY(w.panels[0]->isVisible());
    QVERIFY(!w.panels[2]->isVisible());
    QCOMPARE(w.checked(), (QList<bool> { true, false, false }));
}

void TstGkDockBar::popupPlace_data()
{
    QTest::addColumn<QString>("height");
    QTest::addRow("besideItsAction") << QStringLiteral("own");
    QTest::addRow("tallerThanTheSpaceBelow") << QStringLiteral("belowAction");
    QTest::addRow("tallerThanTheBar") << QStringLiteral("aboveBar");
}

void TstGkDockBar::popupPlace()
{
    QFETCH(QString, height);
    Window w;
    QVERIFY(w.exposed);
    const int barHeight = w.bar->height();
    // The last panel is used because its action lies below the top of the bar, which leaves room
    // to move the pop-out up.
    const int actionTop = w.bar->actionGeometry(w.actionOf(2)).top();
    QVERIFY(actionTop > 0);
    if (height == "belowAction") {
        // More than the space below the action, less than the whole bar. With a bar of 500 and an
        // action at 80, the space is 420 and the panel asks for 460, so the pop-out has to start
        // near 40.
        w.panels[2]->setMinimumHeight(barHeight - actionTop / 2);
    } else if (height == "aboveBar") {
        w.panels[2]->setMinimumHeight(barHeight + 100);
    }
    w.click(2);
    QWidget *popup = w.bar->popup();
    // The pop-out's position is in window coordinates; mapFrom() turns it into the bar's, so it
    // can be compared with the action's place.
    const QRect inBar(w.bar->mapFrom(&w.window, popup->pos()), popup->size());
    // A gap of two pixels separates the bar from the pop-out.
    QCOMPARE(inBar.left(), w.bar->width() + 2);
    QVERIFY(popup->height() >= w.panels[2]->minimumHeight());
    if (height == "own") {
        QVERIFY(inBar.bottom() < barHeight);
        QCOMPARE(inBar.top(), actionTop);
    } else if (height == "belowAction") {
        // Moved up just so far that its bottom lines up with the bar's.
        QVERIFY(inBar.top() > 0 && inBar.top() < actionTop);
        // QRect::bottom() is top + height - 1, so the last row of a bar 500 high is 499.
        QCOMPARE(inBar.bottom(), barHeight - 1);
    } else {
        // Never above the bar: its header stays in reach.
        QCOMPARE(inBar.top(), 0);
    }
}

// Opening and closing by the histogram's own action each announce once, with the same argument, so
// the argument does not tell which happened. The third click goes to another panel and must add
// nothing.
void TstGkDockBar::histogramAnnouncesEachClick()
{
    Window w;
    auto *hist = qobject_cast<GkHistPanel *>(w.panels[1].data());
    QSignalSpy announced(hist, &GkHistPanel::histPanelHideStatusChanged);
    w.click(1);
    w.click(1);
    w.click(0);
    QCOMPARE(announced.count(), 2);
    QCOMPARE(announced.at(0).at(0).toInt(), 9);
    QCOMPARE(announced.at(1).at(0).toInt(), 9);
}

void TstGkDockBar::resetBar()
{
    Window w;
    // A panel is open during the reset, so the reset has to close the pop-out as well as drop the
    // panels' actions.
    w.click(1);
    w.bar->resetBar();
    QVERIFY(!w.bar->popup()->isVisible());
    QCOMPARE(w.bar->actions().size(), 3);
    QCOMPARE(w.bar->currentPanel(), nullptr);

    // Refilled, the bar starts its order afresh.
    w.bar->addItem(w.panels[2]);
    w.bar->addItem(w.panels[0]);
    QCOMPARE(w.bar->actions().size(), 5);
    QCOMPARE(w.bar->actions().at(2)->text(), w.panels[2]->m_strTitle);
    w.clickAction(w.bar->actions().at(3));
    QCOMPARE(w.bar->currentPanel(), w.panels[0].data());
}

void TstGkDockBar::showActionLeavesDockBarMode()
{
    Window w;
    w.click(2);
    QSignalSpy hidden(w.bar, &GkDockBar::sideBarHidden);
    w.clickAction(w.bar->actions().at(0));
    QCOMPARE(hidden.count(), 1);
    QCOMPARE(hidden.at(0).at(0).toBool(), false);
    QVERIFY(!w.bar->isVisible());
    QVERIFY(!w.bar->popup()->isVisible());
    // Hiding the bar leaves the panels' actions in it, so checked() can still read them.
    QCOMPARE(w.checked(), (QList<bool> { false, false, false }));
    QCOMPARE(w.bar->currentPanel(), nullptr);
}

void TstGkDockBar::destroyedPanelIsForgotten()
{
    Window w;
    w.click(1);
    // The panel is destroyed while it is the open one, so the bar must drop its action, forget it
    // as current and close the pop-out.
    delete w.panels[1];
    QCOMPARE(w.bar->actions().size(), 3 + 2);
    QCOMPARE(w.bar->currentPanel(), nullptr);
    QVERIFY(!w.bar->popup()->isVisible());
    // With the histogram gone, the frame panel's action has moved up from 4 to 3.
    w.clickAction(w.bar->actions().at(3));
    QCOMPARE(w.bar->currentPanel(), w.panels[2].data());
    QVERIFY(w.panels[2]->isVisible());
}

void TstGkDockBar::missingImageOrTitleAndForeignActions()
{
    QMainWindow window;
    GkDockBar bar(&window);
    // Declared after the window and the bar, so it is destroyed before them and leaves any parent
    // by itself. A parent that went first would delete its children, and this one is on the stack.
    GkFlipPanel panel;
    panel.m_strIconPath = QStringLiteral(":/images/nosuchimage.png");
    panel.m_strTitle.clear();
    bar.addItem(&panel);
    QAction *action = bar.actions().at(2);
    QVERIFY(action->icon().isNull());
    QVERIFY(action->text().isEmpty());
    // Called directly because the window is never shown here, so there is no laid-out button to
    // click.
    bar.onActionTriggered(action);
    QCOMPARE(bar.currentPanel(), &panel);
    // An action that is not one of the panels' changes nothing.
    QAction foreign;
    bar.onActionTriggered(&foreign);
    bar.onActionTriggered(nullptr);
    QCOMPARE(bar.currentPanel(), &panel);
    // Relative to the window, which is itself not shown; plain isVisible() would be false.
    QVERIFY(bar.popup()->isVisibleTo(&window));
    // Empties the bar while the panel is still alive.
    bar.resetBar();
}

QTEST_MAIN(TstGkDockBar)
#include "tst_gkdockbar.moc"
