/*
 * Keeps the segment from point 2 to 3 perpendicular to the base line from 0 to 1 by correcting
 * positions as they are set, not afterwards. setPt sends points 2 and 3 of the finished shape
 * through onPerpendicular and the base ends through onParallel. It then calls updateDistPts, which
 * stores the foot of the perpendicular in m_distPts, where painting and the update region look for
 * it.
 */
#include "gk4ptvertical.h"

#include <QLineF>
#include <QPainter>

#include <cmath>

#include "linegeometry.h"

using namespace linegeometry;

Gk4PtVertical::Gk4PtVertical()
    : GkShape(ST_4PTVERTICAL)
{
    m_shapeLabel.flags = LBB_LENGTH;
    m_showLabel.flags = LBB_LENGTH;
}

Gk4PtVertical::Gk4PtVertical(Gk4PtVertical const *other)
    : GkShape(other)
{ }

bool Gk4PtVertical::isMoved(QPointF const &p)
{
    return m_pts.size() >= 4 && GkShape::isMoved(p);
}

QPointF Gk4PtVertical::onPerpendicular(QPointF const &q) const
{
    // Needs at least three points. setPt ensures this, because its range check lets index 3
    // through only when three are present.
    const QPointF &p0 = m_pts[0], &p1 = m_pts[1], &p2 = m_pts[2];
    // A horizontal base line (or one of coinciding points) has a vertical perpendicular.
    if (std::fabs(p0.y() - p1.y()) < 1e-6) {
        return QPointF(p2.x(), q.y());
    }
    // The slope of the perpendicular is the negative reciprocal of the base slope. A base from
    // (0,0) to (4,2) has slope 0.5, which gives m = -2.
    const double m = (p0.x() - p1.x()) / (p1.y() - p0.y());
    // The square is tested because it can overflow while m is still finite; such a steep
    // perpendicular is treated as vertical.
    if (!std::isfinite(m * m)) {
        return QPointF(p2.x(), q.y());
    }
    return project(q, p2, m);
}

void Gk4PtVertical::setPt(int i, QPointF const &p)
{
    if (i < 0 || i > m_pts.size()) {
        return;
    }
    if (i == 3) {
        const QPointF q = onPerpendicular(p);
        // The same correction serves for placing the fourth point and for dragging it later.
        if (m_pts.size() == 4) {
            m_pts[3] = q;
        } else {
            m_pts.append(q);
        }
        updateDistPts();
    } else if (m_pts.size() == 4 && (i == 0 || i == 1)) {
        m_pts[i] = onParallel(p, m_pts[i], m_pts[0], m_pts[1]);
        updateDistPts();
    } else if (m_pts.size() == 4 && i == 2) {
        // The perpendicular runs through the old point 2, so the point slides along it and point 3
        // stays on the same line.
        m_pts[2] = onPerpendicular(p);
        updateDistPts();
    } else {
        // The first three points of an unfinished shape have no perpendicular to keep, so they are
        // set without correction.
        GkShape::setPt(i, p);
    }
}

void Gk4PtVertical::updateDistPts()
{
    if (m_pts.size() < 4) {
        return;
    }
    m_distPts.clear();
    m_distPts << foot(m_pts[2], m_pts[0], m_pts[1]);
}

double Gk4PtVertical::getLength() const
{
    return m_pts.size() >= 2 ? QLineF(m_pts[0], m_pts[1]).length() : -1;
}

double Gk4PtVertical::getLength2() const
{
    return m_pts.size() >= 4 ? QLineF(m_pts[2], m_pts[3]).length() : -1;
}

QList<GkShape::LabelLine> Gk4PtVertical::shownLines() const
{
    if (!m_showLabel.has(LBB_LENGTH)) {
        return {};
    }
    // «L2» directly above the root, «L1» above it.
    return { { LB_LENGTH, 2 }, { LB_LENGTH, 1 } };
}

QPointF Gk4PtVertical::getLabelRoot() const
{
    return m_pts.size() == 4 ? m_pts[0] : QPointF(0, 0);
}

QRect Gk4PtVertical::getLabelUpdateRect() const
{
    if (m_pts.size() != 4) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect(shownLines());
}

QRegion Gk4PtVertical::getUpdateRegion(int pad) const
{
    QRegion region;
    if (m_pts.size() >= 2) {
        region = lineRegion(m_pts[0], m_pts[1], pad);
    }
    if (m_pts.size() == 4 && !m_distPts.isEmpty()) {
        region = region.united(lineRegion(m_pts[2], m_pts[3], pad))
                     .united(lineRegion(m_distPts[0], m_pts[2], pad));
    }
    return region;
}

void Gk4PtVertical::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() >= 2) {
        painter.drawLine(shifted(m_pts[0]), shifted(m_pts[1]));
    }
    // The foot is read by index below, so an empty list has to stop the painting here.
    if (m_pts.size() != 4 || m_distPts.isEmpty()) {
        return;
    }
    painter.drawLine(shifted(m_pts[2]), shifted(m_pts[3]));
    // Both segments are already drawn solid; the dashed lines tie them to the foot, which may lie
    // beyond either one.
    setPenStyle(painter, Qt::DashLine);
    painter.drawLine(shifted(m_distPts[0]), shifted(m_pts[0]));
    painter.drawLine(shifted(m_distPts[0]), shifted(m_pts[2]));
    paintLabelLines(painter, shownLines());
}
