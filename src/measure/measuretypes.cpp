/*
 * Defines the shared key-state flags and the equality of two shape rows, exact for discrete fields
 * and tolerant for points and quantities.
 */
#include "measuretypes.h"

#include <cmath>

int g_iMulti = 0;

namespace {

bool samePoint(const QPointF &a, const QPointF &b)
{
    // Not-a-number fails both comparisons, so it makes the records unequal.
    return std::fabs(a.x() - b.x()) <= 1e-12 && std::fabs(a.y() - b.y()) <= 1e-12;
}

bool sameValue(double a, double b)
{
    // A quantity missing on both sides is -1 in each and so equal; 2.0000001 equals 2.0, but
    // 2.00001 does not.
    return std::fabs(a - b) < 1e-6;
}

} // namespace

bool tagShapeItem::operator==(const tagShapeItem &o) const
{
    // A field added to the record must be added here too, or its changes go unnoticed.
    return visible == o.visible && lock == o.lock && type == o.type && name == o.name
        && penColor == o.penColor && penWidth == o.penWidth && penStyle == o.penStyle
        && shapeLabel == o.shapeLabel && showLabel == o.showLabel && text == o.text
        && samePoint(centerPt, o.centerPt) && samePoint(startPt, o.startPt)
        && samePoint(endPt, o.endPt) && sameValue(length, o.length) && sameValue(angle, o.angle)
        && sameValue(diameter, o.diameter) && sameValue(perimeter, o.perimeter)
        && sameValue(area, o.area) && sameValue(distance, o.distance) && sameValue(width, o.width);
}
