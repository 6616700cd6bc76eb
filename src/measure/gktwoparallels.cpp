/*
 * Measures the gap between two pairs of parallel lines from eight points, two per line; points 0
 * and 1 give the direction that the other three lines follow. setPt projects the point that
 * completes a line and then refreshes derived data in a fixed order: updateExternShape builds the
 * centre lines in m_externPts, and updateDistPts measures between them into m_distPts. The
 * distance, the label and the painting read those lists instead of working them out again.
 */
#include "gktwoparallels.h"

#include <QLineF>
#include <QPainter>

#include "linegeometry.h"

using namespace linegeometry;

namespace {

// The centre line of two parallel lines, pairing the ends that point the same way.
void centreLine(
    QPointF const &a0, QPointF const &a1, QPointF const &b0, QPointF const &b1, QList<QPointF> &out)
{
    // The sign of the product of the x spans tells whether the lines run the same way. With a from
    // (0, 0) to (10, 0) and b from (10, 4) to (0, 4) it is -100, so a0 pairs with b1 and the
    // centre line runs from (0, 2) to (10, 2).
    if ((a0.x() - a1.x()) * (b0.x() - b1.x()) >= 0) {
        out << midpoint(a0, b0) << midpoint(a1, b1);
    } else {
        out << midpoint(a0, b1) << midpoint(a1, b0);
    }
}

} // namespace

GkTwoParallels::GkTwoParallels()
    : GkShape(ST_TWOPARALLELS)
{
    m_shapeLabel.flags = LBB_DISTANCE;
    m_showLabel.flags = LBB_DISTANCE;
}

GkTwoParallels::GkTwoParallels(GkTwoParallels const *other)
    : GkShape(other)
{ }

bool GkTwoParallels::isMoved(QPointF const &p)
{
    return m_pts.size() >= 8 && GkShape::isMoved(p);
}

void GkTwoParallels::setPt(int i, QPointF const &p)
{
    if (i < 0 || i > m_pts.size()) {
        return;
    }
    if (i == 3 || i == 5 || i == 7) {
        // The free end is projected onto the line through its partner, so the new line is parallel
        // to the base wherever p lies. The range check above guarantees that points 0 to i - 1
        // exist.
        const QPointF q = onParallel(p, m_pts[i - 1], m_pts[0], m_pts[1]);
        if (i < m_pts.size()) {
            m_pts[i] = q;
        } else {
            m_pts.append(q);
        }
        updateExternShape();
        if (i == 7) {
            updateDistPts();
        }
    } else if (m_pts.size() == 8 && i < 8) {
        // Once the shape is complete, such a point only slides along its own line, so the lines
        // keep their places.
        m_pts[i] = onParallel(p, m_pts[i], m_pts[0], m_pts[1]);
        updateExternShape();
        updateDistPts();
    } else {
        GkShape::setPt(i, p);
    }
}

void GkTwoParallels::updateExternShape()
{
    m_externPts.clear();
    if (m_pts.size() >= 4) {
        centreLine(m_pts[0], m_pts[1], m_pts[2], m_pts[3], m_externPts);
    }
    if (m_pts.size() >= 8) {
        centreLine(m_pts[4], m_pts[5], m_pts[6], m_pts[7], m_externPts);
    }
}

void GkTwoParallels::updateDistPts()
{
    if (m_pts.size() < 8 || m_externPts.size() < 4) {
        return;
    }
    m_distPts.clear();
    // With centre lines from (0, 2) to (10, 2) and through (0, 12), the middle (5, 2) projects to
    // (5, 12), a distance of 10.
    const QPointF d0 = midpoint(m_externPts[0], m_externPts[1]);
    m_distPts << d0 << onParallel(d0, m_externPts[2], m_externPts[0], m_externPts[1]);
}

double GkTwoParallels::getDistance() const
{
    return m_pts.size() >= 8 && m_distPts.size() >= 2 ? QLineF(m_distPts[0], m_distPts[1]).length()
                                                      : -1;
}

QPointF GkTwoParallels::getLabelRoot() const
{
    return m_pts.size() == 8 && m_distPts.size() >= 2 ? midpoint(m_distPts[0], m_distPts[1])
                                                      : QPointF(0, 0);
}

QRect GkTwoParallels::getLabelUpdateRect() const
{
    if (m_pts.size() != 8 || !m_showLabel.has(LBB_DISTANCE)) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect({ { LB_DISTANCE, 0 } });
}

QRegion GkTwoParallels::getUpdateRegion(int pad) const
{
    QRegion region;
    const int n = m_pts.size();
    if (n >= 2) {
        region = lineRegion(m_pts[0], m_pts[1], pad);
    }
    if (n >= 4) {
        region = region.united(lineRegion(m_pts[2], m_pts[3], pad))
                     .united(lineRegion(
                         midpoint(m_pts[0], m_pts[2]), midpoint(m_pts[1], m_pts[3]), pad));
    }
    if (n >= 6) {
        region = region.united(lineRegion(m_pts[4], m_pts[5], pad));
    }
    if (n == 8) {
        region = region.united(lineRegion(m_pts[6], m_pts[7], pad))
                     .united(lineRegion(
                         midpoint(m_pts[4], m_pts[6]), midpoint(m_pts[5], m_pts[7]), pad));
        if (m_distPts.size() >= 2) {
            region = region.united(lineRegion(m_distPts[0], m_distPts[1], pad))
                         .united(lineRegion(m_distPts[1], m_pts[6], pad));
        }
    }
    return region;
}

void GkTwoParallels::paintShapePrivate(QPainter &painter) const
{
    // A point without its partner draws nothing yet.
    for (int i = 0; i + 1 < m_pts.size(); i += 2) {
        painter.drawLine(shifted(m_pts[i]), shifted(m_pts[i + 1]));
    }
    setPenStyle(painter, Qt::DashLine);
    if (m_externPts.size() >= 2) {
        painter.drawLine(shifted(m_externPts[0]), shifted(m_externPts[1]));
    }
    if (m_externPts.size() >= 4) {
        painter.drawLine(shifted(m_externPts[2]), shifted(m_externPts[3]));
        if (m_distPts.size() >= 2) {
            painter.drawLine(shifted(m_distPts[0]), shifted(m_distPts[1]));
            // Joins the foot to the second centre line, which may end short of it.
            painter.drawLine(shifted(m_distPts[1]), shifted(m_externPts[2]));
        }
    }
    if (m_pts.size() == 8) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        if (m_showLabel.has(LBB_DISTANCE)) {
            paintLabelLines(painter, { { LB_DISTANCE, 0 } });
        }
    }
}
