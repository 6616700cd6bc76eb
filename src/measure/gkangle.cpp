/*
 * Measures the angle at the middle point from the three side lengths and paints two arms with a
 * small arc. For the arc, directionOf turns each arm into a bearing, and arcAngles turns the
 * bearings and the angle into a start and a span. Both drawArc and drawnArcBounds take their
 * values from arcAngles, so the painted arc and its reported bounds agree. Change the arc's
 * geometry in both together.
 */
#include "gkangle.h"

#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.1415926;
constexpr double kArcRadius = 20.0;

} // namespace

GkAngle::GkAngle()
    : GkShape(ST_ANGLE)
{
    m_shapeLabel.flags = LBB_ANGLE;
    m_showLabel.flags = LBB_ANGLE;
}

GkAngle::GkAngle(GkAngle const *other)
    : GkShape(other)
{ }

bool GkAngle::isMoved(QPointF const &p)
{
    return m_pts.size() >= 3 && GkShape::isMoved(p);
}

double GkAngle::distance(QPointF const &a, QPointF const &b) const
{
    return QLineF(a, b).length();
}

double GkAngle::getAngle() const
{
    if (m_pts.size() < 3) {
        return -1;
    }
    // This is the law of cosines, with c opposite the vertex. Arms of 3 and 4 with c = 5 give the
    // cosine 0 and so 90 degrees.
    const double a = distance(m_pts[0], m_pts[1]);
    const double b = distance(m_pts[2], m_pts[1]);
    const double c = distance(m_pts[0], m_pts[2]);
    // An arm of no length has no direction, so there is no angle.
    if (!(a > 0) || !(b > 0) || !std::isfinite(a * b)) {
        return -1;
    }
    // Rounding pushes the cosine of a straight angle past 1, where acos has no value.
    const double cosine = std::clamp((b * b + a * a - c * c) / (2 * a * b), -1.0, 1.0);
    return std::acos(cosine) / kPi * 180;
}

double GkAngle::directionOf(QPointF const &a, QPointF const &b)
{
    // Equal x would divide by zero below. Screen y grows downwards, so a smaller y means a lies
    // above b, at 90 degrees; coinciding points yield 270.
    if (a.x() == b.x()) {
        return a.y() < b.y() ? 90.0 : 270.0;
    }
    // The minus sign flips the screen's y axis, and the additions choose the quadrant that atan
    // cannot tell. Seen from (0,0), (1,1) gives -45 + 360 = 315 and (-1,-1) gives -45 + 180 = 135.
    double d = std::atan(-(a.y() - b.y()) / (a.x() - b.x())) * 180 / kPi;
    if (a.x() < b.x()) {
        d += 180;
    } else if (a.y() > b.y()) {
        d += 360;
    }
    return d;
}

double GkAngle::calcAngle(QPointF const &a, QPointF const &b) const
{
    return directionOf(a, b);
}

void GkAngle::arcAngles(double l, double t, double angle, int *start, int *span)
{
    *start = static_cast<int>(std::min(l, t) * 16);
    *span = static_cast<int>(angle * 16);
    // Beyond 180 degrees the short way round crosses zero, so the arc must run clockwise from the
    // smaller bearing. Bearings 10 and 350 with an angle of 20 give start 160 and span -320.
    if (std::fabs(t - l) > 180) {
        *span = -*span;
    }
}

void GkAngle::drawArc(QPainter &painter, QPointF const &m, double l, double t, double angle)
{
    // getAngle reports -1 when there is no angle, and then there is no arc to draw.
    if (angle < 0) {
        return;
    }
    int start = 0, span = 0;
    arcAngles(l, t, angle, &start, &span);
    // Callers pass the unshifted vertex; adding the offset beforehand would count it twice.
    const QPointF centre = m + m_offset;
    painter.drawArc(
        QRectF(centre - QPointF(kArcRadius, kArcRadius), QSizeF(2 * kArcRadius, 2 * kArcRadius)),
        start,
        span);
}

void GkAngle::drawAuxLine(QPainter &painter) const
{
    if (m_pts.size() < 3) {
        return;
    }
    // Saving the painter keeps the dotted pen away from the label that is painted next.
    painter.save();
    setPenStyle(painter, Qt::DotLine);
    drawArc(painter,
            m_pts[1],
            calcAngle(m_pts[0], m_pts[1]),
            calcAngle(m_pts[2], m_pts[1]),
            getAngle());
    painter.restore();
}

QPointF GkAngle::getLabelRoot() const
{
    return m_pts.size() == 3 ? m_pts[1] : QPointF(0, 0);
}

QRect GkAngle::getLabelUpdateRect() const
{
    if (m_pts.size() != 3 || !m_showLabel.has(LBB_ANGLE)) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect({ { LB_ANGLE, 0 } });
}

QRegion GkAngle::getUpdateRegion(int pad) const
{
    QRegion region;
    if (m_pts.size() >= 2) {
        region = lineRegion(m_pts[0], m_pts[1], pad);
    }
    if (m_pts.size() == 3) {
        region = region.united(lineRegion(m_pts[2], m_pts[1], pad));
    }
    return region;
}

void GkAngle::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() >= 2) {
        painter.drawLine(shifted(m_pts[0]), shifted(m_pts[1]));
    }
    if (m_pts.size() != 3) {
        return;
    }
    painter.drawLine(shifted(m_pts[2]), shifted(m_pts[1]));
    drawAuxLine(painter);
    if (m_showLabel.has(LBB_ANGLE)) {
        paintLabelLines(painter, { { LB_ANGLE, 0 } });
    }
}

QRectF GkAngle::outlineBounds() const
{
    QRectF r = GkShape::outlineBounds();
    // With arms shorter than the arc's radius of 20, the arc reaches past the three points, so it
    // has to be added.
    if (m_pts.size() == 3) {
        r = spanOf(r,
                   drawnArcBounds(m_pts[1],
                                  calcAngle(m_pts[0], m_pts[1]),
                                  calcAngle(m_pts[2], m_pts[1]),
                                  getAngle()));
    }
    return r;
}

QRectF GkAngle::drawnArcBounds(QPointF const &m, double l, double t, double angle)
{
    if (angle < 0) {
        return QRectF();
    }
    int start = 0, span = 0;
    arcAngles(l, t, angle, &start, &span);
    // Unlike drawArc, this leaves the offset out. Dividing the truncated sixteenths by 16.0 keeps
    // their fraction, so a start of 165 becomes 10.3125 degrees, the value that is painted.
    return GkShape::arcBounds(
        QRectF(m - QPointF(kArcRadius, kArcRadius), QSizeF(2 * kArcRadius, 2 * kArcRadius)),
        start / 16.0,
        span / 16.0);
}
