/*
 * Measures the angle between two directed lines, from point 0 to 1 and from 2 to 3, and paints
 * them as arrows. getNode intersects the lines as if they were endless and returns (0,0) for none.
 * Painting, update region and outline test that value with isNull before they use the crossing
 * point for extensions or an arc. The angle itself comes from the directions and does not depend
 * on the crossing point.
 */
#include "gk4ptangle.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "gkangle.h"

namespace {

constexpr double kPi = 3.1415926;
// How far the ends of an arrow head lie behind the tip, and below it how far to either side of the
// line.
constexpr double kHeadBack = 8.0;
constexpr double kHeadSide = 5.28;

} // namespace

Gk4PtAngle::Gk4PtAngle()
    : GkShape(ST_4PTANGLE)
{
    m_shapeLabel.flags = LBB_ANGLE;
    m_showLabel.flags = LBB_ANGLE;
}

Gk4PtAngle::Gk4PtAngle(Gk4PtAngle const *other)
    : GkShape(other)
{ }

bool Gk4PtAngle::isMoved(QPointF const &p)
{
    return m_pts.size() >= 4 && GkShape::isMoved(p);
}

double Gk4PtAngle::getAngle() const
{
    if (m_pts.size() < 4) {
        return -1;
    }
    // The order of the points matters: directions (1,0) and (1,1) give 45 degrees, but turning the
    // second line round to (-1,-1) gives 135.
    const QPointF u = m_pts[1] - m_pts[0];
    const QPointF v = m_pts[3] - m_pts[2];
    const double lu = std::sqrt(u.x() * u.x() + u.y() * u.y());
    const double lv = std::sqrt(v.x() * v.x() + v.y() * v.y());
    // A line of no length has no direction, so there is no angle.
    if (!(lu > 0) || !(lv > 0) || !std::isfinite(lu * lv)) {
        return -1;
    }
    // Rounding can push the cosine of parallel lines just past 1 or -1, where acos has no value.
    const double cosine = std::clamp((u.x() * v.x() + u.y() * v.y()) / (lv * lu), -1.0, 1.0);
    return std::acos(cosine) / kPi * 180;
}

double Gk4PtAngle::calcAngle(QPointF const &a, QPointF const &b) const
{
    return GkAngle::directionOf(a, b);
}

void Gk4PtAngle::getPara(double &A, double &B, double &C, QPointF const &p, QPointF const &q) const
{
    // The coefficients satisfy A*x + B*y + C = 0 for both p and q. The points (0,0) and (4,4) give
    // 4, -4 and 0.
    A = q.y() - p.y();
    B = p.x() - q.x();
    C = p.y() * q.x() - p.x() * q.y();
}

QPointF Gk4PtAngle::getNode() const
{
    if (m_pts.size() < 4) {
        return QPointF(0, 0);
    }
    double a1, b1, c1, a2, b2, c2;
    getPara(a1, b1, c1, m_pts[0], m_pts[1]);
    getPara(a2, b2, c2, m_pts[2], m_pts[3]);
    // This is the determinant of the two line equations, which shrinks to 0 as the lines become
    // parallel. For (0,0)-(4,4) and (0,4)-(4,0) it is -32, and the quotients below give the
    // crossing point (2,2).
    const double t = a1 * b2 - a2 * b1;
    // Written as a negated comparison so that a determinant that is not a number also ends here.
    if (!(std::fabs(t) >= 1e-6)) {
        return QPointF(0, 0); // parallel
    }
    const QPointF n((b1 * c2 - b2 * c1) / t, (c1 * a2 - c2 * a1) / t);
    // Nearly parallel or very distant lines can overflow the quotients; they are treated as having
    // no crossing point.
    return isFinitePoint(n) ? n : QPointF(0, 0);
}

void Gk4PtAngle::calArrowPt(QPointF const &p, QPointF const &q, QPointF &w1, QPointF &w2) const
{
    const QPointF d = q - p;
    const double length = std::sqrt(d.x() * d.x() + d.y() * d.y());
    // Coinciding ends point the head down, as a vertical line drawn downwards does.
    const QPointF u = length > 0 && std::isfinite(length) ? d / length : QPointF(0, 1);
    // n is u turned by a right angle. For a line from (0,0) to (10,0), u is (1,0) and n is (0,1),
    // so the head ends are (2,-5.28) and (2,5.28).
    const QPointF n(-u.y(), u.x());
    w1 = q - kHeadBack * u - kHeadSide * n;
    w2 = q - kHeadBack * u + kHeadSide * n;
}

bool Gk4PtAngle::nodeOnLine(QPointF const &n, QPointF const &a, QPointF const &b) const
{
    return n.x() >= std::min(a.x(), b.x()) && n.x() <= std::max(a.x(), b.x());
}

QPointF Gk4PtAngle::getLabelRoot() const
{
    return m_pts.size() == 4 ? m_pts[0] : QPointF(0, 0);
}

QRect Gk4PtAngle::getLabelUpdateRect() const
{
    if (m_pts.size() != 4 || !m_showLabel.has(LBB_ANGLE)) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect({ { LB_ANGLE, 0 } });
}

QRegion Gk4PtAngle::getUpdateRegion(int pad) const
{
    QRegion region;
    if (m_pts.size() >= 2) {
        region = lineRegion(m_pts[0], m_pts[1], pad);
    }
    if (m_pts.size() == 4) {
        region = region.united(lineRegion(m_pts[2], m_pts[3], pad));
        const QPointF n = getNode();
        // Running to the first point of each line is enough: if the second point is nearer, it
        // lies on the way from the crossing point to the first.
        if (!n.isNull()) {
            region
                = region.united(lineRegion(n, m_pts[0], pad)).united(lineRegion(n, m_pts[2], pad));
        }
    }
    return region;
}

void Gk4PtAngle::drawArrowLine(QPainter &painter, QPointF const &p, QPointF const &q) const
{
    QPointF w1, w2;
    // The head is worked out in unshifted coordinates, and the offset is added once, when drawing.
    calArrowPt(p, q, w1, w2);
    painter.drawLine(shifted(p), shifted(q));
    painter.drawLine(shifted(q), shifted(w1));
    painter.drawLine(shifted(q), shifted(w2));
}

void Gk4PtAngle::drawAuxLine(QPointF const &n,
                             QPointF const &a,
                             QPointF const &b,
                             QPainter &painter) const
{
    GkAngle::drawArc(painter, n, calcAngle(a, n), calcAngle(b, n), getAngle());
}

void Gk4PtAngle::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() >= 2) {
        drawArrowLine(painter, m_pts[0], m_pts[1]);
    }
    if (m_pts.size() != 4) {
        return;
    }
    drawArrowLine(painter, m_pts[2], m_pts[3]);
    const QPointF n = getNode();
    if (!n.isNull()) {
        // The dotted style stays set on the painter, so both arrows have to be drawn before this
        // block.
        QPen pen = getPen();
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        // An extension from the crossing point to the nearer end, for a line that does not reach
        // it.
        const auto extend = [&](const QPointF &a, const QPointF &b) {
            if (!nodeOnLine(n, a, b)) {
                const QPointF &nearer = std::fabs(n.x() - a.x()) < std::fabs(n.x() - b.x()) ? a : b;
                painter.drawLine(shifted(n), shifted(nearer));
            }
        };
        extend(m_pts[0], m_pts[1]);
        extend(m_pts[2], m_pts[3]);
        drawAuxLine(n, m_pts[0], m_pts[2], painter);
    }
    if (m_showLabel.has(LBB_ANGLE)) {
        paintLabelLines(painter, { { LB_ANGLE, 0 } });
    }
}

QRectF Gk4PtAngle::outlineBounds() const
{
    QRectF r = GkShape::outlineBounds();
    // The arrow heads at the second and fourth point, and the crossing point with its arc.
    const double head = kHeadBack + kHeadSide;
    // The head ends lie about 9.6 from the tip, so a margin of 13.28 holds them whichever way the
    // arrow points. The index test lets the first head count before the second line exists.
    for (int i : { 1, 3 }) {
        if (i < m_pts.size()) {
            const QPointF q = m_pts[i];
            r = spanOf(r, QRectF(q - QPointF(head, head), q + QPointF(head, head)));
        }
    }
    if (m_pts.size() == 4) {
        const QPointF n = getNode();
        if (!n.isNull()) {
            r = spanOf(spanOf(r, QRectF(n, n)),
                       GkAngle::drawnArcBounds(
                           n, calcAngle(m_pts[0], n), calcAngle(m_pts[2], n), getAngle()));
        }
    }
    return r;
}
