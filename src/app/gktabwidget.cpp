/*
 * Closes pages singly or all together, and deletes each page with its tab. Closing one page goes
 * through its view, which may refuse; closing all first puts every question and starts removing
 * only when none was refused. Both first pass through prepareQuestion, so that the user sees the
 * picture in question. The star that setToSave puts on a tab's text is display only: whether to
 * ask is decided by the view.
 */
#include "gktabwidget.h"

#include <QMouseEvent>
#include <QTabBar>

#include "gkview.h"

GkTabWidget::GkTabWidget(QWidget *parent)
    : QTabWidget(parent)
{
    setTabsClosable(true);
    setStyleSheet("QTabBar::close-button{image:url(:/images/close.svg);border-radius:2px;} "
                  "QTabBar::close-button:hover{background-color:rgba(255,255,255,0.5)};"
                  "border:none;");
    setUsesScrollButtons(true);
    tabBar()->installEventFilter(this);
    connect(this, &QTabWidget::tabCloseRequested, this, &GkTabWidget::closeWidgetAt);
}

void GkTabWidget::removeView(int index)
{
    // Fetched before removeTab, which takes the page out without deleting it and lets the next tab
    // move into this index.
    QWidget *page = widget(index);
    removeTab(index);
    delete page;
}

bool GkTabWidget::closeWidgetAt(int index)
{
    // An index of -1 has no widget, so the cast gives null and nothing is closed.
    auto *view = qobject_cast<GkView *>(widget(index));
    if (!view) {
        return false;
    }
    prepareQuestion(index);
    if (view->preparyClose()) {
        return true;
    }
    removeView(indexOf(view));
    return false;
}

bool GkTabWidget::closeWidget()
{
    // Every question first: a cancel at any of them leaves every view open and the camera
    // streaming, and asks about no other picture.
    for (int i = 0; i < count(); ++i) {
        auto *view = qobject_cast<GkView *>(widget(i));
        if (!view) {
            continue;
        }
        prepareQuestion(i);
        if (view->beforeClose()) {
            return false;
        }
    }
    // From the last tab down, so that a removal does not shift the indices still to be visited.
    for (int i = count() - 1; i >= 0; --i) {
        if (auto *view = qobject_cast<GkView *>(widget(i))) {
            // The questions were settled in the first loop, so the result is not looked at and the
            // tab goes either way.
            view->preparyClose(false);
        }
        removeView(i);
    }
    return true;
}

void GkTabWidget::prepareQuestion(int index)
{
    auto *view = qobject_cast<GkView *>(widget(index));
    if (!view || view->type() == VIEW_LIVE || !view->saveEnabled()) {
        return;
    }
    // The picture asked about is the one shown, and its name is the question's title.
    setCurrentIndex(index);
    QString name = tabText(index);
    // A tab reading "cell*" gives the title "cell".
    if (name.endsWith(QLatin1Char('*'))) {
        name.chop(1);
    }
    view->setWindowTitle(name);
}

void GkTabWidget::setToSave(const bool &unsaved)
{
    const int index = currentIndex();
    QString text = tabText(index);
    if (index < 0 || text.isEmpty()) {
        return;
    }
    if (unsaved) {
        if (!text.endsWith(QLatin1Char('*'))) {
            setTabText(index, text + QLatin1Char('*'));
        }
    } else {
        setTabText(index, text.remove(QLatin1Char('*')));
    }
}

bool GkTabWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tabBar() && event->type() == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Beside the tabs tabAt gives -1, which closeWidgetAt takes as no view.
        closeWidgetAt(tabBar()->tabAt(mouse->localPos().toPoint()));
        return true; // every double click on the bar is consumed
    }
    return QTabWidget::eventFilter(watched, event);
}
