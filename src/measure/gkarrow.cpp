#include "gkarrow.h"

#include <QLineF>
#include <QPainter>

#include <cmath>

namespace {

// Each barb end lies this far back from the tip along the shaft and this far to one side.
constexpr double kBack = 24.0;
constexpr double kSide = 15.84;

} // namespace

GkArrow::GkArrow()
    : GkShape(ST_ARROW)
{
    m_shapeLabel.flags = LBB_LENGTH;
    m_showLabel.flags = LBB_LENGTH;
}

GkArrow::GkArrow(GkArrow const *other)
    : GkShape(other)
{ }

bool GkArrow::isMoved(QPointF const &p)
{
    return m_pts.size() >= 2 && GkShape::isMoved(p);
}

void GkArrow::setPt(int i, QPointF const &p)
{
    if (i < 0 || i > m_pts.size()) {
        return;
    }
    GkShape::setPt(i, p);
    if (m_pts.size() == 2) {
        updateExternShape();
    }
}

double GkArrow::getLength() const
{
    return m_pts.size() == 2 ? QLineF(m_pts[0], m_pts[1]).length() : -1;
}

QPointF GkArrow::getStartPt() const
{
    return getPt(0);
}

QPointF GkArrow::getEndPt() const
{
    return m_pts.size() >= 2 ? m_pts[1] : QPointF(0, 0);
}

void GkArrow::updateExternShape()
{
    if (m_pts.size() != 2) {
        return;
    }
    m_externPts.clear();
    const QPointF t = m_pts[0], h = m_pts[1];
    const double dx = h.x() - t.x(), dy = h.y() - t.y();
    const double length = std::sqrt(dx * dx + dy * dy);
    // The direction from tail to tip; an arrow whose ends coincide points down, as a vertical one
    // drawn downwards. The barbs are the same as through the slope and its angle, without the
    // division by zero of a vertical shaft.
    const QPointF u
        = length > 0 && std::isfinite(length) ? QPointF(dx / length, dy / length) : QPointF(0, 1);
    const QPointF back = h - kBack * u;
    const QPointF side(u.y() * kSide, -u.x() * kSide);
    m_externPts << back + side << back - side;
}

QRect GkArrow::getLabelUpdateRect() const
{
    if (m_pts.size() != 2 || !m_showLabel.has(LBB_LENGTH)) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect({ { LB_LENGTH, 0 } });
}

QPointF GkArrow::getLabelRoot() const
{
    return m_pts.size() == 2 ? (m_pts[0] + m_pts[1]) / 2 : QPointF(0, 0);
}

QRegion GkArrow::getUpdateRegion(int pad) const
{
    if (m_pts.size() != 2 || m_externPts.size() != 2) {
        return QRegion();
    }
    return lineRegion(m_pts[0], m_pts[1], pad)
        .united(lineRegion(m_pts[1], m_externPts[0], pad))
        .united(lineRegion(m_pts[1], m_externPts[1], pad));
}

void GkArrow::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() == 1) {
        // The pen's dot while the tip is awaited.
        painter.drawLine(shifted(m_pts[0]), shifted(m_pts[0]));
        return;
    }
    if (m_pts.size() != 2 || m_externPts.size() != 2) {
        return;
    }
    painter.drawLine(shifted(m_pts[0]), shifted(m_pts[1]));
    painter.drawLine(shifted(m_pts[1]), shifted(m_externPts[0]));
    painter.drawLine(shifted(m_pts[1]), shifted(m_externPts[1]));
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (m_showLabel.has(LBB_LENGTH)) {
        paintLabelLines(painter, { { LB_LENGTH, 0 } });
    }
}
