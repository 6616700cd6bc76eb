/*
 * Passes icon requests to the base style, but keeps the two tool bar extension arrows after their
 * first request and answers later ones from that store.
 */
#include "gkappstyle.h"

#include <QGuiApplication>
#include <QStyleOption>

QIcon GkAppStyle::standardIcon(StandardPixmap standardIcon,
                               const QStyleOption *option,
                               const QWidget *widget) const
{
    if (standardIcon != SP_ToolBarHorizontalExtensionButton
        && standardIcon != SP_ToolBarVerticalExtensionButton) {
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
    // The base style picks the mirrored arrow by the option's direction, else the application's.
    const Qt::LayoutDirection direction
        = option ? option->direction : QGuiApplication::layoutDirection();
    // Doubling frees the lowest bit for the direction, so two arrows in two directions give four
    // distinct keys.
    const int key = standardIcon * 2 + (direction == Qt::RightToLeft ? 1 : 0);
    const auto it = m_extensionIcons.constFind(key);
    if (it != m_extensionIcons.constEnd()) {
        return it.value();
    }
    const QIcon icon = QProxyStyle::standardIcon(standardIcon, option, widget);
    m_extensionIcons.insert(key, icon);
    return icon;
}
