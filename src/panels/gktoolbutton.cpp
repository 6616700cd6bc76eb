#include "gktoolbutton.h"

GkToolButton::GkToolButton(const QIcon &icon, const QString &text, QWidget *parent)
    : QToolButton(parent)
    , m_icon(icon)
{
    setIcon(icon);
    // Titles such as "Exposure & Gain" are shown as written, not read as a shortcut mark.
    setText(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // 300 pixels, or what a longer title needs in its language: a title is never cut.
    setFixedWidth(qMax(300, sizeHint().width()));
    setAutoRaise(true);
    // A disabled button draws no pressed state and emits nothing, yet still accepts the mouse
    // events, so they go no further than the header's event filter.
    setEnabled(false);
}

void GkToolButton::hideIcon(bool hide)
{
    setIcon(hide ? QIcon() : m_icon);
}
