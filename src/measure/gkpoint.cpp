/*
 * Handles a shape with a single point, which can be dragged but not resized. getDrawRect turns the
 * point into a square box, and the hit test, the update region and the painted plus sign all
 * derive from that box, so they change together.
 */
#include "gkpoint.h"

#include <QPainter>

GkPoint::GkPoint()
    : GkShape(ST_POINT)
{
    m_shapeLabel.flags = LBB_POSITION;
    m_showLabel.flags = LBB_POSITION;
}

GkPoint::GkPoint(GkPoint const *other)
    : GkShape(other)
{ }

// Tests the box directly instead of the cached region of GkShape::isMoved, so m_bDirty plays no
// part here.
bool GkPoint::isMoved(QPointF const &p)
{
    if (!m_bVisible || m_bLock || m_pts.isEmpty()) {
        return false;
    }
    return getDrawRect().contains(p);
}

bool GkPoint::isResized(QPointF const &) const
{
    return false;
}

QRectF GkPoint::getDrawRect() const
{
    if (m_pts.isEmpty()) {
        return QRectF(0, 0, 0, 0);
    }
    // A pen width of 2 gives a side of 14: a point at (100, 50) gets the box from (93, 43) to
    // (107, 57).
    const double side = m_iWidth + 12.0;
    return QRectF(m_pts[0].x() - side / 2, m_pts[0].y() - side / 2, side, side);
}

QPointF GkPoint::getPosition() const
{
    return getPt(0);
}

QRect GkPoint::getLabelUpdateRect() const
{
    if (m_pts.size() != 1 || !m_showLabel.has(LBB_POSITION)) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect({ { LB_POSITION, 0 } });
}

QPointF GkPoint::getLabelRoot() const
{
    return m_pts.size() == 1 ? m_pts[0] : QPointF(0, 0);
}

QRegion GkPoint::getUpdateRegion(int pad) const
{
    if (m_pts.isEmpty() || !isFinitePoint(m_pts[0])) {
        return QRegion();
    }
    const QRectF r = getDrawRect().adjusted(-pad, -pad, pad, pad);
    // Clipping comes before toRect, so that a far-away point does not overflow whole-pixel
    // coordinates.
    return QRegion(r.intersected(regionBounds(pad)).toRect());
}

void GkPoint::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() != 1) {
        return;
    }
    const QRectF r = getDrawRect().translated(m_offset);
    painter.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    painter.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (m_showLabel.has(LBB_POSITION)) {
        paintLabelLines(painter, { { LB_POSITION, 0 } });
    }
}
