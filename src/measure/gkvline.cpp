/*
 * Keeps a line upright: the first point fixes the column, and later calls change or take only the
 * y.
 */
#include "gkvline.h"

GkVLine::GkVLine()
    : GkHLine(ST_VLINE)
{ }

GkVLine::GkVLine(GkVLine const *other)
    : GkHLine(other)
{ }

bool GkVLine::isMoved(QPointF const &p)
{
    return straightBandContains(p, false);
}

void GkVLine::setPt(int i, QPointF const &p)
{
    if (i < 0 || i > m_pts.size()) {
        return;
    }
    if (i < m_pts.size()) {
        // An end moves along the column only.
        m_pts[i].setY(p.y());
    } else if (i == 0) {
        m_pts.append(p);
    } else {
        // After (5, 3), a point given as (9, 20) is stored as (5, 20).
        m_pts.append(QPointF(m_pts[0].x(), p.y()));
    }
}
