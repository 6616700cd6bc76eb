/*
 * Holds a segment of two points plus four derived points, the ends of a tick across each end of
 * the segment. Setting a point goes through setPt, which recomputes the ticks as soon as there are
 * two points. The update region and painting rely on that and do nothing unless both sets are
 * complete. The label shows the length in pixels.
 */
#include "gkcalibrationshape.h"

#include <QLineF>
#include <QPainter>

#include <cmath>

#include "measurevocabulary.h"

namespace {

constexpr double kTick = 30.0;

} // namespace

GkCalibrationShape::GkCalibrationShape()
    : GkShape(ST_CALIBRATION)
{ }

GkCalibrationShape::GkCalibrationShape(GkCalibrationShape const *other)
    : GkShape(other)
{ }

bool GkCalibrationShape::isMoved(QPointF const &p)
{
    return m_pts.size() >= 2 && GkShape::isMoved(p);
}

void GkCalibrationShape::setPt(int i, QPointF const &p)
{
    // An index equal to the current size is let through, as that is the next point to be set;
    // larger ones would leave a gap.
    if (i < 0 || i > m_pts.size()) {
        return;
    }
    GkShape::setPt(i, p);
    if (m_pts.size() == 2) {
        updateExternShape();
    }
}

void GkCalibrationShape::updateExternShape()
{
    if (m_pts.size() != 2) {
        return;
    }
    m_externPts.clear();
    const QPointF &p0 = m_pts[0], &p1 = m_pts[1];
    // A vertical segment has no finite slope, so its ticks are laid out horizontally without
    // dividing by the x difference.
    if (std::fabs(p0.x() - p1.x()) < 1e-6) {
        m_externPts << QPointF(p0.x() - kTick, p0.y()) << QPointF(p0.x() + kTick, p0.y())
                    << QPointF(p1.x() - kTick, p1.y()) << QPointF(p1.x() + kTick, p1.y());
        return;
    }
    const double theta = std::atan((p0.y() - p1.y()) / (p0.x() - p1.x()));
    const double s = kTick * std::sin(theta), c = kTick * std::cos(theta);
    // Each pair runs at right angles to the segment, 30 to either side. From (0, 0) to (100, 0)
    // theta is 0, so s = 0 and c = 30, and the first tick runs from (0, 30) to (0, -30).
    m_externPts << QPointF(p0.x() - s, p0.y() + c) << QPointF(p0.x() + s, p0.y() - c)
                << QPointF(p1.x() - s, p1.y() + c) << QPointF(p1.x() + s, p1.y() - c);
}

double GkCalibrationShape::getLength() const
{
    return m_pts.size() == 2 ? QLineF(m_pts[0], m_pts[1]).length() : -1;
}

QPointF GkCalibrationShape::getLabelRoot() const
{
    return m_pts.size() == 2 ? (m_pts[0] + m_pts[1]) / 2 : QPointF(0, 0);
}

QString GkCalibrationShape::getCalibrationText() const
{
    return QString::number(getLength(), 'f', 2) + QLatin1Char(' ') + getUnitStr(UNIT_PIXEL);
}

QRegion GkCalibrationShape::getUpdateRegion(int pad) const
{
    if (m_pts.size() != 2 || m_externPts.size() != 4) {
        return QRegion();
    }
    return lineRegion(m_pts[0], m_pts[1], pad)
        .united(lineRegion(m_externPts[0], m_externPts[1], pad))
        .united(lineRegion(m_externPts[2], m_externPts[3], pad));
}

void GkCalibrationShape::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() != 2 || m_externPts.size() != 4) {
        return;
    }
    painter.drawLine(shifted(m_pts[0]), shifted(m_pts[1]));
    setPenStyle(painter, Qt::DotLine);
    painter.drawLine(shifted(m_externPts[0]), shifted(m_externPts[1]));
    painter.drawLine(shifted(m_externPts[2]), shifted(m_externPts[3]));
    // A fresh pen replaces the dotted one, so the text colour does not depend on the shape's own.
    painter.setPen(QPen(Qt::red));
    const QString text = getCalibrationText();
    painter.drawText(
        getLabelRect(text, 0).translated(m_offset), Qt::AlignLeft | Qt::AlignVCenter, text);
}
