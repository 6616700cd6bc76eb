/*
 * Finds the circle through three points from its circumcentre and takes the radius as the distance
 * from there to the first point. If the points are collinear or the formula overflows, the centre
 * falls back to the first point. The diameter is then 0, so getDrawRect returns an empty rectangle
 * and both the ellipse and the update region drop out.
 */
#include "gk3ptcircle.h"

#include <QLineF>
#include <QPainter>

#include <cmath>

#include "gkcircle.h"

namespace {

constexpr int kCentreHandle = 3;

} // namespace

Gk3PtCircle::Gk3PtCircle()
    : GkShape(ST_3PTCIRCLE)
{
    m_shapeLabel.flags = LBB_PERIMETER | LBB_AREA | LBB_DIAMETER;
    m_showLabel.flags = LBB_DIAMETER;
}

Gk3PtCircle::Gk3PtCircle(Gk3PtCircle const *other)
    : GkShape(other)
{ }

bool Gk3PtCircle::collinear(QPointF const &p1, QPointF const &p2, QPointF const &p3)
{
    // The determinant is twice the signed area of the triangle, so the tolerance limits an area
    // and not a distance. For (0,0), (4,0) and (0,4) it is -16.
    const double det
        = (p3.x() - p1.x()) * (p2.y() - p1.y()) - (p2.x() - p1.x()) * (p3.y() - p1.y());
    // The negated comparison also reports collinear when det is not a number, which a plain "less
    // than" would let through.
    return !(std::fabs(det) >= 1e-6);
}

QPointF Gk3PtCircle::circumcentre(QPointF const &p1, QPointF const &p2, QPointF const &p3)
{
    const double x1 = p1.x(), y1 = p1.y(), x2 = p2.x(), y2 = p2.y(), x3 = p3.x(), y3 = p3.y();
    // Equal distance from p1 and p3 gives one linear equation with right side a, and from p1 and
    // p2 one with right side b; d is the determinant of the pair. For (0,0), (4,0) and (0,4), a
    // and b are -8 and d is -16, which gives the centre (2,2).
    const double a = ((x1 * x1 + y1 * y1) - (x3 * x3 + y3 * y3)) / 2;
    const double b = ((x1 * x1 + y1 * y1) - (x2 * x2 + y2 * y2)) / 2;
    const double d = (y1 - y2) * (x1 - x3) - (y1 - y3) * (x1 - x2);
    return QPointF(-((y1 - y3) * b - (y1 - y2) * a) / d, -((x1 - x2) * a - (x1 - x3) * b) / d);
}

bool Gk3PtCircle::isCollinear(QPointF const &a, QPointF const &b, QPointF const &c) const
{
    return collinear(a, b, c);
}

QPointF Gk3PtCircle::calcCenter(QPointF const &a, QPointF const &b, QPointF const &c) const
{
    if (collinear(a, b, c)) {
        return a;
    }
    const QPointF centre = circumcentre(a, b, c);
    // Points too far apart for the formula count as collinear, like those within the tolerance.
    return isFinitePoint(centre) ? centre : a;
}

QPointF Gk3PtCircle::getCenter() const
{
    return m_pts.size() >= 3 ? calcCenter(m_pts[0], m_pts[1], m_pts[2]) : QPointF(0, 0);
}

bool Gk3PtCircle::isMoved(QPointF const &p)
{
    if (m_pts.size() < 3) {
        return false;
    }
    if (kCentreHandle < m_resizeRects.size() && m_resizeRects[kCentreHandle].contains(p)) {
        return true;
    }
    return GkShape::isMoved(p);
}

bool Gk3PtCircle::isResized(QPointF const &p) const
{
    const int i = GkCircle::handleAt(m_resizeRects, p);
    return i >= 0 && i != kCentreHandle;
}

QList<QRectF> Gk3PtCircle::getResizeRects()
{
    GkShape::getResizeRects();
    if (m_pts.size() == 3) {
        m_resizeRects.append(handleRect(getCenter()));
    }
    return m_resizeRects;
}

double Gk3PtCircle::getDiameter() const
{
    if (m_pts.size() < 3) {
        return -1;
    }
    const double d = 2 * QLineF(m_pts[0], getCenter()).length();
    // A finite centre can still be so far away that the length overflows; that counts as no
    // diameter.
    return std::isfinite(d) ? d : -1;
}

double Gk3PtCircle::getPerimeter() const
{
    return GkCircle::perimeterOf(getDiameter());
}

double Gk3PtCircle::getArea() const
{
    return GkCircle::areaOf(getDiameter());
}

QRectF Gk3PtCircle::getDrawRect() const
{
    const double d = getDiameter();
    // The test d > 0 rejects both the -1 of a missing diameter and the 0 of the collinear
    // fallback.
    return m_pts.size() >= 3 && d > 0 ? GkCircle::squareOf(getCenter(), d) : QRectF(0, 0, 0, 0);
}

QPointF Gk3PtCircle::getLabelRoot() const
{
    return m_pts.size() >= 3 ? m_pts[0] : QPointF(0, 0);
}

QRect Gk3PtCircle::getLabelUpdateRect() const
{
    return m_pts.size() == 3 ? labelLinesRect(GkCircle::circleLines(m_showLabel))
                             : QRect(0, 0, 0, 0);
}

QRegion Gk3PtCircle::getUpdateRegion(int pad) const
{
    const QRectF square = getDrawRect();
    return square.width() > 0 ? ringRegion(square, pad) : QRegion();
}

void Gk3PtCircle::drawDiameter(QPainter &painter) const
{
    if (m_pts.size() < 3) {
        return;
    }
    const QPointF c = getCenter();
    // Mirrors the third point through the centre, so the dashed line ends on it. With centre (2,2)
    // and third point (0,4) the other end is (4,0).
    drawDashedLine(painter, 2 * c - m_pts[2], m_pts[2]);
}

void Gk3PtCircle::paintShapePrivate(QPainter &painter) const
{
    // Two points do not fix a circle yet, so a plain line stands in until the third is set.
    if (m_pts.size() == 2) {
        painter.drawLine(shifted(m_pts[0]), shifted(m_pts[1]));
        return;
    }
    if (m_pts.size() != 3) {
        return;
    }
    const QRectF square = getDrawRect();
    if (square.width() != 0 || square.height() != 0) {
        painter.drawEllipse(square.translated(m_offset));
    }
    if (m_showLabel.has(LBB_DIAMETER)) {
        drawDiameter(painter);
    }
    paintLabelLines(painter, GkCircle::circleLines(m_showLabel));
}
