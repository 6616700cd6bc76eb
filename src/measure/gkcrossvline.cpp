/*
 * Reuses the horizontal cross line's painting, handle and update region, and replaces the hit test
 * and the direction of movement.
 */
#include "gkcrossvline.h"

GkCrossVLine::GkCrossVLine()
    : GkCrossHLine(ST_CROSSVLINE)
{ }

GkCrossVLine::GkCrossVLine(GkCrossVLine const *other)
    : GkCrossHLine(other)
{ }

bool GkCrossVLine::isMoved(QPointF const &p)
{
    return straightBandContains(p, false);
}

void GkCrossVLine::moveDiff(QPointF const &d)
{
    for (QPointF &p : m_pts) {
        p += QPointF(d.x(), 0);
    }
}
