/*
 * Treats the points as an open chain: length, painting and update region all walk the consecutive
 * pairs, and the last point is never joined to the first. A curve of one point has a handle but no
 * segment, label or hit area.
 */
#include "gkcurve.h"

#include <QLineF>
#include <QPainter>

GkCurve::GkCurve()
    : GkShape(ST_CURVE)
{
    m_shapeLabel.flags = LBB_LENGTH;
    m_showLabel.flags = LBB_LENGTH;
}

GkCurve::GkCurve(GkCurve const *other)
    : GkShape(other)
{ }

bool GkCurve::isMoved(QPointF const &p)
{
    return m_pts.size() >= 2 && GkShape::isMoved(p);
}

bool GkCurve::isResized(QPointF const &) const
{
    return false;
}

QList<QRectF> GkCurve::getResizeRects()
{
    m_resizeRects.clear();
    if (!m_pts.isEmpty()) {
        m_resizeRects.append(handleRect(m_pts.first()));
    }
    // A single point gets one handle, not two on top of each other.
    if (m_pts.size() >= 2) {
        m_resizeRects.append(handleRect(m_pts.last()));
    }
    return m_resizeRects;
}

double GkCurve::getLength() const
{
    double sum = 0;
    // For (0,0), (3,4), (3,10) the sum is 5 + 6 = 11; with fewer than two points it stays 0.
    for (int i = 1; i < m_pts.size(); ++i) {
        sum += QLineF(m_pts[i - 1], m_pts[i]).length();
    }
    return sum;
}

QRect GkCurve::getLabelUpdateRect() const
{
    if (m_pts.size() < 2 || !m_showLabel.has(LBB_LENGTH)) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect({ { LB_LENGTH, 0 } });
}

QPointF GkCurve::getLabelRoot() const
{
    return getPt(0);
}

QRegion GkCurve::getUpdateRegion(int pad) const
{
    QVector<QRegion> bands;
    bands.reserve(m_pts.size());
    for (int i = 1; i < m_pts.size(); ++i) {
        bands.append(lineRegion(m_pts[i - 1], m_pts[i], pad));
    }
    return unitedRegions(bands);
}

void GkCurve::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() < 2) {
        return;
    }
    for (int i = 1; i < m_pts.size(); ++i) {
        painter.drawLine(shifted(m_pts[i - 1]), shifted(m_pts[i]));
    }
    // Turned off only after the segments are drawn, so that they keep the hint the painter came
    // with.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (m_showLabel.has(LBB_LENGTH)) {
        paintLabelLines(painter, { { LB_LENGTH, 0 } });
    }
}
