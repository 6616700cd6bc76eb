/*
 * Keeps both ends on one row: the first point placed sets the row, and setPt takes only the x of
 * later ones.
 */
#include "gkhline.h"

GkHLine::GkHLine()
    : GkHLine(ST_HLINE)
{ }

GkHLine::GkHLine(eShapeType type)
    : GkArbLine(type)
{ }

GkHLine::GkHLine(GkHLine const *other)
    : GkArbLine(other)
{ }

bool GkHLine::isMoved(QPointF const &p)
{
    return straightBandContains(p, true);
}

void GkHLine::setPt(int i, QPointF const &p)
{
    // An index equal to the size appends; a larger one would leave a gap and is ignored.
    if (i < 0 || i > m_pts.size()) {
        return;
    }
    if (i < m_pts.size()) {
        // An end moves along the row only.
        m_pts[i].setX(p.x());
    } else if (i == 0) {
        m_pts.append(p);
    } else {
        m_pts.append(QPointF(p.x(), m_pts[0].y()));
    }
}

QPointF GkHLine::getStartPt() const
{
    return QPointF(0, 0);
}

QPointF GkHLine::getEndPt() const
{
    return QPointF(0, 0);
}
