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
    QWidget *page = widget(index);
    removeTab(index);
    delete page;
}

bool GkTabWidget::closeWidgetAt(int index)
{
    auto *view = qobject_cast<GkView *>(widget(index));
    if (!view) {
        return false;
    }
    if (view->preparyClose()) {
        return true;
    }
    removeView(indexOf(view));
    return false;
}

bool GkTabWidget::closeWidget()
{
    bool allClosed = true;
    for (int i = count() - 1; i >= 0; --i) {
        if (closeWidgetAt(i)) {
            allClosed = false;
        }
    }
    return allClosed;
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
        closeWidgetAt(tabBar()->tabAt(mouse->localPos().toPoint()));
        return true; // every double click on the bar is consumed
    }
    return QTabWidget::eventFilter(watched, event);
}
