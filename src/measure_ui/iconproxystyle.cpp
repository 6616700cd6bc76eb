/*
 * Draws menu items as bare icons on a coloured background and leaves other controls to the base
 * style. sizeFromContents sets the shape of an item, and drawMenuItem then centres the icon in it,
 * so the two must fit each other.
 */
#include "iconproxystyle.h"

#include <QPainter>
#include <QStyleOptionMenuItem>

void IconProxyStyle::drawControl(ControlElement element,
                                 const QStyleOption *option,
                                 QPainter *painter,
                                 const QWidget *widget) const
{
    if (element == CE_MenuItem) {
        // The base style is not called for menu items, so their text is not painted.
        drawMenuItem(option, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

int IconProxyStyle::pixelMetric(PixelMetric metric,
                                const QStyleOption *option,
                                const QWidget *widget) const
{
    // Applies to every widget that asks this style for the small icon size, not just menus;
    // drawMenuItem asks here too.
    if (metric == PM_SmallIconSize) {
        return 24;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize IconProxyStyle::sizeFromContents(ContentsType type,
                                       const QStyleOption *option,
                                       const QSize &size,
                                       const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem) {
        // The width follows from the height alone and is cut to a whole number: 26 gives 39, and
        // 25 gives 37.
        s.setWidth(static_cast<int>(s.height() * 1.5));
    }
    return s;
}

void IconProxyStyle::drawMenuItem(const QStyleOption *option,
                                  QPainter *painter,
                                  const QWidget *widget) const
{
    painter->save();
    // The type and version are tested before the cast, which itself checks nothing.
    if (option && option->type == QStyleOption::SO_MenuItem && option->version > 0) {
        const auto *item = static_cast<const QStyleOptionMenuItem *>(option);
        const QRect r = item->rect;
        // Selection wins over the check mark when an item has both.
        if (item->state & State_Selected) {
            painter->fillRect(r, QColor(0, 150, 250, 170));
        } else if (item->checked) {
            painter->fillRect(r, QColor(170, 170, 170, 170));
        }
        if (!item->icon.isNull()) {
            const int side = pixelMetric(PM_SmallIconSize, option, widget);
            const QPixmap pixmap = item->icon.pixmap(side, side, QIcon::Active, QIcon::Off);
            // Centres a square of the item's height less 2. In a 39 by 26 item a 24 pixel icon
            // starts at (39 - 26 + 2) / 2 = 7, leaving 8 on its right and 1 above and below.
            painter->drawPixmap(r.left() + (r.width() - r.height() + 2) / 2, r.top() + 1, pixmap);
        }
    }
    painter->restore();
}
