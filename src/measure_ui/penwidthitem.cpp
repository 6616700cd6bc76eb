/*
 * Sets up a spin box that clamps its start value before its changes are connected to the signal.
 */
#include "penwidthitem.h"

#include "measuretypes.h"

PenWidthItem::PenWidthItem(int width, QWidget *parent)
    : QSpinBox(parent)
{
    setRange(0, kMaxPenWidth);
    setValue(width);
    connect(
        this, QOverload<int>::of(&QSpinBox::valueChanged), this, &PenWidthItem::penWidthDidChange);
}
