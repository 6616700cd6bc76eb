/*
 * Draws a panel's header and turns mouse releases on it into switchHideStatus. The bar and its two
 * buttons send their events through one eventFilter. Both switchNavBar and reset set m_bDockMode
 * and then run applyMode, which rebuilds the layout for the new mode. The hand cursor is
 * application-wide state, so each way the pointer or the header can go (leave, hide, dock-bar
 * mode, destruction) ends in popHandCursor.
 */
#include "gknavbar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

#include "gkiconcache.h"
#include "gktoolbutton.h"

GkNavBar::GkNavBar(const QIcon &icon, const QString &title, QWidget *parent)
    : QToolBar(parent)
{
    initBar(icon, title);
    setMouseTracking(true);
    // The bar filters its own events too, so bar and buttons are handled in one place.
    installEventFilter(this);
}

GkNavBar::~GkNavBar()
{
    // A header destroyed under the pointer would otherwise leave the hand showing over the whole
    // application.
    popHandCursor();
}

void GkNavBar::initBar(QIcon icon, QString label)
{
    m_pLayout = new QHBoxLayout;
    m_pLayout->setContentsMargins(0, 0, 0, 0);

    m_pTitleButton = new GkToolButton(icon, label, this);

    m_pTitleButton->setObjectName(QStringLiteral("titleButton"));
    m_pTitleButton->installEventFilter(this);
    // A click on either button is the header's click: it must not travel on to the bar and be
    // counted a second time.
    m_pTitleButton->setAttribute(Qt::WA_NoMousePropagation);

    m_pCollapseButton = new QPushButton(this);

    m_pCollapseButton->setObjectName(QStringLiteral("collapseButton"));
    m_pCollapseButton->setFlat(true);
    m_pCollapseButton->setIcon(GkIconCache::icon(QStringLiteral(":/images/collapse.png")));
    m_pCollapseButton->setStyleSheet(
        "QPushButton{border:0px;background-color: qlineargradient(spread:reflect, x1:0, y1:0, "
        "x2:0, y2:1, stop:0 rgba(90, 90, 90, 0), stop:1 rgba(50, 50, 50, 0));}");
    m_pCollapseButton->installEventFilter(this);
    m_pCollapseButton->setAttribute(Qt::WA_NoMousePropagation);

    m_pContainer = new QWidget;
    // Needs both buttons to exist, as it places them in the layout. The container carries that
    // layout because a QToolBar manages its own.
    setBarStyle(false);
    m_pContainer->setLayout(m_pLayout);
    addWidget(m_pContainer);

    setMovable(false);
    setFixedHeight(32);
    setAutoFillBackground(true);
}

void GkNavBar::switchNavBar()
{
    // The panel toggles a flag of its own in GkPanel::switchNavBar. The two agree only if they
    // start equal and change together; reset sets both outright.
    m_bDockMode = !m_bDockMode;
    applyMode();
}

void GkNavBar::reset(bool dockMode)
{
    m_bDockMode = dockMode;
    applyMode();
}

void GkNavBar::applyMode()
{
    // The pointer may be over the header when the mode changes; the dock-bar header does not
    // react to it, so the hand it showed must go now.
    if (m_bDockMode) {
        popHandCursor();
    }
    m_pTitleButton->hideIcon(m_bDockMode);
    m_pCollapseButton->setVisible(!m_bDockMode);
    setBarStyle(m_bDockMode);
}

void GkNavBar::swithIcon(bool collapsed)
{
    m_pCollapseButton->setIcon(GkIconCache::icon(collapsed
                                                     ? QStringLiteral(":/images/expansion.png")
                                                     : QStringLiteral(":/images/collapse.png")));
}

void GkNavBar::setBarStyle(bool dockMode)
{
    // Without emptying the layout first, the stretches of earlier modes would pile up and shift
    // the title.
    while (QLayoutItem *item = m_pLayout->takeAt(0)) {
        delete item; // the widgets stay alive; only their layout items go
    }
    // Equal stretches on both sides centre the title; in column mode the single stretch pushes the
    // collapse button to the right edge.
    if (dockMode) {
        m_pLayout->addStretch();
        m_pLayout->addWidget(m_pTitleButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_pLayout->addStretch();
    } else {
        m_pLayout->addWidget(m_pTitleButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_pLayout->addStretch();
        m_pLayout->addWidget(m_pCollapseButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
}

bool GkNavBar::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving always takes the hand back, also after a switch to dock-bar mode.
    if (watched == this && event->type() == QEvent::Leave) {
        popHandCursor();
        return false;
    }
    if (m_bDockMode) {
        return false;
    }
    // Releases are read here and not from the buttons' clicked signal, which a disabled button
    // does not emit.
    const bool released = event->type() == QEvent::MouseButtonRelease;
    if (watched == m_pTitleButton || watched == m_pCollapseButton) {
        if (released) {
            emit switchHideStatus();
        }
    } else if (watched == this) {
        if (released) {
            emit switchHideStatus();
        } else if (event->type() == QEvent::Enter) {
            pushHandCursor();
        }
    }
    return false;
}

void GkNavBar::hideEvent(QHideEvent *event)
{
    // If the header is hidden under the pointer the hand goes at once; a Leave that follows finds
    // the flag clear and pops nothing.
    popHandCursor();
    QToolBar::hideEvent(event);
}

void GkNavBar::pushHandCursor()
{
    // A second Enter without a Leave would stack another cursor that the single pop could not
    // remove.
    if (m_bHandCursorPushed) {
        return;
    }
    QApplication::setOverrideCursor(Qt::PointingHandCursor);
    m_bHandCursorPushed = true;
}

void GkNavBar::popHandCursor()
{
    if (!m_bHandCursorPushed) {
        return;
    }
    m_bHandCursorPushed = false;
    QApplication::restoreOverrideCursor();
}
