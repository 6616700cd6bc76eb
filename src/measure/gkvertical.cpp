/*
 * Measures how far a point lies from a straight line. Points 0 and 1 give the line, point 2 is the
 * free point, and m_distPts keeps the foot of the perpendicular followed by that point. setPt
 * refreshes the foot each time, because the distance, label and painting read it instead of
 * projecting again; code that changes m_pts in another way must call updateDistPts itself.
 */
#include "gkvertical.h"

#include <QLineF>
#include <QPainter>

#include "linegeometry.h"

using namespace linegeometry;

GkVertical::GkVertical()
    : GkShape(ST_VERTICAL)
{
    m_shapeLabel.flags = LBB_DISTANCE;
    m_showLabel.flags = LBB_DISTANCE;
}

GkVertical::GkVertical(GkVertical const *other)
    : GkShape(other)
{ }

bool GkVertical::isMoved(QPointF const &p)
{
    return m_pts.size() >= 3 && GkShape::isMoved(p);
}

void GkVertical::setPt(int i, QPointF const &p)
{
    GkShape::setPt(i, p);
    updateDistPts();
}

void GkVertical::updateDistPts()
{
    if (m_pts.size() < 3) {
        return;
    }
    m_distPts.clear();
    // For the line (0, 0) to (10, 0) and the point (4, 3) the foot is (4, 0) and the distance 3.
    m_distPts << foot(m_pts[2], m_pts[0], m_pts[1]) << m_pts[2];
}

double GkVertical::getDistance() const
{
    return m_pts.size() >= 3 && !m_distPts.isEmpty() ? QLineF(m_pts[2], m_distPts[0]).length() : -1;
}

QPointF GkVertical::getLabelRoot() const
{
    return m_pts.size() == 3 && !m_distPts.isEmpty() ? midpoint(m_distPts[0], m_pts[2])
                                                     : QPointF(0, 0);
}

QRect GkVertical::getLabelUpdateRect() const
{
    if (m_pts.size() != 3 || !m_showLabel.has(LBB_DISTANCE)) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect({ { LB_DISTANCE, 0 } });
}

QRegion GkVertical::getUpdateRegion(int pad) const
{
    QRegion region;
    if (m_pts.size() >= 2) {
        region = lineRegion(m_pts[0], m_pts[1], pad);
    }
    if (m_pts.size() == 3 && !m_distPts.isEmpty()) {
        region = region.united(lineRegion(m_distPts[0], m_pts[2], pad));
    }
    return region;
}

void GkVertical::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() >= 2) {
        painter.drawLine(shifted(m_pts[0]), shifted(m_pts[1]));
    }
    if (m_pts.size() != 3 || m_distPts.isEmpty()) {
        return;
    }
    painter.drawLine(shifted(m_pts[2]), shifted(m_distPts[0]));
    setPenStyle(painter, Qt::DashLine);
    // The foot may fall outside the segment, so a dashed line ties it to point 0.
    painter.drawLine(shifted(m_distPts[0]), shifted(m_pts[0]));
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (m_showLabel.has(LBB_DISTANCE)) {
        paintLabelLines(painter, { { LB_DISTANCE, 0 } });
    }
}
