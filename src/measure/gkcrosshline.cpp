/*
 * Gives a line that can be dragged up and down but not reshaped: a move keeps only its y part, no
 * point counts as a resize grab, and one handle is offered at the middle. The vertical line
 * inherits the painting, handle and update region.
 */
#include "gkcrosshline.h"

#include <QPainter>

GkCrossHLine::GkCrossHLine()
    : GkCrossHLine(ST_CROSSHLINE)
{ }

GkCrossHLine::GkCrossHLine(eShapeType type)
    : GkShape(type)
{ }

GkCrossHLine::GkCrossHLine(GkCrossHLine const *other)
    : GkShape(other)
{ }

bool GkCrossHLine::isMoved(QPointF const &p)
{
    return straightBandContains(p, true);
}

bool GkCrossHLine::isResized(QPointF const &) const
{
    return false;
}

void GkCrossHLine::moveDiff(QPointF const &d)
{
    // Across the line only, and past the picture's edge if need be.
    for (QPointF &p : m_pts) {
        p += QPointF(0, d.y());
    }
}

QList<QRectF> GkCrossHLine::getResizeRects()
{
    // The base call comes before the append, so the midpoint handle is added to whatever the base
    // leaves in m_resizeRects.
    GkShape::getResizeRects();
    if (m_pts.size() >= 2) {
        m_resizeRects.append(handleRect((m_pts[0] + m_pts[1]) / 2));
    }
    return m_resizeRects;
}

QRegion GkCrossHLine::getUpdateRegion(int pad) const
{
    return m_pts.size() >= 2 ? lineRegion(m_pts[0], m_pts[1], pad) : QRegion();
}

void GkCrossHLine::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() >= 2) {
        painter.drawLine(shifted(m_pts[0]), shifted(m_pts[1]));
    }
}
