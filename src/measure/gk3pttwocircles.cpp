/*
 * Holds two circles in one list of six points, 0 to 2 on the first rim and 3 to 5 on the second.
 * updateDistPts stores their centres in m_distPts, from which the centre handles and the dashed
 * connecting line are made, while diameters, distance and regions are worked out afresh from the
 * points. Code that changes rim points of a finished shape must therefore call updateDistPts
 * afterwards, as setPt does.
 */
#include "gk3pttwocircles.h"

#include <QLineF>
#include <QPainter>

#include "gk3ptcircle.h"
#include "gktwocircles.h"

Gk3PtTwoCircles::Gk3PtTwoCircles()
    : GkShape(ST_3PTTWOCIRCLES)
{
    m_shapeLabel.flags = LBB_DISTANCE | LBB_DIAMETER;
    m_showLabel.flags = LBB_DISTANCE;
}

Gk3PtTwoCircles::Gk3PtTwoCircles(Gk3PtTwoCircles const *other)
    : GkShape(other)
{ }

QPointF Gk3PtTwoCircles::calcCenter(QPointF const &a, QPointF const &b, QPointF const &c) const
{
    if (Gk3PtCircle::collinear(a, b, c)) {
        return a;
    }
    const QPointF centre = Gk3PtCircle::circumcentre(a, b, c);
    // Falling back to the first rim point makes the radius in calcRect 0, so a degenerate circle
    // yields an empty rectangle.
    return isFinitePoint(centre) ? centre : a;
}

bool Gk3PtTwoCircles::isCollinear(QPointF const &a, QPointF const &b, QPointF const &c) const
{
    return Gk3PtCircle::collinear(a, b, c);
}

QRectF Gk3PtTwoCircles::calcRect(QPointF const &m, QPointF const &q) const
{
    // The centre is m and q is a point on the rim. Centre (2,2) and rim point (2,5) give a radius
    // of 3 and a square of side 6 starting at (-1,-1).
    const double r = QLineF(m, q).length();
    return r > 0 ? QRectF(m.x() - r, m.y() - r, 2 * r, 2 * r) : QRectF(0, 0, 0, 0);
}

QPointF Gk3PtTwoCircles::getCenter1() const
{
    return m_pts.size() >= 3 ? calcCenter(m_pts[0], m_pts[1], m_pts[2]) : QPointF(0, 0);
}

QPointF Gk3PtTwoCircles::getCenter2() const
{
    return m_pts.size() >= 6 ? calcCenter(m_pts[3], m_pts[4], m_pts[5]) : QPointF(0, 0);
}

QRectF Gk3PtTwoCircles::getRect1() const
{
    return m_pts.size() >= 3 ? calcRect(getCenter1(), m_pts[0]) : QRectF(0, 0, 0, 0);
}

QRectF Gk3PtTwoCircles::getRect2() const
{
    return m_pts.size() >= 6 ? calcRect(getCenter2(), m_pts[3]) : QRectF(0, 0, 0, 0);
}

QPointF Gk3PtTwoCircles::adjustDiff(QPointF const &d,
                                    QPointF const &a,
                                    QPointF const &b,
                                    QPointF const &c) const
{
    // The limits come from the three points of the moving circle, so the other circle does not
    // restrict it. The class name is required because this overload hides the base version.
    return GkShape::adjustDiff(d, getInsets({ a, b, c }));
}

void Gk3PtTwoCircles::updateDistPts()
{
    if (m_pts.size() < 3) {
        return;
    }
    m_distPts.clear();
    m_distPts << getCenter1();
    // Between three and five points the list holds just the first centre, so a size of 2 tells
    // readers that both circles are complete.
    if (m_pts.size() == 6) {
        m_distPts << getCenter2();
    }
}

void Gk3PtTwoCircles::setPt(int i, QPointF const &p)
{
    // Indexes 6 and 7 are handles, not stored points, so they must be caught before the range
    // check, which would reject 7 and let 6 through as a new point.
    if ((i == 6 || i == 7) && m_pts.size() == 6) {
        // A centre handle: its circle moves as a whole, held inside the picture.
        const int first = i == 6 ? 0 : 3;
        // The shift is the target minus the stored centre: dragging a centre from (2,2) to (5,6)
        // asks for (3,4) before the limit is applied. Adding one shift to three points keeps the
        // circle's size.
        const QPointF d
            = adjustDiff(p - getDistPt(i - 6), m_pts[first], m_pts[first + 1], m_pts[first + 2]);
        for (int k = first; k < first + 3; ++k) {
            m_pts[k] += d;
        }
        updateDistPts();
        return;
    }
    // An index equal to the size is allowed because it adds the next point.
    if (i < 0 || i > m_pts.size()) {
        return;
    }
    // These points complete the first and the second circle, so a centre becomes available and has
    // to be stored.
    if (i == 2 || i == 5) {
        GkShape::setPt(i, p);
        updateDistPts();
    } else if (m_pts.size() == 6 && i < 6) {
        m_pts[i] = p;
        updateDistPts();
    } else {
        GkShape::setPt(i, p);
    }
}

QList<QRectF> Gk3PtTwoCircles::getResizeRects()
{
    GkShape::getResizeRects();
    // Appended behind the rim handles, in the order that setPt expects for 6 and 7.
    for (const QPointF &c : m_distPts) {
        m_resizeRects.append(handleRect(c));
    }
    return m_resizeRects;
}

bool Gk3PtTwoCircles::isMoved(QPointF const &p)
{
    return m_pts.size() >= 6 && GkShape::isMoved(p);
}

double Gk3PtTwoCircles::getDiameter() const
{
    return m_pts.size() == 6 ? 2 * QLineF(m_pts[0], getCenter1()).length() : -1;
}

double Gk3PtTwoCircles::getDiameter2() const
{
    return m_pts.size() == 6 ? 2 * QLineF(m_pts[3], getCenter2()).length() : -1;
}

double Gk3PtTwoCircles::getDistance() const
{
    return m_pts.size() == 6 ? QLineF(getCenter1(), getCenter2()).length() : -1;
}

QRectF Gk3PtTwoCircles::getDrawRect() const
{
    if (m_pts.size() < 6) {
        return QRectF(0, 0, 0, 0);
    }
    const QPointF c1 = getCenter1(), c2 = getCenter2();
    // The rectangle runs from the first centre to the second, so its sides can be negative:
    // (10,10) to (4,12) gives width -6 and height 2.
    return QRectF(c1, QSizeF(c2.x() - c1.x(), c2.y() - c1.y()));
}

QPointF Gk3PtTwoCircles::getLabelRoot() const
{
    return (getCenter1() + getCenter2()) / 2;
}

QRect Gk3PtTwoCircles::getLabelUpdateRect() const
{
    return m_pts.size() == 6 ? labelLinesRect(GkTwoCircles::twoCircleLines(m_showLabel))
                             : QRect(0, 0, 0, 0);
}

QRegion Gk3PtTwoCircles::getUpdateRegion(int pad) const
{
    QRegion region;
    const QRectF r1 = getRect1(), r2 = getRect2();
    if (r1.width() > 0) {
        region = ringRegion(r1, pad);
    }
    if (r2.width() > 0) {
        region = region.united(ringRegion(r2, pad));
    }
    if (m_pts.size() == 6) {
        region = region.united(lineRegion(getCenter1(), getCenter2(), pad));
    }
    return region;
}

void Gk3PtTwoCircles::paintShapePrivate(QPainter &painter) const
{
    // The first circle appears as soon as its third point exists, while the second is still being
    // placed.
    if (m_pts.size() < 3) {
        return;
    }
    const QRectF r1 = getRect1();
    if (r1.width() != 0 || r1.height() != 0) {
        painter.drawEllipse(r1.translated(m_offset));
    }
    if (m_pts.size() != 6) {
        return;
    }
    if (m_distPts.size() == 2) {
        drawDashedLine(painter, m_distPts[0], m_distPts[1]);
    }
    const QRectF r2 = getRect2();
    if (r2.width() != 0 || r2.height() != 0) {
        painter.drawEllipse(r2.translated(m_offset));
    }
    paintLabelLines(painter, GkTwoCircles::twoCircleLines(m_showLabel));
}

QRectF Gk3PtTwoCircles::outlineBounds() const
{
    QRectF r = GkShape::outlineBounds();
    if (m_pts.size() == 6) {
        // A circle can reach well past its three rim points, so both full squares are added.
        r = spanOf(spanOf(r, getRect1()), getRect2());
    }
    return r;
}
