/*
 * Offers a fixed list of named colours as swatches without text. Colours and entries are matched
 * by position alone: getColorFromQColor() finds a place in colorNames(), and penColor() looks that
 * place up in m_names, so both lists must keep the same order.
 */
#include "pencoloritem.h"

#include <QPixmap>

PenColorItem::PenColorItem(QColor color, QWidget *parent)
    : QComboBox(parent)
{
    setIconSize(QSize(64, 16));
    for (const QString &name : m_names) {
        QColor c;
        c.setNamedColor(name);
        QPixmap swatch(64, 14);
        swatch.fill(c);
        addItem(QIcon(swatch), QString());
    }
    // Set before the signal is connected, so the initial colour is not reported. Later calls that
    // move the entry do emit penColorDidChange().
    setPenColor(color);
    connect(this,
            QOverload<int>::of(&QComboBox::currentIndexChanged),
            this,
            &PenColorItem::penColorDidChange);
}

QStringList PenColorItem::colorNames()
{
    return { "red",      "brown",  "darkred",    "orangered", "pink",        "deeppink", "purple",
             "indigo",   "yellow", "gold",       "darkgreen", "forestgreen", "green",    "lime",
             "darkblue", "blue",   "mediumblue", "lightblue", "gray",        "black",    "white" };
}

void PenColorItem::setPenColor(QColor const &color)
{
    setCurrentIndex(getColorFromQColor(color));
}

QColor PenColorItem::penColor() const
{
    const int i = currentIndex();
    // Without a current entry the first colour is returned.
    return QColor(i >= 0 && i < m_names.size() ? m_names[i] : m_names.first());
}

int PenColorItem::getColorFromQColor(QColor const &color)
{
    // An invalid colour has the components of black, but it is no colour of the list.
    if (!color.isValid()) {
        return 0;
    }
    const QStringList names = colorNames();
    for (int i = 0; i < names.size(); ++i) {
        if (compareColors(QColor(names[i]), color)) {
            return i;
        }
    }
    // A colour not in the list falls back to the first entry.
    return 0;
}

bool PenColorItem::compareColors(QColor const &a, QColor const &b)
{
    // Alpha is left out, so a half-transparent red still matches red.
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}
