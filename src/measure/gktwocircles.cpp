/*
 * Measures two circles from four points: 0 and 2 are the centres, 1 and 3 lie on the rims. Each
 * circle can be drawn once its own two points exist, and the line between the centres from three
 * points on, so the figure grows while it is placed. The measures, the draw rectangle and the
 * label need all four points and until then give -1 or zero geometry. Nothing derived is stored
 * here; the results are worked out from m_pts on each call.
 */
#include "gktwocircles.h"

#include <QLineF>
#include <QPainter>

#include <algorithm>

#include "gkannulus.h"

GkTwoCircles::GkTwoCircles()
    : GkShape(ST_TWOCIRCLES)
{
    // Bit 0x400 names no label and draws nothing; it is kept as the set the kind stores.
    m_shapeLabel.flags = LBB_DISTANCE | LBB_DIAMETER | 0x400;
    m_showLabel.flags = LBB_DISTANCE;
}

GkTwoCircles::GkTwoCircles(GkTwoCircles const *other)
    : GkShape(other)
{ }

QRectF GkTwoCircles::getRect1() const
{
    return m_pts.size() >= 2 ? GkAnnulus::circleSquare(m_pts[0], m_pts[1]) : QRectF(0, 0, 0, 0);
}

QRectF GkTwoCircles::getRect2() const
{
    return m_pts.size() >= 4 ? GkAnnulus::circleSquare(m_pts[2], m_pts[3]) : QRectF(0, 0, 0, 0);
}

bool GkTwoCircles::isMoved(QPointF const &p)
{
    return m_pts.size() >= 4 && GkShape::isMoved(p);
}

double GkTwoCircles::getDiameter() const
{
    // The radius is the distance from centre to rim: (10, 10) and (13, 14) lie 5 apart, which
    // gives 10.
    return m_pts.size() == 4 ? 2 * QLineF(m_pts[0], m_pts[1]).length() : -1;
}

double GkTwoCircles::getDiameter2() const
{
    return m_pts.size() == 4 ? 2 * QLineF(m_pts[2], m_pts[3]).length() : -1;
}

double GkTwoCircles::getDistance() const
{
    return m_pts.size() == 4 ? QLineF(m_pts[0], m_pts[2]).length() : -1;
}

QRectF GkTwoCircles::getDrawRect() const
{
    if (m_pts.size() != 4) {
        return QRectF(0, 0, 0, 0);
    }
    // The extents of both squares, taken one by one: a united rectangle would leave out a
    // circle of radius 0, whose square is empty.
    const QRectF a = getRect1(), b = getRect2();
    return QRectF(QPointF(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
                  QPointF(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

// Both diameters hang on one flag, so they show or hide together. Painting and the update
// rectangle take their list from here and so cover the same lines.
QList<GkShape::LabelLine> GkTwoCircles::twoCircleLines(tagShapeLabel const &shown)
{
    QList<LabelLine> lines;
    if (shown.has(LBB_DISTANCE)) {
        lines.append({ LB_DISTANCE, 0 });
    }
    if (shown.has(LBB_DIAMETER)) {
        lines.append({ LB_DIAMETER, 2 });
        lines.append({ LB_DIAMETER, 1 });
    }
    return lines;
}

QPointF GkTwoCircles::getLabelRoot() const
{
    return m_pts.size() == 4 ? (m_pts[0] + m_pts[2]) / 2 : QPointF(0, 0);
}

QRect GkTwoCircles::getLabelUpdateRect() const
{
    return m_pts.size() == 4 ? labelLinesRect(twoCircleLines(m_showLabel)) : QRect(0, 0, 0, 0);
}

QRegion GkTwoCircles::getUpdateRegion(int pad) const
{
    QRegion region;
    if (m_pts.size() >= 2) {
        region = ringRegion(getRect1(), pad);
    }
    // Three points mean that the second centre is set but its rim is not, so only the joining line
    // is added.
    if (m_pts.size() >= 3) {
        region = region.united(lineRegion(m_pts[0], m_pts[2], pad));
    }
    if (m_pts.size() >= 4) {
        region = region.united(ringRegion(getRect2(), pad));
    }
    return region;
}

void GkTwoCircles::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() >= 2) {
        painter.drawEllipse(getRect1().translated(m_offset));
    }
    if (m_pts.size() >= 3) {
        drawDashedLine(painter, m_pts[0], m_pts[2]);
    }
    if (m_pts.size() != 4) {
        return;
    }
    painter.drawEllipse(getRect2().translated(m_offset));
    paintLabelLines(painter, twoCircleLines(m_showLabel));
}
