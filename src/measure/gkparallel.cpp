/*
 * Builds the figure from four points: 0 and 1 give the base line, 2 and 3 the second line. setPt
 * bends incoming points to the parallel rule and then calls updateDistPts, whose two points in
 * m_distPts feed the distance, the label position, the hit region and the dashed lines. Until the
 * fourth point exists only the base line is drawn and can be hit.
 */
#include "gkparallel.h"

#include <QLineF>
#include <QPainter>

#include "linegeometry.h"

using namespace linegeometry;

GkParallel::GkParallel()
    : GkShape(ST_PARALLEL)
{
    m_shapeLabel.flags = LBB_DISTANCE;
    m_showLabel.flags = LBB_DISTANCE;
}

GkParallel::GkParallel(GkParallel const *other)
    : GkShape(other)
{ }

bool GkParallel::isMoved(QPointF const &p)
{
    return m_pts.size() >= 4 && GkShape::isMoved(p);
}

void GkParallel::setPt(int i, QPointF const &p)
{
    // The upper bound also means that i == 3 passes only with three points present, so m_pts[0] to
    // m_pts[2] can be read below.
    if (i < 0 || i > m_pts.size()) {
        return;
    }
    if (i == 3) {
        // The second line stays parallel to the base line.
        const QPointF q = onParallel(p, m_pts[2], m_pts[0], m_pts[1]);
        if (m_pts.size() == 4) {
            m_pts[3] = q;
        } else {
            m_pts.append(q);
        }
        updateDistPts();
    } else if (m_pts.size() == 4 && i <= 2) {
        // A finished shape: the point slides along its own line.
        m_pts[i] = onParallel(p, m_pts[i], m_pts[0], m_pts[1]);
        updateDistPts();
    } else {
        GkShape::setPt(i, p);
    }
}

void GkParallel::updateDistPts()
{
    if (m_pts.size() < 4) {
        return;
    }
    m_distPts.clear();
    const QPointF d0 = midpoint(m_pts[0], m_pts[1]);
    // The measured segment starts at the middle of the base line, so it has to be rebuilt whenever
    // a base point moves.
    m_distPts << d0 << onParallel(d0, m_pts[2], m_pts[0], m_pts[1]);
}

double GkParallel::getDistance() const
{
    return m_pts.size() >= 4 && m_distPts.size() >= 2 ? QLineF(m_distPts[0], m_distPts[1]).length()
                                                      : -1;
}

QPointF GkParallel::getLabelRoot() const
{
    return m_pts.size() == 4 && m_distPts.size() >= 2 ? midpoint(m_distPts[0], m_distPts[1])
                                                      : QPointF(0, 0);
}

QRect GkParallel::getLabelUpdateRect() const
{
    if (m_pts.size() != 4 || !m_showLabel.has(LBB_DISTANCE)) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect({ { LB_DISTANCE, 0 } });
}

QRegion GkParallel::getUpdateRegion(int pad) const
{
    QRegion region;
    if (m_pts.size() >= 2) {
        region = lineRegion(m_pts[0], m_pts[1], pad);
    }
    if (m_pts.size() == 4 && m_distPts.size() >= 2) {
        region = region.united(lineRegion(m_pts[2], m_pts[3], pad))
                     .united(lineRegion(m_distPts[0], m_distPts[1], pad))
                     .united(lineRegion(m_distPts[1], m_pts[2], pad));
    }
    return region;
}

void GkParallel::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() >= 2) {
        painter.drawLine(shifted(m_pts[0]), shifted(m_pts[1]));
    }
    if (m_pts.size() != 4 || m_distPts.size() < 2) {
        return;
    }
    painter.drawLine(shifted(m_pts[2]), shifted(m_pts[3]));
    setPenStyle(painter, Qt::DashLine);
    painter.drawLine(shifted(m_distPts[0]), shifted(m_distPts[1]));
    painter.drawLine(shifted(m_distPts[1]), shifted(m_pts[2]));
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (m_showLabel.has(LBB_DISTANCE)) {
        paintLabelLines(painter, { { LB_DISTANCE, 0 } });
    }
}
