/*
 * Lays out three editors in a labelled grid and merges their changes into one signal without a
 * value. Width and style are read back from their editors when asked for, while the colour is
 * answered from a copy that setPen and the colour editor's change handler keep up to date.
 */
#include "proptreeitem.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

#include "gkmeasureitem.h"
#include "maploader.h"

PropTreeItem::PropTreeItem(int width, QColor color, ePenStyle style, QWidget *parent)
    : QWidget(parent)
{
    auto *group = new QGroupBox(this);
    auto *grid = new QGridLayout(group);
    grid->setSpacing(0);
    grid->setContentsMargins(5, 5, 5, 5);
    m_pWidth = new GkMeasureItem(IT_PENWIDTH, group);
    m_pColor = new GkMeasureItem(IT_PENCOLOR, group);
    m_pStyle = new GkMeasureItem(IT_PENSTYLE, group);
    grid->addWidget(new QLabel(gkText("ids_linewidth"), group), 0, 0);
    grid->addWidget(m_pWidth, 0, 1);
    grid->addWidget(new QLabel(gkText("ids_linecolor"), group), 1, 0);
    grid->addWidget(m_pColor, 1, 1);
    grid->addWidget(new QLabel(gkText("ids_linestyle"), group), 2, 0);
    grid->addWidget(m_pStyle, 2, 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);

    setPen(width, color, style);
    connect(m_pWidth, &GkMeasureItem::contentChanged, this, &PropTreeItem::treeItemChanged);
    // The copy is refreshed before the signal goes out, so a receiver that calls getColor at once
    // gets the picked colour.
    connect(m_pColor, &GkMeasureItem::contentChanged, this, [this] {
        m_pColor->getContent(&m_color);
        emit treeItemChanged();
    });
    connect(m_pStyle, &GkMeasureItem::contentChanged, this, &PropTreeItem::treeItemChanged);
}

void PropTreeItem::setPen(int width, QColor const &color, ePenStyle style)
{
    // The blockers last until the function returns, so writing the three editors neither emits
    // treeItemChanged nor runs the handler that reads the colour back.
    const QSignalBlocker w(m_pWidth);
    const QSignalBlocker c(m_pColor);
    const QSignalBlocker s(m_pStyle);
    m_pWidth->setContent(width);
    m_pColor->setContent(color);
    m_pStyle->setContent(style);
    m_color = color;
}

int PropTreeItem::getWidth() const
{
    int width = 0;
    m_pWidth->getContent(&width);
    return width;
}

QColor PropTreeItem::getColor() const
{
    return m_color;
}

int PropTreeItem::getStyle() const
{
    ePenStyle style = PS_SOLID;
    m_pStyle->getContent(&style);
    return style;
}
