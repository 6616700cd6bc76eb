#include "gkstatusbaritem.h"

GkStatusBarItem::GkStatusBarItem(QString text, QWidget *parent)
    : QLabel(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Only hidden here: showing an item without a parent would open it as a window of its own.
    if (text.isEmpty()) {
        hide();
    }
    setText(text);
}

void GkStatusBarItem::setContent(QString const &text)
{
    setHidden(text.isEmpty());
    setText(text);
}

void GkStatusBarItem::mouseDoubleClickEvent(QMouseEvent *)
{
    emit itemDoubleClicked();
}
