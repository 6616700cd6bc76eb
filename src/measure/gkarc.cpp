#include "gkarc.h"

#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "gk3ptcircle.h"

namespace {

constexpr double kPi = 3.1415926;

} // namespace

GkArc::GkArc()
    : GkShape(ST_ARC)
{
    m_shapeLabel.flags = LBB_LENGTH | LBB_ANGLE | LBB_DIAMETER;
    m_showLabel.flags = LBB_DIAMETER;
}

GkArc::GkArc(GkArc const *other)
    : GkShape(other)
{ }

bool GkArc::isStraight() const
{
    if (m_pts.size() < 3) {
        return false;
    }
    const QPointF &a = m_pts[0], &b = m_pts[1], &c = m_pts[2];
    const double det = (a.y() - b.y()) * (b.x() - c.x()) - (b.y() - c.y()) * (a.x() - b.x());
    return !(std::fabs(det) > 1e-6) || !isFinitePoint(getCenter(a, b, c));
}

QPointF GkArc::getCenter(QPointF const &a, QPointF const &b, QPointF const &c) const
{
    return Gk3PtCircle::circumcentre(a, b, c);
}

QPointF GkArc::getCenter() const
{
    return m_pts.size() >= 3 ? getCenter(m_pts[0], m_pts[1], m_pts[2]) : QPointF(0, 0);
}

double GkArc::getRadius() const
{
    return m_pts.size() >= 3 ? QLineF(m_pts[0], getCenter()).length() : -1;
}

double GkArc::calcAngle(QPointF const &a, QPointF const &b) const
{
    const double dx = std::fabs(a.x() - b.x()), dy = std::fabs(a.y() - b.y());
    if (dx == 0 && dy == 0) {
        return 0;
    }
    const double t = std::atan(dy / dx) / 6.2831852 * 360;
    if (b.x() > a.x() && b.y() >= a.y()) {
        return 180 - t;
    }
    if (b.x() >= a.x() && a.y() > b.y()) {
        return 180 + t;
    }
    if (a.x() > b.x() && a.y() > b.y()) {
        return 360 - t;
    }
    return t;
}

void GkArc::getAng(
    QPointF const &p0, QPointF const &p1, QPointF const &p2, double &start, double &end) const
{
    const QPointF c = getCenter(p0, p1, p2);
    double u = calcAngle(p0, c), v = calcAngle(p1, c), w = calcAngle(p2, c);
    // The part of the circle from p0 to p2 that holds p1.
    if (v <= u && u <= w) {
        u += 360;
    } else if (v <= w && w <= u) {
        w += 360;
    } else if (w <= u && u <= v) {
        w += 360;
    } else if (u <= w && w <= v) {
        u += 360;
    }
    start = std::min(u, w);
    end = std::max(u, w);
}

void GkArc::getAng(double &start, double &end) const
{
    start = end = 0;
    if (m_pts.size() >= 3) {
        getAng(m_pts[0], m_pts[1], m_pts[2], start, end);
    }
}

double GkArc::getAngle() const
{
    if (m_pts.size() < 3 || isStraight()) {
        return -1;
    }
    double start, end;
    getAng(start, end);
    return end - start;
}

double GkArc::getDiameter() const
{
    if (m_pts.size() < 3 || isStraight()) {
        return -1;
    }
    const double d = 2 * getRadius();
    return std::isfinite(d) ? d : -1;
}

double GkArc::getLength() const
{
    const double d = getDiameter(), angle = getAngle();
    if (d < 0 || angle < 0) {
        return -1;
    }
    const double length = d * kPi * angle / 360;
    return std::isfinite(length) ? length : -1;
}

QRectF GkArc::getBorderRect(QPointF const &p0, QPointF const &p1, QPointF const &p2) const
{
    const QPointF c = getCenter(p0, p1, p2);
    const double r = QLineF(p0, c).length();
    double start, end;
    getAng(p0, p1, p2, start, end);
    double left = std::min(p0.x(), p2.x()), right = std::max(p0.x(), p2.x());
    double top = std::min(p0.y(), p2.y()), bottom = std::max(p0.y(), p2.y());
    const auto crosses = [&](double a) { return start < a && a < end; };
    if (crosses(90) || crosses(450)) {
        top = std::min(top, c.y() - r);
    }
    if (crosses(360)) {
        right = std::max(right, c.x() + r);
    }
    if (crosses(180) || crosses(540)) {
        left = std::min(left, c.x() - r);
    }
    if (crosses(270) || crosses(630)) {
        bottom = std::max(bottom, c.y() + r);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRectF GkArc::getDrawRect() const
{
    if (m_pts.size() >= 3) {
        // A straight arc has no circle: its box is that of its points.
        return isStraight() ? getInsets(m_pts.mid(0, 3))
                            : getBorderRect(m_pts[0], m_pts[1], m_pts[2]);
    }
    if (m_pts.size() == 2) {
        return getInsets(m_pts);
    }
    return QRectF(0, 0, 0, 0);
}

QRectF GkArc::getPaintRect() const
{
    if (m_pts.size() == 3) {
        const QPointF c = getCenter();
        const double r = QLineF(m_pts[1], c).length();
        return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
    }
    if (m_pts.size() == 2) {
        return getInsets(m_pts);
    }
    return QRectF(0, 0, 0, 0);
}

QRectF GkArc::outlineBounds() const
{
    // The points and the part of the circle between them, which the hit region follows.
    QRectF r = GkShape::outlineBounds();
    if (m_pts.size() == 3 && !isStraight()) {
        // And the arc as painted: its angles go to the painter in whole sixteenths of a degree,
        // which on a large circle moves its ends well away from the points.
        double start, end;
        getAng(start, end);
        const int start16 = static_cast<int>(start * 16);
        const int span16 = static_cast<int>((end - start) * 16);
        r = spanOf(r, arcBounds(getPaintRect(), start16 / 16.0, span16 / 16.0));
    }
    return r;
}

QList<GkShape::LabelLine> GkArc::shownLines(bool forPainting) const
{
    // Only quantities the arc has get a line: a straight arc has neither length, angle nor
    // diameter.
    const bool straight = isStraight();
    QList<LabelLine> lines;
    if (m_showLabel.has(LBB_LENGTH) && !straight) {
        lines.append({ LB_LENGTH, 0 });
    }
    if (straight) {
        return lines;
    }
    if (forPainting) {
        if (m_showLabel.has(LBB_ANGLE)) {
            lines.append({ LB_ANGLE, 0 });
        } else if (m_showLabel.has(LBB_DIAMETER)) {
            lines.append({ LB_DIAMETER, 0 });
        }
    } else {
        // The frame reserves a line for each shown label, angle and diameter alike.
        if (m_showLabel.has(LBB_ANGLE)) {
            lines.append({ LB_ANGLE, 0 });
        }
        if (m_showLabel.has(LBB_DIAMETER)) {
            lines.append({ LB_DIAMETER, 0 });
        }
    }
    return lines;
}

QPointF GkArc::getLabelRoot() const
{
    return m_pts.size() == 3 ? m_pts[0] : QPointF(0, 0);
}

QRect GkArc::getLabelUpdateRect() const
{
    return m_pts.size() == 3 ? labelLinesRect(shownLines(false)) : QRect(0, 0, 0, 0);
}

bool GkArc::isMoved(QPointF const &p)
{
    return m_pts.size() >= 3 && GkShape::isMoved(p);
}

QRegion GkArc::getUpdateRegion(int pad) const
{
    if (m_pts.size() == 2) {
        return lineRegion(m_pts[0], m_pts[1], pad);
    }
    if (m_pts.size() != 3) {
        return QRegion();
    }
    const QPointF &p1 = m_pts[1], &p2 = m_pts[2];
    if (std::fabs(p1.x() - p2.x()) <= 1e-12 && std::fabs(p1.y() - p2.y()) <= 1e-12) {
        return lineRegion(m_pts[0], p1, pad);
    }
    if (isStraight()) {
        return lineRegion(m_pts[0], p1, pad).united(lineRegion(p1, p2, pad));
    }
    double start, end;
    getAng(start, end);
    const QPointF c = getCenter();
    const double r = getRadius();
    // A chain of squares along the arc from end to end, at least pad wide on each side, a degree
    // apart on a small circle and at most pad pixels apart on a large one: squares a degree apart
    // on the nearly straight arc of a huge circle would each cover the whole picture. At most
    // 20,000 of them: on the huge circle of a nearly full arc they grow wider again.
    const double sweepRadians = (end - start) / 180 * kPi;
    const double steps = std::ceil(
        std::min(std::max({ end - start, sweepRadians * r / std::max(pad, 1), 1.0 }), 20000.0));
    if (!std::isfinite(steps)) {
        return QRegion();
    }
    const double stepDegrees = (end - start) / steps;
    const double h = r * (stepDegrees / 180 * kPi) * 0.5 + pad;
    QVector<QRegion> squares;
    for (int i = 0; i <= static_cast<int>(steps); ++i) {
        const double theta = start + i * stepDegrees;
        const double a = theta / 180 * kPi;
        const QPointF q(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
        const QRect square = boundedAlignedRect(QRectF(q.x() - h, q.y() - h, 2 * h, 2 * h), pad);
        if (!square.isEmpty()) {
            squares.append(QRegion(square));
        }
    }
    return unitedRegions(squares);
}

void GkArc::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() == 2) {
        painter.drawLine(shifted(m_pts[0]), shifted(m_pts[1]));
        return;
    }
    if (m_pts.size() != 3) {
        return;
    }
    if (isStraight()) {
        // The limit of an arc whose circle grows without end: the path through its three points.
        painter.drawLine(shifted(m_pts[0]), shifted(m_pts[1]));
        painter.drawLine(shifted(m_pts[1]), shifted(m_pts[2]));
    } else {
        double start, end;
        getAng(start, end);
        painter.drawArc(getPaintRect().translated(m_offset),
                        static_cast<int>(start * 16),
                        static_cast<int>((end - start) * 16));
    }
    paintLabelLines(painter, shownLines(true));
}
