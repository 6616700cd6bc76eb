#include "gkdockbar.h"

#include <QAction>
#include <QActionGroup>
#include <QVBoxLayout>

#include <algorithm>

#include "gkhistpanel.h"
#include "gkiconcache.h"
#include "gkpanel.h"

GkDockBar::GkDockBar(QWidget *parent)
    : QToolBar(parent)
{
    m_pGroup = new QActionGroup(this);
    connect(m_pGroup, &QActionGroup::triggered, this, &GkDockBar::onActionTriggered);

    setIconSize(QSize(20, 20));
    setFloatable(false);
    setMovable(false);
    setAllowedAreas(Qt::LeftToolBarArea);
    setOrientation(Qt::Vertical);

    auto *showAction = new QAction(QIcon(QStringLiteral(":/images/show.png")), QString(), this);
    connect(showAction, &QAction::triggered, this, &GkDockBar::onHide);
    addAction(showAction);
    addSeparator();
    m_pEndAction = new QAction(QString(), this);
    m_pEndAction->setEnabled(false);
    addAction(m_pEndAction);

    // A sibling of the bar, so that it floats over the window beside the bar instead of being
    // clipped by it.
    m_pPopup = new QWidget(parent);
    m_pPopup->setAutoFillBackground(true);
    m_pPopupLayout = new QVBoxLayout(m_pPopup);
    m_pPopupLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_pPopupLayout->setContentsMargins(1, 1, 1, 1);
    m_pPopup->hide();
    setStyleSheet(";");
}

GkDockBar::~GkDockBar()
{
    // With a parent the pop-out goes with it; without one it is the bar's alone.
    if (!m_pPopup->parent()) {
        delete m_pPopup;
    }
}

void GkDockBar::addItem(GkPanel *panel)
{
    if (!panel) {
        return;
    }
    // A missing image leaves the action without an icon, its text still names the panel.
    const QIcon icon = GkIconCache::icon(panel->m_strIconPath);
    // A title such as "Exposure & Gain" must not lose its "&" as a shortcut mark.
    QString text = panel->m_strTitle;
    auto *action = new QAction(icon, text.replace(QLatin1Char('&'), QLatin1String("&&")), m_pGroup);
    action->setToolTip(panel->m_strTitle);
    action->setCheckable(true);
    action->setChecked(false);
    m_panels.append(panel);
    insertAction(m_pEndAction, action);
    // A panel destroyed elsewhere must not be shown or hidden through a stale pointer.
    connect(panel, &QObject::destroyed, this, &GkDockBar::forgetPanel, Qt::UniqueConnection);
}

void GkDockBar::resetBar()
{
    m_pPopup->hide();
    for (QAction *action : m_pGroup->actions()) {
        m_pGroup->removeAction(action);
        removeAction(action);
        // Later, as the bar may be refilled while one of its actions is still being handled.
        action->deleteLater();
    }
    for (GkPanel *panel : qAsConst(m_panels)) {
        disconnect(panel, &QObject::destroyed, this, &GkDockBar::forgetPanel);
    }
    m_panels.clear();
    m_pCurPanel = nullptr;
}

void GkDockBar::onActionTriggered(QAction *action)
{
    const int i = m_pGroup->actions().indexOf(action);
    if (i < 0 || i >= m_panels.size()) {
        return;
    }
    for (GkPanel *panel : qAsConst(m_panels)) {
        panel->hide();
    }
    action->setChecked(false);
    m_pPopup->hide();

    GkPanel *panel = m_panels.at(i);
    if (panel != m_pCurPanel) {
        action->setChecked(true);
        m_pPopup->show();
        // The column's layout lets go of the panel as it moves.
        m_pPopupLayout->addWidget(panel);
        panel->show();
        m_pPopupLayout->activate();

        // Beside the action, moved up as far as needed to end with the bar, but never above it.
        const int popupHeight = m_pPopup->height();
        int y = actionGeometry(action).top();
        if (y + popupHeight > height()) {
            y = std::max(0, height() - popupHeight);
        }
        const QPoint at(width() + 2, y);
        QWidget *host = m_pPopup->parentWidget();
        m_pPopup->move(host ? mapTo(host, at) : mapToGlobal(at));
        m_pPopup->raise();
        m_pCurPanel = panel;
    } else {
        m_pCurPanel = nullptr;
    }

    if (auto *hist = qobject_cast<GkHistPanel *>(panel)) {
        emit hist->histPanelHideStatusChanged(GkHistPanel::kPanelNumber);
    }
}

void GkDockBar::onHide()
{
    for (QAction *action : m_pGroup->actions()) {
        action->setChecked(false);
    }
    // The pop-out goes with the bar; left open it would float over the dock that comes back.
    m_pPopup->hide();
    hide();
    m_pCurPanel = nullptr;
    emit sideBarHidden(false);
}

void GkDockBar::forgetPanel(QObject *panel)
{
    for (int i = m_panels.size() - 1; i >= 0; --i) {
        if (m_panels.at(i) != panel) {
            continue;
        }
        if (QAction *action = m_pGroup->actions().value(i)) {
            m_pGroup->removeAction(action);
            removeAction(action);
            action->deleteLater();
        }
        m_panels.remove(i);
    }
    if (m_pCurPanel == panel) {
        m_pCurPanel = nullptr;
        m_pPopup->hide();
    }
}
