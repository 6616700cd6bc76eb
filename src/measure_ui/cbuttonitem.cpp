/*
 * Flips a button's state on a click: onClicked passes the inverted state to the virtual
 * setSelected, so a derived button stores it through the base class and swaps its icon before
 * buttonStateDidChange is emitted.
 */
#include "cbuttonitem.h"

#include <QIcon>

CButtonItem::CButtonItem(bool selected, QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setStyleSheet(QStringLiteral("background-color:transparent"));
    // Derived buttons apply the state again in their own constructor, where their icon exists.
    CButtonItem::setSelected(selected);
    connect(this, &QPushButton::clicked, this, &CButtonItem::onClicked);
}

void CButtonItem::setSelected(bool const &selected)
{
    m_bSelected = selected;
}

void CButtonItem::onClicked()
{
    setSelected(!m_bSelected);
    // Only a click emits this; setSelected called from code changes the state silently.
    emit buttonStateDidChange();
}

VisibleItem::VisibleItem(bool selected, QWidget *parent)
    : CButtonItem(selected, parent)
{
    // While the base constructor runs, virtual calls do not reach this class, so the first icon
    // has to be set here.
    VisibleItem::setSelected(selected);
}

void VisibleItem::setSelected(bool const &selected)
{
    CButtonItem::setSelected(selected);
    setIcon(QIcon(selected ? QStringLiteral(":/images/visible.png")
                           : QStringLiteral(":/images/unvisible.png")));
}

LockItem::LockItem(bool selected, QWidget *parent)
    : CButtonItem(selected, parent)
{
    LockItem::setSelected(selected);
}

void LockItem::setSelected(bool const &selected)
{
    CButtonItem::setSelected(selected);
    setIcon(QIcon(selected ? QStringLiteral(":/images/lock.png")
                           : QStringLiteral(":/images/unlock.png")));
}
