// One row of the default-pen page: the width, colour and style editors of one shape type.
#pragma once

#include <QColor>
#include <QWidget>

#include "measuretypes.h"

class GkMeasureItem;

class PropTreeItem : public QWidget
{
    Q_OBJECT

public:
    PropTreeItem(int width, QColor color, ePenStyle style, QWidget *parent = nullptr);

    // Writes the editors without reporting a change.
    void setPen(int width, QColor const &color, ePenStyle style);
    int getWidth() const;
    // The colour given, until the user picks one of the editor's colours.
    QColor getColor() const;
    int getStyle() const;

    GkMeasureItem *widthEditor() const { return m_pWidth; }
    GkMeasureItem *colorEditor() const { return m_pColor; }
    GkMeasureItem *styleEditor() const { return m_pStyle; }

signals:
    void treeItemChanged();

private:
    GkMeasureItem *m_pWidth = nullptr;
    GkMeasureItem *m_pColor = nullptr;
    GkMeasureItem *m_pStyle = nullptr;
    // The colour editor knows only its 21 colours; another colour is kept until the user picks.
    QColor m_color;
};
