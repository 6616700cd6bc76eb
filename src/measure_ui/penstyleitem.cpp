/*
 * Shows five line samples in a combo box and reports a change of entry by a signal that carries no
 * value.
 */
#include "penstyleitem.h"

PenStyleItem::PenStyleItem(ePenStyle style, QWidget *parent)
    : QComboBox(parent)
{
    setIconSize(QSize(64, 16));
    static const char *const kSamples[] = {
        "line_solid", "line_dashed", "line_dotted", "line_dash_dot", "line_dash_dot_dot",
    };
    for (const char *name : kSamples) {
        addItem(QIcon(QStringLiteral(":/images/%1.png").arg(QLatin1String(name))), QString());
    }
    // The samples must stand in the order of the style codes; set before the connection, so
    // building reports no change.
    setCurrentIndex(style);
    connect(this,
            QOverload<int>::of(&QComboBox::currentIndexChanged),
            this,
            &PenStyleItem::penStyleDidChange);
}
