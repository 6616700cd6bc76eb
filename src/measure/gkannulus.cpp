/*
 * Builds an annulus from up to three points: the shared centre, then one rim point for each
 * circle. Every measure, rectangle and region is derived from those points on request, so nothing
 * has to be refreshed when a point changes. Either rim point may be the outer one. Until the
 * points a measure needs exist it yields -1, and rectangles come back empty.
 */
#include "gkannulus.h"

#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The same value is used for the circle and the arc; change them together, or equal shapes will
// report different figures.
constexpr double kPi = 3.1415926;

} // namespace

GkAnnulus::GkAnnulus()
    : GkShape(ST_ANNULUS)
{
    m_shapeLabel.flags = LBB_DIAMETER;
    m_showLabel.flags = LBB_DIAMETER;
}

GkAnnulus::GkAnnulus(GkAnnulus const *other)
    : GkShape(other)
{ }

QRectF GkAnnulus::circleSquare(QPointF const &centre, QPointF const &rim)
{
    const double r = QLineF(centre, rim).length();
    return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
}

QRectF GkAnnulus::getRect1() const
{
    return m_pts.size() >= 2 ? circleSquare(m_pts[0], m_pts[1]) : QRectF(0, 0, 0, 0);
}

QRectF GkAnnulus::getRect2() const
{
    return m_pts.size() >= 3 ? circleSquare(m_pts[0], m_pts[2]) : QRectF(0, 0, 0, 0);
}

bool GkAnnulus::isMoved(QPointF const &p)
{
    return m_pts.size() >= 3 && GkShape::isMoved(p);
}

double GkAnnulus::getDiameter() const
{
    return m_pts.size() >= 2 ? 2 * QLineF(m_pts[0], m_pts[1]).length() : -1;
}

double GkAnnulus::getDiameter2() const
{
    return m_pts.size() >= 3 ? 2 * QLineF(m_pts[0], m_pts[2]).length() : -1;
}

double GkAnnulus::getDistance() const
{
    if (m_pts.size() < 3) {
        return -1;
    }
    // With rims 10 and 4 away from the centre the diameters are 20 and 8, so the width is |10 - 4|
    // = 6, whichever rim was set first.
    return std::fabs(getDiameter() * 0.5 - getDiameter2() * 0.5);
}

double GkAnnulus::getArea() const
{
    if (m_pts.size() < 3) {
        return -1;
    }
    const double r1 = getDiameter() * 0.5, r2 = getDiameter2() * 0.5;
    return std::fabs(r1 * kPi * r1 - kPi * r2 * r2);
}

QRectF GkAnnulus::getDrawRect() const
{
    if (m_pts.size() < 2) {
        return QRectF(0, 0, 0, 0);
    }
    const double r1 = QLineF(m_pts[0], m_pts[1]).length();
    // The second rim may lie outside the first, so the larger radius sets the box.
    const double r = m_pts.size() >= 3 ? std::max(r1, QLineF(m_pts[0], m_pts[2]).length()) : r1;
    return QRectF(m_pts[0].x() - r, m_pts[0].y() - r, 2 * r, 2 * r);
}

QList<GkShape::LabelLine> GkAnnulus::shownLines() const
{
    if (!m_showLabel.has(LBB_DIAMETER)) {
        return {};
    }
    // Painting and the label update rectangle both use this list, which keeps the area refreshed
    // in step with the lines drawn.
    return { { LB_DIAMETER, 2 }, { LB_DIAMETER, 1 } };
}

QPointF GkAnnulus::getLabelRoot() const
{
    return m_pts.size() == 3 ? m_pts[0] : QPointF(0, 0);
}

QRect GkAnnulus::getLabelUpdateRect() const
{
    return m_pts.size() == 3 ? labelLinesRect(shownLines()) : QRect(0, 0, 0, 0);
}

QRegion GkAnnulus::getUpdateRegion(int pad) const
{
    QRegion region;
    if (m_pts.size() >= 2) {
        region = ringRegion(getRect1(), pad);
    }
    if (m_pts.size() >= 3) {
        region = region.united(ringRegion(getRect2(), pad));
    }
    return region;
}

void GkAnnulus::paintShapePrivate(QPainter &painter) const
{
    // The first circle is drawn while the third point is still awaited; labels need all three.
    if (m_pts.size() >= 2) {
        painter.drawEllipse(getRect1().translated(m_offset));
    }
    if (m_pts.size() != 3) {
        return;
    }
    painter.drawEllipse(getRect2().translated(m_offset));
    paintLabelLines(painter, shownLines());
}
